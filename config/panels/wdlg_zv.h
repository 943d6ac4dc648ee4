// The panel of the first-generation classic Ethernet adapter (device type
// 2, block S7_ZV): the classic adapter page with the single-master box,
// always ticked. The main window's panel host creates it.
#pragma once

#include "config/panels/wdlg_zv_classic.h"
#include "params/para_types.h"

namespace config {

class wDlgZV : public wDlgZVClassic {
 public:
  enum {
    ID_NOTEBOOK = 1003,
    ID_PAGE = 1004,
    ID_LOCAL_GROUP = 1008,
    ID_IP_LABEL = 1009,
    ID_IP_ADDRESS = 1010,
    ID_FLASH_PARAS = 1011,
    ID_TS_INET = 1079,
    ID_TS_INET_PORT_LABEL = 1081,
    ID_TS_INET_PORT = 1082,
    ID_STATION_GROUP = 1027,
    ID_SINGLE_MASTER = 1032,
    ID_PG_LABEL = 1028,
    ID_PG_ADR = 1030,
    ID_TIMEOUT_LABEL = 1029,
    ID_TIMEOUT = 1031,
    ID_NET_GROUP = 1061,
    ID_BAUD_LABEL = 1062,
    ID_BAUD = 1065,
    ID_HSA_LABEL = 1063,
    ID_HSA = 1066,
    ID_PROFILE_LABEL = 1064,
    ID_PROFILE = 1067,
    ID_ADVANCED_PPI = 1078,
    ID_BUS_PARA = 1068,
    ID_CONN_GROUP = 1072,
    ID_CONN_LABEL = 1073,
    ID_CONN = 1074,
    ID_PROPERTIES = 1076,
    ID_SEARCH = 1077,
  };
  static constexpr std::int32_t kDeviceType = params::kS7Zv;

  wDlgZV(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
         const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
         long style = wxTAB_TRAVERSAL | wxNO_BORDER);
  ~wDlgZV() override;

 private:
  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
