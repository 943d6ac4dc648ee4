// Opening and closing of the SCP device block: the kernel device is opened,
// dialled up and initialised once per block, and undone in reverse order.
#include "comm/scp/scp_device.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/device_table.h"
#include "base/trace.h"
#include "comm/devices/devices.h"
#include "comm/framework/layer.h"
#include "comm/jobs/layer5.h"
#include "comm/scp/scp_answers.h"
#include "comm/scp/scp_device_block.h"
#include "params/para_types.h"
#include "params/param_store.h"
#include "platform/module.h"
#include "platform/process.h"

using namespace comm;

namespace {

using namespace scp;

// The device type of the first-generation adapter opened for the SCP
// interface.
constexpr std::int32_t kDevTypeZVScp = params::WithInMemoryBit(params::kS7Zv);
constexpr std::int32_t kAdapterInfoBufferSize = 64;
constexpr std::int32_t kUndoTimeoutMs = 1;

// Whether the path holds the name (small letters) as whole characters, case
// ignored: the trail byte of a double-byte character starts no name.
bool HoldsName(const std::string& path, std::string_view name) {
  return platform::FindPathText(platform::LowerPathLetters(path), name) != std::string::npos;
}

// The adapter's kind decides the send spacing; an adapter that is not
// recognised fails the open. False when the open must fail.
bool ReadAdapterKind(std::uint32_t slot, ScpDeviceBlock& block) {
  block.SendSpacing = 0;
  if (TRL_GetDevType(static_cast<std::int32_t>(slot)) != kDevTypeZVScp) return true;
  std::uint8_t answer[kAdapterInfoBufferSize] = {};
  std::int32_t length = kAdapterInfoBufferSize;
  trl::Result r = trl::TRL_ERR_DEVICE_NOT_OPEN;
  {
    base::DeviceLockGuard guard(slot);
    if (auto* top = dynamic_cast<Layer*>(base::DeviceStack(slot))) {
      r = top->GetAdapterInfo(answer, &length);
    }
  }
  if (trl::Failed(r) || length < static_cast<std::int32_t>(sizeof(ZVAdapterInfo))) return true;
  std::memcpy(&block.AdapterInfo, answer, sizeof(ZVAdapterInfo));
  if (block.AdapterInfo.AdapterType == kZVAdapterUnknown) return false;
  block.SendSpacing = SendSpacingFor(block.AdapterInfo.AdapterType, block.AdapterInfo.MPIBaud);
  return true;
}

void RecogniseNcHost(std::uint32_t slot, ScpDeviceBlock& block) {
  const std::string exe = platform::ProcessImagePath();
  if (exe.empty()) return;
  trace::DevLine(slot, trace::kModScp, trace::kLevelEvent, "Dev %d: ExeName: %s",
                 static_cast<int>(slot), exe.c_str());
  if (IsNcHost(exe, &IsProcessRunning)) {
    block.NcFlag = 1;
    trace::DevLine(slot, trace::kModScp, trace::kLevelEvent, "Dev %d: NCDDE-Server found.",
                   static_cast<int>(slot));
  }
}

// --- the close of one sub-handle while the slot stays open -------------------------

using Clock = std::chrono::steady_clock;

// Answers the close waits for come at least this often (a release that came
// before the wait is not missed).
constexpr std::chrono::milliseconds kAreaPoll{50};

bool S7Request(const ScpBuffer& buf, std::uint8_t opcode) {
  return buf.Block[off::kSubsystem] == kSubsystemS7 && buf.Block[off::kOpcode] == opcode;
}

// A request held without a job (the await close): nothing writes into it.
bool HeldWithoutJob(const ScpBuffer& buf) { return S7Request(buf, kL4AwaitCloseReq); }

bool ConnectPending(const ScpSubHandleArea& area) {
  for (std::int32_t i = 0; i < kBuffersPerArea; ++i) {
    if (area.BufferState[i] == kBufPending &&
        (S7Request(area.Buffers[i], kL4ConnectReq) ||
         S7Request(area.Buffers[i], kL4DataSetConnect))) {
      return true;
    }
  }
  return false;
}

// Waits until done() holds under the block lock, or the deadline. No
// receiver is left on the retired area: the answers' releases are the
// close's to take.
template <typename Done>
bool WaitForArea(ScpDeviceBlock& block, ScpSubHandleArea& area, Clock::time_point deadline,
                 Done done) {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(block.BlockLock);
      if (done()) return true;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    const auto wait = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                               kAreaPoll);
    platform::WaitSemaphore(area.AnswerSemaphore, static_cast<std::uint32_t>(wait.count()) + 1);
  }
}

// Under the block lock: the connection id's index goes back to the layer
// without a close answered for it.
void ReleaseIndex(std::uint32_t slot, ScpSubHandleArea& area, std::int32_t index) {
  area.ConnTable[index] = -1;
  if (Layer5* top = TopLayer5(slot)) {
    top->SetConnParas4Index(index, -1, -1, -1, 0, nullptr, 0, nullptr, nullptr, 0, 0);
  }
}

// Under the block lock: a buffer for the close's own request; an answer
// waiting in one is the closed handle's and goes.
std::int32_t BufferForClose(ScpSubHandleArea& area) {
  for (const std::int32_t state : {kBufFree, kBufReady, kBufPartial}) {
    for (std::int32_t i = 0; i < kBuffersPerArea; ++i) {
      if (area.BufferState[i] == state) return i;
    }
  }
  return -1;
}

// Every S7 connection that the area's connection ids still name is closed
// as the caller's own close request would close it: a close job per id
// through a buffer of the area, whose answer gives the index back. First
// the connects still under way end, so that none completes after its
// index went back. Each wait is bounded; an index whose close was not
// answered in time goes back all the same.
void EndConnections(std::uint32_t slot, std::int32_t sub, ScpDeviceBlock& block) {
  const int dev = static_cast<int>(slot);
  ScpSubHandleArea& area = block.Areas[sub];
  const std::int32_t boundMs = DeviceTimeoutAtLeast5s(slot);
  const auto bound = std::chrono::milliseconds(boundMs);
  if (!WaitForArea(block, area, Clock::now() + bound, [&] { return !ConnectPending(area); })) {
    trace::DevLine(slot, trace::kModScp, trace::kLevelEvent,
                   "Dev %d: SCP: close of sub-handle %d: a connect did not end in %d ms", dev, sub,
                   static_cast<int>(boundMs));
  }
  struct CloseJob {
    std::uint32_t connNr;
    std::int32_t userVal;
    std::int32_t buffer;
    std::int32_t index;
  };
  std::vector<CloseJob> jobs;
  {
    std::lock_guard<std::mutex> lock(block.BlockLock);
    for (std::int32_t i = 0; i < kConnTableSize; ++i) {
      if (area.ConnTable[i] < 0) continue;
      const std::int32_t b = BufferForClose(area);
      if (b < 0) {
        ReleaseIndex(slot, area, i);
        continue;
      }
      ScpBuffer& buf = area.Buffers[b];
      std::memset(buf.Block, 0, kHeaderSize);
      buf.Block[off::kHeaderLength] = kHeaderSize;
      buf.Block[off::kSubsystem] = kSubsystemS7;
      buf.Block[off::kOpcode] = kL4CloseReq;
      Set16(buf.Block, off::kOffset1, kHeaderSize);
      Set16(buf.Block, off::kConnId, static_cast<std::uint16_t>(i + 1));
      buf.StoredLength = kHeaderSize;
      buf.FetchedEnd = 0;
      buf.UserVal = NextUserValue(block, sub);
      area.BufferState[b] = kBufPending;
      area.LastWasClose = 1;
      jobs.push_back({static_cast<std::uint32_t>(area.ConnTable[i]), buf.UserVal, b, i});
      trace::DevLine(slot, trace::kModScp, trace::kLevelEvent,
                     "Dev %d: SCP: L4_CLOSE_REQ for conn_id %d at the close of sub-handle %d",
                     dev, static_cast<int>(i), sub);
    }
  }
  for (const CloseJob& j : jobs) {
    const trl::Result r =
        AddJob(j.connNr, -boundMs, j.userVal, kJobQueueMain, kFuncDisconnect, kSubFuncDisconnectAll);
    if (IsJobNr(r)) continue;
    std::lock_guard<std::mutex> lock(block.BlockLock);
    if (area.BufferState[j.buffer] == kBufPending && area.Buffers[j.buffer].UserVal == j.userVal) {
      area.BufferState[j.buffer] = kBufFree;
    }
    if (area.ConnTable[j.index] >= 0) ReleaseIndex(slot, area, j.index);
  }
  // An id whose close is not answered in time is released below.
  WaitForArea(block, area, Clock::now() + bound, [&] {
    return std::none_of(jobs.begin(), jobs.end(), [&](const CloseJob& j) {
      return area.BufferState[j.buffer] == kBufPending &&
             area.Buffers[j.buffer].UserVal == j.userVal;
    });
  });
  std::lock_guard<std::mutex> lock(block.BlockLock);
  for (std::int32_t i = 0; i < kConnTableSize; ++i) {
    if (area.ConnTable[i] < 0) continue;
    trace::DevLine(slot, trace::kModScp, trace::kLevelEvent,
                   "Dev %d: SCP: conn_id %d of sub-handle %d released without its close answered",
                   dev, static_cast<int>(i), sub);
    ReleaseIndex(slot, area, i);
  }
}

// The most the close waits for the wake-ups of answers made ready before
// it (a pass of the device's threads hands them out at its end).
constexpr std::chrono::milliseconds kOwedWakeupsBound{1000};

// Nothing of the area stays for the next open of its sub-handle: its
// answers go, and a request whose job still runs keeps its buffer, marked
// so that the job's answer is dropped when it comes.
void EmptyArea(std::uint32_t slot, std::int32_t sub, ScpDeviceBlock& block) {
  ScpSubHandleArea& area = block.Areas[sub];
  std::int32_t running = 0;
  // An answer made ready before the close may still owe its release of the
  // semaphore: made after the emptying, it would wake the next open's
  // receive for nothing.
  const Clock::time_point owedUntil = Clock::now() + kOwedWakeupsBound;
  while (area.WakeupsOwed.load() > 0 && Clock::now() < owedUntil) {
    platform::WaitSemaphore(area.AnswerSemaphore, 1);
  }
  {
    std::lock_guard<std::mutex> lock(block.BlockLock);
    for (std::int32_t i = 0; i < kBuffersPerArea; ++i) {
      std::int32_t& state = area.BufferState[i];
      if (state == kBufOrphaned) {
        ++running;
      } else if (state == kBufPending && !HeldWithoutJob(area.Buffers[i])) {
        state = kBufOrphaned;
        ++running;
      } else {
        state = kBufFree;
        area.Buffers[i].StoredLength = 0;
        area.Buffers[i].FetchedEnd = 0;
      }
    }
    area.Ring.Clear();
    area.PartialCount = 0;
    area.LastReceiveIndex = -1;
    std::memset(area.LastReceiveRequest, 0, sizeof area.LastReceiveRequest);
    area.LastSendTime = 0;
    area.LastWasClose = 0;
    area.Window = nullptr;
    area.Message = 0;
    for (std::int32_t& c : area.ConnTable) c = -1;
    // No receiver is left and no answer is made ready any more.
    for (std::int32_t n = 0; n < kAnswerSemaphoreMax; ++n) {
      if (platform::WaitSemaphore(area.AnswerSemaphore, 0) != platform::WaitResult::kSignalled) {
        break;
      }
    }
  }
  trace::DevLine(slot, trace::kModScp, trace::kLevelEvent,
                 "Dev %d: SCP: sub-handle %d emptied, %d requests wait for their jobs' end",
                 static_cast<int>(slot), sub, static_cast<int>(running));
}

// The close of a sub-handle that is not its slot's last, and the open of
// one whose area was left: its connections end, its area is emptied.
void CleanArea(std::uint32_t slot, std::int32_t sub, ScpDeviceBlock& block) {
  RetireArea(block, sub);
  EndConnections(slot, sub, block);
  EmptyArea(slot, sub, block);
  ReopenArea(block, sub);
}

trl::Result Open(std::uint32_t handle) {
  const std::uint32_t slot = handle & 0xFF;
  const int dev = static_cast<int>(slot);
  trace::DevLine(slot, trace::kModScp, trace::kLevelEvent, "Dev %d: TRL_SCP_open", dev);
  const auto sub = static_cast<std::int32_t>((handle >> 8) & 0xFF);
  if (ScpDeviceBlock* b = Block(slot); b != nullptr && (handle > 0xFF || b->UseCount != 0)) {
    // What reached the area while its sub-handle was closed is not the new
    // open's.
    if (sub < kAreaCount && b->Areas[sub].Opens++ == 0) CleanArea(slot, sub, *b);
    ++b->UseCount;
    trace::DevLine(slot, trace::kModScp, trace::kLevelEvent, "Dev %d: counter incremented to %d",
                   dev, b->UseCount);
    return 0;
  }
  trl::Result r = TRL_OpenDevice(slot);
  if (trl::Failed(r)) return r;
  const std::int32_t timeout = DeviceTimeoutAtLeast5s(slot);
  trace::DevLine(slot, trace::kModScp, trace::kLevelEvent, "Dev %d: Timeout for InitAdapter: %d",
                 dev, timeout);
  r = TRL_DialUp(slot, timeout, 0);
  if (trl::Failed(r)) {
    TRL_CloseDevice(slot);
    return r;
  }
  r = TRL_InitAdapter(slot, timeout, 0);
  if (trl::Failed(r)) {
    TRL_HangUp(slot, kUndoTimeoutMs, 0);
    TRL_CloseDevice(slot);
    return r;
  }
  ScpDeviceBlock* block = CreateBlock(slot);
  if (block == nullptr) {
    TRL_ExitAdapter(slot, kUndoTimeoutMs, 0);
    TRL_HangUp(slot, kUndoTimeoutMs, 0);
    TRL_CloseDevice(slot);
    return trl::TRL_ERR_NO_MEMORY;
  }
  if (!ReadAdapterKind(slot, *block)) {
    TRL_ExitAdapter(slot, kUndoTimeoutMs, 0);
    TRL_HangUp(slot, kUndoTimeoutMs, 0);
    TRL_CloseDevice(slot);
    FreeBlock(slot);
    return trl::TRL_ERR_NO_DEVICE;
  }
  PrepareBlock(slot, *block);
  JobNotification n{};
  n.CB = &TRL_SCP_Callback;
  TRL_SetDevNotification(slot, &n);
  ++block->UseCount;
  if (sub < kAreaCount) block->Areas[sub].Opens = 1;
  trace::DevLine(slot, trace::kModScp, trace::kLevelEvent, "Dev %d: device opened", dev);
  RecogniseNcHost(slot, *block);
  return 0;
}

trl::Result Close(std::uint32_t handle) {
  const std::uint32_t slot = handle & 0xFF;
  const int dev = static_cast<int>(slot);
  trace::DevLine(slot, trace::kModScp, trace::kLevelEvent, "Dev %d: TRL_SCP_close", dev);
  ScpDeviceBlock* block = Block(slot);
  if (block == nullptr) return 0;
  if (block->UseCount > 1) {
    // The slot's other handles keep the device; this one's connections and
    // answers end with it.
    const auto sub = static_cast<std::int32_t>((handle >> 8) & 0xFF);
    if (sub < kAreaCount && block->Areas[sub].Opens > 0 && --block->Areas[sub].Opens == 0) {
      CleanArea(slot, sub, *block);
    }
    --block->UseCount;
    trace::DevLine(slot, trace::kModScp, trace::kLevelEvent, "Dev %d: counter decremented to %d",
                   dev, block->UseCount);
    return 0;
  }
  // Receivers waiting on the block wake with kScpErrNoDeviceBlock, and no send
  // or receive uses it any more when it is freed below.
  if (!RetireBlock(slot)) return 0;
  const std::int32_t timeout = DeviceTimeoutAtLeast5s(slot);
  trace::DevLine(slot, trace::kModScp, trace::kLevelEvent, "Dev %d: Timeout for ExitAdapter: %d",
                 dev, timeout);
  {
    std::lock_guard<std::mutex> lock(block->BlockLock);
    for (ScpSubHandleArea& area : block->Areas) area.Window = nullptr;
  }
  TRL_ExitAdapter(slot, timeout, 0);
  TRL_HangUp(slot, timeout, 0);
  TRL_CloseDevice(slot);
  FreeBlock(slot);
  trace::DevLine(slot, trace::kModScp, trace::kLevelEvent, "Dev %d: device closed", dev);
  return 0;
}

}  // namespace

trl::Result TRL_SCP_open(std::uint32_t handle) {
  try {
    return Open(handle);
  } catch (...) {
    return trl::TRL_ERR_NO_MEMORY;
  }
}

trl::Result TRL_SCP_close(std::uint32_t handle) {
  try {
    return Close(handle);
  } catch (...) {
    return 0;
  }
}

bool IsProcessRunning(const char* exeName) {
  return ProcessListHas(platform::ListProcesses(), exeName);
}

bool ProcessListHas(const std::vector<platform::ProcessEntry>& list, const char* exeName) {
  if (exeName == nullptr) return false;
  const std::string wanted = platform::LowerPathLetters(exeName);
  for (std::size_t i = 1; i < list.size(); ++i) {
    const platform::ProcessEntry& p = list[i];
    trace::DevLine(trace::kNoDevice, trace::kModTiming, trace::kLevelTiming,
                   "IsProcessRunning: %s, th32ProcessID: %08X, th32ParentProcessID: %08X",
                   p.exeName.c_str(), p.processId, p.parentProcessId);
    if (platform::LowerPathLetters(p.exeName) == wanted) return true;
  }
  return false;
}

bool IsNcHost(const std::string& exePath, bool (*isRunning)(const char* exeName)) {
  if (HoldsName(exePath, "ncdde")) return true;
  return HoldsName(exePath, "r7eruzad64") && isRunning != nullptr && isRunning("NCDDE.EXE");
}
