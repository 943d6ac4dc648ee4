/*
 * Converts between bit rates and four code numberings by searching or indexing constant tables.
 * The baud index is the hub for FDL codes: a rate becomes an index first, then a code. The adapter
 * codes and the stored Baudrate codes have tables of their own that pair them directly with rates.
 * An unknown input gives -1 or a default, depending on the function.
 */
#include "base/rate_codes.h"

#include <array>

#include "base/decimal_text.h"

namespace bus {
namespace {

// Bit rate by baud index.
constexpr auto kIndexRates = std::to_array<std::int32_t>({
    9600,
    19200,
    93750,
    187500,
    500000,
    750000,
    1500000,
    3000000,
    6000000,
    12000000,
    31250,
    45450,
    375000,
});
static_assert(kIndexRates.size() == kBaudIndexCount);

// Baud index by FDL baud code; the two orders part at code 5 (375000).
constexpr auto kFdlCodeIndexes = std::to_array<std::int32_t>({
    0,
    1,
    2,
    3,
    4,
    12,
    5,
    6,
    7,
    8,
    9,
    10,
    11,
});
static_assert(kFdlCodeIndexes.size() == kBaudIndexCount);

// FDL code 3 maps to index 3, which is 187500, the same rate as kDefaultRate.
constexpr std::int32_t kOtherFdlCode = 3;
// No row of kAdapterCodes holds 2; 187500, 31250 and 375000 get it through this fallback.
constexpr std::int32_t kOtherAdapterCode = 2;

struct RateCode {
  std::int32_t rate;
  std::int32_t code;
};

constexpr RateCode kAdapterCodes[] = {
    {9600, 0},   {19200, 1},   {45450, 5},   {93750, 6},    {500000, 3},
    {750000, 8}, {1500000, 4}, {3000000, 9}, {6000000, 10}, {12000000, 11},
};

struct CodeRate {
  std::uint32_t code;
  std::uint32_t rate;
};

// Codes 5 and 9 stand for no rate; 31250 and 375000 have no code.
constexpr CodeRate kBaudCodes[] = {
    {0, 9600},    {1, 19200},   {2, 93750},    {3, 187500},    {4, 500000}, {6, 750000},
    {7, 1500000}, {8, 3000000}, {10, 6000000}, {11, 12000000}, {12, 45450},
};

}  // namespace

std::int32_t RateBaudIndex(std::int32_t bitRate) {
  for (std::size_t i = 0; i < kIndexRates.size(); ++i) {
    if (kIndexRates[i] == bitRate) return static_cast<std::int32_t>(i);
  }
  return -1;
}

std::int32_t BaudIndexToRate(std::uint32_t baudIndex) {
  // A -1 from a failed lookup arrives here as 4294967295 and so gets the default rate too.
  if (baudIndex >= kIndexRates.size()) return static_cast<std::int32_t>(kDefaultRate);
  return kIndexRates[baudIndex];
}

std::int32_t FdlBaudCodeToBaudIndex(std::uint32_t fdlBaudCode) {
  if (fdlBaudCode >= kFdlCodeIndexes.size()) return -1;
  return kFdlCodeIndexes[fdlBaudCode];
}

std::int32_t BaudIndexToFdlBaudCode(std::int32_t baudIndex) {
  for (std::size_t code = 0; code < kFdlCodeIndexes.size(); ++code) {
    if (kFdlCodeIndexes[code] == baudIndex) return static_cast<std::int32_t>(code);
  }
  return -1;
}

std::int32_t RateToFdlBaudCode(std::int32_t bitsPerSecond) {
  const std::int32_t index = RateBaudIndex(bitsPerSecond);
  // Each index has an FDL code, so no -1 comes out here: 375000 has index 12 and gives code 5.
  return index < 0 ? kOtherFdlCode : BaudIndexToFdlBaudCode(index);
}

std::int32_t RateToAdapterBaudCode(std::int32_t bitsPerSecond) {
  for (const RateCode& e : kAdapterCodes) {
    if (e.rate == bitsPerSecond) return e.code;
  }
  return kOtherAdapterCode;
}

std::uint32_t RateToBaudCode(std::uint32_t bitRate) {
  for (const CodeRate& c : kBaudCodes) {
    if (c.rate == bitRate) return c.code;
  }
  return kDefaultBaudCode;
}

std::uint32_t BaudCodeToRate(std::uint32_t value) {
  for (const CodeRate& c : kBaudCodes) {
    // One pass can test both meanings because codes end at 12 and rates start at 9600.
    if (c.code == value || c.rate == value) return c.rate;
  }
  return kDefaultRate;
}

std::uint32_t BaudCodeTextToRate(const char* text) {
  // Null or digitless text is code 0 and gives 9600; "-1" wraps to 4294967295, matches no row and
  // gives 187500.
  return BaudCodeToRate(static_cast<std::uint32_t>(base::LeadingDecimal(text)));
}

}  // namespace bus
