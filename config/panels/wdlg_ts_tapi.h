// The panel of teleservice through a TAPI line (device type 10): the modem
// by its name, call settings, own location and the target page. The main
// window's panel host creates it.
#pragma once

#include "config/panels/wdlg_teleservice.h"
#include "params/para_types.h"

namespace config {

class wDlgTsTAPI : public wDlgTeleservice {
 public:
  enum { ID_MODEM = 1146 };
  static constexpr std::int32_t kDeviceType = params::kS7TsTapi;

  wDlgTsTAPI(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
             long style = wxTAB_TRAVERSAL | wxNO_BORDER);
  ~wDlgTsTAPI() override;

  bool LoadDevice(std::int32_t device) override;
  bool StoreDevice(std::int32_t device) override;

 private:
  // The line the load showed for the stored name (-1: none).
  KeptValue m_ModemShown;
};

}  // namespace config
