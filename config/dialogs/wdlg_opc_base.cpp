/*
 * Carries what the derived OPC dialogs share. Their constructors place controls through the Add
 * helpers and end with FinishLayout; the init event then loads the values through
 * TransferToControls, and OK ends the dialog only when TransferFromControls returns true. The
 * check helpers refuse a value before anything is stored, while the store helpers return no
 * result, so the checks have to run first. For passwords, the modified flag of the text field
 * decides whether its content is the stored encoded form or newly typed clear text.
 */
#include "config/dialogs/wdlg_opc_base.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <cmath>

#include "config/frame/field_refusal.h"
#include "config/frame/clear_image.h"
#include "config/frame/control_functions.h"
#include "config/frame/panel_texts.h"
#include "config/model/opc_data.h"
#include "config/model/text_parsers.h"
#include "config/frame/program_data.h"
#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"

namespace config {
namespace {

// The field height on which the fixed vertical positions are based; FieldHeightScale gets it to
// work out the stretch.
constexpr int kLayoutFieldHeight = 21;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kChooserButtonSize = 25;
constexpr int kChooserGap = 5;

}  // namespace

wxIMPLEMENT_ABSTRACT_CLASS(wDlgOpcBase, wxDialog);

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgOpcBase, wxDialog)
  EVT_BUTTON(kOpcHelpId, wDlgOpcBase::OnHelp)
  EVT_MENU(kOpcHelpId, wDlgOpcBase::OnHelp)
  EVT_INIT_DIALOG(wDlgOpcBase::OnInitDialog)
  EVT_BUTTON(kOpcOkId, wDlgOpcBase::OnOK)
wxEND_EVENT_TABLE()
// clang-format on

wDlgOpcBase::wDlgOpcBase(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style, "dialog"), m_Data(data) {
  Bind(wxEVT_CLOSE_WINDOW, &config::OnCloseWindow);
  m_Panel = new wxPanel(this, kOpcPanelId, wxPoint(0, 0), wxDefaultSize,
                        wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
  // Has to be set before the first control is added, because each Add helper places its control
  // through ScaleY.
  m_YScale = FieldHeightScale(m_Panel, kLayoutFieldHeight);
}

// The panel and its controls are child windows that wxWidgets destroys with the dialog; the raw
// pointers own nothing.
wDlgOpcBase::~wDlgOpcBase() = default;

// Rounds to the nearest pixel: with a scale of 1.5, 25 becomes 37.5 and then 38. Horizontal
// positions are not scaled.
int wDlgOpcBase::ScaleY(int y) const { return static_cast<int>(std::lround(y * m_YScale)); }

wxStaticText* wDlgOpcBase::AddLabel(int id, const char* key, int x, int y, int w, long style) {
  // A width of 0 leaves the label at the natural size of its translated text.
  const wxSize size = w > 0 ? wxSize(w, wxDefaultCoord) : wxDefaultSize;
  return new wxStaticText(m_Panel, id, Tr(key), wxPoint(x, ScaleY(y)), size, style, key);
}

wxStaticBox* wDlgOpcBase::AddGroup(int id, const char* key, int x, int y, int w, int h) {
  return new wxStaticBox(m_Panel, id, Tr(key), wxPoint(x, ScaleY(y)), wxSize(w, ScaleY(h)), 0,
                         "groupBox");
}

wxTextCtrl* wDlgOpcBase::AddText(int id, const char* name, int x, int y, int w, long style,
                                 const wxValidator& validator, unsigned long maxLength) {
  auto* text = new wxTextCtrl(m_Panel, id, wxString(), wxPoint(x, ScaleY(y)),
                              wxSize(w, wxDefaultCoord), style, validator, name);
  // A maxLength of 0 leaves the field without a limit of its own.
  if (maxLength > 0) text->SetMaxLength(maxLength);
  // A number field shows as many digits as it takes whole (digits are
  // equally wide).
  const auto* filter = dynamic_cast<const wxTextValidator*>(&validator);
  if (maxLength > 0 && filter != nullptr && filter->HasFlag(wxFILTER_NUMERIC))
    FitFieldToValue(text, wxString('0', maxLength));
  // A path field that only shows what its chooser took never takes the
  // dialog's first focus nor a tab stop: its chooser button does.
  if ((style & wxTE_READONLY) != 0 && (style & wxTE_MULTILINE) == 0) text->DisableFocusFromKeyboard();
  return text;
}

wxButton* wDlgOpcBase::AddButton(int id, const char* key, int x, int y, const char* name) {
  return new wxButton(m_Panel, id, Tr(key), wxPoint(x, ScaleY(y)),
                      wxSize(kButtonWidth, std::max(kButtonHeight, ScaleY(kButtonHeight))), 0,
                      wxDefaultValidator, name);
}

void wDlgOpcBase::AddChooserButtons(int selId, const char* selLabel, const char* selName,
                                    int clearId, const char* clearName, int x, int y,
                                    wxButton** sel, wxBitmapButton** clear) {
  // Only the height is stretched; the width stays 25, so the clear button starts 30 to the right
  // of x.
  const wxSize size(kChooserButtonSize, ScaleY(kChooserButtonSize));
  *sel = new wxButton(m_Panel, selId, selLabel, wxPoint(x, ScaleY(y)), size, kChooserStyle,
                      wxDefaultValidator, selName);
  *clear = new wxBitmapButton(m_Panel, clearId, ClearImage(),
                              wxPoint(x + kChooserButtonSize + kChooserGap, ScaleY(y)), size,
                              wxBU_AUTODRAW, wxDefaultValidator, clearName);
}

wxString wDlgOpcBase::ChooseFile(const char* captionKey, const char* wildcardKey, long style) {
  wxFileDialog dialog(this, Tr(captionKey), wxString(), wxString(), Tr(wildcardKey), style,
                      wxDefaultPosition, wxDefaultSize, "filedlg");
  return dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString();
}

void wDlgOpcBase::FinishLayout(int width, int height, const char* titleKey) {
  const wxSize client(width, ScaleY(height));
  m_Panel->SetSize(client);
  SetClientSize(client);
  SetTitle(Tr(titleKey));
  const bool help = m_Data.HasHelp();
  AddHelpAccelerator(this, kOpcHelpId, help);
  // A derived dialog that creates no Help button leaves this null.
  if (m_btHelp != nullptr) m_btHelp->Enable(help);
  // Fitting can change the window's size, so centring comes last.
  FitWindowToTexts(this);
  CentreOnParent(wxBOTH);
}

// Null when the id is missing or belongs to another kind of control.
wxTextCtrl* wDlgOpcBase::Text(int id) const {
  return dynamic_cast<wxTextCtrl*>(m_Panel->FindWindow(id));
}

bool wDlgOpcBase::CheckNumber(int fieldId, int labelId, NumberRange range,
                              NumberReading reading) {
  return CheckNumberField(this, Text(fieldId), LabelOf(labelId), range, reading);
}

bool wDlgOpcBase::CheckTextField(int fieldId, int labelId, std::size_t maxChars) {
  return CheckLengthField(this, Text(fieldId), LabelOf(labelId), maxChars);
}

bool wDlgOpcBase::CheckLength(wxWindow* field, std::size_t length, int labelId,
                              std::size_t maxChars) {
  // The limit itself still fits: with kOpcMaxTextChars, 259 characters pass and 260 are refused.
  if (length <= maxChars) return true;
  return RefuseField(this, field, TooLongText(LabelOf(labelId), maxChars));
}

wxString wDlgOpcBase::LabelOf(int labelId) const {
  return FieldLabelText(m_Panel->FindWindow(labelId));
}

std::string wDlgOpcBase::NarrowPath(const wxString& path) {
  const wxCharBuffer bytes = path.mb_str(*wxConvFileName);
  // A conversion that yields no buffer gives an empty path instead of a null pointer.
  return bytes.data() != nullptr ? std::string(bytes.data()) : std::string();
}

bool wDlgOpcBase::CheckPasswordField(int fieldId, int labelId) {
  wxTextCtrl* field = Text(fieldId);
  // Counted in place: the clear text is not copied for the check.
  if (field == nullptr || !field->IsModified()) return true;
  if (!CheckLength(field, static_cast<std::size_t>(field->GetLastPosition()), labelId,
                   kOpcMaxTextChars))
    return false;
  // A character without its code-page byte would be encoded as "?".
  wxString typed = field->GetValue();
  // The result is kept so that the clear text can be wiped before a message box waits for the
  // user.
  const bool fits = FitsCodePage(typed);
  WipeString(typed);
  return fits || RefuseField(this, field, CodePageCharsText(LabelOf(labelId)));
}

void wDlgOpcBase::ShowStoredValue(wxTextCtrl* field, const wxString& value, unsigned long limit) {
  if (field == nullptr) return;
  // A stored text of 300 characters raises a limit of 250 to 300; a shorter one leaves it at 250.
  field->SetMaxLength(std::max(limit, static_cast<unsigned long>(value.length())));
  field->ChangeValue(value);
}

void wDlgOpcBase::ShowStoredPassword(wxTextCtrl* field, const char (&stored)[kOpcPathSize]) {
  field->ChangeValue(FromCodePage(stored, kOpcPathSize));
  // Resets the modified flag that CheckPasswordField and StoreChangedPassword ask. Without it the
  // encoded form could be taken for typed text and encoded a second time.
  field->DiscardEdits();
}

void wDlgOpcBase::StoreChangedPassword(wxTextCtrl* field, OpcPasswordKind kind,
                                       char (&stored)[kOpcPathSize], const char* errorKey) {
  // An emptied field counts as modified, so its empty text is encoded too.
  if (field == nullptr || !field->IsModified()) return;
  wxString shown = field->GetValue();
  std::string typed = ToCodePage(shown);
  // Overwrites the clear text in place as soon as the code-page copy exists; that copy is wiped
  // after the encoding, before any message.
  for (auto it = shown.begin(); it != shown.end(); ++it) *it = wxUniChar(0);
  OpcUtility* utility = m_Data.Utility();
  // No utility counts as a failed encoding.
  const bool ok = utility != nullptr && EncodeOpcPassword(*utility, kind, typed, stored);
  WipeText(typed);
  // The caller is not told of the failure, only the user is.
  if (!ok) ShowErrorMessage(Tr(errorKey), this);
}

// Checks no range: a typed 70000 would be stored, so CheckNumber with kPortRange belongs before
// it.
void wDlgOpcBase::StorePort(wxTextCtrl* field, std::int32_t& port) {
  std::int32_t value = 0;
  if (field != nullptr && ParseWholeDecimal(ToUtf8(field->GetValue()), value)) port = value;
}

void wDlgOpcBase::OnInitDialog(wxInitDialogEvent&) {
  // The init event comes after construction, so this virtual call reaches the derived dialog's
  // version.
  TransferToControls();
  // The stored values are kept while untouched, also outside a range.
  RememberLoadedTexts(this);
  // The first control the keyboard reaches: GTK would focus the first
  // field, also one that only shows a path.
  m_Panel->SetFocus();
}

void wDlgOpcBase::OnOK(wxCommandEvent&) {
  if (TransferFromControls()) EndModal(wxID_OK);
}

OpcSettings* wDlgOpcBase::Settings() const {
  OpcData* opc = m_Data.Opc();
  // Points at the program's own settings, not at a copy: what a dialog writes through it takes
  // effect at once.
  return opc != nullptr ? opc->GetOpcSettings() : nullptr;
}

void wDlgOpcBase::OnHelp(wxCommandEvent&) { m_Data.ShowHelp(kOpcHelpPage); }

}  // namespace config
