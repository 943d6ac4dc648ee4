// The layout check of the properties DLL's sheets and dialogs, the Win32
// twin of the configuration program's: walks every shown control of a
// dialog, page or property sheet and reports what a reader would miss on
// the screen: a text that does not fit its control, a list column narrower
// than its title or its widest value, sibling controls lying on each other,
// a control outside its parent's client area, a label that stands apart
// from the field it names, a group box whose title touches or crosses the
// first control it frames, a one-line field too narrow for the address or
// number it holds (an address field for the widest address), and the first
// focus of a dialog in a read-only field. It may run on another thread
// than the window's (the sheet drivers of the tests).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace props_test {

// The control of the window (or the window itself) that has its thread's
// focus; null when that focus is elsewhere or none.
HWND FocusIn(HWND window);

// One line per fault, naming the control (class, id, text, rectangle in
// its parent) and its parent; empty when the window reads as it should.
// With focus, the window's thread's focus is checked too: for a dialog
// that has been shown.
std::vector<std::string> CheckWinLayout(HWND window, bool focus = true);

// The faults as one text for a test's failure message: a headline naming
// the window, then one indented line per fault; empty when there is none.
std::string WinLayoutReport(HWND window, bool focus = true);

}  // namespace props_test
