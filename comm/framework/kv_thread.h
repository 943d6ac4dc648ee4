// The worker thread of a layer: a mailbox plus one thread at time-critical
// priority that runs the layer's ThreadFunc. Layer 5 and the transport and
// board layers derive from Layer and from KVThread; they Start the thread in
// their constructor and Stop it in Close or their destructor.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include "base/manual_reset_event.h"
#include "comm/framework/mailbox.h"

namespace comm {

class KVThread : public Mailbox<TRLMESSAGE> {
 public:
  static constexpr std::uint32_t kStartWaitMs = 10000;
  static constexpr std::uint32_t kStopWaitMs = 10000;

  KVThread();
  // A thread still running here is stopped first; the owning layer should
  // have stopped it already, while its own part still existed.
  ~KVThread() override;

  // Creates the thread and waits up to kStartWaitMs for it to run. Does
  // nothing while a thread is held.
  void Start();

  // Puts TRL_QUIT and waits for the thread to end. A thread is never killed
  // (one killed while it holds a device lock or the heap lock would hang or
  // corrupt the process): when it has not ended after the stop wait, the
  // overrun is traced and Stop waits on until it ends. The caller must
  // therefore hold no device lock, table lock or loader lock. Does nothing
  // when no thread is held. Called by the thread itself, it only puts
  // TRL_QUIT (a thread cannot wait for itself); a later Stop from another
  // thread collects it.
  void Stop();

  // True between Start and the Stop that collected the thread.
  bool Running() const { return m_Running.load(); }
  // The operating system's id of the thread; 0 while none runs.
  std::uint32_t ThreadId() const { return m_ThreadId.load(); }

  // The stop wait before the overrun is traced (kStopWaitMs unless changed;
  // tests shorten it).
  void SetStopWait(std::chrono::milliseconds wait);

 protected:
  // The thread's body; its result is the thread's exit code. Returns when it
  // takes TRL_QUIT.
  virtual std::uint32_t ThreadFunc() = 0;

 private:
  static void ThreadRoutine(KVThread* self);

  std::thread m_Thread;  // the handle: not joinable while no thread runs
  std::atomic<std::thread::id> m_Self{};
  std::atomic<std::uint32_t> m_ThreadId{0};
  std::atomic<bool> m_Running{false};
  base::ManualResetEvent m_Started;
  base::ManualResetEvent m_Ended;
  std::atomic<std::int64_t> m_StopWaitMs{kStopWaitMs};
  // Serialises Start and Stop (and guards m_Thread); the thread itself never
  // takes it.
  std::mutex m_Control;
};

}  // namespace comm
