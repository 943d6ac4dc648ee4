// The memory of the S7 stations that the adapter programs put on their bus:
// flag bytes MB0..MB255 and data block 1 (DBB0..DBB255), byte n holding n,
// so that a read by hand answers data and shows which bytes it got.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "standins/plc/s7_responder.h"

namespace sim {

inline constexpr std::uint16_t kStationDataBlock = 1;

inline void GiveStationMemory(plc::S7Responder& cpu) {
  std::vector<std::uint8_t> bytes(256);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  cpu.SetArea(plc::kAreaFlags, 0, bytes);
  cpu.SetArea(plc::kAreaDataBlock, kStationDataBlock, bytes);
}

}  // namespace sim
