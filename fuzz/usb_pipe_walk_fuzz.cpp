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
// The USB layer's join: a kept part and a whole next read.
constexpr std::size_t kHeld = 2 * wire::kPipeMessageMax;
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
    const wire::PipeWalk w = wire::WalkPipeMessages(
        std::span<const std::uint8_t>(held.data(), have), [&](const wire::UsbPipeMessage& m) {
          if (m.bytes.size() < wire::kPipeHead || m.bytes.size() > wire::kPipeMessageMax ||
              m.payload.size() != m.bytes.size() - wire::kPipeHead)
            std::abort();
          seen += m.bytes.size();
        });
    if (w.consumed != seen || w.consumed > have) std::abort();
    if (w.bad) return 0;
    std::memmove(held.data(), held.data() + w.consumed, have - w.consumed);
    have -= w.consumed;
  }
  return 0;
}
