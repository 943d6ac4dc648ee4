/*
 * Builds an entry dialog from a table of controls, fills it once and lets OK close it only after
 * the fields pass their checks. The constructor creates and scales the controls but loads nothing;
 * the first init event runs LoadEntry and ApplyModes of the derived class and then remembers the
 * loaded texts. OK runs CheckEntry before StoreEntry, and numbers taken by the checks wait in a
 * map until StoreNumber fetches them. Controls are reached by id through the panel, and a row is a
 * vector of such ids.
 */
#include "config/frame/conn_entry_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "config/frame/field_refusal.h"
#include "config/frame/choice_lists.h"
#include "config/frame/control_functions.h"
#include "config/model/format_check.h"
#include "config/frame/program_data.h"
#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"

namespace config {
namespace {

constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
// The height the tables give text fields and combos; taller native
// controls stretch every vertical position by the same factor.
constexpr int kTableFieldHeight = 21;
constexpr int kHelpPage = 0;
// Window names are looked up like labels; a name without a text stays.
constexpr const char* kOkName = "m_btOK";
constexpr const char* kCancelName = "m_btCancel";
constexpr const char* kHelpName = "m_btHelp";

}  // namespace

// Gives the class wxWidgets type information without a factory, since its pure virtual methods
// rule out creating it by name.
wxIMPLEMENT_ABSTRACT_CLASS(wConnEntryDialog, wxDialog);

// clang-format off
wxBEGIN_EVENT_TABLE(wConnEntryDialog, wxDialog)
  EVT_INIT_DIALOG(wConnEntryDialog::OnInitDialog)
  EVT_BUTTON(kEntryHelpId, wConnEntryDialog::OnEntryHelp)
  EVT_BUTTON(kEntryResultOk, wConnEntryDialog::OnOK)
wxEND_EVENT_TABLE()
// clang-format on

wConnEntryDialog::wConnEntryDialog(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                                   const wxPoint& pos, const wxSize& size, long style,
                                   const EntryLayout& layout)
    : wxDialog(parent, id, title, pos, size, style, "dialog"), m_Data(data) {
  Bind(wxEVT_CLOSE_WINDOW, &config::OnCloseWindow);
  // Build comes first because the label fitting and m_btHelp below need the controls it creates.
  // The entry is not loaded here: a constructor cannot reach the derived class's LoadEntry.
  Build(layout);
  FitLabelsToText(this);
  const bool help = m_Data.HasHelp();
  AddHelpAccelerator(this, kEntryHelpId, help);
  m_btHelp->Enable(help);
}

wConnEntryDialog::~wConnEntryDialog() = default;

// Rounds to the nearest pixel, halves away from zero: with a factor of 1.5 a table y of 25 gives
// 37.5 and so 38.
int wConnEntryDialog::ScaleY(int y) const { return static_cast<int>(std::lround(y * m_YScale)); }

void wConnEntryDialog::Build(const EntryLayout& layout) {
  // The panel starts with the table's unscaled height because it must exist before the scale can
  // be measured on it; the scaled height is set at the end of Build.
  m_Panel = new wxPanel(this, layout.panelId, wxPoint(0, 0),
                        wxSize(layout.panelWidth, layout.panelHeight),
                        wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
  m_YScale = FieldHeightScale(m_Panel, kTableFieldHeight);
  // Creation order is also the tab order, so the order of the table counts, and the buttons made
  // after the loop come last.
  for (std::size_t i = 0; i < layout.count; ++i) {
    const CtrlSpec& c = layout.ctrls[i];
    const wxPoint pos(c.x, ScaleY(c.y));
    const wxString name = Tr(c.name);
    const wxString label = c.label != nullptr ? Tr(c.label) : wxString();
    switch (c.kind) {
      case CtrlKind::Label:
        new wxStaticText(m_Panel, c.id, label, pos, wxDefaultSize, 0, name);
        break;
      case CtrlKind::Group:
        new wxStaticBox(m_Panel, c.id, label, pos, wxSize(c.w, ScaleY(c.h)), 0, name);
        break;
      case CtrlKind::Text: {
        // Both filters can be locals because the text control keeps its own clone of the validator
        // it is given. The casts give the branches one common reference type, so the chosen filter
        // is not copied down to its base class.
        const wxTextValidator numeric(wxFILTER_NUMERIC);
        const wxHexValidator hex;
        const wxValidator& filter =
            c.filter == CtrlFilter::Numeric ? static_cast<const wxValidator&>(numeric)
            : c.filter == CtrlFilter::Hex   ? static_cast<const wxValidator&>(hex)
                                            : wxDefaultValidator;
        new wxTextCtrl(m_Panel, c.id, wxString(), pos, wxSize(c.w, wxDefaultCoord), 0, filter,
                       name);
        break;
      }
      case CtrlKind::Combo:
        new wxComboBox(m_Panel, c.id, wxString(), pos, wxSize(c.w, wxDefaultCoord), 0, nullptr,
                       wxCB_READONLY, wxDefaultValidator, name);
        break;
      case CtrlKind::Radio:
      case CtrlKind::RadioFirst:
        // wxRB_GROUP starts a new group, and the radio buttons that follow without it join that
        // group. A table must therefore open each set of choices with RadioFirst, or the set
        // merges with the one before it.
        new wxRadioButton(m_Panel, c.id, label, pos, wxSize(c.w, wxDefaultCoord),
                          c.kind == CtrlKind::RadioFirst ? wxRB_GROUP : 0, wxDefaultValidator,
                          name);
        break;
      case CtrlKind::Check:
        new wxCheckBox(m_Panel, c.id, label, pos, wxSize(c.w, wxDefaultCoord), 0,
                       wxDefaultValidator, name);
        break;
    }
  }
  const int by = ScaleY(layout.buttonsY);
  // The height grows with the scale but never falls below 25: a factor of 1.2 gives 30, while 0.8
  // would give 20 and is raised to 25.
  const wxSize bs(kButtonWidth, std::max(kButtonHeight, ScaleY(kButtonHeight)));
  m_btOK = new wxButton(m_Panel, kEntryResultOk, Tr("ok"), wxPoint(layout.buttonsX[0], by), bs, 0,
                        wxDefaultValidator, Tr(kOkName));
  m_btCancel =
      new wxButton(m_Panel, kEntryResultCancel, Tr("abbrechen"), wxPoint(layout.buttonsX[1], by),
                   bs, 0, wxDefaultValidator, Tr(kCancelName));
  m_btHelp = new wxButton(m_Panel, kEntryHelpId, Tr("hilfe (f1)"), wxPoint(layout.buttonsX[2], by),
                          bs, 0, wxDefaultValidator, Tr(kHelpName));
  m_btOK->SetDefault();

  // Only vertical measures are scaled; widths and x positions come straight from the table.
  const wxSize panel(layout.panelWidth, ScaleY(layout.panelHeight));
  m_Panel->SetSize(panel);
  Move(8, 8);
  SetClientSize(panel);
  SetTitle(Tr(layout.titleKey));
  CentreOnParent(wxBOTH);
}

// Gives null for an id the panel does not hold. The typed lookups below pass that null on and also
// give null when the control is of another class, so a wrong id shows up as a missing control.
wxWindow* wConnEntryDialog::Ctrl(int id) const { return m_Panel->FindWindow(id); }
wxTextCtrl* wConnEntryDialog::Text(int id) const { return dynamic_cast<wxTextCtrl*>(Ctrl(id)); }
wxComboBox* wConnEntryDialog::Combo(int id) const { return dynamic_cast<wxComboBox*>(Ctrl(id)); }
wxStaticText* wConnEntryDialog::Label(int id) const {
  return dynamic_cast<wxStaticText*>(Ctrl(id));
}
wxCheckBox* wConnEntryDialog::Check(int id) const { return dynamic_cast<wxCheckBox*>(Ctrl(id)); }
wxRadioButton* wConnEntryDialog::Radio(int id) const {
  return dynamic_cast<wxRadioButton*>(Ctrl(id));
}

// Ids without a control are skipped, so one row list can serve layouts that lack some of them. On
// equal heights the first control listed wins; null means that none of the ids exists.
wxWindow* wConnEntryDialog::RowTopWindow(const std::vector<int>& row) const {
  wxWindow* top = nullptr;
  for (int id : row) {
    wxWindow* w = Ctrl(id);
    if (w != nullptr && (top == nullptr || w->GetPosition().y < top->GetPosition().y)) top = w;
  }
  return top;
}

// A row without controls also reports 0, which cannot be told from a row at the very top.
int wConnEntryDialog::RowTop(const std::vector<int>& row) const {
  wxWindow* top = RowTopWindow(row);
  return top != nullptr ? top->GetPosition().y : 0;
}

int wConnEntryDialog::RowDistance(const std::vector<int>& upper,
                                  const std::vector<int>& lower) const {
  wxWindow* a = RowTopWindow(upper);
  wxWindow* b = RowTopWindow(lower);
  // With either row missing there is nothing to measure, and a distance of 0 makes CollapseRows
  // close no gap for it.
  if (a == nullptr || b == nullptr) return 0;
  int dy = 0;
  GetWindowOffset(b, a, &dy);
  return dy;
}

void wConnEntryDialog::MoveRow(const std::vector<int>& row, int dy) {
  if (dy == 0) return;
  for (int id : row) MoveWindowBy(Ctrl(id), 0, dy);
}

void wConnEntryDialog::ShowRow(const std::vector<int>& row, bool show) {
  for (int id : row)
    if (wxWindow* w = Ctrl(id)) w->Show(show);
}

// Moves the same three ids that CollapseRows appends as its last row, so a dialog that uses both
// shifts the buttons twice.
void wConnEntryDialog::MoveButtons(int dy) {
  MoveRow({kEntryResultOk, kEntryResultCancel, kEntryHelpId}, dy);
}

// A positive dy makes the panel and the dialog lower; the controls keep their places, so rows must
// be moved separately.
void wConnEntryDialog::ShrinkBy(int dy) {
  if (dy == 0) return;
  ResizeWindowBy(m_Panel, 0, -dy);
  // Through the client size: wxGTK keeps the outer size of a window not
  // yet shown from its first client size and restores it when it appears.
  SetClientSize(m_Panel->GetSize());
}

// Walks the rows from top to bottom and adds up the height of the hidden blocks in shift. With
// tops at 10, 40, 70 and the buttons at 110, hiding the second and third row gives 110 - 40 = 70:
// the buttons move up to 40 and the dialog loses 70.
int wConnEntryDialog::CollapseRows(const std::vector<std::vector<int>>& rowsIn,
                                   const std::vector<bool>& hiddenIn) {
  std::vector<std::vector<int>> rows = rowsIn;
  rows.push_back({kEntryResultOk, kEntryResultCancel, kEntryHelpId});
  std::vector<bool> hidden = hiddenIn;
  // A shorter list of flags is padded with visible rows. The buttons' flag is then forced to
  // false, which also ends the inner search for the next visible row before it can run past the
  // vector.
  hidden.resize(rows.size(), false);
  hidden.back() = false;
  int shift = 0;
  std::size_t i = 0;
  while (i < rows.size()) {
    if (!hidden[i]) {
      MoveRow(rows[i], -shift);
      ++i;
      continue;
    }
    std::size_t j = i;
    while (hidden[j]) ++j;  // the buttons' row is never hidden
    // Rows move only below a hidden block, so the block and the row under
    // it still hold their built distance here.
    shift += RowDistance(rows[i], rows[j]);
    // The whole block is hidden at once and the walk goes on at row j, which is visible and is
    // moved by the new shift in the next round.
    for (std::size_t k = i; k < j; ++k) ShowRow(rows[k], false);
    i = j;
  }
  ShrinkBy(shift);
  return shift;
}

wxString wConnEntryDialog::LabelText(int labelId) const { return FieldLabelText(Ctrl(labelId)); }

bool wConnEntryDialog::Refuse(int fieldId, const wxString& message) {
  return RefuseField(this, Ctrl(fieldId), message);
}

bool wConnEntryDialog::CheckNumber(int fieldId, int labelId, NumberRange range,
                                   NumberReading reading) {
  wxTextCtrl* field = Text(fieldId);
  std::int64_t value = 0;
  if (!CheckNumberField(this, field, LabelText(labelId), range, reading, true, &value))
    return false;
  // An empty field stores the entry's reset value (the trimmed reading's 0).
  m_CheckedNumbers.erase(fieldId);
  // With the other readings an accepted empty field leaves no number in the map, so StoreNumber
  // does not write a 0 for it.
  if (field != nullptr && (reading == NumberReading::Trimmed || !field->GetValue().empty()))
    m_CheckedNumbers[fieldId] = value;
  return true;
}

// The number checked on this OK goes first; only without one does the loaded number count, and
// then only while the field still shows it. False tells StoreNumber to leave the record alone.
bool wConnEntryDialog::CheckedNumber(int fieldId, std::int64_t* value) const {
  const auto it = m_CheckedNumbers.find(fieldId);
  if (it != m_CheckedNumbers.end()) {
    *value = it->second;
    return true;
  }
  return ShowsLoadedNumber(Text(fieldId), value);
}

// Unlike CheckNumber this keeps no number in the map, so the dialog has to read the field itself
// when it stores.
bool wConnEntryDialog::CheckHexNumber(int fieldId, int labelId, NumberRange range) {
  return CheckHexNumberField(this, Text(fieldId), LabelText(labelId), range, true);
}

bool wConnEntryDialog::RefuseRange(int fieldId, int labelId, const wxString& lo,
                                   const wxString& hi) {
  return RefuseFieldRange(this, Ctrl(fieldId), LabelText(labelId), lo, hi);
}

// The code changes only when an item is selected and yields a family of 0 or more; the start value
// of -1 stands for no family.
void wConnEntryDialog::StoreSelectedFamily(wxComboBox* combo, std::uint8_t& code) {
  std::int32_t family = -1;
  if (combo != nullptr && combo->GetSelection() != wxNOT_FOUND &&
      GetSelectedCpuFamily(combo, &family) && family >= 0)
    code = static_cast<std::uint8_t>(family);
}

bool wConnEntryDialog::CheckLength(int fieldId, int labelId, std::size_t maxChars) {
  return CheckLengthField(this, Text(fieldId), LabelText(labelId), maxChars);
}

bool wConnEntryDialog::CheckHostAddress(int fieldId, int labelId, std::size_t maxChars) {
  // An untouched address passes before any parsing, so an entry with an unusual stored address can
  // still be confirmed.
  if (Text(fieldId) == nullptr || ShowsLoadedText(Text(fieldId))) return true;
  // A text the field cannot hold is refused as too long, whatever else it is.
  std::string stored;
  const base::AddressFault fault = base::CheckHostAddress(ToCodePage(Text(fieldId)->GetValue()), stored);
  // With a fault there is no normalised address to measure, so the typed text without its outer
  // blanks is measured instead. The length is judged before the fault is reported.
  if (fault != base::AddressFault::kNone) stored = ToCodePage(Text(fieldId)->GetValue().Strip(wxString::both));
  if (CheckTextLength(stored, maxChars) != FieldStatus::Ok)
    return Refuse(fieldId, TooLongText(LabelText(labelId), maxChars));
  return fault == base::AddressFault::kNone || Refuse(fieldId, HostAddressText(LabelText(labelId), fault));
}

// Relies on CheckHostAddress having accepted the field on the same OK, as no error is reported
// here.
void wConnEntryDialog::StoreHostAddress(int fieldId, char* buffer, std::size_t size) const {
  if (!ShowsLoadedText(Text(fieldId))) GetCtrlHostAddressBuf(Text(fieldId), buffer, size);
}

void wConnEntryDialog::StoreHostAddress(int fieldId, wxString& out) const {
  if (!ShowsLoadedText(Text(fieldId))) GetCtrlHostAddress(Text(fieldId), &out);
}

bool wConnEntryDialog::CheckIpAddress(int fieldId, int labelId) {
  return CheckIpAddressField(this, Text(fieldId), LabelText(labelId));
}

bool wConnEntryDialog::CheckTsap(int fieldId, int labelId) {
  wxTextCtrl* field = Text(fieldId);
  if (field == nullptr) return true;
  const FieldStatus status = CheckHexBytes(ToUtf8(field->GetValue()), kTsapMaxBytes);
  if (status == FieldStatus::Ok) return true;
  // Pasted text passes the field's filter: a letter that is no hex digit.
  if (status == FieldStatus::OutOfRange)
    return Refuse(fieldId, TrFormat("tsap_hex_ungueltig", LabelText(labelId)));
  // The "sd" lists the argument types in order, the label as a string and the limit as an int,
  // hence the cast.
  const std::string label = ToUtf8(LabelText(labelId));
  return Refuse(fieldId,
                FromUtf8(FormatTranslated(ToUtf8(Tr("tsap_zu_lang")), "tsap_zu_lang", "sd",
                                          label.c_str(), static_cast<int>(kTsapMaxBytes))));
}

bool wConnEntryDialog::Show(bool show) {
  // Initialised before the window appears: a toolkit that sizes a shown
  // window asynchronously would otherwise undo the collapse.
  if (show && !m_bInitialised) InitDialog();
  return wxDialog::Show(show);
}

void wConnEntryDialog::OnInitDialog(wxInitDialogEvent&) {
  // Replaces the toolkit's default, so the validators never transfer data.
  if (m_bInitialised) return;
  // Set before loading, so a failed LoadEntry is not tried again and a later init event changes
  // nothing. Without the flag the row number would be added to the title a second time.
  m_bInitialised = true;
  if (!LoadEntry()) return;
  ApplyModes();
  // What the entry holds is kept while untouched, also outside a range.
  RememberLoadedTexts(this);
  // Fitting and centring wait until ApplyModes has hidden its rows, because only then is the final
  // size known.
  FitWindowToTexts(this);
  CentreOnParent(wxBOTH);
  // The number follows the title with no separator: row 3 adds just "3". m_nRow must be set before
  // the dialog is first shown, or the title ends in -1.
  SetTitle(GetTitle() + wxString::Format("%d", m_nRow));
}

void wConnEntryDialog::OnOK(wxCommandEvent&) {
  // An earlier OK that was refused may have left numbers behind; without the clearing, a field not
  // checked this time could store its old one.
  m_CheckedNumbers.clear();
  if (!CheckEntry()) return;
  StoreEntry();
  EndModal(kEntryResultOk);
}

void wConnEntryDialog::OnEntryHelp(wxCommandEvent&) {
  m_Data.ShowHelp(kHelpPage);
}

}  // namespace config
