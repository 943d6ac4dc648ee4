#include "comm/scp/scp_device_block.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <new>

#include "base/device_table.h"
#include "base/result_codes.h"
#include "base/trace.h"
#include "comm/framework/pass_scope.h"
#include "comm/jobs/layer5.h"
#include "comm/scp/scp_device.h"

using namespace comm;

namespace scp {

namespace {

std::atomic<ScpDeviceBlock*> g_Blocks[kBlockTableSize] = {};

// Guards the holds and closing flags of all blocks; a leaf lock. The
// condition is never destroyed: a close may still wait on it while the
// process ends.
std::mutex g_HoldLock;
std::condition_variable& g_HoldReleased = *new std::condition_variable;

// Devices that the SCP interface uses.
constexpr std::uint32_t kScpDeviceCount = 16;

}  // namespace

std::int32_t ScpAnswerRing::PushBack(std::int32_t index) {
  if (Count >= kBuffersPerArea) return -1;
  const std::int32_t at = WriteIndex;
  Entries[at] = index;
  WriteIndex = (WriteIndex + 1) % kBuffersPerArea;
  ++Count;
  return at;
}

bool ScpAnswerRing::PushFront(std::int32_t index) {
  if (Count >= kBuffersPerArea) return false;
  ReadIndex = (ReadIndex + kBuffersPerArea - 1) % kBuffersPerArea;
  Entries[ReadIndex] = index;
  ++Count;
  return true;
}

bool ScpAnswerRing::PopFront(std::int32_t& index) {
  if (Count <= 0) return false;
  index = Entries[ReadIndex];
  ReadIndex = (ReadIndex + 1) % kBuffersPerArea;
  --Count;
  return true;
}

std::int32_t ScpAnswerRing::Peek(std::int32_t i) const {
  return Entries[(ReadIndex + i) % kBuffersPerArea];
}

ScpDeviceBlock* Block(std::uint32_t slot) {
  return slot < kBlockTableSize ? g_Blocks[slot].load() : nullptr;
}

ScpDeviceBlock* CreateBlock(std::uint32_t slot) {
  if (slot >= kBlockTableSize || g_Blocks[slot].load() != nullptr) return nullptr;
  auto* block = new (std::nothrow) ScpDeviceBlock;
  if (block == nullptr) return nullptr;
  g_Blocks[slot].store(block);
  return block;
}

void PrepareBlock(std::uint32_t slot, ScpDeviceBlock& block) {
  for (std::int32_t i = 0; i < kAreaCount; ++i) {
    ScpSubHandleArea& area = block.Areas[i];
    area.LastReceiveIndex = -1;
    area.AnswerSemaphore = platform::CreateSemaphoreHandle(0, kAnswerSemaphoreMax);
    area.Ring.Clear();
    trace::DevLine(slot, trace::kModScp, trace::kLevelDetail,
                   "Dev %d: SCP Callback, clearing fifo %d", static_cast<int>(slot), i);
  }
  // Only paced sends wait for the pulse: a device without send spacing gets
  // no timer (a thousand wake-ups a second per open slot, for nothing).
  if (block.SendSpacing > 0) {
    block.PulseEvent = platform::CreateEventHandle(true, false);
    block.TimerId = block.PulseEvent != nullptr
                        ? platform::StartPeriodicPulse(block.PulseEvent, 1)
                        : 0;
    if (block.TimerId == 0) {
      platform::CloseEventHandle(block.PulseEvent);
      block.PulseEvent = nullptr;
    }
  }
  for (ScpSubHandleArea& area : block.Areas) {
    for (std::int32_t& c : area.ConnTable) c = -1;
  }
}

void FreeBlock(std::uint32_t slot) {
  if (slot >= kBlockTableSize) return;
  ScpDeviceBlock* block = nullptr;
  {
    // Under the hold lock: a hold being taken has read the block's closing
    // flag before the block leaves the table, and none finds it afterwards.
    std::lock_guard<std::mutex> lock(g_HoldLock);
    block = g_Blocks[slot].exchange(nullptr);
  }
  if (block == nullptr) return;
  if (block->TimerId != 0) {
    platform::StopPeriodicPulse(block->TimerId);
    platform::CloseEventHandle(block->PulseEvent);
  }
  for (ScpSubHandleArea& area : block->Areas) {
    platform::CloseSemaphoreHandle(area.AnswerSemaphore);
  }
  delete block;
}

BlockHold::BlockHold(std::uint32_t slot, std::int32_t sub) {
  if (slot >= kBlockTableSize || sub < 0 || sub >= kAreaCount) return;
  std::lock_guard<std::mutex> lock(g_HoldLock);
  ScpDeviceBlock* block = g_Blocks[slot].load();
  if (block == nullptr || block->Closing || block->Areas[sub].Closing) return;
  ++block->Holds;
  ++block->Areas[sub].Holds;
  m_Block = block;
  m_Sub = sub;
}

BlockHold::~BlockHold() {
  if (m_Block == nullptr) return;
  std::lock_guard<std::mutex> lock(g_HoldLock);
  ScpSubHandleArea& area = m_Block->Areas[m_Sub];
  const bool areaFree = --area.Holds == 0 && area.Closing;
  if ((--m_Block->Holds == 0 && m_Block->Closing) || areaFree) g_HoldReleased.notify_all();
}

bool BlockClosing(const ScpDeviceBlock& block, std::int32_t sub) {
  std::lock_guard<std::mutex> lock(g_HoldLock);
  return block.Closing || (sub >= 0 && sub < kAreaCount && block.Areas[sub].Closing);
}

void RetireArea(ScpDeviceBlock& block, std::int32_t sub) {
  std::unique_lock<std::mutex> lock(g_HoldLock);
  ScpSubHandleArea& area = block.Areas[sub];
  area.Closing = true;
  const std::int32_t wakeups = std::min(area.Holds, kAnswerSemaphoreMax);
  for (std::int32_t i = 0; i < wakeups; ++i) platform::ReleaseSemaphoreHandle(area.AnswerSemaphore);
  g_HoldReleased.wait(lock, [&area] { return area.Holds == 0; });
}

void ReopenArea(ScpDeviceBlock& block, std::int32_t sub) {
  std::lock_guard<std::mutex> lock(g_HoldLock);
  block.Areas[sub].Closing = false;
}

std::int32_t BlockHolds(std::uint32_t slot) {
  if (slot >= kBlockTableSize) return 0;
  std::lock_guard<std::mutex> lock(g_HoldLock);
  const ScpDeviceBlock* block = g_Blocks[slot].load();
  return block != nullptr ? block->Holds : 0;
}

bool RetireBlock(std::uint32_t slot) {
  if (slot >= kBlockTableSize) return false;
  std::unique_lock<std::mutex> lock(g_HoldLock);
  ScpDeviceBlock* block = g_Blocks[slot].load();
  if (block == nullptr || block->Closing) return false;
  block->Closing = true;
  // Every holder may be a receiver waiting on any area: one release per
  // holder and area wakes them all (an unused release goes with the block).
  const std::int32_t wakeups = std::min(block->Holds, kAnswerSemaphoreMax);
  for (ScpSubHandleArea& area : block->Areas) {
    for (std::int32_t i = 0; i < wakeups; ++i) platform::ReleaseSemaphoreHandle(area.AnswerSemaphore);
  }
  g_HoldReleased.wait(lock, [block] { return block->Holds == 0; });
  return true;
}

Layer5* TopLayer5(std::uint32_t devNr) {
  if (!base::DeviceTableStarted() || !base::IsValidDevNr(devNr)) return nullptr;
  return dynamic_cast<Layer5*>(base::DeviceStack(devNr));
}

std::int32_t DeviceTimeout(std::uint32_t devNr) {
  Layer5* top = devNr < kScpDeviceCount ? TopLayer5(devNr) : nullptr;
  // Set when the stack is built and not changed afterwards, so it is read
  // without the device lock (the caller may hold the block lock).
  if (top == nullptr) return static_cast<std::int32_t>(trl::TRL_ERR_BAD_DEVNR);
  return top->m_DevTimeout;
}

std::int32_t DeviceTimeoutAtLeast5s(std::uint32_t devNr) {
  const std::int32_t t = DeviceTimeout(devNr);
  return t < kMinInitTimeoutMs ? kMinInitTimeoutMs : t;
}

std::int32_t NextUserValue(ScpDeviceBlock& block, std::int32_t subHandle) {
  constexpr std::int32_t kStep = 4;
  if (block.RequestCounter > std::numeric_limits<std::int32_t>::max() - 2 * kStep) {
    block.RequestCounter = 0;
  }
  block.RequestCounter += kStep;
  return block.RequestCounter + subHandle;
}

namespace {

void ReleaseOwed(void* context, std::uintptr_t, std::uintptr_t) {
  auto* area = static_cast<ScpSubHandleArea*>(context);
  platform::ReleaseSemaphoreHandle(area->AnswerSemaphore);
  --area->WakeupsOwed;
}

}  // namespace

AnswerWakeups::~AnswerWakeups() {
  // Inside a pass the release waits for the pass's end, when the
  // device lock that the receiver's next request takes has been let go.
  for (std::size_t i = 0; i < m_Count; ++i) {
    if (!PassScope::Defer(&ReleaseOwed, m_Pending[i], 0)) ReleaseOwed(m_Pending[i], 0, 0);
  }
}

bool AnswerWakeups::Add(ScpSubHandleArea& area) {
  if (m_Count == m_Pending.size()) return false;
  ++area.WakeupsOwed;
  m_Pending[m_Count++] = &area;
  return true;
}

void MakeReady(ScpSubHandleArea& area, std::int32_t index, bool front, AnswerWakeups* wake) {
  area.BufferState[index] = kBufReady;
  if (front) {
    area.Ring.PushFront(index);
  } else {
    area.Ring.PushBack(index);
  }
  if (wake == nullptr || !wake->Add(area)) {
    platform::ReleaseSemaphoreHandle(area.AnswerSemaphore);
  }
  if (area.Window != nullptr) platform::PostToWindow(area.Window, area.Message, 0, 0);
}

std::int32_t SendSpacingFor(std::int32_t adapterType, std::uint32_t mpiBaud) {
  // Without a bit rate only the fixed part of the spacing is known.
  switch (adapterType) {
    case 0:
      return (mpiBaud != 0 ? static_cast<std::int32_t>(3000000u / mpiBaud) : 0) + 60;
    case 1:
      return (mpiBaud != 0 ? static_cast<std::int32_t>(1500000u / mpiBaud) : 0) + 14;
    default:
      return 0;
  }
}

}  // namespace scp

std::int32_t TRL_SCP_SetHWndMsg(std::uint32_t handle, platform::WindowHandle window,
                                std::uint32_t message) {
  const std::uint32_t slot = handle & 0xFF;
  const std::uint32_t sub = (handle >> 8) & 0xFF;
  scp::ScpDeviceBlock* block = scp::Block(slot);
  if (block == nullptr || sub >= static_cast<std::uint32_t>(scp::kAreaCount)) return scp::kScpErrNoDeviceBlock;
  // The posting code reads the two words under the block lock.
  {
    std::lock_guard<std::mutex> lock(block->BlockLock);
    block->Areas[sub].Window = window;
    block->Areas[sub].Message = message;
  }
  trace::DevLine(slot, trace::kModScp, trace::kLevelEvent,
                 "Dev %d: SCP: TRL_SCP_SetHWndMsg %d for window %08x", static_cast<int>(slot),
                 static_cast<int>(message),
                 static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(window)));
  return 0;
}
