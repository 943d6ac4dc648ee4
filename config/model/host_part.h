// The check of a static IPv4 address against its subnet mask before it is
// written into an adapter: the network's own address (host part all zeros)
// and its broadcast address (host part all ones) are no station address.
// The adapter parameter dialogs call it.
#pragma once

#include <cstdint>

namespace config {

// Address and mask in the same byte order (either); true when the host part
// is neither all zeros nor all ones.
bool IsStationAddress(std::uint32_t address, std::uint32_t mask);

}  // namespace config
