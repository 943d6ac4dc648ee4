// The extended options of the OPC server: the namespace delimiter and the
// replacement for "." (characters of the OPC settings) and whether
// redundancy is offered (program option). The main window's OPC options
// page opens it; OK writes the values in memory.
#pragma once

#include "config/dialogs/wdlg_opc_base.h"

class wxCheckBox;

namespace config {

class wDlgOpcOpt : public wDlgOpcBase {
 public:
  enum {
    ID_OPC_SERVER_BOX = 1023,
    ID_NAMESPACE_LABEL = 1018,
    ID_NAMESPACE = 1019,
    ID_DOT_LABEL = 1020,
    ID_DOT = 1021,
    ID_CONFIG_BOX = 1024,
    ID_REDUNDANCY = 1025,
    ID_OPTIMIZATION = 1026,
  };

  wDlgOpcOpt(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
             long style = wxDEFAULT_DIALOG_STYLE);

  void TransferToControls() override;

 protected:
  bool TransferFromControls() override;

 private:
  wxTextCtrl* m_ebNamespaceDelimiter = nullptr;
  wxTextCtrl* m_ebDotReplacement = nullptr;
  wxCheckBox* m_ckRedundancy = nullptr;
  wxCheckBox* m_ckOptimization = nullptr;

  wxDECLARE_CLASS(wDlgOpcOpt);
};

// The character a settings field shows: its low byte in the records' code
// page, empty for 0; and back: the first character as a signed 8-bit value
// widened to int, 0 for an empty text.
wxString OpcCharText(std::int32_t value);
std::int32_t OpcCharValue(const wxString& text);

}  // namespace config
