// Default bus timing of every PROFIBUS/MPI/PPI bus profile: the rows per
// profile and baud index, and the bus parameter block filled from them (the
// bus-rate conversions are rate_codes). Used by the parameter types, the FDL
// layers, the property pages and the configuration program; all functions
// are pure and thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/rate_codes.h"

namespace bus {

// Bus profiles; the stored `Busparam` value uses the same numbers.
inline constexpr std::uint32_t kProfileMpi = 0;
inline constexpr std::uint32_t kProfileDp = 1;
inline constexpr std::uint32_t kProfileStandard = 2;
inline constexpr std::uint32_t kProfileUniversal = 3;
inline constexpr std::uint32_t kProfileUserDefined = 4;
inline constexpr std::uint32_t kProfilePpi = 5;
inline constexpr std::size_t kBusProfileCount = 6;

inline constexpr std::uint16_t kAdapterBusBlockLength = 32;

#pragma pack(push, 1)

// One row of the timing table; timing values are in bit times. A row whose
// rate is 0 is absent: the profile does not offer that bit rate.
struct BusParamSet {
  std::uint32_t baudRate;
  std::uint32_t ttr;
  std::uint16_t tslot;
  std::uint16_t minTsdr;
  std::uint16_t maxTsdr;
  std::uint8_t tset;
  std::uint8_t tqui;
  std::uint8_t gapFactor;
  std::uint8_t retryLimit;
};

// The bus parameter block sent to adapters and boards. Its multi-byte fields
// are little-endian whatever the host: FillAdapterBusBlock stores them byte by
// byte, and readers should load them the same way (bytes::LoadLE16/32).
// Bytes 0..18 follow the fixed part of the PROFIBUS DP bus parameter set, so
// Tqui precedes Tset here, unlike in BusParamSet.
struct AdapterBusBlock {
  std::uint16_t length;
  std::uint8_t ownAddress;
  std::uint8_t baudIndex;
  std::uint16_t tslot;
  std::uint16_t minTsdr;
  std::uint16_t maxTsdr;
  std::uint8_t tqui;
  std::uint8_t tset;
  std::uint32_t ttr;
  std::uint8_t gapFactor;
  std::uint8_t hsa;
  std::uint8_t retryLimit;
  std::uint8_t unwritten19;
  std::uint16_t unwritten20;
  std::uint16_t word22;  // 10 unless the caller has set it already
  std::uint16_t word24;  // 120 by default
  std::uint16_t word26;  // 288 by default
  std::uint8_t unwritten28[4];
};

#pragma pack(pop)

static_assert(sizeof(BusParamSet) == 18);
static_assert(offsetof(BusParamSet, baudRate) == 0);
static_assert(offsetof(BusParamSet, ttr) == 4);
static_assert(offsetof(BusParamSet, tslot) == 8);
static_assert(offsetof(BusParamSet, minTsdr) == 10);
static_assert(offsetof(BusParamSet, maxTsdr) == 12);
static_assert(offsetof(BusParamSet, tset) == 14);
static_assert(offsetof(BusParamSet, tqui) == 15);
static_assert(offsetof(BusParamSet, gapFactor) == 16);
static_assert(offsetof(BusParamSet, retryLimit) == 17);

static_assert(sizeof(AdapterBusBlock) == kAdapterBusBlockLength);
static_assert(offsetof(AdapterBusBlock, length) == 0);
static_assert(offsetof(AdapterBusBlock, ownAddress) == 2);
static_assert(offsetof(AdapterBusBlock, baudIndex) == 3);
static_assert(offsetof(AdapterBusBlock, tslot) == 4);
static_assert(offsetof(AdapterBusBlock, minTsdr) == 6);
static_assert(offsetof(AdapterBusBlock, maxTsdr) == 8);
static_assert(offsetof(AdapterBusBlock, tqui) == 10);
static_assert(offsetof(AdapterBusBlock, tset) == 11);
static_assert(offsetof(AdapterBusBlock, ttr) == 12);
static_assert(offsetof(AdapterBusBlock, gapFactor) == 16);
static_assert(offsetof(AdapterBusBlock, hsa) == 17);
static_assert(offsetof(AdapterBusBlock, retryLimit) == 18);
static_assert(offsetof(AdapterBusBlock, unwritten19) == 19);
static_assert(offsetof(AdapterBusBlock, unwritten20) == 20);
static_assert(offsetof(AdapterBusBlock, word22) == 22);
static_assert(offsetof(AdapterBusBlock, word24) == 24);
static_assert(offsetof(AdapterBusBlock, word26) == 26);
static_assert(offsetof(AdapterBusBlock, unwritten28) == 28);

using BusTimingRows = std::array<BusParamSet, kBaudIndexCount>;

// [bus profile][baud index]; absent rows are zero in every field.
extern const std::array<BusTimingRows, kBusProfileCount> BusTimingTable;

// The baud index of a bit rate, 3 for a rate without one. With a profile
// (0..5) the profile must have a row at that index, else 3; profile -1 skips
// that check, and any other profile gives 3.
std::int32_t RateToBaudIndex(std::int32_t bitRate, std::int32_t profile);

// Fills the block with the profile's timing at that baud index. Profile 4
// (user defined) keeps the user's values: true, block unchanged. A profile
// above 5 or a baud index outside 0..12 gives false, block unchanged. Bytes
// 22..27 get their defaults only while the word at 22 is 0; bytes 19..21 and
// 28..31 are never written.
bool FillAdapterBusBlock(AdapterBusBlock& block, std::int32_t baudIndex, std::uint8_t ownAddress,
                         std::uint8_t hsa, std::uint32_t profile);

// 1 when the profile (0..5) has a row with exactly this non-zero bit rate,
// else 0.
std::int32_t IsRateInProfile(std::uint16_t profile, std::int32_t bitRate);

}  // namespace bus
