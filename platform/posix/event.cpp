#include "platform/event.h"

#include <climits>
#include <ctime>
#include <new>

#include "event_object.h"
#include "futex.h"

namespace platform {

namespace posix_event {

bool TakeSet(EventObject& e, std::uint32_t seen) {
  if ((seen & kSetBit) == 0) return false;
  if (e.manualReset) return true;
  return e.word.compare_exchange_strong(seen, seen & ~kSetBit);
}

}  // namespace posix_event

namespace {

using posix_event::EventObject;
using posix_event::kPulseUnit;
using posix_event::kSetBit;
using posix_event::kWaiterUnit;

EventObject* Object(EventHandle h) { return static_cast<EventObject*>(h); }

}  // namespace

EventHandle CreateEventHandle(bool manualReset, bool initiallySet) {
  auto* e = new (std::nothrow) EventObject;
  if (e == nullptr) return nullptr;
  e->manualReset = manualReset;
  e->word.store(initiallySet ? kSetBit : 0);
  return e;
}

void CloseEventHandle(EventHandle h) {
  if (IsEventHandle(h)) delete Object(h);
}

bool SignalEvent(EventHandle h) {
  if (!IsEventHandle(h)) return false;
  EventObject* e = Object(h);
  const int wakes = e->manualReset ? INT_MAX : 1;
  const std::uint32_t before = e->word.fetch_or(kSetBit);
  // A set event does not count twice; the set that made it set woke the
  // sleepers. Nothing of the object is read after the set: a waiter that
  // saw it may close the event at once; the wake only names the address.
  if ((before & kSetBit) != 0) return true;
  if (posix_event::HasWaiters(before)) posix_futex::Wake(e->word, wakes);
  posix_event::NotifyAnyWaiters();
  return true;
}

bool ResetEventHandle(EventHandle h) {
  if (!IsEventHandle(h)) return false;
  Object(h)->word.fetch_and(~kSetBit);
  return true;
}

bool PulseEventHandle(EventHandle h) {
  if (!IsEventHandle(h)) return false;
  EventObject* e = Object(h);
  e->pulses.fetch_add(1);
  std::uint32_t before = e->word.load();
  while (!e->word.compare_exchange_weak(before, (before & ~kSetBit) + kPulseUnit)) {
  }
  if (posix_event::HasWaiters(before)) posix_futex::Wake(e->word, INT_MAX);
  posix_event::NotifyAnyWaiters();
  return true;
}

WaitResult WaitEvent(EventHandle h, std::uint32_t timeoutMs) {
  if (!IsEventHandle(h)) return WaitResult::kFailed;
  EventObject* e = Object(h);
  const std::uint64_t pulsesBefore = e->pulses.load();
  const struct timespec deadline = posix_futex::DeadlineAfter(timeoutMs);
  const struct timespec* until = timeoutMs == kWaitForever ? nullptr : &deadline;
  bool registered = false;
  bool timedOut = false;
  WaitResult result = WaitResult::kTimeout;
  for (;;) {
    // The word before the pulse count: a pulse moves the count first and
    // the word after it, so a pulse missed here changes the word slept on.
    std::uint32_t seen = e->word.load();
    if (e->pulses.load() != pulsesBefore) {
      result = WaitResult::kSignalled;
      break;
    }
    if ((seen & kSetBit) != 0) {
      if (posix_event::TakeSet(*e, seen)) {
        result = WaitResult::kSignalled;
        break;
      }
      continue;
    }
    if (timedOut || timeoutMs == 0) break;
    if (!registered) {
      if (!e->word.compare_exchange_weak(seen, seen + kWaiterUnit)) continue;
      registered = true;
      seen += kWaiterUnit;
    }
    timedOut = !posix_futex::WaitWhile(e->word, seen, until);
  }
  if (registered) e->word.fetch_sub(kWaiterUnit);
  return result;
}

}  // namespace platform
