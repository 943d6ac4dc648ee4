// The panel of teleservice through a modem driven with AT commands on a COM
// port (device type 9): serial line, modem strings, call settings, own
// location and the target page. The main window's panel host creates it.
#pragma once

#include "config/panels/wdlg_teleservice.h"

namespace config {

class wDlgTsAT : public wDlgTeleservice {
 public:
  wDlgTsAT(wxWindow* parent, wxWindowID id, const wxString& title,
           const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
           long style = wxTAB_TRAVERSAL | wxNO_BORDER);
  ~wDlgTsAT() override;

  bool LoadDevice(std::int32_t device) override;
  bool StoreDevice(std::int32_t device) override;

 private:
  void CreateControls();
};

}  // namespace config
