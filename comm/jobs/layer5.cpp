/*
 * Runs the job side of a device: it creates the two job queues and the per-connection states, ends
 * jobs and reports their ends, and keeps the open and connect counts. Calls travel down through
 * pDown and connection events travel up through pUp. A job ends in two halves: its state changes
 * under the device lock, then its notification goes out and its record is freed. The queues exist
 * only between StartJobEngine and Shutdown; outside that span lookups give null, which the methods
 * here check for.
 */
#include "comm/jobs/layer5.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/device_table.h"
#include "base/trace.h"
#include "comm/jobs/posted_copies.h"
#include "params/layer_para_record.h"
#include "params/para_types.h"
#include "params/param_store.h"
#include "platform/messages.h"

namespace comm {

Layer5::Layer5(std::int32_t devNr) : Layer(devNr), OR(devNr) {}

Layer5::~Layer5() { Stop(); }

// Clamps the index count to 1 to kMaxIndexCount, so a request for 0 still gets one connection
// state. Queues and states are built before Start, because the thread may use them as soon as it
// runs.
void Layer5::StartJobEngine(std::int32_t indexCount) {
  if (indexCount < 1) indexCount = 1;
  if (indexCount > kMaxIndexCount) indexCount = kMaxIndexCount;
  m_IndexCount = indexCount;
  m_Queue[kJobQueueMain] = std::make_unique<Queue>(kMainRecordsPerIndex * indexCount);
  m_Queue[kJobQueueReceive] = std::make_unique<Queue>(kReceiveRecordsPerIndex * indexCount);
  m_ConnState = std::make_unique<ConnState[]>(static_cast<std::size_t>(indexCount));
  // Active from the start on: a job submitted at once must not find it ended.
  m_ThreadActive.store(true);
  Start();
  if (!Running()) m_ThreadActive.store(false);
}

void Layer5::Shutdown() {
  // Under the device lock, as every pin is taken: a pin is either counted
  // before this or refused.
  {
    L5LockGuard lock(*this, "Shutdown");
    RefusePins();
  }
  // Runs after the device lock is released, so that the thread can still take that lock on its way
  // out.
  Stop();
  m_ThreadActive.store(false);
  // A caller waiting for a job's notification would otherwise wait for ever.
  DrainPins([this] { EndOpenJobs(); });
  // The queues go last: EndOpenJobs still reads and frees their records while the pins drain. From
  // here on JobQueue and State answer null.
  L5LockGuard lock(*this, "Shutdown");
  m_Queue[kJobQueueMain].reset();
  m_Queue[kJobQueueReceive].reset();
  m_ConnState.reset();
}

// Ends each job still in progress in two passes: job numbers are collected under the device and
// queue locks, then ended one by one. A job that finishes by itself between the passes does no
// harm, since FinishStop leaves a finished job alone.
void Layer5::EndOpenJobs() {
  struct Ending {
    JobNr jobNr;
    std::int32_t index;
  };
  std::vector<Ending> endings;
  {
    L5LockGuard lock(*this, "Shutdown");
    for (const std::int32_t q : {kJobQueueReceive, kJobQueueMain}) {
      Queue* queue = JobQueue(q);
      if (queue == nullptr) continue;
      QueueLockGuard queueLock(*queue, "L5 Shutdown");
      for (std::int32_t slot = 0; slot < queue->Capacity(); ++slot) {
        const JobRecord* r = queue->Record(slot);
        if (JobInProgress(r->State))
          endings.push_back({MakeJobNr(slot, q), JobIndex(r->Func, r->ConnNr)});
      }
    }
  }
  // Ended outside the locks: a notification may call back into the job API.
  for (const Ending& e : endings) {
    // A job tied to a connection reports that the connection closed; one with a negative index
    // belongs to the device and reports that the device is not open.
    RemoveAndStop(e.index, e.jobNr, kJobFailed,
                  e.index >= 0 ? trl::TRL40_CONNECTION_CLOSED : trl::TRL_ERR_DEVICE_NOT_OPEN);
  }
}

// --- locks and JobHost --------------------------------------------------------------

void Layer5::L5Lock(const char* step) {
  // Raised before the lock is taken, so the traced depth counts threads still waiting as well as
  // nested holds. L5Unlock lowers it only after the release, to match.
  const int depth = ++m_LockDepth;
  trace::DevLine(trace::kNoDevice, kLockTraceModule, kLockTraceLevel, "L5 before Lock(%d): %s\n",
                 depth, step);
  Lock();
}

void Layer5::L5Unlock(const char* step) {
  Unlock();
  const int depth = --m_LockDepth;
  trace::DevLine(trace::kNoDevice, kLockTraceModule, kLockTraceLevel, "L5 after Unlock(%d): %s\n",
                 depth, step);
}

std::int32_t Layer5::OpenCount() {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return m_OpenCount;
}

// Null for a number outside the queues, and also before StartJobEngine and after Shutdown, so
// callers test the pointer each time.
Queue* Layer5::JobQueue(std::int32_t queue) {
  return queue >= 0 && queue < kJobQueueCount ? m_Queue[queue].get() : nullptr;
}

// Null for an invalid index and whenever the states do not exist; the pointer is good only until
// Shutdown frees the array.
ConnState* Layer5::State(std::int32_t index) {
  return m_ConnState != nullptr && ValidIndex(index) ? &m_ConnState[static_cast<std::size_t>(index)]
                                                     : nullptr;
}

std::int32_t Layer5::GetJobTimeout(std::int32_t index, std::int32_t timeout) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  const ConnState* s = State(index);
  // An index without a state, such as -1 for a device job, falls back to the device's default
  // time-out.
  return EffectiveTimeout(s != nullptr ? s->DefaultTimeout : m_DevTimeout, timeout);
}

int Layer5::PutJobMessage(const TRLMESSAGE& message, std::uint32_t timeoutMs) {
  return Put(message, timeoutMs);
}

// Turns a job number into its queue, its live record and a copy taken under the queue lock. True
// means only that the slot exists, not that its job is still open: callers judge that by the
// copy's State. On false the copy is left as the caller passed it.
bool Layer5::Job(JobNr jobNr, Queue*& queue, JobRecord*& record, JobRecord& copy) {
  if (jobNr < 0) return false;
  queue = JobQueue(JobNrQueue(jobNr));
  record = queue != nullptr ? queue->Record(JobNrSlot(jobNr)) : nullptr;
  if (record == nullptr) return false;
  copy = queue->Snapshot(JobNrSlot(jobNr));
  return true;
}

// --- finishing jobs -------------------------------------------------------------------

trl::Result Layer5::RemoveAndStop(std::int32_t index, JobNr jobNr, std::int32_t state,
                                  trl::Result result) {
  L5LockGuard lock(*this, "RemoveAndStop", "RemoveAndStop 1");
  trace::DevLine(m_DevNr, kL5TraceModule, kL5TraceLevel,
                 "RemoveAndStop for Device %d: stopping Job %X for Index %d with reason %d/%X",
                 m_DevNr, static_cast<unsigned>(jobNr), index, state, result);
  Queue* queue = nullptr;
  JobRecord* record = nullptr;
  JobRecord job{};
  if (!Job(jobNr, queue, record, job)) return 0;
  const bool receive = JobNrQueue(jobNr) == kJobQueueReceive;
  if (!receive && IsConnectFunc(job.Func) && result != 0) {
    // Tells the caller waiting on this word that the connect failed.
    if (job.ResultWord != nullptr) *job.ResultWord = -1;
    // A connect that ends without its outcome (its time-out, the caller's
    // disconnect) leaves the index idle, as a refused one does, in the same
    // hold as the job ends: the caller's next connect goes below again.
    if (ValidIndex(index) && (job.ResultWord != nullptr || m_Connect[index] == 0)) {
      m_ConnectTry[index] = m_Connect[index] = 0;
      if (ConnState* s = State(index)) s->Connected = 0;
    }
  }
  if (receive) {
    RemoveOpenReqAsync(index, jobNr);
  } else {
    RemoveOpenReqSync(index, jobNr);
  }
  // The state changes in the same hold as the entry goes, so that the start
  // pass never sees the entry of a job that has finished.
  const std::int32_t old = ChangeForStop(jobNr, state, result);
  // Gives up only this method's own hold; under RemoveJobs the device lock stays held through the
  // notification.
  lock.Unlock("RemoveAndStop 1");
  const trl::Result r = FinishStop(jobNr, old, state, result, index);
  // A deleted job puts no tick; other end states may let a waiting job move on.
  if (state != kJobDeleted) TickIfIdle();
  return r;
}

void Layer5::TickIfIdle() {
  L5LockGuard lock(*this, "RemoveAndStop", "RemoveAndStop 2");
  // A finished job may free its index, a credit or the device for a job
  // that waits to be started, or leave a receive job its turn; with no such
  // job open the thread has nothing to do.
  if (Count() == 0 && (AnyQueuedSync() || AsyncCount() > 0)) {
    // Put only when Count() is 0, since a message already waiting makes the thread run anyway.
    Put(TRLMESSAGE{TRL_TICK, 0, 0, 0}, base::kInfinite);
  }
}

// The same two halves as RemoveAndStop, but without touching the open requests, the connect counts
// or the tick.
trl::Result Layer5::StopJob(JobNr jobNr, std::int32_t state, trl::Result result,
                            std::int32_t index) {
  const std::int32_t old = ChangeForStop(jobNr, state, result);
  return FinishStop(jobNr, old, state, result, index);
}

// Answers the state before the change, or -1 when there is no such record; a negative state
// changes nothing. Reading and changing in one hold picks a single reporter: if two threads end a
// queued job, the first gets 2 and the second gets the finished state, so only the first notifies.
std::int32_t Layer5::ChangeForStop(JobNr jobNr, std::int32_t state, trl::Result result) {
  L5LockGuard lock(*this, "StopJob", "StopJob 1");
  Queue* queue = nullptr;
  JobRecord* record = nullptr;
  JobRecord job{};
  std::int32_t old = -1;
  if (Job(jobNr, queue, record, job)) {
    old = job.State;
    if (state >= 0 && state != old) queue->Change(record, state, result);
  }
  return old;
}

trl::Result Layer5::FinishStop(JobNr jobNr, std::int32_t old, std::int32_t state,
                               trl::Result result, std::int32_t index) {
  L5LockGuard lock(*this, "StopJob", "StopJob 2");
  Queue* queue = nullptr;
  JobRecord* record = nullptr;
  JobRecord job{};
  const bool found = old >= 0 && Job(jobNr, queue, record, job);
  // The job was already finished when ChangeForStop looked, so its end is reported by whoever
  // finished it; notifying or removing here would do it twice.
  if (!found || JobFinished(old)) {
    lock.Unlock("StopJob 1");
    trace::DevLine(m_DevNr, kL5TraceModule, kL5TraceLevel,
                   "StopJob (No Msg): Job %X with Userval %d (%08X) for Index %d already finished",
                   static_cast<unsigned>(jobNr), job.UserVal, static_cast<unsigned>(job.UserVal),
                   index);
    return 0;
  }
  trace::DevLine(m_DevNr, kL5TraceModule, kL5TraceLevel,
                 "StopJob for Device %d: stopping Job %X with Userval %d (%08X) for Index %d with "
                 "reason %d/%X, Func/SubFunc: %d/%d",
                 m_DevNr, static_cast<unsigned>(jobNr), job.UserVal,
                 static_cast<unsigned>(job.UserVal), index, state, result, job.Func, job.SubFunc);
  // Copies are taken under the lock because delivery happens after it is released, when a setter
  // may replace the originals.
  JobNotification conn{};
  if (const ConnState* s = State(index)) conn = s->ConnNotification;
  const JobNotification dev = m_DevNotification;
  lock.Unlock("StopJob 2");

  // Runs before any notification, so a receiver is told only after the job's end work is done.
  if (job.FinishFlag != 0) JobEnd(jobNr, state, result, index);
  // Every level is tried before the record is freed: a freed record may be
  // handed to the next job at once.
  const char* level = "JobMsg";
  // Tries the job, then its connection, then the device, and stops at the first level that
  // delivers. If the job names no receiver and the connection names a window and an event,
  // delivered is 2, the device is not tried and the trace says ConnMsg.
  int delivered = queue->NotifyJob(record, jobNr);
  if (delivered == 0 && index >= 0) {
    level = "ConnMsg";
    delivered = queue->Notify(record, &conn, jobNr);
  }
  if (delivered == 0) {
    level = "DevMsg";
    delivered = queue->Notify(record, &dev, jobNr);
  }
  if (delivered == 0) level = "No Msg";
  queue->Remove(JobNrSlot(jobNr));
  trace::DevLine(
      m_DevNr, kL5TraceModule, kL5TraceLevel,
      "StopJob (%s) for Device %d: stopping Job %X with Userval %d (%08X) for Index %d with "
      "reason %d/%X",
      level, m_DevNr, static_cast<unsigned>(jobNr), job.UserVal, static_cast<unsigned>(job.UserVal),
      index, state, result);
  return 0;
}

// Handles a connection event: ends the index's open jobs with a result that fits the event, resets
// its credits, lowers the connect count and passes the event up. An invalid index has no jobs
// here, so its event goes straight up.
trl::Result Layer5::RemoveJobs(std::int32_t index, std::int32_t event, void* data,
                               std::int32_t length) {
  trace::DevLine(m_DevNr, kL5TraceModule, kL5TraceLevel,
                 "Layer5::RemoveJobs: m_ConnectTry[Index] = %d, m_Connect[Index] = %d",
                 ValidIndex(index) ? m_ConnectTry[index] : 0,
                 ValidIndex(index) ? m_Connect[index] : 0);
  if (!ValidIndex(index)) return pUp != nullptr ? pUp->CallBack(index, event, data, length) : 0;
  L5LockGuard lock(*this, "RemoveJobs");
  struct Ending {
    JobNr jobNr;
    std::int32_t state;
    trl::Result result;
  };
  std::vector<Ending> endings;
  for (const std::int32_t q : {kJobQueueReceive, kJobQueueMain}) {
    Queue* queue = JobQueue(q);
    if (queue == nullptr) continue;
    QueueLockGuard queueLock(*queue, "L5 RemoveJobs");
    for (std::int32_t slot = 0; slot < queue->Capacity(); ++slot) {
      const JobRecord* r = queue->Record(slot);
      // Skips functions below kFuncConnect, jobs not in progress and jobs of other connections.
      if (r->Func < kFuncConnect || !JobInProgress(r->State) ||
          JobIndex(r->Func, r->ConnNr) != index) {
        continue;
      }
      Ending e{MakeJobNr(slot, q), kJobFailed, 0};
      if (r->Func == kFuncDisconnect) {
        e.state = kJobDone;
        // A disconnect job succeeds by this very event. The new value holds for records scanned
        // after it, for the counting below and for the layer above.
        event = eClosedOK;
      } else if (IsConnectFunc(r->Func) && event == eConnectError) {
        // With null data, length carries the result code: length 0 gives TRL_ERR_CONNECT_FAILED,
        // any other value is used as the result itself.
        e.result = data == nullptr && length != 0 ? static_cast<trl::Result>(length)
                                                  : trl::TRL_ERR_CONNECT_FAILED;
      } else if (event == eClosedOK) {
        e.result = IsConnectFunc(r->Func) ? trl::TRL_ERR_CONNECT_FAILED
                                          : trl::TRL40_CONNECTION_CLOSED;
      } else if (event == eClosedReqOK) {
        e.result = trl::TRL40_DISCONNECT_REQUEST;
      } else {
        e.result = trl::TRL40_NOT_CONNECTED;
      }
      endings.push_back(e);
    }
  }
  // Ended outside the queue lock: a job's notification may call back into
  // the job API.
  for (const Ending& e : endings) RemoveAndStop(index, e.jobNr, e.state, e.result);

  if (ConnState* s = State(index)) {
    // The jobs that used the credits have just ended, so none is in use.
    s->m_UsedCredits = 0;
    trace::DevLine(m_DevNr, kL5TraceModule, kL5TraceLevel,
                   "Setting m_UsedCredits[%d] = %d in Layer5::RemoveJobs", index, 0);
  }
  if (event == eConnectError) {
    // The stack below is told to let go of the failed connection; from here on it counts as
    // closed, and the layer above sees eClosedOK.
    if (pDown != nullptr) pDown->Disconnect(index);
    event = eClosedOK;
  }
  if (event == eClosedOK || event == eClosedReqOK) {
    // Going from 2 to 1 leaves the connection marked as connected; only 1 to 0 clears it. The
    // count may be 0 already, when RemoveAndStop reset it for a failed connect, and must not go
    // negative.
    if (m_Connect[index] > 0) {
      if (m_Connect[index] == 1) {
        if (ConnState* s = State(index)) s->Connected = 0;
      }
      --m_Connect[index];
    }
    trace::DevLine(m_DevNr, kL5TraceModule, kL5TraceLevel,
                   "L5 Callback: ConnectCount %d for Index %d", m_Connect[index], index);
  }
  // Released first, so that the layer above is called without this hold.
  lock.Unlock("RemoveJobs");
  return pUp != nullptr ? pUp->CallBack(index, event, data, length) : 0;
}

// --- Layer operations ----------------------------------------------------------------

trl::Result Layer5::CallBack(std::int32_t, std::int32_t, void*, std::int32_t) { return 0; }

// Only the first open reaches the stack below; later ones just count. A failed first open is not
// counted, and both the stack and the job engine are taken down again.
trl::Result Layer5::Open() {
  L5LockGuard lock(*this, "Open");
  if (pDown != nullptr && m_OpenCount == 0) {
    const trl::Result r = pDown->Open();
    if (trl::Failed(r)) {
      lock.Unlock("Open");
      // Threads waiting for the open event learn at once instead of after 10 s.
      base::SetOpenEvent(static_cast<std::uint32_t>(m_DevNr));
      pDown->Close();
      Shutdown();
      return r;
    }
  }
  ++m_OpenCount;
  return 0;
}

// Only the close that matches the first open tears things down: after two opens, the first close
// takes the count from 2 to 1 and the second does the work. A surplus close leaves the count at 0.
trl::Result Layer5::Close() {
  L5LockGuard lock(*this, "Close");
  if (pDown != nullptr && m_OpenCount == 1) {
    --m_OpenCount;
    lock.Unlock("Close");
    // The stack below stops its threads in Close; layer 5's thread stops
    // after it, with no device lock held.
    const trl::Result r = pDown->Close();
    Shutdown();
    return r;
  }
  if (m_OpenCount > 0) --m_OpenCount;
  return 0;
}

// A failed dial takes its try back, never below 0. The lock covers only the count, not the
// dialling.
trl::Result Layer5::DialUp() {
  const trl::Result r = Layer::DialUp();
  if (trl::Failed(r)) {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    if (m_DialUpTry > 0) --m_DialUpTry;
  }
  return r;
}

trl::Result Layer5::InitAdapter() {
  const trl::Result r = Layer::InitAdapter();
  if (trl::Failed(r)) {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    if (m_InitAdapterTry > 0) --m_InitAdapterTry;
  }
  return r;
}

trl::Result Layer5::ExitAdapter() {
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    // With no initialisation in effect there is nothing to undo: both counts are set to 0 and the
    // call succeeds without reaching the base class.
    if (m_InitAdapter <= 0) {
      m_InitAdapter = 0;
      m_InitAdapterTry = 0;
      return 0;
    }
  }
  return Layer::ExitAdapter();
}

// Like the four queries and settings after it, answers TRL_ERR_BAD_PARAM when no layer is below,
// whereas Disconnect and Send answer 0 then.
trl::Result Layer5::GetDirectPLC(std::int32_t index, void* answer) {
  return pDown != nullptr ? pDown->GetDirectPLC(index, answer) : trl::TRL_ERR_BAD_PARAM;
}

trl::Result Layer5::GetLifeList(std::int32_t index, void* answer) {
  return pDown != nullptr ? pDown->GetLifeList(index, answer) : trl::TRL_ERR_BAD_PARAM;
}

trl::Result Layer5::GetBusParas(std::int32_t index, void* answer) {
  return pDown != nullptr ? pDown->GetBusParas(index, answer) : trl::TRL_ERR_BAD_PARAM;
}

trl::Result Layer5::ReadSlaveDiagnosis(std::int32_t station, void* data) {
  return pDown != nullptr ? pDown->ReadSlaveDiagnosis(station, data) : trl::TRL_ERR_BAD_PARAM;
}

trl::Result Layer5::SetSlaveAddress(std::int32_t station, void* data) {
  return pDown != nullptr ? pDown->SetSlaveAddress(station, data) : trl::TRL_ERR_BAD_PARAM;
}

trl::Result Layer5::Connect(std::int32_t index) {
  if (!ValidIndex(index)) return trl::TRL_ERR_BAD_PARAM;
  L5LockGuard lock(*this, "Connect");
  trl::Result r = 0;
  // Only the first connect of an idle index goes below. A result of 0 leaves both counts at 1; a
  // failure takes the try back to 0; any other result leaves the try at 1 and m_Connect at 0, a
  // connect still under way.
  if (pDown != nullptr && m_ConnectTry[index] + 1 == 1 && m_Connect[index] == 0) {
    m_ConnectTry[index] = 1;
    if (ConnState* s = State(index)) {
      s->Connected = 1;
      s->m_UsedCredits = 0;
      // No PDU of an earlier connection of the index is waited for.
      s->OpenSendCount = 0;
      ++s->Generation;
    }
    r = pDown->Connect(index);
    if (r == 0) {
      ++m_Connect[index];
    } else if (trl::Failed(r)) {
      --m_ConnectTry[index];
    }
  } else {
    // The index is in use already, or there is no layer below. On an established connection counts
    // of 1 and 1 become 2 and 2; while the first connect is under way only the tries rise, so the
    // 0 answered does not mean connected.
    ++m_ConnectTry[index];
    if (m_ConnectTry[index] > 0 && m_Connect[index] > 0) ++m_Connect[index];
  }
  trace::DevLine(m_DevNr, kL5TraceModule, kL5TraceLevel,
                 "Layer5::Connect: m_ConnectTry[Index] = %d, m_Connect[Index] = %d",
                 m_ConnectTry[index], m_Connect[index]);
  return r;
}

// Leaves the connect count as it is; RemoveJobs lowers it when the close event arrives.
trl::Result Layer5::Disconnect(std::int32_t index) {
  return pDown != nullptr ? pDown->Disconnect(index) : 0;
}

trl::Result Layer5::Send(std::int32_t index, const void* data, std::int32_t length,
                         std::int32_t flag) {
  trace::DevDump(m_DevNr, kL5TraceModule, kL5TraceLevel, "L5 out", data, length);
  return pDown != nullptr ? pDown->Send(index, data, length, flag) : 0;
}

trl::Result Layer5::SetParas(const void* list, std::int32_t length) {
  return params::PassLayerParasDown(0, pDown, list, length);
}

// Reports progress to each kind of receiver registered for the index and answers how many kinds
// were served, 0 to 4. The device lock is held throughout, so the callback runs inside it.
std::int32_t Layer5::Progress(std::int32_t index, std::uintptr_t wParam, std::int32_t value) {
  L5LockGuard lock(*this, "Progress");
  ConnState* s = State(index);
  if (s == nullptr) return 0;
  // A copy, so a callback that registers something else does not change the rest of this delivery.
  const JobNotification n = s->ProgressNotification;
  void* area = s->ProgressData;
  std::int32_t count = 0;
  // The callback gets the live area, as it reads it before returning; posted messages get a copy
  // instead.
  if (n.CB != nullptr) {
    n.CB(static_cast<std::uint32_t>(value), static_cast<JobNr>(wParam),
         static_cast<JobRecord*>(area));
    ++count;
  }
  // A posted message is read later, when the area may hold the next report.
  const auto lParam =
      n.hWnd != nullptr || n.dwThreadID != 0
          ? reinterpret_cast<std::intptr_t>(PostedCopy(area, sizeof s->ProgressData))
          : 0;
  if (n.hWnd != nullptr) {
    platform::PostToWindow(n.hWnd, n.WndMessage, wParam, lParam);
    ++count;
  }
  if (n.dwThreadID != 0) {
    platform::PostToThread(n.dwThreadID, n.ThreadMessage, wParam, lParam);
    ++count;
  }
  if (platform::IsEventHandle(n.hEvent)) {
    platform::SignalEvent(n.hEvent);
    ++count;
  }
  return count;
}

std::int32_t Layer5::GetPDUSize(std::int32_t index) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  const ConnState* s = State(index);
  return s != nullptr ? s->PDUSize : 0;
}

// Layer 5 itself has no end work; FinishStop calls this for jobs whose FinishFlag is set.
trl::Result Layer5::JobEnd(JobNr, std::int32_t, trl::Result, std::int32_t) { return 0; }

// Replaces the whole notification that FinishStop falls back on when a job delivers none of its
// own. The device lock keeps that copy from being taken half-written; an empty n clears it.
trl::Result Layer5::SetConnNotification(std::int32_t index, const JobNotification& n) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  ConnState* s = State(index);
  if (s == nullptr) return trl::TRL_ERR_BAD_PARAM;
  s->ConnNotification = n;
  return 0;
}

// Takes effect from the next Progress call, which reads it under the same lock.
trl::Result Layer5::SetProgressNotification(std::int32_t index, const JobNotification& n) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  ConnState* s = State(index);
  if (s == nullptr) return trl::TRL_ERR_BAD_PARAM;
  s->ProgressNotification = n;
  return 0;
}

trl::Result Layer5::FuncResult(std::int32_t, std::int32_t, const void*, std::int32_t) {
  return 0;
}

void Layer5::SetConnParas4Index(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                std::int32_t, const std::uint8_t*, std::int32_t,
                                const std::uint8_t*, const std::uint8_t*, std::intptr_t,
                                std::int32_t) {}

// Layer 5 keeps no connection table, so this, FindConn and FreeConn answer that the function is
// not implemented.
trl::Result Layer5::AllocConn(std::int32_t, std::int32_t, std::int32_t) {
  return trl::TRL40_FUNC_NOT_IMPLEMENTED;
}

trl::Result Layer5::FindConn(std::int32_t, std::int32_t, std::int32_t) {
  return trl::TRL40_FUNC_NOT_IMPLEMENTED;
}

trl::Result Layer5::FreeConn(std::int32_t, std::int32_t, std::int32_t) {
  return trl::TRL40_FUNC_NOT_IMPLEMENTED;
}

// The first argument is itself the index: 3 answers 3, and the other two play no part.
trl::Result Layer5::GetIndex4Conn(std::int32_t plcNr, std::int32_t, std::int32_t) {
  return static_cast<trl::Result>(plcNr);
}

}  // namespace comm
