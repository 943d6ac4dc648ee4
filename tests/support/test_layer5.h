// Layer test kit: a minimal layer 5 for the tests of jobs, job queues and
// open requests, until the real one exists. It owns the device's two job
// queues and open-request lists, counts opens, answers effective time-outs
// from a device time-out and per-index defaults, and runs a thread that
// enters every TRL_NEW_JOB into its open requests and finishes the jobs
// whose time-out ran out. Tests finish jobs as layer 5 does with FinishJob.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "comm/jobs/job.h"
#include "comm/jobs/job_host.h"
#include "comm/jobs/job_queue.h"
#include "comm/framework/kv_thread.h"
#include "comm/framework/layer.h"
#include "comm/jobs/open_requests.h"

namespace testkit {

// The kit builds on the kernel's vocabulary throughout.
using namespace comm;

class TestLayer5 : public Layer, public KVThread, public OR, public JobHost {
 public:
  // Queues of 32 and 8 records per connection index (as layer 5 makes
  // them); the thread starts at once and serves once the device's open
  // event is set.
  explicit TestLayer5(std::int32_t devNr, std::int32_t indexCount = kMaxIndexCount);
  ~TestLayer5() override;

  void SetDeviceTimeout(std::int32_t ms);
  void SetIndexTimeout(std::int32_t index, std::int32_t ms);

  // Finishes a job as layer 5's job end does: off its open-request list and
  // moved to the state with the result (in one hold of the device lock), its
  // own notification delivered, its record removed. Answers how many kinds were delivered, or -1 when
  // the job had finished before (then nothing happens).
  int FinishJob(JobNr jobNr, std::int32_t state, trl::Result result);
  // Starts a queued job (state 3) as the layer-5 thread does.
  void StartJob(JobNr jobNr);

  // Puts a tick and waits (bounded) until the thread has made a pass after
  // it: every message before it was handled and the time-outs were checked
  // with the clock as it is now.
  bool RunPass(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Waits (bounded) until n TRL_NEW_JOB messages were taken.
  bool WaitJobsTaken(std::uint64_t n, std::chrono::milliseconds timeout);
  std::uint64_t JobsTaken();
  // Called on the thread for each job it entered into its lists.
  void SetOnNewJob(std::function<void(JobNr)> hook);
  // Ends the layer-5 thread, as layer 5's shutdown does.
  void StopThread() { Stop(); }

  // JobHost
  std::int32_t OpenCount() override;
  Queue* JobQueue(std::int32_t queue) override;
  std::int32_t GetJobTimeout(std::int32_t index, std::int32_t timeout) override;
  int PutJobMessage(const TRLMESSAGE& message, std::uint32_t timeoutMs) override;
  bool JobThreadActive() override { return m_ThreadActive.load(); }
  void L5Lock(const char* step) override;
  void L5Unlock(const char* step) override;

  // Layer: Open and Close count; the rest answer 0.
  trl::Result CallBack(std::int32_t, std::int32_t, void*, std::int32_t) override { return 0; }
  trl::Result Open() override;
  trl::Result Close() override;
  trl::Result Connect(std::int32_t) override { return 0; }
  trl::Result Disconnect(std::int32_t) override { return 0; }
  trl::Result Send(std::int32_t, const void*, std::int32_t, std::int32_t) override { return 0; }
  trl::Result SetParas(const void*, std::int32_t) override { return 0; }

 protected:
  std::uint32_t ThreadFunc() override;

 private:
  void AddNewJob(JobNr jobNr);
  void TimeoutPass(std::uint32_t now);
  void Notify();

  std::array<std::unique_ptr<Queue>, kJobQueueCount> m_Queues;
  std::atomic<std::int32_t> m_OpenCount{0};
  std::atomic<std::int32_t> m_DevTimeout{kDefaultDeviceTimeoutMs};
  std::array<std::atomic<std::int32_t>, kMaxIndexCount> m_IndexTimeout;
  std::atomic<bool> m_ThreadActive{false};
  std::atomic<int> m_LockDepth{0};

  std::mutex m_StatusLock;  // guards the counters and the hook below
  std::condition_variable m_StatusChanged;
  std::uint64_t m_JobsTaken = 0;
  std::uint32_t m_TickSent = 0;
  std::uint32_t m_TickDone = 0;
  std::function<void(JobNr)> m_OnNewJob;
};

// The device's open stack for the life of a test: a TestLayer5 in the
// device table, opened once, its open event set. The device table must be
// started (DeviceTableScope).
class TestDevice {
 public:
  explicit TestDevice(std::uint32_t devNr, std::int32_t indexCount = kMaxIndexCount);
  // Ends the thread, takes the stack out of the table and deletes it.
  ~TestDevice();
  TestDevice(const TestDevice&) = delete;
  TestDevice& operator=(const TestDevice&) = delete;

  TestLayer5& L5() { return *m_Layer; }
  std::uint32_t DevNr() const { return m_DevNr; }

 private:
  std::uint32_t m_DevNr;
  TestLayer5* m_Layer;
};

}  // namespace testkit
