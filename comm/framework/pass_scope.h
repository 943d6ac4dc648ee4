// What a pass under the device lock sets off, done once the pass has let
// the lock go: the wake-ups of callers (a job's end reached from an answer;
// a caller woken under the lock would at once block on it again, since its
// next request takes it) and the system calls of sends (TCPIP gathers a
// message at once and writes it after the hold; the TCP/IP worker's own
// pass writes its sends at once, under its hold). A scope is opened before
// the device lock is taken by the TCP/IP worker for each receive pass, by
// layer 5 when it starts a job on its caller's thread, by the S7 connection
// layer when it hands a job's data down, and by a deferred call that takes
// the lock again. The job queue, the SCP front end and the layers defer
// their calls to it, neither knowing the other's class. docs/design.md
// follows one request through it.
#pragma once

#include <cstdint>

namespace comm {

class PassScope {
 public:
  // The most calls one pass defers; more are made at once.
  static constexpr int kCapacity = 32;

  using Call = void (*)(void* context, std::uintptr_t a, std::uintptr_t b);

  PassScope();
  // The outermost scope of the thread makes the deferred calls, in the order
  // they came; declare it before the lock's guard so that it outlives it.
  // While they are made no scope is open: a Defer inside one fails and its
  // caller acts at once; a deferred call that opens a scope of its own makes
  // that scope's deferred calls when it ends.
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
