#include "platform/event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "event_object.h"

namespace platform {

namespace {

using posix_event::EventObject;

EventObject* Object(EventHandle h) { return static_cast<EventObject*>(h); }

}  // namespace

EventHandle CreateEventHandle(bool manualReset, bool initiallySet) {
  auto* e = new (std::nothrow) EventObject;
  if (e == nullptr) return nullptr;
  e->manualReset = manualReset;
  e->set = initiallySet;
  return e;
}

void CloseEventHandle(EventHandle h) {
  if (IsEventHandle(h)) delete Object(h);
}

bool SignalEvent(EventHandle h) {
  if (!IsEventHandle(h)) return false;
  EventObject* e = Object(h);
  {
    std::lock_guard<std::mutex> lk(e->lock);
    e->set = true;
  }
  if (e->manualReset) {
    e->changed.notify_all();
  } else {
    e->changed.notify_one();
  }
  posix_event::NotifyAnyWaiters();
  return true;
}

bool ResetEventHandle(EventHandle h) {
  if (!IsEventHandle(h)) return false;
  EventObject* e = Object(h);
  std::lock_guard<std::mutex> lk(e->lock);
  e->set = false;
  return true;
}

bool PulseEventHandle(EventHandle h) {
  if (!IsEventHandle(h)) return false;
  EventObject* e = Object(h);
  {
    std::lock_guard<std::mutex> lk(e->lock);
    e->set = false;
    ++e->pulses;
  }
  e->changed.notify_all();
  posix_event::NotifyAnyWaiters();
  return true;
}

WaitResult WaitEvent(EventHandle h, std::uint32_t timeoutMs) {
  if (!IsEventHandle(h)) return WaitResult::kFailed;
  EventObject* e = Object(h);
  std::unique_lock<std::mutex> lk(e->lock);
  const std::uint64_t pulsesBefore = e->pulses;
  bool pulsed = false;
  const auto isSet = [e, pulsesBefore, &pulsed] {
    pulsed = e->pulses != pulsesBefore;
    return e->set || pulsed;
  };
  if (timeoutMs == kWaitForever) {
    e->changed.wait(lk, isSet);
  } else if (!e->changed.wait_for(lk, std::chrono::milliseconds(timeoutMs), isSet)) {
    return WaitResult::kTimeout;
  }
  if (!e->manualReset && !pulsed) e->set = false;
  return WaitResult::kSignalled;
}

}  // namespace platform
