// The 8-byte head of every frame on the first-generation adapter's TCP port,
// spoken by the ZV layer (FDL and adapter start-up) and by the classic
// adapter client (search, parameters, firmware). Codecs over byte spans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/byte_order.h"

namespace wire {

#pragma pack(push, 1)

struct ZVFrameHeader {
  std::uint8_t receiver;       // 0x07 FDL task, 0x00 adapter system task
  std::uint8_t sender;         // 0xFF in requests
  std::uint8_t dataLength;     // L: the bytes after the head
  std::uint8_t messageNumber;  // the client's running byte; echoed in answers
  std::uint8_t answer;         // 0 in requests and indications, else the command answered
  std::uint8_t error;          // 0: success
  std::uint8_t command;        // the indication code in an indication
  std::uint8_t extension;
};

#pragma pack(pop)

inline constexpr std::size_t kZVHeaderSize = 8;
static_assert(sizeof(ZVFrameHeader) == kZVHeaderSize);

inline constexpr std::size_t kZVReceiver = offsetof(ZVFrameHeader, receiver);
inline constexpr std::size_t kZVSender = offsetof(ZVFrameHeader, sender);
inline constexpr std::size_t kZVLength = offsetof(ZVFrameHeader, dataLength);
inline constexpr std::size_t kZVNumber = offsetof(ZVFrameHeader, messageNumber);
inline constexpr std::size_t kZVAnswer = offsetof(ZVFrameHeader, answer);
inline constexpr std::size_t kZVError = offsetof(ZVFrameHeader, error);
inline constexpr std::size_t kZVCommand = offsetof(ZVFrameHeader, command);
inline constexpr std::size_t kZVExtension = offsetof(ZVFrameHeader, extension);
static_assert(kZVLength == 2 && kZVNumber == 3 && kZVAnswer == 4 && kZVError == 5 &&
              kZVCommand == 6 && kZVExtension == 7);

inline constexpr std::uint8_t kZVTaskSystem = 0x00;
inline constexpr std::uint8_t kZVTaskFdl = 0x07;
inline constexpr std::uint8_t kZVSenderClient = 0xFF;
inline constexpr std::size_t kZVMaxData = 255;  // one length byte

// Writes the head into the first 8 bytes of out (which must hold them).
void StoreZVFrameHeader(const ZVFrameHeader& head, std::uint8_t* out);

// The head of the bytes, when all 8 are there.
std::optional<ZVFrameHeader> LoadZVFrameHeader(bytes::ConstBytes frame);

// The whole length of the frame that begins with this head: L + 8.
inline std::size_t ZVFrameLength(const std::uint8_t* head) { return kZVHeaderSize + head[kZVLength]; }

}  // namespace wire
