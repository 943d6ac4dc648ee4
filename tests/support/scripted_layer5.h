// Layer test kit: layer 5 with a script in place of the S7 connection
// layer's ProcessFunc, for the tests of the job API, of layer 5 itself, of
// device open and close and of the SCP front end. The real job engine runs
// (queues, open requests, the layer-5 thread, time-outs); the script says
// what carrying out a job means, and the layer logs every job it was given.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "comm/jobs/layer5.h"

namespace testkit {

// The kit builds on the kernel's vocabulary throughout.
using namespace comm;

// A job as ProcessFunc was given it.
struct ProcessedJob {
  std::int32_t func;
  std::int32_t index;
  std::int32_t timeout;
  std::int32_t userVal;
};

// The jobs a ScriptedLayer5 was given, in order. Shared, so that a test can
// read it after the last close has deleted the layer.
class JobLog {
 public:
  void Add(const ProcessedJob& job);
  std::vector<ProcessedJob> Snapshot() const;
  std::vector<std::int32_t> Funcs() const;
  // Waits (bounded) until n jobs were given.
  bool WaitCount(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  mutable std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::vector<ProcessedJob> m_Jobs;
};

class ScriptedLayer5 : public Layer5 {
 public:
  // Carries out a job on the layer-5 thread; answers ProcessFunc's result.
  using Script = std::function<trl::Result(ScriptedLayer5& l5, JobNr jobNr, const JobRecord& job)>;

  // The queues hold 32 and 8 records per connection index; the thread runs
  // once the device's open event is set. Without a script jobs stay as they
  // are (queued) until the test finishes them.
  explicit ScriptedLayer5(std::int32_t devNr, std::int32_t indexCount = kMaxIndexCount,
                          Script script = nullptr);
  ~ScriptedLayer5() override;

  // The scripts the tests share.
  // A connect through Connect, a disconnect and a dial-up down the stack
  // (answered later by the layer below), a receive left queued, every other
  // job only started.
  static trl::Result CarryOutSimply(ScriptedLayer5& l5, JobNr jobNr, const JobRecord& job);
  // The device functions at once through layer 5's counting operations, a
  // disconnect by lowering the index's counts, and every job finished with
  // the function's result (0 for the others).
  static trl::Result DeviceFunctionsAtOnce(ScriptedLayer5& l5, JobNr jobNr, const JobRecord& job);

  void SetScript(Script script);
  // With this on, the events of the layer below end the index's jobs
  // (RemoveJobs), as the S7 connection layer's do; off, they are only
  // logged.
  void SetEndJobsOnEvents(bool on);

  // Finishes a job as layer 5's job end does: off its open-request list and
  // moved to the state with the result (in one hold of the device lock), its
  // own notification delivered, its record removed. Answers how many kinds
  // were delivered, or -1 when the job had finished before (then nothing
  // happens).
  int FinishJob(JobNr jobNr, std::int32_t state, trl::Result result);

  void SetDeviceTimeout(std::int32_t ms);
  void SetIndexTimeout(std::int32_t index, std::int32_t ms);

  // Puts a tick and waits (bounded) until the thread has made a pass after
  // it with its mailbox empty: every message before it was handled and the
  // time-outs were checked with the clock as it is now.
  bool RunPass(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Waits (bounded) until n jobs are on the open-request lists.
  bool WaitOpenRequests(std::int32_t n, std::chrono::milliseconds timeout);
  // Waits (bounded) until ProcessFunc has returned for the job.
  bool WaitProcessed(JobNr jobNr, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Every job ProcessFunc was given (a job left queued again at each pass).
  std::shared_ptr<JobLog> Log() const { return m_Log; }
  // The events the layer below gave this layer, in order.
  std::vector<std::int32_t> Events();
  // Ends the layer-5 thread without the rest of a shutdown.
  void StopThread() { Stop(); }

  trl::Result ProcessFunc(JobNr jobNr) override;
  // Records the event, then ends the index's jobs as layer 5 does.
  trl::Result CallBack(std::int32_t index, std::int32_t event, void* data,
                       std::int32_t length) override;
  // The end of each pass of the thread.
  void Tick(bool flag) override;

 private:
  std::mutex m_Lock;  // guards the members below
  std::condition_variable m_Changed;
  Script m_Script;
  const std::shared_ptr<JobLog> m_Log = std::make_shared<JobLog>();
  std::set<JobNr> m_Processed;
  std::vector<std::int32_t> m_Events;
  bool m_EndJobsOnEvents = false;
  std::uint64_t m_EmptyPasses = 0;  // passes that ended with the mailbox empty
};

// The device's open stack for the life of a test: a ScriptedLayer5 in the
// device table, opened once, its open event set. The device table must be
// started (DeviceTableScope).
class TestDevice {
 public:
  explicit TestDevice(std::uint32_t devNr, std::int32_t indexCount = kMaxIndexCount);
  // Ends the thread, takes the stack out of the table and deletes it.
  ~TestDevice();
  TestDevice(const TestDevice&) = delete;
  TestDevice& operator=(const TestDevice&) = delete;

  ScriptedLayer5& L5() { return *m_Layer; }
  std::uint32_t DevNr() const { return m_DevNr; }

 private:
  std::uint32_t m_DevNr;
  ScriptedLayer5* m_Layer;
};

}  // namespace testkit
