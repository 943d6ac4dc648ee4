// Event objects that a caller creates and hands to the kernel by handle, to
// be set when a job finishes: on Windows real event HANDLEs (so callers pass
// the HANDLEs they own), on POSIX objects of our own behind the same opaque
// handle type.
#pragma once

#include <cstdint>

namespace platform {

using EventHandle = void*;

// A wait that never runs out (the Windows INFINITE).
inline constexpr std::uint32_t kWaitForever = 0xFFFFFFFF;

// "No event": a null handle or the value -1 (INVALID_HANDLE_VALUE).
inline bool IsEventHandle(EventHandle h) {
  return h != nullptr && h != reinterpret_cast<EventHandle>(static_cast<std::intptr_t>(-1));
}

// A new event, manual-reset (stays set until reset, releases every waiter)
// or auto-reset (one waiter takes it and resets it). Null when it cannot be
// created.
EventHandle CreateEventHandle(bool manualReset, bool initiallySet);

// Closes a handle made by CreateEventHandle. Nothing happens for "no event".
void CloseEventHandle(EventHandle h);

// False for "no event" or a handle the system refuses.
bool SignalEvent(EventHandle h);
bool ResetEventHandle(EventHandle h);

// Releases the threads waiting on the event at this moment and leaves it
// reset (the Windows PulseEvent): a pacing tick that nobody keeps.
bool PulseEventHandle(EventHandle h);

enum class WaitResult { kSignalled, kTimeout, kFailed };

// Waits until the event is set (an auto-reset event is reset by the wait),
// at most the time-out in ms (0 only tests, kWaitForever waits for ever).
WaitResult WaitEvent(EventHandle h, std::uint32_t timeoutMs);

}  // namespace platform
