/*
 * Names pipe commands for traces, and writes and parses the 8-byte heads that frame the pipe's
 * messages. The walk keeps no state between calls, so its caller must keep the bytes past consumed
 * and offer them again with the next read appended.
 */
#include "wire/usb_pipe_message.h"

#include <iterator>

#include "base/byte_order.h"

namespace wire {

namespace {

constexpr const char* kCommandNames[] = {
    "eCMD_Unknown",          "eCMD_GetDriverVer",          "eCMD_GetDriverVerResp",
    "eCMD_GetDevices",       "eCMD_GetDevicesResp",        "eCMD_Connect",
    "eCMD_ConnectResp",      "eCMD_Disconnect",            "eCMD_DisconnectResp",
    "eCMD_GetUsedDevice",    "eCMD_GetUsedDeviceResp",     "eCMD_Data",
    "eCMD_UnknownCommand",   "eCMD_GetServerVersion",      "eCMD_GetServerVersionResp",
    "eCMD_GetUserCount",     "eCMD_GetUserCountResp",      "eCMD_StartExclusiveMode",
    "eCMD_StartExclusiveModeResp", "eCMD_StoppExclusiveMode", "eCMD_StoppExclusiveModeResp"};
// Catches a missing or extra name, but not two in the wrong order.
static_assert(std::size(kCommandNames) == eCMD_StoppExclusiveModeResp + 1);

constexpr std::size_t kLengthAt = 4;

}  // namespace

const char* UsbPipeCommandName(std::uint32_t command) {
  return command < std::size(kCommandNames) ? kCommandNames[command] : kCommandNames[eCMD_Unknown];
}

bool EncodeUsbPipeHead(std::span<std::uint8_t> out, std::uint32_t command,
                       std::uint32_t payloadLength) {
  if (out.size() < kPipeHead || payloadLength > kPipePayloadMax) return false;
  bytes::StoreLE32(out.data(), command);
  bytes::StoreLE32(out.data() + kLengthAt, payloadLength);
  return true;
}

PipeWalk WalkPipeMessages(std::span<const std::uint8_t> bytes,
                          const std::function<void(const UsbPipeMessage& message)>& each) {
  PipeWalk w;
  while (bytes.size() - w.consumed >= kPipeHead) {
    const std::uint8_t* head = bytes.data() + w.consumed;
    const std::uint32_t length = bytes::LoadLE32(head + kLengthAt);
    // Tested before the size check below, which would take an oversized length for a message still
    // arriving.
    if (length > kPipePayloadMax) {
      w.bad = true;
      return w;
    }
    const std::size_t size = kPipeHead + length;
    // Of 20 bytes, a first message with payload 4 consumes 12; if the next head also says 4, 12 >
    // 8 ends the walk with consumed at 12.
    if (size > bytes.size() - w.consumed) break;  // the rest comes with the next read
    const std::span<const std::uint8_t> m = bytes.subspan(w.consumed, size);
    // Both spans point into the caller's buffer and are valid only while it is.
    each(UsbPipeMessage{bytes::LoadLE32(head), m.subspan(kPipeHead), m});
    w.consumed += size;
  }
  return w;
}

}  // namespace wire
