// A manual-reset event with bounded waits, built on the standard library so
// that it behaves the same on every platform. Used for the devices' open
// events and for the kernel threads' start and end handshakes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace base {

// A time-out in milliseconds that never runs out (the Windows INFINITE).
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

class ManualResetEvent {
 public:
  explicit ManualResetEvent(bool initiallySet = false) : m_Set(initiallySet) {}
  ManualResetEvent(const ManualResetEvent&) = delete;
  ManualResetEvent& operator=(const ManualResetEvent&) = delete;

  // Signals the event and releases every waiter; it stays signalled until Reset.
  void Set();
  void Reset();
  bool IsSet() const;

  // True when the event is or becomes signalled within the time-out
  // (0 only tests, kInfinite waits for ever).
  bool Wait(std::uint32_t timeoutMs) const;
  bool WaitUntil(std::chrono::steady_clock::time_point deadline) const;

 private:
  mutable std::mutex m_Lock;
  mutable std::condition_variable m_Changed;
  bool m_Set;
};

}  // namespace base
