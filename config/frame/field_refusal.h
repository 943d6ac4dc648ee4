// Refusal of a dialog field's value that its record field cannot hold: a
// number outside its range or a text longer than its field is not cut but
// refused with a message naming the allowed range or length, and the field
// gets the focus. The entry dialogs and the OPC dialogs check with them
// before anything is stored. A number field that still shows the number its
// window loaded into it is kept as loaded, inside its range or not: a value
// that a file holds blocks no window while the user leaves it untouched.
#pragma once

#include <wx/string.h>

#include <cstddef>

#include "config/model/field_checks.h"

class wxTextCtrl;
class wxWindow;

namespace config {

// The message that refuses a number outside [low, high] for the field
// whose label is given (without its colon).
wxString OutOfRangeText(const wxString& label, const wxString& low, const wxString& high);

// The message that refuses a text holding characters the code page lacks,
// and the one that refuses a text longer than maxChars.
wxString CodePageCharsText(const wxString& label);
wxString TooLongText(const wxString& label, std::size_t maxChars);

// The text of a field's label, without trailing blanks and colon.
wxString FieldLabelText(const wxWindow* label);

// While one lives, a refusal shows no message and moves no focus (the
// field is refused all the same, and a panel notes it): the main window's
// close stores its pages only to learn whether anything changed.
class QuietRefusals {
 public:
  QuietRefusals();
  ~QuietRefusals();
  QuietRefusals(const QuietRefusals&) = delete;
  QuietRefusals& operator=(const QuietRefusals&) = delete;
};

// Each returns false after showing its message over the dialog; true when
// the value fits.
bool RefuseField(wxWindow* dialog, wxWindow* field, const wxString& message);
bool RefuseFieldRange(wxWindow* dialog, wxWindow* field, const wxString& label, const wxString& lo,
                      const wxString& hi);
bool RefuseFieldRange(wxWindow* dialog, wxWindow* field, const wxString& label, NumberRange range);
// Each text field below the window (or the one field) as it shows now is
// what its window loaded: every window with number fields calls it once its
// record is in the fields.
void RememberLoadedTexts(wxWindow* window);
void RememberLoadedText(wxTextCtrl* field);
// Whether the field still shows the decimal (or hexadecimal) number its
// window loaded into it; value (optional) gets that number, of any size.
bool ShowsLoadedNumber(const wxTextCtrl* field, std::int64_t* value = nullptr);
bool ShowsLoadedHexNumber(const wxTextCtrl* field);
// Whether the field still shows the text its window loaded into it.
bool ShowsLoadedText(const wxTextCtrl* field);
// A number field read as reading reads it: a text that is no number of the
// range (CheckNumberText) is refused naming the range; value gets it. A
// field still showing its loaded number passes as it is.
bool CheckNumberField(wxWindow* dialog, wxTextCtrl* field, const wxString& label,
                      NumberRange range, NumberReading reading = NumberReading::Whole,
                      bool emptyFits = false, std::int64_t* value = nullptr);
bool CheckHexNumberField(wxWindow* dialog, wxTextCtrl* field, const wxString& label,
                         NumberRange range, bool emptyFits = false);
bool CheckLengthField(wxWindow* dialog, wxTextCtrl* field, const wxString& label,
                      std::size_t maxChars);
// A text for a code-page field of maxChars characters: a character the code
// page lacks (it would be stored as "?") or a text longer than the field is
// refused, naming the field.
bool CheckCodePageText(wxWindow* dialog, wxWindow* field, const wxString& text,
                       const wxString& label, std::size_t maxChars);
// The label of a panel's field: the nearest static text before it among
// its siblings (the panels create each label just before its field).
wxString LabelBefore(const wxWindow* field);
// A panel's number field into its block, read as the reading says (Whole:
// the text is the number, empty refused; Trimmed: blanks around the number
// allowed, empty as 0). A number that does not fit the range, or a text that
// is no number, is refused over the panel (a text showing the block's own
// value, as loaded, is kept whatever it is), naming the field's label; the
// block keeps its value and the panel notes the refusal for the main window.
bool StorePanelNumber(wxTextCtrl* field, std::int32_t* out, NumberRange range,
                      NumberReading reading = NumberReading::Whole);
// A panel's IPv4 address field: empty, or four numbers 0 to 255 joined by
// dots; else refused as above.
bool CheckPanelIpAddress(wxTextCtrl* field);
// A panel's field for an address that may also be a host name (an
// adapter's address): empty, a dotted address or a host name
// (IsIpAddressOrHostName); else refused as above.
bool CheckPanelHostAddress(wxTextCtrl* field);
// An IPv4 address field: empty, or four numbers 0 to 255 joined by dots. A
// hidden field is not edited and passes.
bool CheckIpAddressField(wxWindow* dialog, wxTextCtrl* field, const wxString& label);

}  // namespace config
