// What the two PRO adapter password dialogs share: their panel, the row of
// OK, cancel and help buttons below their fields, the client size, the
// labels fitted to their texts, F1 and the help button's state. Their
// constructors call it.
#pragma once

class wxDialog;
class wxPanel;

namespace config {

namespace password_layout {
inline constexpr int kPanelId = 1001;
inline constexpr int kMargin = 10;
inline constexpr int kPanelWidth = 340;
inline constexpr int kHelpId = 5009;
inline constexpr int kCancelId = 5101;
}  // namespace password_layout

// Refusal of a typed password with a character the code page lacks.
inline constexpr const char* kPasswordCharsKey = "zvpro_err_password_chars";

// The dialog's panel, with the factor by which the table units' y grow.
wxPanel* PasswordDialogPanel(wxDialog* dialog, double* scale);
// Table units to pixels of that panel.
int PasswordDialogY(double scale, int units);
// The button row at table y `top` (below the fields), then the rest of the
// frame; the dialog is centred.
// F1 and the help button work only when the program has help.
void FinishPasswordDialog(wxDialog* dialog, wxPanel* panel, double scale, int top, int okId,
                          bool hasHelp);

}  // namespace config
