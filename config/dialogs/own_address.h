// The own IPv4 address of the TCP/IP entries (four bytes, first octet
// first) against its text field: none (0 or all ones) shows as an empty
// field, an empty or invalid text stores 0.0.0.0. The entry dialogs use it.
#pragma once

#include <cstdint>

class wxTextCtrl;

namespace config {

void ShowOwnAddress(wxTextCtrl* field, std::uint32_t address);
void ReadOwnAddress(wxTextCtrl* field, std::uint32_t* address);

}  // namespace config
