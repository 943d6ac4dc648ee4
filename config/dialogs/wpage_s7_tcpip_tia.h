// The S7 TCP/IP TIA connection dialog: edits one connection of the TIA
// device type (MPI number, IP address, CPU class, port and own address).
// Opened by the TIA panel through the entry openers.
#pragma once

#include "config/frame/conn_entry_dialog.h"
#include "params/ethernet_blocks.h"

namespace config {

class wPageS7TcpipTIA : public wConnEntryDialog {
 public:
  enum {
    ID_ST_AGNR = 1145,
    ID_AGNR = 1146,
    ID_ST_IP = 1018,
    ID_IP = 1021,
    ID_ST_TYP = 1147,
    ID_TYP = 1148,
    ID_ST_PORT = 1150,
    ID_PORT = 1151,
    ID_ST_LOCAL_IP = 1153,
    ID_LOCAL_IP = 1154,
  };

  wPageS7TcpipTIA(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                  long style = wxDEFAULT_DIALOG_STYLE);
  ~wPageS7TcpipTIA() override;

  params::S7TcpipTiaConnEntry* m_pTia = nullptr;
  bool m_bShowType = true;  // set by openers; the type row is always shown
  bool m_bShowPort = false;

 protected:
  bool LoadEntry() override;
  void ApplyModes() override;
  bool CheckEntry() override;
  bool StoreEntry() override;

 private:
  wxTextCtrl* m_ebAGNr = nullptr;
  wxTextCtrl* m_ebIPAddressRemote = nullptr;
  wxComboBox* m_cbTyp = nullptr;
  wxTextCtrl* m_ebPortNr = nullptr;
  wxTextCtrl* m_ebIPAddressLocal = nullptr;

  wxDECLARE_CLASS(wPageS7TcpipTIA);
};

}  // namespace config
