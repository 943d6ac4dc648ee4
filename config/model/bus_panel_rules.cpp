/*
 * Moves bus timing between the stored block, the adapter's bus block and the held user set, and
 * picks the set the bus parameter dialog starts from. Stored timing has meaning for the user
 * profile alone, so other profiles store zeros, and a held ttr of 0 later tells the dialog rule
 * that there is no user set to offer. The functions keep no state; callers pass the held set in
 * and keep the result.
 */
#include "config/model/bus_panel_rules.h"

#include <algorithm>
#include <cstddef>

#include "base/byte_order.h"
#include "config/model/classic_para_rules.h"

namespace config {
namespace {

constexpr std::int32_t kMpiTtrOffset = 8;
constexpr std::uint32_t kMpiTtrFactor = 256;
// The highest station address a bus can have; larger stored values do not
// stretch the token rotation time further.
constexpr std::int32_t kMaxStationAddress = 126;

}  // namespace

bus::BusParamSet HeldSetFromBlock(const params::BusHead& bus, const bus::BusParamSet& held) {
  // Starting from the held set carries over what the block does not supply, such as the bit rate.
  bus::BusParamSet set = held;
  set.ttr = static_cast<std::uint32_t>(bus.ttr);
  set.tslot = bus.tslot;
  set.minTsdr = bus.tmin;
  set.maxTsdr = bus.tmax;
  set.tset = bus.tset;
  set.tqui = bus.tquiet;
  set.gapFactor = bus.tgap;
  set.retryLimit = bus.retries;
  return set;
}

// A block stored under another profile loads back with ttr 0, which BusDialogStartSet takes as no
// user set.
void StoreHeldTiming(params::BusHead& bus, std::int32_t profile, const bus::BusParamSet& held) {
  const bool user = profile == static_cast<std::int32_t>(bus::kProfileUserDefined);
  bus.ttr = user ? static_cast<std::int32_t>(held.ttr) : 0;
  bus.tslot = user ? held.tslot : 0;
  bus.tmin = user ? held.minTsdr : 0;
  bus.tmax = user ? held.maxTsdr : 0;
  bus.tset = user ? held.tset : 0;
  bus.tquiet = user ? held.tqui : 0;
  bus.tgap = user ? held.gapFactor : 0;
  bus.retries = user ? held.retryLimit : 0;
}

bus::BusParamSet BusDialogStartSet(std::int32_t profile, std::int32_t rate, std::int32_t hsa,
                                   const bus::BusParamSet& held) {
  if (profile == static_cast<std::int32_t>(bus::kProfileUserDefined) && held.ttr != 0) return held;
  // Must come before the table access: as an unsigned index, profile -1 would become a huge
  // number.
  if (profile < 0 || profile >= static_cast<std::int32_t>(bus::kBusProfileCount)) return held;
  const std::int32_t index = bus::RateToBaudIndex(rate, profile);
  bus::BusParamSet set =
      bus::BusTimingTable[static_cast<std::size_t>(profile)][static_cast<std::size_t>(index)];
  if (profile == static_cast<std::int32_t>(bus::kProfileMpi)) {
    // Clamping also keeps the sum positive before it turns unsigned. HSA 31 gives (31 + 8) x 256 =
    // 9984, HSA 200 counts as 126 and gives 34304, and -1 counts as 0 and gives 2048.
    const std::int32_t clamped = std::clamp(hsa, 0, kMaxStationAddress);
    set.ttr = static_cast<std::uint32_t>(clamped + kMpiTtrOffset) * kMpiTtrFactor;
  }
  return set;
}

void StoreChosenNumber(std::int32_t chosen, std::int32_t& field) {
  // 0 is a real choice and is stored.
  if (chosen >= 0) field = chosen;
}

ClassicEnabling ClassicFlashParasEnabling(bool variant50, bool keep, bool autoDetect) {
  ClassicEnabling e;
  e.pgAddress = !keep;
  e.autoDetectBox = variant50 && !keep;
  e.busGroupLocked = keep || (variant50 && autoDetect);
  return e;
}

bool BlockAutoDetect(std::uint32_t busFlags) {
  return (busFlags & params::kBusFlagAutoDetect) != 0;
}

std::uint32_t WithBlockAutoDetect(std::uint32_t busFlags, bool on) {
  // With the bit value 256, flags 258 become 2 when switched off, and 2 becomes 258 when switched
  // on.
  return on ? busFlags | params::kBusFlagAutoDetect : busFlags & ~params::kBusFlagAutoDetect;
}

bool AdapterAutoDetect(const bus::AdapterBusBlock& block) {
  return (block.baudIndex & kAutodetectBit) != 0;
}

bus::BusParamSet HeldSetFromAdapter(const bus::AdapterBusBlock& block,
                                    const bus::BusParamSet& held) {
  // The block's words are the adapter's bytes: read them in its byte order,
  // whatever the host's.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&block);
  bus::BusParamSet set = held;
  // Low byte first: 00 27 00 00 is 9984. The single-byte fields further down have no byte order
  // and are copied directly.
  set.ttr = bytes::LoadLE32(bytes + offsetof(bus::AdapterBusBlock, ttr));
  set.tslot = bytes::LoadLE16(bytes + offsetof(bus::AdapterBusBlock, tslot));
  set.minTsdr = bytes::LoadLE16(bytes + offsetof(bus::AdapterBusBlock, minTsdr));
  set.maxTsdr = bytes::LoadLE16(bytes + offsetof(bus::AdapterBusBlock, maxTsdr));
  set.tset = block.tset;
  set.tqui = block.tqui;
  set.gapFactor = block.gapFactor;
  set.retryLimit = block.retryLimit;
  return set;
}

}  // namespace config
