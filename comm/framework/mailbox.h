// The mailbox of a kernel worker thread: a bounded ring of fixed-size
// messages that any thread may put into and only the owning thread takes
// from. KVThread derives from it; job submission and the layers put.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/manual_reset_event.h"
#include "platform/event.h"

namespace comm {

// One mailbox message.
struct TRLMESSAGE {
  std::uint32_t type;
  std::uint32_t a;  // the JobNr for TRL_NEW_JOB
  std::uint32_t b;
  std::uint32_t c;
};
static_assert(sizeof(TRLMESSAGE) == 16);

// Message numbers of the kernel. TRL_QUIT has the value of the Windows quit
// message (WM_QUIT, a name windows.h takes as a macro).
inline constexpr std::uint32_t TRL_QUIT = 18;
inline constexpr std::uint32_t TRL_NEW_JOB = 20000;
inline constexpr std::uint32_t TRL_TICK = 20001;
// The layers number their own messages from here up.
inline constexpr std::uint32_t TRL_FIRST_LAYER_MESSAGE = 20002;

template <typename T>
class Mailbox {
 public:
  static constexpr int kCapacity = 1024;

  Mailbox();
  virtual ~Mailbox();
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  // Copies the message into the next free slot, waiting up to the time-out
  // (base::kInfinite: for ever) for one to become free. Result: the slot
  // filled, or -1 when none became free in time.
  int Put(const T& message, std::uint32_t timeoutMs);

  // Takes the oldest message, waiting up to the time-out for one to arrive.
  bool Get(T& message, std::uint32_t timeoutMs);

  // Messages waiting in the ring.
  int Count() const;

  // The signal: released once by every Put and never taken by Get, so that a
  // thread waiting for something else as well can learn that a message came
  // and then Get it with time-out 0. True when a signal was taken in time.
  bool WaitSignal(std::uint32_t timeoutMs);

  // An event that every Put sets as well (null: none), for a thread that
  // waits on its mailbox and on other events with one platform wait. Several
  // Puts may show as one set: such a thread takes every waiting message.
  void SetSignalEvent(platform::EventHandle event) { m_SignalEvent.store(event); }

 private:
  template <typename Pred>
  bool WaitFor(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
               std::uint32_t timeoutMs, Pred pred);

  // The ring is allocated once; Put and Get only copy messages.
  std::unique_ptr<T[]> m_Ring;
  int m_Write = 0;
  int m_Read = 0;
  int m_Count = 0;
  int m_Signal = 0;
  // A leaf lock: taken with or without a device lock, nothing is taken under it.
  mutable std::mutex m_Lock;
  std::condition_variable m_Used;    // a message is waiting
  std::condition_variable m_Free;    // a slot is free
  std::condition_variable m_Signalled;
  std::atomic<platform::EventHandle> m_SignalEvent{nullptr};
};

extern template class Mailbox<TRLMESSAGE>;

}  // namespace comm
