// The refusal of a dialog field whose value does not fit where it is
// stored: the message naming the allowed range or length, shown over the
// dialog, and the focus on the field. The entry dialogs and the OPC dialogs
// use it; nothing is cut or wrapped.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <cstdint>

class wxWindow;

namespace config {

// A bound of a range as the message shows it.
wxString RangeBoundText(std::int64_t value, bool hex);
// "wert_ausserhalb_bereich" with the field's label and the two bounds.
wxString RangeRefusalText(const wxString& label, const wxString& low, const wxString& high);
// "text_zu_lang" with the field's label and the number of characters allowed.
wxString LengthRefusalText(const wxString& label, std::size_t maxChars);
// The label's text without blanks and a colon at its end; empty for null.
wxString FieldLabelText(wxWindow* label);
// Shows the error message over the dialog and focuses the field (when
// given); false, so that a check can return it.
bool RefuseField(wxWindow* dialog, wxWindow* field, const wxString& message);

}  // namespace config
