#include "config/adapters/wdlg_new_password.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>

#include "config/frame/control_functions.h"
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
constexpr int kRowHeight = 28;
constexpr int kLabelOffset = 4;
constexpr int kFieldX = 170;
constexpr int kFieldWidth = 150;
constexpr int kPanelWidth = 340;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 10;

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgNewPassword, wxDialog)
  EVT_INIT_DIALOG(wDlgNewPassword::OnInit)
  EVT_BUTTON(wDlgNewPassword::ID_HELP, wDlgNewPassword::OnHelp)
  EVT_BUTTON(wDlgNewPassword::ID_OK, wDlgNewPassword::OnOK)
wxEND_EVENT_TABLE()
// clang-format on

wDlgNewPassword::wDlgNewPassword(wxWindow* parent, wxWindowID id, const wxString& /*title*/,
                                 const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, Tr("dlg_passwort_aendern"), pos, size, style, "dialog") {
  Bind(wxEVT_CLOSE_WINDOW, &config::OnCloseWindow);
  auto* panel = new wxPanel(this, ID_PANEL, wxPoint(0, 0), wxDefaultSize,
                            wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
  const double scale = FieldHeightScale(panel);
  auto y = [scale](int units) { return static_cast<int>(std::lround(units * scale)); };
  struct Row {
    int labelId;
    const char* labelKey;
    int fieldId;
    const char* fieldName;
    wxTextCtrl** field;
  };
  const Row rows[] = {
      {1002, "altes_passwort", ID_OLD, "m_ebPwdOld", &m_ebPwdOld},
      {1003, "neues_passwort", ID_NEW, "m_ebPwdNew", &m_ebPwdNew},
      {1004, "neues_passwort2", ID_NEW2, "m_ebPwdNew2", &m_ebPwdNew2},
  };
  int top = kMargin;
  for (const Row& r : rows) {
    new wxStaticText(panel, r.labelId, Tr(r.labelKey), wxPoint(kMargin, y(top + kLabelOffset)),
                     wxDefaultSize, 0, r.labelKey);
    *r.field = new wxTextCtrl(panel, r.fieldId, wxString(), wxPoint(kFieldX, y(top)),
                              wxSize(kFieldWidth, wxDefaultCoord), wxTE_PASSWORD,
                              wxDefaultValidator, r.fieldName);
    top += kRowHeight;
  }
  const int by = y(top + kMargin);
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

wDlgNewPassword::~wDlgNewPassword() { WipePasswords(); }

void wDlgNewPassword::WipePasswords() {
  WipeString(m_OldPassword);
  WipeString(m_NewPassword);
  for (wxTextCtrl* field : {m_ebPwdOld, m_ebPwdNew, m_ebPwdNew2})
    if (field != nullptr) field->ChangeValue(wxString());
}

void wDlgNewPassword::OnInit(wxInitDialogEvent&) {
  const unsigned long limit = m_MaxLength > 0 ? static_cast<unsigned long>(m_MaxLength) : 0;
  for (wxTextCtrl* field : {m_ebPwdOld, m_ebPwdNew, m_ebPwdNew2}) field->SetMaxLength(limit);
  m_ebPwdOld->SetFocus();
}

void wDlgNewPassword::OnOK(wxCommandEvent&) {
  wxString repeated = m_ebPwdNew2->GetValue();
  wxString typed = m_ebPwdNew->GetValue();
  // Case counts: the adapter compares the bytes.
  const bool same = typed == repeated;
  WipeString(repeated);
  if (!same) {
    WipeString(typed);
    ShowErrorMessage(Tr("zvpro_err_invalid_new_password"), this);
    return;
  }
  WipeString(m_OldPassword);
  WipeString(m_NewPassword);
  m_OldPassword = m_ebPwdOld->GetValue();
  m_NewPassword = typed;
  WipeString(typed);
  EndModal(kResultOk);
}

void wDlgNewPassword::OnHelp(wxCommandEvent&) {
  if (wxTheApp != nullptr) wxGetApp().ShowHelp(kHelpPage);
}

}  // namespace config
