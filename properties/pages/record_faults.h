// What a settings sheet says when the data layer cannot read the logical
// device's record it is asked to show: the record's name and the fault,
// from the data layer's result. Portable; the sheet builders show it.
#pragma once

#include <cstdint>
#include <string>

namespace props {

// The text of the fault that a failing read's result names.
std::uint32_t RecordFaultTextId(int readResult);

// "The settings of the logical device "NAME" cannot be opened." and the
// fault on a line of its own.
std::string RecordNotReadMessage(const std::string& logDevice, int readResult);

}  // namespace props
