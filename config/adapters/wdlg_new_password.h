// The change of a PRO adapter's password: the old password and the new one
// twice, in masked fields of at most 8 characters. The PRO adapter
// parameter dialog runs it modally and reads m_OldPassword and
// m_NewPassword after the result 5100.
#pragma once

#include <wx/dialog.h>

class wxTextCtrl;

namespace config {

class ProgramData;

class wDlgNewPassword : public wxDialog {
 public:
  enum {
    ID_PANEL = 1001,
    ID_OLD = 1005,
    ID_NEW = 1006,
    ID_NEW2 = 1007,
    ID_OK = 1011,
    ID_CANCEL = 5101,
    ID_HELP = 5009,
  };
  static constexpr wxWindowID kOpenerId = 1;
  static constexpr int kResultOk = 5100;
  static constexpr int kResultCancel = 5101;
  static constexpr int kPasswordChars = 8;

  // The title is always the dialog's own, whatever the opener passes.
  wDlgNewPassword(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                  long style = wxDEFAULT_DIALOG_STYLE);
  ~wDlgNewPassword() override;

  // Overwrites both password members and the three fields; the opener calls
  // it once the passwords went out, the destructor again.
  void WipePasswords();

  wxString m_OldPassword;
  wxString m_NewPassword;
  int m_MaxLength = kPasswordChars;

 private:
  ProgramData& m_Data;

  void OnInit(wxInitDialogEvent& event);
  void OnOK(wxCommandEvent& event);
  void OnHelp(wxCommandEvent& event);

  wxTextCtrl* m_ebPwdOld = nullptr;
  wxTextCtrl* m_ebPwdNew = nullptr;
  wxTextCtrl* m_ebPwdNew2 = nullptr;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
