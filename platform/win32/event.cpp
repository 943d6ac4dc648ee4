/*
 * Wraps Windows event objects. Functions that take a handle check it with IsEventHandle first and
 * report failure, or in CloseEventHandle do nothing, when it is not one.
 */
#include "platform/event.h"

#include <windows.h>

namespace platform {

EventHandle CreateEventHandle(bool manualReset, bool initiallySet) {
  // A manual-reset event stays set until it is reset; otherwise one satisfied wait clears it.
  return ::CreateEventA(nullptr, manualReset ? TRUE : FALSE, initiallySet ? TRUE : FALSE, nullptr);
}

void CloseEventHandle(EventHandle h) {
  if (IsEventHandle(h)) ::CloseHandle(h);
}

bool SignalEvent(EventHandle h) { return IsEventHandle(h) && ::SetEvent(h) != 0; }

bool ResetEventHandle(EventHandle h) { return IsEventHandle(h) && ::ResetEvent(h) != 0; }

bool PulseEventHandle(EventHandle h) { return IsEventHandle(h) && ::PulseEvent(h) != 0; }

WaitResult WaitEvent(EventHandle h, std::uint32_t timeoutMs) {
  if (!IsEventHandle(h)) return WaitResult::kFailed;
  // A time-out of 0 only polls, and 0xFFFFFFFF (INFINITE) waits without limit.
  switch (::WaitForSingleObject(h, timeoutMs)) {
    case WAIT_OBJECT_0:
      return WaitResult::kSignalled;
    case WAIT_TIMEOUT:
      return WaitResult::kTimeout;
    default:
      return WaitResult::kFailed;
  }
}

}  // namespace platform
