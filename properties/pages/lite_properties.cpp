/*
 * Shows two dialogs for an adapter reached by its IP address: one reads, edits and sends its
 * parameters or firmware, the other edits an address for its caller. The properties dialog works
 * on a copy in g_Lite: most changes go into it as they are made, the three IP fields only on Save,
 * and the adapter receives nothing before a transfer. Calls that talk to the adapter stand between
 * a successful ClassicAdapter_Init and ClassicAdapter_Exit. As the state is global, also for the
 * progress function, only one properties dialog can be open at a time.
 */
#include "properties/pages/lite_properties.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "adapterclients/classic_adapter_api.h"
#include "base/host_address.h"
#include "base/trace.h"
#include "properties/pages/adapter_rules.h"
#include "properties/pages/address_fields.h"
#include "properties/pages/bus_page_rules.h"
#include "properties/pages/bus_parameter_dialog.h"
#include "properties/pages/module_state.h"
#include "properties/pages/page_help.h"
#include "properties/pages/wait_cursor.h"
#include "properties/records/page_services.h"
#include "properties/records/set_init_data.h"
#include "properties/resources/resource_ids.h"

namespace props {

namespace {

namespace ac = adapterclients;
using ac::classic::ZVAdapterParas;

constexpr std::uint32_t kPropertiesHelp = 65768;
constexpr std::uint32_t kChangeAddressHelp = 65769;
constexpr std::uint32_t kDevMask = 1u << wire::kTypeZV;
constexpr std::uint32_t kTrcModPages = 2;
constexpr std::uint32_t kTrcLevelDialogs = 2;
constexpr std::uint16_t kAdapterPort = ac::classic::kDefaultTcpPort;
constexpr UINT kTextRestartQuestion = 351;
constexpr int kAddressChars = 15;
constexpr int kOwnAddressChars = 3;
constexpr int kMaxOwnAddress = 126;
constexpr int kProgressMax = 100;
constexpr std::size_t kAddressTextChars = 64;
constexpr std::size_t kBlockSize = 32;
constexpr std::size_t kMaxLiteRates = 16;
constexpr int kHighestEntries = kHighestAddressEntries;

// The open dialog's adapter: its address text and the parameters read.
struct LiteState {
  char address[kAddressTextChars] = {};
  ZVAdapterParas paras{};
  HWND dialog = nullptr;  // for the progress function
  bool showing = false;   // edits set by the dialog itself store nothing
};
LiteState g_Lite;

// The adapter's address as its device file holds it, read as the
// communication library reads it ("010" is octal 8 there too; a host name
// is looked up).
bool StoredAddress(const char* text, std::uint32_t* address) {
  return base::LookUpHostAddress(text, address);
}

// Setting an edit's text sends EN_CHANGE before the call returns, and the showing flag makes
// PropertiesDlgProc ignore it. The flag's former value is put back, not simply cleared, because
// ShowParas calls this with the flag already set and still needs it.
void SetNumber(HWND dialog, int id, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%u", value);
  const bool was = g_Lite.showing;
  g_Lite.showing = true;
  SetDlgItemTextA(dialog, id, text);
  g_Lite.showing = was;
}

// The data is attached at the index the box returns, so it stays with its text even in a sorted
// box. A negative index is an error, and then there is no entry to attach it to.
void AddItem(HWND combo, UINT text, std::uint32_t data) {
  const LRESULT at = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadResString(text).c_str()));
  if (at >= 0) SendMessageA(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(data));
}

// The rates on offer depend on the bus profile, so this has to run again whenever the profile
// changes. The box is emptied first, or the entries would pile up.
void FillRates(HWND dialog) {
  const HWND combo = GetDlgItem(dialog, IDC_ZV_ADAPTER_RATE);
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  LiteRate rates[kMaxLiteRates];
  const std::size_t n = LiteRates(g_Lite.paras.busProfile, rates, kMaxLiteRates);
  int selected = -1;
  for (std::size_t i = 0; i < n; ++i) {
    AddItem(combo, rates[i].textId, rates[i].rate);
    if (selected < 0 && rates[i].rate == g_Lite.paras.bitRate) selected = static_cast<int>(i);
  }
  // A rate of 0 leaves the box without a selection; a rate that the profile does not offer shows
  // the first entry.
  if (g_Lite.paras.bitRate == 0 || n == 0) return;
  SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(selected < 0 ? 0 : selected), 0);
}

// To be called after each change that LiteSaveAllowed may judge differently: after reading, and
// after a new rate or profile.
void UpdateSave(HWND dialog) {
  EnableWindow(GetDlgItem(dialog, IDC_ZV_SAVE), LiteSaveAllowed(g_Lite.paras) ? TRUE : FALSE);
}

void ShowParas(HWND dialog) {
  // Set for the whole filling, so that the texts put in here are not taken for typing and sent
  // through OnOwnAddress.
  g_Lite.showing = true;
  const ZVAdapterParas& p = g_Lite.paras;
  SetDlgItemTextA(dialog, IDC_ZV_IP_ADDRESS, base::DottedAddressText(p.address).c_str());
  SetDlgItemTextA(dialog, IDC_ZV_SUBNET_MASK, base::DottedAddressText(p.subnetMask).c_str());
  SetDlgItemTextA(dialog, IDC_ZV_GATEWAY, base::DottedAddressText(p.gateway).c_str());
  SetNumber(dialog, IDC_ZV_OWN_ADDRESS, p.fdlAddress);
  FillRates(dialog);
  const HWND highest = GetDlgItem(dialog, IDC_ZV_ADAPTER_HSA);
  SendMessageA(highest, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < kHighestEntries; ++i) {
    // The texts have consecutive ids from IDS_HSA_FIRST. OnHighest works with the entry's index,
    // not its data, so the box must keep this order.
    AddItem(highest, IDS_HSA_FIRST + static_cast<UINT>(i), HighestAddressOfSelection(i));
  }
  SendMessageA(highest, CB_SETCURSEL, static_cast<WPARAM>(HighestAddressSelection(p.hsa)), 0);
  const HWND profiles = GetDlgItem(dialog, IDC_ZV_ADAPTER_PROFILE);
  SendMessageA(profiles, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < kLiteProfileEntries; ++i) AddItem(profiles, LiteProfileTextId(i), LiteProfileOfEntry(i));
  SendMessageA(profiles, CB_SETCURSEL, static_cast<WPARAM>(LiteProfileEntry(p.busProfile)), 0);
  g_Lite.showing = false;
}

// Information block and parameters; false ends the dialog.
bool ReadAdapter(HWND dialog) {
  const WaitCursor wait;
  // A failed start returns before ClassicAdapter_Exit, which belongs only to a start that
  // succeeded.
  if (ac::ClassicAdapter_Init() == 0) return false;
  bool ok = false;
  ac::classic::ZVAdapterInfo info{};
  std::uint32_t address = 0;
  if (StoredAddress(g_Lite.address, &address)) {
    // The parameters are asked for only when the information block could be read. If either read
    // fails, nothing is shown and the caller ends the dialog.
    if (ac::ClassicAdapter_ReadInfo(address, kAdapterPort, &info)) {
      std::uint8_t block[kBlockSize];
      // Copies the first 32 bytes of the information block, the size that TwoHalvesText is also
      // given for a firmware file's header, so both versions are shown in the same form.
      std::memcpy(block, &info, sizeof block);
      SetDlgItemTextA(dialog, IDC_ZV_ADAPTER_VERSION, TwoHalvesText(block).c_str());
      g_Lite.paras = ZVAdapterParas{};
      // The address goes in before the read, since ClassicAdapter_ReadParas gets no other word of
      // which adapter is meant.
      g_Lite.paras.address = address;
      ok = ac::ClassicAdapter_ReadParas(&g_Lite.paras, kAdapterPort, ClassicAdapterBaudCodeToIndex);
    }
  }
  if (ok) ShowParas(dialog);
  ac::ClassicAdapter_Exit();
  return ok;
}

// The highest station address bounds the spin control, so this must follow each change of it.
void SetOwnAddressRange(HWND dialog) {
  SendDlgItemMessageA(dialog, IDC_ZV_OWN_ADDRESS_SPIN, UDM_SETRANGE32, 0, g_Lite.paras.hsa);
}

void InitProperties(HWND dialog) {
  // Loading stays disabled until OnClickFwFileSelect has read the header of a chosen file.
  EnableWindow(GetDlgItem(dialog, IDC_ZV_LOAD_FIRMWARE), FALSE);
  for (int id : {IDC_ZV_IP_ADDRESS, IDC_ZV_SUBNET_MASK, IDC_ZV_GATEWAY}) {
    SendDlgItemMessageA(dialog, id, EM_LIMITTEXT, kAddressChars, 0);
  }
  SendDlgItemMessageA(dialog, IDC_ZV_OWN_ADDRESS, EM_LIMITTEXT, kOwnAddressChars, 0);
  // A provisional range; SetOwnAddressRange narrows it to the adapter's highest address once that
  // has been read.
  SendDlgItemMessageA(dialog, IDC_ZV_OWN_ADDRESS_SPIN, UDM_SETRANGE32, 0, kMaxOwnAddress);
  SendDlgItemMessageA(dialog, IDC_ZV_PROGRESS, PBM_SETRANGE32, 0, kProgressMax);
  SendDlgItemMessageA(dialog, IDC_ZV_PROGRESS, PBM_SETSTEP, 1, 0);
  if (!ReadAdapter(dialog)) {
    // IDCANCEL marks the failed read for the caller of ShowLiteProperties; the user's ways out of
    // the dialog end with IDCLOSE.
    EndDialog(dialog, IDCANCEL);
    return;
  }
  SetOwnAddressRange(dialog);
  UpdateSave(dialog);
}

// The flag tells a missing selection from an entry whose data is 0.
std::uint32_t SelectedData(HWND dialog, int id, bool& any) {
  const LRESULT at = SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0);
  any = at != CB_ERR;
  return any ? static_cast<std::uint32_t>(SendDlgItemMessageA(dialog, id, CB_GETITEMDATA, static_cast<WPARAM>(at), 0))
             : 0;
}

// Runs at each change of the field, so it also sees half-typed numbers. LiteOwnAddress judges the
// text against the present address and the highest one and says whether the field must be
// rewritten.
void OnOwnAddress(HWND dialog) {
  bool putBack = false;
  const std::string text = EditFieldText(dialog, IDC_ZV_OWN_ADDRESS);
  const std::uint8_t address = LiteOwnAddress(text.c_str(), g_Lite.paras.fdlAddress, g_Lite.paras.hsa, putBack);
  SetLiteOwnAddress(g_Lite.paras, address);
  // The rewriting does not come back here as another change, because SetNumber holds the showing
  // flag.
  if (putBack) SetNumber(dialog, IDC_ZV_OWN_ADDRESS, address);
}

void OnHighest(HWND dialog) {
  const LRESULT at = SendDlgItemMessageA(dialog, IDC_ZV_ADAPTER_HSA, CB_GETCURSEL, 0, 0);
  // The choice goes into the parameters first, as the spin range is then taken from them. A box
  // without selection is passed on as -1.
  const bool reset = LiteChooseHighest(g_Lite.paras, at == CB_ERR ? -1 : static_cast<int>(at));
  SetOwnAddressRange(dialog);
  // This changes only what the field shows: the flag in SetNumber keeps OnOwnAddress from running,
  // so the stored address is left to LiteChooseHighest.
  if (reset) SetNumber(dialog, IDC_ZV_OWN_ADDRESS, 0);
}

void OnRate(HWND dialog) {
  bool any = false;
  const std::uint32_t rate = SelectedData(dialog, IDC_ZV_ADAPTER_RATE, any);
  if (!any) return;
  LiteChooseRate(g_Lite.paras, rate);
  UpdateSave(dialog);
}

void OnProfile(HWND dialog) {
  bool any = false;
  const std::uint32_t profile = SelectedData(dialog, IDC_ZV_ADAPTER_PROFILE, any);
  if (!any) return;
  LiteChooseProfile(g_Lite.paras, profile);
  // The new profile has to be stored before this, because FillRates takes its list from the
  // parameters.
  FillRates(dialog);
  UpdateSave(dialog);
}

void OnBusParameters(HWND dialog) {
  // The bus parameter dialog works on a bus record, so the adapter's values travel through a
  // temporary one. It starts zeroed and is only kBusSize bytes long, so nothing beyond the bus
  // layout may be touched through it.
  std::vector<std::uint8_t> bytes(wire::kBusSize);
  auto& scratch = *reinterpret_cast<wire::SetInitData*>(bytes.data());
  wire::BusLayout& s = scratch.bus;
  ZVAdapterParas& p = g_Lite.paras;
  s.head.size = wire::kBusSize;
  s.MultiMasterNetwork = 1;
  s.L4_Force_Dpt = 1;
  // The profile goes in with the timing values but is not taken back; only the eight values below
  // return.
  s.Busparam = p.busProfile;
  s.Tslot = p.busBlock.tslot;
  s.MaxTsdr = p.busBlock.maxTsdr;
  s.MinTsdr = p.busBlock.minTsdr;
  s.Tset = p.busBlock.tset;
  s.Tqui = p.busBlock.tqui;
  s.tgap = p.busBlock.gapFactor;
  s.Retries = p.busBlock.retryLimit;
  s.TTR = p.busBlock.ttr;
  // Any other result leaves the adapter's parameters as they were. After OK the values are still
  // only in memory, until the user saves.
  if (EditBusParameters(dialog, scratch) != IDOK) return;
  p.busBlock.tslot = s.Tslot;
  p.busBlock.maxTsdr = s.MaxTsdr;
  p.busBlock.minTsdr = s.MinTsdr;
  p.busBlock.tset = s.Tset;
  p.busBlock.tqui = s.Tqui;
  p.busBlock.gapFactor = s.tgap;
  p.busBlock.retryLimit = s.Retries;
  p.busBlock.ttr = s.TTR;
}

// The adapter's IP address, mask and gateway as their fields show them,
// by the adapter rule, into the parameters: the adapter gets exactly what
// the user sees, or nothing (false, after the refusal's message over the
// field at fault).
bool TakeAddressFields(HWND dialog) {
  // The three fields are taken as one set into a local, so a refusal cannot leave the parameters
  // with a new address beside an old mask.
  base::AdapterIpSettings settings;
  if (!TakeAdapterIpSettings(dialog, {IDC_ZV_IP_ADDRESS, IDC_ZV_SUBNET_MASK, IDC_ZV_GATEWAY}, settings)) return false;
  g_Lite.paras.address = settings.address;
  g_Lite.paras.subnetMask = settings.mask;
  g_Lite.paras.gateway = settings.gateway;
  return true;
}

// Both transfers share progress bar, start, restart question and end; only the call in the middle
// differs.
enum class Transfer { kFirmware, kParameters };

void OnTransfer(HWND dialog, Transfer what) {
  const HWND bar = GetDlgItem(dialog, IDC_ZV_PROGRESS);
  // Back to zero while still hidden, or the bar would first appear at the end of the previous
  // transfer.
  SendMessageA(bar, PBM_SETPOS, 0, 0);
  ShowWindow(bar, SW_SHOW);
  {
    const WaitCursor wait;
    if (ac::ClassicAdapter_Init() != 0) {
      std::uint32_t address = 0;
      // The adapter is reached at the stored address, not at the one in the parameters: the user
      // may just have edited that one, and the adapter does not answer there yet.
      StoredAddress(g_Lite.address, &address);
      // SendDataCallback gets no window from its caller and finds the dialog through this.
      g_Lite.dialog = dialog;
      const std::string file = EditFieldText(dialog, IDC_ZV_FIRMWARE_FILE);
      const bool done = what == Transfer::kFirmware
                            ? ac::ClassicAdapter_DownloadFirmware(address, kAdapterPort, file.c_str(), SendDataCallback)
                            : ac::ClassicAdapter_SaveParas(address, kAdapterPort, &g_Lite.paras, SendDataCallback);
      // The question comes only after a complete transfer, and without a Yes no restart is sent.
      if (done && MessageBoxA(dialog, LoadResString(kTextRestartQuestion).c_str(),
                              LoadResString(IDS_CAPTION_QUESTION).c_str(), MB_ICONQUESTION | MB_YESNO) == IDYES) {
        // Still sent to the old address, which is why the stored text changes only after this
        // call.
        ac::ClassicAdapter_Restart(address, kAdapterPort);
        // Later actions reach the adapter at the address it restarts with.
        records::CopyText(g_Lite.address, sizeof g_Lite.address, base::DottedAddressText(g_Lite.paras.address).c_str());
      }
      ac::ClassicAdapter_Exit();
    }
  }
  ShowWindow(bar, SW_HIDE);
}

INT_PTR CALLBACK PropertiesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  try {
    switch (message) {
      case WM_INITDIALOG:
        InitProperties(dialog);
        return TRUE;
      case WM_CLOSE:
        EndDialog(dialog, IDCLOSE);
        return TRUE;
      case WM_COMMAND:
        break;
      default:
        return FALSE;
    }
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    // The notification code is looked at before the buttons' ids, so a change in an edit or box
    // cannot reach a button's branch.
    if (code == EN_CHANGE) {
      if (g_Lite.showing) return TRUE;
      if (id == IDC_ZV_OWN_ADDRESS) OnOwnAddress(dialog);
    } else if (code == CBN_SELCHANGE) {
      if (id == IDC_ZV_ADAPTER_HSA) OnHighest(dialog);
      if (id == IDC_ZV_ADAPTER_RATE) OnRate(dialog);
      if (id == IDC_ZV_ADAPTER_PROFILE) OnProfile(dialog);
    } else if (id == IDC_ZV_ADAPTER_BUSPARAMS) {
      OnBusParameters(dialog);
    } else if (id == IDC_ZV_SELECT_FIRMWARE) {
      OnClickFwFileSelect(dialog);
    } else if (id == IDC_ZV_LOAD_FIRMWARE) {
      OnTransfer(dialog, Transfer::kFirmware);
    } else if (id == IDC_ZV_SAVE) {
      // The permission is checked again here and not left to the button's state. TakeAddressFields
      // must come before the transfer, as it puts the shown addresses into the parameters that are
      // sent.
      if (LiteSaveAllowed(g_Lite.paras) && TakeAddressFields(dialog)) OnTransfer(dialog, Transfer::kParameters);
    } else if (id == IDCLOSE || id == IDCANCEL) {
      // Escape arrives as IDCANCEL and ends like Close.
      EndDialog(dialog, IDCLOSE);
    } else if (id == IDHELP) {
      OnClickDialogHelp(dialog, kPropertiesHelp, kDevMask);
    } else {
      return FALSE;
    }
    return TRUE;
  } catch (...) {
    // An exception must not pass into the dialog code of Windows, so it ends as an unhandled
    // message.
    return FALSE;
  }
}

// Dialog 233: the address it edits.
std::uint32_t g_ChangedAddress = 0;

// Only Apply with an accepted address writes g_ChangedAddress; each other way out leaves the
// caller's address there.
INT_PTR CALLBACK ChangeAddressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  try {
    if (message == WM_INITDIALOG) {
      SetDlgItemTextA(dialog, IDC_OLD_IP_ADDRESS, base::DottedAddressText(g_ChangedAddress).c_str());
      SetDlgItemTextA(dialog, IDC_NEW_IP_ADDRESS, base::DottedAddressText(g_ChangedAddress).c_str());
      SendDlgItemMessageA(dialog, IDC_NEW_IP_ADDRESS, EM_LIMITTEXT, kAddressChars, 0);
      // The first focus in the address to type, its text selected so that
      // typing replaces it, not in the old address only shown above it
      // (the first tab stop, which the dialog manager would focus).
      SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDC_NEW_IP_ADDRESS)), TRUE);
      // FALSE tells the dialog manager that the focus is already set; TRUE would let it move the
      // focus to the first tab stop.
      return FALSE;
    }
    if (message == WM_CLOSE) {
      EndDialog(dialog, IDCLOSE);
      return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    switch (LOWORD(wParam)) {
      case IDC_CHANGE_IP_APPLY: {
        // An address the rule refuses is named and the dialog stays, so
        // that the user mends it or closes; nothing is sent for it.
        std::uint32_t address = 0;
        if (!TakeAdapterAddressField(dialog, IDC_NEW_IP_ADDRESS, address)) return TRUE;
        g_ChangedAddress = address;
        EndDialog(dialog, IDCLOSE);
        return TRUE;
      }
      case IDC_CHANGE_IP_CLOSE:
      case IDCANCEL:
        EndDialog(dialog, IDCLOSE);
        return TRUE;
      case IDHELP:
        OnClickDialogHelp(dialog, kChangeAddressHelp, kDevMask);
        return TRUE;
      default:
        return FALSE;
    }
  } catch (...) {
    return FALSE;
  }
}

}  // namespace

INT_PTR ShowLiteProperties(HWND window, const char* address) {
  // Starts from an empty state, so nothing of an earlier adapter shows through.
  g_Lite = LiteState{};
  records::CopyText(g_Lite.address, sizeof g_Lite.address, address != nullptr ? address : "");
  const INT_PTR result =
      DialogBoxParamA(g_Module.resourceLibrary, MAKEINTRESOURCEA(IDD_PROPERTIES_ZV), window, PropertiesDlgProc, 0);
  // Also clears the window handle, so that a progress call after the dialog has closed finds none
  // and does nothing.
  g_Lite = LiteState{};
  return result;
}

// The result is IDCLOSE in each case, even when the dialog could not be opened, so a caller learns
// of a change only by comparing the address with its earlier value.
INT_PTR ChangeLiteIpAddress(HWND window, std::uint32_t& address) {
  g_ChangedAddress = address;
  DialogBoxParamA(g_Module.resourceLibrary, MAKEINTRESOURCEA(IDD_CHANGE_IP), window, ChangeAddressDlgProc, 0);
  address = g_ChangedAddress;
  return IDCLOSE;
}

void OnClickFwFileSelect(HWND dialog) {
  // Has to start empty, because the file dialog takes what stands in this buffer as the name to
  // begin with.
  char file[MAX_PATH] = {};
  const std::string filterText = LoadResString(IDS_FIRMWARE_FILTER);
  // "<text>\0*.e11\0\0"
  std::string filter = filterText;
  // The zeros are appended one by one, since adding a literal stops at its first zero. Windows
  // reads the filter as pairs of text and pattern and stops at the double zero.
  filter.push_back('\0');
  filter += "*.e11";
  filter.push_back('\0');
  filter.push_back('\0');
  OPENFILENAMEA open{};
  open.lStructSize = sizeof open;
  open.hwndOwner = dialog;
  open.lpstrFilter = filter.c_str();
  open.lpstrFile = file;
  open.nMaxFile = sizeof file;
  open.lpstrInitialDir = g_Module.moduleFolder.c_str();
  open.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING;
  // Cancelling also comes back as FALSE; the traced code is then 0.
  if (GetOpenFileNameA(&open) == FALSE) {
    trace::TrcPrintf(kDevMask, kTrcModPages, kTrcLevelDialogs, "OnClickFwFileSelect: GetOpenFileName returned error %08X",
                     static_cast<unsigned>(CommDlgExtendedError()));
    return;
  }
  // The earlier file's version and the Load button go first, so a file whose header cannot be read
  // leaves loading disabled. The file name field changes only on success and keeps the earlier
  // name until then.
  SetDlgItemTextA(dialog, IDC_ZV_FILE_VERSION, "");
  EnableWindow(GetDlgItem(dialog, IDC_ZV_LOAD_FIRMWARE), FALSE);
  if (ac::ClassicAdapter_Init() == 0) return;
  std::uint8_t header[kBlockSize] = {};
  if (ac::ClassicAdapter_ReadFileHeader(file, header)) {
    SetDlgItemTextA(dialog, IDC_ZV_FIRMWARE_FILE, file);
    SetDlgItemTextA(dialog, IDC_ZV_FILE_VERSION, TwoHalvesText(header).c_str());
    EnableWindow(GetDlgItem(dialog, IDC_ZV_LOAD_FIRMWARE), TRUE);
  }
  ac::ClassicAdapter_Exit();
}

// Called while OnTransfer waits in its download or save call, with the amount done so far and the
// total.
void PLATFORM_STDCALL SendDataCallback(std::int32_t done, std::int32_t total) {
  trace::TrcPrintf(kDevMask, kTrcModPages, kTrcLevelDialogs, "SendDataCallback: %d von %d verarbeitet\n",
                   static_cast<int>(done), static_cast<int>(total));
  // A total of zero or less would give no usable share, and without a dialog there is no bar to
  // move.
  if (g_Lite.dialog == nullptr || total <= 0) return;
  // MulDiv multiplies in 64 bits, so large byte counts do not overflow, and it rounds to the
  // nearest: 512 of 2048 gives 25, 2 of 3 gives 67.
  SendDlgItemMessageA(g_Lite.dialog, IDC_ZV_PROGRESS, PBM_SETPOS,
                      static_cast<WPARAM>(MulDiv(kProgressMax, done, total)), 0);
}

}  // namespace props
