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
// A typed host address follows base::CheckHostAddress (base/address_rule.h),
// the rule the properties DLL's dialogs share.
// Addresses are written by base::DottedAddressText (base/host_address.h).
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
