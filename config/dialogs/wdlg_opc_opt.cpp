/*
 * Edits two single-character settings of the OPC server and the redundancy option. The constructor
 * builds the controls, TransferToControls fills them from the settings and program options, and
 * TransferFromControls writes them back. OpcCharText and OpcCharValue convert between the stored
 * integers and the one-character texts in both directions.
 */
#include "config/dialogs/wdlg_opc_opt.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include <cstdint>
#include <string>

#include "config/model/opc_data.h"
#include "config/model/program_options.h"
#include "config/frame/program_data.h"
#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"

namespace config {
namespace {

constexpr int kWidth = 290;
// The group "konfiguration" holds one shown check box: it is one row high
// and the buttons follow it (the hidden optimisation box shares its row).
constexpr int kHeight = 177;
// The lower group ends at 90 + 46 = 136, which leaves a gap of 8 above the buttons.
constexpr int kButtonsY = 144;
constexpr unsigned long kOneCharacter = 1;


}  // namespace

// Masking drops the sign extension that OpcCharValue adds: -28 gives 0xE4 again. Zero becomes an
// empty text, so no NUL character reaches the field.
wxString OpcCharText(std::int32_t value) {
  const char c = static_cast<char>(value & 0xFF);
  return c == '\0' ? wxString() : FromCodePage(&c, 1);
}

std::int32_t OpcCharValue(const wxString& text) {
  if (text.empty()) return 0;
  const std::string bytes = ToCodePage(text.Left(1));
  // The cast through int8_t makes the result independent of whether plain char is signed: '.'
  // gives 46, while the byte 0xE4 gives -28.
  return bytes.empty() ? 0 : static_cast<std::int32_t>(static_cast<std::int8_t>(bytes[0]));
}

wxIMPLEMENT_CLASS(wDlgOpcOpt, wDlgOpcBase);

wDlgOpcOpt::wDlgOpcOpt(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                       const wxSize& size, long style)
    : wDlgOpcBase(data, parent, id, title, pos, size, style) {
  AddGroup(ID_OPC_SERVER_BOX, "opc_server", 7, 5, 276, 78);
  AddLabel(ID_NAMESPACE_LABEL, "namensraum_trennzeichen", 17, 27);
  m_ebNamespaceDelimiter = AddText(ID_NAMESPACE, "m_ebNamespaceDelimiter", 233, 24, 40, 0,
                                   wxDefaultValidator, kOneCharacter);
  AddLabel(ID_DOT_LABEL, "ersatzzeichen_fuer_punkt", 17, 54);
  m_ebDotReplacement = AddText(ID_DOT, "m_ebDotReplacement", 233, 51, 40, 0, wxDefaultValidator,
                               kOneCharacter);
  m_btOK = AddButton(kOpcOkId, "ok", 21, kButtonsY, "m_btOK");
  m_btCancel = AddButton(kOpcCancelId, "abbrechen", 107, kButtonsY, "m_btCancel");
  m_btHelp = AddButton(kOpcHelpId, "hilfe (f1)", 193, kButtonsY, "m_btHelp");
  AddGroup(ID_CONFIG_BOX, "konfiguration", 7, 90, 276, 46);
  m_ckRedundancy = new wxCheckBox(Panel(), ID_REDUNDANCY, Tr("redundanz_aktivieren"),
                                  wxPoint(17, ScaleY(110)), wxDefaultSize, 0, wxDefaultValidator,
                                  "m_ckRedundancy");
  m_ckOptimization = new wxCheckBox(Panel(), ID_OPTIMIZATION, Tr("sps_optimierung_aktivieren"),
                                    wxPoint(17, ScaleY(110)), wxDefaultSize, 0,
                                    wxDefaultValidator, "m_ckOptimization");
  // Both check boxes sit at the same position, so showing this one would cover the redundancy box
  // or be covered by it.
  m_ckOptimization->Hide();
  m_btOK->SetDefault();
  FitLabelsToText(this);
  FinishLayout(kWidth, kHeight, "erweiterte_optionen_opc_server");
}

void wDlgOpcOpt::TransferToControls() {
  if (const OpcSettings* s = Settings()) {
    // ChangeValue, unlike SetValue, sends no text event while the field is being filled.
    m_ebNamespaceDelimiter->ChangeValue(OpcCharText(s->NamespaceDelimiter));
    m_ebDotReplacement->ChangeValue(OpcCharText(s->DotReplacement));
  }
  const ProgramOptions* options = m_Data.Options();
  // Without program options the box is shown unticked.
  m_ckRedundancy->SetValue(options != nullptr && options->Redundancy.value);
}

// Accepts any input and returns true in every case. Each group of values is written only if its
// record exists.
bool wDlgOpcOpt::TransferFromControls() {
  if (OpcSettings* s = Settings()) {
    // An emptied field is stored as 0, which OpcCharText shows as empty again.
    s->NamespaceDelimiter = OpcCharValue(m_ebNamespaceDelimiter->GetValue());
    s->DotReplacement = OpcCharValue(m_ebDotReplacement->GetValue());
  }
  if (ProgramOptions* options = m_Data.Options())
    options->Redundancy.value = m_ckRedundancy->GetValue();
  return true;
}

}  // namespace config
