/*
 * Edits the user name, password and IP port of the OPC tunnel on top of wDlgOpcBase, whose helpers
 * build the controls, check the fields and handle the password. TransferToControls fills the
 * fields from the OPC settings. TransferFromControls checks all three fields before it writes the
 * first one, so a refused entry leaves the settings as they were.
 */
#include "config/dialogs/wdlg_opc_tunnel.h"

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include "config/model/opc_data.h"
#include "config/frame/program_data.h"
#include "config/model/text_parsers.h"
#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"

namespace config {
namespace {

constexpr int kWidth = 299;
constexpr int kHeight = 234;
constexpr int kButtonsY = 201;

}  // namespace

wxIMPLEMENT_CLASS(wDlgOpcTunnel, wDlgOpcBase);

wDlgOpcTunnel::wDlgOpcTunnel(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                             const wxPoint& pos, const wxSize& size, long style)
    : wDlgOpcBase(data, parent, id, title, pos, size, style) {
  // wxST_NO_AUTORESIZE keeps the size set below when Wrap changes the label. The text area ends at
  // 60, just above the user label at 64.
  wxStaticText* help = AddLabel(ID_HELP_TEXT, "tunnel_help", 10, 6, kOpcFieldWidth, wxST_NO_AUTORESIZE);
  help->SetSize(wxSize(kOpcFieldWidth, ScaleY(60) - ScaleY(6)));
  help->Wrap(kOpcFieldWidth);
  AddLabel(ID_USER_LABEL, "tunnel_benutzername", 10, 64);
  m_ebTunnelUser = AddText(ID_USER, "m_ebTunnelUser", 10, 82, kOpcFieldWidth, 0, wxDefaultValidator,
                           kOpcFieldChars);
  AddLabel(ID_PASSWORD_LABEL, "tunnel_passwort", 10, 110);
  m_ebTunnelPasswort = AddText(ID_PASSWORD, "m_ebTunnelPasswort", 10, 128, kOpcFieldWidth,
                               wxTE_PASSWORD, wxDefaultValidator, kOpcFieldChars);
  AddLabel(ID_PORT_LABEL, "tunnel_ip_port", 10, 164);
  // The filter and the digit limit restrict typing only; the port range is checked in
  // TransferFromControls.
  m_ebTunnelIpPort = AddText(ID_PORT, "m_ebTunnelIpPort", 229, 161, 60, 0,
                             wxTextValidator(wxFILTER_NUMERIC), kOpcPortDigits);
  m_btOK = AddButton(kOpcOkId, "ok", 22, kButtonsY, "m_btOK");
  m_btCancel = AddButton(kOpcCancelId, "abbrechen", 112, kButtonsY, "m_btCancel");
  m_btHelp = AddButton(kOpcHelpId, "hilfe (f1)", 202, kButtonsY, "m_btHelp");
  m_btOK->SetDefault();
  FitLabelsToText(this);
  FinishLayout(kWidth, kHeight, "optionen_opc_tunnel");
}

void wDlgOpcTunnel::TransferToControls() {
  const OpcSettings* s = Settings();
  if (s == nullptr) return;
  // sizeof gives the capacity only as long as the member is a character array; it must not become
  // a pointer.
  ShowStoredValue(m_ebTunnelUser, FromCodePage(s->TunnelUserName, sizeof s->TunnelUserName),
                  kOpcFieldChars);
  ShowStoredPassword(m_ebTunnelPasswort, s->TunnelPassword);
  ShowStoredValue(m_ebTunnelIpPort, wxString::Format("%d", s->TunnelIPPort), kOpcPortDigits);
}

bool wDlgOpcTunnel::TransferFromControls() {
  // The || chain stops at the first refused field, so the order here decides which one is
  // reported.
  if (!CheckNumber(ID_PORT, ID_PORT_LABEL, kPortRange) ||
      !CheckTextField(ID_USER, ID_USER_LABEL, kOpcMaxTextChars) ||
      !CheckPasswordField(ID_PASSWORD, ID_PASSWORD_LABEL))
    return false;
  // Without settings there is nothing to write, and the checks alone decide the result.
  if (OpcSettings* s = Settings()) {
    StorePort(m_ebTunnelIpPort, s->TunnelIPPort);
    // Stored in the code page, the form TransferToControls reads back.
    CopyString(s->TunnelUserName, ToCodePage(m_ebTunnelUser->GetValue()),
               sizeof s->TunnelUserName);
    StoreChangedPassword(m_ebTunnelPasswort, OpcPasswordKind::Tunnel, s->TunnelPassword,
                         "gantreu_err_encode_tunnel_pass");
  }
  return true;
}

}  // namespace config
