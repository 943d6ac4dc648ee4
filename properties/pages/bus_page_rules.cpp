/*
 * Translates between record values and list positions, and carries a chosen rate, profile or
 * highest address into the working copy. The selection functions answer -1 for no selection and
 * otherwise fall back to an existing entry. A new rate or profile goes through TakeDefaultTiming,
 * which has the defaults computed in a scratch record and takes over only rate and timing. A new
 * highest address changes only the addresses and, on MPI, the token rotation time.
 */
#include "properties/pages/bus_page_rules.h"

#include <cctype>
#include <cstring>

#include "base/bus_timing.h"
#include "properties/resources/resource_ids.h"

namespace props {

namespace {

constexpr std::uint32_t kMillisPerSecond = 1000;
constexpr std::uint8_t kHighestAddresses[kHighestAddressEntries] = {15, 31, 63, 126};
constexpr int kDefaultHighestEntry = 1;  // 31
constexpr std::uint8_t kNoHighestAddress = 0;

// The rates in list order, which is also the order of their texts; a
// profile offers a subset.
constexpr std::uint32_t kRates[] = {9600, 19200, 45450, 93750, 187500, 500000, 1500000, 3000000, 6000000, 12000000};

constexpr std::uint32_t kTtrShift = 8;
constexpr std::uint32_t kTtrAddressOffset = 8;

// Highest address 31 gives (31 + 8) * 256 = 9984, and 126 gives 34304.
std::uint32_t MpiTtr(std::uint8_t highest) {
  return (static_cast<std::uint32_t>(highest) + kTtrAddressOffset) << kTtrShift;
}

// The defaults of the copy's type, CP type and profile at `rate`, taken
// over as rate and timing set only.
void TakeDefaultTiming(wire::SetInitData& copy, std::uint32_t rate) {
  // The vector starts zeroed, so whatever is not set below enters the defaults as 0.
  std::vector<std::uint8_t> bytes(wire::kBusSize);
  wire::SetInitData& scratch = *reinterpret_cast<wire::SetInitData*>(bytes.data());
  wire::BusLayout& s = scratch.bus;
  s.head.size = wire::kBusSize;
  s.MultiMasterNetwork = 1;
  s.L4_Force_Dpt = 1;
  s.head.ORPLEX_TYPE = copy.bus.head.ORPLEX_TYPE;
  s.head.cpType = copy.bus.head.cpType;
  s.Busparam = copy.bus.Busparam;
  s.bitRate = rate;
  records::SetDefaultBusParameters(scratch);

  wire::BusLayout& c = copy.bus;
  // Copied field by field, so that the copy's addresses, time-out and flags survive a change of
  // rate.
  c.bitRate = s.bitRate;
  c.Tslot = s.Tslot;
  c.MaxTsdr = s.MaxTsdr;
  c.MinTsdr = s.MinTsdr;
  c.Tset = s.Tset;
  c.Tqui = s.Tqui;
  c.tgap = s.tgap;
  c.Retries = s.Retries;
  // The defaults' MPI token rotation time belongs to their own highest
  // address; the page keeps it in step with the one it shows.
  c.TTR = s.Busparam == bus::kProfileMpi ? MpiTtr(c.HIGHEST_ADR) : s.TTR;
}

}  // namespace

int BusTimeoutSelection(std::uint32_t timeoutMs, int entries) {
  if (timeoutMs == 0 || entries <= 0) return -1;
  // The last entry is left out of the comparison because it takes everything beyond: 90000 ms
  // selects 60 seconds in the list of six, but 120 seconds in the list of eight.
  for (int i = 0; i < entries - 1; ++i) {
    if (timeoutMs <= static_cast<std::uint32_t>(kBusTimeoutSeconds[i]) * kMillisPerSecond) return i;
  }
  return entries - 1;
}

std::uint32_t BusTimeoutOfSelection(int index, int entries) {
  // `entries` is the length of the page's list, while the last test protects the array should a
  // caller pass more than it holds.
  if (index < 0 || index >= entries || index >= kLongBusTimeoutEntries) return 0;
  return static_cast<std::uint32_t>(kBusTimeoutSeconds[index]) * kMillisPerSecond;
}

int HighestAddressSelection(std::uint8_t highest) {
  if (highest == kNoHighestAddress) return -1;
  for (int i = 0; i < kHighestAddressEntries; ++i) {
    if (kHighestAddresses[i] == highest) return i;
  }
  return kDefaultHighestEntry;
}

std::uint8_t HighestAddressOfSelection(int index) {
  if (index < 0 || index >= kHighestAddressEntries) return kHighestAddresses[kDefaultHighestEntry];
  return kHighestAddresses[index];
}

std::vector<RateEntry> RateList(std::uint32_t profile) {
  std::vector<RateEntry> list;
  // The empty list makes RateSelection answer -1, so the page shows no rate at all.
  if (profile >= bus::kBusProfileCount) return list;
  std::uint32_t text = IDS_RATE_FIRST;
  for (const std::uint32_t rate : kRates) {
    if (bus::IsRateInProfile(static_cast<std::uint16_t>(profile), static_cast<std::int32_t>(rate)) != 0) {
      list.push_back({rate, text});
    }
    // Counted for skipped rates too, which keeps rate and text in step: 45450 gets IDS_RATE_FIRST
    // + 2 even where 9600 is not offered.
    ++text;
  }
  return list;
}

int RateSelection(const std::vector<RateEntry>& list, std::uint32_t rate) {
  if (rate == 0 || list.empty()) return -1;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].rate == rate) return static_cast<int>(i);
  }
  // Affects the display only; the record keeps its rate until the user picks one.
  return 0;
}

int ProfileSelection(std::uint32_t profile) {
  if (profile == kNoProfile) return -1;
  if (profile < kFirstListedProfile || profile > kLastListedProfile) return 0;
  return static_cast<int>(profile - kFirstListedProfile);
}

// With highest address 31, a typed 35 yields the old address 3 marked as corrected; an old address
// of 40 would not fit either and yields 0.
OwnAddress CorrectOwnAddress(long typed, std::uint8_t old, std::uint8_t highest) {
  if (typed >= 0 && typed <= highest) return {static_cast<std::uint8_t>(typed), false};
  return {old <= highest ? old : static_cast<std::uint8_t>(0), true};
}

// Stops at the first character that is no digit: "12x" gives 12, while "-5" and an empty text give
// 0. Nine digits still fit a 32-bit long.
long ParseAddressText(const std::string& text) {
  // The edit takes at most three digits; more are never summed up.
  constexpr std::size_t kMaxDigits = 9;
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
  long value = 0;
  for (std::size_t n = 0; i < text.size() && n < kMaxDigits; ++i, ++n) {
    if (std::isdigit(static_cast<unsigned char>(text[i])) == 0) break;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Choosing entry 3 on MPI stores 126 and a rotation time of 34304. Index -1 stores 31 but leaves
// the rotation time alone. Own address 40 under a new limit of 31 becomes 0, and the caller must
// then refresh the edit.
bool ChooseHighestAddress(wire::SetInitData& copy, int index) {
  wire::BusLayout& c = copy.bus;
  const bool chosen = index >= 0 && index < kHighestAddressEntries;
  c.HIGHEST_ADR = HighestAddressOfSelection(index);
  if (chosen && c.head.cpType == wire::kCpMPI) c.TTR = MpiTtr(c.HIGHEST_ADR);
  if (c.TS_ADR <= c.HIGHEST_ADR) return false;
  c.TS_ADR = 0;
  return true;
}

void ChooseRate(wire::SetInitData& copy, std::uint32_t rate) { TakeDefaultTiming(copy, rate); }

std::uint32_t ChooseProfile(wire::SetInitData& copy, std::uint32_t profile) {
  wire::BusLayout& c = copy.bus;
  // Stored before anything else, because TakeDefaultTiming reads the profile from the copy.
  c.Busparam = static_cast<std::uint16_t>(profile);
  const bool offered =
      bus::IsRateInProfile(static_cast<std::uint16_t>(profile), static_cast<std::int32_t>(c.bitRate)) != 0;
  TakeDefaultTiming(copy, offered ? c.bitRate : kProfileFallbackRate);
  return c.bitRate;
}

}  // namespace props
