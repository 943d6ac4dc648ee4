// Checks of the configuration program's fields before anything is stored: a
// text that is no number, a number that does not fit its record field, a
// text longer than its field or a TSAP of more than 16 bytes is refused with
// a message naming the allowed range, instead of being cut or read as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace config {

enum class FieldStatus {
  Ok,          // fits
  OutOfRange,  // no number, or a number outside the field's range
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
// A time-out, a delay or a count in an int32 field: a negative value means
// nothing there.
inline constexpr NumberRange kNonNegativeInt32Range{0, 2147483647LL};

// How a field's text is read into its number. Under both, a text that is
// more than the number ("12.5", "10.0.0.1", "5000ms") is refused, never
// read as the number at its start.
enum class NumberReading {
  // The whole text is the number: blanks and a sign may come before the
  // digits, nothing after them. An empty text is refused unless the check
  // lets it through (emptyFits: it reads as 0); blanks only are refused.
  Whole,
  // The number with blanks before and after it; an empty text or blanks
  // only read as 0. For the fields whose empty text means 0 (the time-outs,
  // the PLC numbers of the projected, routing and PC-CP entries).
  Trimmed,
};

// Refuses (OutOfRange) a text that the reading does not turn into a number
// inside the range: letters, anything beside the number, a number that does
// not fit, and for the whole reading an empty text unless emptyFits (it then
// reads as 0). value (optional) gets the number when it fits.
FieldStatus CheckNumberText(const std::string& text, NumberRange range, NumberReading reading,
                            bool emptyFits = false, std::int64_t* value = nullptr);
// Refuses a text that is not a whole hexadecimal number inside the range
// (as GetCtrlHexByte reads it), an empty text unless emptyFits.
FieldStatus CheckHexText(const std::string& text, NumberRange range, bool emptyFits = false);
// At most maxChars characters (of the record's code page: one per character).
FieldStatus CheckTextLength(const std::string& text, std::size_t maxChars);
// At most maxBytes bytes as ParseHexBytes counts them (two digits a byte,
// blanks anywhere, an odd last digit a byte of its own); a character that is
// neither a blank nor a hex digit is refused (OutOfRange).
FieldStatus CheckHexBytes(const std::string& text, std::size_t maxBytes);

}  // namespace config
