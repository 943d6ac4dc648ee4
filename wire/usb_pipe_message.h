// The walk over what the USB server's pipe delivered: whole messages (u32
// command, u32 payload length, payload) one after the other, the last one
// possibly cut off until the next read. Used by the USB layer's read chain;
// fed by the pipe, so every length is checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace comm::usb {

inline constexpr std::size_t kPipeHead = 8;
inline constexpr std::uint32_t kPipePayloadMax = 4096;

struct PipeWalk {
  std::size_t consumed = 0;  // bytes of the whole messages walked
  bool bad = false;          // a length above the payload maximum ends the walk
};

// Calls each (command, whole message with its head) for the whole messages
// at the start of the bytes, in order.
PipeWalk WalkPipeMessages(
    std::span<const std::uint8_t> bytes,
    const std::function<void(std::uint32_t command, std::span<const std::uint8_t> message)>& each);

}  // namespace comm::usb
