// Named semaphores and events that every user of one logon reaches by name:
// the USB device access claims adapter endpoints and counts an adapter's
// users with them. On Windows kernel objects in the local namespace; on
// POSIX objects shared by the process's users (one process is one logon's
// only user of a simulated adapter there).
#pragma once

#include <cstdint>
#include <string>

#include "platform/event.h"

namespace platform {

using NamedHandle = void*;

// Creates the object, or opens it when the name exists already (*existed
// then true; the counts given are not applied). Null when it cannot be had.
// A name lives as long as one handle to it is open.
NamedHandle CreateNamedSemaphore(const std::string& name, std::int32_t initialCount,
                                 std::int32_t maximumCount, bool* existed);
NamedHandle CreateNamedEvent(const std::string& name, bool manualReset, bool initiallySet,
                             bool* existed);
// Adds one to a semaphore's count; *previous receives the count before.
// False when that would pass the maximum.
bool ReleaseNamedSemaphore(NamedHandle h, std::int32_t* previous);
// Takes one count of a semaphore (or waits for an event), at most the
// time-out in ms.
WaitResult WaitNamed(NamedHandle h, std::uint32_t timeoutMs);
void CloseNamed(NamedHandle h);

}  // namespace platform
