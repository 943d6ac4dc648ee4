// Opening and closing of the SCP device block: the kernel device is opened,
// dialled up and initialised once per block, and undone in reverse order.
#include "comm/scp/scp_device.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/device_table.h"
#include "base/trace.h"
#include "comm/devices/devices.h"
#include "comm/framework/layer.h"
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

trl::Result Open(std::uint32_t handle) {
  const std::uint32_t slot = handle & 0xFF;
  const int dev = static_cast<int>(slot);
  trace::DevLine(slot, trace::kModScp, trace::kLevelEvent, "Dev %d: TRL_SCP_open", dev);
  if (ScpDeviceBlock* b = Block(slot); b != nullptr && (handle > 0xFF || b->UseCount != 0)) {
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
