// The extended bus parameter dialog: the eight timing values of one bus
// profile, editable for the user profile only. The bus panels and the
// classic adapter's parameter dialog set its members, run it modally and
// take the set back after OK; a value that does not fit its field is
// refused with the allowed range and the dialog stays open.
#pragma once

#include <wx/dialog.h>

#include <cstdint>

#include "base/bus_timing.h"

class wxButton;
class wxPanel;
class wxTextCtrl;

namespace config {

class ProgramData;

class wDlgBuspara : public wxDialog {
 public:
  // The id the openers pass, and the results of a run.
  static constexpr wxWindowID kOpenerId = 1;
  static constexpr int kResultOk = 5100;
  static constexpr int kResultCancel = 5101;
  static constexpr int kHelpId = 5009;
  static constexpr int kPanelId = 1380;

  // The title is always the dialog's own, whatever the opener passes.
  wDlgBuspara(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = wxDEFAULT_DIALOG_STYLE);
  ~wDlgBuspara() override;

  std::int32_t m_profile = 0;
  bus::BusParamSet m_busPara{};

 private:
  ProgramData& m_Data;

  void Build();
  wxTextCtrl* Field(int id) const;
  // False (message shown, field focused) when a field holds a number
  // outside its member's range.
  bool CheckFields();

  void OnInitDialog(wxInitDialogEvent& event);
  void OnOK(wxCommandEvent& event);
  void OnHelp(wxCommandEvent& event);

  wxPanel* m_Panel = nullptr;
  wxButton* m_btOK = nullptr;
  wxButton* m_btCancel = nullptr;
  wxButton* m_btHelp = nullptr;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
