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
  if (label == nullptr) return std::string();
  char className[kClassChars] = {};
  GetClassNameA(label, className, sizeof className);
  if (lstrcmpiA(className, "Static") != 0 && lstrcmpiA(className, "Button") != 0) return std::string();
  return FieldNameOfLabel(WindowText(label));
}

bool RefuseAddress(HWND dialog, int id, base::AddressFault fault) {
  return RefuseAddress(dialog, id, AddressRefusalTextId(fault));
}

bool RefuseAddress(HWND dialog, int id, std::uint32_t textId) {
  MessageBoxA(dialog, AddressRefusalText(textId, FieldNameOf(dialog, id)).c_str(),
              LoadResString(IDS_CAPTION_ERROR).c_str(), MB_OK | MB_ICONERROR);
  const HWND edit = GetDlgItem(dialog, id);
  SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
  SendMessageA(edit, EM_SETSEL, 0, -1);
  return false;
}

bool TakeIpAddressField(HWND dialog, int id, std::uint32_t& networkOrder) {
  const base::AddressFault fault = base::CheckIpAddress(EditFieldText(dialog, id), networkOrder);
  return fault == base::AddressFault::kNone || RefuseAddress(dialog, id, fault);
}

}  // namespace props
