// The TSAP field pairs of the RFC 1006 and S5 TCP/IP dialogs: the ASCII and
// the hexadecimal view of one TSAP kept in step while the user types in
// either. A text of more than 16 bytes is left as typed, so that OK refuses
// it instead of cutting it.
#pragma once

class wxTextCtrl;

namespace config {

// The ASCII field changed: its characters become the TSAP, shown in hex.
void TsapAsciiChanged(wxTextCtrl* ascii, wxTextCtrl* hex);
// The hex field changed: its bytes shown in the ASCII field, which is
// enabled only when every byte is printable.
void TsapHexChanged(wxTextCtrl* ascii, wxTextCtrl* hex);
// Length limits and the hex filter, set when an entry is loaded.
void LimitTsapFields(wxTextCtrl* ascii, wxTextCtrl* hex);

}  // namespace config
