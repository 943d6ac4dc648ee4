// What job submission and the job API need of a device's layer 5: its open
// count, its two job queues, the effective time-out of a job, its mailbox and
// whether its thread still runs. Layer 5 implements it; the API finds it
// through the device's stack in the device table.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "comm/framework/mailbox.h"
#include "comm/jobs/step_lock_guard.h"

namespace comm {

class Queue;

class JobHost {
 public:
  virtual ~JobHost() = default;

  // How many times the stack was opened and not closed (layer 5's
  // m_OpenCount). Read under the device lock.
  virtual std::int32_t OpenCount() = 0;
  // Queue 0 or 1; null while the device has none (before its queues are
  // made or after its shutdown). Used under the device lock.
  virtual Queue* JobQueue(std::int32_t queue) = 0;
  // The effective time-out of a job of that connection index (-1:
  // device-wide) from the caller's time-out (EffectiveTimeout of job.h).
  virtual std::int32_t GetJobTimeout(std::int32_t index, std::int32_t timeout) = 0;
  // Puts a message into the layer-5 thread's mailbox (Mailbox::Put).
  virtual int PutJobMessage(const TRLMESSAGE& message, std::uint32_t timeoutMs) = 0;
  // False once the layer-5 thread has ended (or never ran).
  virtual bool JobThreadActive() = 0;
  // The traced device lock of layer 5 (L5Lock, L5Unlock).
  virtual void L5Lock(const char* step) = 0;
  virtual void L5Unlock(const char* step) = 0;

  // Pins keep the host, its queues and its mailbox alive for a job API call
  // that uses them without the device lock (a submission waiting for a free
  // record, a caller waiting for its job). Pin under the device lock, right
  // after finding the host in the device table; false once the host's
  // shutdown has begun.
  bool Pin();
  void Unpin();
  // True once the shutdown has begun: it ends every open job while a pin
  // is held, so a pinned waiter can wait for its job's notification even
  // after the thread has ended.
  bool PinsRefused() const { return m_PinsRefused.load(); }

 protected:
  // The shutdown's part, under the device lock (as Pin): no pin is granted
  // from here on.
  void RefusePins() { m_PinsRefused.store(true); }
  // Runs endJobs, then waits briefly for the pins to go, until none is left
  // and once more after that: a pinned submission may still add a job, and a
  // pinned waiter leaves only once its job has ended. Call with no lock held.
  void DrainPins(const std::function<void()>& endJobs);

 private:
  // Atomics rather than a lock of their own: the hosts come and go with
  // every open, and a lock object per host would cost a kernel object on
  // some platforms' thread libraries that a destroyed host never returns.
  std::atomic<int> m_Pins{0};
  std::atomic<bool> m_PinsRefused{false};
};

// Holds the layer-5 device lock for a scope under traced step names.
using L5LockGuard = StepLockGuard<JobHost, &JobHost::L5Lock, &JobHost::L5Unlock>;

// The layer 5 of the device's open stack, or null when the device has no
// stack or its top is no layer 5. The caller holds the device lock and
// must not keep the pointer beyond it unless it pinned the host.
JobHost* DeviceJobHost(std::uint32_t devNr);

}  // namespace comm
