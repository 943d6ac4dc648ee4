/*
 * Signals or pulses an event at a fixed interval, from one thread per timer. Starting allocates an
 * object whose address serves as the id; stopping sets a flag under the lock, wakes the thread,
 * joins it and frees the object. So an id may be stopped only once, and the event must stay valid
 * until the stop returns.
 */
#include "platform/periodic_timer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace platform {

namespace {

struct PulseTimer {
  EventHandle event = nullptr;
  std::chrono::milliseconds period{1};
  std::mutex lock;
  std::condition_variable stop;
  bool stopping = false;
  bool setEvent = false;  // set instead of pulse
  std::thread thread;

  void Run() {
    auto next = std::chrono::steady_clock::now() + period;
    std::unique_lock<std::mutex> lk(lock);
    while (!stopping) {
      // True means a stop was requested; false means next was reached, so a spurious wakeup fires
      // nothing.
      if (stop.wait_until(lk, next, [this] { return stopping; })) break;
      if (setEvent) {
        SignalEvent(event);
      } else {
        PulseEventHandle(event);
      }
      next += period;
      // After a long stall the timer does not race to catch up.
      const auto now = std::chrono::steady_clock::now();
      // With a period of 10 ms, a tick due at 100 but handled at 135 gives next = 110, which is
      // moved to 145.
      if (next < now) next = now + period;
    }
  }
};

TimerId StartTimer(EventHandle event, std::uint32_t periodMs, bool setEvent) {
  if (!IsEventHandle(event) || periodMs == 0) return 0;
  auto* t = new (std::nothrow) PulseTimer;
  if (t == nullptr) return 0;
  t->event = event;
  t->setEvent = setEvent;
  t->period = std::chrono::milliseconds(periodMs);
  try {
    t->thread = std::thread([t] { t->Run(); });
  } catch (...) {
    delete t;
    return 0;
  }
  return reinterpret_cast<TimerId>(t);
}

}  // namespace

TimerId StartPeriodicPulse(EventHandle event, std::uint32_t periodMs) {
  return StartTimer(event, periodMs, false);
}

TimerId StartPeriodicSet(EventHandle event, std::uint32_t periodMs, std::uint32_t) {
  return StartTimer(event, periodMs, true);
}

void StopPeriodicPulse(TimerId id) {
  if (id == 0) return;
  auto* t = reinterpret_cast<PulseTimer*>(id);
  {
    std::lock_guard<std::mutex> lk(t->lock);
    t->stopping = true;
  }
  t->stop.notify_all();
  if (t->thread.joinable()) t->thread.join();
  delete t;
}

}  // namespace platform
