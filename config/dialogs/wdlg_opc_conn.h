// The dialog in which the user creates or edits one OPC connection of the
// OPC configuration data: device and PLC number, rack and slot, primary
// flag, name, reserve connection, time synchronisation, PLC access
// optimisation and the source of its items (a STEP 7 project program, an
// alias file). OK writes the record into the table itself. The main
// window's connection list opens it.
#pragma once

#include <wx/dialog.h>

#include <cstdint>
#include <string>

#include "config/model/opc_records.h"

class wxBitmapButton;
class wxButton;
class wxCheckBox;
class wxComboBox;
class wxStaticBox;
class wxTextCtrl;

namespace config {

class ProgramData;

class wDlgOpcConn : public wxDialog {
 public:
  enum {
    ID_PANEL = 1001,
    ID_CONN_BOX = 1002,
    ID_DEV_LABEL = 1013,
    ID_DEV = 1019,
    ID_PLC_LABEL = 1014,
    ID_PLC = 1020,
    ID_RACK_LABEL = 1015,
    ID_RACK = 1021,
    ID_SLOT_LABEL = 1016,
    ID_SLOT = 1022,
    ID_PRIMARY = 1018,
    ID_NAME_LABEL = 1017,
    ID_NAME = 1023,
    ID_SYNC_BOX = 1048,
    ID_SYNC_LABEL = 1046,
    ID_SYNC = 1047,
    ID_RESERVE_BOX = 1039,
    ID_RESERVE = 1042,
    ID_OPTIMISE_BOX = 1009,
    ID_MAX_AGE_LABEL = 1024,
    ID_MAX_AGE = 1025,
    ID_MAX_GAP_LABEL = 1026,
    ID_MAX_GAP = 1027,
    ID_ITEMS_BOX = 1010,
    ID_SYMBOLS_BOX = 1011,
    ID_PROJECT_LABEL = 1028,
    ID_PROJECT = 1030,
    ID_PROJECT_SEL = 1033,
    ID_PROJECT_CLEAR = 1034,
    ID_PROGRAM_LABEL = 1029,
    ID_PROGRAM = 1032,
    ID_ALIAS_BOX = 1012,
    ID_ALIAS = 1035,
    ID_ALIAS_SEL = 1037,
    ID_ALIAS_CLEAR = 1038,
    ID_OK = 5100,
    ID_CANCEL = 5101,
    ID_HELP = 5009,
  };

  wDlgOpcConn(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = wxDEFAULT_DIALOG_STYLE);
  ~wDlgOpcConn() override;

  // The dialog never takes an icon.
  void SetIcons(const wxIconBundle&) override {}

  void FillReserveList(const OpcConnRecord* record);
  void SetProject(const wxString& path, const wxString& program);
  void SetAliasFile(const wxString& path);

  // The choosers' answers: the path chosen, or false for Cancel. Tests put
  // their own in place of the file dialogs.
  using PathChooser = bool (*)(wxWindow* parent, const wxString& caption,
                               const wxString& wildcard, wxString* path);
  static void SetPathChooser(PathChooser chooser);

  // The record edited (its index in the table); -1 for a new connection.
  std::int32_t m_OrigConnIndex = -1;
  // Where OK stores it; -1 until OK computes it.
  std::int32_t m_ConnIndex = -1;
  std::int32_t m_DevNr = -1;
  std::int32_t m_PlcNr = -1;
  OpcConnRecord m_Conn{};

 private:
  ProgramData& m_Data;

  void CreateControls();
  // Steps 1 to 8 of OK: false when the dialog stays open (or has ended
  // without storing); the reserve's text out.
  bool ReadAndCheck(wxString* reserve);
  void Store(const wxString& reserve);

  void OnInitDialog(wxInitDialogEvent& event);
  // The connection being edited (or a new one's defaults) into the controls.
  void LoadControls();
  void OnOK(wxCommandEvent& event);
  void OnUpdateOK(wxUpdateUIEvent& event);
  void OnHelp(wxCommandEvent& event);
  void OnProjectSel(wxCommandEvent& event);
  void OnProjectClear(wxCommandEvent& event);
  void OnAliasSel(wxCommandEvent& event);
  void OnAliasClear(wxCommandEvent& event);

  wxTextCtrl* m_ebDev = nullptr;
  wxTextCtrl* m_ebPlc = nullptr;
  wxTextCtrl* m_ebRack = nullptr;
  wxTextCtrl* m_ebSlot = nullptr;
  wxCheckBox* m_ckPrimary = nullptr;
  wxTextCtrl* m_ebName = nullptr;
  wxTextCtrl* m_ebSyncTime = nullptr;
  wxStaticBox* m_ReserveBox = nullptr;
  wxComboBox* m_cbReserve = nullptr;
  wxTextCtrl* m_ebMaxAge = nullptr;
  wxTextCtrl* m_ebMaxGap = nullptr;
  wxTextCtrl* m_ebProject = nullptr;
  wxButton* m_btProjectSel = nullptr;
  wxBitmapButton* m_btProjectClear = nullptr;
  wxComboBox* m_cbProgram = nullptr;
  wxTextCtrl* m_ebAlias = nullptr;
  wxButton* m_btAliasSel = nullptr;
  wxBitmapButton* m_btAliasClear = nullptr;
  wxButton* m_btOK = nullptr;
  wxButton* m_btCancel = nullptr;
  wxButton* m_btHelp = nullptr;

  wxDECLARE_EVENT_TABLE();
  wxDECLARE_CLASS(wDlgOpcConn);
};

}  // namespace config
