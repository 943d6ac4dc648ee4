#include "wire/usb_pipe_message.h"

#include "base/byte_order.h"

namespace comm::usb {

PipeWalk WalkPipeMessages(
    std::span<const std::uint8_t> bytes,
    const std::function<void(std::uint32_t command, std::span<const std::uint8_t> message)>& each) {
  PipeWalk w;
  while (bytes.size() - w.consumed >= kPipeHead) {
    const std::uint8_t* head = bytes.data() + w.consumed;
    const std::uint32_t length = bytes::LoadLE32(head + 4);
    if (length > kPipePayloadMax) {
      w.bad = true;
      return w;
    }
    const std::size_t size = kPipeHead + length;
    if (size > bytes.size() - w.consumed) break;  // the rest comes with the next read
    each(bytes::LoadLE32(head), bytes.subspan(w.consumed, size));
    w.consumed += size;
  }
  return w;
}

}  // namespace comm::usb
