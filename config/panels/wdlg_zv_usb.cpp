/*
 * Ties the shared adapter panel to the block4 entry of a device, with the search and properties
 * buttons routed to a handler for no action.
 */
#include "config/panels/wdlg_zv_usb.h"

#include "config/frame/panel_build.h"

namespace config {

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgZVUsb, wDlgAdapterPanel)
  EVT_BUTTON(kAdapterSearch, wDlgBase::OnNoAction)
  EVT_BUTTON(kAdapterProperties, wDlgBase::OnNoAction)
wxEND_EVENT_TABLE()
// clang-format on

wDlgZVUsb::wDlgZVUsb(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                     const wxSize& size, long style)
    : wDlgAdapterPanel(data, parent, id, title, pos, size, style, {kDeviceType, "zuvalon_usb", false}) {}

wDlgZVUsb::~wDlgZVUsb() = default;

AdapterFields wDlgZVUsb::Fields(std::int32_t device) {
  auto* block = PanelBlock<&DeviceEntry::block4>(device);
  if (block == nullptr) return {};
  // Only the bus values and the name are given; the members after them, which the PRO panel fills,
  // keep their defaults.
  return {&block->Bus, block->USBName};
}

}  // namespace config
