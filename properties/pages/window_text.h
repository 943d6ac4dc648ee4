// The text of a dialog's control read whole, however long: a field is
// checked and stored as the user typed it, never as a prefix cut at the
// size of a buffer ("1.2.3.000...04" cut after 63 characters reads as
// 1.2.3.0). Every page and dialog of the library reads its edits by it.
#pragma once

#include <windows.h>

#include <string>

namespace props {

// The window's whole text; empty for no window.
std::string WindowText(HWND window);

// The whole text of the dialog's control `id`.
std::string EditFieldText(HWND dialog, int id);

}  // namespace props
