/*
 * Passes messages through a ring guarded by one mutex, where equal read and write positions mean
 * either empty or full, so m_Count decides which and the waits test it.
 */
#include "comm/framework/mailbox.h"

#include <chrono>

namespace comm {

template <typename T>
Mailbox<T>::Mailbox() : m_Ring(new T[kCapacity]()) {}

template <typename T>
Mailbox<T>::~Mailbox() = default;

// The caller holds lk, and it is held again on return, so a true result still stands when the
// caller changes the ring.
template <typename T>
template <typename Pred>
bool Mailbox<T>::WaitFor(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                         std::uint32_t timeoutMs, Pred pred) {
  if (timeoutMs == base::kInfinite) {
    cv.wait(lk, pred);
    return true;
  }
  // A zero wait only looks: a timed wait that has already expired would
  // still enter and leave the condition variable, two system calls in the
  // worker threads' every pass.
  if (timeoutMs == 0) return pred();
  return cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), pred);
}

template <typename T>
int Mailbox<T>::Put(const T& message, std::uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lk(m_Lock);
  if (!WaitFor(lk, m_Free, timeoutMs, [this] { return m_Count < kCapacity; })) return -1;
  const int slot = m_Write;
  m_Ring[slot] = message;
  m_Write = (m_Write + 1) % kCapacity;
  ++m_Count;
  // Get never lowers this count, so the cap keeps it from growing without end when the owner never
  // calls WaitSignal.
  if (m_Signal < kCapacity) ++m_Signal;
  lk.unlock();
  m_Used.notify_one();
  m_Signalled.notify_one();
  if (platform::EventHandle e = m_SignalEvent.load(); platform::IsEventHandle(e))
    platform::SignalEvent(e);
  return slot;
}

template <typename T>
bool Mailbox<T>::Get(T& message, std::uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lk(m_Lock);
  if (!WaitFor(lk, m_Used, timeoutMs, [this] { return m_Count > 0; })) return false;
  message = m_Ring[m_Read];
  m_Read = (m_Read + 1) % kCapacity;
  --m_Count;
  lk.unlock();
  m_Free.notify_one();
  return true;
}

template <typename T>
int Mailbox<T>::Count() const {
  std::lock_guard<std::mutex> lk(m_Lock);
  return m_Count;
}

template <typename T>
bool Mailbox<T>::WaitSignal(std::uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lk(m_Lock);
  // A signal can outlast its message: after one Put and one Get this still succeeds with the ring
  // empty.
  if (!WaitFor(lk, m_Signalled, timeoutMs, [this] { return m_Signal > 0; })) return false;
  --m_Signal;
  return true;
}

// The template bodies are visible only here, so another message type needs its own instantiation
// to link.
template class Mailbox<TRLMESSAGE>;

}  // namespace comm
