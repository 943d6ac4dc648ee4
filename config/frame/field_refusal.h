// Refusal of a dialog field's value that its record field cannot hold: a
// number outside its range or a text longer than its field is not cut but
// refused with a message naming the allowed range or length, and the field
// gets the focus. The entry dialogs and the OPC dialogs check with them
// before anything is stored.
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

// The text of a field's label, without trailing blanks and colon.
wxString FieldLabelText(const wxWindow* label);

// Each returns false after showing its message over the dialog; true when
// the value fits (texts that are no number are read leniently and fit).
bool RefuseField(wxWindow* dialog, wxWindow* field, const wxString& message);
bool RefuseFieldRange(wxWindow* dialog, wxWindow* field, const wxString& label, const wxString& lo,
                      const wxString& hi);
bool RefuseFieldRange(wxWindow* dialog, wxWindow* field, const wxString& label, NumberRange range);
bool CheckNumberField(wxWindow* dialog, wxTextCtrl* field, const wxString& label,
                      NumberRange range, bool prefix = false);
bool CheckHexNumberField(wxWindow* dialog, wxTextCtrl* field, const wxString& label,
                         NumberRange range);
bool CheckLengthField(wxWindow* dialog, wxTextCtrl* field, const wxString& label,
                      std::size_t maxChars);
// An IPv4 address field: empty, or four numbers 0 to 255 joined by dots. A
// hidden field is not edited and passes.
bool CheckIpAddressField(wxWindow* dialog, wxTextCtrl* field, const wxString& label);

}  // namespace config
