/*
 * Copies the frame head byte by byte between struct and buffer, both ways through the same
 * offsets.
 */
#include "wire/zv_frame_header.h"

namespace wire {

void StoreZVFrameHeader(const ZVFrameHeader& head, std::uint8_t* out) {
  out[kZVReceiver] = head.receiver;
  out[kZVSender] = head.sender;
  out[kZVLength] = head.dataLength;
  out[kZVNumber] = head.messageNumber;
  out[kZVAnswer] = head.answer;
  out[kZVError] = head.error;
  out[kZVCommand] = head.command;
  out[kZVExtension] = head.extension;
}

std::optional<ZVFrameHeader> LoadZVFrameHeader(bytes::ConstBytes frame) {
  // Only the head must be there: with L = 10, 8 bytes load although ZVFrameLength gives 18.
  if (frame.size() < kZVHeaderSize) return std::nullopt;
  const std::uint8_t* p = frame.data();
  return ZVFrameHeader{p[kZVReceiver], p[kZVSender], p[kZVLength], p[kZVNumber],
                       p[kZVAnswer],   p[kZVError],  p[kZVCommand], p[kZVExtension]};
}

}  // namespace wire
