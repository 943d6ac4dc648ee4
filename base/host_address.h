// How every part of the package reads a stored host address: the
// communication library's reading, which the configuration program and the
// properties pages share so that a text reaches the same station wherever it
// is read. A dotted address is read as the socket library's inet_addr reads
// it, the same on every system; any other text is a host name, looked up.
#pragma once

#include <cstdint>
#include <string>

namespace base {

// The forms inet_addr takes: one to four parts joined by dots, each
// decimal, octal (a leading 0) or hexadecimal ("0x"), the last part filling
// the bytes the others leave ("10.1" is 10.0.0.1, "167772161" is 10.0.0.1,
// "010" is 8). The address ends at the end of the text or at a blank
// (blank, tab, line end, vertical tab, form feed), and whatever follows
// that blank is not read ("10.0.0.1 x" is 10.0.0.1); a blank before it, or
// any other character after it, makes no address. A text of one blank is
// 0.0.0.0, as Winsock reads it. The address in network byte order; false
// (the output untouched) for a text that is no such address.
bool ReadDottedAddress(const char* text, std::uint32_t* networkOrder);

// "a.b.c.d" of an address in network order (the first byte in memory
// first), each part in decimal without leading zeros: the one form in
// which the package writes an address, so that every reader, inet_addr's
// included, reads back the same address.
std::string DottedAddressText(std::uint32_t networkOrder);

// The address a host text reaches: the dotted reading, else the name
// looked up (IPv4 only) under the library's network lock; an empty text is
// this computer. False when neither gives an address.
bool LookUpHostAddress(const char* text, std::uint32_t* networkOrder);

}  // namespace base
