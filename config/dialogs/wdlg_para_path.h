// The parameter directory dialog: picks the folder of the device files from
// the remembered folders, adds, orders and deletes them and keeps the
// "use always" choice. The start and the program options page open it
// through AskParameterDirectory.
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <string>
#include <vector>

class wxBitmapButton;
class wxButton;
class wxCheckBox;
class wxListBox;

namespace config {

class DeviceTable;
class ProgramOptions;

// The folder chooser the dialog's add button opens (the toolkit's, unless a
// test puts its own): true with the chosen folder when the user confirms.
using FolderChooser = std::function<bool(wxWindow* parent, const wxString& message,
                                         const wxString& startFolder, wxString& chosen)>;
void SetFolderChooser(FolderChooser chooser);

class wDlgParaPath : public wxDialog {
 public:
  enum {
    ID_PANEL = 1021,
    ID_GROUP = 1067,
    ID_LIST = 1068,
    ID_ADD = 1069,
    ID_DELETE = 1070,
    ID_UP = 1071,
    ID_DOWN = 1072,
    ID_ALWAYS = 1073,
    ID_OK = 5100,
    ID_CANCEL = 5101,
    ID_HELP = 5009,
  };

  wDlgParaPath(wxWindow* parent, wxWindowID id, const wxString& title,
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
               long style = wxDEFAULT_DIALOG_STYLE);

  // The values the caller sets before and reads after the dialog.
  std::string m_Path;
  std::vector<std::string> m_PathList;
  bool m_bUseAlways = false;
  // The maker and product folders below the common documents folder, the
  // add button's default.
  std::string m_ProgDataDir;
  std::string m_ProductDir;

  void LoadControls();
  void StoreControls();
  // The add button's starting folder when no entry is selected; empty when
  // none exists.
  std::string DefaultAddFolder() const;

 private:
  void CreateControls();
  void OnInitDialog(wxInitDialogEvent& event);
  void OnOK(wxCommandEvent& event);
  void OnListDoubleClick(wxCommandEvent& event);
  void OnNoAction(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnHelp(wxCommandEvent& event);
  void OnAdd(wxCommandEvent& event);
  void OnDelete(wxCommandEvent& event);
  void OnUp(wxCommandEvent& event);
  void OnDown(wxCommandEvent& event);
  void OnUpdateSelected(wxUpdateUIEvent& event);
  void OnUpdateUp(wxUpdateUIEvent& event);
  void OnUpdateDown(wxUpdateUIEvent& event);
  void SwapWithNeighbour(int selected, int neighbour);

  wxListBox* m_lbPaths = nullptr;
  wxBitmapButton* m_btPathAdd = nullptr;
  wxBitmapButton* m_btPathDelete = nullptr;
  wxBitmapButton* m_btPathUp = nullptr;
  wxBitmapButton* m_btPathDown = nullptr;
  wxCheckBox* m_ckAlwaysUseThisPath = nullptr;
  wxButton* m_btOK = nullptr;
  wxButton* m_btCancel = nullptr;
  wxButton* m_btHelp = nullptr;

  wxDECLARE_EVENT_TABLE();

  wxDECLARE_CLASS(wDlgParaPath);
};

// Shows the dialog over the top window with the options' LastPath, PathList
// and UseLastPath; on OK takes the choice into them and the output.
bool AskParameterDirectory(ProgramOptions& options, std::string& path);

// Asks until the store takes the chosen directory (each refusal is told by
// the device table). On cancel the options are as they were before and the
// result is false.
bool AskUsableParameterDirectory(ProgramOptions& options, DeviceTable& devices, std::string& path);

}  // namespace config
