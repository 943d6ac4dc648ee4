// Text forms shared by the registry and XML persistence of the records:
// decimal numbers, CP type texts, comparisons without regard to case.
#pragma once

#include <cstdint>
#include <string>

#include "base/decimal_text.h"

namespace records {

using base::LeadingDecimal;
inline std::int32_t LeadingDecimal(const std::string& text) { return LeadingDecimal(text.c_str()); }

// "%d" of the value; 32-bit fields go out as signed decimal, so that every
// value reads back unchanged.
std::string FormatDecimal(std::int32_t value);

// ASCII letters compare without regard to case.
bool EqualIgnoringAsciiCase(const char* a, const char* b);
bool StartsWith(const char* text, const char* prefix);

// CP type of a store's text, case-sensitive: "PPI" 1, "MPI" 2, a text
// beginning with "L2" 3, a text beginning with "H1" 4; 0 for anything else.
std::uint32_t CpTypeFromText(const char* text);
// "PPI", "MPI", "L2", "H1"; null for any other CP type.
const char* CpTypeText(std::uint32_t cpType);

// The library device number of a type-8 record's TS_ADR text: a decimal
// number as the stores write it (leading blanks and a sign allowed, reading
// stops at the first other character) that the record's byte holds, 0 to
// 255. False for a null text, one without digits or a number beyond the
// byte, which the byte would hold as another device's number.
bool DeviceNumberFromText(const char* text, std::uint8_t& number);

}  // namespace records

namespace records {

// Units of the stores. A layer-4 time-out is kept in units of 55 ms; the
// registry reads 0 as 10000 ms, 1..1999 as units, 2000..100000 as
// milliseconds and anything else as 10000 ms.
inline constexpr std::uint32_t kL4TimeoutUnitMs = 55;
std::uint32_t RegistryL4TimeoutToMs(std::int32_t value);
std::uint32_t L4TimeoutToUnits(std::uint32_t milliseconds);

// TTR is kept in units of 256 bit times: 1..65535 read as that many units,
// anything else as 65536 bit times; written rounded up.
std::uint32_t TtrUnitsToBitTimes(std::int32_t units);
std::uint32_t TtrToUnits(std::uint32_t bitTimes);

}  // namespace records
