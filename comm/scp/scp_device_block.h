// The SCP device block: per open SCP slot the request buffers, answer rings,
// semaphores, windows and pacing state between the SCP exports and the
// library device. Used by the SCP open, send, callback and receive.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "base/byte_order.h"
#include "comm/layers/zv_adapter_info.h"
#include "comm/scp/scp_errors.h"
#include "platform/event.h"
#include "platform/messages.h"
#include "platform/periodic_timer.h"
#include "platform/semaphore.h"

namespace comm {
class Layer5;
}

namespace scp {

inline constexpr std::size_t kBlockTableSize = 256;
inline constexpr std::int32_t kAreaCount = 4;
inline constexpr std::int32_t kBuffersPerArea = 64;
inline constexpr std::int32_t kConnTableSize = 16;
inline constexpr std::int32_t kHeaderSize = 80;
inline constexpr std::int32_t kDataSize = 1024;
inline constexpr std::int32_t kBufferSize = kHeaderSize + kDataSize;  // 1,104
inline constexpr std::int32_t kAnswerSemaphoreMax = 512;
inline constexpr std::int32_t kMinInitTimeoutMs = 5000;

// Buffer states.
inline constexpr std::int32_t kBufFree = 0;
inline constexpr std::int32_t kBufTaken = 1;
inline constexpr std::int32_t kBufPending = 2;
inline constexpr std::int32_t kBufReady = 3;
// The request of a closed handle whose job still runs: the job may still
// write into the buffer, so it is given out again only when the job's
// answer came (and was dropped).
inline constexpr std::int32_t kBufOrphaned = 4;
inline constexpr std::int32_t kBufPartial = 5;

// Offsets of the request (and answer) block; little-endian.
namespace off {
inline constexpr std::size_t kHeaderLength = 4;
inline constexpr std::size_t kPriority = 8;
inline constexpr std::size_t kSubsystem = 12;
inline constexpr std::size_t kOpcode = 13;
inline constexpr std::size_t kResponse = 14;
inline constexpr std::size_t kFillLength1 = 16;
inline constexpr std::size_t kRoom1 = 19;
inline constexpr std::size_t kOffset1 = 21;
inline constexpr std::size_t kFillLength2 = 25;
inline constexpr std::size_t kRoom2 = 28;
inline constexpr std::size_t kOffset2 = 30;
// FDL service part.
inline constexpr std::size_t kFdlOpcode = 34;
inline constexpr std::size_t kServiceCode = 38;
inline constexpr std::size_t kLocalStation = 40;
inline constexpr std::size_t kLocalSap = 42;
inline constexpr std::size_t kRemoteSap = 43;
inline constexpr std::size_t kRemoteStation = 44;
inline constexpr std::size_t kRemoteSegment = 45;
inline constexpr std::size_t kReceiveLength = 52;
inline constexpr std::size_t kSendLength = 59;
inline constexpr std::size_t kFdlStatus = 60;
// DP service part.
inline constexpr std::size_t kSlaveAddress = 38;
inline constexpr std::size_t kSetAddressData = 34;
inline constexpr std::int32_t kSetAddressLength = 9;
// S7 service part.
inline constexpr std::size_t kConnId = 34;
inline constexpr std::size_t kDataSetAddress = 36;  // two bytes
inline constexpr std::size_t kDataSetStatus = 38;   // three bytes
}  // namespace off

inline constexpr std::uint8_t kSubsystemFdl = 0x22;
inline constexpr std::uint8_t kSubsystemDp = 0x28;
inline constexpr std::uint8_t kSubsystemS7 = 0x40;

// FDL service codes.
inline constexpr std::uint16_t kFdlSrd = 3;
inline constexpr std::uint16_t kFdlBusParas = 11;
inline constexpr std::uint16_t kFdlSapActivate = 14;
inline constexpr std::uint16_t kFdlSapDeactivate = 18;
inline constexpr std::uint16_t kFdlDirectPlc = 23;
inline constexpr std::uint16_t kFdlLifeList = 26;
inline constexpr std::uint16_t kFdlLifeList2 = 27;
inline constexpr std::uint16_t kFdlBusParas2 = 40;
inline constexpr std::uint16_t kFdlUnknownFunc01 = 43;

// DP opcodes.
inline constexpr std::uint8_t kDpSlaveDiagnosis = 0x30;
inline constexpr std::uint8_t kDpSetSlaveAddress = 0x31;

// S7 opcodes.
inline constexpr std::uint8_t kL4OpenReq = 0;
inline constexpr std::uint8_t kL4ConnectReq = 1;
inline constexpr std::uint8_t kL4DataReq = 6;
inline constexpr std::uint8_t kL4ReceiveReq = 7;
inline constexpr std::uint8_t kL4DisconnectReq = 8;
inline constexpr std::uint8_t kL4CloseReq = 12;
inline constexpr std::uint8_t kL4AwaitCloseReq = 13;
inline constexpr std::uint8_t kL4DataSetWrite = 30;
inline constexpr std::uint8_t kL4DataSetRead = 31;
inline constexpr std::uint8_t kL4DataSetConnect = 32;

// Header fields of a block of kBufferSize bytes (the offsets all lie in its
// header, so these need no further check).
inline std::uint8_t Get8(const std::uint8_t* block, std::size_t at) { return block[at]; }
inline std::uint16_t Get16(const std::uint8_t* block, std::size_t at) {
  return bytes::LoadLE16(block + at);
}
inline void Set16(std::uint8_t* block, std::size_t at, std::uint16_t v) {
  bytes::StoreLE16(block + at, v);
}

struct ScpBuffer {
  std::int32_t UserVal = 0;
  std::int32_t StoredLength = 0;
  std::int32_t FetchedEnd = 0;
  std::uint8_t Block[kBufferSize] = {};

  std::uint8_t* Data() { return Block + kHeaderSize; }
};

struct ScpAnswerRing {
  std::int32_t Entries[kBuffersPerArea] = {};
  std::int32_t WriteIndex = 0;
  std::int32_t ReadIndex = 0;
  std::int32_t Count = 0;

  void Clear() { WriteIndex = ReadIndex = Count = 0; }
  // The position used, or -1 when the ring is full.
  std::int32_t PushBack(std::int32_t index);
  bool PushFront(std::int32_t index);
  bool PopFront(std::int32_t& index);
  // For 0 <= i < Count.
  std::int32_t Peek(std::int32_t i) const;
};

struct ScpSubHandleArea {
  platform::SemaphoreHandle AnswerSemaphore = nullptr;
  platform::WindowHandle Window = nullptr;
  std::uint32_t Message = 0;
  std::int32_t LastReceiveIndex = -1;
  // The request of that receive as it came: its buffer's data part is the
  // answer area, which the job fills from another thread meanwhile.
  std::uint8_t LastReceiveRequest[kBufferSize] = {};
  std::uint32_t LastSendTime = 0;
  std::int32_t ConnTable[kConnTableSize] = {};
  std::int32_t BufferState[kBuffersPerArea] = {};
  ScpBuffer Buffers[kBuffersPerArea];
  ScpAnswerRing Ring;
  std::uint8_t LastWasClose = 0;
  std::int32_t PartialCount = 0;
  // Opens of this sub-handle not yet closed.
  std::int32_t Opens = 0;
  // Sends and receives under way on this area (AreaHold), and whether its
  // close is emptying it; both guarded by the block table's hold lock.
  std::int32_t Holds = 0;
  bool Closing = false;
  // Releases of the answer semaphore made ready under the block lock and
  // not made yet (AnswerWakeups): the area's close waits for them before
  // it empties the semaphore.
  std::atomic<std::int32_t> WakeupsOwed{0};
};

struct ScpDeviceBlock {
  std::int32_t UseCount = 0;
  // Calls under way that use the block (BlockHold), and whether its last
  // close has begun; both guarded by the block table's hold lock.
  std::int32_t Holds = 0;
  bool Closing = false;
  std::int32_t RequestCounter = 0;
  // Guards the buffers, rings and counters of all four areas. Last in the
  // lock order: nobody waits for a device or table lock while holding it.
  std::mutex BlockLock;
  ZVAdapterInfo AdapterInfo{};
  platform::EventHandle PulseEvent = nullptr;
  platform::TimerId TimerId = 0;
  std::int32_t SendSpacing = 0;
  ScpSubHandleArea Areas[kAreaCount];
  std::int32_t NcFrames = 0;
  std::uint8_t NcFlag = 0;
  std::uint8_t NcPattern[3] = {};
};

// The slot's block, null when it has none.
ScpDeviceBlock* Block(std::uint32_t slot);

// Allocates a zeroed block and enters it in the table; null when the slot
// is out of range or already has one.
ScpDeviceBlock* CreateBlock(std::uint32_t slot);
// Per area: no last receive, the answer semaphore, an empty ring; then, for
// a device with a send spacing, the pulse event with its 1 ms timer; every
// connection-table entry free.
void PrepareBlock(std::uint32_t slot, ScpDeviceBlock& block);
// Stops the timer, closes the handles, frees the block and clears the entry.
void FreeBlock(std::uint32_t slot);

// A send's or receive's hold on the slot's block and on the area of its
// sub-handle: while one exists the block is not freed and the area not
// emptied. Empty when the slot has no block, the sub-handle is out of
// range, or the block's or the area's close began.
class BlockHold {
 public:
  BlockHold(std::uint32_t slot, std::int32_t sub);
  ~BlockHold();
  BlockHold(const BlockHold&) = delete;
  BlockHold& operator=(const BlockHold&) = delete;
  ScpDeviceBlock* get() const { return m_Block; }

 private:
  ScpDeviceBlock* m_Block = nullptr;
  std::int32_t m_Sub = -1;
};

// True once the block's last close, or the close of the sub-handle's area,
// has begun: a woken receiver answers kScpErrNoDeviceBlock instead of
// taking an answer.
bool BlockClosing(const ScpDeviceBlock& block, std::int32_t sub);
// How many calls hold the slot's block now (for diagnosis and tests).
std::int32_t BlockHolds(std::uint32_t slot);

// The first step of the last close: no new hold is given, every receiver
// waiting on the block is woken, and the call returns once no hold is left,
// so that the block can be freed. False without a block or when another
// close of it is already under way.
bool RetireBlock(std::uint32_t slot);

// The same for one sub-handle's area while the block stays: no new hold on
// the area is given, its receivers are woken, and the call returns once no
// hold on it is left. ReopenArea gives holds again.
void RetireArea(ScpDeviceBlock& block, std::int32_t sub);
void ReopenArea(ScpDeviceBlock& block, std::int32_t sub);

// The device time-out held by the device's layer 5 (devices 0..15 with a
// stack), else TRL_ERR_BAD_DEVNR as an int32. Takes no lock.
std::int32_t DeviceTimeout(std::uint32_t devNr);
// The device time-out raised to the 5,000 ms floor.
std::int32_t DeviceTimeoutAtLeast5s(std::uint32_t devNr);

// The device's top layer when it is a layer 5, else null. Its connection
// table operations take no lock.
comm::Layer5* TopLayer5(std::uint32_t devNr);

// The next request's user value: counter + 4 + sub-handle. The counter
// wraps back to 4 before it could turn the user value negative.
std::int32_t NextUserValue(ScpDeviceBlock& block, std::int32_t subHandle);

// Answer-semaphore releases gathered under the block lock and made when it
// has been left: a receiver woken while the lock is still held would at once
// block on it again, costing a second sleep and wake-up per answer (inside a
// worker's pass they wait for its end, when the device lock is free). Declare
// it before the lock's guard so that it outlives the guard.
class AnswerWakeups {
 public:
  AnswerWakeups() = default;
  AnswerWakeups(const AnswerWakeups&) = delete;
  AnswerWakeups& operator=(const AnswerWakeups&) = delete;
  ~AnswerWakeups();
  // False when it is full; the caller then releases at once.
  bool Add(ScpSubHandleArea& area);

 private:
  std::array<ScpSubHandleArea*, 4> m_Pending{};
  std::size_t m_Count = 0;
};

// Under the block lock: the buffer's answer is ready; its index goes to the
// back (or the front) of the ring, the semaphore is released once (at once,
// or by wake when given) and the area's window gets its message.
void MakeReady(ScpSubHandleArea& area, std::int32_t index, bool front,
               AnswerWakeups* wake = nullptr);

// Send spacing in ms for an adapter type and its bit rate; 0 = no pacing.
std::int32_t SendSpacingFor(std::int32_t adapterType, std::uint32_t mpiBaud);

}  // namespace scp
