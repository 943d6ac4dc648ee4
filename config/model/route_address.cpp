/*
 * Converts route addresses and subnet IDs between text and bytes. ParseRouteAddress offers the
 * text to the station, IP and MAC parsers in turn; each takes the start position by value, so a
 * failed attempt does not disturb the next, and accepts only if nothing but blanks is left. The
 * position-advancing helpers SkipBlanks and ReadPart do the reading, and results are gathered in
 * local arrays first, so a refused text never leaves half an address behind.
 */
#include "config/model/route_address.h"

#include <cstdio>
#include <cstring>

#include "base/host_address.h"
#include "base/text_chars.h"

namespace config {
namespace {

constexpr std::int32_t kStationLength = 1;
constexpr std::int32_t kIpLength = 4;
constexpr std::int32_t kMacLength = 6;
constexpr std::uint32_t kPartMax = 255;
constexpr std::size_t kSubnetDigitsMax = 4;

using base::IsBlank;

// Returns -1 for a character that is no digit of the base: 'F' is 15 in base 16, but -1 in base
// 10.
int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9')
    v = c - '0';
  else if (c >= 'a' && c <= 'f')
    v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    v = c - 'A' + 10;
  return v < base ? v : -1;
}

void SkipBlanks(const std::string& text, std::size_t& pos) {
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
}

// One number of the base after blanks, at most max.
bool ReadPart(const std::string& text, std::size_t& pos, int base, std::uint32_t max,
              std::uint8_t& out) {
  SkipBlanks(text, pos);
  const std::size_t start = pos;
  std::uint32_t v = 0;
  while (pos < text.size() && DigitValue(text[pos], base) >= 0) {
    v = v * static_cast<std::uint32_t>(base) +
        static_cast<std::uint32_t>(DigitValue(text[pos], base));
    // Checked after each digit, so the number cannot overflow however long the text is: "256"
    // stops at its third digit. Leading zeros are accepted.
    if (v > max) return false;
    ++pos;
  }
  out = static_cast<std::uint8_t>(v);
  // False when there was no digit at all, as between the dots of "1..2".
  return pos > start;
}

bool OnlyBlanksLeft(const std::string& text, std::size_t pos) {
  SkipBlanks(text, pos);
  return pos == text.size();
}

bool ParseRouteStation(const std::string& text, std::size_t pos, std::uint8_t* out) {
  std::uint8_t v = 0;
  if (!ReadPart(text, pos, 10, static_cast<std::uint32_t>(kRouteStationMax), v)) return false;
  if (!OnlyBlanksLeft(text, pos)) return false;
  out[0] = v;
  return true;
}

// count parts of the base, separated by one of the separators (the first
// one found is then required throughout).
bool ParseParts(const std::string& text, std::size_t pos, int base, std::size_t count,
                const char* separators, std::uint8_t* out) {
  std::uint8_t parts[kMacLength] = {};
  char separator = '\0';
  for (std::size_t k = 0; k < count; ++k) {
    if (!ReadPart(text, pos, base, kPartMax, parts[k])) return false;
    if (k + 1 == count) break;
    SkipBlanks(text, pos);
    if (pos >= text.size()) return false;
    const char c = text[pos++];
    // The first separator fixes the rest: "00-11-22-33-44-55" passes, "00-11:22-33-44-55" is
    // refused at the colon.
    if (separator == '\0') {
      if (std::strchr(separators, c) == nullptr) return false;
      separator = c;
    } else if (c != separator) {
      return false;
    }
  }
  if (!OnlyBlanksLeft(text, pos)) return false;
  // Copied only when the whole text fits, so out stays untouched for the next parser.
  std::memcpy(out, parts, count);
  return true;
}

bool ParseRouteIpAddress(const std::string& text, std::size_t pos, std::uint8_t* out) {
  return ParseParts(text, pos, 10, kIpLength, ".", out);
}

bool ParseRouteMacAddress(const std::string& text, std::size_t pos, std::uint8_t* out) {
  return ParseParts(text, pos, 16, kMacLength, "-.:", out);
}

}  // namespace

// The caller must supply at least as many bytes as the length says. A null pointer gives an empty
// text.
void FormatRouteAddress(std::string& text, std::int32_t length, const std::uint8_t* bytes) {
  text.clear();
  if (bytes == nullptr) return;
  char buffer[32];
  switch (length) {
    case kStationLength:
      if (bytes[0] <= kRouteStationMax) {
        std::snprintf(buffer, sizeof buffer, "%d", bytes[0]);
        text = buffer;
      }
      break;
    case kIpLength: {
      std::uint32_t networkOrder = 0;
      // Copied rather than cast: the bytes keep their order in memory, and the pointer needs no
      // alignment.
      std::memcpy(&networkOrder, bytes, sizeof networkOrder);
      text = base::DottedAddressText(networkOrder);
      break;
    }
    case kMacLength:
      std::snprintf(buffer, sizeof buffer, "%02X-%02X-%02X-%02X-%02X-%02X", bytes[0], bytes[1],
                    bytes[2], bytes[3], bytes[4], bytes[5]);
      text = buffer;
      break;
    default:
      break;
  }
}

bool ParseRouteAddress(const std::string& text, std::int32_t* length,
                       std::uint8_t (&bytes)[kRouteAddressBytes]) {
  // Large enough for the longest form; n tells how many of the bytes count.
  std::uint8_t out[kMacLength] = {};
  std::int32_t n = 0;
  std::size_t pos = 0;
  SkipBlanks(text, pos);
  bool ok = true;
  if (pos == text.size())
    n = 0;
  else if (ParseRouteStation(text, pos, out))
    n = kStationLength;
  else if (ParseRouteIpAddress(text, pos, out))
    n = kIpLength;
  else if (ParseRouteMacAddress(text, pos, out))
    n = kMacLength;
  else
    ok = false;
  // All 16 bytes are cleared first, so a shorter address keeps nothing of an earlier, longer one.
  std::memset(bytes, 0, sizeof bytes);
  if (ok) std::memcpy(bytes, out, static_cast<std::size_t>(n));
  if (length != nullptr) *length = n;
  return ok;
}

std::string FormatSubnetText(std::uint32_t projectId, std::uint32_t subnetId) {
  char buffer[32];
  // Four digits are the minimum width, not a limit: 0x12 and 0x3 give "0012-0003", and two full
  // 32-bit values take 17 characters, which still fit.
  std::snprintf(buffer, sizeof buffer, "%04X-%04X", projectId, subnetId);
  return buffer;
}

SubnetText ParseSubnetText(const std::string& text, std::uint16_t* projectId,
                           std::uint16_t* subnetId) {
  std::uint16_t halves[2] = {0, 0};
  std::size_t pos = 0;
  SkipBlanks(text, pos);
  if (pos == text.size()) {
    if (projectId != nullptr) *projectId = 0;
    if (subnetId != nullptr) *subnetId = 0;
    return SubnetText::Ok;
  }
  for (int h = 0; h < 2; ++h) {
    SkipBlanks(text, pos);
    const std::size_t start = pos;
    std::uint32_t v = 0;
    while (pos < text.size() && DigitValue(text[pos], 16) >= 0) {
      v = (v << 4) | static_cast<std::uint32_t>(DigitValue(text[pos], 16));
      ++pos;
      // The fifth digit ends the reading, so v fits 16 bits when it is stored. Leading zeros count
      // too: "00012" is too long.
      if (pos - start > kSubnetDigitsMax) return SubnetText::TooLong;
    }
    // Each half present has its digits: "-3" or "12-" is no subnet ID.
    if (pos == start) return SubnetText::Invalid;
    halves[h] = static_cast<std::uint16_t>(v);
    SkipBlanks(text, pos);
    // Without a "-" the second half stays 0: "12" gives 0012-0000. In "12 34" the loop ends here
    // as well, and the rest is then refused as Invalid.
    if (h == 0 && (pos >= text.size() || text[pos] != '-')) break;
    if (h == 0) ++pos;
  }
  // Nothing after the number or numbers.
  SkipBlanks(text, pos);
  if (pos != text.size()) return SubnetText::Invalid;
  if (projectId != nullptr) *projectId = halves[0];
  if (subnetId != nullptr) *subnetId = halves[1];
  return SubnetText::Ok;
}

}  // namespace config
