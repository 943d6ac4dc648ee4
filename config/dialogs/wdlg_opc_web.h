// The OPC server's integrated web server: operator and administrator
// passwords (stored only as the OPC utility library encodes them) and the
// HTTP port. The main window's OPC options page opens it; OK writes the
// OPC settings in memory.
#pragma once

#include "config/dialogs/wdlg_opc_base.h"

namespace config {

class wDlgOpcWeb : public wDlgOpcBase {
 public:
  enum {
    ID_OPERATOR_LABEL = 1009,
    ID_OPERATOR = 1010,
    ID_ADMIN_LABEL = 1012,
    ID_ADMIN = 1013,
    ID_PORT_LABEL = 1015,
    ID_PORT = 1016,
  };

  wDlgOpcWeb(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
             long style = wxDEFAULT_DIALOG_STYLE);

  void TransferToControls() override;

 protected:
  bool TransferFromControls() override;

 private:
  wxTextCtrl* m_ebOperatorPasswort = nullptr;
  wxTextCtrl* m_ebAdminPasswort = nullptr;
  wxTextCtrl* m_ebHttpPort = nullptr;

  wxDECLARE_CLASS(wDlgOpcWeb);
};

}  // namespace config
