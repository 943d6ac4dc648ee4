/*
 * Asks for one device number in a small dialog and hands it back through the public member
 * m_DevNr. OnOK checks the text against the device table; a refused number leaves the dialog open,
 * while an accepted one or an empty field ends it with ID_OK. The caller reads m_DevNr after that
 * result and has to treat -1 as no device.
 */
#include "config/dialogs/wdlg_opc_scan.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include "config/frame/field_refusal.h"
#include "config/frame/program_data.h"
#include "config/model/device_table.h"
#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"

namespace config {
namespace {
constexpr int kWidth = 300;
constexpr int kHeight = 110;
constexpr int kHelpPage = 0;
}  // namespace

wxIMPLEMENT_CLASS(wDlgOpcScan, wxDialog);

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgOpcScan, wxDialog)
  EVT_INIT_DIALOG(wDlgOpcScan::OnInitDialog)
  EVT_BUTTON(wDlgOpcScan::ID_OK, wDlgOpcScan::OnOK)
  EVT_BUTTON(wDlgOpcScan::ID_HELP, wDlgOpcScan::OnHelp)
wxEND_EVENT_TABLE()
// clang-format on

wDlgOpcScan::wDlgOpcScan(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style, "dialog"), m_Data(data) {
  Bind(wxEVT_CLOSE_WINDOW, &config::OnCloseWindow);
  // F1's accelerator sends a menu command.
  Bind(wxEVT_MENU, &wDlgOpcScan::OnHelp, this, ID_HELP);
  auto* panel = new wxPanel(this, ID_PANEL, wxPoint(0, 0), wxSize(kWidth, kHeight),
                            wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
  new wxStaticText(panel, ID_LABEL, Tr("geraete_nummer"), wxPoint(10, 20), wxDefaultSize, 0,
                   "geraete_nummer");
  // The filter acts on typed characters and lets signs and decimal points through, so OnOK still
  // has to check the number as a whole.
  m_ebDevNr = new wxTextCtrl(panel, ID_DEV_NR, wxEmptyString, wxPoint(150, 16), wxSize(130, -1),
                             0, wxTextValidator(wxFILTER_NUMERIC), "m_ebDevNr");
  auto* ok = new wxButton(panel, ID_OK, Tr("ok"), wxPoint(20, 70), wxSize(75, 25), 0,
                          wxDefaultValidator, "m_btOK");
  // ID_CANCEL has the value of wxID_CANCEL, so wxDialog's own button handling ends the dialog
  // without an entry in the event table.
  new wxButton(panel, ID_CANCEL, Tr("abbrechen"), wxPoint(112, 70), wxSize(75, 25), 0,
               wxDefaultValidator, "m_btCancel");
  auto* help = new wxButton(panel, ID_HELP, Tr("hilfe (f1)"), wxPoint(204, 70), wxSize(75, 25), 0,
                            wxDefaultValidator, "m_btHelp");
  ok->SetDefault();
  FitLabelsToText(panel);
  // One flag governs both the F1 key and the button, so they are on or off together.
  const bool hasHelp = m_Data.HasHelp();
  AddHelpAccelerator(this, ID_HELP, hasHelp);
  help->Enable(hasHelp);
  SetClientSize(kWidth, kHeight);
  SetTitle(Tr("opc_scan_device_number"));
  FitWindowToTexts(this);
  // Centring comes last because it depends on the final window size.
  CentreOnParent(wxBOTH);
}

wDlgOpcScan::~wDlgOpcScan() = default;

// The field starts empty; the toolkit's transfer of validator data does not run.
void wDlgOpcScan::OnInitDialog(wxInitDialogEvent&) {}

// An empty field ends with no device (-1: the caller scans nothing); any
// other text must be the number of one of the devices, or it is refused.
void wDlgOpcScan::OnOK(wxCommandEvent&) {
  // Skipping this block leaves m_DevNr at its initial -1.
  if (!m_ebDevNr->GetValue().empty()) {
    const DeviceTable* devices = m_Data.Devices();
    // Three devices give the range 0 to 2. No devices, or no table, give 0 to -1, which contains
    // no number, so only an empty field is accepted then.
    const NumberRange range{0, (devices != nullptr ? devices->GetDeviceCount() : 0) - 1};
    std::int64_t value = 0;
    if (!CheckNumberField(this, m_ebDevNr, FieldLabelText(FindWindow(ID_LABEL)), range,
                          NumberReading::Whole, false, &value))
      return;
    // The range check has already limited the value to a device index, so the narrowing cast loses
    // nothing.
    m_DevNr = static_cast<std::int32_t>(value);
  }
  EndModal(ID_OK);
}

void wDlgOpcScan::OnHelp(wxCommandEvent&) {
  m_Data.ShowHelp(kHelpPage);
}

}  // namespace config
