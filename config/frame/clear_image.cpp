/*
 * Supplies the cross on the clear buttons from an XPM image compiled into the program, and
 * switches such a button on or off with a forced repaint.
 */
#include "config/frame/clear_image.h"

#include <wx/window.h>

namespace config {
namespace {

// Four colours: transparent, red, dark red and grey.
const char* const kClearImage[] = {
    "13 14 4 1",
    "  c None",
    "r c #FF0000",
    "d c #800000",
    "g c #808080",
    "             ",
    " rd      rd  ",
    "  rd    rdg  ",
    "   rd  rdg   ",
    "    rdrdg    ",
    "     rdg     ",
    "    rdrd     ",
    "   rdg rd    ",
    "  rdg   rd   ",
    " rdg     rd  ",
    " dg       dg ",
    "  g        g ",
    "             ",
    "             ",
};

}  // namespace

wxBitmap ClearImage() { return wxBitmap(kClearImage); }

void EnableClearButton(wxWindow* button, bool enable) {
  // A null button is accepted, so callers need no test of their own.
  if (button == nullptr) return;
  button->Enable(enable);
  button->Refresh();
}

}  // namespace config
