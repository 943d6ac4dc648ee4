// The prompt for a PRO adapter's password before its parameter record is
// written: one masked field; the PRO adapter parameter dialog runs it
// modally and reads m_Password after the result 5100.
#pragma once

#include <wx/dialog.h>

class wxTextCtrl;

namespace config {

class ProgramData;

class wDlgZVProPassword : public wxDialog {
 public:
  enum {
    ID_PANEL = 1001,
    ID_EXPLAIN = 1002,
    ID_PASSWORD = 1003,
    ID_OK = 1008,
    ID_CANCEL = 5101,
    ID_HELP = 5009,
  };
  static constexpr wxWindowID kOpenerId = 1;
  static constexpr int kResultOk = 5100;
  static constexpr int kResultCancel = 5101;

  // The title is always the dialog's own, whatever the opener passes.
  wDlgZVProPassword(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                    const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                    long style = wxDEFAULT_DIALOG_STYLE);
  ~wDlgZVProPassword() override;

  // Overwrites the password member and the field; the opener calls it once
  // the password went out, the destructor again.
  void WipePassword();

  wxString m_Password;

 private:
  ProgramData& m_Data;

  void OnOK(wxCommandEvent& event);
  void OnHelp(wxCommandEvent& event);
  void OnInit(wxInitDialogEvent& event);

  wxTextCtrl* m_ebPassword = nullptr;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
