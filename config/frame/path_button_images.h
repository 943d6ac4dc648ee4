// The faces of the parameter directory dialog's list buttons (add, move up,
// move down; delete takes the clear buttons' cross): small built-in images,
// so that the buttons show the same on every toolkit and icon theme.
#pragma once

#include <wx/bitmap.h>

namespace config {

wxBitmap AddImage();
wxBitmap UpImage();
wxBitmap DownImage();

}  // namespace config
