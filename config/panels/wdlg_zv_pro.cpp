/*
 * Ties the shared adapter panel to the block3 entry of a device and gives its three buttons their
 * actions. Fields hands out pointers into that block, and the handlers combine its text with the
 * address control to find the adapter they act on. Search and properties put their result into the
 * address control alone; neither handler writes the block itself.
 */
#include "config/panels/wdlg_zv_pro.h"

#include <wx/textctrl.h>

#include "adapterclients/pro_adapter_protocol.h"
#include "config/frame/control_functions.h"
#include "config/frame/wx_texts.h"
#include "config/frame/panel_build.h"

namespace config {

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgZVPro, wDlgAdapterPanel)
  EVT_BUTTON(kAdapterSearch, wDlgZVPro::OnSearch)
  EVT_BUTTON(kAdapterWeb, wDlgZVPro::OnWeb)
  EVT_BUTTON(kAdapterProperties, wDlgZVPro::OnProperties)
wxEND_EVENT_TABLE()
// clang-format on

wDlgZVPro::wDlgZVPro(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                     const wxSize& size, long style)
    : wDlgAdapterPanel(data, parent, id, title, pos, size, style, {kDeviceType, "zuvalon_pro", true}) {}

wDlgZVPro::~wDlgZVPro() = default;

// The pointers lead straight into the device's block, so they are fetched anew for each use and
// not kept. A device without a block gives an empty AdapterFields.
AdapterFields wDlgZVPro::Fields(std::int32_t device) {
  auto* block = PanelBlock<&DeviceEntry::block3>(device);
  if (block == nullptr) return {};
  return {&block->Bus, block->Address, &block->Flags, &block->PortNr, &block->OwnAddress};
}

void wDlgZVPro::SetAdapterAddress(const adapterclients::pro::ProAdapterRecord& record) {
  SetCtrlIpAddress(AdapterText(), record.ipAddress);
}

void wDlgZVPro::OnSearch(wxCommandEvent&) {
  wxString address;
  // A search that returns false leaves the address text as it was.
  if (m_Data.Openers().SearchProAdapter(this, &address)) SetCtrlValue(AdapterText(), address);
}

std::string wDlgZVPro::HostText() {
  const AdapterFields f = Fields(Device());
  return CtrlHostText(AdapterText(), f.text, params::kAdapterTextSize);
}

void wDlgZVPro::OnProperties(wxCommandEvent&) {
  // The adapter the device reaches: the host text read as the communication
  // library reads it; 0, which the read then fails on, when it reaches none.
  std::uint32_t reached = 0;
  const AdapterFields f = Fields(Device());
  if (!GetCtrlReachedAddress(AdapterText(), f.text, params::kAdapterTextSize, &reached)) reached = 0;
  adapterclients::pro::ProAdapterRecord record{};
  // Of the record that comes back, only the IP address is taken over, and only when the dialog
  // returns true.
  if (m_Data.Openers().EditProAdapter(this, IpWordOf(reached),
                                      TsInet().PropertiesPort(kProParaPort), &record))
    SetAdapterAddress(record);
}

void wDlgZVPro::OnWeb(wxCommandEvent&) { OpenAdapterWeb(this, HostText()); }

}  // namespace config
