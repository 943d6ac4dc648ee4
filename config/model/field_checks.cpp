/*
 * Decides whether a typed text fits its field; nothing is stored here except the number handed
 * back to the caller. The decimal and hexadecimal checks parse by hand into 64 bits with a cap, so
 * a text of any length ends as an ordinary range failure instead of an overflow. The other two
 * only count characters or digits. No state is shared, so the checks can be called in any order.
 */
#include "config/model/field_checks.h"

#include "base/text_chars.h"

namespace config {
namespace {

using base::IsBlank;
using base::IsDigit;

// Beyond every range the fields have, and far from overflowing int64.
constexpr std::int64_t kSaturate = 1LL << 40;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

struct Reading {
  bool whole = false;  // digits and nothing after them
  std::int64_t value = 0;
};

Reading ReadDecimal(const std::string& text) {
  Reading r;
  std::size_t pos = 0;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  bool negative = false;
  // One sign at most is taken: "+-5" leaves no digit at start, so whole stays false.
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  const std::size_t start = pos;
  while (pos < text.size() && IsDigit(text[pos])) {
    r.value = r.value * 10 + (text[pos] - '0');
    // Capping after each digit keeps the next multiplication near 1.1e13, however many digits
    // follow.
    if (r.value > kSaturate) r.value = kSaturate;
    ++pos;
  }
  r.whole = pos > start && pos == text.size();
  if (negative) r.value = -r.value;
  return r;
}

FieldStatus InRange(std::int64_t value, NumberRange range) {
  return value < range.min || value > range.max ? FieldStatus::OutOfRange : FieldStatus::Ok;
}

}  // namespace

FieldStatus CheckNumberText(const std::string& text, NumberRange range, NumberReading reading,
                            bool emptyFits, std::int64_t* value) {
  const bool trimmed = reading == NumberReading::Trimmed;
  std::size_t end = text.size();
  while (trimmed && end > 0 && IsBlank(text[end - 1])) --end;
  Reading r;
  // Only the trimmed reading cuts blanks down to this case; under Whole they reach ReadDecimal and
  // fail for want of a digit. The 0 must still lie inside the range.
  if (end == 0) {
    // The trimmed reading takes an empty text (or blanks only) as 0.
    r.whole = emptyFits || trimmed;
  } else {
    r = ReadDecimal(text.substr(0, end));
  }
  if (!r.whole || InRange(r.value, range) != FieldStatus::Ok) return FieldStatus::OutOfRange;
  if (value != nullptr) *value = r.value;
  return FieldStatus::Ok;
}

FieldStatus CheckHexText(const std::string& text, NumberRange range, bool emptyFits) {
  if (text.empty() && emptyFits) return FieldStatus::Ok;
  std::size_t pos = 0;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  const std::size_t start = pos;
  std::int64_t v = 0;
  while (pos < text.size() && HexValue(text[pos]) >= 0) {
    v = v * 16 + HexValue(text[pos]);
    if (v > kSaturate) v = kSaturate;
    ++pos;
  }
  // Neither a sign nor a prefix is read: "0x1F" stops at the x and is refused.
  if (pos == start || pos != text.size()) return FieldStatus::OutOfRange;
  return InRange(v, range);
}

FieldStatus CheckTextLength(const std::string& text, std::size_t maxChars) {
  return text.size() > maxChars ? FieldStatus::TooLong : FieldStatus::Ok;
}

FieldStatus CheckHexBytes(const std::string& text, std::size_t maxBytes) {
  std::size_t digits = 0;
  for (char c : text) {
    if (IsBlank(c)) continue;
    // Anything else would be read as the digit 0.
    if (HexValue(c) < 0) return FieldStatus::OutOfRange;
    ++digits;
  }
  // Rounds up: 33 digits make 17 bytes, too long for a maximum of 16.
  return (digits + 1) / 2 > maxBytes ? FieldStatus::TooLong : FieldStatus::Ok;
}

}  // namespace config
