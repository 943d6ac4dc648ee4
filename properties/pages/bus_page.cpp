/*
 * Runs the bus parameter pages of four device types with one set of functions; a row of kMembers
 * holds what sets a page apart. A message enters through BusPageProc and reaches RunBusPage, which
 * fetches the type's working copy and hands it to Init, OnCommand or Apply. Address, rate, highest
 * address and profile go into the copy as soon as the user changes them, and dependent controls
 * are refilled from it. The soft-entry flag and the time-out are read from the controls only at
 * PSN_APPLY, so Apply has to run before the copy is used further.
 */
#include "properties/pages/bus_page.h"

#include <algorithm>
#include <string>
#include <vector>

#include "properties/pages/bus_page_rules.h"
#include "properties/pages/bus_parameter_dialog.h"
#include "properties/pages/module_state.h"
#include "properties/pages/page_help.h"
#include "properties/pages/window_text.h"
#include "properties/pages/working_copies.h"
#include "properties/records/set_init_data.h"

namespace props {

namespace {

// How a member differs from the PRO family's page: the lite page follows
// the adapter's own bus parameters on request and shows the soft-entry flag
// only; the board page is always the only master and knows neither
// OpenConnection nor the enabling step.
enum class Kind { kAdapter, kLite, kBoard };

struct Member {
  int templateId;
  std::uint32_t type;
  Kind kind;
  int master;      // the first of the ten controls that every member has
  int useDevPara;  // the lite page only
  // How many leading entries of kBusTimeoutSeconds the page offers. FillTimeouts indexes that
  // array with it unchecked, so it must not exceed kLongBusTimeoutEntries.
  int timeoutEntries;
};

constexpr int kNoControl = 0;
// The master column must name the first of a page's ten consecutive controls, because IdsOf counts
// all others from it.
constexpr Member kMembers[] = {
    {IDD_BUS_ZV, wire::kTypeZV, Kind::kLite, IDC_ZV_ONLY_MASTER, IDC_ZV_USE_ADAPTER_PARAS, kShortBusTimeoutEntries},
    {IDD_BUS_ZVPRO, wire::kTypeZVPro, Kind::kAdapter, IDC_ZVPRO_AUTO_RATE, kNoControl, kLongBusTimeoutEntries},
    {IDD_BUS_ZVUSB, wire::kTypeZVUsb, Kind::kAdapter, IDC_ZVUSB_AUTO_RATE, kNoControl, kLongBusTimeoutEntries},
    {IDD_BUS_PRB, wire::kTypePrB, Kind::kBoard, IDC_PRB_ONLY_MASTER, kNoControl, kShortBusTimeoutEntries},
};

// The ten controls follow each other in the same order on every page.
struct Ids {
  // IdsOf fills these by position, so their order here is the order of the control identifiers on
  // the pages.
  int master, address, timeout, rate, highest, profileLabel, profile, busParams, advancedPpi, multiMaster;
};
constexpr int kLastControlOffset = 9;
// These compare only the first and last identifier of each page. The order of the eight between
// them has to be kept in the resource identifiers themselves.
static_assert(IDC_ZV_MULTI_MASTER == IDC_ZV_ONLY_MASTER + kLastControlOffset);
static_assert(IDC_ZVPRO_MULTI_MASTER == IDC_ZVPRO_AUTO_RATE + kLastControlOffset);
static_assert(IDC_ZVUSB_MULTI_MASTER == IDC_ZVUSB_AUTO_RATE + kLastControlOffset);
static_assert(IDC_PRB_MULTI_MASTER == IDC_PRB_ONLY_MASTER + kLastControlOffset);

// Counts upwards from the first control: if master were 1000, the rate list would be 1003 and the
// multi-master box 1009.
Ids IdsOf(const Member& m) {
  const int b = m.master;
  return {b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7, b + 8, b + 9};
}

// Enough for every address the page accepts, as the largest highest address in the list is 126.
constexpr WPARAM kAddressChars = 3;
// The profile texts start with PPI and MPI, which the list never offers.
constexpr std::uint32_t kFirstListedProfileText = IDS_PROFILE_FIRST + 2;

// An unknown template gets the first row, the lite page. The four instantiations at the end of the
// file each have a row of their own, so they do not reach that fallback.
const Member& MemberOf(int templateId) {
  for (const Member& m : kMembers) {
    if (m.templateId == templateId) return m;
  }
  return kMembers[0];
}

// Set while the page writes record values into its controls, so that the
// address edit's change notification does not take them for typing.
bool g_Filling = false;
// Guards nest: RunBusPage holds one around Init, and ShowAddress opens another inside it. Each
// restores the value it found, so the inner one does not end the outer one's protection. A copy
// would restore the flag a second time, hence the deleted copy operations.
struct Filling {
  // Initialised before the constructor body runs, so it still sees the former value.
  bool was = g_Filling;
  Filling() { g_Filling = true; }
  ~Filling() { g_Filling = was; }
  Filling(const Filling&) = delete;
  Filling& operator=(const Filling&) = delete;
};

void Show(HWND page, int id, bool show) { ShowWindow(GetDlgItem(page, id), show ? SW_SHOW : SW_HIDE); }
void Enable(HWND page, int id, bool enable) { EnableWindow(GetDlgItem(page, id), enable ? TRUE : FALSE); }
void Check(HWND page, int id, bool check) { CheckDlgButton(page, id, check ? BST_CHECKED : BST_UNCHECKED); }
bool IsChecked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
// Gives CB_ERR, which is -1, when nothing is selected; the rule functions take -1 as no selection.
int Selection(HWND page, int id) { return static_cast<int>(SendDlgItemMessageA(page, id, CB_GETCURSEL, 0, 0)); }

// The data is attached through the index that CB_ADDSTRING returns, so it stays with its text
// wherever the list puts it. A negative result means that nothing was added.
void AddItem(HWND list, const std::string& text, LPARAM data) {
  const LRESULT index = SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  if (index >= 0) SendMessageA(list, CB_SETITEMDATA, static_cast<WPARAM>(index), data);
}
// An index of -1 clears the selection, which is how the rule functions' answer for an empty or
// unset value is shown.
void Select(HWND list, int index) { SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0); }

// Setting the text sends EN_CHANGE before the call returns, so a guard that lives for this
// function is enough.
void ShowAddress(HWND page, const Ids& ids, std::uint8_t address) {
  const Filling filling;
  SetDlgItemTextA(page, ids.address, std::to_string(address).c_str());
}

// The selection rounds up to an entry: 7000 ms selects entry 2, 10 seconds, and Apply then stores
// 10000. A time-out of 0 selects nothing and is stored as 0 again.
void FillTimeouts(HWND page, const Member& m, const Ids& ids, std::uint32_t timeoutMs) {
  const HWND list = GetDlgItem(page, ids.timeout);
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < m.timeoutEntries; ++i) AddItem(list, std::to_string(kBusTimeoutSeconds[i]), i);
  Select(list, BusTimeoutSelection(timeoutMs, m.timeoutEntries));
}

// The list holds only the rates of the given profile, so an index means different rates under
// different profiles. The rate therefore travels as item data, which SelectedData reads back.
void FillRates(HWND page, const Ids& ids, std::uint32_t profile, std::uint32_t rate) {
  const HWND list = GetDlgItem(page, ids.rate);
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  const std::vector<RateEntry> rates = RateList(profile);
  for (const RateEntry& r : rates) AddItem(list, LoadResString(r.textId), static_cast<LPARAM>(r.rate));
  Select(list, RateSelection(rates, rate));
}

// Entries are fixed here, so OnCommand passes the plain index to ChooseHighestAddress and does not
// need the item data.
void FillHighest(HWND page, const Ids& ids, std::uint8_t highest) {
  const HWND list = GetDlgItem(page, ids.highest);
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < kHighestAddressEntries; ++i) {
    AddItem(list, LoadResString(IDS_HSA_FIRST + static_cast<UINT>(i)), HighestAddressOfSelection(i));
  }
  Select(list, HighestAddressSelection(highest));
}

void FillProfiles(HWND page, const Ids& ids, std::uint32_t profile) {
  const HWND list = GetDlgItem(page, ids.profile);
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  for (std::uint32_t p = kFirstListedProfile; p <= kLastListedProfile; ++p) {
    // Profile 3, for instance, gets the text IDS_PROFILE_FIRST + 4: two texts are skipped, and the
    // listed profiles start at 1.
    AddItem(list, LoadResString(kFirstListedProfileText + p - kFirstListedProfile), static_cast<LPARAM>(p));
  }
  Select(list, ProfileSelection(profile));
}

// The values that the lite adapter's own parameters replace.
void FillAdapterValues(HWND page, const Ids& ids, const wire::BusLayout& b) {
  ShowAddress(page, ids, b.TS_ADR);
  FillRates(page, ids, b.Busparam, b.bitRate);
  FillHighest(page, ids, b.HIGHEST_ADR);
  FillProfiles(page, ids, b.Busparam);
}

// With automatic rate detection the rate and what belongs to it are not
// the user's to choose.
void ApplyAutoRate(HWND page, const Ids& ids) {
  const bool free = !IsChecked(page, ids.master);
  for (const int id : {ids.rate, ids.highest, ids.profile, ids.busParams}) Enable(page, id, free);
}

// Only the controls are emptied and disabled; the record keeps its own values. Clearing the box
// can therefore bring them back from the record. The time-out is not among the replaced values and
// stays as it is.
void ApplyUseDevPara(HWND page, const Ids& ids, const wire::BusLayout& b, bool useDevPara) {
  for (const int id : {ids.address, ids.rate, ids.highest, ids.profile, ids.busParams}) {
    Enable(page, id, !useDevPara);
  }
  if (!useDevPara) {
    FillAdapterValues(page, ids, b);
    return;
  }
  const Filling filling;
  SetDlgItemTextA(page, ids.address, "");
  for (const int id : {ids.rate, ids.highest, ids.profile}) SendDlgItemMessageA(page, id, CB_RESETCONTENT, 0, 0);
}

// Fills the controls first and settles their state afterwards, from general to special, because
// later steps override earlier ones. The OpenConnection step must follow the lite page's
// ApplyUseDevPara, which may have enabled controls that an open connection locks.
void Init(HWND page, const Member& m, wire::BusLayout& b) {
  const Ids ids = IdsOf(m);
  const bool ppi = b.head.cpType == wire::kCpPPI;
  switch (m.kind) {
    case Kind::kAdapter:
      // A checked box means noSoftEntry 0 here but noSoftEntry 1 on the lite page. Apply uses the
      // same two mappings, so they have to be changed together.
      Check(page, ids.master, b.noSoftEntry == 0);
      break;
    case Kind::kLite:
      Check(page, ids.master, b.noSoftEntry == 1);
      Enable(page, ids.master, false);
      break;
    case Kind::kBoard:
      Check(page, ids.master, true);
      Enable(page, ids.master, false);
      break;
  }
  SendDlgItemMessageA(page, ids.address, EM_LIMITTEXT, kAddressChars, 0);
  FillTimeouts(page, m, ids, b.l4TimeoutMs);
  FillAdapterValues(page, ids, b);

  // Only an L2 bus lets the user pick a profile or open the timing dialog.
  if (b.head.cpType != wire::kCpL2) {
    for (const int id : {ids.profileLabel, ids.profile, ids.busParams}) Show(page, id, false);
  }
  if (ppi) {
    Show(page, ids.advancedPpi, true);
    Show(page, ids.multiMaster, true);
    const bool multiMaster = b.MultiMasterNetwork != 0;
    Check(page, ids.multiMaster, multiMaster);
    if (multiMaster) {
      Check(page, ids.advancedPpi, b.L4_Force_Dpt != 0);
      // The lite page's box is created disabled: only multi master opens it.
      if (m.kind == Kind::kLite) Enable(page, ids.advancedPpi, true);
    } else {
      Enable(page, ids.advancedPpi, false);
      // Without multi master the flag is cleared in the working copy itself, not just in the
      // display.
      b.L4_Force_Dpt = 0;
    }
  }
  if (m.kind == Kind::kLite) {
    Check(page, m.useDevPara, b.UseDevPara != 0);
    ApplyUseDevPara(page, ids, b, b.UseDevPara != 0);
  }
  if (m.kind == Kind::kBoard) return;

  if ((b.head.flags & wire::kFlagOpenConnection) != 0) {
    for (int id = ids.master; id <= ids.multiMaster; ++id) {
      // The label has no input to lock; only the lite page greys it as well.
      if (id != ids.profileLabel || m.kind == Kind::kLite) Enable(page, id, false);
    }
    if (m.kind == Kind::kLite) Enable(page, m.useDevPara, false);
    return;
  }
  if (m.kind == Kind::kLite) return;

  for (const int id :
       {ids.master, ids.address, ids.timeout, ids.rate, ids.highest, ids.profile, ids.busParams, ids.advancedPpi}) {
    Enable(page, id, true);
  }
  // OnCommand and Apply do not read this box: it only shows what the record says.
  Enable(page, ids.multiMaster, false);
  if (ppi) Enable(page, ids.master, false);
  // Has to come last, since the loop above has just enabled the four controls that a checked box
  // must keep disabled.
  ApplyAutoRate(page, ids);
}

// Collects only what OnCommand does not store along the way; everything else is already in the
// copy.
void Apply(HWND page, const Member& m, wire::BusLayout& b) {
  const Ids ids = IdsOf(m);
  switch (m.kind) {
    case Kind::kAdapter:
      b.noSoftEntry = IsChecked(page, ids.master) ? 0 : 1;
      break;
    case Kind::kLite:
      b.noSoftEntry = IsChecked(page, ids.master) ? 1 : 0;
      break;
    case Kind::kBoard:
      b.noSoftEntry = 0;
      break;
  }
  b.l4TimeoutMs = BusTimeoutOfSelection(Selection(page, ids.timeout), m.timeoutEntries);
}

// The item data of a list's selection; false for none.
bool SelectedData(HWND page, int id, std::uint32_t& data) {
  const int index = Selection(page, id);
  if (index < 0) return false;
  const LRESULT value = SendDlgItemMessageA(page, id, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
  if (value == CB_ERR) return false;
  data = static_cast<std::uint32_t>(value);
  return true;
}

// Stores each accepted keystroke, so the copy holds the last valid address for the next correction
// to fall back on. With highest address 31, typing 3 stores 3; a following 5 makes 35, which is
// refused, and the edit shows 3 again.
void OnAddressChange(HWND page, const Ids& ids, wire::BusLayout& b) {
  // Typing only: neither the page's own filling nor emptying a disabled
  // edit is a new address.
  if (g_Filling || IsWindowEnabled(GetDlgItem(page, ids.address)) == FALSE) return;
  const OwnAddress a = CorrectOwnAddress(ParseAddressText(EditFieldText(page, ids.address)), b.TS_ADR, b.HIGHEST_ADR);
  b.TS_ADR = a.address;
  if (!a.corrected) return;
  // The caret stays where the user types: it keeps its distance from the
  // end of the text, so a refused digit leaves it behind the address.
  const HWND edit = GetDlgItem(page, ids.address);
  DWORD start = 0, end = 0;
  SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  const int before = GetWindowTextLengthA(edit);
  ShowAddress(page, ids, a.address);
  const int after = GetWindowTextLengthA(edit);
  // In that example the caret stood at 2, the text shrank from two characters to one, and the
  // caret lands at 1, behind the 3. The clamp covers a corrected text whose length would put it
  // outside.
  const int caret = std::clamp(static_cast<int>(end) - (before - after), 0, after);
  SendMessageA(edit, EM_SETSEL, static_cast<WPARAM>(caret), static_cast<LPARAM>(caret));
}

// False means that the command is not the page's own; RunBusPage then answers FALSE to the dialog
// manager.
bool OnCommand(HWND page, const Member& m, wire::SetInitData& copy, int id, int code) {
  const Ids ids = IdsOf(m);
  wire::BusLayout& b = copy.bus;
  if (code == BN_CLICKED) {
    if (id == ids.master && m.kind == Kind::kAdapter) {
      ApplyAutoRate(page, ids);
    } else if (id == m.useDevPara && m.kind == Kind::kLite) {
      const bool useDevPara = IsChecked(page, id);
      b.UseDevPara = useDevPara ? 1 : 0;
      ApplyUseDevPara(page, ids, b, useDevPara);
    } else if (id == ids.busParams) {
      // Nothing is refilled afterwards: the dialog changes only the eight timing fields, and the
      // page shows none of them.
      EditBusParameters(page, copy);
    } else if (id == ids.advancedPpi) {
      b.L4_Force_Dpt = IsChecked(page, id) ? 1 : 0;
    } else {
      return false;
    }
    return true;
  }
  if (code == EN_CHANGE && id == ids.address) {
    OnAddressChange(page, ids, b);
    return true;
  }
  if (code != CBN_SELCHANGE) return false;
  std::uint32_t data = 0;
  if (id == ids.highest) {
    // The edit is rewritten only if the own address had to be reset to 0.
    if (ChooseHighestAddress(copy, Selection(page, id))) ShowAddress(page, ids, b.TS_ADR);
  } else if (id == ids.rate) {
    if (SelectedData(page, id, data)) ChooseRate(copy, data);
  } else if (id == ids.profile) {
    if (SelectedData(page, id, data)) FillRates(page, ids, b.Busparam, ChooseProfile(copy, data));
  } else {
    return false;
  }
  return true;
}

// An exception must not leave a window procedure and unwind through the system's code, so every
// failure ends here as an unhandled message.
INT_PTR RunBusPage(const Member& m, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    wire::SetInitData* copy = SettingsCopy(m.type);
    if (copy == nullptr) return FALSE;
    // Stored before the common handling sees the same notification, so that the copy is complete
    // by then.
    if (message == WM_NOTIFY && lParam != 0 && reinterpret_cast<const NMHDR*>(lParam)->code == PSN_APPLY) {
      Apply(page, m, copy->bus);
    }
    INT_PTR result = FALSE;
    if (HandleCommonPageMessage(page, message, wParam, lParam, result)) {
      if (message == WM_INITDIALOG) {
        // Covers the whole of Init, and ends before the user can type.
        const Filling filling;
        Init(page, m, copy->bus);
      }
      return result;
    }
    if (message != WM_COMMAND) return FALSE;
    return OnCommand(page, m, *copy, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

}  // namespace

// A dialog procedure receives no context of its own, so the template argument tells which page it
// serves and gives each page a separate function address.
template <int TemplateId>
INT_PTR CALLBACK BusPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return RunBusPage(MemberOf(TemplateId), page, message, wParam, lParam);
}

// Must match the extern declarations in the header. A further page needs its kMembers row, both
// declarations and its identifier check above.
template INT_PTR CALLBACK BusPageProc<IDD_BUS_ZV>(HWND, UINT, WPARAM, LPARAM);
template INT_PTR CALLBACK BusPageProc<IDD_BUS_ZVPRO>(HWND, UINT, WPARAM, LPARAM);
template INT_PTR CALLBACK BusPageProc<IDD_BUS_ZVUSB>(HWND, UINT, WPARAM, LPARAM);
template INT_PTR CALLBACK BusPageProc<IDD_BUS_PRB>(HWND, UINT, WPARAM, LPARAM);

}  // namespace props
