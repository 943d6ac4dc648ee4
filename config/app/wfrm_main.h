// The configuration program's main window: a notebook of up to five pages
// (OPC connections, devices, test, OPC server options, program options)
// and the OK, Cancel, Apply and Help buttons; it saves everything together
// and asks before losing changes. The start creates it.
#pragma once

#include <wx/dialog.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/frame/panel_table.h"

class wxBitmapButton;
class wxButton;
class wxBookCtrlEvent;
class wxCheckBox;
class wxComboBox;
class wxListCtrl;
class wxListEvent;
class wxNotebook;
class wxPanel;
class wxRadioButton;
class wxScrolledWindow;
class wxStaticBox;
class wxStaticLine;
class wxStaticText;
class wxTextCtrl;

namespace config {

class TarlinConfigApp;

class wDlgBase;
struct OpcSettings;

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
    // OPC connections page
    ID_CONN_LIST = 1034,
    ID_CONN_NEW = 1035,
    ID_CONN_EDIT = 1036,
    ID_CONN_DELETE = 1037,
    ID_CONN_FIND = 1038,
    ID_CONN_TEST = 1039,
    ID_OPC_CLIENT = 1141,
    // devices page
    ID_DEVICE_LIST = 1021,
    ID_DEVICE_RADIO = 1022,
    ID_DEVICE_COMBO = 2047,
    ID_DEVICE_COMBO_PITCH = 2048,
    ID_DEVICE_SEPARATOR = 1025,
    ID_PANEL_HOST = 1032,
    // program options page
    ID_PROGRAM_OPTIONS_BOX = 1089,
    ID_LANGUAGE_LABEL = 1090,
    ID_LANGUAGE = 1091,
    ID_DEVICE_COUNT_LABEL = 2049,
    ID_DEVICE_COUNT = 2050,
    ID_ASK_SAVE = 1092,
    ID_PARA_PATH_BOX = 1143,
    ID_PARA_PATH = 1145,
    ID_PARA_PATH_SEL = 1146,
    ID_ALWAYS_USE_PATH = 1147,
    ID_VERSIONS_LABEL = 1150,
    ID_VERSION = 1108,
    ID_INFO = 2052,
    // OPC server options page
    ID_ALIAS_BOX = 1047,
    ID_ALIAS = 1048,
    ID_ALIAS_SEL = 1049,
    ID_ALIAS_CLEAR = 1050,
    ID_ALIAS_IMPORT_BOX = 1127,
    ID_STEP7_IMPORT = 1128,
    ID_INAT_IMPORT = 1142,
    ID_OPC_ITEMS_BOX = 1109,
    ID_ALLOW_CHG_OPSTATE = 1051,
    ID_PROVIDE_STANDARD_ITEMS = 1052,
    ID_PROVIDE_SYSTEM_ITEMS = 1058,
    ID_ALLOW_CREATE_ITEMS = 1053,
    ID_OLD_ARRAY_SYNTAX = 1057,
    ID_ENHANCED = 1103,
    ID_TRACE_BOX = 1072,
    ID_TRACE_ERROR = 1104,
    ID_TRACE_WARNING = 1105,
    ID_TRACE_INFO = 1106,
    ID_TRACE_DEBUG = 1107,
    ID_TRACE_FILE = 1081,
    ID_TRACE_FILE_NAME = 1084,
    ID_MAX_SIZE = 1087,
    ID_MAX_FILES = 1126,
    ID_TRACE_ERROR_LABEL = 1073,
    ID_TRACE_WARNING_LABEL = 1074,
    ID_TRACE_INFO_LABEL = 1075,
    ID_TRACE_DEBUG_LABEL = 1076,
    ID_TRACE_FILE_NAME_LABEL = 1082,
    ID_MAX_SIZE_LABEL = 1086,
    ID_MAX_FILES_LABEL = 1125,
    ID_WEB_SERVER = 1129,
    ID_OPC_TUNNEL = 1130,
    // test page
    ID_TEST_DEVICE_LABEL = 1093,
    ID_TEST_DEVICE = 1094,
    ID_TEST_PLC_LABEL = 1095,
    ID_TEST_PLC = 1096,
    ID_TEST_RUN = 1101,
    ID_TEST_LIST = 1102,
    ID_TEST_STATUS = 1100,
  };

  wFrmMain(TarlinConfigApp& app, wxWindow* parent, wxWindowID id, const wxString& title,
           const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
           long style = wxDEFAULT_DIALOG_STYLE | wxMINIMIZE_BOX);
  ~wFrmMain() override;

  // The program whose data the window shows.
  TarlinConfigApp& App() const { return m_App; }

  bool ApplyAll();
  bool IsInitialised() const { return m_bInitialised; }
  wxNotebook* Notebook() const { return m_Notebook; }
  // The help page index of the page shown (0 for none of the five).
  int HelpPageOfSelection() const;

  // The devices page: its rows and the panel host.
  void BuildDeviceRows();
  void CreateAllPanels();
  wDlgBase* GetPanelForType(std::int32_t deviceType);
  bool ShowDevicePanel(std::int32_t device, std::int32_t deviceType, bool show);
  bool StoreDevicePanel(std::int32_t device, std::int32_t deviceType, bool hide);
  // Each row's combo shows its device's type again (after a reload).
  void RefreshDeviceRows();
  // The panel of the type's class when it exists (the empty panel for a
  // type without class); null while not created.
  wDlgBase* ExistingPanelForType(std::int32_t deviceType) const;
  int CreatedPanelCount() const;
  wxComboBox* DeviceCombo(std::int32_t device) const;

  // The options pages.
  void LoadProgramOptions();
  void LoadOpcOptions();
  bool StoreOpcOptions();
  void SetAliasFile(const wxString& path);

  // The device test page.
  void InitTestPage();
  // The PLC number field follows the test device's entry (0: all devices).
  void OnTestDeviceSelectedEntry(int entry);
  // Columns 2 and 3 only when rack and slot are both 0 or above; the row
  // selected before stays selected.
  void AddTestRow(std::int32_t device, std::int32_t plc, std::int32_t rack, std::int32_t slot,
                  const wxString& text);
  // The protocol: a line appended, and the last line replaced.
  void AddStatusLine(const wxString& text, long* start, long* end);
  void ReplaceStatusLine(const wxString& text, long start, long* end);
  // The test's range: the device entry and the PLC number field.
  int TestDeviceEntry() const;
  wxTextCtrl* TestPlcField() const { return m_ebPlcNr; }
  void ClearTestResults();

  // The OPC connections page: its columns, rows and buttons anew (OPC
  // configuration mode only).
  void RefreshOpcConnList();
  void SetOpcListColumns();
  void FillOpcConnList();
  void UpdateOpcButtons();
  // The import file the last demo client start handed over; empty when none.
  const std::string& DemoClientImportFile() const { return m_DemoClientImport; }

 private:
  TarlinConfigApp& m_App;

  void CreateControls();
  void AdjustLayout();
  // Fits the window and its pages to their texts (window functions) and
  // the device list's scroll area to its rows.
  void FitToTexts();
  void ArrangePages();
  // False when the selected device's panel refused a field.
  bool StoreSelectedDevice();
  // After a store: whether the type's panel refused a field; the devices
  // page and the panel are then shown again.
  bool PanelRefused(std::int32_t deviceType);
  // Shows the page without the page-change events.
  void ReturnToPage(wxWindow* page);
  // The OPC options page's texts and numbers before anything is copied:
  // refused, naming the field, when they do not fit their fields.
  bool CheckOpcOptions(const OpcSettings& s, std::uint32_t& maxSize, std::uint32_t& maxBackups);

  void OnClose(wxCloseEvent& event);
  void OnInitDialog(wxInitDialogEvent& event);
  void OnHelp(wxCommandEvent& event);
  void OnApply(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnOK(wxCommandEvent& event);
  void OnPageChanged(wxBookCtrlEvent& event);
  void OnDeviceRadio(wxCommandEvent& event);
  void OnDeviceTypeSelected(wxCommandEvent& event);
  void OnLanguageSelected(wxCommandEvent& event);
  void OnDeviceCountSelected(wxCommandEvent& event);
  void OnAskSave(wxCommandEvent& event);
  void OnAlwaysUseThisPath(wxCommandEvent& event);
  void OnParaPathSel(wxCommandEvent& event);
  void OnAliasSel(wxCommandEvent& event);
  void OnAliasClear(wxCommandEvent& event);
  void OnTestDeviceSelected(wxCommandEvent& event);
  void OnDeviceTest(wxCommandEvent& event);
  void OnOpcConnSelected(wxListEvent& event);
  void OnOpcConnActivated(wxListEvent& event);
  void OnNewOpcConn(wxCommandEvent& event);
  void OnEditOpcConn(wxCommandEvent& event);
  void OnDeleteOpcConn(wxCommandEvent& event);
  void OnScanOpcConns(wxCommandEvent& event);
  void OnTestOpcConn(wxCommandEvent& event);
  void OnOpcClient(wxCommandEvent& event);
  // Opens the connection dialog; the list follows its OK.
  void OpenOpcConnDialog(std::int32_t index);
  // The record index of the selected row; -1 without one.
  std::int32_t SelectedOpcConn() const;
  // With changed devices: the question of the key, and on OK the devices
  // (and with opcToo the OPC data) saved. False for Cancel.
  bool SaveBeforeLibraryUse(const char* questionKey, bool opcToo);

  void CreateDevicesPage();
  void CreateProgramOptionsPage();
  void CreateOpcOptionsPage();
  void CreateTestPage();
  void CreateConnectionsPage();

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

  // OPC connections page
  wxListCtrl* m_OpcList = nullptr;
  wxButton* m_btNew = nullptr;
  wxButton* m_btEdit = nullptr;
  wxButton* m_btDelete = nullptr;
  wxButton* m_btFind = nullptr;
  wxButton* m_btTest = nullptr;
  wxButton* m_btOPCClient = nullptr;
  std::string m_DemoClientImport;

  // devices page
  wxScrolledWindow* m_DeviceList = nullptr;
  wxRadioButton* m_radioDevice0 = nullptr;
  wxComboBox* m_comboDevice0 = nullptr;
  wxComboBox* m_comboDevice1 = nullptr;
  wxStaticLine* m_DeviceSeparator = nullptr;
  wxPanel* m_PanelHost = nullptr;
  // The size the layout gives the panels (the host's client area before
  // any panel made it grow): each panel is built at it.
  wxSize m_PanelSize;
  wDlgBase* m_Panels[kPanelClassCount] = {};
  wDlgBase* m_pEmptyPanel = nullptr;
  std::vector<wxComboBox*> m_DeviceCombos;

  // program options page
  wxComboBox* m_cbLanguage = nullptr;
  wxComboBox* m_cbDeviceCount = nullptr;
  wxCheckBox* m_ckAskSave = nullptr;
  wxTextCtrl* m_ebParaPath = nullptr;
  wxButton* m_btParaPathSel = nullptr;
  wxCheckBox* m_ckAlwaysUseThisPath = nullptr;
  wxStaticText* m_stVersionen = nullptr;
  wxStaticText* m_stVersion = nullptr;
  wxTextCtrl* m_ebInfo = nullptr;

  // OPC server options page
  wxStaticBox* m_AliasBox = nullptr;
  wxTextCtrl* m_ebAlias = nullptr;
  wxButton* m_btAliasSel = nullptr;
  wxBitmapButton* m_btAliasClear = nullptr;
  wxStaticBox* m_OpcItemsBox = nullptr;
  wxCheckBox* m_ckAllowChgOpstate = nullptr;
  wxCheckBox* m_ckProvideStandardItems = nullptr;
  wxCheckBox* m_ckProvideSystemItems = nullptr;
  wxCheckBox* m_ckAllowCreateItems = nullptr;
  wxCheckBox* m_ckOldArraySyntax = nullptr;
  wxComboBox* m_cbError = nullptr;
  wxComboBox* m_cbWarning = nullptr;
  wxComboBox* m_cbInfo = nullptr;
  wxComboBox* m_cbDebug = nullptr;
  wxCheckBox* m_ckTraceFile = nullptr;
  wxTextCtrl* m_ebTraceFileName1 = nullptr;
  wxTextCtrl* m_ebMaxSize = nullptr;
  wxTextCtrl* m_ebMaxFiles = nullptr;

  // test page
  wxComboBox* m_cbTestDevice = nullptr;
  wxTextCtrl* m_ebPlcNr = nullptr;
  wxListCtrl* m_TestList = nullptr;
  wxTextCtrl* m_ebStatus = nullptr;
  long m_StatusEnd = 0;

  wxDECLARE_EVENT_TABLE();

  wxDECLARE_CLASS(wFrmMain);
};

}  // namespace config
