// The user's text of a result code of the PRO adapter client: the search
// dialog, the PRO adapter parameter dialog and the PRO adapter panel show
// it in their error boxes.
#pragma once

#include <wx/string.h>

namespace config {

// The catalogue key of a code the client names, or null for any other.
const char* ZVProErrorKey(int code);
// The translated text of the code's key; "Error %08X" of the code (two's
// complement for negative codes), untranslated, for a code without a key.
wxString ZVProErrorText(int code);

}  // namespace config
