// Test kit: what kind of value a field's text shows, for the layout checks
// that ask whether a field is wide enough for its value (the wxWidgets one
// and the Win32 one read their fields' texts apart, and judge them alike).
#pragma once

#include <cstddef>
#include <string_view>

namespace testkit {

// Whether the text is an IPv4 address in dotted form.
inline bool IsDottedAddress(std::string_view text) {
  int parts = 0, digits = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      if (++digits > 3) return false;
    } else if (c == '.' && digits > 0 && parts < 3) {
      ++parts;
      digits = 0;
    } else {
      return false;
    }
  }
  return parts == 3 && digits > 0;
}

// Whether the text is a number: digits, perhaps signed, with a decimal
// point or comma.
inline bool IsNumber(std::string_view text) {
  bool digit = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') digit = true;
    else if (!((c == '-' || c == '+') && i == 0) && c != '.' && c != ',') return false;
  }
  return digit;
}

}  // namespace testkit
