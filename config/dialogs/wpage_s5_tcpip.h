// The S5 TCP/IP connection dialog: edits one S5 TCP/IP connection (partner
// address, time-out, the send and receive TSAP pairs as ASCII and hex kept
// in step, or the two plain TCP ports without RFC 1006). Opened by the S5
// TCP/IP panel through the entry openers.
#pragma once

#include "config/frame/conn_entry_dialog.h"
#include "params/plc_connection_blocks.h"

namespace config {

class wPageS5Tcpip : public wConnEntryDialog {
 public:
  enum {
    ID_ST_IP = 1018,
    ID_IP = 1021,
    ID_NO_RFC = 1020,
    ID_ST_TIMEOUT = 1019,
    ID_TIMEOUT = 1022,
    ID_GROUP_SEND = 1059,
    ID_ST_ASC_SEND = 1060,
    ID_ST_HEX_SEND = 1061,
    ID_ST_LOC_SEND = 1062,
    ID_LOC_SEND_ASC = 1063,
    ID_LOC_SEND_HEX = 1064,
    ID_ST_REM_SEND = 1065,
    ID_REM_SEND_ASC = 1066,
    ID_REM_SEND_HEX = 1067,
    ID_GROUP_RECV = 1104,
    ID_ST_ASC_RECV = 1105,
    ID_ST_HEX_RECV = 1106,
    ID_ST_LOC_RECV = 1107,
    ID_LOC_RECV_ASC = 1108,
    ID_LOC_RECV_HEX = 1109,
    ID_ST_REM_RECV = 1110,
    ID_REM_RECV_ASC = 1111,
    ID_REM_RECV_HEX = 1112,
    ID_GROUP_PORTS = 1123,
    ID_ST_PORT_SEND = 1124,
    ID_PORT_SEND = 1126,
    ID_ST_PORT_RECV = 1125,
    ID_PORT_RECV = 1127,
  };

  wPageS5Tcpip(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
               long style = wxDEFAULT_DIALOG_STYLE);
  ~wPageS5Tcpip() override;

  params::S5TcpipConnEntry* m_pS5Tcpip = nullptr;
  bool m_bLoaded = false;

 protected:
  bool LoadEntry() override;
  bool CheckEntry() override;
  bool StoreEntry() override;

 private:
  void OnAsciiChanged(wxCommandEvent& event);
  void OnHexChanged(wxCommandEvent& event);
  void OnNoRfcClicked(wxCommandEvent& event);
  void ApplyNoRfc();

  wxTextCtrl* m_ebIPAddress = nullptr;
  wxCheckBox* m_ckNoRfc = nullptr;
  wxTextCtrl* m_ebTimeout = nullptr;
  wxTextCtrl* m_ebPortSend = nullptr;
  wxTextCtrl* m_ebPortRecv = nullptr;

  wxDECLARE_CLASS(wPageS5Tcpip);
};

}  // namespace config
