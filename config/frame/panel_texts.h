// The panels' text fields over the blocks' fixed char fields: shown without
// reading past the field, stored back only when the user changed the text
// (so that viewing a device never changes its bytes), passwords without
// copies left behind, and a typing limit that keeps a longer stored text.
#pragma once

#include <cstddef>

class wxString;
class wxTextCtrl;

namespace config {

// A char field of the given width into a text control.
void ShowText(wxTextCtrl* ctrl, const char* field, std::size_t size);
// The same with the typing limit of the field (size - 1 characters, or the
// stored text's length when longer), so that no typed text is cut at the
// store without the user seeing it.
void ShowBoundedText(wxTextCtrl* ctrl, const char* field, std::size_t size);
// The control's text into the field, at most size - 1 bytes and NUL; a
// text the user left as shown keeps the field's bytes.
void StoreText(wxTextCtrl* ctrl, char* field, std::size_t size);
// The same for a password: every copy made on the way is wiped, and a new
// password leaves nothing of the old one behind its end.
void ShowSecret(wxTextCtrl* ctrl, const char* field, std::size_t size);
void StoreSecret(wxTextCtrl* ctrl, char* field, std::size_t size);
// The typing limit, set before the text: the toolkit cuts a text to its
// limit, so a longer stored text raises the limit to its own length.
void SetTypingLimit(wxTextCtrl* ctrl, const char* field, std::size_t size, unsigned long limit);
// Overwrites the characters of a string that held a secret.
void WipeString(wxString& text);

}  // namespace config
