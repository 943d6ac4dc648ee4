/*
 * Edits the two passwords and the port of the integrated web server on top of wDlgOpcBase, whose
 * helpers build the controls, check the fields and handle the passwords. TransferToControls fills
 * the fields from the OPC settings. TransferFromControls checks every field before it stores the
 * first one, so a refused entry leaves all settings as they were.
 */
#include "config/dialogs/wdlg_opc_web.h"

#include <wx/button.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include "config/model/opc_data.h"
#include "config/frame/program_data.h"
#include "config/frame/window_functions.h"

namespace config {
namespace {

constexpr int kWidth = 299;
constexpr int kHeight = 171;
constexpr int kButtonsY = 143;

}  // namespace

wxIMPLEMENT_CLASS(wDlgOpcWeb, wDlgOpcBase);

wDlgOpcWeb::wDlgOpcWeb(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                       const wxSize& size, long style)
    : wDlgOpcBase(data, parent, id, title, pos, size, style) {
  AddLabel(ID_OPERATOR_LABEL, "operator_passwort", 10, 4);
  m_ebOperatorPasswort = AddText(ID_OPERATOR, "m_ebOperatorPasswort", 10, 21, kOpcFieldWidth,
                                 wxTE_PASSWORD, wxDefaultValidator, kOpcFieldChars);
  AddLabel(ID_ADMIN_LABEL, "admin_passwort", 10, 48);
  m_ebAdminPasswort = AddText(ID_ADMIN, "m_ebAdminPasswort", 10, 65, kOpcFieldWidth, wxTE_PASSWORD,
                              wxDefaultValidator, kOpcFieldChars);
  AddLabel(ID_PORT_LABEL, "portnummer_des_integrierten_webservers", 10, 92);
  // The filter and the digit limit only restrict typing. A number with few enough digits can still
  // lie outside the port range, which is checked in TransferFromControls.
  m_ebHttpPort = AddText(ID_PORT, "m_ebHttpPort", 10, 109, 60, 0,
                         wxTextValidator(wxFILTER_NUMERIC), kOpcPortDigits);
  m_btOK = AddButton(kOpcOkId, "ok", 22, kButtonsY, "m_btOK");
  m_btCancel = AddButton(kOpcCancelId, "abbrechen", 112, kButtonsY, "m_btCancel");
  m_btHelp = AddButton(kOpcHelpId, "hilfe (f1)", 202, kButtonsY, "m_btHelp");
  m_btOK->SetDefault();
  FitLabelsToText(this);
  FinishLayout(kWidth, kHeight, "optionen_web_server");
}

void wDlgOpcWeb::TransferToControls() {
  const OpcSettings* s = Settings();
  // Without settings the fields stay as the constructor left them.
  if (s == nullptr) return;
  ShowStoredValue(m_ebHttpPort, wxString::Format("%d", s->HTTPPort), kOpcPortDigits);
  ShowStoredPassword(m_ebAdminPasswort, s->AdministratorPassword);
  ShowStoredPassword(m_ebOperatorPasswort, s->OperatorPassword);
}

bool wDlgOpcWeb::TransferFromControls() {
  // The || chain stops at the first refused field: port, then administrator, then operator, which
  // is not their order on screen.
  if (!CheckNumber(ID_PORT, ID_PORT_LABEL, kPortRange) ||
      !CheckPasswordField(ID_ADMIN, ID_ADMIN_LABEL) ||
      !CheckPasswordField(ID_OPERATOR, ID_OPERATOR_LABEL))
    return false;
  if (OpcSettings* s = Settings()) {
    StorePort(m_ebHttpPort, s->HTTPPort);
    // Both passwords are of the same kind and share one message key; only the control and the
    // settings member tell them apart, so these two must stay paired.
    StoreChangedPassword(m_ebAdminPasswort, OpcPasswordKind::Web, s->AdministratorPassword,
                         "gantreu_err_encode_web_pass");
    StoreChangedPassword(m_ebOperatorPasswort, OpcPasswordKind::Web, s->OperatorPassword,
                         "gantreu_err_encode_web_pass");
  }
  return true;
}

}  // namespace config
