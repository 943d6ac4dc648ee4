/*
 * Walks a text by a position that small helpers move past blanks or digits. The address and number
 * parsers then check that the position stands at the end of the text, so trailing characters make
 * them fail. ParseIpAndPort cuts off the port and hands the rest to ParseIpAddress, and the TSAP
 * functions share one printable range and one length limit. No state is kept between calls, so
 * their order does not matter.
 */
#include "config/model/text_parsers.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "base/bus_timing.h"
#include "base/text_chars.h"

namespace config {
namespace {

constexpr std::uint32_t kIpPartMax = 255;
constexpr std::uint32_t kPortMax = 65535;
constexpr std::uint8_t kPrintableFirst = 32;
constexpr std::uint8_t kPrintableLast = 127;
// CheckBusBaud falls back on these; a profile in range that is neither PPI nor MPI gets
// kDefaultRateOther.
constexpr std::int32_t kDefaultRateMpi = 187500;
constexpr std::int32_t kDefaultRatePpi = 19200;
constexpr std::int32_t kDefaultRateOther = 1500000;

using base::IsBlank;
using base::IsDigit;
bool Printable(std::uint8_t b) { return b >= kPrintableFirst && b <= kPrintableLast; }

void SkipBlanks(const std::string& text, std::size_t& pos) {
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
}

// Digits from pos up to max; false when there is none or the value is larger.
bool ReadDigits(const std::string& text, std::size_t& pos, std::uint32_t max,
                std::uint32_t& value) {
  // The limit is tested after each digit, so v cannot overflow however long the text is. With max
  // 255, "256" runs through 2, 25, 256 and fails with pos still on the 6, while "007" gives 7.
  const std::size_t start = pos;
  std::uint64_t v = 0;
  while (pos < text.size() && IsDigit(text[pos])) {
    v = v * 10 + static_cast<std::uint64_t>(text[pos] - '0');
    if (v > max) return false;
    ++pos;
  }
  value = static_cast<std::uint32_t>(v);
  return pos > start;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::size_t TsapLength(const std::uint8_t* bytes, std::int32_t length) {
  if (bytes == nullptr) return 0;
  std::size_t n = 0;
  // A negative length asks for a scan that ends at the first zero byte or after 16 bytes, so a
  // full field needs no terminator.
  if (length < 0) {
    while (n < kTsapMaxBytes && bytes[n] != 0) ++n;
  } else {
    n = static_cast<std::size_t>(length);
  }
  return n < kTsapMaxBytes ? n : kTsapMaxBytes;
}

}  // namespace

bool ParseIpAddress(const std::string& text, std::uint8_t (&address)[4]) {
  std::size_t pos = 0;
  SkipBlanks(text, pos);
  std::uint8_t parts[4] = {0, 0, 0, 0};
  bool ok = true;
  if (pos < text.size()) {
    for (int k = 0; k < 4 && ok; ++k) {
      SkipBlanks(text, pos);
      std::uint32_t value = 0;
      ok = ReadDigits(text, pos, kIpPartMax, value);
      SkipBlanks(text, pos);
      // Parts 0 to 2 need a dot behind them and part 3 the end of the text: "1.2.3" fails at k =
      // 2, "1.2.3.4.5" at k = 3.
      if (ok && k < 3) ok = pos < text.size() && text[pos++] == '.';
      if (ok && k == 3) ok = pos == text.size();
      parts[k] = static_cast<std::uint8_t>(value);
    }
  }
  for (int k = 0; k < 4; ++k) address[k] = ok ? parts[k] : 0;
  return ok;
}

bool ParseIpAndPort(const std::string& text, std::uint8_t (&address)[4], std::uint16_t& port) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    port = 0;
    return ParseIpAddress(text, address);
  }
  std::size_t pos = colon + 1;
  std::uint32_t value = 0;
  if (!ReadDigits(text, pos, kPortMax, value) || pos != text.size()) return false;
  port = static_cast<std::uint16_t>(value);
  return ParseIpAddress(text.substr(0, colon), address);
}

bool ParseWholeDecimal(const std::string& text, std::int32_t& value) {
  std::size_t pos = 0;
  SkipBlanks(text, pos);
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  const std::size_t start = pos;
  std::int64_t v = 0;
  // One above the int32 maximum, so that the digits of -2147483648 get through the loop before the
  // sign is applied. Without the minus, the check after the negation rejects 2147483648.
  const std::int64_t limit = static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
  while (pos < text.size() && IsDigit(text[pos])) {
    v = v * 10 + (text[pos] - '0');
    if (v > limit) return false;
    ++pos;
  }
  if (pos == start || pos != text.size()) return false;
  if (negative) v = -v;
  if (v > std::numeric_limits<std::int32_t>::max()) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

bool ParseHexNumber(const std::string& text, std::uint32_t& value) {
  std::size_t pos = 0;
  SkipBlanks(text, pos);
  const std::size_t start = pos;
  std::uint64_t v = 0;
  // A prefix is not accepted: "0x1F" stops at the x and fails the end check.
  while (pos < text.size() && HexValue(text[pos]) >= 0) {
    v = (v << 4) | static_cast<std::uint64_t>(HexValue(text[pos]));
    if (v > std::numeric_limits<std::uint32_t>::max()) return false;
    ++pos;
  }
  if (pos == start || pos != text.size()) return false;
  value = static_cast<std::uint32_t>(v);
  return true;
}

bool ParseHexBytes(const std::string& text, std::uint8_t (&bytes)[kTsapMaxBytes],
                   std::int32_t* count) {
  std::size_t n = 0;
  bool second = false;
  for (char c : text) {
    if (IsBlank(c)) continue;
    if (!second) {
      // The limit is tested only where a new byte would start, so the sixteenth byte still gets
      // its second digit.
      if (n == kTsapMaxBytes) break;
      bytes[n++] = 0;
    }
    // A character that is no hex digit counts as 0. Blanks do not close a byte: "1 23" gives the
    // bytes 12 and 03.
    const int digit = HexValue(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    bytes[n - 1] = static_cast<std::uint8_t>((bytes[n - 1] << 4) + (digit < 0 ? 0 : digit));
    second = !second;
  }
  if (count != nullptr) *count = static_cast<std::int32_t>(n);
  bool printable = true;
  for (std::size_t i = 0; i < n; ++i) printable = printable && Printable(bytes[i]);
  return printable;
}

bool TsapToHexText(std::string& text, const std::uint8_t* bytes, std::int32_t length) {
  const std::size_t n = TsapLength(bytes, length);
  text.clear();
  bool printable = true;
  for (std::size_t i = 0; i < n; ++i) {
    char part[4];
    std::snprintf(part, sizeof part, "%02X", static_cast<unsigned>(bytes[i]));
    if (i > 0) text += ' ';
    text += part;
    printable = printable && Printable(bytes[i]);
  }
  return printable;
}

bool TsapToAsciiText(std::string& text, const std::uint8_t* bytes, std::int32_t length) {
  const std::size_t n = TsapLength(bytes, length);
  text.clear();
  bool none = true;
  for (std::size_t i = 0; i < n; ++i) {
    // "#" is itself printable, so only the result tells a real one from a replaced byte.
    if (Printable(bytes[i])) {
      text += static_cast<char>(bytes[i]);
    } else {
      text += '#';
      none = false;
    }
  }
  return none;
}

std::int32_t CheckBusBaud(std::int32_t rate, std::int32_t profile) {
  if (profile < 0 || profile > static_cast<std::int32_t>(bus::kProfilePpi)) return rate;
  if (bus::IsRateInProfile(static_cast<std::uint16_t>(profile), rate) != 0) return rate;
  if (profile == static_cast<std::int32_t>(bus::kProfilePpi)) return kDefaultRatePpi;
  if (profile == static_cast<std::int32_t>(bus::kProfileMpi)) return kDefaultRateMpi;
  return kDefaultRateOther;
}

void CopyString(char* buffer, const std::string& text, std::size_t size) {
  if (buffer == nullptr || size == 0) return;
  // With size 4, "ABCDE" becomes "ABC" and the terminator. The exit for size 0 above keeps size -
  // 1 from wrapping round.
  const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

void CopyStringChars(const std::string& text, char* buffer, std::size_t size,
                     std::int32_t* length) {
  // A null buffer counts as no room, so length gets 0. As no terminator is written, length alone
  // tells where the characters end.
  const std::size_t n = buffer == nullptr ? 0 : (text.size() < size ? text.size() : size);
  if (n > 0) std::memcpy(buffer, text.data(), n);
  if (length != nullptr) *length = static_cast<std::int32_t>(n);
}

}  // namespace config
