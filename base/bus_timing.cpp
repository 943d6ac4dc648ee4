/*
 * Looks up default bus timing by profile and baud index and packs it into the block an adapter
 * receives. The per-profile row tables are gathered into one constant table, which all three
 * functions read. A caller normally turns a bit rate into a baud index first and passes that index
 * on to fill the block. The only data written is the caller's block.
 */
#include "base/bus_timing.h"

#include "base/byte_order.h"

namespace bus {

namespace {

// Both the rate and the TTR are zero here, and both serve as the absence mark: RateToBaudIndex
// tests the TTR, IsRateInProfile compares the rate. A real row needs both non-zero.
constexpr BusParamSet kAbsent{};

// Rows: rate, TTR, Tslot, MinTsdr, MaxTsdr, Tset, Tqui, gap factor, retry limit.
// The MPI TTR is never handed out as is: FillAdapterBusBlock derives it from HSA.
constexpr BusTimingRows kMpiRows = {{
    kAbsent,
    {19200, 2048, 100, 22, 60, 2, 0, 10, 1},
    kAbsent,
    {187500, 2048, 415, 20, 60, 12, 0, 5, 2},
    kAbsent,
    kAbsent,
    {1500000, 2048, 420, 20, 60, 12, 0, 5, 2},
    {3000000, 2048, 400, 12, 250, 4, 3, 1, 2},
    {6000000, 2048, 600, 12, 450, 8, 6, 1, 3},
    {12000000, 2048, 1000, 12, 800, 16, 9, 1, 4},
    kAbsent,
    kAbsent,
    kAbsent,
}};

// A row's position is its baud index, so absent rates keep their place; dropping one would shift
// every later rate to the wrong index.
constexpr BusTimingRows kDpRows = {{
    {9600, 25659, 100, 12, 60, 1, 0, 10, 1},
    {19200, 25659, 100, 12, 60, 1, 0, 10, 1},
    {93750, 25665, 100, 12, 60, 1, 0, 10, 1},
    {187500, 25673, 100, 12, 60, 1, 0, 10, 1},
    {500000, 26761, 200, 12, 100, 1, 0, 10, 1},
    kAbsent,
    {1500000, 27955, 300, 12, 150, 1, 0, 10, 1},
    {3000000, 31305, 400, 12, 250, 4, 3, 10, 2},
    {6000000, 36373, 600, 12, 450, 8, 6, 10, 3},
    {12000000, 44887, 1000, 12, 800, 16, 9, 10, 4},
    kAbsent,
    {45450, 65535, 640, 12, 400, 95, 0, 10, 1},
    kAbsent,
}};

// Nothing is offered above 1500000, so RateToBaudIndex(3000000, 3) falls back to index 3, the
// 187500 row.
constexpr BusTimingRows kUniversalRows = {{
    {9600, 25734, 100, 12, 55, 10, 0, 2, 1},
    {19200, 26008, 120, 16, 65, 15, 0, 4, 1},
    {93750, 27764, 240, 46, 200, 45, 0, 20, 1},
    {187500, 30070, 400, 81, 360, 80, 0, 20, 1},
    {500000, 36406, 1000, 81, 360, 80, 0, 30, 1},
    kAbsent,
    {1500000, 60784, 3000, 151, 980, 240, 0, 50, 1},
    kAbsent,
    kAbsent,
    kAbsent,
    kAbsent,
    kAbsent,
    kAbsent,
}};

constexpr BusTimingRows kPpiRows = {{
    {9600, 25600, 300, 22, 60, 2, 0, 10, 1},
    {19200, 25600, 100, 22, 60, 2, 0, 10, 1},
    kAbsent,
    {187500, 25600, 415, 20, 60, 12, 0, 5, 2},
    kAbsent,
    kAbsent,
    kAbsent,
    kAbsent,
    kAbsent,
    kAbsent,
    kAbsent,
    kAbsent,
    kAbsent,
}};

}  // namespace

// The order must follow the kProfile numbers, which index this array directly.
const std::array<BusTimingRows, kBusProfileCount> BusTimingTable = {{
    kMpiRows,
    kDpRows,
    kDpRows,  // Standard
    kUniversalRows,
    kDpRows,  // User defined starts from the DP values
    kPpiRows,
}};

// The fallback index 3 has a row in all six profiles, so the result for a valid profile always
// names a present row.
std::int32_t RateToBaudIndex(std::int32_t bitRate, std::int32_t profile) {
  const std::int32_t index = RateBaudIndex(bitRate);
  if (index < 0) return kDefaultBaudIndex;
  if (profile == -1) return index;
  if (profile < 0 || static_cast<std::size_t>(profile) >= kBusProfileCount) return kDefaultBaudIndex;
  if (BusTimingTable[static_cast<std::size_t>(profile)][static_cast<std::size_t>(index)].ttr == 0) {
    return kDefaultBaudIndex;
  }
  return index;
}

bool FillAdapterBusBlock(AdapterBusBlock& block, std::int32_t baudIndex, std::uint8_t ownAddress,
                         std::uint8_t hsa, std::uint32_t profile) {
  // Tested before the baud index, so a user-defined profile succeeds whatever index comes with it.
  if (profile == kProfileUserDefined) return true;
  if (profile >= kBusProfileCount) return false;
  if (baudIndex < 0 || static_cast<std::size_t>(baudIndex) >= kBaudIndexCount) return false;

  // Both indexes are in range by now. For MPI, an HSA of 126 gives a TTR of (126 + 8) * 256 =
  // 34304.
  const BusParamSet& row = BusTimingTable[profile][static_cast<std::size_t>(baudIndex)];
  // The MPI token rotation time grows with the number of stations on the bus.
  const std::uint32_t ttr =
      profile == kProfileMpi ? (static_cast<std::uint32_t>(hsa) + 8u) * 256u : row.ttr;

  // Writing through bytes fixes the byte order and avoids unaligned access to the packed fields: a
  // TTR of 34304 (0x8600) is stored as 00 86 00 00.
  std::uint8_t* b = reinterpret_cast<std::uint8_t*>(&block);
  bytes::StoreLE16(b + offsetof(AdapterBusBlock, length), kAdapterBusBlockLength);
  b[offsetof(AdapterBusBlock, ownAddress)] = ownAddress;
  b[offsetof(AdapterBusBlock, baudIndex)] = static_cast<std::uint8_t>(baudIndex);
  bytes::StoreLE16(b + offsetof(AdapterBusBlock, tslot), row.tslot);
  bytes::StoreLE16(b + offsetof(AdapterBusBlock, minTsdr), row.minTsdr);
  bytes::StoreLE16(b + offsetof(AdapterBusBlock, maxTsdr), row.maxTsdr);
  b[offsetof(AdapterBusBlock, tqui)] = row.tqui;
  b[offsetof(AdapterBusBlock, tset)] = row.tset;
  bytes::StoreLE32(b + offsetof(AdapterBusBlock, ttr), ttr);
  b[offsetof(AdapterBusBlock, gapFactor)] = row.gapFactor;
  b[offsetof(AdapterBusBlock, hsa)] = hsa;
  b[offsetof(AdapterBusBlock, retryLimit)] = row.retryLimit;

  // A non-zero word at 22 means the caller has filled 22..27 itself.
  if (bytes::LoadLE16(b + offsetof(AdapterBusBlock, word22)) == 0) {
    // The 10 stored here is itself non-zero, so filling the same block again leaves these three
    // words alone.
    bytes::StoreLE16(b + offsetof(AdapterBusBlock, word22), 10);
    bytes::StoreLE16(b + offsetof(AdapterBusBlock, word24), 120);
    bytes::StoreLE16(b + offsetof(AdapterBusBlock, word26), 288);
  }
  return true;
}

std::int32_t IsRateInProfile(std::uint16_t profile, std::int32_t bitRate) {
  // A rate of 0 has to be refused before the search, or it would match the absent rows.
  if (profile >= kBusProfileCount || bitRate <= 0) return 0;
  for (const BusParamSet& row : BusTimingTable[profile]) {
    if (row.baudRate == static_cast<std::uint32_t>(bitRate)) return 1;
  }
  return 0;
}

}  // namespace bus
