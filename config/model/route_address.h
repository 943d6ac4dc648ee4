// Routing addresses and S7 subnet IDs as the routing entry dialog and the
// routing page show them: a station number, an IPv4 or a MAC address
// against the bytes of a routing entry, and the "%04X-%04X" subnet text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace config {

// The bytes a routing entry holds for its target address.
inline constexpr std::size_t kRouteAddressBytes = 16;
inline constexpr std::int32_t kRouteStationMax = 126;

// Empty for length 0 or any length other than 1, 4 and 6, and for a station
// byte above 126.
void FormatRouteAddress(std::string& text, std::int32_t length, const std::uint8_t* bytes);

// Empty text: length 0; a station of 0 to 126: length 1; four dotted decimal
// parts: length 4; six hexadecimal parts with one separator ("-", "." or
// ":") used throughout: length 6. Blanks before every part and separator and
// after the last. False for anything else (length and bytes then 0). Never
// writes beyond the bytes given.
bool ParseRouteAddress(const std::string& text, std::int32_t* length,
                       std::uint8_t (&bytes)[kRouteAddressBytes]);

// "%04X-%04X" of the two halves.
std::string FormatSubnetText(std::uint32_t projectId, std::uint32_t subnetId);

enum class SubnetText { Ok, TooLong, Invalid };
// The halves of a subnet text: hexadecimal digits, optionally "-" and
// hexadecimal digits (without them the subnet half is 0), blanks around
// each; an empty text is 0000-0000. A half of more than four digits is
// refused (TooLong) instead of being cut, any other text (letters, a "-"
// without its digits, anything after the second half) is refused
// (Invalid); outputs unchanged when refused.
SubnetText ParseSubnetText(const std::string& text, std::uint16_t* projectId,
                           std::uint16_t* subnetId);

}  // namespace config
