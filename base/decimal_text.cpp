/*
 * Reads a signed decimal prefix one character at a time, clamping to the 32-bit range instead of
 * overflowing.
 */
#include "base/decimal_text.h"

#include <climits>

#include "base/text_chars.h"

namespace base {

std::int32_t LeadingDecimal(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (IsBlank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  constexpr std::int64_t kCap = static_cast<std::int64_t>(INT32_MAX) + 1;
  std::int64_t magnitude = 0;
  for (; IsDigit(*p); ++p) {
    // Digits stop counting once the magnitude reaches 2147483648; the last step can give at most
    // 21474836479, which fits 64 bits.
    if (magnitude < kCap) magnitude = magnitude * 10 + (*p - '0');
  }
  if (negative) return magnitude >= kCap ? INT32_MIN : static_cast<std::int32_t>(-magnitude);
  return magnitude > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(magnitude);
}

bool HasLeadingDecimal(const char* text) {
  if (text == nullptr) return false;
  const char* p = text;
  while (IsBlank(*p)) ++p;
  if (*p == '+' || *p == '-') ++p;
  return IsDigit(*p);
}

}  // namespace base
