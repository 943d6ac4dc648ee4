// The layout check of the window tests: walks every control of a window that
// has been laid out and reports what a reader would miss on the screen: a
// text that does not fit its control, a list column narrower than its title
// or its widest value, a list's columns wider together than the list,
// sibling controls lying on each other, buttons of a row touching, group
// boxes stacked from one left edge that end a little apart, a control
// outside its parent, a button with neither text nor image, a button's
// image that the screen shows as one solid colour, the focus of a top-level
// window in a read-only field, a label standing apart from its field, a
// group box whose title touches or crosses the first control it frames, a
// one-line field too narrow for the address or number it holds (an address
// field for the widest address). The
// shot programs of the configuration program and its probe build run it over
// every window they show, in each language and under each toolkit.
#pragma once

#include <string>
#include <vector>

class wxWindow;

namespace wxtest {

// One line per fault, naming the control (class, window name, id, label)
// and its parent; empty when the window reads as it should.
// With readScreen, a button's image is also read back from the screen: for
// a window that has been shown and painted (the pictures' programs).
std::vector<std::string> CheckLayout(wxWindow* window, bool readScreen = false);

// The faults as one text for a test's failure message: a headline naming
// the window, then one indented line per fault; empty when there is none.
std::string LayoutReport(wxWindow* window, bool readScreen = false);

}  // namespace wxtest
