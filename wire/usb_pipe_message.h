// The USB server's pipe protocol, spoken by the USB device access (the
// client) and the USB server: each message is u32 command, u32 payload
// length, payload, little-endian, at most 4104 bytes. The head encoder and
// the walk over what a pipe delivered; fed by the pipe, so every length is
// checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace wire {

// The commands, in this order; a request's answer is its number + 1.
enum UsbPipeCommand : std::uint32_t {
  eCMD_Unknown = 0,
  eCMD_GetDriverVer = 1,
  eCMD_GetDriverVerResp = 2,
  eCMD_GetDevices = 3,
  eCMD_GetDevicesResp = 4,
  eCMD_Connect = 5,
  eCMD_ConnectResp = 6,
  eCMD_Disconnect = 7,
  eCMD_DisconnectResp = 8,
  eCMD_GetUsedDevice = 9,
  eCMD_GetUsedDeviceResp = 10,
  eCMD_Data = 11,
  eCMD_UnknownCommand = 12,
  eCMD_GetServerVersion = 13,
  eCMD_GetServerVersionResp = 14,
  eCMD_GetUserCount = 15,
  eCMD_GetUserCountResp = 16,
  eCMD_StartExclusiveMode = 17,
  eCMD_StartExclusiveModeResp = 18,
  eCMD_StoppExclusiveMode = 19,
  eCMD_StoppExclusiveModeResp = 20,
};

// The command's name as the server traces it; "eCMD_Unknown" for a number
// no command has.
const char* UsbPipeCommandName(std::uint32_t command);

// The pipe's name, as the server creates it and the client opens it.
inline constexpr char kPipeName[] = "ZVUSB_PIPE";
// How long the server's data step waits for the adapter's bulk write of a
// client's frame; the client's pipe write of a frame in remote mode may take
// as long, so that a busy adapter does not fail it.
inline constexpr std::uint32_t kDataWriteWaitMs = 2500;

inline constexpr std::size_t kPipeHead = 8;
inline constexpr std::uint32_t kPipePayloadMax = 4096;
inline constexpr std::size_t kPipeMessageMax = kPipeHead + kPipePayloadMax;

// One whole message of a walk.
struct UsbPipeMessage {
  std::uint32_t command;
  std::span<const std::uint8_t> payload;
  std::span<const std::uint8_t> bytes;  // the message with its head
};

// Writes the head of a message of that payload length into the first
// kPipeHead bytes; false when they do not fit or the length is above
// kPipePayloadMax.
bool EncodeUsbPipeHead(std::span<std::uint8_t> out, std::uint32_t command,
                       std::uint32_t payloadLength);

struct PipeWalk {
  std::size_t consumed = 0;  // bytes of the whole messages walked
  bool bad = false;          // a length above the payload maximum ends the walk
};

// Calls each for the whole messages at the start of the bytes, in order; the
// last one may be cut off until the next read.
PipeWalk WalkPipeMessages(std::span<const std::uint8_t> bytes,
                          const std::function<void(const UsbPipeMessage& message)>& each);

}  // namespace wire
