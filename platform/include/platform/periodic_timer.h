// A periodic pulse: an event pulsed at a fixed period by the system (the
// Windows multimedia timer; a timer thread on POSIX). The SCP front end paces
// its data sends on a 1 ms pulse.
#pragma once

#include <cstdint>

#include "platform/event.h"

namespace platform {

// 0 means no timer.
using TimerId = std::uintptr_t;

// Starts pulsing the event (PulseEventHandle) every periodMs milliseconds.
// 0 when the timer cannot be started.
TimerId StartPeriodicPulse(EventHandle event, std::uint32_t periodMs);

// Stops the timer; once it returns, the event is pulsed no more.
void StopPeriodicPulse(TimerId id);

}  // namespace platform
