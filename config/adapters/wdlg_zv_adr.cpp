/*
 * Asks for a new adapter address, starting from the present one. The caller puts that address in
 * m_IpAddress and shows the dialog; OnInitDialog copies it to both fields, and OnSave replaces it
 * only after the typed text has passed both checks. A cancelled dialog therefore leaves
 * m_IpAddress as the caller set it. Sending the address is left to the caller.
 */
#include "config/adapters/wdlg_zv_adr.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cmath>

#include "config/adapters/classic_dialog_frame.h"
#include "config/frame/control_functions.h"
#include "config/frame/field_refusal.h"
#include "config/frame/program_data.h"
#include "config/model/text_parsers.h"
#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"

namespace config {
namespace {

constexpr int kHelpPage = 0;
// The y values below are laid out for a field 21 high; the scale in CreateControls adapts them to
// the toolkit's real field height.
constexpr int kLayoutFieldHeight = 21;
constexpr int kClientWidth = 480;
constexpr int kClientHeight = 120;
constexpr int kLabelX = 10;
constexpr int kFieldX = 200;
constexpr int kFieldWidth = 170;
constexpr int kOldRowY = 12;
constexpr int kNewRowY = 42;
// Labels stand 3 units below the top of their field, so that the two texts line up: 15 against 12
// in the first row.
constexpr int kLabelDrop = 3;
constexpr int kButtonRowY = 84;
constexpr int kButtonWidth = 150;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 5;

}  // namespace

wxIMPLEMENT_CLASS(wDlgZVAdr, wxDialog);

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgZVAdr, wxDialog)
  EVT_INIT_DIALOG(wDlgZVAdr::OnInitDialog)
  EVT_BUTTON(wDlgZVAdr::ID_SAVE, wDlgZVAdr::OnSave)
  EVT_BUTTON(wDlgZVAdr::ID_HELP, wDlgZVAdr::OnHelp)
  EVT_MENU(wDlgZVAdr::ID_HELP, wDlgZVAdr::OnHelp)
wxEND_EVENT_TABLE()
// clang-format on

wDlgZVAdr::wDlgZVAdr(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                     const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style, "dialog"), m_Data(data) {
  Bind(wxEVT_CLOSE_WINDOW, &config::OnCloseWindow);
  CreateControls();
}

wDlgZVAdr::~wDlgZVAdr() = default;

// Builds the controls from top to bottom, then leaves size, title and help state to
// FinishClassicDialog, which needs the finished controls.
void wDlgZVAdr::CreateControls() {
  auto* panel = new wxPanel(this, ID_PANEL, wxPoint(0, 0), wxDefaultSize,
                            wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
  const double scale = FieldHeightScale(panel, kLayoutFieldHeight);
  // Only heights and y positions are scaled: at a scale of 1.5 the row at 42 moves to 63, while x
  // values stay as they are.
  auto y = [scale](int units) { return static_cast<int>(std::lround(units * scale)); };
  new wxStaticText(panel, ID_OLD_LABEL, Tr("alte_ip_adresse"),
                   wxPoint(kLabelX, y(kOldRowY + kLabelDrop)), wxDefaultSize, 0,
                   "alte_ip_adresse");
  m_ebOldIpAddress = new wxTextCtrl(panel, ID_OLD_ADDRESS, wxString(),
                                    wxPoint(kFieldX, y(kOldRowY)), wxSize(kFieldWidth, -1), 0,
                                    wxDefaultValidator, "m_ebOldIpAddress");
  // The present address is for comparison only; OnSave never reads this field.
  SetCtrlEditable(m_ebOldIpAddress, false);
  new wxStaticText(panel, ID_NEW_LABEL, Tr("neue_ip_adresse"),
                   wxPoint(kLabelX, y(kNewRowY + kLabelDrop)), wxDefaultSize, 0,
                   "neue_ip_adresse");
  m_ebNewIpAddress = new wxTextCtrl(panel, ID_NEW_ADDRESS, wxString(),
                                    wxPoint(kFieldX, y(kNewRowY)), wxSize(kFieldWidth, -1), 0,
                                    wxDefaultValidator, "m_ebNewIpAddress");
  // The buttons grow with the scale but are never lower than 25 pixels.
  const wxSize button(kButtonWidth, std::max(kButtonHeight, y(kButtonHeight)));
  int x = kLabelX;
  m_btClose = new wxButton(panel, ID_CLOSE, Tr("schliessen"), wxPoint(x, y(kButtonRowY)), button,
                           0, wxDefaultValidator, "m_btClose");
  // The buttons start at 10, 165 and 320; the last ends at 470, which leaves 10 of the client
  // width 480.
  x += kButtonWidth + kButtonGap;
  m_btSave = new wxButton(panel, ID_SAVE, Tr("im_zuvalon_speichern"), wxPoint(x, y(kButtonRowY)),
                          button, 0, wxDefaultValidator, "m_btSave");
  x += kButtonWidth + kButtonGap;
  m_btHelp = new wxButton(panel, ID_HELP, Tr("hilfe (f1)"), wxPoint(x, y(kButtonRowY)), button, 0,
                          wxDefaultValidator, "m_btHelp");
  // wxDialog ends the dialog itself for its escape id, so the close button has no entry in the
  // event table.
  SetEscapeId(ID_CLOSE);

  // This also replaces the title passed to the constructor.
  FinishClassicDialog(*this, *panel, wxSize(kClientWidth, y(kClientHeight)), *m_btHelp,
                      m_Data.HasHelp(), ID_HELP);
  FitWindowToTexts(this);
  Centre(wxBOTH);
}

void wDlgZVAdr::OnInitDialog(wxInitDialogEvent&) {
  // Both fields start with the same address, so the user can change just the part that differs.
  SetCtrlIpAddress(m_ebOldIpAddress, m_IpAddress);
  SetCtrlIpAddress(m_ebNewIpAddress, m_IpAddress);
  // The address to type, not the one only shown above it (which GTK would
  // focus as the first field).
  m_ebNewIpAddress->SetFocus();
}

void wDlgZVAdr::OnSave(wxCommandEvent&) {
  // The address goes to the adapter as its new one: text that is no
  // address, and the two addresses no adapter can take, are refused here
  // (named as the parameter dialog names its address fields) rather than
  // sent as 0.0.0.0.
  const wxString label = FieldLabelText(FindWindow(ID_NEW_LABEL));
  std::uint32_t address = 0;
  // Text that is no address ends the save here, with the dialog still open and m_IpAddress
  // unchanged.
  if (!CheckAdapterAddressField(this, m_ebNewIpAddress, label, &address)) return;
  // Judges the parsed number, which can be a well-formed address and still not one an adapter can
  // have.
  const base::AddressFault fault = base::CheckAdapterAddress(address);
  if (fault != base::AddressFault::kNone) {
    RefuseField(this, m_ebNewIpAddress, HostAddressText(label, fault));
    return;
  }
  m_IpAddress = address;
  EndModal(kResultSaved);
}

void wDlgZVAdr::OnHelp(wxCommandEvent&) {
  // A menu event with ID_HELP also leads here, and a disabled button does not stop that one, so
  // the button's state is asked.
  if (m_btHelp->IsEnabled() ) m_Data.ShowHelp(kHelpPage);
}

}  // namespace config
