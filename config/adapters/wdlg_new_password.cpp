/*
 * Collects an old password and a new one typed twice, and hands them over only when both new
 * entries agree and the texts fit the code page. The constructor builds the fields between the two
 * steps of the shared password frame, OnInit sets their length limit when the dialog is shown, and
 * OnOK copies the texts to the public members before it ends the dialog. Local copies and members
 * are overwritten with WipeString as soon as they are no longer needed.
 */
#include "config/adapters/wdlg_new_password.h"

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
constexpr int kRowHeight = 28;
constexpr int kLabelOffset = 4;
constexpr int kFieldX = 170;
constexpr int kFieldWidth = 120;
constexpr int kLabelGap = 8;

}  // namespace

// The frame makes the panel and the cancel and help buttons.
static_assert(wDlgNewPassword::ID_PANEL == password_layout::kPanelId);
static_assert(wDlgNewPassword::ID_CANCEL == password_layout::kCancelId);
// The frame makes the help button with kHelpId while the event table listens for ID_HELP: with
// different ids a click would not reach OnHelp.
static_assert(wDlgNewPassword::ID_HELP == password_layout::kHelpId);

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgNewPassword, wxDialog)
  EVT_INIT_DIALOG(wDlgNewPassword::OnInit)
  EVT_BUTTON(wDlgNewPassword::ID_HELP, wDlgNewPassword::OnHelp)
  EVT_BUTTON(wDlgNewPassword::ID_OK, wDlgNewPassword::OnOK)
wxEND_EVENT_TABLE()
// clang-format on

wDlgNewPassword::wDlgNewPassword(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& /*title*/,
                                 const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, Tr("dlg_passwort_aendern"), pos, size, style, "dialog"), m_Data(data) {
  Bind(wxEVT_CLOSE_WINDOW, &config::OnCloseWindow);
  using password_layout::kMargin;
  double scale = 1;
  wxPanel* panel = PasswordDialogPanel(this, &scale);
  struct Row {
    int labelId;
    const char* labelKey;
    int fieldId;
    const char* fieldName;
    // The member that receives the field made for this row.
    wxTextCtrl** field;
  };
  const Row rows[] = {
      {1002, "altes_passwort", ID_OLD, "m_ebPwdOld", &m_ebPwdOld},
      {1003, "neues_passwort", ID_NEW, "m_ebPwdNew", &m_ebPwdNew},
      {1004, "neues_passwort2", ID_NEW2, "m_ebPwdNew2", &m_ebPwdNew2},
  };
  // The rows stand at 10, 38 and 66 units; top ends at 94, which puts the button row at 104.
  int top = kMargin;
  int labelsRight = 0;
  for (const Row& r : rows) {
    auto* label = new wxStaticText(panel, r.labelId, Tr(r.labelKey),
                                   wxPoint(kMargin, PasswordDialogY(scale, top + kLabelOffset)),
                                   wxDefaultSize, 0, r.labelKey);
    labelsRight = std::max(labelsRight, label->GetRect().GetRight());
    *r.field = new wxTextCtrl(panel, r.fieldId, wxString(),
                              wxPoint(kFieldX, PasswordDialogY(scale, top)),
                              wxSize(kFieldWidth, wxDefaultCoord), wxTE_PASSWORD,
                              wxDefaultValidator, r.fieldName);
    top += kRowHeight;
  }
  // The fields start behind the longest label of the language shown.
  const int fieldX = std::max(kFieldX, labelsRight + kLabelGap);
  // A second loop, because the longest label is known only after the first: a label ending at 175
  // moves all fields to 183, while one ending at 150 leaves them at 170.
  for (const Row& r : rows) (*r.field)->Move(fieldX, (*r.field)->GetPosition().y);
  FinishPasswordDialog(this, panel, scale, top + kMargin, ID_OK, m_Data.HasHelp());
}

wDlgNewPassword::~wDlgNewPassword() { WipePasswords(); }

void wDlgNewPassword::WipePasswords() {
  WipeString(m_OldPassword);
  WipeString(m_NewPassword);
  // ChangeValue sends no text event. The fields still exist when the destructor calls this, since
  // child windows are destroyed later, by the base class.
  for (wxTextCtrl* field : {m_ebPwdOld, m_ebPwdNew, m_ebPwdNew2})
    if (field != nullptr) field->ChangeValue(wxString());
}

void wDlgNewPassword::OnInit(wxInitDialogEvent&) {
  // Read when the dialog is shown, so the opener can still change m_MaxLength after construction.
  // Zero or less becomes 0, which wxTextCtrl takes as no limit.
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
    // The dialog stays open after a refusal, and the fields keep their text for another try.
    ShowErrorMessage(Tr("zvpro_err_invalid_new_password"), this);
    return;
  }
  wxString old = m_ebPwdOld->GetValue();
  // The adapter takes code-page bytes: a character without one is refused,
  // never sent as "?".
  const bool fits = FitsCodePage(typed) && FitsCodePage(old);
  if (!fits) {
    WipeString(typed);
    WipeString(old);
    ShowErrorMessage(Tr(kPasswordCharsKey), this);
    return;
  }
  // The members are overwritten before they take new values, so that an earlier password is not
  // merely released.
  WipeString(m_OldPassword);
  WipeString(m_NewPassword);
  m_OldPassword = old;
  WipeString(old);
  m_NewPassword = typed;
  WipeString(typed);
  EndModal(kResultOk);
}

void wDlgNewPassword::OnHelp(wxCommandEvent&) {
  m_Data.ShowHelp(kHelpPage);
}

}  // namespace config
