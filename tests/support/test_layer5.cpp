/*
 * Runs a small layer-5 thread that carries jobs from a TRL_NEW_JOB message to their end. AddNewJob
 * enters a job into an open-request list, TimeoutPass fails the jobs whose time ran out, and
 * FinishJob takes a job off its list, delivers its notification and removes its record. FinishJob
 * and AddNewJob change the lists under L5Lock, while m_StatusLock guards the counters and the hook
 * that tests wait on or set. TestDevice puts such a layer into the device table and then sets the
 * open event its thread waits for.
 */
#include "tests/support/test_layer5.h"

#include "base/device_table.h"
#include "base/trace.h"
#include "comm/framework/clock.h"

using namespace comm;

namespace testkit {

// --- TestLayer5 -----------------------------------------------------------------

TestLayer5::TestLayer5(std::int32_t devNr, std::int32_t indexCount) : Layer(devNr), OR(devNr) {
  m_IndexCount = indexCount;
  for (auto& t : m_IndexTimeout) t.store(kDefaultDeviceTimeoutMs);
  m_Queues[kJobQueueMain] = std::make_unique<Queue>(32 * indexCount);
  m_Queues[kJobQueueReceive] = std::make_unique<Queue>(8 * indexCount);
  // Active from its creation on, as a thread's exit code says; a job
  // submitted right after the start must not find it "ended".
  m_ThreadActive.store(true);
  Start();
  // A thread that did not start never reaches the stores in ThreadFunc, so the flag is taken back
  // here.
  if (!Running()) m_ThreadActive.store(false);
}

// The thread works on the queues and lists of this object, so it has to end before the members go.
TestLayer5::~TestLayer5() { Stop(); }

void TestLayer5::SetDeviceTimeout(std::int32_t ms) { m_DevTimeout.store(ms); }

// An index outside the array, a negative one included, throws std::out_of_range from at().
void TestLayer5::SetIndexTimeout(std::int32_t index, std::int32_t ms) {
  m_IndexTimeout.at(static_cast<std::size_t>(index)).store(ms);
}

std::int32_t TestLayer5::OpenCount() { return m_OpenCount.load(); }

Queue* TestLayer5::JobQueue(std::int32_t queue) {
  return queue >= 0 && queue < kJobQueueCount ? m_Queues[static_cast<std::size_t>(queue)].get()
                                              : nullptr;
}

// An index from 0 to kMaxIndexCount - 1 starts from its own default, any other, such as -1, from
// the device time-out.
std::int32_t TestLayer5::GetJobTimeout(std::int32_t index, std::int32_t timeout) {
  const std::int32_t base = index >= 0 && index < kMaxIndexCount
                                ? m_IndexTimeout[static_cast<std::size_t>(index)].load()
                                : m_DevTimeout.load();
  return EffectiveTimeout(base, timeout);
}

int TestLayer5::PutJobMessage(const TRLMESSAGE& message, std::uint32_t timeoutMs) {
  return Put(message, timeoutMs);
}

void TestLayer5::L5Lock(const char* step) {
  // Counted before the lock is held, so the depth includes waiting threads: one holder and one
  // waiter give 2.
  const int depth = ++m_LockDepth;
  if (trace::LineWanted(kLockTraceModule, kLockTraceLevel)) {
    trace::TrcPrintf(trace::kAllMasks, kLockTraceModule, kLockTraceLevel,
                     "L5 before Lock(%d): %s\n", depth, step);
  }
  Lock();
}

void TestLayer5::L5Unlock(const char* step) {
  Unlock();
  const int depth = --m_LockDepth;
  if (trace::LineWanted(kLockTraceModule, kLockTraceLevel)) {
    trace::TrcPrintf(trace::kAllMasks, kLockTraceModule, kLockTraceLevel,
                     "L5 after Unlock(%d): %s\n", depth, step);
  }
}

trl::Result TestLayer5::Open() {
  ++m_OpenCount;
  return 0;
}

trl::Result TestLayer5::Close() {
  // A close without an open leaves the count at 0.
  if (m_OpenCount.load() > 0) --m_OpenCount;
  return 0;
}

// --- finishing jobs --------------------------------------------------------------

int TestLayer5::FinishJob(JobNr jobNr, std::int32_t state, trl::Result result) {
  Queue* queue = JobQueue(JobNrQueue(jobNr));
  JobRecord* record = queue != nullptr ? queue->Record(JobNrSlot(jobNr)) : nullptr;
  if (record == nullptr) return -1;
  // Func and ConnNr of this copy give the index under which the request was entered.
  const JobRecord job = queue->Snapshot(JobNrSlot(jobNr));
  const std::int32_t index = JobIndex(job.Func, job.ConnNr);

  // The open request goes and the state changes in one hold of the device
  // lock: a TRL_NEW_JOB taken between the two would enter a job that is
  // about to finish, and its entry would stay behind.
  L5Lock("RemoveAndStop");
  if (JobNrQueue(jobNr) == kJobQueueReceive) {
    RemoveOpenReqAsync(index, jobNr);
  } else {
    RemoveOpenReqSync(index, jobNr);
  }
  // Read again under the lock, because another thread may have finished the job since the first
  // copy.
  const std::int32_t old = queue->Snapshot(JobNrSlot(jobNr)).State;
  // With a negative state the job keeps its state and result, but an unfinished one is still
  // notified and removed below.
  if (state >= 0 && state != old) queue->Change(record, state, result);
  L5Unlock(JobFinished(old) ? "StopJob 1" : "StopJob 2");
  if (JobFinished(old)) return -1;

  // The notification takes the record, so the slot is given up only afterwards. Both steps come
  // after this call has released the device lock.
  const int delivered = queue->NotifyJob(record, jobNr);
  queue->Remove(JobNrSlot(jobNr));
  return delivered;
}

void TestLayer5::StartJob(JobNr jobNr) {
  Queue* queue = JobQueue(JobNrQueue(jobNr));
  if (JobRecord* record = queue != nullptr ? queue->Record(JobNrSlot(jobNr)) : nullptr) {
    queue->Change(record, kJobStarted, 0);
  }
}

// --- the thread -------------------------------------------------------------------

void TestLayer5::Notify() { m_StatusChanged.notify_all(); }

// Sends a numbered tick and waits until m_TickDone reaches that number. The thread records a tick
// only after its TimeoutPass, so a true answer means the time-outs were checked. The numbers start
// at 1, since 0 marks the ticks the thread makes for itself. False means that the put failed or
// the wait ran out.
bool TestLayer5::RunPass(std::chrono::milliseconds timeout) {
  std::uint32_t seq;
  {
    std::lock_guard<std::mutex> lk(m_StatusLock);
    seq = ++m_TickSent;
  }
  if (Put(TRLMESSAGE{TRL_TICK, seq, 0, 0}, base::kInfinite) < 0) return false;
  std::unique_lock<std::mutex> lk(m_StatusLock);
  return m_StatusChanged.wait_for(lk, timeout, [&] { return m_TickDone >= seq; });
}

bool TestLayer5::WaitJobsTaken(std::uint64_t n, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lk(m_StatusLock);
  return m_StatusChanged.wait_for(lk, timeout, [&] { return m_JobsTaken >= n; });
}

std::uint64_t TestLayer5::JobsTaken() {
  std::lock_guard<std::mutex> lk(m_StatusLock);
  return m_JobsTaken;
}

void TestLayer5::SetOnNewJob(std::function<void(JobNr)> hook) {
  std::lock_guard<std::mutex> lk(m_StatusLock);
  m_OnNewJob = std::move(hook);
}

void TestLayer5::AddNewJob(JobNr jobNr) {
  Queue* queue = JobQueue(JobNrQueue(jobNr));
  if (queue == nullptr || queue->Record(JobNrSlot(jobNr)) == nullptr) return;
  L5Lock("AddNewJob");
  // Read under the lock that FinishJob holds while it changes the state, so a job that has already
  // finished is not entered.
  const JobRecord job = queue->Snapshot(JobNrSlot(jobNr));
  const bool enter = !JobFinished(job.State);
  if (enter) AddOpenReq(JobIndex(job.Func, job.ConnNr), jobNr, job.State, job.Timeout);
  L5Unlock("AddNewJob");
  std::function<void(JobNr)> hook;
  {
    std::lock_guard<std::mutex> lk(m_StatusLock);
    ++m_JobsTaken;
    // The hook is copied so that it runs without m_StatusLock; it may then call JobsTaken or
    // SetOnNewJob without a deadlock.
    hook = m_OnNewJob;
  }
  Notify();
  // Waiters were woken before this, so WaitJobsTaken can return before the hook has run. A job
  // that had already finished is counted but gets no hook call.
  if (enter && hook) hook(jobNr);
}

void TestLayer5::TimeoutPass(std::uint32_t now) {
  if (FirstSync()) {
    do {
      // A copy, because FinishJob removes the list entry it came from.
      const OpenRequest e = CurrentSync();
      if ((e.state == kJobQueued || e.state == kJobStarted) && TimeoutSync(now)) {
        FinishJob(e.jobNr, kJobFailed, trl::TRL40_TIMEOUT);
      }
    } while (NextSync());
    ResetSync();
  }
  if (FirstAsync()) {
    do {
      const OpenRequest e = CurrentAsync();
      if ((e.state == kJobQueued || e.state == kJobStarted) && TimeoutAsync(now)) {
        FinishJob(e.jobNr, kJobFailed, trl::TRL40_TIMEOUT);
      }
    } while (NextAsync());
    ResetAsync();
  }
}

std::uint32_t TestLayer5::ThreadFunc() {
  if (!base::WaitForDeviceOpen(static_cast<std::uint32_t>(m_DevNr))) {
    m_ThreadActive.store(false);
    return 0;
  }
  for (;;) {
    TRLMESSAGE m{};
    // Open requests need a regular look at the clock, at least every 100 ms without messages; with
    // none open the thread sleeps until a message comes.
    const std::uint32_t wait = RequestsOpen() ? 100 : base::kInfinite;
    // A wait that ran out becomes tick 0, which leads to a time-out pass but completes no RunPass.
    if (!Get(m, wait)) m = TRLMESSAGE{TRL_TICK, 0, 0, 0};
    if (m.type == TRL_QUIT) break;
    if (m.type == TRL_NEW_JOB) AddNewJob(static_cast<JobNr>(m.a));
    TimeoutPass(GetMilliSecs());
    if (m.type == TRL_TICK && m.a != 0) {
      {
        std::lock_guard<std::mutex> lk(m_StatusLock);
        // Only ever raised, so a lower number handled late cannot take back a tick already
        // reported.
        if (m.a > m_TickDone) m_TickDone = m.a;
      }
      Notify();
    }
  }
  m_ThreadActive.store(false);
  return 0;
}

// --- TestDevice --------------------------------------------------------------------

TestDevice::TestDevice(std::uint32_t devNr, std::int32_t indexCount) : m_DevNr(devNr) {
  // The event is reset before the layer starts its thread, which therefore waits until the stack
  // is in the table and opened.
  base::ResetOpenEvent(devNr);
  base::SetOpenFailed(devNr, false);
  m_Layer = new TestLayer5(static_cast<std::int32_t>(devNr), indexCount);
  base::SetDeviceStack(devNr, m_Layer);
  m_Layer->Open();
  base::SetOpenEvent(devNr);
}

TestDevice::~TestDevice() {
  // The thread ends first, while the stack is still in the table; the layer is deleted only once
  // the table no longer holds it.
  m_Layer->StopThread();
  {
    std::lock_guard<std::recursive_mutex> table(base::DeviceTableLock());
    base::TakeDeviceStack(m_DevNr);
  }
  delete m_Layer;
}

}  // namespace testkit
