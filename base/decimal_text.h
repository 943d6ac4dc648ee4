// Decimal numbers in text as the registry and the parameter files hold them.
// Used by the bus-rate codes, the property records and the parameter store.
#pragma once

#include <cstdint>

namespace base {

// The decimal number at the start of a text: leading blanks and a sign
// allowed, reading stops at the first other character ("12x" gives 12), no
// digits give 0, and values beyond 32 bits saturate as the registry's strtol
// does (a 32-bit long), so that endless digit strings stay defined. A null
// text gives 0. Never fails: what follows the number is not looked at.
std::int32_t LeadingDecimal(const char* text);
// Whether the text holds a number in that form: after the blanks and the
// sign a digit (LeadingDecimal gives 0 for a text without one too).
bool HasLeadingDecimal(const char* text);

}  // namespace base
