// Wake-ups of callers that a worker's pass raises while it holds the device
// lock (a job's end reached from an answer), made once the pass has let the
// lock go. A caller woken under the lock would at once block on it again,
// since its next request takes it: a second sleep and wake-up per answer.
// The workers open a scope before they take the device lock for a pass; the
// job queue and the SCP front end hand their wake-ups to it.
#pragma once

#include <cstdint>

namespace comm {

class PassScope {
 public:
  // The most wake-ups one pass keeps; more are made at once.
  static constexpr int kCapacity = 16;

  using Wake = void (*)(void* context, std::uintptr_t a, std::uintptr_t b);

  PassScope();
  // The outermost scope of the thread makes the wake-ups kept, in the order
  // they came; declare it before the lock's guard so that it outlives it.
  ~PassScope();
  PassScope(const PassScope&) = delete;
  PassScope& operator=(const PassScope&) = delete;

  // Keeps wake(context, a, b) for the end of the thread's outermost scope.
  // False when the thread has no scope open or its list is full: the caller
  // wakes at once then. What the wake-up reaches must outlive the pass.
  static bool Defer(Wake wake, void* context, std::uintptr_t a, std::uintptr_t b = 0);
};

}  // namespace comm
