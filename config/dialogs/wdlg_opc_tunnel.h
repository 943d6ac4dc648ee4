// The OPC tunnel: user name (clear text), password (stored only as the OPC
// utility library encodes it) and IP port. The main window's OPC options
// page opens it; OK writes the OPC settings in memory.
#pragma once

#include "config/dialogs/wdlg_opc_base.h"

namespace config {

class wDlgOpcTunnel : public wDlgOpcBase {
 public:
  enum {
    ID_HELP_TEXT = 1020,
    ID_USER_LABEL = 1009,
    ID_USER = 1010,
    ID_PASSWORD_LABEL = 1018,
    ID_PASSWORD = 1019,
    ID_PORT_LABEL = 1015,
    ID_PORT = 1016,
  };

  wDlgOpcTunnel(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxDEFAULT_DIALOG_STYLE);

  void TransferToControls() override;

 protected:
  bool TransferFromControls() override;

 private:
  wxTextCtrl* m_ebTunnelUser = nullptr;
  wxTextCtrl* m_ebTunnelPasswort = nullptr;
  wxTextCtrl* m_ebTunnelIpPort = nullptr;

  wxDECLARE_CLASS(wDlgOpcTunnel);
};

}  // namespace config
