// The panel of teleservice through a modem driven with AT commands on a COM
// port (device type 9): serial line, modem strings, call settings, own
// location and the target page. The main window's panel host creates it.
#pragma once

#include "config/panels/wdlg_teleservice.h"
#include "params/para_types.h"

namespace config {

class wDlgTsAT : public wDlgTeleservice {
 public:
  enum {
    ID_PORT = 1146,
    ID_MAX_BAUD = 1164,
    ID_DATA_BITS = 1168,
    ID_PARITY = 1171,
    ID_STOP_BITS = 1174,
    ID_HANDSHAKE = 1177,
    ID_INIT1 = 1193,
    ID_INIT2 = 1196,
    ID_INIT3 = 1199,
    ID_INIT4 = 1201,
    ID_DIAL_TYPE = 1191,
    ID_DIAL_TONE = 1209,
  };
  static constexpr std::int32_t kDeviceType = params::kS7TsAt;

  wDlgTsAT(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
           const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
           long style = wxTAB_TRAVERSAL | wxNO_BORDER);
  ~wDlgTsAT() override;

  bool LoadDevice(std::int32_t device) override;
  bool StoreDevice(std::int32_t device) override;

 private:
  KeptValue m_PortNr, m_MaxBaud, m_DataBits, m_Parity, m_StopBits, m_Handshake;
  KeptValue m_DialType, m_DialTone;
};

}  // namespace config
