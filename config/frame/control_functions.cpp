/*
 * Carries values between the wx controls and plain caller variables. A setter formats its value as
 * text and hands it to the control; a getter takes the control's text, converts it to UTF-8 for
 * the number and byte parsers or to the code page for character buffers and host addresses, and
 * reports whether the result can be used. The combo helpers select through the shown text or a
 * checked row, and the list helpers keep a selection alive while a list is refilled. The message
 * functions end in one modal box whose parent falls back to the top window.
 */
#include "config/frame/control_functions.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/stockitem.h>
#include <wx/settings.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <cstring>
#include <string>

#include "base/address_rule.h"
#include "base/host_address.h"
#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"
#include "config/model/line_panel_rules.h"

namespace config {
namespace {

// Both letter cases are listed because the validators compare characters exactly.
constexpr const char* kHexChars = "0123456789ABCDEFabcdef";
constexpr const char* kDeviceCounts[] = {"4", "8", "16", "32", "64", "128", "256"};
constexpr const char* kStationAddresses[] = {"15", "31", "63", "126"};

// One string per character, the form in which SetIncludes takes its list.
wxArrayString CharList(const char* chars) {
  wxArrayString list;
  for (const char* c = chars; *c != '\0'; ++c) list.Add(wxString(*c));
  return list;
}

// Built at the first call and kept from then on. SelectComPort indexes this array with a port row,
// so its order has to stay that of ComPortRowText.
const wxArrayString& ComPorts() {
  static const wxArrayString ports = [] {
    wxArrayString list;
    for (int row = 0; row < kComPortRows; ++row) list.Add(FromUtf8(ComPortRowText(row)));
    return list;
  }();
  return ports;
}

// The old items go first, so a second fill replaces the list instead of doubling it. The selection
// goes with them: fill before selecting. The combo must not be null.
void Fill(wxComboBox* combo, const wxArrayString& items) {
  combo->Clear();
  combo->Append(items);
}

// Without a parent the box is tied to the application's top window, so that it does not open
// unowned behind the program; before the application object exists the parent stays null.
int ShowBox(const wxString& message, const wxString& caption, wxWindow* parent, long icon) {
  if (parent == nullptr && wxTheApp != nullptr) parent = wxTheApp->GetTopWindow();
  wxMessageDialog box(parent, message, caption, wxOK | icon);
  return box.ShowModal();
}

}  // namespace

// The style with both yes/no and cancel is tested first, since it would match either of the two
// later tests and leave one button with the system's text. The result is the button's id, such as
// wxID_YES.
int AskQuestion(wxWindow* parent, const wxString& message, const wxString& caption, long style) {
  wxMessageDialog box(parent, message, caption, style);
  const wxString cancel = wxGetStockLabel(wxID_CANCEL);
  if ((style & wxYES_NO) != 0 && (style & wxCANCEL) != 0)
    box.SetYesNoCancelLabels(wxGetStockLabel(wxID_YES), wxGetStockLabel(wxID_NO), cancel);
  else if ((style & wxYES_NO) != 0)
    box.SetYesNoLabels(wxGetStockLabel(wxID_YES), wxGetStockLabel(wxID_NO));
  else if ((style & wxCANCEL) != 0)
    box.SetOKCancelLabels(wxGetStockLabel(wxID_OK), cancel);
  return box.ShowModal();
}

// Any value but 0 sets the check, and GetCheckBox reads back 1 or 0: a stored 2 comes back as 1.
bool SetCheckBox(wxCheckBox* box, int value) {
  if (box == nullptr) return false;
  box->SetValue(value != 0);
  return true;
}

bool GetCheckBox(wxCheckBox* box, std::int32_t* out) {
  if (box == nullptr || out == nullptr) return false;
  *out = box->GetValue() ? 1 : 0;
  return true;
}

bool GetCtrlCheck(wxCheckBox* box, bool* out) {
  if (box == nullptr || out == nullptr) return false;
  *out = box->GetValue();
  return true;
}

// SetValue sends a text event, so the window's change handlers run for texts set here as they do
// for typing; ShowTsap uses ChangeValue where that is unwanted.
bool SetCtrlValue(wxTextCtrl* ctrl, const wxString& text) {
  if (ctrl == nullptr) return false;
  ctrl->SetValue(text);
  return true;
}

bool SetCtrlTextN(wxTextCtrl* ctrl, const char* chars, std::size_t count) {
  return SetCtrlValue(ctrl, FromCodePage(chars, count));
}

bool SetCtrlInt(wxTextCtrl* ctrl, int value) { return SetCtrlValue(ctrl, wxString::Format("%d", value)); }

bool SetCtrlLong(wxTextCtrl* ctrl, long value) {
  return SetCtrlValue(ctrl, wxString::Format("%ld", value));
}

// Capital digits without a leading zero: 10 shows as "A", 255 as "FF".
bool SetCtrlHexByte(wxTextCtrl* ctrl, std::uint8_t value) {
  return SetCtrlValue(ctrl, wxString::Format("%X", static_cast<unsigned>(value)));
}

bool SetCtrlIpAddress(wxTextCtrl* ctrl, std::uint32_t address) {
  // The field shows any address whole, the widest too.
  FitFieldToValue(ctrl, kWidestIpAddress);
  return SetCtrlValue(ctrl, FromUtf8(base::DottedAddressText(address)));
}

bool GetCtrlText(wxTextCtrl* ctrl, wxString* out) {
  if (ctrl == nullptr || out == nullptr) return false;
  *out = ctrl->GetValue();
  return true;
}

bool GetCtrlTextBuf(wxTextCtrl* ctrl, char* buffer, std::size_t size) {
  if (ctrl == nullptr || buffer == nullptr) return false;
  CopyString(buffer, ToCodePage(ctrl->GetValue()), size);
  return true;
}

namespace {

// The step the host address getters share: null controls and texts that NormalizeHostAddress
// refuses both give false. They pass a local string, so the caller's own output is untouched after
// a refusal.
bool HostAddressOf(wxTextCtrl* ctrl, std::string& stored) {
  return ctrl != nullptr && base::NormalizeHostAddress(ToCodePage(ctrl->GetValue()), stored);
}

}  // namespace

bool GetCtrlHostAddress(wxTextCtrl* ctrl, wxString* out) {
  std::string stored;
  if (out == nullptr || !HostAddressOf(ctrl, stored)) return false;
  *out = FromCodePage(stored.data(), stored.size());
  return true;
}

bool GetCtrlHostAddressBuf(wxTextCtrl* ctrl, char* buffer, std::size_t size) {
  std::string stored;
  if (buffer == nullptr || !HostAddressOf(ctrl, stored)) return false;
  CopyString(buffer, stored, size);
  return true;
}

std::string CtrlHostText(wxTextCtrl* ctrl, const char* stored, std::size_t size) {
  if (ctrl == nullptr) return {};
  if (stored != nullptr && ctrl->GetValue() == FromCodePage(stored, size))
    return std::string(stored, strnlen(stored, size));
  // A refused text is still returned as typed, so the lookup gets to decide on it and not this
  // function.
  std::string typed;
  if (!HostAddressOf(ctrl, typed)) typed = ToCodePage(ctrl->GetValue());
  return typed;
}

// The result comes back with the call, so a host name keeps the caller waiting until its lookup
// has ended.
bool GetCtrlReachedAddress(wxTextCtrl* ctrl, const char* stored, std::size_t size,
                           std::uint32_t* networkOrder) {
  if (ctrl == nullptr || networkOrder == nullptr) return false;
  return base::LookUpHostAddress(CtrlHostText(ctrl, stored, size).c_str(), networkOrder);
}

bool GetCtrlHexByte(wxTextCtrl* ctrl, std::uint8_t* out) {
  if (ctrl == nullptr || out == nullptr) return false;
  // Parsed into a local first, so that a refused text leaves the caller's byte as it was.
  std::uint32_t v = 0;
  if (!ParseHexNumber(ToUtf8(ctrl->GetValue()), v)) return false;
  *out = static_cast<std::uint8_t>(v);
  return true;
}

// The pointer to an array of four makes the compiler reject a buffer of another size.
bool GetCtrlIpAddress(wxTextCtrl* ctrl, std::uint8_t (*address)[4]) {
  if (ctrl == nullptr || address == nullptr) return false;
  return ParseIpAddress(ToUtf8(ctrl->GetValue()), *address);
}

// Read-only is not the same as disabled: the text can still be selected and copied. The grey
// background has to be set by hand to show the state, and Refresh repaints the field with it.
void SetCtrlEditable(wxTextCtrl* ctrl, bool editable) {
  if (ctrl == nullptr) return;
  ctrl->SetEditable(editable);
  ctrl->SetBackgroundColour(
      wxSystemSettings::GetColour(editable ? wxSYS_COLOUR_WINDOW : wxSYS_COLOUR_BTNFACE));
  ctrl->Refresh();
}

bool SetSpinValue(wxSpinCtrl* spin, int value, int minimum, int maximum) {
  if (spin == nullptr) return false;
  spin->SetRange(minimum, maximum);
  spin->SetValue(value);
  return true;
}

bool GetSpinValue(wxSpinCtrl* spin, std::int32_t* out) {
  if (spin == nullptr || out == nullptr) return false;
  *out = spin->GetValue();
  return true;
}

// A count of 4 gives the numbers 0 to 3; a count of 0 gives the range 0 to -1 and so an empty
// list.
void FillNumberCombo(wxComboBox* combo, int count) { FillNumberRangeCombo(combo, 0, count - 1); }

// Both ends are included. Row and number differ by first: with 1 to 8, row 0 shows 1.
void FillNumberRangeCombo(wxComboBox* combo, int first, int last) {
  wxArrayString items;
  for (long i = first; i <= last; ++i) items.Add(wxString::Format("%ld", i));
  Fill(combo, items);
}

void FillDeviceCountCombo(wxComboBox* combo) {
  wxArrayString items;
  for (const char* t : kDeviceCounts) items.Add(t);
  Fill(combo, items);
}

void FillStationAddressCombo(wxComboBox* combo) {
  wxArrayString items;
  for (const char* t : kStationAddresses) items.Add(t);
  Fill(combo, items);
}

void FillComPortCombo(wxComboBox* combo) { Fill(combo, ComPorts()); }

// Selects by the number's text, not by row, so it also fits lists that do not start at 0. The
// temporary string lives until SetComboText returns, which keeps the pointer valid.
bool SelectComboNumber(wxComboBox* combo, int number) {
  return SetComboText(combo, wxString::Format("%d", number).utf8_str());
}

// True says that there is a combo, not that the row was found: an index outside the list leaves
// the selection as it was. Negative values are ruled out before the cast, which would turn them
// into large ones.
bool SelectComboIndex(wxComboBox* combo, int index) {
  if (combo == nullptr) return false;
  if (index >= 0 && static_cast<unsigned>(index) < combo->GetCount()) combo->SetSelection(index);
  return true;
}

// With nothing selected the output is wxNOT_FOUND (-1) and the result still true; callers have to
// test the value.
bool GetComboIndex(wxComboBox* combo, std::int32_t* out) {
  if (combo == nullptr || out == nullptr) return false;
  *out = combo->GetSelection();
  return true;
}

// Reads the shown text, so a number typed into an editable combo counts as well as a chosen item.
bool GetComboNumber(wxComboBox* combo, std::int32_t* out) {
  if (combo == nullptr || out == nullptr) return false;
  return ParseWholeDecimal(ToUtf8(combo->GetValue()), *out);
}

bool SetComboText(wxComboBox* combo, const char* text) {
  if (combo == nullptr) return false;
  const wxString value = text == nullptr ? wxString() : FromUtf8(text);
  if (combo->HasFlag(wxCB_READONLY)) {
    // The second argument makes the search case-sensitive; the default would accept an item that
    // differs in case.
    const int index = combo->FindString(value, true);
    combo->SetSelection(index);  // wxNOT_FOUND clears the selection
  } else {
    combo->SetValue(value);
  }
  return true;
}

// The row is checked before it indexes the port texts. As with SetComboText, true does not promise
// that the combo holds that port.
bool SelectComPort(wxComboBox* combo, int index) {
  if (combo == nullptr || index < 0 || index >= kComPortRows) return false;
  return SetComboText(combo, ComPorts()[static_cast<size_t>(index)].utf8_str());
}

// Finds the row from the text, so it does not depend on the combo's own item order. A text that is
// no port row gives false and leaves the output alone.
bool GetSelectedComPort(wxComboBox* combo, std::int32_t* out) {
  if (combo == nullptr || out == nullptr) return false;
  const int index = ComPortRowOfText(ToUtf8(combo->GetValue()));
  if (index < 0) return false;
  *out = index;
  return true;
}

bool GetSelectedListRow(wxListCtrl* list, std::int32_t* out) {
  if (list == nullptr || out == nullptr) return false;
  // Starting at -1 includes row 0 in the search; with several rows selected the first one is
  // reported.
  const long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (row < 0) return false;
  *out = static_cast<std::int32_t>(row);
  return true;
}

bool GetSelectedListData(wxListCtrl* list, long* out) {
  std::int32_t row = -1;
  if (out == nullptr || !GetSelectedListRow(list, &row)) return false;
  *out = static_cast<long>(list->GetItemData(row));
  return true;
}

// A row outside the list is ignored. The last argument is the mask of the states to change; other
// rows are not deselected here, which matters in a list with multiple selection. The list must not
// be null.
void SelectListRow(wxListCtrl* list, long row) {
  if (row < 0 || row >= list->GetItemCount()) return;
  list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                     wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
}

// The selection has to be read before the rows are deleted, as it goes with them. With none
// selected the row keeps the caller's value, so it must be initialized.
void ClearListRemember(wxListCtrl* list, std::int32_t* row) {
  GetSelectedListRow(list, row);
  list->DeleteAllItems();
}

// Follows ClearListRemember and a refill. Row 5 in a list that now has 3 rows selects row 2, and
// -1 selects row 0; in an empty list the row becomes 0, which SelectListRow ignores.
void ReselectListRow(wxListCtrl* list, long row) {
  if (row >= list->GetItemCount()) row = list->GetItemCount() - 1;
  if (row < 0) row = 0;
  SelectListRow(list, row);
}

// An empty result means either an empty cell or a cell that does not exist.
wxString GetListItemText(wxListCtrl* list, long row, int column) {
  if (list == nullptr || row < 0 || row >= list->GetItemCount() || column < 0 ||
      column >= list->GetColumnCount()) {
    return wxString();
  }
  return list->GetItemText(row, column);
}

// Shows the same bytes in both fields, either of which may be null. The text field is disabled
// when the bytes have no printable form, so that they can then be edited only as hex.
void ShowTsap(const std::uint8_t* bytes, std::int32_t length, wxTextCtrl* ascii, wxTextCtrl* hex) {
  std::string text;
  const bool printable = TsapToAsciiText(text, bytes, length);
  std::string hexText;
  TsapToHexText(hexText, bytes, length);
  for (auto [field, value] : {std::pair{ascii, FromUtf8(text)}, std::pair{hex, FromUtf8(hexText)}}) {
    // A field that already shows the value is left alone, so the one being typed in is not
    // rewritten under the user.
    if (field == nullptr || field->GetValue() == value) continue;
    const long cursor = field->GetInsertionPoint();
    // ChangeValue sends no text event; SetValue would call the change handlers, which could lead
    // back here. The cursor is then put back, or at the end if the new text is shorter.
    field->ChangeValue(value);
    field->SetInsertionPoint(cursor <= field->GetLastPosition() ? cursor : field->GetLastPosition());
  }
  if (ascii != nullptr) ascii->Enable(printable);
}

bool GetCtrlHexBytes(std::uint8_t (*bytes)[kTsapMaxBytes], std::int32_t* count, wxTextCtrl* hex) {
  if (bytes == nullptr || hex == nullptr) return false;
  return ParseHexBytes(ToUtf8(hex->GetValue()), *bytes, count);
}

int ShowInfoBox(const wxString& message, const wxString& caption, wxWindow* parent) {
  return ShowBox(message, caption, parent, wxICON_INFORMATION);
}

int ShowErrorBox(const wxString& message, const wxString& caption, wxWindow* parent) {
  return ShowBox(message, caption, parent, wxICON_ERROR);
}

int ShowInfoMessage(const wxString& message, wxWindow* parent) {
  return ShowInfoBox(message, Tr("msg_caption_info"), parent);
}

int ShowErrorMessage(const wxString& message, wxWindow* parent) {
  return ShowErrorBox(message, Tr("msg_caption_error"), parent);
}

// Limits the characters, not their number or value: "FFF" passes, so a byte field needs its own
// range check.
wxHexValidator::wxHexValidator() : wxTextValidator(wxFILTER_INCLUDE_CHAR_LIST) {
  SetIncludes(CharList(kHexChars));
}
wxHexValidator::~wxHexValidator() = default;

// Where the hyphens stand is not checked: "--A" passes too.
wxIsoValidator::wxIsoValidator() : wxTextValidator(wxFILTER_INCLUDE_CHAR_LIST) {
  wxArrayString list = CharList(kHexChars);
  list.Add("-");
  SetIncludes(list);
}
wxIsoValidator::~wxIsoValidator() = default;

}  // namespace config
