#include "config/model/bus_panel_rules.h"

#include <cstddef>

#include "base/byte_order.h"
#include "config/model/classic_para_rules.h"
#include "params/bus_head.h"

namespace config {

void StoreChosenNumber(std::int32_t chosen, std::int32_t& field) {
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
