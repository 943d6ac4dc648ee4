// The panel of the PRO Ethernet adapter (device type 3): the adapter's IP
// address, internet remote maintenance, station, network and connection
// values of the block S7_ZVPRO_PARAS, and the buttons that search the
// adapters, read and set the adapter's own parameters and open its web
// interface. The main window's panel host creates it.
#pragma once

#include <string>

#include "config/panels/wdlg_adapter_panel.h"
#include "params/para_types.h"

namespace adapterclients::pro {
struct ProAdapterRecord;
}

namespace config {

class wDlgZVPro : public wDlgAdapterPanel {
 public:
  static constexpr std::int32_t kDeviceType = params::kS7ZvPro;

  wDlgZVPro(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
            const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
            long style = wxTAB_TRAVERSAL | wxNO_BORDER);
  ~wDlgZVPro() override;

  // The record's current IP address into the address text.
  void SetAdapterAddress(const adapterclients::pro::ProAdapterRecord& record);

 private:
  // The adapter's host text as the device is to hold it (CtrlHostText).
  std::string HostText();
  AdapterFields Fields(std::int32_t device) override;

  void OnSearch(wxCommandEvent& event);
  void OnProperties(wxCommandEvent& event);
  void OnWeb(wxCommandEvent& event);

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
