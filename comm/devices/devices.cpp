#include "comm/devices/devices.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/device_table.h"
#include "base/trace.h"
#include "comm/devices/device_stacks.h"
#include "comm/jobs/layer5.h"
#include "params/param_store.h"

namespace comm {

namespace {

constexpr std::uint32_t kTraceFailure = 0x1;

// The close waits this long before it takes the table, so that jobs that
// just finished can deliver their notifications first.
constexpr auto kCloseDelay = std::chrono::milliseconds(100);

// The hang-up never waits less than this for its job.
constexpr std::int32_t kHangUpTimeoutFloorMs = 6000;

// The time-out with which the last close hangs up.
constexpr std::int32_t kCloseHangUpTimeout = 1;

// Serialises the opens and closes of all devices, for their whole run. The
// device-table lock itself is held only while the table's entries change:
// opening and closing a stack stop layer threads, which no thread does while
// it holds a table or device lock. No layer thread takes this gate.
std::mutex g_OpenCloseGate;

std::uint32_t Word(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// The layer 5 of the device's stack. The caller holds the device lock and
// uses the pointer only while it does: a close takes the stack out of the
// table under that lock before it destroys it.
Layer5* StackL5(std::uint32_t devNr) {
  if (!base::IsValidDevNr(devNr) || !base::DeviceTableStarted()) return nullptr;
  return dynamic_cast<Layer5*>(base::DeviceStack(devNr));
}

// Takes the device's stack out of the table under the table and device
// locks; the caller destroys it once it holds neither.
std::unique_ptr<LayerParasSink> TakeStack(std::uint32_t devNr) {
  std::lock_guard<std::recursive_mutex> table(base::DeviceTableLock());
  base::DeviceLockGuard device(devNr);
  return std::unique_ptr<LayerParasSink>(base::TakeDeviceStack(devNr));
}

// A device-wide job on connection index 0 of queue 0.
trl::Result DeviceJob(std::uint32_t devNr, std::int32_t func, std::int32_t timeout,
                      std::int32_t userVal) {
  return AddJob(devNr, timeout, userVal, kJobQueueMain, func, 0);
}

// Builds and links the layers of the type's row, top first, each owning the
// one below. The top is null when the type has no row or a layer of it is
// not available; whatever was built then comes back in `partial`, for the
// caller to discard once it holds no lock (the layers' threads run).
struct BuiltStack {
  std::unique_ptr<Layer5> top;
  std::unique_ptr<Layer> partial;
};

BuiltStack BuildStack(std::uint32_t devNr, std::int32_t devType, std::int32_t paraType) {
  const auto dev = static_cast<std::int32_t>(devNr);
  std::vector<devices::LayerId> ids;
  {
    base::DeviceLockGuard device(devNr);
    ids = devices::StackLayers(devType, paraType >= 0 ? Paras_PeekBlock(dev, paraType) : nullptr);
  }
  BuiltStack built;
  for (devices::LayerId id : ids)
    if (!devices::LayerAvailable(id)) return built;
  Layer* bottom = nullptr;
  for (devices::LayerId id : ids) {
    Layer* layer = devices::CreateLayer(id, dev);
    if (layer == nullptr) return built;
    if (bottom == nullptr) {
      built.partial.reset(layer);
    } else {
      bottom->pDown = layer;
      layer->pUp = bottom;
    }
    bottom = layer;
  }
  if (auto* l5 = dynamic_cast<Layer5*>(built.partial.get())) {
    built.partial.release();
    built.top.reset(l5);
  }
  return built;
}

// Ends a stack whose open failed or that was never opened: its threads learn
// that the open failed, layer 5 shuts down and the stack goes. The caller
// holds no lock but the gate.
void DiscardStack(std::uint32_t devNr, std::unique_ptr<LayerParasSink> stack) {
  base::SetOpenFailed(devNr, true);
  base::SetOpenEvent(devNr);
  if (auto* l5 = dynamic_cast<Layer5*>(stack.get())) l5->Shutdown();
  stack.reset();
}

// Builds the device's stack when it has none, then opens it. Runs under the
// gate, never under the table lock or the device lock: a failing open stops
// the stack's threads.
trl::Result Tarlin_OpenDeviceIntern(std::uint32_t devNr) {
  const auto dev = static_cast<std::int32_t>(devNr);
  Layer5* top = nullptr;
  {
    std::unique_lock<std::recursive_mutex> table(base::DeviceTableLock());
    top = StackL5(devNr);
    if (base::DeviceStack(devNr) == nullptr) {
      const std::int32_t devType = TRL_GetDevType(dev);
      if (!base::ResetOpenEvent(devNr)) return trl::TRL_ERR_NO_MEMORY;
      base::SetOpenFailed(devNr, false);
      const std::int32_t paraType = devices::StackParaType(devType);
      BuiltStack built = BuildStack(devNr, devType, paraType);
      if (built.top == nullptr) {
        table.unlock();
        if (built.partial != nullptr) DiscardStack(devNr, std::move(built.partial));
        trace::DevLine(devNr, trace::kAllMasks, kTraceFailure,
                       "Tarlin_OpenDeviceIntern( DevNr=%d ) failed because of Dev == NULL", dev);
        return trl::TRL_ERR_NO_DEVICE;
      }
      top = built.top.get();
      {
        base::DeviceLockGuard device(devNr);
        base::SetDeviceStack(devNr, built.top.release());
        if (!Paras_HasBlock(dev, paraType)) Paras_LoadByType(dev, paraType);
        Paras_SendLayerParas(dev, paraType, top);
        if (const std::uint8_t* block = Paras_PeekBlock(dev, paraType)) {
          std::int32_t timeout = 0;
          std::memcpy(&timeout, block, sizeof timeout);
          top->m_DevTimeout = timeout;
        }
      }
    }
    if (top == nullptr) {
      // A stack whose top is no layer 5 is none this code can open.
      trace::DevLine(devNr, trace::kAllMasks, kTraceFailure,
                     "Tarlin_OpenDeviceIntern( DevNr=%d ) failed because of Dev == NULL", dev);
      return trl::TRL_ERR_NO_DEVICE;
    }
  }

  // Layer 5 takes the device lock for its counts itself and shuts down,
  // stopping threads, when the stack below fails to open.
  const trl::Result r = top->Open();
  if (!trl::Failed(r)) {
    base::SetOpenEvent(devNr);
    return r;
  }
  trace::DevLine(devNr, trace::kAllMasks, kTraceFailure,
                 "Tarlin_OpenDeviceIntern( DevNr=%d ) failed in func Open with %08X", dev, r);
  DiscardStack(devNr, TakeStack(devNr));
  return r;
}

}  // namespace

trl::Result TRL_OpenDevice(std::uint32_t devNr) {
  const auto dev = static_cast<std::int32_t>(devNr);
  trace::DevLine(devNr, trace::kAllMasks, trace::kLevelApiEntry, "TRL_OpenDevice( DevNr=%d )", dev);
  trl::Result r = trl::TRL_ERR_BAD_DEVNR;
  if (base::IsValidDevNr(devNr) && base::DeviceTableStarted()) {
    try {
      std::lock_guard<std::mutex> gate(g_OpenCloseGate);
      try {
        r = Tarlin_OpenDeviceIntern(devNr);
      } catch (...) {
        r = trl::TRL_ERR_NO_MEMORY;
      }
      if (trl::Failed(r)) {
        // A first open that failed leaves no stack, whatever step it failed in.
        bool unopened = false;
        {
          base::DeviceLockGuard device(devNr);
          Layer5* l5 = StackL5(devNr);
          unopened = l5 != nullptr && l5->m_OpenCount == 0;
        }
        if (unopened) DiscardStack(devNr, TakeStack(devNr));
      }
    } catch (...) {
      r = trl::TRL_ERR_NO_MEMORY;
    }
  } else if (base::IsValidDevNr(devNr)) {
    r = trl::TRL_ERR_NOT_INITIALISED;
  }
  trace::DevLine(devNr, trace::kAllMasks, trace::kLevelApiExit,
                 "TRL_OpenDevice( DevNr=%d ) ==> %08X", dev, r);
  return r;
}

namespace {

// The entry and exit lines of the device calls that take a time-out and a
// user value.
void TraceCallEntry(const char* name, std::uint32_t devNr, std::int32_t timeout,
                    std::int32_t userVal) {
  trace::DevLine(devNr, trace::kAllMasks, trace::kLevelApiEntry,
                 "%s( DevNr=%d, Timeout=%d, UserVal=%08X )", name, static_cast<int>(devNr),
                 timeout, static_cast<unsigned>(userVal));
}

void TraceCallExit(const char* name, std::uint32_t devNr, std::int32_t timeout,
                   std::int32_t userVal, trl::Result r) {
  trace::DevLine(devNr, trace::kAllMasks, trace::kLevelApiExit,
                 "%s( DevNr=%d, Timeout=%d, UserVal=%08X ) ==> %08X", name,
                 static_cast<int>(devNr), timeout, static_cast<unsigned>(userVal), r);
}

}  // namespace

trl::Result TRL_DialUp(std::uint32_t devNr, std::int32_t timeout, std::int32_t userVal) {
  TraceCallEntry("TRL_DialUp", devNr, timeout, userVal);
  trl::Result r = DeviceIsOpen(devNr);
  if (r == trl::TRL40_SUCCESS) {
    {
      base::DeviceLockGuard device(devNr);
      if (Layer5* l5 = StackL5(devNr)) ++l5->m_DialUpTry;
    }
    r = DeviceJob(devNr, kFuncDialUp, timeout, userVal);
  }
  TraceCallExit("TRL_DialUp", devNr, timeout, userVal, r);
  return r;
}

trl::Result TRL_InitAdapter(std::uint32_t devNr, std::int32_t timeout, std::int32_t userVal) {
  TraceCallEntry("TRL_InitAdapter", devNr, timeout, userVal);
  trl::Result r = DeviceIsOpen(devNr);
  if (r == trl::TRL40_SUCCESS) {
    bool dialledUp = true;
    {
      base::DeviceLockGuard device(devNr);
      if (Layer5* l5 = StackL5(devNr)) dialledUp = l5->m_DialUpTry != 0;
    }
    if (!dialledUp) TRL_DialUp(devNr, timeout, 0);
    {
      base::DeviceLockGuard device(devNr);
      if (Layer5* l5 = StackL5(devNr)) ++l5->m_InitAdapterTry;
    }
    r = DeviceJob(devNr, kFuncInitAdapter, timeout, userVal);
  }
  TraceCallExit("TRL_InitAdapter", devNr, timeout, userVal, r);
  return r;
}

namespace {

trl::Result ExitAdapter(std::uint32_t devNr, std::int32_t timeout, std::int32_t userVal) {
  // The last adapter user disconnects every connection user first.
  std::int32_t users[kMaxIndexCount] = {};
  std::int32_t indexCount = 0;
  {
    base::DeviceLockGuard device(devNr);
    if (Layer5* l5 = StackL5(devNr); l5 != nullptr && l5->m_InitAdapter == 1) {
      indexCount = l5->m_IndexCount < kMaxIndexCount ? l5->m_IndexCount : kMaxIndexCount;
      for (std::int32_t i = 0; i < indexCount; ++i) users[i] = l5->m_ConnectTry[i];
    }
  }
  for (std::int32_t i = 0; i < indexCount; ++i) {
    const ConnNr connNr = devNr | (static_cast<std::uint32_t>(i) << 25);
    for (std::int32_t n = 0; n < users[i]; ++n) TRL_PLCDisconnectIntern(connNr, timeout, 0);
  }
  {
    base::DeviceLockGuard device(devNr);
    if (Layer5* l5 = StackL5(devNr); l5 != nullptr && l5->m_InitAdapterTry > 0)
      --l5->m_InitAdapterTry;
  }
  return DeviceJob(devNr, kFuncExitAdapter, timeout, userVal);
}

trl::Result HangUp(std::uint32_t devNr, std::int32_t timeout, std::int32_t userVal) {
  // The last dial-up user ends every adapter initialisation first.
  std::int32_t inits = 0;
  {
    base::DeviceLockGuard device(devNr);
    if (Layer5* l5 = StackL5(devNr); l5 != nullptr && l5->m_DialUp == 1) inits = l5->m_InitAdapterTry;
  }
  for (std::int32_t n = 0; n < inits; ++n) TRL_ExitAdapterIntern(devNr, timeout, 0);
  {
    base::DeviceLockGuard device(devNr);
    if (Layer5* l5 = StackL5(devNr)) {
      // The lower layers need some seconds to take a connection down; a
      // short device time-out must not end the hang-up before them.
      if (timeout != -1 && l5->GetJobTimeout(0, timeout) < kHangUpTimeoutFloorMs)
        timeout = timeout > 0 ? kHangUpTimeoutFloorMs : -kHangUpTimeoutFloorMs;
      if (l5->m_DialUpTry > 0) --l5->m_DialUpTry;
    }
  }
  return DeviceJob(devNr, kFuncHangUp, timeout, userVal);
}

}  // namespace

trl::Result TRL_ExitAdapter(std::uint32_t devNr, std::int32_t timeout, std::int32_t userVal) {
  TraceCallEntry("TRL_ExitAdapter", devNr, timeout, userVal);
  trl::Result r = DeviceIsOpen(devNr);
  if (r == trl::TRL40_SUCCESS) r = ExitAdapter(devNr, timeout, userVal);
  TraceCallExit("TRL_ExitAdapter", devNr, timeout, userVal, r);
  return r;
}

trl::Result TRL_ExitAdapterIntern(std::uint32_t devNr, std::int32_t timeout,
                                  std::int32_t userVal) {
  TraceCallEntry("TRL_ExitAdapterIntern", devNr, timeout, userVal);
  const trl::Result r =
      base::IsValidDevNr(devNr) ? ExitAdapter(devNr, timeout, userVal) : trl::TRL_ERR_BAD_DEVNR;
  TraceCallExit("TRL_ExitAdapterIntern", devNr, timeout, userVal, r);
  return r;
}

trl::Result TRL_HangUp(std::uint32_t devNr, std::int32_t timeout, std::int32_t userVal) {
  TraceCallEntry("TRL_HangUp", devNr, timeout, userVal);
  trl::Result r = DeviceIsOpen(devNr);
  if (r == trl::TRL40_SUCCESS) r = HangUp(devNr, timeout, userVal);
  TraceCallExit("TRL_HangUp", devNr, timeout, userVal, r);
  return r;
}

trl::Result TRL_HangUpIntern(std::uint32_t devNr, std::int32_t timeout, std::int32_t userVal) {
  TraceCallEntry("TRL_HangUpIntern", devNr, timeout, userVal);
  const trl::Result r =
      base::IsValidDevNr(devNr) ? HangUp(devNr, timeout, userVal) : trl::TRL_ERR_BAD_DEVNR;
  TraceCallExit("TRL_HangUpIntern", devNr, timeout, userVal, r);
  return r;
}

trl::Result TRL_PLCDisconnectIntern(std::uint32_t connNr, std::int32_t timeout,
                                    std::int32_t userVal) {
  const std::uint32_t devNr = ConnNrDevNr(connNr);
  const auto user = static_cast<std::uint32_t>(userVal);
  trace::DevLine(devNr, trace::kAllMasks, trace::kLevelApiEntry,
                 "TRL_PLCDisconnectIntern( ConnNr=%08X, Timeout=%d, UserVal=%08X )", connNr,
                 timeout, user);
  // Indexes 16 and above do not exist.
  const trl::Result r = (connNr & 0x7E000000u) < 0x20000000u
                            ? AddJob(connNr, timeout, userVal, kJobQueueMain, kFuncDisconnect, 0)
                            : trl::TRL_ERR_BAD_PARAM;
  trace::DevLine(devNr, trace::kAllMasks, trace::kLevelApiExit,
                 "TRL_PLCDisconnectIntern( ConnNr=%08X, Timeout=%d, UserVal=%08X ) ==> %08X",
                 connNr, timeout, user, r);
  return r;
}

trl::Result TRL_SetDevNotification(std::uint32_t devNr, const JobNotification* n) {
  const auto dev = static_cast<std::int32_t>(devNr);
  trace::DevLine(devNr, trace::kAllMasks, trace::kLevelNotifyEntry,
                 "TRL_SetDevNotification( DevNr=%d, pN=%08X )", dev, Word(n));
  trl::Result r = trl::TRL_ERR_BAD_PARAM;
  if (n != nullptr) {
    trace::DevLine(
        devNr, trace::kAllMasks, trace::kLevelNotifyRecord,
        "pN->hWnd=%08X, pN->WndMessage=%08X, pN->dwThreadID=%08X, pN->ThreadMessage=%08X, "
        "pN->hEvent=%08X, pN->CB=%08X",
        Word(n->hWnd), n->WndMessage, n->dwThreadID, n->ThreadMessage, Word(n->hEvent),
        Word(reinterpret_cast<const void*>(n->CB)));
    r = DeviceIsOpen(devNr);
    if (r == trl::TRL40_SUCCESS) {
      base::DeviceLockGuard device(devNr);
      if (Layer5* l5 = StackL5(devNr)) {
        l5->m_DevNotification = *n;
      } else {
        r = trl::TRL_ERR_DEVICE_NOT_OPEN;
      }
    }
  }
  trace::DevLine(devNr, trace::kAllMasks, trace::kLevelNotifyExit,
                 "TRL_SetDevNotification( DevNr=%d, pN=%08X ) ==> %08X", dev, Word(n), r);
  return r;
}

trl::Result TRL_CloseDevice(std::uint32_t devNr) {
  const auto dev = static_cast<std::int32_t>(devNr);
  trace::DevLine(devNr, trace::kAllMasks, trace::kLevelApiEntry, "TRL_CloseDevice( DevNr=%d )",
                 dev);
  trl::Result r = trl::TRL_ERR_BAD_DEVNR;
  try {
    if (base::IsValidDevNr(devNr)) {
      std::this_thread::sleep_for(kCloseDelay);
      std::lock_guard<std::mutex> gate(g_OpenCloseGate);
      bool last = false;
      std::int32_t dialUps = 0;
      {
        std::lock_guard<std::recursive_mutex> table(base::DeviceTableLock());
        r = DeviceIsOpenUnlocked(devNr);
        if (r == trl::TRL40_SUCCESS) {
          base::DeviceLockGuard device(devNr);
          if (Layer5* l5 = StackL5(devNr)) {
            last = l5->m_OpenCount == 1;
            dialUps = l5->m_DialUpTry;
          }
        }
      }
      if (r == trl::TRL40_SUCCESS) {
        if (last) {
          for (std::int32_t n = 0; n < dialUps; ++n) TRL_HangUpIntern(devNr, kCloseHangUpTimeout, 0);
          // Out of the table first, so that no caller finds it any more; the
          // close stops the stack's threads with no lock held.
          std::unique_ptr<LayerParasSink> stack = TakeStack(devNr);
          if (auto* l5 = dynamic_cast<Layer5*>(stack.get())) l5->Close();
          stack.reset();
        } else {
          // Only the count goes down: nothing stops.
          std::lock_guard<std::recursive_mutex> table(base::DeviceTableLock());
          if (Layer5* l5 = StackL5(devNr)) l5->Close();
        }
      }
    }
  } catch (...) {
    r = trl::TRL_ERR_NO_MEMORY;
  }
  trace::DevLine(devNr, trace::kAllMasks, trace::kLevelApiExit,
                 "TRL_CloseDevice( DevNr=%d ) ==> %08X", dev, r);
  return r;
}

}  // namespace comm
