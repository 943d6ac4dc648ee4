#include "config/adapters/wdlg_zv_pro_password.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>

#include "config/frame/tarlin_config_app.h"
#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"
#include "config/panels/panel_build.h"
#include "config/panels/panel_texts.h"

namespace config {
namespace {

constexpr int kHelpPage = 0;
// Layout in table units (y stretched by the toolkit's field height).
constexpr int kMargin = 10;
constexpr int kPanelWidth = 340;
constexpr int kExplainHeight = 48;
constexpr int kFieldHeight = 24;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 10;

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgZVProPassword, wxDialog)
  EVT_INIT_DIALOG(wDlgZVProPassword::OnInit)
  EVT_BUTTON(wDlgZVProPassword::ID_HELP, wDlgZVProPassword::OnHelp)
  EVT_BUTTON(wDlgZVProPassword::ID_OK, wDlgZVProPassword::OnOK)
wxEND_EVENT_TABLE()
// clang-format on

wDlgZVProPassword::wDlgZVProPassword(wxWindow* parent, wxWindowID id, const wxString& /*title*/,
                                     const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, Tr("passwort"), pos, size, style, "dialog") {
  Bind(wxEVT_CLOSE_WINDOW, &config::OnCloseWindow);
  auto* panel = new wxPanel(this, ID_PANEL, wxPoint(0, 0), wxDefaultSize,
                            wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
  const double scale = FieldHeightScale(panel);
  auto y = [scale](int units) { return static_cast<int>(std::lround(units * scale)); };
  const int inner = kPanelWidth - 2 * kMargin;
  auto* explain = new wxStaticText(panel, ID_EXPLAIN, Tr("zvpro_pwd_explain"),
                                   wxPoint(kMargin, y(kMargin)), wxSize(inner, y(kExplainHeight)),
                                   wxST_NO_AUTORESIZE, "zvpro_pwd_explain");
  explain->Wrap(inner);
  const int fieldY = y(kMargin + kExplainHeight + kMargin);
  m_ebPassword = new wxTextCtrl(panel, ID_PASSWORD, wxString(), wxPoint(kMargin, fieldY),
                                wxSize(inner, wxDefaultCoord), wxTE_PASSWORD, wxDefaultValidator,
                                "m_ebPassword");
  const int by = fieldY + y(kFieldHeight + kMargin);
  const wxSize bs(kButtonWidth, std::max(kButtonHeight, y(kButtonHeight)));
  int bx = kMargin;
  auto* ok = new wxButton(panel, ID_OK, Tr("ok"), wxPoint(bx, by), bs, 0, wxDefaultValidator,
                          "m_btOK");
  bx += kButtonWidth + kButtonGap;
  new wxButton(panel, ID_CANCEL, Tr("abbrechen"), wxPoint(bx, by), bs, 0, wxDefaultValidator,
               "m_btCancel");
  bx += kButtonWidth + kButtonGap;
  m_btHelp = new wxButton(panel, ID_HELP, Tr("hilfe (f1)"), wxPoint(bx, by), bs, 0,
                          wxDefaultValidator, "m_btHelp");
  ok->SetDefault();
  SetEscapeId(ID_CANCEL);
  const wxSize client(kPanelWidth, by + bs.y + y(kMargin));
  panel->SetSize(client);
  SetClientSize(client);

  FitLabelsToText(this);
  const bool help = wxTheApp != nullptr && wxGetApp().HasHelp();
  AddHelpAccelerator(this, ID_HELP, help);
  m_btHelp->Enable(help);
  Centre(wxBOTH);
}

wDlgZVProPassword::~wDlgZVProPassword() { WipePassword(); }

void wDlgZVProPassword::WipePassword() {
  WipeString(m_Password);
  if (m_ebPassword != nullptr) m_ebPassword->ChangeValue(wxString());
}

void wDlgZVProPassword::OnInit(wxInitDialogEvent&) { m_ebPassword->SetFocus(); }

void wDlgZVProPassword::OnOK(wxCommandEvent&) {
  WipeString(m_Password);
  m_Password = m_ebPassword->GetValue();
  EndModal(kResultOk);
}

void wDlgZVProPassword::OnHelp(wxCommandEvent&) {
  if (wxTheApp != nullptr) wxGetApp().ShowHelp(kHelpPage);
}

}  // namespace config
