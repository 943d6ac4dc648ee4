#include "base/bus_timing.h"

#include <climits>

#include "base/byte_order.h"

namespace bus {

namespace {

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

// Bit rate by baud index.
constexpr auto kIndexRates = std::to_array<std::int32_t>({
    9600, 19200, 93750, 187500, 500000, 750000, 1500000, 3000000, 6000000, 12000000, 31250, 45450, 375000,
});
static_assert(kIndexRates.size() == kBaudIndexCount);

// Baud index by FDL baud code; the two orders part at code 5 (375000).
constexpr auto kFdlCodeIndexes = std::to_array<std::int32_t>({
    0, 1, 2, 3, 4, 12, 5, 6, 7, 8, 9, 10, 11,
});
static_assert(kFdlCodeIndexes.size() == kBaudIndexCount);

struct CodeRate {
  std::uint32_t code;
  std::uint32_t rate;
};

// Codes 5 and 9 stand for no rate; 31250 and 375000 have no code.
constexpr CodeRate kBaudCodes[] = {
    {0, 9600},
    {1, 19200},
    {2, 93750},
    {3, 187500},
    {4, 500000},
    {6, 750000},
    {7, 1500000},
    {8, 3000000},
    {10, 6000000},
    {11, 12000000},
    {12, 45450},
};

constexpr bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal text to a 32-bit signed value, saturating like strtol with a
// 32-bit long so that endless digit strings stay defined.
std::int32_t ParseDecimal(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (IsBlank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  constexpr std::int64_t kCap = static_cast<std::int64_t>(INT32_MAX) + 1;
  std::int64_t magnitude = 0;
  for (; IsDigit(*p); ++p) {
    if (magnitude < kCap) magnitude = magnitude * 10 + (*p - '0');
  }
  if (negative) return magnitude >= kCap ? INT32_MIN : static_cast<std::int32_t>(-magnitude);
  return magnitude > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(magnitude);
}

}  // namespace

const std::array<BusTimingRows, kBusProfileCount> BusTimingTable = {{
    kMpiRows,
    kDpRows,
    kDpRows,  // Standard
    kUniversalRows,
    kDpRows,  // User defined starts from the DP values
    kPpiRows,
}};

std::int32_t RateToBaudIndex(std::int32_t bitRate, std::int32_t profile) {
  std::int32_t index = -1;
  for (std::size_t i = 0; i < kIndexRates.size(); ++i) {
    if (kIndexRates[i] == bitRate) {
      index = static_cast<std::int32_t>(i);
      break;
    }
  }
  if (index < 0) return kDefaultBaudIndex;
  if (profile == -1) return index;
  if (profile < 0 || static_cast<std::size_t>(profile) >= kBusProfileCount) return kDefaultBaudIndex;
  if (BusTimingTable[static_cast<std::size_t>(profile)][static_cast<std::size_t>(index)].ttr == 0) {
    return kDefaultBaudIndex;
  }
  return index;
}

std::int32_t BaudIndexToRate(std::uint32_t baudIndex) {
  if (baudIndex >= kIndexRates.size()) return static_cast<std::int32_t>(kDefaultRate);
  return kIndexRates[baudIndex];
}

std::int32_t FdlBaudCodeToBaudIndex(std::uint32_t fdlBaudCode) {
  if (fdlBaudCode >= kFdlCodeIndexes.size()) return -1;
  return kFdlCodeIndexes[fdlBaudCode];
}

bool FillAdapterBusBlock(AdapterBusBlock& block, std::int32_t baudIndex, std::uint8_t ownAddress,
                         std::uint8_t hsa, std::uint32_t profile) {
  if (profile == kProfileUserDefined) return true;
  if (profile >= kBusProfileCount) return false;
  if (baudIndex < 0 || static_cast<std::size_t>(baudIndex) >= kBaudIndexCount) return false;

  const BusParamSet& row = BusTimingTable[profile][static_cast<std::size_t>(baudIndex)];
  // The MPI token rotation time grows with the number of stations on the bus.
  const std::uint32_t ttr =
      profile == kProfileMpi ? (static_cast<std::uint32_t>(hsa) + 8u) * 256u : row.ttr;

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
    bytes::StoreLE16(b + offsetof(AdapterBusBlock, word22), 10);
    bytes::StoreLE16(b + offsetof(AdapterBusBlock, word24), 120);
    bytes::StoreLE16(b + offsetof(AdapterBusBlock, word26), 288);
  }
  return true;
}

std::int32_t IsRateInProfile(std::uint16_t profile, std::int32_t bitRate) {
  if (profile >= kBusProfileCount || bitRate <= 0) return 0;
  for (const BusParamSet& row : BusTimingTable[profile]) {
    if (row.baudRate == static_cast<std::uint32_t>(bitRate)) return 1;
  }
  return 0;
}

std::uint32_t RateToBaudCode(std::uint32_t bitRate) {
  for (const CodeRate& c : kBaudCodes) {
    if (c.rate == bitRate) return c.code;
  }
  return kDefaultBaudCode;
}

std::uint32_t BaudCodeToRate(std::uint32_t value) {
  for (const CodeRate& c : kBaudCodes) {
    if (c.code == value || c.rate == value) return c.rate;
  }
  return kDefaultRate;
}

std::uint32_t BaudCodeTextToRate(const char* text) {
  return BaudCodeToRate(static_cast<std::uint32_t>(ParseDecimal(text)));
}

}  // namespace bus
