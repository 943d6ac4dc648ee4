// The bus-rate conversions: bit rates, baud indexes (0..12, the rows of the
// bus timing table), FDL baud codes, the adapters' baud codes and the stored
// Baudrate codes. Used by the bus timing table, the parameter types, the
// property records, the adapter clients and the layers that send bus
// parameters; all functions are pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bus {

// Baud indexes 0..12; 3 (187500 bit/s) is the answer for anything unknown
// because every bus profile has a row there.
inline constexpr std::size_t kBaudIndexCount = 13;
inline constexpr std::int32_t kDefaultBaudIndex = 3;
inline constexpr std::uint32_t kDefaultRate = 187500;
// The Baudrate code that stands for every rate without a code of its own.
inline constexpr std::uint32_t kDefaultBaudCode = 3;

// The baud index of a bit rate, or -1 for a rate without one.
std::int32_t RateBaudIndex(std::int32_t bitRate);

// The bit rate of a baud index; 187500 for index 3 and for any index
// outside 0..12.
std::int32_t BaudIndexToRate(std::uint32_t baudIndex);

// The baud index of a bit rate as adapters and boards report it, or -1 for a
// code outside 0..12.
std::int32_t FdlBaudCodeToBaudIndex(std::uint32_t fdlBaudCode);

// Index into the bus timing table to the FDL baud code; -1 for any other
// index.
std::int32_t BaudIndexToFdlBaudCode(std::int32_t baudIndex);

// Bit/s to the FDL baud code; 3 for any rate not in the table.
std::int32_t RateToFdlBaudCode(std::int32_t bitsPerSecond);

// Bit/s to the adapter baud code of the PRO and serial adapters' bus
// parameters; 2 for any rate not in the table.
std::int32_t RateToAdapterBaudCode(std::int32_t bitsPerSecond);

// The stored Baudrate code of a bit rate; 3 for 187500 and for every rate
// without a code (31250, 375000, anything not in the table).
std::uint32_t RateToBaudCode(std::uint32_t bitRate);

// Reads a stored value that is either a Baudrate code or a bit rate; anything
// else (codes 3, 5 and 9 included) gives 187500.
std::uint32_t BaudCodeToRate(std::uint32_t value);

// BaudCodeToRate of a decimal text (leading blanks and a sign allowed; reading
// stops at the first other character). No digits, or a null text, read as 0;
// values beyond the 32-bit signed range saturate.
std::uint32_t BaudCodeTextToRate(const char* text);

}  // namespace bus
