// What a pass under the device lock sets off, done once the pass has let
// the lock go: the wake-ups of callers (a job's end reached from an answer;
// a caller woken under the lock would at once block on it again, since its
// next request takes it) and the system calls of sends (TCPIP gathers a
// message at once and writes it after the hold). The workers open a scope
// before they take the device lock for a pass, and layer 5 before it starts
// a job on its caller's thread; the job queue, the SCP front end and the
// layers hand their calls to it, neither knowing the other's class.
#pragma once

#include <cstdint>

namespace comm {

class PassScope {
 public:
  // The most calls one pass defers; more are made at once.
  static constexpr int kCapacity = 32;

  using Call = void (*)(void* context, std::uintptr_t a, std::uintptr_t b);

  PassScope();
  // The outermost scope of the thread makes the calls deferred, in the order
  // they came; declare it before the lock's guard so that it outlives it.
  // A call made then finds no scope open and acts at once; one that opens a
  // scope of its own makes that scope's calls when it ends.
  ~PassScope();
  PassScope(const PassScope&) = delete;
  PassScope& operator=(const PassScope&) = delete;

  // Defers call(context, a, b) to the end of the thread's outermost scope.
  // False when the thread has no scope open or its list is full: the caller
  // acts at once then. What the call reaches must outlive the pass.
  static bool Defer(Call call, void* context, std::uintptr_t a, std::uintptr_t b = 0);
  // As Defer, but a call deferred already and not made yet stands for this
  // one too.
  static bool DeferOnce(Call call, void* context, std::uintptr_t a, std::uintptr_t b = 0);
  // Whether call(context, a, b) is deferred on this thread and not made yet.
  static bool Deferred(Call call, const void* context, std::uintptr_t a, std::uintptr_t b = 0);

 private:
  int m_First;  // the first entry of the thread's list that this scope makes
};

}  // namespace comm
