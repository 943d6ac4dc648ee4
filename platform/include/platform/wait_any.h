// Waiting for the first of several events (the Windows WaitForMultipleObjects
// without wait-all). The board layers' worker threads wait on their mailbox's
// signal, a timer event and the driver's notification events at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/event.h"

namespace platform {

// The most events one wait takes (MAXIMUM_WAIT_OBJECTS).
inline constexpr std::size_t kMaxWaitEvents = 64;

// Waits until one of the events is set, at most the time-out in ms
// (kWaitForever: for ever; 0 only tests). On kSignalled *which is the lowest
// position of a set event, and that event is taken as a single wait would
// take it (an auto-reset event is reset). kFailed for an empty list, more
// than kMaxWaitEvents events or one that is "no event".
WaitResult WaitAnyEvent(std::span<const EventHandle> events, std::uint32_t timeoutMs,
                        std::size_t* which);

}  // namespace platform
