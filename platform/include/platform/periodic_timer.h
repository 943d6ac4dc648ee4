// A periodic pulse or set: an event pulsed or set at a fixed period by the
// system (the Windows multimedia timer; a timer thread on POSIX). The SCP
// front end paces its data sends on a 1 ms pulse; the board layers' worker
// threads are woken by a set, which a thread busy at that moment still finds.
#pragma once

#include <cstdint>

#include "platform/event.h"

namespace platform {

// 0 means no timer.
using TimerId = std::uintptr_t;

// Starts pulsing the event (PulseEventHandle) every periodMs milliseconds.
// 0 when the timer cannot be started.
TimerId StartPeriodicPulse(EventHandle event, std::uint32_t periodMs);

// Starts setting the event (SignalEvent) every periodMs milliseconds, with
// the given resolution in ms (0: the finest the system has). 0 when the
// timer cannot be started.
TimerId StartPeriodicSet(EventHandle event, std::uint32_t periodMs, std::uint32_t resolutionMs);

// Stops a timer of either kind; once it returns, the event is pulsed or set
// no more.
void StopPeriodicPulse(TimerId id);

}  // namespace platform
