// The POSIX event object behind an EventHandle, shared by the single wait
// (event.cpp) and the wait for any of several (wait_any.cpp).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform::posix_event {

struct EventObject {
  std::mutex lock;
  std::condition_variable changed;
  bool manualReset = false;
  bool set = false;
  std::uint64_t pulses = 0;  // a wait that started before a pulse ends with it
};

// Wakes the waits for any of several events; called after an event was set
// or pulsed, with no event lock held.
void NotifyAnyWaiters();

}  // namespace platform::posix_event
