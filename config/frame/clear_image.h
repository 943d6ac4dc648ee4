// The face of the clear buttons beside the path fields of the OPC server
// options page and the OPC dialogs, and of the parameter directory dialog's
// delete button: a 13 x 14 red diagonal cross with a grey shadow.
#pragma once

#include <wx/bitmap.h>

class wxWindow;

namespace config {

wxBitmap ClearImage();
// Enables or disables a clear button and repaints it: wxMSW leaves an image
// button whose state changes while it is shown unpainted (a black square).
void EnableClearButton(wxWindow* button, bool enable);

}  // namespace config
