/*
 * Shows the members of one bus parameter set as rows of number fields and writes them back on OK.
 * The kRows table drives all of it: building the controls, filling them, checking ranges and
 * storing, with each member reached by its byte offset and width. The opener sets m_profile and
 * m_busPara before the dialog runs, because OnInitDialog reads them to fill the fields and to
 * decide whether they can be edited. OnOK checks every field before it writes the first one, so a
 * refused value leaves the set unchanged.
 */
#include "config/frame/wdlg_buspara.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include "config/frame/conn_entry_dialog.h"
#include "config/frame/control_functions.h"
#include "config/frame/field_refusal.h"
#include "config/model/field_checks.h"
#include "config/frame/program_data.h"
#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"
#include "config/frame/panel_build.h"

namespace config {
namespace {

constexpr int kHelpPage = 0;

// One row: label, field, unit label (0: none), where its member lies in the
// set and how many bytes it has.
struct BusRow {
  int labelId;
  const char* labelKey;
  int fieldId;
  const char* fieldName;
  int unitId;
  const char* unitName;
  std::size_t offset;
  std::size_t width;
};

// The order here is the order on screen and the tab order. The width must equal the member's size
// in BusParamSet: it sets both the number of bytes copied and the largest value allowed.
constexpr BusRow kRows[] = {
    {1354, "dp_tslot", 1355, "m_ebTslot", 1356, "dp_tbit0", offsetof(bus::BusParamSet, tslot), 2},
    {1357, "dp_max_tsdr", 1358, "m_ebMaxTsdr", 1359, "dp_tbit1",
     offsetof(bus::BusParamSet, maxTsdr), 2},
    {1360, "dp_min_tsdr", 1361, "m_ebMinTsdr", 1362, "dp_tbit2",
     offsetof(bus::BusParamSet, minTsdr), 2},
    {1363, "dp_tset", 1364, "m_ebTset", 1365, "dp_tbit3", offsetof(bus::BusParamSet, tset), 1},
    {1366, "dp_tqui", 1367, "m_ebTqui", 1368, "dp_tbit4", offsetof(bus::BusParamSet, tqui), 1},
    {1369, "dp_gap_faktor", 1370, "m_ebGapFaktor", 0, nullptr,
     offsetof(bus::BusParamSet, gapFactor), 1},
    {1371, "dp_retry_limit", 1372, "m_ebRetryLimit", 1373, "dp_tbit6",
     offsetof(bus::BusParamSet, retryLimit), 1},
    {1374, "dp_ttr", 1375, "m_ebTtr", 1376, "dp_tbit7", offsetof(bus::BusParamSet, ttr), 4},
};

// Layout in table units (y stretched by the toolkit's field height).
constexpr int kMargin = 10;
// Row n starts at kMargin + n * kRowHeight, so the third row (n = 2) lies at 10 + 2 * 26 = 62
// units before stretching.
constexpr int kRowHeight = 26;
constexpr int kFieldX = 240;
constexpr int kFieldWidth = 90;
constexpr int kUnitX = 340;
constexpr int kPanelWidth = 410;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 15;

// Largest unsigned value of a member: 255 for 1 byte, 65535 for 2, 4294967295 for 4. The width
// must stay below 8, as shifting a 64-bit value by 64 bits is undefined.
std::uint64_t MaxOfWidth(std::size_t width) { return (std::uint64_t{1} << (8 * width)) - 1; }

std::uint64_t ReadMember(const bus::BusParamSet& set, const BusRow& row) {
  // The copy fills only the low bytes, so the rest must already be zero.
  std::uint64_t v = 0;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(&set) + row.offset, row.width);
  return v;  // little-endian hosts only: every target of this program is one
}

// Copies only the low bytes of v: 300 into a 1-byte member would become 44. CheckFields has to
// refuse such numbers before this runs.
void WriteMember(bus::BusParamSet& set, const BusRow& row, std::uint64_t v) {
  std::memcpy(reinterpret_cast<unsigned char*>(&set) + row.offset, &v, row.width);
}

// The whole text as an unsigned decimal number (blanks and "+" before the
// digits); false for anything else.
bool ParseWhole(const std::string& text, std::uint64_t& value) {
  std::size_t pos = 0;
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])) != 0) ++pos;
  if (pos < text.size() && text[pos] == '+') ++pos;
  const std::size_t start = pos;
  std::uint64_t v = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    v = v * 10 + static_cast<std::uint64_t>(text[pos] - '0');
    // Checked after each digit, so v never exceeds 4294967295 before the next step, and times ten
    // plus nine still fits 64 bits. "4294967296" fails here.
    if (v > MaxOfWidth(sizeof(std::uint32_t))) return false;
  }
  // Refuses a text without digits and one with anything behind them: " +12" gives 12, while "12 "
  // and "1.5" fail. The caller's value is then left alone.
  if (pos == start || pos != text.size()) return false;
  value = v;
  return true;
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgBuspara, wxDialog)
  EVT_INIT_DIALOG(wDlgBuspara::OnInitDialog)
  EVT_BUTTON(wDlgBuspara::kHelpId, wDlgBuspara::OnHelp)
  EVT_BUTTON(wDlgBuspara::kResultOk, wDlgBuspara::OnOK)
wxEND_EVENT_TABLE()
// clang-format on

wDlgBuspara::wDlgBuspara(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& /*title*/,
                         const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, Tr("erweiterte_busparameter_einstellung"), pos, size, style, "dialog"), m_Data(data) {
  Bind(wxEVT_CLOSE_WINDOW, &config::OnCloseWindow);
  // The controls must exist before the labels are fitted and the help button is enabled below.
  Build();
  FitLabelsToText(this);
  const bool help = m_Data.HasHelp();
  AddHelpAccelerator(this, kHelpId, help);
  m_btHelp->Enable(help);
}

wDlgBuspara::~wDlgBuspara() = default;

void wDlgBuspara::Build() {
  m_Panel = new wxPanel(this, kPanelId, wxPoint(0, 0), wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
                        "panel");
  const double scale = FieldHeightScale(m_Panel);
  // Only heights and vertical positions are scaled; the x values are used as they stand.
  auto y = [scale](int units) { return static_cast<int>(std::lround(units * scale)); };
  int row = 0;
  for (const BusRow& r : kRows) {
    const int top = kMargin + row * kRowHeight;
    new wxStaticText(m_Panel, r.labelId, Tr(r.labelKey), wxPoint(kMargin, y(top) + 3),
                     wxDefaultSize, 0, r.labelKey);
    // The numeric filter also lets signs and decimal points through, which is why OnOK parses the
    // text strictly again.
    new wxTextCtrl(m_Panel, r.fieldId, wxString(), wxPoint(kFieldX, y(top)),
                   wxSize(kFieldWidth, wxDefaultCoord), 0, wxTextValidator(wxFILTER_NUMERIC),
                   r.fieldName);
    if (r.unitId != 0)
      new wxStaticText(m_Panel, r.unitId, Tr("dp_tbit"), wxPoint(kUnitX, y(top) + 3),
                       wxDefaultSize, 0, r.unitName);
    ++row;
  }
  // Behind the last row plus one margin: with eight rows, 10 + 8 * 26 + 10 = 228 units before
  // stretching.
  const int by = y(kMargin + row * kRowHeight + kMargin);
  // The button height grows with the scale but never falls below 25 pixels.
  const wxSize bs(kButtonWidth, std::max(kButtonHeight, y(kButtonHeight)));
  int bx = kMargin;
  m_btOK = new wxButton(m_Panel, kResultOk, Tr("ok"), wxPoint(bx, by), bs, 0, wxDefaultValidator,
                        "m_btOK");
  bx += kButtonWidth + kButtonGap;
  m_btCancel = new wxButton(m_Panel, kResultCancel, Tr("abbrechen"), wxPoint(bx, by), bs, 0,
                            wxDefaultValidator, "m_btCancel");
  bx += kButtonWidth + kButtonGap;
  m_btHelp = new wxButton(m_Panel, kHelpId, Tr("hilfe (f1)"), wxPoint(bx, by), bs, 0,
                          wxDefaultValidator, "m_btHelp");
  m_btOK->SetDefault();
  const wxSize client(kPanelWidth, by + bs.y + y(kMargin));
  m_Panel->SetSize(client);
  SetClientSize(client);
  FitWindowToTexts(this);
  CentreOnParent(wxBOTH);
}

// Null when the panel has no such id or the control is no text field; the callers skip the row
// then.
wxTextCtrl* wDlgBuspara::Field(int id) const {
  return dynamic_cast<wxTextCtrl*>(m_Panel->FindWindow(id));
}

void wDlgBuspara::OnInitDialog(wxInitDialogEvent&) {
  const bool user = m_profile == static_cast<std::int32_t>(bus::kProfileUserDefined);
  const wxColour background = wxSystemSettings::GetColour(user ? wxSYS_COLOUR_WINDOW
                                                               : wxSYS_COLOUR_BTNFACE);
  for (const BusRow& r : kRows) {
    wxTextCtrl* field = Field(r.fieldId);
    if (field == nullptr) continue;
    // ChangeValue sets the text without sending a text event, so filling the fields does not look
    // like typing.
    field->ChangeValue(wxString::Format("%llu", static_cast<unsigned long long>(ReadMember(m_busPara, r))));
    field->SetEditable(user);
    field->SetBackgroundColour(background);
    // A field that only shows its value is no tab stop and takes no first
    // focus: the close button does.
    if (!user) field->DisableFocusFromKeyboard();
  }
  // The block's values are kept while untouched.
  RememberLoadedTexts(this);
  // With nothing to edit there is nothing to cancel, so the OK button alone stays and closes the
  // dialog.
  if (!user) {
    m_btCancel->Hide();
    m_btOK->SetLabel(Tr("schliessen"));
    m_btOK->SetFocus();
  }
}

// Stops at the first refused field, so the user sees one message at a time. The upper limit comes
// from the row's width, for example 255 for tset and 65535 for tslot.
bool wDlgBuspara::CheckFields() {
  for (const BusRow& r : kRows) {
    wxTextCtrl* field = Field(r.fieldId);
    if (field == nullptr) continue;
    const NumberRange range{0, static_cast<std::int64_t>(MaxOfWidth(r.width))};
    if (!CheckNumberField(this, field, FieldLabelText(FindWindow(r.labelId)), range)) return false;
  }
  return true;
}

void wDlgBuspara::OnOK(wxCommandEvent&) {
  // A set that was only shown ends with the cancel result, so the opener does not take it for an
  // edited one.
  if (m_profile != static_cast<std::int32_t>(bus::kProfileUserDefined)) {
    EndModal(kResultCancel);
    return;
  }
  if (!CheckFields()) return;
  for (const BusRow& r : kRows) {
    wxTextCtrl* field = Field(r.fieldId);
    std::uint64_t v = 0;
    // A text that is no whole number leaves its member as it was.
    if (field != nullptr && ParseWhole(ToUtf8(field->GetValue()), v)) WriteMember(m_busPara, r, v);
  }
  EndModal(kResultOk);
}

void wDlgBuspara::OnHelp(wxCommandEvent&) {
  m_Data.ShowHelp(kHelpPage);
}

}  // namespace config
