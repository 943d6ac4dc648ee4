// Creates an OPC alias file from a section of an INAT configuration file:
// the file's sections offered, each entry of the chosen one converted into
// an alias line by the communication library. It reuses the STEP 7
// import's layout, alias file chooser, status field and help; the main
// window's OPC options page opens it.
#pragma once

#include <memory>
#include <string>

#include "config/dialogs/wdlg_opc_s7_import.h"

namespace config {

class IniFile;

class wDlgOpcInatImport : public wDlgOpcS7Import {
 public:
  wDlgOpcInatImport(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                    const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                    long style = wxDEFAULT_DIALOG_STYLE);
  ~wDlgOpcInatImport() override;

  // The file's sections listed (those with a name and entries; the first
  // selected, or the one equal to the section ignoring case); an empty path
  // disables the list and keeps what was loaded.
  void SetInatFile(const wxString& path, const wxString& section);
  // INAT file and alias file empty.
  void TransferToControls() override;

 private:
  void OnImport(wxCommandEvent& event);
  void OnInatSel(wxCommandEvent& event);
  void OnInatClear(wxCommandEvent& event);

  std::string m_InatPath;
  std::unique_ptr<IniFile> m_Ini;

  wxDECLARE_EVENT_TABLE();
  wxDECLARE_CLASS(wDlgOpcInatImport);
};

}  // namespace config
