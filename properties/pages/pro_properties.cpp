/*
 * Runs the modal dialog that shows and changes the settings of one network adapter, and the two
 * password dialogs opened from it. ShowProProperties resolves the address or takes the caller's
 * record, fills g_Pro and opens the dialog, which reads the adapter if it has an address. Edits
 * collect in g_Pro.copy; saving takes the typed fields once more, asks for the password and sends
 * the whole record. All three dialogs work on the one g_Pro, so a second properties dialog must
 * not be opened while one is up. The state is wiped before and after, since the record can hold a
 * password.
 */
#include "properties/pages/pro_properties.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "adapterclients/adapter_transport.h"
#include "adapterclients/pro_adapter_api.h"
#include "base/byte_order.h"
#include "base/host_address.h"
#include "properties/pages/adapter_rules.h"
#include "properties/pages/address_fields.h"
#include "properties/pages/module_state.h"
#include "properties/pages/page_help.h"
#include "properties/pages/wait_cursor.h"
#include "properties/records/data_exports.h"
#include "properties/records/set_init_data.h"
#include "properties/resources/resource_ids.h"

namespace props {

namespace {

namespace ac = adapterclients;

// The three help contexts are kPageContextBase plus the dialog's template number: 65536 + 242, 243
// and 244.
constexpr std::uint32_t kPropertiesHelp = 65778;
constexpr std::uint32_t kPasswordHelp = 65779;
constexpr std::uint32_t kChangePasswordHelp = 65780;
constexpr std::uint32_t kDevMask = 1u << wire::kTypeZVPro;
constexpr UINT kTextWritten = 361;
constexpr UINT kTextPasswordSaved = 362;
constexpr UINT kTextNoAnswer = 374;
constexpr UINT kTextPasswordsDiffer = 385;
constexpr UINT kTextWebOnly = 394;
// Has the same value as IDCANCEL, so to the caller a dialog that was not opened looks like a
// cancelled one.
constexpr INT_PTR kNoDialog = 2;
constexpr int kTimeoutChars = 3;
constexpr int kAddressChars = 15;
constexpr int kNameChars = 19;
constexpr std::size_t kPasswordBuffer = ac::pro::kPasswordLength + 1;
constexpr std::size_t kErrorTextChars = 512;

// The open dialog's adapter: its record, address (0: by broadcast) and port.
// The record may hold the password of dialog 243.
struct ProState {
  ac::pro::ProAdapterRecord copy{};
  std::uint32_t address = 0;
  std::uint16_t port = kDefaultProPort;
  bool showing = false;  // edits set by the dialog itself store nothing
};
ProState g_Pro;

// Brings g_Pro back to the values of a fresh ProState; the record is overwritten byte by byte,
// password included.
void ClearState() {
  ac::WipeBytes(&g_Pro.copy, sizeof g_Pro.copy);
  g_Pro.address = 0;
  g_Pro.port = kDefaultProPort;
  g_Pro.showing = false;
}

std::string LoadText(std::uint32_t id) { return LoadResString(id); }

void ShowResult(HWND dialog, int code, UINT success) {
  if (code == ac::pro::kResultOk) {
    MessageBoxA(dialog, LoadResString(success).c_str(), LoadResString(IDS_CAPTION_MESSAGE).c_str(),
                MB_ICONINFORMATION);
    return;
  }
  char text[kErrorTextChars];
  ProAdapterErrorText(code, text, sizeof text, LoadText);
  MessageBoxA(dialog, text, LoadResString(IDS_CAPTION_ERROR).c_str(), MB_ICONERROR);
}

void ShowError(HWND dialog, UINT text) {
  MessageBoxA(dialog, LoadResString(text).c_str(), LoadResString(IDS_CAPTION_ERROR).c_str(), MB_ICONERROR);
}

// Reads a password edit into a buffer of 9.
void TakePassword(HWND dialog, int id, char (&buffer)[kPasswordBuffer]) {
  // Zeroing the whole buffer matters beyond the terminator: PasswordDlgProc copies a fixed number
  // of bytes out of it, so whatever follows a short password goes into the record as well.
  std::memset(buffer, 0, sizeof buffer);
  GetDlgItemTextA(dialog, id, buffer, sizeof buffer);
}

// Empties the password edits before their dialog goes, so that the
// controls' own storage is released without the text.
void ClearPasswordEdits(HWND dialog, std::initializer_list<int> ids) {
  for (int id : ids) SetDlgItemTextA(dialog, id, "");
}

void SetAddressText(HWND dialog, int id, std::uint32_t address) {
  SetDlgItemTextA(dialog, id, base::DottedAddressText(address).c_str());
}

// The record keeps the time-out as two bytes, high byte first: 0x00 0x3C is 60.
std::uint16_t DhcpTimeout() { return bytes::LoadBE16(g_Pro.copy.dhcpTimeout); }

// Switching DHCP off empties the edit but leaves the time-out in the record, so ticking the box
// again brings the number back.
void ApplyDhcpState(HWND dialog) {
  const bool on = g_Pro.copy.dhcp != 0;
  EnableWindow(GetDlgItem(dialog, IDC_ZVPRO_DHCP_TIMEOUT), on ? TRUE : FALSE);
  // Setting an edit's text sends EN_CHANGE before the call returns, so `showing` must be on around
  // it. The former value is restored, not false, because ShowCopy calls this with its own guard
  // still on.
  const bool was = g_Pro.showing;
  g_Pro.showing = true;
  if (on) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(DhcpTimeout()));
    SetDlgItemTextA(dialog, IDC_ZVPRO_DHCP_TIMEOUT, text);
  } else {
    SetDlgItemTextA(dialog, IDC_ZVPRO_DHCP_TIMEOUT, "");
  }
  g_Pro.showing = was;
}

// Without the `showing` guard each text set here would come back through OnEditChange, and a name
// cut to 19 characters for display would overwrite the one in the record.
void ShowCopy(HWND dialog) {
  g_Pro.showing = true;
  const ac::pro::ProAdapterRecord& r = g_Pro.copy;
  CheckDlgButton(dialog, IDC_ZVPRO_DHCP, r.dhcp != 0 ? BST_CHECKED : BST_UNCHECKED);
  SetAddressText(dialog, IDC_ZVPRO_IP_ADDRESS, r.staticIpAddress);
  SetAddressText(dialog, IDC_ZVPRO_SUBNET_MASK, r.staticSubnetMask);
  SetAddressText(dialog, IDC_ZVPRO_GATEWAY, r.staticGateway);
  SetAddressText(dialog, IDC_ZVPRO_CUR_IP_ADDRESS, r.ipAddress);
  SetAddressText(dialog, IDC_ZVPRO_CUR_SUBNET_MASK, r.subnetMask);
  SetAddressText(dialog, IDC_ZVPRO_CUR_GATEWAY, r.gateway);
  SetDlgItemTextA(dialog, IDC_ZVPRO_NAME, FieldText(r.deviceName, sizeof r.deviceName, kNameChars).c_str());
  CheckDlgButton(dialog, IDC_ZVPRO_WEB_ACTIVE, r.webInterface != 0 ? BST_CHECKED : BST_UNCHECKED);
  ApplyDhcpState(dialog);
  g_Pro.showing = false;
}

// Reads the adapter unless the record came from the search; false ends the
// dialog.
bool ReadAdapter(HWND dialog) {
  if (g_Pro.address == 0) return true;
  const WaitCursor wait;
  // Leaves without ProAdapter_Exit, which is called only after an Init that succeeded.
  if (ac::ProAdapter_Init() == 0) return false;
  // Read into a local record first, so that a failed read or an adapter of another type leaves
  // g_Pro.copy as it was.
  ac::pro::ProAdapterRecord read{};
  const int code = ac::ProAdapter_ReadParas(g_Pro.address, g_Pro.port, &read);
  bool ok = false;
  if (code != ac::pro::kResultOk) {
    ShowError(dialog, kTextNoAnswer);
  } else if (!ProTypeConfigurable(read.deviceType)) {
    ShowError(dialog, kTextWebOnly);
  } else {
    g_Pro.copy = read;
    ok = true;
  }
  ac::WipeBytes(&read, sizeof read);
  ac::ProAdapter_Exit();
  return ok;
}

void InitProperties(HWND dialog) {
  SendDlgItemMessageA(dialog, IDC_ZVPRO_DHCP_TIMEOUT, EM_LIMITTEXT, kTimeoutChars, 0);
  for (int id : {IDC_ZVPRO_IP_ADDRESS, IDC_ZVPRO_SUBNET_MASK, IDC_ZVPRO_GATEWAY}) {
    SendDlgItemMessageA(dialog, id, EM_LIMITTEXT, kAddressChars, 0);
  }
  SendDlgItemMessageA(dialog, IDC_ZVPRO_NAME, EM_LIMITTEXT, kNameChars, 0);
  if (!ReadAdapter(dialog)) {
    // Ending the dialog during WM_INITDIALOG means it is never shown; DialogBoxParamA then returns
    // IDCANCEL.
    EndDialog(dialog, IDCANCEL);
    return;
  }
  ShowCopy(dialog);
}

// Keeps the copy in step with the time-out and the name while the user types. A time-out that is
// not acceptable yet, such as an empty field, leaves the last good value in place; TakeFields
// judges the final text when saving.
void OnEditChange(HWND dialog, int id) {
  if (g_Pro.showing) return;
  ac::pro::ProAdapterRecord& r = g_Pro.copy;
  if (id == IDC_ZVPRO_DHCP_TIMEOUT) {
    std::uint16_t seconds = 0;
    if (r.dhcp != 0 && DhcpTimeoutFromText(EditFieldText(dialog, id).c_str(), seconds)) {
      bytes::StoreBE16(r.dhcpTimeout, seconds);
    }
  } else if (id == IDC_ZVPRO_NAME) {
    // Cleared to its end first, so that no tail of a longer former name stays behind a shorter
    // one.
    std::memset(r.deviceName, 0, sizeof r.deviceName);
    records::CopyText(r.deviceName, sizeof r.deviceName, EditFieldText(dialog, id).c_str());
  }
}

INT_PTR CALLBACK PasswordDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  // An exception must not leave a dialog procedure, as it would pass through Windows' own calling
  // code; it ends here as a message not handled.
  try {
    if (message == WM_INITDIALOG) {
      SendDlgItemMessageA(dialog, IDC_PASSWORD, EM_LIMITTEXT, ac::pro::kPasswordLength, 0);
      return TRUE;
    }
    if (message == WM_CLOSE) {
      ClearPasswordEdits(dialog, {IDC_PASSWORD});
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    switch (LOWORD(wParam)) {
      case IDOK: {
        char entered[kPasswordBuffer];
        TakePassword(dialog, IDC_PASSWORD, entered);
        // Copies the full length of the record's field without looking for a terminator, so that
        // field must not be longer than kPasswordBuffer. The password then stays in g_Pro.copy
        // until another is entered or ClearState runs.
        std::memcpy(g_Pro.copy.password, entered, sizeof g_Pro.copy.password);
        ac::WipeBytes(entered, sizeof entered);
        ClearPasswordEdits(dialog, {IDC_PASSWORD});
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      case IDCANCEL:
        ClearPasswordEdits(dialog, {IDC_PASSWORD});
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      case IDHELP:
        OpenDialogHelp(dialog, kPasswordHelp);
        return TRUE;
      default:
        return FALSE;
    }
  } catch (...) {
    return FALSE;
  }
}

// The typed fields as they show now, each by its rule, into the copy: the
// adapter gets exactly what the user sees, or nothing (false, after the
// refusal's message over the field).
bool TakeFields(HWND dialog) {
  ac::pro::ProAdapterRecord& r = g_Pro.copy;
  if (r.dhcp != 0) {
    std::uint16_t seconds = 0;
    if (!DhcpTimeoutFromText(EditFieldText(dialog, IDC_ZVPRO_DHCP_TIMEOUT).c_str(), seconds)) {
      MessageBoxA(dialog, DhcpTimeoutRangeText(LoadResString(IDS_VALUE_RANGE)).c_str(),
                  LoadResString(IDS_CAPTION_ERROR).c_str(), MB_OK | MB_ICONERROR);
      const HWND edit = GetDlgItem(dialog, IDC_ZVPRO_DHCP_TIMEOUT);
      // WM_NEXTDLGCTL moves the focus and keeps the dialog's default button right, which SetFocus
      // would not. Selecting the whole text lets the next key replace the refused value.
      SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
      SendMessageA(edit, EM_SETSEL, 0, -1);
      return false;
    }
    bytes::StoreBE16(r.dhcpTimeout, seconds);
  }
  // Judged as settings of the adapter where the record carries them (the
  // reason in CarriesStaticSettings), else only read.
  base::AdapterIpSettings settings;
  const AdapterIpEdits ids{IDC_ZVPRO_IP_ADDRESS, IDC_ZVPRO_SUBNET_MASK, IDC_ZVPRO_GATEWAY};
  // In the second branch the first refused field ends the check, and the fields after it are not
  // read.
  if (ac::pro::CarriesStaticSettings(r)) {
    if (!TakeAdapterIpSettings(dialog, ids, settings)) return false;
  } else if (!TakeIpAddressField(dialog, ids.address, settings.address) ||
             !TakeIpAddressField(dialog, ids.mask, settings.mask) ||
             !TakeIpAddressField(dialog, ids.gateway, settings.gateway)) {
    return false;
  }
  // The three values are stored only when all of them were accepted, so a refused address leaves
  // the copy's static settings unchanged. A new time-out has been stored by then.
  r.staticIpAddress = settings.address;
  r.staticSubnetMask = settings.mask;
  r.staticGateway = settings.gateway;
  return true;
}

// The fields are checked before the password is asked for, so a bad value is refused before
// anything is typed there. Cancelling the password dialog sends nothing, but the values taken stay
// in the copy. The properties dialog remains open in each case.
void OnSave(HWND dialog) {
  if (!TakeFields(dialog)) return;
  if (DialogBoxParamA(g_Module.resourceLibrary, MAKEINTRESOURCEA(IDD_PASSWORD), dialog, PasswordDlgProc, 0) != IDOK) {
    return;
  }
  int code = ac::pro::kErrNotInitialised;
  {
    const WaitCursor wait;
    const bool client = ac::ProAdapter_Init() != 0;
    // Called even when Init returned 0, so that the code of this call decides which message
    // appears. Exit follows only an Init that succeeded.
    code = ac::ProAdapter_WriteParas(g_Pro.address, g_Pro.port, &g_Pro.copy);
    if (client) ac::ProAdapter_Exit();
  }
  ShowResult(dialog, code, kTextWritten);
}

// Compares the two new entries first and contacts the adapter only when they are equal. Unequal
// entries leave the dialog open for correction; otherwise it closes with IDOK once the result has
// been shown, whatever the adapter answered.
void OnChangePassword(HWND dialog) {
  char old[kPasswordBuffer];
  char fresh[kPasswordBuffer];
  char again[kPasswordBuffer];
  TakePassword(dialog, IDC_OLD_PASSWORD, old);
  TakePassword(dialog, IDC_NEW_PASSWORD, fresh);
  TakePassword(dialog, IDC_NEW_PASSWORD_AGAIN, again);
  const bool equal = std::strcmp(fresh, again) == 0;
  int code = ac::pro::kErrNotInitialised;
  if (equal) {
    const WaitCursor wait;
    const bool client = ac::ProAdapter_Init() != 0;
    // A record from a search comes with address 0; its current IP address then serves as the
    // target.
    const std::uint32_t address = g_Pro.address != 0 ? g_Pro.address : g_Pro.copy.ipAddress;
    code = ac::ProAdapter_SetPassword(address, g_Pro.port, old, fresh);
    if (client) ac::ProAdapter_Exit();
  }
  // Wiped before any message box opens, because a box waits for the user and the passwords would
  // stay on the stack all that time.
  ac::WipeBytes(old, sizeof old);
  ac::WipeBytes(fresh, sizeof fresh);
  ac::WipeBytes(again, sizeof again);
  if (!equal) {
    ShowError(dialog, kTextPasswordsDiffer);
    return;
  }
  ShowResult(dialog, code, kTextPasswordSaved);
  ClearPasswordEdits(dialog, {IDC_OLD_PASSWORD, IDC_NEW_PASSWORD, IDC_NEW_PASSWORD_AGAIN});
  EndDialog(dialog, IDOK);
}

// Each way of closing empties the three edits first; for OK this happens in OnChangePassword.
INT_PTR CALLBACK ChangePasswordDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  try {
    if (message == WM_INITDIALOG) {
      for (int id : {IDC_OLD_PASSWORD, IDC_NEW_PASSWORD, IDC_NEW_PASSWORD_AGAIN}) {
        SendDlgItemMessageA(dialog, id, EM_LIMITTEXT, ac::pro::kPasswordLength, 0);
      }
      return TRUE;
    }
    if (message == WM_CLOSE) {
      ClearPasswordEdits(dialog, {IDC_OLD_PASSWORD, IDC_NEW_PASSWORD, IDC_NEW_PASSWORD_AGAIN});
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    switch (LOWORD(wParam)) {
      case IDOK:
        OnChangePassword(dialog);
        return TRUE;
      case IDCANCEL:
        ClearPasswordEdits(dialog, {IDC_OLD_PASSWORD, IDC_NEW_PASSWORD, IDC_NEW_PASSWORD_AGAIN});
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      case IDHELP:
        OpenDialogHelp(dialog, kChangePasswordHelp);
        return TRUE;
      default:
        return FALSE;
    }
  } catch (...) {
    return FALSE;
  }
}

INT_PTR CALLBACK PropertiesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  try {
    switch (message) {
      case WM_INITDIALOG:
        InitProperties(dialog);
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
    // Tested before the ids, so it takes the change notices of all edits. OnEditChange does
    // nothing for the address fields, which are read only when saving.
    if (code == EN_CHANGE) {
      OnEditChange(dialog, id);
    } else if (id == IDC_ZVPRO_DHCP && code == BN_CLICKED) {
      // The flag must be in the copy before ApplyDhcpState runs, which reads it from there to
      // enable the time-out edit.
      g_Pro.copy.dhcp = IsDlgButtonChecked(dialog, IDC_ZVPRO_DHCP) == BST_CHECKED ? 1 : 0;
      ApplyDhcpState(dialog);
    } else if (id == IDC_ZVPRO_WEB_ACTIVE && code == BN_CLICKED) {
      g_Pro.copy.webInterface = IsDlgButtonChecked(dialog, IDC_ZVPRO_WEB_ACTIVE) == BST_CHECKED ? 1 : 0;
    } else if (id == IDC_ZVPRO_SAVE) {
      OnSave(dialog);
    } else if (id == IDC_ZVPRO_CHANGE_PASSWORD) {
      ChangeProPassword(dialog);
    } else if (id == IDCLOSE) {
      EndDialog(dialog, IDCLOSE);
    } else if (id == IDCANCEL) {
      EndDialog(dialog, IDCANCEL);
    } else if (id == IDHELP) {
      OnClickDialogHelp(dialog, kPropertiesHelp, kDevMask);
    } else {
      return FALSE;
    }
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

}  // namespace

// An address that can be resolved wins: the dialog then reads the adapter, and what it reads
// replaces a record passed along. Without one the record is shown as it is, and with neither no
// dialog opens.
INT_PTR ShowProProperties(HWND window, const char* address, const char* port,
                          const ac::pro::ProAdapterRecord* record) {
  std::uint32_t parsed = 0;
  // The stored address as the communication library reads it: a dotted
  // address as inet_addr reads it, else a host name looked up.
  const bool addressed = base::LookUpHostAddress(address, &parsed);
  if (!addressed && record == nullptr) return kNoDialog;
  // Must come before the assignments, as it resets them. The call after DialogBoxParamA is safe to
  // make because that returns only when the dialog is gone.
  ClearState();
  g_Pro.address = addressed ? parsed : 0;
  g_Pro.port = ProPortFromText(port);
  if (record != nullptr) g_Pro.copy = *record;
  const INT_PTR result =
      DialogBoxParamA(g_Module.resourceLibrary, MAKEINTRESOURCEA(IDD_PROPERTIES_ZVPRO), window, PropertiesDlgProc, 0);
  ClearState();
  return result;
}

// Works with the address and port in g_Pro, which are set only while ShowProProperties has its
// dialog open; at other times the target would be 0. True means that the dialog ended with IDOK,
// not that the adapter accepted the password.
bool ChangeProPassword(HWND window) {
  return DialogBoxParamA(g_Module.resourceLibrary, MAKEINTRESOURCEA(IDD_CHANGE_PASSWORD), window,
                         ChangePasswordDlgProc, 0) == IDOK;
}

}  // namespace props
