/*
 * Keeps one flag under a mutex and lets waiters sleep on a condition variable until it is true.
 */
#include "base/manual_reset_event.h"

namespace base {

void ManualResetEvent::Set() {
  {
    std::lock_guard<std::mutex> lk(m_Lock);
    m_Set = true;
  }
  // Notified after the inner scope has released the mutex, which a woken waiter must take again.
  m_Changed.notify_all();
}

void ManualResetEvent::Reset() {
  std::lock_guard<std::mutex> lk(m_Lock);
  m_Set = false;
}

bool ManualResetEvent::IsSet() const {
  std::lock_guard<std::mutex> lk(m_Lock);
  return m_Set;
}

bool ManualResetEvent::Wait(std::uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> lk(m_Lock);
  if (timeoutMs == kInfinite) {
    m_Changed.wait(lk, [this] { return m_Set; });
    return true;
  }
  // The predicate is tested before sleeping and after every wake-up, so spurious wake-ups do not
  // end the wait.
  return m_Changed.wait_for(lk, std::chrono::milliseconds(timeoutMs), [this] { return m_Set; });
}

bool ManualResetEvent::WaitUntil(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock<std::mutex> lk(m_Lock);
  return m_Changed.wait_until(lk, deadline, [this] { return m_Set; });
}

}  // namespace base
