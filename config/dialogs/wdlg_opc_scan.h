// The dialog in which the user gives the device number whose bus the main
// window's OPC scan searches for PLCs. It only collects the number; the
// main window checks its range.
#pragma once

#include <wx/dialog.h>

#include <cstdint>

class wxTextCtrl;

namespace config {

class ProgramData;

class wDlgOpcScan : public wxDialog {
 public:
  enum { ID_PANEL = 1001, ID_LABEL = 1008, ID_DEV_NR = 1009, ID_OK = 5100, ID_CANCEL = 5101,
         ID_HELP = 1007 };

  wDlgOpcScan(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = wxDEFAULT_DIALOG_STYLE);
  ~wDlgOpcScan() override;

  // The dialog never takes an icon.
  void SetIcons(const wxIconBundle&) override {}

  // The number entered; -1 when the field held no number.
  std::int32_t m_DevNr = -1;

 private:
  ProgramData& m_Data;

  void OnInitDialog(wxInitDialogEvent& event);
  void OnOK(wxCommandEvent& event);
  void OnHelp(wxCommandEvent& event);

  wxTextCtrl* m_ebDevNr = nullptr;

  wxDECLARE_EVENT_TABLE();
  wxDECLARE_CLASS(wDlgOpcScan);
};

}  // namespace config
