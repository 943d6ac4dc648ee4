// The first-generation adapter's kind as the ZV layer's GetAdapterInfo
// answers it; the SCP device block reads it at open to pace its sends.
#pragma once

#include <cstddef>
#include <cstdint>

struct ZVAdapterInfo {
  std::int32_t AdapterType;  // -1 not recognised, 0, 1, 2
  std::uint32_t IdWord8;     // identification word at byte 8 of the identification
  std::uint32_t IdWord0;     // identification word at byte 0
  std::uint32_t MPIBaud;     // bit/s of the parameter record
};
static_assert(sizeof(ZVAdapterInfo) == 16);
static_assert(offsetof(ZVAdapterInfo, MPIBaud) == 12);

inline constexpr std::int32_t kZVAdapterUnknown = -1;
