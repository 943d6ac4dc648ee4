/*
 * Fills a property page that offers a choice of display language and lists installed files, each
 * with a version or a date beside its name. The shared page handler sees each message first; when
 * it has dealt with WM_INITDIALOG, the radio buttons, the columns and the rows are set up. Rows
 * come from the module's folder and, on a 64-bit system, also from a folder derived from an
 * environment variable. A click on a language goes straight into g_Module.displayLanguage, without
 * waiting for Apply.
 */
#include "properties/pages/options_page.h"

#include <commctrl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "properties/pages/module_state.h"
#include "properties/pages/page_help.h"
#include "properties/pages/page_rules.h"
#include "properties/resources/resource_ids.h"

namespace props {

namespace {

constexpr DWORD kMaxVersionBytes = 4096;
constexpr int kFileColumn = 0;
constexpr int kVersionColumn = 1;
constexpr int kColumns = 2;
constexpr const char* kEngineeringFolderVariable = "Simatic_OAM";
constexpr DWORD kEnvironmentChars = 1024;

// Every failure gives an empty text, so the file still gets its row, with an empty version cell.
// The block is capped at 4096 bytes; a larger version resource is cut, but the fixed info stands
// near its start.
std::string VersionOfDll(const std::string& path) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  if (size == 0) return std::string();
  std::vector<char> block(size < kMaxVersionBytes ? size : kMaxVersionBytes);
  if (!GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(block.size()), block.data())) return std::string();
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&info), &length) || info == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return std::string();
  }
  // `info` points into `block`, so the numbers must be turned into text before the buffer goes.
  return FileVersionText(info->dwFileVersionMS, info->dwFileVersionLS);
}

// The conversion uses the daylight-saving rule in force now, not the one of the file's date, so
// the hour shown can change with the season.
std::string DateOf(const FILETIME& written) {
  FILETIME local;
  SYSTEMTIME t;
  if (!FileTimeToLocalFileTime(&written, &local) || !FileTimeToSystemTime(&local, &t)) return std::string();
  return WriteTimeText(t.wDay, t.wMonth, t.wYear, t.wHour, t.wMinute, t.wSecond);
}

// Asks for the position after the last row, but sets the second cell through the index the control
// returns, as a sorting list may place the row elsewhere. Inserting sets the first cell only,
// hence the second message.
void AddRow(HWND list, const std::string& name, const std::string& version) {
  LVITEMA item = {};
  item.mask = LVIF_TEXT;
  item.iItem = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  item.pszText = const_cast<char*>(name.c_str());
  const int row = static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
  if (row < 0) return;
  LVITEMA sub = {};
  sub.iSubItem = kVersionColumn;
  sub.pszText = const_cast<char*>(version.c_str());
  SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&sub));
}

// Lists the family's files of `folder`; a pattern or file path that would
// not fit MAX_PATH is skipped, never cut.
void ListFolder(HWND list, const std::string& folder) {
  std::string pattern;
  if (!JoinPath(folder, g_Module.baseName + "*.*", pattern)) return;
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // In a do-while loop `continue` jumps to the condition, so FindNextFileA still moves on to the
    // next entry.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const std::string name = found.cFileName;
    std::string path;
    if (!JoinPath(folder, name, path)) continue;
    switch (ListingOf(name)) {
      case ListedAs::kFileVersion:
        AddRow(list, name, VersionOfDll(path));
        break;
      case ListedAs::kWriteTime:
        AddRow(list, name, DateOf(found.ftLastWriteTime));
        break;
      case ListedAs::kNotListed:
        break;
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

void InitOptionsPage(HWND page) {
  // The corrected value is written back: a stored 7 becomes 0, which keeps the radio id computed
  // below inside the group.
  g_Module.displayLanguage = DisplayLanguageShown(g_Module.displayLanguage);
  CheckRadioButton(page, IDC_LANG_SIMATIC, IDC_LANG_ENGLISH,
                   IDC_LANG_SIMATIC + static_cast<int>(g_Module.displayLanguage));

  const HWND list = GetDlgItem(page, IDC_VERSIONS);
  RECT client = {};
  GetClientRect(list, &client);
  // Room for a vertical scroll bar is taken off first, so that its appearance does not force a
  // horizontal one: a client width of 317 with a bar of 17 gives two columns of 150.
  const int width = (client.right - client.left - GetSystemMetrics(SM_CXVSCROLL)) / kColumns;
  const UINT titles[kColumns] = {IDS_COLUMN_FILE, IDS_COLUMN_VERSION};
  for (int c = kFileColumn; c < kColumns; ++c) {
    const std::string title = LoadResString(titles[c]);
    LVCOLUMNA column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.cx = width;
    column.iSubItem = c;
    column.pszText = const_cast<char*>(title.c_str());
    SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
  }
  SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);

  ListFolder(list, g_Module.moduleFolder);
  if (g_Module.is64BitOs != 0) {
    char value[kEnvironmentChars] = {};
    const DWORD length = GetEnvironmentVariableA(kEngineeringFolderVariable, value, kEnvironmentChars);
    std::string bin;
    // The call returns 0 for a missing variable and the size it needs, at least 1024 here, when
    // the buffer is too small; `value` is used in neither case.
    if (length > 0 && length < kEnvironmentChars && EngineeringBinFolder(value, bin)) ListFolder(list, bin);
  }
}

}  // namespace

INT_PTR CALLBACK OptionsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR result = FALSE;
  if (HandleCommonPageMessage(page, message, wParam, lParam, result)) {
    if (message == WM_INITDIALOG) InitOptionsPage(page);
    return result;
  }
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    const int control = LOWORD(wParam);
    // Relies on the radio ids being consecutive and in the order of the language numbers, since
    // the offset from the first id is the value stored.
    if (control >= IDC_LANG_SIMATIC && control <= IDC_LANG_ENGLISH) {
      g_Module.displayLanguage = static_cast<DWORD>(control - IDC_LANG_SIMATIC);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace props
