// The S7 TCP/IP connection dialog: edits one connection of the S7 TCP/IP
// device type or one PLC of the PG/PC interface's TCP/IP or ISO list (MPI
// number, IP or MAC address, rack, slot, CPU family, port and own address).
// Opened by those panels through the entry openers.
#pragma once

#include "config/frame/conn_entry_dialog.h"
#include "params/ethernet_blocks.h"
#include "params/plc_connection_blocks.h"

namespace config {

class wPageS7Tcpip : public wConnEntryDialog {
 public:
  enum {
    ID_ST_AGNR = 1145,
    ID_AGNR = 1146,
    ID_ST_IP = 1018,
    ID_IP = 1021,
    ID_ST_RACK = 1141,
    ID_RACK = 1142,
    ID_ST_SLOT = 1143,
    ID_SLOT = 1144,
    ID_ST_TYP = 1147,
    ID_TYP = 1148,
    ID_ST_PORT = 1150,
    ID_PORT = 1151,
    ID_ST_LOCAL_IP = 1153,
    ID_LOCAL_IP = 1154,
  };

  wPageS7Tcpip(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
               long style = wxDEFAULT_DIALOG_STYLE);
  ~wPageS7Tcpip() override;

  params::S7TcpipConnEntry* m_pS7Tcpip = nullptr;
  params::PccpPlcEntry* m_pPlcTcpip = nullptr;
  params::PccpPlcEntry* m_pPlcIso = nullptr;
  bool m_bShowType = true;
  bool m_bShowPort = false;

 protected:
  bool LoadEntry() override;
  void ApplyModes() override;
  bool CheckEntry() override;
  bool StoreEntry() override;

 private:
  wxStaticText* m_stIpAddress = nullptr;
  wxTextCtrl* m_ebAGNr = nullptr;
  wxTextCtrl* m_ebIPAddressRemote = nullptr;
  wxTextCtrl* m_ebRackNr = nullptr;
  wxTextCtrl* m_ebSlotNr = nullptr;
  wxComboBox* m_cbTyp = nullptr;
  wxTextCtrl* m_ebPortNr = nullptr;
  wxTextCtrl* m_ebIPAddressLocal = nullptr;

  wxDECLARE_CLASS(wPageS7Tcpip);
};

}  // namespace config
