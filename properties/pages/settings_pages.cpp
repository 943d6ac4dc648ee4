/*
 * Runs four property pages, each of which edits the working copy of its interface type directly.
 * HandleCommonPageMessage sees the messages first, except that the soft PLC and serial pages look
 * at PSN_APPLY before it; after its WM_INITDIALOG work a page fills its controls from the copy.
 * Later WM_COMMAND notifications write the user's choices back at once, while the serial timeout
 * is stored, and the soft PLC address checked, at Apply. An open connection, read from the
 * record's flags, greys the choices of the library device and serial pages.
 */
#include "properties/pages/settings_pages.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/trace.h"
#include "properties/pages/address_field_rules.h"
#include "properties/pages/address_fields.h"
#include "properties/pages/page_help.h"
#include "properties/pages/page_rules.h"
#include "properties/pages/window_text.h"
#include "properties/pages/working_copies.h"
#include "properties/records/set_init_data.h"
#include "properties/resources/resource_ids.h"

namespace props {

namespace {

constexpr const char* kLocalHost = "localhost";
constexpr std::uint32_t kTrcSerialDevice = 1u << wire::kTypeSaia;
constexpr std::uint32_t kTrcModSerial = 1;
constexpr std::uint32_t kTrcLevel = 1;
// BoardNo of the serial type holds the port number less one in 8 bits.
constexpr std::uint32_t kPortByteMask = 0xFF;
// QueryDosDeviceA answers 0 when the target does not fit, which would count as a port that does
// not exist.
constexpr DWORD kDosTargetChars = 1024;

// CB_GETLBTEXT writes a terminator too, so the buffer is one longer than the text and is cut back
// afterwards. An index the list does not have gives an empty string.
std::string ItemText(HWND list, int index) {
  const LRESULT length = SendMessageA(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == CB_ERR || length < 0) return std::string();
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  SendMessageA(list, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// Entry i shows the number i, so position and number are the same. That holds for a list without
// CBS_SORT; sorted, "10" would stand before "2".
void AddNumbers(HWND list, int entries) {
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < entries; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", i);
    SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
}

int Selection(HWND list) { return static_cast<int>(SendMessageA(list, CB_GETCURSEL, 0, 0)); }

// Windows sends CBN_SELCHANGE for the user's choice and not for CB_SETCURSEL, so filling a page
// does not write to the working copy.
bool IsSelectionChange(WPARAM wParam, int control) {
  return LOWORD(wParam) == control && HIWORD(wParam) == CBN_SELCHANGE;
}

// --- soft PLC -----------------------------------------------------------

char* SoftPlcAddress() { return SettingsCopy(wire::kTypeTvx)->softPlc.members[0].ipAddress; }

// The address field as the page loaded it: kept byte for byte while the
// field shows it.
char g_SoftPlcLoaded[wire::kTextChars] = {};

std::string SoftPlcLoadedText() { return std::string(g_SoftPlcLoaded, records::TextLength(g_SoftPlcLoaded, sizeof g_SoftPlcLoaded)); }

// Apply with the remote PC chosen: its address by the address rule; false
// after the refusal's message.
bool ApplySoftPlcAddress(HWND page) {
  // The typed text has been going into the working copy with each EN_CHANGE, so this step decides
  // what finally stays there.
  const TakenAddress taken =
      TakeHostAddress(EditFieldText(page, IDC_SOFTPLC_ADDRESS), SoftPlcLoadedText(), false, wire::kTextChars - 1);
  if (taken.fault != base::AddressFault::kNone) return RefuseAddress(page, IDC_SOFTPLC_ADDRESS, taken.refusal, taken.maxChars);
  // When the rule gives back the loaded text, the whole saved buffer is restored, including the
  // bytes behind the terminator that CopyText on EN_CHANGE may have altered.
  if (taken.stored == SoftPlcLoadedText()) {
    std::memcpy(SoftPlcAddress(), g_SoftPlcLoaded, sizeof g_SoftPlcLoaded);
  } else {
    records::CopyText(SoftPlcAddress(), wire::kTextChars, taken.stored.c_str());
  }
  return true;
}

void ShowSoftPlcChoice(HWND page, bool remote) {
  const HWND edit = GetDlgItem(page, IDC_SOFTPLC_ADDRESS);
  // Disabled before the text changes, so that emptying it leaves the address.
  EnableWindow(edit, remote ? TRUE : FALSE);
  // The text set here raises EN_CHANGE. For the remote choice the copy receives its own address
  // again; for the local one the disabled field makes the handler ignore the change, so a later
  // click on remote brings the address back.
  SetWindowTextA(edit, remote ? SoftPlcAddress() : "");
}

}  // namespace

INT_PTR CALLBACK SoftPlcPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR result = FALSE;
  if (message == WM_NOTIFY && lParam != 0 && reinterpret_cast<const NMHDR*>(lParam)->code == PSN_APPLY) {
    if (IsDlgButtonChecked(page, IDC_SOFTPLC_LOCAL) == BST_CHECKED) {
      // The local choice reaches the copy here and not at the click, so the user can switch
      // between the two buttons without losing a typed address.
      records::CopyText(SoftPlcAddress(), wire::kTextChars, kLocalHost);
    } else if (!ApplySoftPlcAddress(page)) {
      // The sheet stays, on this page; Cancel still ends it.
      SetWindowLongPtrA(page, DWLP_MSGRESULT, PSNRET_INVALID);
      return TRUE;
    }
  }
  if (HandleCommonPageMessage(page, message, wParam, lParam, result)) {
    if (message == WM_INITDIALOG) {
      // Saved before ShowSoftPlcChoice sets the field, since the EN_CHANGE from that writes to the
      // same buffer.
      std::memcpy(g_SoftPlcLoaded, SoftPlcAddress(), sizeof g_SoftPlcLoaded);
      // An exact comparison: "LOCALHOST" opens as a remote address.
      const bool remote = std::string(SoftPlcAddress()) != kLocalHost;
      CheckRadioButton(page, IDC_SOFTPLC_LOCAL, IDC_SOFTPLC_REMOTE, remote ? IDC_SOFTPLC_REMOTE : IDC_SOFTPLC_LOCAL);
      SendDlgItemMessageA(page, IDC_SOFTPLC_ADDRESS, EM_LIMITTEXT, wire::kTextChars - 1, 0);
      ShowSoftPlcChoice(page, remote);
    }
    return result;
  }
  if (message != WM_COMMAND) return FALSE;
  const int control = LOWORD(wParam);
  if ((control == IDC_SOFTPLC_LOCAL || control == IDC_SOFTPLC_REMOTE) && HIWORD(wParam) == BN_CLICKED) {
    ShowSoftPlcChoice(page, control == IDC_SOFTPLC_REMOTE);
    return TRUE;
  }
  if (control == IDC_SOFTPLC_ADDRESS && HIWORD(wParam) == EN_CHANGE) {
    const HWND edit = GetDlgItem(page, IDC_SOFTPLC_ADDRESS);
    // The field is disabled while the local PC is chosen, and being emptied then is no entry of
    // the user's.
    if (IsWindowEnabled(edit)) {
      records::CopyText(SoftPlcAddress(), wire::kTextChars, WindowText(edit).c_str());
    }
    return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK LibDevicePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR result = FALSE;
  wire::SetInitData& copy = *SettingsCopy(wire::kTypeTRL);
  if (HandleCommonPageMessage(page, message, wParam, lParam, result)) {
    if (message == WM_INITDIALOG) {
      const HWND list = GetDlgItem(page, IDC_LIBDEVICE_NUMBER);
      AddNumbers(list, kLibraryDeviceEntries);
      // TS_ADR serves directly as list position, because AddNumbers gives entry i the number i.
      SendMessageA(list, CB_SETCURSEL, copy.bus.TS_ADR, 0);
      EnableWindow(list, (copy.bus.head.flags & wire::kFlagOpenConnection) != 0 ? FALSE : TRUE);
    }
    return result;
  }
  if (message == WM_COMMAND && IsSelectionChange(wParam, IDC_LIBDEVICE_NUMBER)) {
    copy.bus.TS_ADR = static_cast<std::uint8_t>(
        PositionOfSelection(Selection(GetDlgItem(page, IDC_LIBDEVICE_NUMBER)), kLibraryDeviceEntries));
    return TRUE;
  }
  return FALSE;
}

int GetValidComPorts(DWORD* mask) {
  // The upper bits of BoardNo are masked off; what remains is the port number less one, so 2
  // stands for COM3.
  const std::uint32_t boardNo = SettingsCopy(wire::kTypeSaia)->bus.BoardNo & kPortByteMask;
  const PortSet set = ValidComPorts(
      boardNo,
      [](int port) {
        char name[16];
        std::snprintf(name, sizeof name, "COM%d", port);
        char target[kDosTargetChars];
        // This asks whether the device name exists and does not open the port, so one that another
        // program holds is still found.
        return QueryDosDeviceA(name, target, kDosTargetChars) != 0;
      },
      [](int port) {
        trace::TrcPrintf(kTrcSerialDevice, kTrcModSerial, kTrcLevel,
                         "GetValidComPorts: COM%d exists and is not used.", port);
      });
  // A caller that needs just the count can pass null.
  if (mask != nullptr) *mask = set.mask;
  return set.count;
}

INT_PTR CALLBACK SerialPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR result = FALSE;
  wire::SetInitData& copy = *SettingsCopy(wire::kTypeSaia);
  if (message == WM_NOTIFY && lParam != 0 && reinterpret_cast<const NMHDR*>(lParam)->code == PSN_APPLY) {
    // The port is stored when it is selected, the timeout here, so this must come before the
    // common handler is done with the message.
    copy.bus.l4TimeoutMs = TimeoutOfSelection(Selection(GetDlgItem(page, IDC_SERIAL_TIMEOUT)));
  }
  if (HandleCommonPageMessage(page, message, wParam, lParam, result)) {
    if (message == WM_INITDIALOG) {
      const HWND ports = GetDlgItem(page, IDC_SERIAL_PORT);
      const HWND timeouts = GetDlgItem(page, IDC_SERIAL_TIMEOUT);
      SendMessageA(ports, CB_RESETCONTENT, 0, 0);
      DWORD mask = 0;
      const int count = GetValidComPorts(&mask);
      // The low byte plus one gives the port: 4 means COM5.
      const std::uint32_t configured = (copy.bus.BoardNo & kPortByteMask) + 1;
      for (int n = 1; n <= kMaxComPort; ++n) {
        // Bit n - 1 stands for COMn, so a mask of 5 lists COM1 and COM3.
        if ((mask & (1u << (n - 1))) == 0) continue;
        char text[16];
        std::snprintf(text, sizeof text, "COM%d", n);
        const LRESULT index = SendMessageA(ports, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        // Missing ports leave no gap in the list: with mask 5, COM3 stands at position 1. The
        // position therefore comes from CB_ADDSTRING and not from n.
        if (static_cast<std::uint32_t>(n) == configured) SendMessageA(ports, CB_SETCURSEL, index, 0);
      }
      SendMessageA(timeouts, CB_RESETCONTENT, 0, 0);
      for (int seconds : kTimeoutSeconds) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", seconds);
        SendMessageA(timeouts, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
      }
      // The entries were added in the order of kTimeoutSeconds, so a position in that table is
      // also one in the list.
      SendMessageA(timeouts, CB_SETCURSEL, static_cast<WPARAM>(TimeoutSelection(copy.bus.l4TimeoutMs)), 0);
      // Both lists stay grey while a connection is open, and also when no port was found.
      const BOOL enable = (copy.bus.head.flags & wire::kFlagOpenConnection) == 0 && count > 0 ? TRUE : FALSE;
      EnableWindow(ports, enable);
      EnableWindow(timeouts, enable);
    }
    return result;
  }
  if (message == WM_COMMAND && IsSelectionChange(wParam, IDC_SERIAL_PORT)) {
    const HWND ports = GetDlgItem(page, IDC_SERIAL_PORT);
    const int index = Selection(ports);
    // Read from the text, since positions skip missing ports. Without a selection BoardNo becomes
    // 0, which the page shows as COM1.
    copy.bus.BoardNo = index < 0 ? 0 : BoardNoOfPortText(ItemText(ports, index));
    return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK BoardPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR result = FALSE;
  wire::SetInitData& copy = *SettingsCopy(wire::kTypePrB);
  if (HandleCommonPageMessage(page, message, wParam, lParam, result)) {
    if (message == WM_INITDIALOG) {
      const HWND list = GetDlgItem(page, IDC_BOARD_NUMBER);
      AddNumbers(list, kBoardEntries);
      // A number outside the entries leaves the list without selection.
      const WPARAM index = copy.bus.BoardNo < static_cast<std::uint32_t>(kBoardEntries)
                               ? static_cast<WPARAM>(copy.bus.BoardNo)
                               : static_cast<WPARAM>(-1);
      SendMessageA(list, CB_SETCURSEL, index, 0);
    }
    return result;
  }
  if (message == WM_COMMAND && IsSelectionChange(wParam, IDC_BOARD_NUMBER)) {
    // Written on a selection change alone, so a number outside the entries stays in the copy until
    // the user picks another.
    copy.bus.BoardNo = PositionOfSelection(Selection(GetDlgItem(page, IDC_BOARD_NUMBER)), kBoardEntries);
    return TRUE;
  }
  return FALSE;
}

}  // namespace props
