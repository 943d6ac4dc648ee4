// The cell texts of the connection lists of the Industrial Ethernet, S5
// TCP/IP, redundant and RFC 1006 panels: transport selectors, port pairs,
// resource with rack and slot, rack with slot. Lengths come from the
// device file and are bounded here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace config {

// At most the first 16 of the length's bytes (none for a length of 0 or
// below): as characters when every byte is printable, else "%02X" pairs
// separated by blanks.
std::string TsapText(const std::uint8_t* bytes, std::int32_t length);
// The local and the remote selector, joined by " / " only when both
// lengths are above 0.
std::string TsapPairText(const std::uint8_t* local, std::int32_t lenLocal,
                         const std::uint8_t* remote, std::int32_t lenRemote);
// The send and the receive port, each only when above 0, joined by " / "
// when both are.
std::string PortPairText(std::int32_t send, std::int32_t receive);
// "%X / %d/%d" of resource, rack and slot; empty when all three are 0.
std::string ResourceText(std::uint8_t resource, std::uint8_t rack, std::uint8_t slot);
// "%d/%d" of rack and slot; empty unless one of them is above 0.
std::string RackSlotText(std::int32_t rack, std::int32_t slot);

}  // namespace config
