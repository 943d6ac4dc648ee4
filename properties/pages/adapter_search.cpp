/*
 * Runs one modal search dialog for two adapter families, with a flag in a shared state object
 * choosing control ids, columns, record vector and client calls. A search fills the vector and the
 * list together, each item carrying its record's index, and the list's selection mark leads back
 * from an item to its record or its cell texts. "Close + Get" copies marked cells into the state's
 * buffer, which reaches the caller after the dialog has ended. The flag must be set before the
 * dialog is created. The state is one per module, so one search dialog is expected at a time.
 */
#include "properties/pages/adapter_search.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "adapterclients/adapter_transport.h"
#include "adapterclients/classic_adapter_api.h"
#include "adapterclients/pro_adapter_api.h"
#include "properties/pages/adapter_rules.h"
#include "properties/pages/lite_properties.h"
#include "properties/pages/module_state.h"
#include "properties/pages/page_help.h"
#include "properties/pages/pro_properties.h"
#include "properties/pages/wait_cursor.h"
#include "properties/records/set_init_data.h"
#include "properties/resources/resource_ids.h"

namespace props {

namespace {

namespace ac = adapterclients;

constexpr std::uint32_t kProSearchHelp = 65777;
constexpr std::uint32_t kLiteSearchHelp = 65767;
constexpr UINT kTextWebOnly = 394;
constexpr UINT kTextAddressChangeFailed = 372;
constexpr UINT kCaptionError = IDS_CAPTION_ERROR;
// One index serves both families, because the address is the fourth column in the PRO and in the
// lite order alike; moving a column in either row layout breaks the text handed back.
constexpr int kAddressColumn = 3;
constexpr int kProNameColumn = 1;

// What differs between the two dialog templates, gathered so that one dialog procedure can serve
// both. devMask is the adapter type as a single bit, passed on to the help call.
struct SearchIds {
  int list, close, closeGet, newSearch, properties;
  std::uint32_t help;
  std::uint32_t devMask;
};
constexpr SearchIds kProIds{IDC_ZVPRO_SEARCH_LIST,       IDC_ZVPRO_SEARCH_CLOSE, IDC_ZVPRO_SEARCH_CLOSE_GET,
                            IDC_ZVPRO_SEARCH_NEW,        IDC_ZVPRO_SEARCH_PROPERTIES, kProSearchHelp,
                            1u << wire::kTypeZVPro};
constexpr SearchIds kLiteIds{IDC_ZV_SEARCH_LIST,   IDC_ZV_SEARCH_CLOSE,      IDC_ZV_SEARCH_CLOSE_GET,
                             IDC_ZV_SEARCH_NEW,    IDC_ZV_SEARCH_PROPERTIES, kLiteSearchHelp,
                             1u << wire::kTypeZV};

// The dialog's state: the records of the last search (their index is each
// item's data) and the buffer that "Close + Get" fills.
struct SearchState {
  bool pro = true;
  std::vector<ac::pro::ProAdapterRecord> proRecords;
  std::vector<ac::classic::ClassicAdapterRecord> liteRecords;
  // The address takes up to 64 characters from byte 0, the PRO name up to 64 from byte 72. 72 + 64
  // is exactly 136, so neither the offset nor the text length can grow without the size.
  char found[kFoundStationSize] = {};
};
SearchState g_Search;
// Zero or less means the family's own time-out, as Search tests for a value above 0.
int g_ProTimeoutMs = 0;
int g_LiteTimeoutMs = 0;

const SearchIds& Ids() { return g_Search.pro ? kProIds : kLiteIds; }

// The PRO records carry the adapters' passwords: wiped before release.
void FreeRecords() {
  if (!g_Search.proRecords.empty()) {
    // Wiping covers size() elements, so it has to come before the vector is emptied; the length is
    // in bytes, not records.
    ac::WipeBytes(g_Search.proRecords.data(), g_Search.proRecords.size() * sizeof g_Search.proRecords[0]);
  }
  g_Search.proRecords = {};
  g_Search.liteRecords = {};
}

// Gives LoadResString the plain function signature that ProSearchRow expects for its model names.
std::string TypeText(std::uint32_t id) { return LoadResString(id); }

void ShowError(HWND dialog, UINT text) {
  MessageBoxA(dialog, LoadResString(text).c_str(), LoadResString(kCaptionError).c_str(), MB_ICONERROR);
}

HWND List(HWND dialog) { return GetDlgItem(dialog, Ids().list); }

void InsertColumns(HWND dialog) {
  const HWND list = List(dialog);
  RECT client{};
  GetClientRect(list, &client);
  // Room for a vertical scroll bar is set aside from the start, so that a long list does not
  // squeeze the columns. A client width of 400 with a 17 pixel bar gives 400 + 1 - 17 = 384, which
  // is 96 for each lite column.
  const int usable = client.right - client.left + 1 - GetSystemMetrics(SM_CXVSCROLL);
  // PRO: MAC, name, serial, address, type; lite: MAC, type, serial, address.
  static constexpr UINT kProHeads[kProColumns] = {324, 326, 327, 328, 325};
  static constexpr UINT kLiteHeads[kLiteColumns] = {324, 325, 327, 328};
  const std::array<int, kProColumns> proWidths = ProColumnWidths(usable);
  const int columns = g_Search.pro ? kProColumns : kLiteColumns;
  for (int i = 0; i < columns; ++i) {
    // A local string, since pszText wants a writable pointer that stays valid until the message
    // returns.
    std::string head = LoadResString(g_Search.pro ? kProHeads[i] : kLiteHeads[i]);
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = head.data();
    column.cx = g_Search.pro ? proWidths[static_cast<std::size_t>(i)] : LiteColumnWidth(usable);
    column.iSubItem = i;
    SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
  }
  SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
}

// Adds a row in two stages, because the insert message sets the first column only; the other cells
// follow as subitems. The item's data is the record index, which MarkedRecord reads back, so
// `index` must be the position in the record vector.
template <std::size_t N>
void InsertRow(HWND list, int index, const std::array<std::string, N>& columns) {
  std::string first = columns[0];
  LVITEMA item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = index;
  item.pszText = first.data();
  item.lParam = index;
  // The list answers with the position the item really got, and the remaining cells must go there.
  // A negative answer means no item was added, so the row is dropped.
  const auto at = static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
  if (at < 0) return;
  for (std::size_t c = 1; c < N; ++c) {
    std::string text = columns[c];
    LVITEMA sub{};
    sub.iSubItem = static_cast<int>(c);
    sub.pszText = text.data();
    SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&sub));
  }
}

// The width the list shows a text in (a column's title or a cell's value).
int ListTextWidth(HWND list, const char* text) {
  // Measures the bare text in the list's font without cell padding, which is why FitColumns adds a
  // margin.
  return static_cast<int>(SendMessageA(list, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(text)));
}

// A column narrower than its title or its widest value grows to hold it
// (the list then scrolls sideways rather than cut a model name); a wider
// one keeps the share it was given.
void FitColumns(HWND list) {
  // The cell's padding beside its text.
  constexpr int kCellMargin = 12;
  constexpr int kTextChars = 256;
  const auto header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
  // A list without a header control counts as having no columns and is left as it is.
  const int columns = header != nullptr ? static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
  const int rows = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  for (int c = 0; c < columns; ++c) {
    char text[kTextChars] = {};
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT;
    column.pszText = text;
    column.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETCOLUMNA, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
    int widest = ListTextWidth(list, text);
    for (int r = 0; r < rows; ++r) {
      char value[kTextChars] = {};
      LVITEMA item{};
      item.iSubItem = c;
      item.pszText = value;
      item.cchTextMax = sizeof value;
      SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&item));
      widest = std::max(widest, ListTextWidth(list, value));
    }
    const int width = static_cast<int>(SendMessageA(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0));
    // With a column of 96, a widest text of 100 needs 112 and the column grows; one of 80 needs 92
    // and the column keeps its 96.
    if (widest + kCellMargin > width)
      SendMessageA(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(c), MAKELPARAM(widest + kCellMargin, 0));
  }
}

// Replaces rows and records with those of a fresh search, blocking until the client returns. Rows
// are deleted before the records because their item data indexes them. The buttons are not touched
// here, so callers run UpdateButtons afterwards.
void Search(HWND dialog) {
  const WaitCursor wait;
  const HWND list = List(dialog);
  SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
  FreeRecords();
  if (g_Search.pro) {
    // When the client does not start, the list stays empty and Exit is skipped, as it belongs only
    // to an Init that succeeded.
    if (ac::ProAdapter_Init() == 0) return;
    const int n = ac::ProAdapter_Search(g_ProTimeoutMs > 0 ? g_ProTimeoutMs : kProSearchTimeoutMs);
    if (n > 0) {
      g_Search.proRecords.resize(static_cast<std::size_t>(n));
      const int got = ac::ProAdapter_GetResults(g_Search.proRecords.data(), n);
      // The vector was sized for the announced count and is cut to what was delivered. With n = 5,
      // an answer of 3 keeps three records, while -1 or 6 keeps none, so no row shows a record
      // that was not filled.
      g_Search.proRecords.resize(static_cast<std::size_t>(got > 0 && got <= n ? got : 0));
    }
    for (std::size_t i = 0; i < g_Search.proRecords.size(); ++i) {
      InsertRow(list, static_cast<int>(i), ProSearchRow(g_Search.proRecords[i], TypeText).columns);
    }
    ac::ProAdapter_Exit();
  } else {
    if (ac::ClassicAdapter_Init() == 0) return;
    const int n = ac::ClassicAdapter_Search(g_LiteTimeoutMs > 0 ? g_LiteTimeoutMs : kLiteSearchTimeoutMs);
    if (n > 0) {
      g_Search.liteRecords.resize(static_cast<std::size_t>(n));
      const int got = ac::ClassicAdapter_GetResults(g_Search.liteRecords.data(), n);
      g_Search.liteRecords.resize(static_cast<std::size_t>(got > 0 && got <= n ? got : 0));
    }
    for (std::size_t i = 0; i < g_Search.liteRecords.size(); ++i) {
      InsertRow(list, static_cast<int>(i), LiteSearchRow(g_Search.liteRecords[i]).columns);
    }
    ac::ClassicAdapter_Exit();
  }
  // Runs after the rows are in, since it measures the cells. Widths only grow, so a column widened
  // by one search stays wide for the next.
  FitColumns(list);
}

// The record index of the item under the selection mark, -1 for none.
int MarkedRecord(HWND dialog) {
  const HWND list = List(dialog);
  // The selection mark is a position in the list, not a record index, so the index is fetched from
  // the item's data.
  const auto mark = static_cast<int>(SendMessageA(list, LVM_GETSELECTIONMARK, 0, 0));
  if (mark < 0) return -1;
  LVITEMA item{};
  item.mask = LVIF_PARAM;
  item.iItem = mark;
  if (SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)) == FALSE) return -1;
  const std::size_t count = g_Search.pro ? g_Search.proRecords.size() : g_Search.liteRecords.size();
  // The sign is tested before the cast, as a negative value would turn into a huge unsigned one. A
  // result other than -1 can index the current family's vector directly.
  return item.lParam >= 0 && static_cast<std::size_t>(item.lParam) < count ? static_cast<int>(item.lParam) : -1;
}

std::string MarkedText(HWND dialog, int column) {
  const auto mark = static_cast<int>(SendMessageA(List(dialog), LVM_GETSELECTIONMARK, 0, 0));
  // One character more than the limit leaves room for the terminator. The zeroed buffer makes the
  // result empty when no item is marked.
  char text[kFoundTextChars + 1] = {};
  LVITEMA item{};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = static_cast<int>(kFoundTextChars + 1);
  if (mark >= 0) SendMessageA(List(dialog), LVM_GETITEMTEXTA, static_cast<WPARAM>(mark), reinterpret_cast<LPARAM>(&item));
  return FieldText(text, sizeof text, kFoundTextChars);
}

void UpdateButtons(HWND dialog) {
  const bool selected = SendMessageA(List(dialog), LVM_GETSELECTEDCOUNT, 0, 0) > 0;
  bool properties = selected;
  // A selected lite adapter can always be opened; a PRO one also depends on its device type, so
  // type 7 can be handed back with "Close + Get" but leaves "Properties..." disabled.
  if (g_Search.pro && selected) {
    const int record = MarkedRecord(dialog);
    properties = record >= 0 && ProPropertiesEnabled(g_Search.proRecords[static_cast<std::size_t>(record)].deviceType);
  }
  EnableWindow(GetDlgItem(dialog, Ids().closeGet), selected ? TRUE : FALSE);
  EnableWindow(GetDlgItem(dialog, Ids().properties), properties ? TRUE : FALSE);
}

void OnProProperties(HWND dialog, int record) {
  // Refers into the record vector, which must not be refilled while the properties dialog uses the
  // record.
  const ac::pro::ProAdapterRecord& r = g_Search.proRecords[static_cast<std::size_t>(record)];
  if (!ProTypeConfigurable(r.deviceType)) {
    ShowError(dialog, kTextWebOnly);
    return;
  }
  ShowProProperties(dialog, nullptr, nullptr, &r);
}

// An adapter that cannot be read may sit in another subnet: it can be
// given a new address by broadcast.
void OnLiteProperties(HWND dialog, int record) {
  // Only IDCANCEL leads on to the address change; any other result ends here.
  if (ShowLiteProperties(dialog, MarkedText(dialog, kAddressColumn).c_str()) != IDCANCEL) return;
  // Works on a copy, so the listed record keeps the address as found, and the search below can
  // replace the vector without harm.
  ac::classic::ClassicAdapterRecord changed = g_Search.liteRecords[static_cast<std::size_t>(record)];
  if (changed.deviceType[0] == '\0') return;
  const std::uint32_t found = changed.ipAddress;
  ChangeLiteIpAddress(dialog, changed.ipAddress);
  // The address dialog edits the copy, so an equal value means there is nothing to send.
  if (changed.ipAddress == found) return;
  if (ac::ClassicAdapter_Init() == 0) return;
  bool done = false;
  {
    // The inner block restores the cursor before a message box can appear.
    const WaitCursor wait;
    done = ac::ClassicAdapter_SetIpAddress(&changed);
  }
  if (done) {
    // A new search makes the list show the adapter under its new address.
    Search(dialog);
    UpdateButtons(dialog);
  } else {
    ShowError(dialog, kTextAddressChangeFailed);
  }
  ac::ClassicAdapter_Exit();
}

// Reached from the button and from a double click, which arrives even while the button is
// disabled; hence the record is looked up and tested again.
void OnProperties(HWND dialog) {
  const int record = MarkedRecord(dialog);
  if (record < 0) return;
  if (g_Search.pro) {
    OnProProperties(dialog, record);
  } else {
    OnLiteProperties(dialog, record);
  }
}

void OnCloseGet(HWND dialog) {
  // Clearing first means that an unmarked list hands back zeros and a short text has no remains of
  // an earlier one behind it.
  std::memset(g_Search.found, 0, sizeof g_Search.found);
  if (SendMessageA(List(dialog), LVM_GETSELECTIONMARK, 0, 0) >= 0) {
    records::CopyText(g_Search.found, kFoundTextChars, MarkedText(dialog, kAddressColumn).c_str());
    if (g_Search.pro) {
      records::CopyText(g_Search.found + kFoundNameOffset, kFoundTextChars, MarkedText(dialog, kProNameColumn).c_str());
    }
  }
  EndDialog(dialog, Ids().closeGet);
}

INT_PTR CALLBACK SearchDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // An exception must not leave a window procedure, since the system's calling code cannot unwind
  // it; it ends here as an unhandled message.
  try {
    switch (message) {
      case WM_INITDIALOG:
        InsertColumns(dialog);
        Search(dialog);
        UpdateButtons(dialog);
        return TRUE;
      case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header == nullptr || static_cast<int>(header->idFrom) != Ids().list) return FALSE;
        if (header->code == LVN_ITEMCHANGED) {
          UpdateButtons(dialog);
        } else if (header->code == static_cast<UINT>(NM_DBLCLK)) {
          OnProperties(dialog);
        }
        return TRUE;
      }
      case WM_CLOSE:
        EndDialog(dialog, Ids().close);
        return TRUE;
      case WM_COMMAND:
        break;
      default:
        return FALSE;
    }
    const int id = LOWORD(wParam);
    // Esc arrives as IDCANCEL and is turned into the family's own Close id, so callers see the
    // same result for each way of closing.
    if (id == Ids().close || id == IDCANCEL) {
      EndDialog(dialog, Ids().close);
    } else if (id == Ids().closeGet) {
      OnCloseGet(dialog);
    } else if (id == Ids().newSearch) {
      Search(dialog);
      UpdateButtons(dialog);
    } else if (id == Ids().properties) {
      OnProperties(dialog);
    } else if (id == IDHELP) {
      OnClickDialogHelp(dialog, Ids().help, Ids().devMask);
    } else {
      return FALSE;
    }
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

// Sets the family before the dialog exists, because WM_INITDIALOG already reads it. The result is
// copied out before the state is cleared, and the records are wiped again on the way out.
INT_PTR RunSearch(HWND window, char* found, bool pro) {
  FreeRecords();
  g_Search.pro = pro;
  std::memset(g_Search.found, 0, sizeof g_Search.found);
  const INT_PTR result = DialogBoxParamA(g_Module.resourceLibrary, MAKEINTRESOURCEA(pro ? IDD_SEARCH_ZVPRO : IDD_SEARCH_ZV),
                                         window, SearchDlgProc, 0);
  // `found` may be null; otherwise it must hold 136 bytes. It stays untouched on Close or when the
  // dialog could not be created.
  if (result == Ids().closeGet && found != nullptr) std::memcpy(found, g_Search.found, sizeof g_Search.found);
  FreeRecords();
  std::memset(g_Search.found, 0, sizeof g_Search.found);
  return result;
}

}  // namespace

INT_PTR SearchProAdapter(HWND window, char* found) { return RunSearch(window, found, true); }
INT_PTR SearchLiteAdapter(HWND window, char* found) { return RunSearch(window, found, false); }

void SetSearchTimeoutsForTest(int proMs, int liteMs) {
  g_ProTimeoutMs = proMs;
  g_LiteTimeoutMs = liteMs;
}

}  // namespace props
