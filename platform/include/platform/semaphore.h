// Counting semaphores with a maximum count and a timed wait (Windows
// semaphores; a mutex and condition variable on POSIX), for the SCP front
// end's answer queues.
#pragma once

#include <cstdint>

#include "platform/event.h"

namespace platform {

using SemaphoreHandle = void*;

// Null when it cannot be created or the counts make no sense.
SemaphoreHandle CreateSemaphoreHandle(std::int32_t initialCount, std::int32_t maximumCount);
void CloseSemaphoreHandle(SemaphoreHandle h);

// Adds one to the count; false when that would pass the maximum (nothing
// changes then) or for a null handle.
bool ReleaseSemaphoreHandle(SemaphoreHandle h);

// Takes one count, waiting at most the time-out in ms (kWaitForever: for
// ever; 0 only tests).
WaitResult WaitSemaphore(SemaphoreHandle h, std::uint32_t timeoutMs);

}  // namespace platform
