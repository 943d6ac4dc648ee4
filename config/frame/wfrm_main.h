// The configuration program's main window: a notebook of up to five pages
// (OPC connections, devices, test, OPC server options, program options)
// and the OK, Cancel, Apply and Help buttons; it saves everything together
// and asks before losing changes. The start creates it.
#pragma once

#include <wx/dialog.h>

class wxButton;
class wxBookCtrlEvent;
class wxNotebook;
class wxPanel;

namespace config {

class wFrmMain : public wxDialog {
 public:
  enum {
    ID_NOTEBOOK = 1031,
    ID_PAGE_CONNECTIONS = 1033,
    ID_PAGE_DEVICES = 1018,
    ID_PAGE_TEST = 1019,
    ID_PAGE_OPC_OPTIONS = 1040,
    ID_PAGE_PROGRAM_OPTIONS = 1088,
    ID_OK = 1027,
    ID_CANCEL = 5101,
    ID_APPLY = 1029,
    ID_HELP = 5009,
  };

  wFrmMain(wxWindow* parent, wxWindowID id, const wxString& title,
           const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
           long style = wxDEFAULT_DIALOG_STYLE | wxMINIMIZE_BOX);
  ~wFrmMain() override;

  bool ApplyAll();
  bool IsInitialised() const { return m_bInitialised; }
  wxNotebook* Notebook() const { return m_Notebook; }
  // The help page index of the page shown (0 for none of the five).
  int HelpPageOfSelection() const;

  // The page operations of the devices, test and options pages; they do
  // nothing until those pages are built.
  void BuildDeviceRows() {}
  void CreateAllPanels() {}
  void ShowDevicePanel(int, int, bool) {}
  void StoreDevicePanel(int, int, bool) {}
  void InitTestPage() {}
  void LoadOpcOptions() {}
  void StoreOpcOptions() {}
  void LoadProgramOptions() {}
  void RefreshOpcConnList() {}
  void OnTestDeviceSelectedEntry(int) {}

 private:
  void CreateControls();
  void AdjustLayout();
  void ArrangePages();
  void StoreSelectedDevice();

  void OnClose(wxCloseEvent& event);
  void OnInitDialog(wxInitDialogEvent& event);
  void OnHelp(wxCommandEvent& event);
  void OnApply(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnOK(wxCommandEvent& event);
  void OnPageChanged(wxBookCtrlEvent& event);

  bool m_bInitialised = false;
  wxNotebook* m_Notebook = nullptr;
  wxPanel* m_PageConnections = nullptr;
  wxPanel* m_PageDevices = nullptr;
  wxPanel* m_PageTest = nullptr;
  wxPanel* m_PageOpcOptions = nullptr;
  wxPanel* m_PageProgramOptions = nullptr;
  wxButton* m_btOK = nullptr;
  wxButton* m_btCancel = nullptr;
  wxButton* m_btApply = nullptr;
  wxButton* m_btHelp = nullptr;

  wxDECLARE_EVENT_TABLE();

  wxDECLARE_CLASS(wFrmMain);
};

}  // namespace config
