// Conversions between the texts of the configuration program's fields and
// their values: IP addresses and ports, decimal and hexadecimal numbers,
// TSAP bytes, bus rates. The control transfer functions and the entry
// dialogs call them; none shows a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace config {

// A TSAP holds up to 16 bytes.
inline constexpr std::size_t kTsapMaxBytes = 16;

// Four dotted decimal parts from 0 to 255 with blanks around them, part k
// into byte k; digits only. An empty text gives 0.0.0.0 and succeeds; any
// failure gives 0.0.0.0 and false.
bool ParseIpAddress(const std::string& text, std::uint8_t (&address)[4]);
// The one rule for a typed host address, in every field that takes one: an
// address that the communication library reaches as meant, as it is to be
// stored, without the blanks around it (a text of blanks only is empty,
// which the library takes as this computer). Four decimal numbers from 0 to
// 255 joined by dots are stored without leading zeros (inet_addr would read
// "010" as octal 8); a host name (labels of letters, digits, hyphens and
// underscores, 1 to 63 characters, no hyphen first or last, joined by dots,
// at most 253 characters, one closing dot allowed, the last label not all
// digits) is kept as typed. Anything else gives false and leaves stored
// untouched: digits and dots that are no such address ("10.0.0.300",
// "10.1", "167772161"), another form the library would read as an address
// ("0x0A000001"), and texts it cannot look up ("::1", "plc 1").
bool NormalizeHostAddress(const std::string& text, std::string& stored);
// Whether NormalizeHostAddress takes the text.
bool IsIpAddressOrHostName(const std::string& text);
// "%d.%d.%d.%d" of the bytes from the lowest to the highest.
std::string FormatIpAddress(std::uint32_t address);
// An address with an optional ":port" (0 to 65535, digits only). Without a
// colon the port becomes 0. A bad port: false, both outputs untouched;
// otherwise the port is stored and the result is that of the address.
bool ParseIpAndPort(const std::string& text, std::uint8_t (&address)[4], std::uint16_t& port);

// The whole text as a decimal int32: leading blanks and a sign allowed,
// nothing after the digits ("12x" fails), no value beyond int32. Output only
// on success.
bool ParseWholeDecimal(const std::string& text, std::int32_t& value);
// The whole text as a hexadecimal number (leading blanks allowed). Output
// only on success.
bool ParseHexNumber(const std::string& text, std::uint32_t& value);

// Hex digits two per byte, blanks anywhere, an odd last digit a byte of its
// own; at most kTsapMaxBytes bytes, later digits are ignored. count: the
// bytes written. True when every byte is printable (32 to 127).
bool ParseHexBytes(const std::string& text, std::uint8_t (&bytes)[kTsapMaxBytes],
                   std::int32_t* count);
// length < 0: up to the first zero byte. At most kTsapMaxBytes bytes.
// "%02X" per byte, blank separated; true when all are printable.
bool TsapToHexText(std::string& text, const std::uint8_t* bytes, std::int32_t length);
// Printable bytes as themselves, others as "#"; true when none was replaced.
bool TsapToAsciiText(std::string& text, const std::uint8_t* bytes, std::int32_t length);

// The rate when the profile offers it (or the profile is none of 0 to 5),
// else the profile's default rate.
std::int32_t CheckBusBaud(std::int32_t rate, std::int32_t profile);

// Copies at most size - 1 characters and terminates; size 0 copies nothing.
void CopyString(char* buffer, const std::string& text, std::size_t size);
// The text's characters without a terminator, at most size of them; length
// gets the number copied.
void CopyStringChars(const std::string& text, char* buffer, std::size_t size,
                     std::int32_t* length);

}  // namespace config
