/*
 * Holds three 13 by 14 pixel pictures as XPM text and turns each into a wxBitmap on request. In
 * each array the first string gives width, height, number of colours and characters per pixel, so
 * "13 14 3 1" must be followed by 3 colour lines and 14 rows of 13 characters.
 */
#include "config/frame/path_button_images.h"

namespace config {
namespace {

// A green plus with a dark green edge.
const char* const kAddImage[] = {
    "13 14 3 1",
    "  c None",
    "g c #00A000",
    "d c #006000",
    "             ",
    "             ",
    "     ddd     ",
    "     dgd     ",
    "     dgd     ",
    "  dddddgddd  ",
    "  dgggggggd  ",
    "  ddddgdddd  ",
    "     dgd     ",
    "     dgd     ",
    "     ddd     ",
    "             ",
    "             ",
    "             ",
};

// A blue arrow pointing up.
const char* const kUpImage[] = {
    "13 14 3 1",
    "  c None",
    "b c #0050C0",
    "d c #002060",
    "             ",
    "      d      ",
    "     dbd     ",
    "    dbbbd    ",
    "   dbbbbbd   ",
    "  dbbbbbbbd  ",
    "  ddddbdddd  ",
    "     dbd     ",
    "     dbd     ",
    "     dbd     ",
    "     dbd     ",
    "     ddd     ",
    "             ",
    "             ",
};

// The same arrow pointing down.
const char* const kDownImage[] = {
    "13 14 3 1",
    "  c None",
    "b c #0050C0",
    "d c #002060",
    "             ",
    "             ",
    "     ddd     ",
    "     dbd     ",
    "     dbd     ",
    "     dbd     ",
    "     dbd     ",
    "  ddddbdddd  ",
    "  dbbbbbbbd  ",
    "   dbbbbbd   ",
    "    dbbbd    ",
    "     dbd     ",
    "      d      ",
    "             ",
};

}  // namespace

// Each call builds a new bitmap from the constant text. A wxBitmap needs the running wxWidgets
// application, so these are not for static initialisers.
wxBitmap AddImage() { return wxBitmap(kAddImage); }
wxBitmap UpImage() { return wxBitmap(kUpImage); }
wxBitmap DownImage() { return wxBitmap(kDownImage); }

}  // namespace config
