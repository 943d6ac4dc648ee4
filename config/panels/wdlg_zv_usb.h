// The panel of the USB adapter (device type 4): the adapter's name (shown,
// not edited), station, network and connection values of the block
// S7_ZVUSB_PARAS. The main window's panel host creates it.
#pragma once

#include "config/panels/wdlg_adapter_panel.h"
#include "params/para_types.h"

namespace config {

class wDlgZVUsb : public wDlgAdapterPanel {
 public:
  static constexpr std::int32_t kDeviceType = params::kS7ZvUsb;

  wDlgZVUsb(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
            const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
            long style = wxTAB_TRAVERSAL | wxNO_BORDER);
  ~wDlgZVUsb() override;

 private:
  AdapterFields Fields(std::int32_t device) override;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
