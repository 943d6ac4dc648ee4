/*
 * Waits until one of several events is signalled or the timeout runs out, and reports the outcome
 * and, if asked, the index of the event.
 */
#include "platform/wait_any.h"

#include <windows.h>

namespace platform {

WaitResult WaitAnyEvent(std::span<const EventHandle> events, std::uint32_t timeoutMs,
                        std::size_t* which) {
  if (events.empty() || events.size() > kMaxWaitEvents) return WaitResult::kFailed;
  for (EventHandle h : events)
    if (!IsEventHandle(h)) return WaitResult::kFailed;
  const DWORD r = ::WaitForMultipleObjects(static_cast<DWORD>(events.size()),
                                           const_cast<HANDLE*>(events.data()), FALSE, timeoutMs);
  // When several events are signalled at once, the lowest index is the one reported.
  if (r < WAIT_OBJECT_0 + events.size()) {
    if (which != nullptr) *which = r - WAIT_OBJECT_0;
    return WaitResult::kSignalled;
  }
  return r == WAIT_TIMEOUT ? WaitResult::kTimeout : WaitResult::kFailed;
}

}  // namespace platform
