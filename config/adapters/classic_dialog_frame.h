// What the two classic adapter dialogs do the same way: the address of four
// parsed bytes, and the end of their construction (size, title, the
// program's icon, labels fitted, F1 and the help button).
#pragma once

#include <wx/gdicmn.h>

#include <cstdint>

class wxButton;
class wxDialog;
class wxWindow;

namespace config {

// Four dotted numbers, first in the lowest address byte (network order).
std::uint32_t ClassicIpOfBytes(const std::uint8_t (&bytes)[4]);

// Sizes panel and dialog to the client size, sets the translated title
// "zuvalon_eigenschaften" and the top window's icons, fits the labels and
// enables F1 and the help button only when the program has help (hasHelp).
void FinishClassicDialog(wxDialog& dialog, wxWindow& panel, const wxSize& client, wxButton& help,
                         bool hasHelp,
                         int helpId);

}  // namespace config
