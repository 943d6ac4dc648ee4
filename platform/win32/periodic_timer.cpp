/*
 * Starts and stops multimedia timers that signal an event at a fixed period. An id of 0 means no
 * timer: a failed start returns it and the stop ignores it. The event has to stay open until its
 * timer is stopped.
 */
#include "platform/periodic_timer.h"

#include <windows.h>
#include <mmsystem.h>

namespace platform {

TimerId StartPeriodicPulse(EventHandle event, std::uint32_t periodMs) {
  if (!IsEventHandle(event) || periodMs == 0) return 0;
  // The event-pulse kind: the system's timer thread pulses the event itself.
  const MMRESULT id =
      ::timeSetEvent(periodMs, 0, reinterpret_cast<LPTIMECALLBACK>(event), 0,
                     TIME_PERIODIC | TIME_CALLBACK_EVENT_PULSE);
  return static_cast<TimerId>(id);
}

// A set event stays signalled until a wait or reset clears it, so a late waiter still sees the
// tick; a pulse reaches only threads already waiting.
TimerId StartPeriodicSet(EventHandle event, std::uint32_t periodMs, std::uint32_t resolutionMs) {
  if (!IsEventHandle(event) || periodMs == 0) return 0;
  const MMRESULT id =
      ::timeSetEvent(periodMs, resolutionMs, reinterpret_cast<LPTIMECALLBACK>(event), 0,
                     TIME_PERIODIC | TIME_CALLBACK_EVENT_SET);
  return static_cast<TimerId>(id);
}

void StopPeriodicPulse(TimerId id) {
  if (id != 0) ::timeKillEvent(static_cast<UINT>(id));
}

}  // namespace platform
