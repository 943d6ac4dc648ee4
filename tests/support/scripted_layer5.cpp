/*
 * Runs the real job engine with a replaceable script as its job handler and keeps records that
 * tests can wait on. ProcessFunc logs each job it finds a queue for, runs the script and then
 * marks the job processed; CallBack records events, and Tick counts the passes that RunPass waits
 * for. Two locks are in play: m_Lock guards the kit's own records and m_Changed announces their
 * changes, while L5Lock guards the engine's state for the device. TestDevice wraps such a layer in
 * the device table and sets the open event only when the stack is in place.
 */
#include "tests/support/scripted_layer5.h"

#include <utility>

#include "base/device_table.h"
#include "tests/support/eventually.h"

using namespace comm;

namespace testkit {

namespace {
// How long RunPass waits for room in the mailbox.
constexpr std::uint32_t kPutWaitMs = 1000;
}  // namespace

// --- JobLog ------------------------------------------------------------------------

void JobLog::Add(const ProcessedJob& job) {
  {
    std::lock_guard<std::mutex> lk(m_Lock);
    m_Jobs.push_back(job);
  }
  // Notified after the lock is released, so that a woken waiter does not block on it again.
  m_Changed.notify_all();
}

std::vector<ProcessedJob> JobLog::Snapshot() const {
  std::lock_guard<std::mutex> lk(m_Lock);
  return m_Jobs;
}

std::vector<std::int32_t> JobLog::Funcs() const {
  std::vector<std::int32_t> funcs;
  // Walks a copy, so the log can grow meanwhile without disturbing the loop.
  for (const ProcessedJob& j : Snapshot()) funcs.push_back(j.func);
  return funcs;
}

bool JobLog::WaitCount(std::size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lk(m_Lock);
  // Counts all jobs since the log was made, not those since this call: with three logged, a wait
  // for 3 returns at once. False means the time ran out.
  return m_Changed.wait_for(lk, timeout, [&] { return m_Jobs.size() >= n; });
}

// --- ScriptedLayer5 -----------------------------------------------------------

ScriptedLayer5::ScriptedLayer5(std::int32_t devNr, std::int32_t indexCount, Script script)
    : Layer5(devNr), m_Script(std::move(script)) {
  // The script and the other members are in place before the engine starts, since its thread uses
  // them through the overrides.
  StartJobEngine(indexCount);
}

// The thread must end here, while this class's members still exist; by the time the base
// destructor runs, the mutex and the log its overrides use would be gone.
ScriptedLayer5::~ScriptedLayer5() { Stop(); }

void ScriptedLayer5::SetScript(Script script) {
  std::lock_guard<std::mutex> lk(m_Lock);
  m_Script = std::move(script);
}

void ScriptedLayer5::SetEndJobsOnEvents(bool on) {
  std::lock_guard<std::mutex> lk(m_Lock);
  m_EndJobsOnEvents = on;
}

trl::Result ScriptedLayer5::ProcessFunc(JobNr jobNr) {
  Queue* queue = JobQueue(JobNrQueue(jobNr));
  if (queue == nullptr) return 0;
  const JobRecord job = queue->Snapshot(JobNrSlot(jobNr));
  m_Log->Add({job.Func, JobIndex(job.Func, job.ConnNr), job.Timeout, job.UserVal});
  Script script;
  {
    std::lock_guard<std::mutex> lk(m_Lock);
    // Copied out and called without m_Lock, so a script may itself call SetScript or Events, which
    // take this non-recursive mutex, and a script replaced while it runs stays alive until it
    // returns.
    script = m_Script;
  }
  const trl::Result r = script ? script(*this, jobNr, job) : 0;
  {
    std::lock_guard<std::mutex> lk(m_Lock);
    // Entered only after the script has returned, so WaitProcessed vouches for the script's
    // effects too. The number is never taken out again.
    m_Processed.insert(jobNr);
  }
  m_Changed.notify_all();
  return r;
}

trl::Result ScriptedLayer5::CallBack(std::int32_t index, std::int32_t event, void* data,
                                     std::int32_t length) {
  bool endJobs = false;
  {
    std::lock_guard<std::mutex> lk(m_Lock);
    m_Events.push_back(event);
    // Read in the same hold that logs the event; the jobs are then ended without m_Lock held.
    endJobs = m_EndJobsOnEvents;
  }
  return endJobs ? RemoveJobs(index, event, data, length)
                 : Layer5::CallBack(index, event, data, length);
}

void ScriptedLayer5::Tick(bool flag) {
  {
    // Only this thread takes from the mailbox: empty now, it was empty
    // when the pass looked at it, so the pass checked the time-outs.
    std::lock_guard<std::mutex> lk(m_Lock);
    if (Count() == 0) ++m_EmptyPasses;
  }
  m_Changed.notify_all();
  Layer5::Tick(flag);
}

// --- the scripts ---------------------------------------------------------------

trl::Result ScriptedLayer5::CarryOutSimply(ScriptedLayer5& l5, JobNr jobNr, const JobRecord& job) {
  const std::int32_t index = JobIndex(job.Func, job.ConnNr);
  if (IsConnectFunc(job.Func)) {
    const trl::Result r = l5.Connect(index);
    // Connect has three outcomes: 0 finishes the job at once, a failure ends it with that error,
    // and anything else falls through to be marked started below.
    if (r == 0) return l5.RemoveAndStop(index, jobNr, kJobDone, 0);
    if (trl::Failed(r)) return l5.RemoveAndStop(index, jobNr, kJobFailed, r);
  } else if (job.Func == kFuncDisconnect) {
    l5.pDown->Disconnect(index);
  } else if (job.Func == kFuncDialUp) {
    l5.L5Lock("test");
    // Raised before DialUp and left raised while the answer is pending; it is lowered here only
    // when the result is already final.
    ++l5.m_L2FuncBusy;
    l5.L5Unlock("test");
    const trl::Result r = l5.DialUp();
    if (r != kPending) {
      l5.L5Lock("test");
      --l5.m_L2FuncBusy;
      l5.L5Unlock("test");
      return l5.RemoveAndStop(-1, jobNr, trl::Failed(r) ? kJobFailed : kJobDone, r);
    }
  } else if (JobNrQueue(jobNr) == kJobQueueReceive) {
    return 0;  // waits for an answer, queued
  }
  Queue* q = l5.JobQueue(JobNrQueue(jobNr));
  // Reached by a pending connect or dial-up, by a disconnect and by the jobs without a branch of
  // their own: they stay on record as started, with no result yet.
  q->Change(q->Record(JobNrSlot(jobNr)), kJobStarted, 0);
  return 0;
}

trl::Result ScriptedLayer5::DeviceFunctionsAtOnce(ScriptedLayer5& l5, JobNr jobNr,
                                                  const JobRecord& job) {
  const std::int32_t index = JobIndex(job.Func, job.ConnNr);
  trl::Result r = 0;
  switch (job.Func) {
    case kFuncDialUp: r = l5.DialUp(); break;
    case kFuncHangUp: r = l5.HangUp(); break;
    case kFuncInitAdapter: r = l5.InitAdapter(); break;
    case kFuncExitAdapter: r = l5.ExitAdapter(); break;
    case kFuncDisconnect:
      l5.L5Lock("test");
      // Each count is lowered only when above 0, so a disconnect without a connect before it
      // cannot make one negative.
      if (l5.m_ConnectTry[index] > 0) --l5.m_ConnectTry[index];
      if (l5.m_Connect[index] > 0) --l5.m_Connect[index];
      l5.L5Unlock("test");
      break;
    default: break;
  }
  // A failed device function passes its error on as the job's result; a disconnect or an unlisted
  // function ends as done with 0.
  return l5.RemoveAndStop(index, jobNr, trl::Failed(r) ? kJobFailed : kJobDone, r);
}

// --- finishing jobs and time-outs -------------------------------------------------

int ScriptedLayer5::FinishJob(JobNr jobNr, std::int32_t state, trl::Result result) {
  Queue* queue = JobQueue(JobNrQueue(jobNr));
  JobRecord* record = queue != nullptr ? queue->Record(JobNrSlot(jobNr)) : nullptr;
  // A job number without a queue or a record gets the same -1 as a job that had already finished.
  if (record == nullptr) return -1;
  const JobRecord job = queue->Snapshot(JobNrSlot(jobNr));
  const std::int32_t index = JobIndex(job.Func, job.ConnNr);

  // The open request goes and the state changes in one hold of the device
  // lock: a start pass between the two would restart a job that is about
  // to finish.
  L5Lock("RemoveAndStop");
  if (JobNrQueue(jobNr) == kJobQueueReceive) {
    RemoveOpenReqAsync(index, jobNr);
  } else {
    RemoveOpenReqSync(index, jobNr);
  }
  // Read again under the lock, because the layer's thread may have moved the job on since the
  // first snapshot, which serves only to find the index.
  const std::int32_t old = queue->Snapshot(JobNrSlot(jobNr)).State;
  if (state >= 0 && state != old) queue->Change(record, state, result);
  L5Unlock(JobFinished(old) ? "StopJob 1" : "StopJob 2");
  if (JobFinished(old)) return -1;

  // The notification works from the record, so it must go out before the record is removed.
  const int delivered = queue->NotifyJob(record, jobNr);
  queue->Remove(JobNrSlot(jobNr));
  return delivered;
}

void ScriptedLayer5::SetDeviceTimeout(std::int32_t ms) {
  L5Lock("test");
  m_DevTimeout = ms;
  L5Unlock("test");
}

void ScriptedLayer5::SetIndexTimeout(std::int32_t index, std::int32_t ms) {
  L5Lock("test");
  if (ConnState* s = State(index)) s->DefaultTimeout = ms;
  L5Unlock("test");
}

// --- waiting for the thread -------------------------------------------------------

bool ScriptedLayer5::RunPass(std::chrono::milliseconds timeout) {
  // The tick goes in under the lock that the end of a pass takes, so no pass
  // can end between reading the count and putting the tick.
  std::unique_lock<std::mutex> lk(m_Lock);
  // With the count at 5, a pass that ends with the tick still in the mailbox leaves it at 5; the
  // pass that ends with the mailbox empty makes it 6 and ends the wait.
  const std::uint64_t before = m_EmptyPasses;
  if (Put(TRLMESSAGE{TRL_TICK, 0, 0, 0}, kPutWaitMs) < 0) return false;
  return m_Changed.wait_for(lk, timeout, [&] { return m_EmptyPasses > before; });
}

bool ScriptedLayer5::WaitOpenRequests(std::int32_t n, std::chrono::milliseconds timeout) {
  // Polled, because changes to the open-request lists do not signal m_Changed.
  return Eventually([&] { return SyncCount() + AsyncCount() >= n; }, timeout);
}

bool ScriptedLayer5::WaitProcessed(JobNr jobNr, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lk(m_Lock);
  return m_Changed.wait_for(lk, timeout, [&] { return m_Processed.count(jobNr) != 0; });
}


std::vector<std::int32_t> ScriptedLayer5::Events() {
  std::lock_guard<std::mutex> lk(m_Lock);
  return m_Events;
}

// --- TestDevice --------------------------------------------------------------------

TestDevice::TestDevice(std::uint32_t devNr, std::int32_t indexCount) : m_DevNr(devNr) {
  // An event left set by an earlier open would let the thread run before the stack is in the
  // table, so it is reset first and set last.
  base::ResetOpenEvent(devNr);
  base::SetOpenFailed(devNr, false);
  m_Layer = new ScriptedLayer5(static_cast<std::int32_t>(devNr), indexCount);
  base::SetDeviceStack(devNr, m_Layer);
  m_Layer->Open();
  base::SetOpenEvent(devNr);
}

TestDevice::~TestDevice() {
  // The thread ends before the stack leaves the table and is deleted, so no job runs on a layer
  // that is going away.
  m_Layer->StopThread();
  {
    std::lock_guard<std::recursive_mutex> table(base::DeviceTableLock());
    base::TakeDeviceStack(m_DevNr);
  }
  delete m_Layer;
}

}  // namespace testkit
