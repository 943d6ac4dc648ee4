// How the panels show and store values that their controls may not offer:
// a stored code that a read-only list lacks shows no item and stays as it
// is, and a text field that still shows its stored text leaves the field's
// bytes alone. Viewing a device and storing it untouched never changes it.
#pragma once

#include <cstddef>
#include <cstdint>

class wxCheckBox;
class wxComboBox;
class wxString;
class wxTextCtrl;

namespace config {

// Clears the selection, then lets the caller select the stored value's item:
// a value the list lacks shows no item, never a previous device's choice.
void ClearChoice(wxComboBox* combo);
// True when the combo shows an item, that is when its code may be stored.
bool HasChoice(wxComboBox* combo);
// The code of the combo's item into the field; with no item shown the
// field keeps its value. One-byte fields take the code's low byte.
using CodeGetter = bool (*)(wxComboBox* combo, std::int32_t* out);
void StoreChoice(wxComboBox* combo, CodeGetter get, std::int32_t& field);
void StoreChoice(wxComboBox* combo, CodeGetter get, std::uint8_t& field);

// A char field of the given width into a text control (never read past it).
void ShowText(wxTextCtrl* ctrl, const char* field, std::size_t size);
// The control's text into the field, at most size - 1 bytes and NUL; a
// text the user left as shown keeps the field's bytes.
void StoreText(wxTextCtrl* ctrl, char* field, std::size_t size);
// The same for a password: every copy made on the way is wiped.
void ShowSecret(wxTextCtrl* ctrl, const char* field, std::size_t size);
void StoreSecret(wxTextCtrl* ctrl, char* field, std::size_t size);
// A check box shown from a flag field (checked when not 0); storing writes
// 1 or 0 only when the user changed the box, so another non-zero value
// stays.
void StoreCheck(wxCheckBox* box, std::int32_t& field);
// A typing limit that leaves a longer stored text whole: the toolkit cuts
// a text to its limit, so a longer stored text raises the limit to its
// length. Set before the text.
void SetTypingLimit(wxTextCtrl* ctrl, const char* field, std::size_t size, unsigned long limit);
// Overwrites the characters of a string that held a secret.
void WipeString(wxString& text);

}  // namespace config
