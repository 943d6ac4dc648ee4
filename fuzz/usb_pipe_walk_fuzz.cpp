// What the USB server's pipe delivers, cut into reads at the points the
// first bytes choose and joined as the USB layer joins them: the walk takes
// only whole messages inside the bytes held, and a bad length ends it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "wire/usb_pipe_message.h"

namespace {
constexpr std::size_t kHeld = comm::usb::kPipeHead + comm::usb::kPipePayloadMax;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t step = 1 + data[0];  // the size of each read
  std::vector<std::uint8_t> held(kHeld);
  std::size_t have = 0;
  for (std::size_t at = 1; at < size;) {
    const std::size_t n = std::min(step, size - at);
    if (n > kHeld - have) return 0;  // the layer ends the chain here
    std::memcpy(held.data() + have, data + at, n);
    have += n;
    at += n;
    std::size_t seen = 0;
    const comm::usb::PipeWalk w = comm::usb::WalkPipeMessages(
        std::span<const std::uint8_t>(held.data(), have),
        [&](std::uint32_t, std::span<const std::uint8_t> m) {
          if (m.size() < comm::usb::kPipeHead || m.size() > kHeld) std::abort();
          seen += m.size();
        });
    if (w.consumed != seen || w.consumed > have) std::abort();
    if (w.bad) return 0;
    std::memmove(held.data(), held.data() + w.consumed, have - w.consumed);
    have -= w.consumed;
  }
  return 0;
}
