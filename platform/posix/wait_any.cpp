#include "platform/wait_any.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "event_object.h"

namespace platform {

namespace posix_event {
namespace {

// One condition for every wait on several events: each set or pulse moves
// the generation on, and the waits look at their events again.
std::mutex g_anyLock;
std::condition_variable g_anyChanged;
std::uint64_t g_generation = 0;

}  // namespace

void NotifyAnyWaiters() {
  {
    std::lock_guard<std::mutex> lk(g_anyLock);
    ++g_generation;
  }
  g_anyChanged.notify_all();
}

}  // namespace posix_event

WaitResult WaitAnyEvent(std::span<const EventHandle> events, std::uint32_t timeoutMs,
                        std::size_t* which) {
  using posix_event::EventObject;
  if (events.empty() || events.size() > kMaxWaitEvents) return WaitResult::kFailed;
  std::array<std::uint64_t, kMaxWaitEvents> pulsesBefore{};
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (!IsEventHandle(events[i])) return WaitResult::kFailed;
    auto* e = static_cast<EventObject*>(events[i]);
    std::lock_guard<std::mutex> lk(e->lock);
    pulsesBefore[i] = e->pulses;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::uint64_t generation;
    {
      std::lock_guard<std::mutex> lk(posix_event::g_anyLock);
      generation = posix_event::g_generation;
    }
    // Read before the events are looked at, so that a set between the look
    // and the wait below shows as a new generation.
    for (std::size_t i = 0; i < events.size(); ++i) {
      auto* e = static_cast<EventObject*>(events[i]);
      std::lock_guard<std::mutex> lk(e->lock);
      const bool pulsed = e->pulses != pulsesBefore[i];
      if (!e->set && !pulsed) continue;
      if (!e->manualReset && !pulsed) e->set = false;
      if (which != nullptr) *which = i;
      return WaitResult::kSignalled;
    }
    std::unique_lock<std::mutex> lk(posix_event::g_anyLock);
    const auto moved = [generation] { return posix_event::g_generation != generation; };
    if (timeoutMs == kWaitForever) {
      posix_event::g_anyChanged.wait(lk, moved);
    } else if (!posix_event::g_anyChanged.wait_until(lk, deadline, moved)) {
      return WaitResult::kTimeout;
    }
  }
}

}  // namespace platform
