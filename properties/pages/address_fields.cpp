/*
 * Reads the address edits of a dialog and, on a bad one, shows the message, puts the user back
 * into the field and answers false, so that a caller can stop with a single test. The adapter
 * checks build on the plain field read, and they gather values in locals, writing to the caller
 * only when the whole check has passed.
 */
#include "properties/pages/address_fields.h"

#include "properties/pages/address_field_rules.h"
#include "properties/pages/module_state.h"
#include "properties/resources/resource_ids.h"

namespace props {

namespace {

constexpr int kClassChars = 16;

}  // namespace

std::string FieldNameOf(HWND dialog, int id) {
  // The templates put each label just before its edit; the soft PLC page's
  // address is labelled by the radio button that chooses it.
  const HWND label = GetWindow(GetDlgItem(dialog, id), GW_HWNDPREV);
  // With no label, or another kind of control in front, the name is empty rather than that
  // control's content.
  if (label == nullptr) return std::string();
  char className[kClassChars] = {};
  // A longer class name is cut to 15 characters, which still cannot equal either six-letter name
  // below.
  GetClassNameA(label, className, sizeof className);
  if (lstrcmpiA(className, "Static") != 0 && lstrcmpiA(className, "Button") != 0) return std::string();
  return FieldNameOfLabel(WindowText(label));
}

bool RefuseAddress(HWND dialog, int id, base::AddressFault fault) {
  return RefuseAddress(dialog, id, AddressRefusalTextId(fault));
}

bool RefuseAddress(HWND dialog, int id, std::uint32_t textId, std::size_t maxChars) {
  MessageBoxA(dialog, AddressRefusalText(textId, FieldNameOf(dialog, id), maxChars).c_str(),
              LoadResString(IDS_CAPTION_ERROR).c_str(), MB_OK | MB_ICONERROR);
  const HWND edit = GetDlgItem(dialog, id);
  // Moves the focus by message rather than SetFocus, so that the dialog manager keeps the default
  // button's state right.
  SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
  SendMessageA(edit, EM_SETSEL, 0, -1);
  // The constant answer lets callers refuse and return in one statement.
  return false;
}

bool TakeIpAddressField(HWND dialog, int id, std::uint32_t& networkOrder) {
  const base::AddressFault fault = base::CheckIpAddress(EditFieldText(dialog, id), networkOrder);
  // The refusal runs only on a fault, and its false becomes the result.
  return fault == base::AddressFault::kNone || RefuseAddress(dialog, id, fault);
}

bool TakeAdapterAddressField(HWND dialog, int id, std::uint32_t& networkOrder) {
  std::uint32_t address = 0;
  if (!TakeIpAddressField(dialog, id, address)) return false;
  const base::AddressFault fault = base::CheckAdapterAddress(address);
  if (fault != base::AddressFault::kNone) return RefuseAddress(dialog, id, fault);
  networkOrder = address;
  return true;
}

bool TakeAdapterIpSettings(HWND dialog, const AdapterIpEdits& ids, base::AdapterIpSettings& settings) {
  base::AdapterIpSettings typed;
  // Evaluated left to right, stopping at the first bad edit, so the user sees one message at a
  // time and later edits are not read.
  if (!TakeIpAddressField(dialog, ids.address, typed.address) || !TakeIpAddressField(dialog, ids.mask, typed.mask) ||
      !TakeIpAddressField(dialog, ids.gateway, typed.gateway)) {
    return false;
  }
  const base::AdapterIpFault fault = base::CheckAdapterIpSettings(typed);
  if (fault.fault != base::AddressFault::kNone) {
    // A fault that names neither the mask nor the gateway is shown at the address edit.
    const int id = fault.field == base::AdapterIpField::kMask      ? ids.mask
                   : fault.field == base::AdapterIpField::kGateway ? ids.gateway
                                                                   : ids.address;
    return RefuseAddress(dialog, id, fault.fault);
  }
  settings = typed;
  return true;
}

}  // namespace props
