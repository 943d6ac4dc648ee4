// The classic adapter address dialog: shows a found adapter's present IPv4
// address and returns the one the user types. The classic adapter search
// dialog opens it for an adapter it cannot reach and sends the address.
#pragma once

#include <wx/dialog.h>

#include <cstdint>

class wxButton;
class wxTextCtrl;

namespace config {

class ProgramData;

class wDlgZVAdr : public wxDialog {
 public:
  enum {
    ID_PANEL = 1001,
    ID_OLD_LABEL = 1011,
    ID_OLD_ADDRESS = 1012,
    ID_NEW_LABEL = 1014,
    ID_NEW_ADDRESS = 1013,
    ID_SAVE = 1006,
    ID_HELP = 1007,
    ID_CLOSE = 5101,
  };
  // The result after the save button; the address then holds the typed one.
  static constexpr int kResultSaved = 5100;

  wDlgZVAdr(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
            const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
            long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
  ~wDlgZVAdr() override;

  // IPv4 address in network order (first dotted number in the lowest byte):
  // the caller sets the present one before showing the dialog.
  std::uint32_t m_IpAddress = 0;

 private:
  ProgramData& m_Data;

  void CreateControls();
  void OnInitDialog(wxInitDialogEvent& event);
  void OnSave(wxCommandEvent& event);
  void OnHelp(wxCommandEvent& event);

  wxTextCtrl* m_ebOldIpAddress = nullptr;
  wxTextCtrl* m_ebNewIpAddress = nullptr;
  wxButton* m_btClose = nullptr;
  wxButton* m_btSave = nullptr;
  wxButton* m_btHelp = nullptr;

  wxDECLARE_EVENT_TABLE();
  wxDECLARE_CLASS(wDlgZVAdr);
};

}  // namespace config
