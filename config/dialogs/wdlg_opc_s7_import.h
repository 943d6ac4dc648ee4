// Creates an OPC alias file from the symbols of a STEP 7 program through
// the OPC utility library: project, program and alias file chosen, the
// outcome in the status field; the dialog stays open for further imports.
// The main window's OPC options page opens it; the INAT import derives
// from it.
#pragma once

#include <vector>

#include "config/dialogs/wdlg_opc_base.h"

class wxBitmapButton;
class wxComboBox;
class wxUpdateUIEvent;

namespace config {

class wDlgOpcS7Import : public wDlgOpcBase {
 public:
  enum {
    ID_SYMBOLS_BOX = 1029,
    ID_PROJECT_LABEL = 1030,
    ID_PROGRAM_LABEL = 1031,
    ID_PROJECT = 1032,
    ID_PROGRAM = 1033,
    ID_PROJECT_SEL = 1034,
    ID_PROJECT_CLEAR = 1035,
    ID_ALIAS_BOX = 1042,
    ID_ALIAS = 1043,
    ID_ALIAS_SEL = 1044,
    ID_ALIAS_CLEAR = 1045,
    ID_IMPORT = 5100,
    ID_STATUS_BOX = 1046,
    ID_STATUS = 1047,
  };

  wDlgOpcS7Import(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                  long style = wxDEFAULT_DIALOG_STYLE);

  // The project's programs listed (the first selected, or the one equal to
  // the program ignoring case); an empty path disables the list.
  void SetProject(const wxString& path, const wxString& program);
  void SetAliasFile(const wxString& path);
  // Project and alias file empty.
  void TransferToControls() override;

  // Every status line goes through it: the text and a line feed.
  static void AppendStatusLine(wxTextCtrl* status, const wxString& text);

 protected:
  // m_ebProject shows the path and the list is emptied; an empty path
  // disables the list and the clear button (false).
  bool ShowSource(const wxString& path);
  // The names listed, the wanted one selected (ignoring case; the first
  // when it is empty); the list and the clear button enabled.
  void ListChoices(const std::vector<wxString>& names, const wxString& wanted);
  // Busy cursor, import button off, status cleared and the first line shown
  // at once; the end undoes the first two.
  void BeginImport(const char* runningKey);
  void EndImport();
  // The three fields as they are read for an import; false (a message
  // shown) when one is longer than the library takes.
  bool ReadImportFields(std::string& source, std::string& choice, std::string& alias,
                        std::size_t maxChoice);

  wxTextCtrl* m_ebProject = nullptr;
  wxComboBox* m_cbProgram = nullptr;
  wxButton* m_btProjectSel = nullptr;
  wxBitmapButton* m_btProjectClear = nullptr;
  wxTextCtrl* m_ebAlias = nullptr;
  wxButton* m_btAliasSel = nullptr;
  wxBitmapButton* m_btAliasClear = nullptr;
  wxTextCtrl* m_ebStatus = nullptr;

 private:
  void OnImport(wxCommandEvent& event);
  void OnUpdateImport(wxUpdateUIEvent& event);
  void OnProjectSel(wxCommandEvent& event);
  void OnProjectClear(wxCommandEvent& event);
  void OnAliasSel(wxCommandEvent& event);
  void OnAliasClear(wxCommandEvent& event);

  wxDECLARE_EVENT_TABLE();
  wxDECLARE_CLASS(wDlgOpcS7Import);
};

}  // namespace config
