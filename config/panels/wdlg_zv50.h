// The panel of the variant-50 classic Ethernet adapter (device type 17,
// block S7_ZV50): the classic adapter page with the automatic detection of
// the bus values. The main window's panel host creates it.
#pragma once

#include "config/panels/wdlg_zv_classic.h"
#include "params/para_types.h"

namespace config {

class wDlgZV50 : public wDlgZVClassic {
 public:
  enum {
    ID_NOTEBOOK = 1002,
    ID_PAGE = 1003,
    ID_IP_ADDRESS = 1005,
    ID_AUTODETECT = 1009,
    ID_TIMEOUT_LABEL = 1011,
    ID_TIMEOUT = 1014,
    ID_BAUD_LABEL = 1015,
    ID_HSA_LABEL = 1016,
    ID_PROFILE_LABEL = 1017,
    ID_BAUD = 1018,
    ID_HSA = 1019,
    ID_PROFILE = 1020,
    ID_BUS_PARA = 1021,
    ID_PG_ADR = 1022,
    ID_CONN_GROUP = 1023,
    ID_CONN_LABEL = 1024,
    ID_CONN = 1026,
    ID_SEARCH = 1027,
    ID_PROPERTIES = 1028,
    ID_ADVANCED_PPI = 1029,
    ID_FLASH_PARAS = 1030,
    ID_TS_INET = 1034,
    ID_TS_INET_PORT_LABEL = 1035,
    ID_TS_INET_PORT = 1036,
  };
  static constexpr std::int32_t kDeviceType = params::kS7Zv50;

  wDlgZV50(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
           const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
           long style = wxTAB_TRAVERSAL | wxNO_BORDER);
  ~wDlgZV50() override;

 private:
  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
