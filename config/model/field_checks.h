// Checks of the entry dialogs' fields before anything is stored: a number
// that does not fit its record field, a text longer than its field or a
// TSAP of more than 16 bytes is refused with a message naming the allowed
// range, instead of being cut. Texts that are no number at all keep the
// lenient reading of the transfer functions (the field's reset value).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace config {

enum class FieldStatus {
  Ok,          // fits (or is empty, or is no number: read leniently)
  OutOfRange,  // a number outside the field's range
  TooLong,     // more characters or bytes than the field holds
};

struct NumberRange {
  std::int64_t min;
  std::int64_t max;
};

inline constexpr NumberRange kByteRange{0, 0xFF};
inline constexpr NumberRange kWordRange{0, 0xFFFF};
inline constexpr NumberRange kInt32Range{-2147483648LL, 2147483647LL};
inline constexpr NumberRange kUInt32Range{0, 4294967295LL};

// A whole decimal text (blanks and a sign before the digits, nothing after),
// as GetCtrlInt, GetCtrlByte and GetCtrlShort read it; other texts are Ok.
FieldStatus CheckDecimalField(const std::string& text, NumberRange range);
// The decimal number at the start of the text, as GetCtrlLong reads it.
FieldStatus CheckDecimalPrefixField(const std::string& text, NumberRange range);
// For the fields whose lenient reading would store something other than
// what was typed (a cut number, 0 for letters, the old value kept): only a
// whole decimal number inside the range fits; an empty text fits when
// emptyFits (it reads as 0). Anything else is OutOfRange. value (optional)
// gets the number when it fits.
FieldStatus CheckExactDecimalField(const std::string& text, NumberRange range, bool emptyFits,
                                   std::int64_t* value = nullptr);
// The number at the start of the text, as GetCtrlLong reads it (an empty
// text as 0, characters after the number ignored), but refused when it does
// not fit the range or the text does not begin with a number.
FieldStatus CheckLeadingDecimalField(const std::string& text, NumberRange range,
                                     std::int64_t* value = nullptr);
// A whole hexadecimal text, as GetCtrlHexByte reads it.
FieldStatus CheckHexField(const std::string& text, NumberRange range);
// At most maxChars characters (of the record's code page: one per character).
FieldStatus CheckTextLength(const std::string& text, std::size_t maxChars);
// At most maxBytes bytes as ParseHexBytes counts them (two digits a byte,
// blanks anywhere, an odd last digit a byte of its own).
FieldStatus CheckHexBytes(const std::string& text, std::size_t maxBytes);

}  // namespace config
