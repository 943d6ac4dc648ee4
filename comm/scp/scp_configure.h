// Turns the interface parameter record of a logical device into the library
// device of an SCP slot: device type and parameter block by interface type.
// Called by the SCP open when it initialises a slot.
#pragma once

#include <cstdint>

namespace scp {

inline constexpr std::uint32_t kSoftPlcMaxMembers = 16;

// Stores the block and the device type of library device devNr; 0, or the
// SCP error number 784 when the record names no usable device. The record
// passed the interface-type check of the open.
std::int32_t ConfigureScpDevice(std::uint32_t devNr, const void* record);

}  // namespace scp
