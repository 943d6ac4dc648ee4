/*
 * Lets the user keep the station table of a PRO or lite adapter: a list page to add, edit, delete
 * and select stations, and a modal dialog for one of them. The page works directly on the type's
 * working copy and refills its list after each change. EditStation puts a copy of one table slot
 * into g_Dialog, runs the dialog on it and writes it back to the slot after OK, so Cancel leaves
 * the table as it was. Both adapter kinds share this code; id tables and the pro flag choose the
 * controls. As g_Dialog is a single global, one station dialog can run at a time.
 */
#include "properties/pages/station_pages.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

#include "properties/pages/address_field_rules.h"
#include "properties/pages/address_fields.h"
#include "properties/pages/adapter_rules.h"
#include "properties/pages/adapter_search.h"
#include "properties/pages/lite_properties.h"
#include "properties/pages/module_state.h"
#include "properties/pages/page_help.h"
#include "properties/pages/pro_properties.h"
#include "properties/pages/station_rules.h"
#include "properties/pages/window_text.h"
#include "properties/pages/working_copies.h"
#include "properties/records/page_services.h"
#include "properties/resources/resource_ids.h"

namespace props {

namespace {

constexpr std::uint32_t kTextBadName = 346;
constexpr std::uint32_t kTextBadNameCaption = 347;
constexpr std::uint32_t kTextLiteNotReadable = 371;
constexpr std::uint32_t kProStationHelp = 65776;
constexpr std::uint32_t kLiteStationHelp = 65766;
// One less than the record's field, which leaves room for the terminator.
constexpr int kAddressChars = static_cast<int>(wire::kTextChars) - 1;
constexpr int kNameChars = static_cast<int>(wire::kTextChars) - 1;
constexpr int kPortEditChars = 5;

// The same five controls exist under different ids on the two station pages; the handlers reach
// them through this table.
struct PageIds {
  int used, list, add, edit, remove;
};
constexpr PageIds kProPage{IDC_ZVPRO_USED_STATION, IDC_ZVPRO_STATIONS, IDC_ZVPRO_STATION_NEW,
                           IDC_ZVPRO_STATION_EDIT, IDC_ZVPRO_STATION_DELETE};
constexpr PageIds kLitePage{IDC_ZV_USED_STATION, IDC_ZV_STATIONS, IDC_ZV_STATION_NEW, IDC_ZV_STATION_EDIT,
                            IDC_ZV_STATION_DELETE};

struct DialogIds {
  int address, name, parametrize, search;
};
constexpr DialogIds kProDialog{IDC_ZVPRO_STATION_ADDRESS, IDC_ZVPRO_STATION_NAME, IDC_ZVPRO_STATION_PARAMETRIZE,
                               IDC_ZVPRO_STATION_SEARCH};
constexpr DialogIds kLiteDialog{IDC_ZV_STATION_ADDRESS, IDC_ZV_STATION_NAME, IDC_ZV_STATION_PARAMETRIZE,
                                IDC_ZV_STATION_SEARCH};
constexpr INT_PTR kProCloseGet = IDC_ZVPRO_SEARCH_CLOSE_GET;
constexpr INT_PTR kLiteCloseGet = IDC_ZV_SEARCH_CLOSE_GET;

// The station dialog's state while it runs: the copy it edits, the address
// it loaded and the table and slot it came from (for the name test).
struct StationDialog {
  wire::StationEntry copy{};
  // The text as loaded, against which the field is compared to tell whether the user has touched
  // the address.
  std::string loadedAddress;
  // Points into the caller's table and is valid only while EditStation runs, which clears it at
  // the end.
  const wire::StationEntry* table = nullptr;
  int slot = -1;
  std::size_t slots = 0;
  bool pro = true;
};
// Filled by EditStation before the dialog starts, since WM_INITDIALOG already reads it.
StationDialog g_Dialog;
// Set while the dialog itself puts a port into the edit: that change is no
// entry of the user's to check again.
bool g_SettingPort = false;

std::uint32_t TypeOfPage(HWND page) {
  // The position of the lowest set bit is the type: mask 8 gives 3. A page without info, or with
  // an empty mask, counts as PRO.
  const PageInfo* info = PageInfoOf(page);
  return info == nullptr || info->devMask == 0 ? wire::kTypeZVPro
                                               : static_cast<std::uint32_t>(std::countr_zero(info->devMask));
}

std::uint32_t DevMask(bool pro) { return 1u << (pro ? wire::kTypeZVPro : wire::kTypeZV); }

// --- station dialog -------------------------------------------------------

const DialogIds& Ids() { return g_Dialog.pro ? kProDialog : kLiteDialog; }

// The name as the record holds it (its edit takes no more): the name
// compared with the other stations' is the one stored.
std::string NameText(HWND dialog) {
  // The edit's limit holds for typing but not for text set by the program, such as a search
  // result, so the length is cut here as well.
  return EditFieldText(dialog, Ids().name).substr(0, static_cast<std::size_t>(kNameChars));
}

void RunTextTest(HWND dialog) {
  // The slot being edited is passed along with the table so that the test can tell the station's
  // own name from the others.
  const StationDialogButtons b = TextTest(EditFieldText(dialog, Ids().address), NameText(dialog),
                                          g_Dialog.table, g_Dialog.slots, g_Dialog.slot);
  EnableWindow(GetDlgItem(dialog, IDOK), b.ok ? TRUE : FALSE);
  EnableWindow(GetDlgItem(dialog, Ids().parametrize), b.parametrize ? TRUE : FALSE);
}

void SetPortText(HWND dialog, std::uint32_t port) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(port));
  // The former value is put back rather than false, so a call inside another one does not clear
  // the flag too early.
  const bool was = g_SettingPort;
  g_SettingPort = true;
  SetDlgItemTextA(dialog, IDC_ZVPRO_STATION_PORT, text);
  g_SettingPort = was;
}

void InitStationDialog(HWND dialog) {
  SendDlgItemMessageA(dialog, Ids().address, EM_LIMITTEXT, kAddressChars, 0);
  SendDlgItemMessageA(dialog, Ids().name, EM_LIMITTEXT, kNameChars, 0);
  SetDlgItemTextA(dialog, Ids().address, g_Dialog.copy.Address);
  if (g_Dialog.pro) {
    SendDlgItemMessageA(dialog, IDC_ZVPRO_STATION_PORT, EM_LIMITTEXT, kPortEditChars, 0);
    // The result goes into the copy as well as the field, so OK stores it even if the user never
    // touches the port.
    g_Dialog.copy.Port = records::StationPortOrDefault(g_Dialog.copy.Port);
    SetPortText(dialog, g_Dialog.copy.Port);
    const bool usePort = g_Dialog.copy.UsePort != 0;
    CheckDlgButton(dialog, IDC_ZVPRO_STATION_TELESERVICE, usePort ? BST_CHECKED : BST_UNCHECKED);
    // The port can be typed only while its check box is set; the box's click handler keeps to the
    // same rule.
    EnableWindow(GetDlgItem(dialog, IDC_ZVPRO_STATION_PORT), usePort ? TRUE : FALSE);
  }
  SetDlgItemTextA(dialog, Ids().name, g_Dialog.copy.Name);
  // Setting the texts above has raised EN_CHANGE with one field still empty; this last run judges
  // both as they now stand.
  RunTextTest(dialog);
}

void OnPortChange(HWND dialog) {
  if (g_SettingPort) return;
  bool putBack = false;
  // The port goes into the copy with each change, not at OK. PortEntry gets the former port too
  // and says through putBack whether the field must show the resulting port again.
  g_Dialog.copy.Port = PortEntry(EditFieldText(dialog, IDC_ZVPRO_STATION_PORT), g_Dialog.copy.Port, putBack);
  if (putBack) SetPortText(dialog, g_Dialog.copy.Port);
}

void OnSearch(HWND dialog) {
  // Zeroed at the start. The address lies at the front and, for the PRO search, the name at
  // kFoundNameOffset.
  char found[kFoundStationSize] = {};
  if (g_Dialog.pro) {
    // Any other way of closing the search leaves the fields as they are.
    if (SearchProAdapter(dialog, found) != kProCloseGet) return;
    // Only the field is set here. The EN_CHANGE this raises runs the text test again, and the copy
    // follows at OK.
    SetDlgItemTextA(dialog, IDC_ZVPRO_STATION_ADDRESS, FieldText(found, kFoundTextChars, kFoundTextChars).c_str());
    SetDlgItemTextA(dialog, IDC_ZVPRO_STATION_NAME,
                    FieldText(found + kFoundNameOffset, kFoundStationSize - kFoundNameOffset, kFoundTextChars).c_str());
  } else {
    if (SearchLiteAdapter(dialog, found) != kLiteCloseGet) return;
    // The lite search fills in the address alone; the name stays as typed.
    SetDlgItemTextA(dialog, IDC_ZV_STATION_ADDRESS, FieldText(found, kFoundTextChars, kFoundTextChars).c_str());
  }
}

// The address field as the station would store it: the loaded text while
// untouched, a typed one by the address rule; a refused one is named in a
// message and false.
bool TakeAddress(HWND dialog, std::string& address) {
  const TakenAddress taken =
      TakeHostAddress(EditFieldText(dialog, Ids().address), g_Dialog.loadedAddress, true, kAddressChars);
  if (taken.fault != base::AddressFault::kNone) return RefuseAddress(dialog, Ids().address, taken.refusal, taken.maxChars);
  address = taken.stored;
  return true;
}

void OnParametrize(HWND dialog) {
  // The adapter the station would reach, not another one the same text
  // reaches as it is read.
  std::string address;
  // A refused address has already been reported, so there is nothing more to say here.
  if (!TakeAddress(dialog, address)) return;
  if (g_Dialog.pro) {
    const bool usePort = IsDlgButtonChecked(dialog, IDC_ZVPRO_STATION_TELESERVICE) == BST_CHECKED;
    // Without the check mark the port text is empty, and ShowProProperties then takes 7777. A port
    // left in the greyed field is thus not used.
    const std::string port = usePort ? EditFieldText(dialog, IDC_ZVPRO_STATION_PORT) : std::string();
    // No record is passed, so the adapter is addressed by the address and port given here.
    ShowProProperties(dialog, address.c_str(), port.c_str(), nullptr);
    return;
  }
  // IDCANCEL is taken as an adapter that could not be read, so the message is shown here.
  if (ShowLiteProperties(dialog, address.c_str()) == IDCANCEL) {
    MessageBoxA(dialog, records::LoadResString(kTextLiteNotReadable).c_str(),
                records::LoadResString(IDS_CAPTION_ERROR).c_str(), MB_ICONERROR);
  }
}

INT_PTR CALLBACK StationDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // An exception must not pass through the Windows code that called this procedure; it ends here,
  // and the message counts as not handled.
  try {
    switch (message) {
      case WM_INITDIALOG:
        InitStationDialog(dialog);
        return TRUE;
      case WM_HELP:
        OnContextHelp(dialog, wParam, reinterpret_cast<const HELPINFO*>(lParam),
                      g_Dialog.pro ? HelpTableId::kStationZVPro : HelpTableId::kStationZV, DevMask(g_Dialog.pro));
        return TRUE;
      case WM_CLOSE:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      case WM_COMMAND:
        break;
      default:
        return FALSE;
    }
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    if ((id == Ids().address || id == Ids().name) && code == EN_CHANGE) {
      RunTextTest(dialog);
    } else if (g_Dialog.pro && id == IDC_ZVPRO_STATION_PORT && code == EN_CHANGE) {
      OnPortChange(dialog);
    } else if (g_Dialog.pro && id == IDC_ZVPRO_STATION_TELESERVICE && code == BN_CLICKED) {
      const bool checked = IsDlgButtonChecked(dialog, IDC_ZVPRO_STATION_TELESERVICE) == BST_CHECKED;
      // Changes just the dialog's copy, so Cancel undoes it along with the rest.
      g_Dialog.copy.UsePort = checked ? 1 : 0;
      EnableWindow(GetDlgItem(dialog, IDC_ZVPRO_STATION_PORT), checked ? TRUE : FALSE);
    } else if (id == Ids().search && code == BN_CLICKED) {
      OnSearch(dialog);
    } else if (id == Ids().parametrize && code == BN_CLICKED) {
      OnParametrize(dialog);
    } else if (id == IDOK) {
      StationDlgOnOk(dialog);
    } else if (id == IDCANCEL) {
      EndDialog(dialog, IDCANCEL);
    } else if (id == IDHELP) {
      OnClickDialogHelp(dialog, g_Dialog.pro ? kProStationHelp : kLiteStationHelp, DevMask(g_Dialog.pro));
    } else {
      return FALSE;
    }
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

// --- station list page ----------------------------------------------------

struct PageContext {
  // What the handlers need for one message. The bus reference leads into the working copy, so
  // changes made through it are what the sheet writes after OK.
  bool pro;
  const PageIds& ids;
  wire::BusLayout& bus;
  std::size_t slots;
};

PageContext ContextOf(HWND page) {
  // Whatever is not the lite type is treated as PRO, for the working copy and the control ids
  // alike.
  const bool pro = TypeOfPage(page) != wire::kTypeZV;
  wire::SetInitData* copy = SettingsCopy(pro ? wire::kTypeZVPro : wire::kTypeZV);
  return PageContext{pro, pro ? kProPage : kLitePage, copy->bus, StationSlots(pro, records::Is64BitOs())};
}

int SelectedSlot(const PageContext& c, HWND page) {
  const HWND list = GetDlgItem(page, c.ids.list);
  const LRESULT index = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (index == LB_ERR) return -1;
  // The slot is kept as item data because a list position need not equal it: with a free slot 0,
  // the first entry may belong to slot 1.
  return static_cast<int>(SendMessageA(list, LB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

// Brings the record, the selected name on the page and the buttons into line with the list. Slot
// -1, no selection, is passed on too and greys Edit and Delete.
void UpdateFromSelection(const PageContext& c, HWND page) {
  const int slot = SelectedSlot(c, page);
  SelectStation(c.bus, slot);
  SetDlgItemTextA(page, c.ids.used, c.bus.selectedName);
  EnableWindow(GetDlgItem(page, c.ids.edit), slot >= 0 ? TRUE : FALSE);
  EnableWindow(GetDlgItem(page, c.ids.remove), slot >= 0 ? TRUE : FALSE);
}

void FillList(const PageContext& c, HWND page) {
  const HWND list = GetDlgItem(page, c.ids.list);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  const StationList stations = ListStations(c.bus, c.slots);
  for (const StationListItem& item : stations.items) {
    const LRESULT index = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.text.c_str()));
    // LB_ADDSTRING answers a negative value when it fails; there is then no entry to carry a slot.
    if (index >= 0) SendMessageA(list, LB_SETITEMDATA, static_cast<WPARAM>(index), item.slot);
  }
  if (!stations.items.empty() && stations.selected >= 0) {
    // The index counts in the order of stations.items, so it fits as long as the list box does not
    // sort its entries.
    SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(stations.selected), 0);
  }
  // LB_SETCURSEL raises no LBN_SELCHANGE, so the update has to be called here.
  UpdateFromSelection(c, page);
  EnableWindow(GetDlgItem(page, c.ids.add), stations.newEnabled ? TRUE : FALSE);
}

void OnNew(const PageContext& c, HWND page) {
  const int slot = FirstFreeSlot(c.bus, c.slots);
  // No free slot, so there is nothing to open.
  if (slot < 0) return;
  if (EditStation(page, c.bus.stations, slot, c.slots, c.pro) != IDOK) return;
  // Selected before the refill, as FillList takes its selection from the record.
  SelectStation(c.bus, slot);
  FillList(c, page);
}

void OnEdit(const PageContext& c, HWND page) {
  const int slot = SelectedSlot(c, page);
  // A double click can arrive with no entry selected, which gives -1.
  if (slot < 0 || static_cast<std::size_t>(slot) >= c.slots) return;
  // Copied out before the dialog runs, since EditStation overwrites the slot and FollowRename
  // needs the name from before.
  const std::string oldName(c.bus.stations[slot].Name,
                            records::TextLength(c.bus.stations[slot].Name, wire::kTextChars));
  if (EditStation(page, c.bus.stations, slot, c.slots, c.pro) != IDOK) return;
  FollowRename(c.bus, slot, oldName);
  FillList(c, page);
}

void OnDelete(const PageContext& c, HWND page) {
  const int slot = SelectedSlot(c, page);
  if (slot < 0) return;
  // DeleteStation answers the slot to select next, and the refill then shows it. The user is not
  // asked first, but the record changes only after the sheet's OK.
  SelectStation(c.bus, DeleteStation(c.bus, slot, c.slots));
  FillList(c, page);
}

}  // namespace

INT_PTR EditStation(HWND window, wire::StationEntry* table, int slot, std::size_t slots, bool pro) {
  // The slot is tested against the size of the whole table; the slots count serves the name test.
  if (table == nullptr || slot < 0 || static_cast<std::size_t>(slot) >= wire::kStationSlots) return IDCANCEL;
  // Starts from a fresh state, so nothing from an earlier station is carried over.
  g_Dialog = StationDialog{};
  g_Dialog.copy = table[slot];
  g_Dialog.loadedAddress = FieldText(g_Dialog.copy.Address, sizeof g_Dialog.copy.Address, kAddressChars);
  g_Dialog.table = table;
  g_Dialog.slot = slot;
  g_Dialog.slots = slots;
  g_Dialog.pro = pro;
  const INT_PTR result = DialogBoxParamA(g_Module.resourceLibrary,
                                         MAKEINTRESOURCEA(pro ? IDD_STATION_ZVPRO : IDD_STATION_ZV), window,
                                         StationDlgProc, 0);
  // A dialog that could not be created answers -1 or 0, not IDOK, and so leaves the table alone as
  // well.
  if (result == IDOK) table[slot] = g_Dialog.copy;
  // Drops the pointer to the caller's table, which may not outlive this call.
  g_Dialog = StationDialog{};
  return result;
}

// Checks in turn that both fields have text, that the text test passes, that the address is
// accepted and that the name is allowed. The first failure returns with the dialog still open and
// the copy's address and name unchanged.
void StationDlgOnOk(HWND dialog) {
  const std::string address = EditFieldText(dialog, Ids().address);
  const std::string name = NameText(dialog);
  if (address.empty() || name.empty()) return;
  // A name another station has would make the selection by name ambiguous;
  // Enter reaches here even while the OK button is disabled.
  if (!TextTest(address, name, g_Dialog.table, g_Dialog.slots, g_Dialog.slot).ok) return;
  // The address first, as the dialog shows it first; an untouched one is
  // kept in the copy byte for byte.
  std::string stored;
  if (!TakeAddress(dialog, stored)) return;
  if (!CheckStationName(name.c_str(), wire::kTextChars)) {
    MessageBoxA(dialog, records::LoadResString(kTextBadName).c_str(), records::LoadResString(kTextBadNameCaption).c_str(),
                MB_OK);
    return;
  }
  // Compared with the loaded text and not with the bytes in the copy. A changed address is stored
  // in the form TakeAddress gave back, which may differ from the typed one.
  if (address != g_Dialog.loadedAddress) records::CopyText(g_Dialog.copy.Address, wire::kTextChars, stored.c_str());
  records::CopyText(g_Dialog.copy.Name, wire::kTextChars, name.c_str());
  // The port and its check mark are in the copy already; IDOK makes EditStation write all of it to
  // the table.
  EndDialog(dialog, IDOK);
}

INT_PTR CALLBACK StationPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    INT_PTR result = FALSE;
    if (HandleCommonPageMessage(page, message, wParam, lParam, result)) {
      if (message == WM_INITDIALOG) {
        const PageContext c = ContextOf(page);
        FillList(c, page);
        // Must follow FillList, which enables the buttons by selection and free slots. With a
        // connection open the stations can be seen but not changed.
        if ((c.bus.head.flags & wire::kFlagOpenConnection) != 0) {
          for (int id : {c.ids.list, c.ids.add, c.ids.edit, c.ids.remove}) EnableWindow(GetDlgItem(page, id), FALSE);
        }
      }
      return result;
    }
    if (message != WM_COMMAND) return FALSE;
    const PageContext c = ContextOf(page);
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    if (id == c.ids.list && code == LBN_SELCHANGE) {
      UpdateFromSelection(c, page);
    } else if (id == c.ids.list && code == LBN_DBLCLK) {
      // A double click does the same as the Edit button.
      OnEdit(c, page);
    } else if (id == c.ids.add && code == BN_CLICKED) {
      OnNew(c, page);
    } else if (id == c.ids.edit && code == BN_CLICKED) {
      OnEdit(c, page);
    } else if (id == c.ids.remove && code == BN_CLICKED) {
      OnDelete(c, page);
    } else {
      return FALSE;
    }
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

}  // namespace props
