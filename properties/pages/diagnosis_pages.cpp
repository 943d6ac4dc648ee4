/*
 * Runs the diagnosis sheets: it loads the communication DLL, checks the bus record for the types
 * that have one, then shows two pages whose Read buttons fetch a block and list its rows.
 * ShowDiagSheet leaves the device, the caption and the entry point in a static state for its type,
 * and the page procedures find that state again through the type in their page info. The entry
 * point is stored only after the last check and cleared before the DLL is released. Decoding the
 * block is left to the row builders; the code here only moves their texts into list views.
 */
#include "properties/pages/diagnosis_pages.h"

#include <commctrl.h>

#include <bit>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/dynlib.h"
#include "platform/export.h"
#include "properties/pages/diagnosis_rules.h"
#include "properties/pages/module_state.h"
#include "properties/pages/page_help.h"
#include "properties/pages/sheet_builders.h"
#include "properties/pages/wait_cursor.h"
#include "properties/records/data_exports.h"
#include "properties/records/page_services.h"
#include "properties/records/set_init_data.h"
#include "properties/resources/resource_ids.h"

namespace props {

namespace {

using GetInfoFn = std::int32_t(PLATFORM_STDCALL*)(const char* logDevice, const char* ownText, std::int32_t level,
                                                  void* block);

constexpr char kGetInfoEntry[] = "SCP_GetInfo";
constexpr char kCommDllSuffix[] = "L4.dll";
constexpr std::uint32_t kMultiMasterOn = 1;
constexpr std::uint32_t kForceDptOn = 1;
constexpr UINT kFirstPage = 0;
constexpr UINT kErrorBox = MB_OK | MB_ICONERROR;

// What a diagnosis sheet's pages need while it is open, one per type.
struct DiagState {
  std::string logDevice;
  std::string caption;
  GetInfoFn getInfo = nullptr;
};

// Each type has a state of its own, so sheets of different types do not overwrite each other's
// device or entry point; two sheets of the same type would share one. A type that is neither USB
// nor board gets the PRO state.
DiagState& StateOf(std::uint32_t type) {
  static DiagState pro, usb, board;
  if (type == wire::kTypeZVUsb) return usb;
  if (type == wire::kTypePrB) return board;
  return pro;
}

// An explicit type wins, because the board's pages carry the PRO family's mask and the mask alone
// would lead to the wrong state. Without a type the lowest set bit counts: mask 0x08 gives type 3.
// A zero mask has to be caught first, as countr_zero would return 32 for it.
std::uint32_t TypeOfPage(HWND page) {
  const PageInfo* info = PageInfoOf(page);
  if (info != nullptr && info->type != 0) return info->type;
  return info == nullptr || info->devMask == 0 ? wire::kTypeZVPro
                                               : static_cast<std::uint32_t>(std::countr_zero(info->devMask));
}

void ShowError(HWND owner, const std::string& text) {
  MessageBoxA(owner, text.c_str(), records::LoadResString(kTextCaptionError).c_str(), kErrorBox);
}

// Column widths share the list's client width less a vertical scroll bar.
int ListWidth(HWND list) {
  RECT r{};
  GetClientRect(list, &r);
  return static_cast<int>(r.right - r.left) - GetSystemMetrics(SM_CXVSCROLL);
}

void AddColumn(HWND list, int index, int width, const std::string& title) {
  LVCOLUMNA column{};
  column.mask = LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
  column.cx = width;
  // The structure's text pointer is not const because it also serves for reading columns back; an
  // insert only reads from it.
  column.pszText = const_cast<char*>(title.c_str());
  column.iSubItem = index;
  SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
}

// Inserting an item can fill only the first column, so the other cells follow as subitems of the
// row just made. The caller must pass at least one cell.
void AddRow(HWND list, const std::vector<std::string>& cells) {
  LVITEMA item{};
  item.mask = LVIF_TEXT;
  item.iItem = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  item.pszText = const_cast<char*>(cells[0].c_str());
  // The index returned by the list is used from here on, not the one asked for, since a sorting
  // list may place the row elsewhere. A negative index means that no row was made.
  const int row = static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
  if (row < 0) return;
  for (std::size_t c = 1; c < cells.size(); ++c) {
    LVITEMA sub{};
    sub.iSubItem = static_cast<int>(c);
    sub.pszText = const_cast<char*>(cells[c].c_str());
    SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&sub));
  }
}

void FullRowSelect(HWND list) {
  SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
}

// One SCP_GetInfo under a wait cursor into an emptied list; the block on
// success, an error message (and no block) otherwise.
bool ReadBlock(HWND page, HWND list, std::int32_t level, bool members, std::vector<std::uint8_t>& block) {
  const std::uint32_t type = TypeOfPage(page);
  const DiagState& state = StateOf(type);
  // Emptied before the call, so that a failed read does not leave the rows of an earlier one
  // standing.
  SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
  // Full size and zeroed: the row builders refuse a shorter block, and bytes that the DLL does not
  // write read as zero.
  block.assign(kDiagBlockSize, 0);
  const std::int32_t code =
      state.getInfo != nullptr ? state.getInfo(state.logDevice.c_str(), state.caption.c_str(), level, block.data())
                               : 0;
  if (state.getInfo == nullptr || code != 0) {
    ShowError(page, ReadErrorMessage(type == wire::kTypeZVUsb, members, code));
    return false;
  }
  return true;
}

void ReadMembers(HWND page) {
  const HWND list = GetDlgItem(page, IDC_DIAG_MEMBERS);
  const WaitCursor wait;
  // Both levels go through the same row builder, so the ident column shows whatever the block
  // holds and stays empty where its bytes are zero.
  const std::int32_t level = IsDlgButtonChecked(page, IDC_DIAG_READ_MLFB) == BST_CHECKED ? kLevelIdents
                                                                                        : kLevelLifeList;
  std::vector<std::uint8_t> block;
  if (!ReadBlock(page, list, level, true, block)) return;
  for (const MemberRow& row : BusMemberRows(block)) AddRow(list, {row.address, row.state, row.ident});
}

void ReadParams(HWND page) {
  const HWND list = GetDlgItem(page, IDC_DIAG_BUSPARAM_LIST);
  const WaitCursor wait;
  std::vector<std::uint8_t> block;
  if (!ReadBlock(page, list, kLevelBusParams, false, block)) return;
  for (const ParamRow& row : BusParamRows(block)) AddRow(list, {row.name, row.value});
}

// The notification code is compared too, because a button can send others, such as focus changes,
// under the same id.
bool Clicked(WPARAM wParam, int id) { return LOWORD(wParam) == id && HIWORD(wParam) == BN_CLICKED; }

// Releases the communication DLL when the sheet is gone, also on an early
// return.
struct CommLibrary {
  platform::LibHandle handle = nullptr;
  ~CommLibrary() {
    if (handle != nullptr) platform::FreeLibraryHandle(handle);
  }
};

int ShowDiagSheet(std::uint32_t type, HWND owner, const char* logDevice, const char* caption) {
  // The USB adapter has no record to read here, so its sheet depends on the DLL alone.
  const bool readsRecord = type != wire::kTypeZVUsb;
  std::unique_ptr<wire::SetInitData> record;
  if (readsRecord) {
    record = std::make_unique<wire::SetInitData>();
    std::memset(record.get(), 0, wire::kBusSize);
    // The size and the two switches go in before the read. Afterwards only the result code and
    // selectedName are looked at; the record does not reach the pages.
    record->head.size = wire::kBusSize;
    record->bus.MultiMasterNetwork = kMultiMasterOn;
    record->bus.L4_Force_Dpt = kForceDptOn;
  }
  DiagState& state = StateOf(type);
  state.logDevice = logDevice != nullptr ? logDevice : "";
  state.caption = caption != nullptr ? caption : "";
  // Stays null until all checks have passed. An exception out of an earlier sheet could have left
  // a pointer into a DLL that is no longer loaded.
  state.getInfo = nullptr;

  CommLibrary library;
  library.handle = platform::LoadLibraryByPath(CommunicationDllPath());
  const auto getInfo = reinterpret_cast<GetInfoFn>(platform::FindSymbol(library.handle, kGetInfoEntry));
  if (getInfo == nullptr) {
    ShowError(owner, records::LoadResString(kTextNoDiagnosis));
    return 0;
  }
  if (readsRecord) {
    const std::int32_t e = OrvixPlexonReadData(state.logDevice.c_str(), record.get());
    if (e != 0) {
      ShowError(owner, FormatText(records::LoadResString(kTextReadRecordError), std::to_string(e)));
      return 0;
    }
    // Only the PRO family is refused for an empty station name; the board's sheet opens without
    // one.
    if (type == wire::kTypeZVPro && record->bus.selectedName[0] == '\0') {
      ShowError(owner, records::LoadResString(kTextNoStation));
      return 0;
    }
  }
  state.getInfo = getInfo;
  // The board's pages trace like the PRO family's.
  const std::uint32_t mask = 1u << (type == wire::kTypePrB ? wire::kTypeZVPro : type);
  constexpr bool kLineFeed = true;
  const std::vector<SheetPage> pages = {
      {{IDD_DIAG_MEMBERS, HelpTableId::kDiagnosis, mask, type, kLineFeed}, BusMembersPageProc},
      {{IDD_DIAG_BUSPARAM, HelpTableId::kDiagnosis, mask, type, kLineFeed}, BusParamsPageProc},
  };
  const int result = ShowSheetPages(pages, kFirstPage, owner, caption);
  // The state is static and outlives this call, while the library's destructor releases the DLL on
  // return, so the pointer has to go first.
  state.getInfo = nullptr;
  return result;
}

}  // namespace

// Nothing is put between the parts, so the folder must end with its separator: "C:\App\" and "Abc"
// give "C:\App\AbcL4.dll".
std::string CommunicationDllPath() { return g_Module.moduleFolder + g_Module.baseName + kCommDllSuffix; }

int ShowZVProDiagSheet(HWND owner, const char* logDevice, const char* caption) {
  return ShowDiagSheet(wire::kTypeZVPro, owner, logDevice, caption);
}
int ShowZVUsbDiagSheet(HWND owner, const char* logDevice, const char* caption) {
  return ShowDiagSheet(wire::kTypeZVUsb, owner, logDevice, caption);
}
int ShowPrBDiagSheet(HWND owner, const char* logDevice, const char* caption) {
  return ShowDiagSheet(wire::kTypePrB, owner, logDevice, caption);
}

INT_PTR CALLBACK BusMembersPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  // No exception may leave a window procedure, as the caller is Windows; one thrown here ends as
  // an unhandled message.
  try {
    INT_PTR result = FALSE;
    // The common handler goes first and also sees WM_INITDIALOG; the columns are added after it,
    // and its result is returned unchanged.
    if (HandleCommonPageMessage(page, message, wParam, lParam, result)) {
      if (message == WM_INITDIALOG) {
        const HWND list = GetDlgItem(page, IDC_DIAG_MEMBERS);
        const int w = ListWidth(list);
        // The widths stand as 2 to 3 to 5, each rounded by its own addend: a width of 405 gives
        // 81, 121 and 203.
        AddColumn(list, 0, (2 * w + 2) / 10, records::LoadResString(kTextColumnAddress));
        AddColumn(list, 1, (3 * w + 3) / 10, records::LoadResString(kTextColumnType));
        AddColumn(list, 2, (5 * w + 5) / 10, records::LoadResString(kTextColumnIdent));
        FullRowSelect(list);
      }
      return result;
    }
    if (message == WM_COMMAND && Clicked(wParam, IDC_DIAG_MEMBERS_READ)) {
      ReadMembers(page);
      return TRUE;
    }
  } catch (...) {
  }
  return FALSE;
}

INT_PTR CALLBACK BusParamsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    INT_PTR result = FALSE;
    if (HandleCommonPageMessage(page, message, wParam, lParam, result)) {
      if (message == WM_INITDIALOG) {
        const HWND list = GetDlgItem(page, IDC_DIAG_BUSPARAM_LIST);
        const int w = ListWidth(list);
        // Two untitled halves, rounded up: a width of 401 gives 201 for each.
        AddColumn(list, 0, (w + 1) / 2, std::string());
        AddColumn(list, 1, (w + 1) / 2, std::string());
        FullRowSelect(list);
      }
      return result;
    }
    if (message == WM_COMMAND && Clicked(wParam, IDC_DIAG_BUSPARAM_READ)) {
      ReadParams(page);
      return TRUE;
    }
  } catch (...) {
  }
  return FALSE;
}

}  // namespace props
