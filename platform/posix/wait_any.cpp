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
// the generation on while such a wait runs, and the waits look at their
// events again. Never destroyed: the board layers' reader threads wait on
// it without limit and still do when the process ends, and destroying a
// condition that a thread waits on waits for that thread.
struct AnyChange {
  std::mutex lock;
  std::condition_variable changed;
  std::uint64_t generation = 0;
};

AnyChange& Any() {
  static AnyChange* any = new AnyChange;
  return *any;
}
// The waits for several events running now. A set reads it after changing
// its event's word and a wait counts itself before it looks at the words,
// so either the set sees the wait or the wait sees the set.
std::atomic<int> g_anyWaits{0};

struct AnyWait {
  AnyWait() { g_anyWaits.fetch_add(1); }
  ~AnyWait() { g_anyWaits.fetch_sub(1); }
  AnyWait(const AnyWait&) = delete;
  AnyWait& operator=(const AnyWait&) = delete;
};

}  // namespace

void NotifyAnyWaiters() {
  if (g_anyWaits.load() == 0) return;
  AnyChange& any = Any();
  {
    std::lock_guard<std::mutex> lk(any.lock);
    ++any.generation;
  }
  any.changed.notify_all();
}

}  // namespace posix_event

WaitResult WaitAnyEvent(std::span<const EventHandle> events, std::uint32_t timeoutMs,
                        std::size_t* which) {
  using posix_event::EventObject;
  if (events.empty() || events.size() > kMaxWaitEvents) return WaitResult::kFailed;
  for (const EventHandle h : events) {
    if (!IsEventHandle(h)) return WaitResult::kFailed;
  }
  const posix_event::AnyWait counted;
  std::array<std::uint64_t, kMaxWaitEvents> pulsesBefore{};
  for (std::size_t i = 0; i < events.size(); ++i) {
    pulsesBefore[i] = static_cast<EventObject*>(events[i])->pulses.load();
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  posix_event::AnyChange& any = posix_event::Any();
  for (;;) {
    std::uint64_t generation;
    {
      std::lock_guard<std::mutex> lk(any.lock);
      generation = any.generation;
    }
    // Read before the events are looked at, so that a set between the look
    // and the wait below shows as a new generation.
    for (std::size_t i = 0; i < events.size(); ++i) {
      auto* e = static_cast<EventObject*>(events[i]);
      for (;;) {
        const std::uint32_t seen = e->word.load();
        const bool pulsed = e->pulses.load() != pulsesBefore[i];
        if (!pulsed && (seen & posix_event::kSetBit) == 0) break;
        if (!pulsed && !posix_event::TakeSet(*e, seen)) continue;
        if (which != nullptr) *which = i;
        return WaitResult::kSignalled;
      }
    }
    std::unique_lock<std::mutex> lk(any.lock);
    const auto moved = [&any, generation] { return any.generation != generation; };
    if (timeoutMs == kWaitForever) {
      any.changed.wait(lk, moved);
    } else if (!any.changed.wait_until(lk, deadline, moved)) {
      return WaitResult::kTimeout;
    }
  }
}

}  // namespace platform
