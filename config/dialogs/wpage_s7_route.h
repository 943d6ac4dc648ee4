// The routing entry dialog: edits one routing entry of a device block (PLC
// number or a bus IP/MAC address handed in and out by the routing page, the
// subnet ID, the target address on that subnet, rack, slot and connection
// type). Opened by the routing page through the entry openers.
#pragma once

#include <wx/string.h>

#include <cstdint>

#include "config/frame/conn_entry_dialog.h"
#include "params/conn_entries.h"

namespace config {

class wPageS7Route : public wConnEntryDialog {
 public:
  enum {
    ID_ST_BUS = 1145,
    ID_BUS = 1146,
    ID_ST_PORT = 1194,
    ID_PORT = 1195,
    ID_ST_LOCAL_IP = 1197,
    ID_LOCAL_IP = 1198,
    ID_ST_SUBNET = 1018,
    ID_SUBNET = 1021,
    ID_ST_DEST = 1185,
    ID_DEST = 1186,
    ID_ST_RACK = 1141,
    ID_RACK = 1142,
    ID_ST_SLOT = 1143,
    ID_SLOT = 1144,
    ID_ST_CONN = 1182,
    ID_CONN = 1183,
  };

  wPageS7Route(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
               long style = wxDEFAULT_DIALOG_STYLE);
  ~wPageS7Route() override;

  params::RouteEntry* m_pRoute = nullptr;
  wxString m_strAddress;
  std::uint16_t m_nPortNr = 102;
  wxString m_strLocalIP;
  bool m_bShowPort = false;
  bool m_bIpMode = false;
  bool m_bMacMode = false;

 protected:
  bool LoadEntry() override;
  void ApplyModes() override;
  bool CheckEntry() override;
  bool StoreEntry() override;

 private:
  wxStaticText* m_stBusAdresse = nullptr;
  wxTextCtrl* m_ebBusAddress = nullptr;
  wxTextCtrl* m_ebPortNr = nullptr;
  wxTextCtrl* m_ebIPAddressLocal = nullptr;
  wxTextCtrl* m_ebSubnet = nullptr;
  wxTextCtrl* m_ebDestAddress = nullptr;
  wxTextCtrl* m_ebRack = nullptr;
  wxTextCtrl* m_ebSlot = nullptr;
  wxComboBox* m_cbConn = nullptr;

  wxDECLARE_CLASS(wPageS7Route);
};

}  // namespace config
