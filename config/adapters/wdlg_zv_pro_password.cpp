/*
 * Asks for a password in one masked field and hands it over in a public member. The constructor
 * has the shared password frame create the panel, places an explanation and the field on it, then
 * lets the frame finish the buttons. OK copies the typed text into the member only when the code
 * page can express it, and ends the dialog with its OK result; otherwise the dialog stays open.
 * The text is wiped from its temporary copy at once, and from member and field by the caller or
 * the destructor.
 */
#include "config/adapters/wdlg_zv_pro_password.h"

#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "config/adapters/password_dialog_frame.h"
#include "config/frame/control_functions.h"
#include "config/frame/program_data.h"
#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"
#include "config/frame/panel_texts.h"

namespace config {
namespace {

constexpr int kHelpPage = 0;
// Layout in table units (y stretched by the toolkit's field height).
constexpr int kExplainHeight = 48;
constexpr int kFieldHeight = 24;

}  // namespace

// The frame makes the panel and the cancel and help buttons.
static_assert(wDlgZVProPassword::ID_PANEL == password_layout::kPanelId);
static_assert(wDlgZVProPassword::ID_CANCEL == password_layout::kCancelId);
static_assert(wDlgZVProPassword::ID_HELP == password_layout::kHelpId);

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgZVProPassword, wxDialog)
  EVT_INIT_DIALOG(wDlgZVProPassword::OnInit)
  EVT_BUTTON(wDlgZVProPassword::ID_HELP, wDlgZVProPassword::OnHelp)
  EVT_BUTTON(wDlgZVProPassword::ID_OK, wDlgZVProPassword::OnOK)
wxEND_EVENT_TABLE()
// clang-format on

wDlgZVProPassword::wDlgZVProPassword(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& /*title*/,
                                     const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, Tr("passwort"), pos, size, style, "dialog"), m_Data(data) {
  Bind(wxEVT_CLOSE_WINDOW, &config::OnCloseWindow);
  using namespace password_layout;
  double scale = 1;
  wxPanel* panel = PasswordDialogPanel(this, &scale);
  const int inner = kPanelWidth - 2 * kMargin;
  auto* explain = new wxStaticText(panel, ID_EXPLAIN, Tr("zvpro_pwd_explain"),
                                   wxPoint(kMargin, PasswordDialogY(scale, kMargin)),
                                   wxSize(inner, PasswordDialogY(scale, kExplainHeight)),
                                   wxST_NO_AUTORESIZE, "zvpro_pwd_explain");
  // Wrapping must come before the measuring below, because the best height depends on the number
  // of wrapped lines.
  explain->Wrap(inner);
  // As tall as its wrapped lines at any text size (the fitting moves the
  // rows below down).
  explain->SetSize(wxSize(inner, std::max(explain->GetSize().y, explain->GetBestSize().y)));
  const int fieldTop = kMargin + kExplainHeight + kMargin;
  m_ebPassword = new wxTextCtrl(panel, ID_PASSWORD, wxString(),
                                wxPoint(kMargin, PasswordDialogY(scale, fieldTop)),
                                wxSize(inner, wxDefaultCoord), wxTE_PASSWORD, wxDefaultValidator,
                                "m_ebPassword");
  FinishPasswordDialog(this, panel, scale, fieldTop + kFieldHeight + kMargin, ID_OK,
                       m_Data.HasHelp());
}

// The field is still alive here: wxWidgets destroys child windows in the base class destructor,
// which runs after this body.
wDlgZVProPassword::~wDlgZVProPassword() { WipePassword(); }

void wDlgZVProPassword::WipePassword() {
  WipeString(m_Password);
  // ChangeValue, unlike SetValue, sends no text event while clearing.
  if (m_ebPassword != nullptr) m_ebPassword->ChangeValue(wxString());
}

void wDlgZVProPassword::OnInit(wxInitDialogEvent&) { m_ebPassword->SetFocus(); }

void wDlgZVProPassword::OnOK(wxCommandEvent&) {
  // Wiped first, so that a refused entry cannot leave the password of an earlier attempt in the
  // member.
  WipeString(m_Password);
  wxString typed = m_ebPassword->GetValue();
  // The adapter takes code-page bytes: a character without one is refused,
  // never sent as "?".
  const bool fits = FitsCodePage(typed);
  if (fits) m_Password = typed;
  // Wiped before the error message opens, as that may stay on the screen for a long time.
  WipeString(typed);
  if (!fits) {
    ShowErrorMessage(Tr(kPasswordCharsKey), this);
    return;
  }
  EndModal(kResultOk);
}

void wDlgZVProPassword::OnHelp(wxCommandEvent&) {
  m_Data.ShowHelp(kHelpPage);
}

}  // namespace config
