#include "base/rate_codes.h"

#include <cstddef>

namespace {

struct RateCode {
  std::int32_t rate;
  std::int32_t code;
};

constexpr RateCode kAdapterCodes[] = {
    {9600, 0},    {19200, 1},    {45450, 5},    {93750, 6},    {500000, 3},
    {750000, 8},  {1500000, 4},  {3000000, 9},  {6000000, 10}, {12000000, 11},
};

constexpr RateCode kFdlCodes[] = {
    {9600, 0},     {19200, 1},   {93750, 2},    {500000, 4},    {375000, 5},   {750000, 6},
    {1500000, 7},  {3000000, 8}, {6000000, 9},  {12000000, 10}, {31250, 11},   {45450, 12},
};

constexpr std::int32_t kIndexCodes[] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 5};

template <std::size_t N>
std::int32_t Lookup(const RateCode (&table)[N], std::int32_t rate, std::int32_t other) {
  for (const RateCode& e : table) {
    if (e.rate == rate) return e.code;
  }
  return other;
}

}  // namespace

std::int32_t RateToAdapterBaudCode(std::int32_t bitsPerSecond) {
  return Lookup(kAdapterCodes, bitsPerSecond, 2);
}

std::int32_t RateToFdlBaudCode(std::int32_t bitsPerSecond) {
  return Lookup(kFdlCodes, bitsPerSecond, 3);
}

std::int32_t BaudIndexToFdlBaudCode(std::int32_t baudIndex) {
  constexpr auto kCount = static_cast<std::int32_t>(sizeof(kIndexCodes) / sizeof(kIndexCodes[0]));
  return baudIndex >= 0 && baudIndex < kCount ? kIndexCodes[baudIndex] : -1;
}
