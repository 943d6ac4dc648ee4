// The layer-5 thread: enters new jobs into the open requests, starts them
// when their index or the device allows, times them out, watches S7 PDUs
// that were never answered and ticks the stack below.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "base/debug_log.h"
#include "base/device_table.h"
#include "base/printf_format.h"
#include "base/trace.h"
#include "base/clock.h"
#include "comm/framework/pass_scope.h"
#include "comm/jobs/layer5.h"

namespace comm {

namespace {

constexpr std::uint32_t kBusyWaitMs = 10;
constexpr std::uint32_t kOpenRequestWaitMs = 100;

// Appends a time-out record with the job's data (at most its length).
void LogTimeout(const std::string& text, const JobRecord& job, std::int32_t bytes) {
  if (bytes > job.Length) bytes = job.Length;
  const bool dump = job.Data != nullptr && bytes > 0;
  debuglog::AppendRecord(debuglog::kTimeoutLog, text,
                         dump ? static_cast<const std::uint8_t*>(job.Data) : nullptr,
                         dump ? static_cast<std::size_t>(bytes) : 0);
}

std::string Format(const char* format, ...) BASE_PRINTF_FORMAT(1, 2);

std::string Format(const char* format, ...) {
  char line[trace::kLineSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

// A connection job: one of an index that is not an FDL job.
constexpr bool IsConnectionJob(std::int32_t index, std::int32_t func) {
  return index >= 0 && func != kFuncFdl;
}

}  // namespace

std::uint32_t Layer5::ThreadFunc() {
  if (!base::WaitForDeviceOpen(static_cast<std::uint32_t>(m_DevNr))) {
    m_ThreadActive.store(false);
    return 0;
  }
  for (;;) {
    TRLMESSAGE m{};
    const bool got = Get(m, WaitTime());
    m_IdleWait.store(false);
    if (!got) m = TRLMESSAGE{TRL_TICK, 0, 0, 0};
    if (m.type == TRL_QUIT) break;
    if (m.type == TRL_NEW_JOB) {
      AddNewJob(static_cast<JobNr>(m.a));
    } else if (m.type != TRL_TICK) {
      continue;
    }
    if (RequestsOpen()) {
      const std::uint32_t now = base::GetMilliSecs();
      if (SyncCount() > 0) {
        bool busy[kMaxIndexCount] = {};
        bool full[kMaxIndexCount] = {};
        StartPass(now, busy, full);
        if (Count() == 0) CreditCheck(busy, full);
        if (Count() == 0) SyncTimeoutPass(now);
      }
      if (AsyncCount() > 0) {
        AsyncPass(now);
        SendCountWatch(now);
      }
    }
    Tick(AsyncCount() > 0);
  }
  m_ThreadActive.store(false);
  return 0;
}

std::uint32_t Layer5::WaitTime() {
  L5LockGuard lock(*this, "WaitTime");
  const bool open = RequestsOpen();
  bool fast = m_L2FuncBusy != 0;
  for (std::int32_t i = 0; i < kMaxIndexCount && !fast; ++i) fast = m_ConnectTry[i] > 0;
  // A layer below that waits on a time its tick checks (S7PG's release
  // after a connection it ended itself) is ticked as for an open request,
  // also once layer 5 has let the index go. A layer starts such a wait
  // only for an index that layer 5 counts, so the thread is not asleep then.
  const bool ticks = open || (!fast && WantsTick());
  // Waiting for ever: a job that SubmitJob starts and leaves open finds the
  // flag under the same lock and wakes the thread for its time-out.
  if (!fast && !ticks) m_IdleWait.store(true);
  lock.Unlock("WaitTime");
  if (fast) return kBusyWaitMs;
  return ticks ? kOpenRequestWaitMs : base::kInfinite;
}

bool Layer5::StartsAtOnce(JobNr jobNr, const JobRecord& job) {
  if (!m_ThreadActive.load() || m_OpenCount <= 0 || m_Announced != 0 || m_L2FuncBusy != 0) {
    return false;
  }
  if (job.State != kJobQueued || job.Func != kFuncData) return false;
  const std::int32_t i = JobIndex(job.Func, job.ConnNr);
  if (!ValidIndex(i) || m_Connect[i] <= 0 || m_Connect[i] != m_ConnectTry[i]) return false;
  // Receive jobs take the answers in their order: only with none open.
  if (JobNrQueue(jobNr) == kJobQueueReceive) return AsyncCount() == 0;
  if (HasSync(i)) return false;
  const ConnState* s = State(i);
  return s != nullptr && s->m_UsedCredits < s->m_MaxCredits;
}

int Layer5::SubmitJob(std::int32_t jobNr) {
  bool now = false;
  {
    // The job's bytes leave, and the callers its start wakes are woken,
    // without the device lock.
    const PassScope pass;
    L5LockGuard lock(*this, "SubmitJob");
    Queue* queue = nullptr;
    JobRecord* record = nullptr;
    JobRecord job{};
    // A job submitted from inside another job's callback goes to the thread:
    // that job's end may be only half done on this thread.
    now = !Queue::InCallback() && Job(jobNr, queue, record, job) && StartsAtOnce(jobNr, job) &&
          AddOpenReq(JobIndex(job.Func, job.ConnNr), jobNr,
                     JobNrQueue(jobNr) == kJobQueueReceive ? job.State : kJobStarted,
                     job.Timeout);
    if (now) {
      ProcessFunc(jobNr);
    } else {
      ++m_Announced;
    }
    lock.Unlock("SubmitJob");
  }
  if (now) {
    L5LockGuard lock(*this, "SubmitJob");
    const bool wake = RequestsOpen() && m_IdleWait.exchange(false);
    lock.Unlock("SubmitJob");
    if (wake) Put(TRLMESSAGE{TRL_TICK, 0, 0, 0}, base::kInfinite);
    return 0;
  }
  const int r = Put(TRLMESSAGE{TRL_NEW_JOB, static_cast<std::uint32_t>(jobNr), 0, 0},
                    base::kInfinite);
  if (r < 0) {
    L5LockGuard lock(*this, "SubmitJob");
    if (m_Announced > 0) --m_Announced;
  }
  return r;
}

void Layer5::AddNewJob(JobNr jobNr) {
  L5LockGuard lock(*this, "AddNewJob");
  if (m_Announced > 0) --m_Announced;
  Queue* queue = nullptr;
  JobRecord* record = nullptr;
  JobRecord job{};
  if (Job(jobNr, queue, record, job)) {
    if (JobFinished(job.State)) {
      trace::DevLine(m_DevNr, kL5TraceModule, kL5TraceLevel,
                     "TRL_NEW_JOB: do not add job %X because of state %d",
                     static_cast<unsigned>(jobNr), job.State);
    } else {
      AddOpenReq(JobIndex(job.Func, job.ConnNr), jobNr, job.State, job.Timeout);
    }
  }
  lock.Unlock("AddNewJob");
}

void Layer5::StartPass(std::uint32_t now, bool busy[kMaxIndexCount],
                       bool full[kMaxIndexCount]) {
  if (!FirstSync()) return;
  // Per index whose send found no room below: its data jobs that wait for
  // room, in their order, and whether a job of another kind waits among
  // them. The connection's last disconnect does not wait behind them: they
  // end with the connection (a peer that stopped reading would hold the
  // disconnect, and the device close behind it, until the send bound).
  std::vector<JobNr> waitingForRoom[kMaxIndexCount];
  bool otherWaits[kMaxIndexCount] = {};
  do {
    const OpenRequest e = CurrentSync();
    if (e.state != kJobQueued) continue;
    Queue* queue = nullptr;
    JobRecord* record = nullptr;
    JobRecord job{};
    L5LockGuard lock(*this, "StartPass");
    const bool found = Job(e.jobNr, queue, record, job);
    lock.Unlock("StartPass");
    if (!found) continue;

    if (IsConnectionJob(e.index, job.Func)) {
      const std::int32_t i = e.index;
      if (!ValidIndex(i)) continue;
      for (;;) {
        lock.Lock("StartPass");
        const ConnState* s = State(i);
        const bool settled = m_Connect[i] == m_ConnectTry[i];
        const bool single = m_Connect[i] == 1;
        const bool free = s != nullptr && s->m_UsedCredits < s->m_MaxCredits;
        const std::int32_t used = s != nullptr ? s->m_UsedCredits : 0;
        const std::int32_t maxCredits = s != nullptr ? s->m_MaxCredits : 0;
        lock.Unlock("StartPass");
        if (full[i] && busy[i] && settled) {
          if (job.Func == kFuncData) {
            waitingForRoom[i].push_back(e.jobNr);
          } else if (job.Func == kFuncDisconnect && single && !otherWaits[i]) {
            EndWaitingForRoom(i, waitingForRoom[i]);
            busy[i] = false;
          } else {
            otherWaits[i] = true;
          }
        }
        if (!settled || busy[i]) break;
        if (!free) {
          trace::DevLine(m_DevNr, kL5TraceModule, kL5TraceLevel,
                         "Could not start job %X because of %d UsedCredits",
                         static_cast<unsigned>(e.jobNr), used);
          busy[i] = true;
          break;
        }
        if (job.Func == kFuncDisconnect && single && maxCredits > 1) {
          lock.Lock("StartPass");
          if (ConnState* w = State(i)) w->m_MaxCredits = 1;
          lock.Unlock("StartPass");
          continue;
        }
        SetCurrentSync(kJobStarted, now);
        // No room below: the job is queued again and the jobs behind it
        // wait too, so that the index's jobs leave in their order.
        if (ProcessFunc(e.jobNr) == kNoRoom) {
          full[i] = true;
          waitingForRoom[i].push_back(e.jobNr);
        }
        busy[i] = true;
        break;
      }
    } else {
      lock.Lock("StartPass");
      bool hold = m_L2FuncBusy != 0;
      if (!hold && (job.Func == kFuncHangUp || job.Func == kFuncExitAdapter)) {
        for (std::int32_t i = 0; i < kMaxIndexCount && !hold; ++i) {
          hold = m_Connect[i] > 0 || m_ConnectTry[i] > 0;
        }
      }
      lock.Unlock("StartPass");
      if (!hold) ProcessFunc(e.jobNr);
    }
  } while (NextSync());
  ResetSync();
}

void Layer5::EndWaitingForRoom(std::int32_t index, const std::vector<JobNr>& jobs) {
  for (const JobNr jobNr : jobs) {
    trace::DevLine(m_DevNr, kL5TraceModule, kL5TraceLevel,
                   "Job %X for Index %d ends with its connection before it found room to send",
                   static_cast<unsigned>(jobNr), index);
    RemoveAndStop(index, jobNr, kJobFailed, trl::TRL40_CONNECTION_CLOSED);
  }
}

void Layer5::CreditCheck(const bool busy[kMaxIndexCount], const bool full[kMaxIndexCount]) {
  for (std::int32_t i = 0; i < kMaxIndexCount && Count() == 0; ++i) {
    // An index that waits for room below is tried again at the next pass
    // of the thread's wait, not at once: its room comes at the peer's pace.
    if (!busy[i] || full[i]) continue;
    L5LockGuard lock(*this, "CreditCheck");
    const ConnState* s = State(i);
    const bool free = s != nullptr && s->m_UsedCredits < s->m_MaxCredits;
    lock.Unlock("CreditCheck");
    if (free) {
      Put(TRLMESSAGE{TRL_TICK, 0, 0, 0}, base::kInfinite);
      return;
    }
  }
}

void Layer5::SyncTimeoutPass(std::uint32_t now) {
  if (!FirstSync()) return;
  bool started[kMaxIndexCount] = {};
  do {
    const OpenRequest e = CurrentSync();
    Queue* queue = nullptr;
    JobRecord* record = nullptr;
    JobRecord job{};
    L5LockGuard lock(*this, "TimeoutPass");
    const bool found = Job(e.jobNr, queue, record, job);
    lock.Unlock("TimeoutPass");
    if (!found) continue;
    const bool connection = IsConnectionJob(e.index, job.Func) && ValidIndex(e.index);
    if (e.state == kJobStarted && connection) started[e.index] = true;
    if (e.state != kJobQueued && e.state != kJobStarted) continue;
    if (!TimeoutSync(now)) continue;

    if (connection) {
      const std::int32_t i = e.index;
      // A queued job waits behind the started one of its index.
      if (e.state == kJobQueued && started[i]) continue;
      trace::DevLine(m_DevNr, kL5TraceModule, kL5TraceLevel,
                     "Removing Sync Job %X, UserVal: %d, FuncNr: %d, SubFuncNr: %d",
                     static_cast<unsigned>(e.jobNr), job.UserVal, job.Func, job.SubFunc);
      if (job.Func == kFuncDisconnect) {
        TOF(i, eTOF_Disconnect);
        CallBack(i, eClosedReqOK, nullptr, 0);
      } else if (IsConnectFunc(job.Func)) {
        TOF(i, eTOF_Connect);
        RemoveAndStop(i, e.jobNr, kJobFailed, trl::TRL40_TIMEOUT);
        CallBack(i, eConnectError, nullptr, 0);
      } else {
        RemoveAndStop(i, e.jobNr, kJobFailed, trl::TRL40_TIMEOUT);
        lock.Lock("ThreadFunc 1");
        if (ConnState* s = State(i)) {
          if (--s->m_UsedCredits < 0) {
            trace::DevLine(m_DevNr, kL5TraceModule, kL5TraceLevel,
                           "ThreadFunc: Underflow of m_UsedCredits for Index %d", i);
            s->m_UsedCredits = 0;
            trace::DevLine(m_DevNr, kL5TraceModule, kL5TraceLevel,
                           "Setting m_UsedCredits[%d] = %d in Layer5::ThreadFunc after Underflow",
                           i, s->m_UsedCredits);
          }
        }
        lock.Unlock("ThreadFunc 1");
      }
      continue;
    }

    // A device-wide or FDL job. The request counters never go below 0: a
    // negative count would let the next request pass without the adapter.
    switch (job.Func) {
      case kFuncDialUp:
        TOF(0, eTOF_DialUp);
        lock.Lock("TimeoutPass");
        if (m_DialUpTry > 0) --m_DialUpTry;
        lock.Unlock("TimeoutPass");
        break;
      case kFuncHangUp:
        lock.Lock("TimeoutPass");
        if (m_DialUp > 0) --m_DialUp;
        lock.Unlock("TimeoutPass");
        TOF(0, eTOF_HangUp);
        break;
      case kFuncInitAdapter:
        TOF(0, eTOF_InitAdapter);
        lock.Lock("TimeoutPass");
        if (m_InitAdapterTry > 0) --m_InitAdapterTry;
        lock.Unlock("TimeoutPass");
        break;
      case kFuncExitAdapter:
        lock.Lock("TimeoutPass");
        if (m_InitAdapter > 0) --m_InitAdapter;
        lock.Unlock("TimeoutPass");
        TOF(0, eTOF_ExitAdapter);
        break;
      default:
        break;
    }
    RemoveAndStop(e.index, e.jobNr, kJobFailed, trl::TRL40_TIMEOUT);
    lock.Lock("TimeoutPass");
    if (m_L2FuncBusy > 0) --m_L2FuncBusy;
    lock.Unlock("TimeoutPass");
  } while (NextSync());
  ResetSync();
}

void Layer5::AsyncPass(std::uint32_t now) {
  if (!FirstAsync()) return;
  do {
    OpenRequest e = CurrentAsync();
    if (e.state == kJobQueued) {
      ProcessFunc(e.jobNr);
      // The job may have finished inside: test only the entry it left.
      const OpenRequest after = CurrentAsync();
      if (after.jobNr != e.jobNr) continue;
      e = after;
    } else if (e.state != kJobStarted) {
      continue;
    }
    if (TimeoutAsync(now)) {
      trace::DevLine(m_DevNr, kL5TraceModule, kL5TraceLevel, "Removing Async Job %X",
                     static_cast<unsigned>(e.jobNr));
      Queue* queue = nullptr;
      JobRecord* record = nullptr;
      JobRecord job{};
      L5LockGuard lock(*this, "AsyncPass");
      const bool found = Job(e.jobNr, queue, record, job);
      lock.Unlock("AsyncPass");
      if (found) {
        LogTimeout(Format("Dev %d, Index %d, JobNr: %d, State: %d, Timeout %d, Starttime: %ld, "
                          "Akttime: %ld\nPassiert doch",
                          m_DevNr, e.index, e.jobNr, e.state, e.timeout,
                          static_cast<long>(e.start), static_cast<long>(now)),
                   job, job.Length);
      }
      RemoveAndStop(e.index, e.jobNr, kJobFailed, trl::TRL40_TIMEOUT);
    }
  } while (NextAsync());
  ResetAsync();
}

void Layer5::SendCountWatch(std::uint32_t now) {
  for (std::int32_t i = 0; i < m_IndexCount; ++i) {
    L5LockGuard lock(*this, "ReadOpenSendCount");
    ConnState* s = State(i);
    bool expired = false;
    // The watch ends with its connection: no answer comes on an index that
    // has none.
    if (s != nullptr && (s->Connected == 0 || (m_Connect[i] <= 0 && m_ConnectTry[i] <= 0)))
      s->OpenSendCount = 0;
    if (s != nullptr && s->OpenSendCount != 0) {
      if (now < s->StartTime) s->StartTime = now;
      expired = now - s->StartTime > static_cast<std::uint32_t>(m_DevTimeout);
      if (expired) {
        trace::DevLine(m_DevNr, kL5TraceModule, kL5TraceLevel,
                       "Dev %d, Index %d: Timeout occured (%d > %d)", m_DevNr, i,
                       static_cast<int>(now - s->StartTime), m_DevTimeout);
      }
    }
    lock.Unlock("ReadOpenSendCount");
    if (!expired) continue;

    Queue* queue = JobQueue(kJobQueueReceive);
    const trl::Result found =
        queue != nullptr ? queue->Find(i, kFuncData, kSubFuncDataReceive, 1, 0)
                         : trl::TRL_ERR_NO_JOB;
    if (static_cast<std::int32_t>(found) < 0) {
      trace::DevLine(m_DevNr, kL5TraceModule, kL5TraceLevel,
                     "Dev %d, Index %d: No pending job found", m_DevNr, i);
      // The watch starts again: the next time-out, and its lines, come one
      // device time-out later, not at every pass.
      lock.Lock("ReadOpenSendCount");
      if (ConnState* w = State(i)) w->StartTime = now;
      lock.Unlock("ReadOpenSendCount");
      continue;
    }
    const JobNr jobNr = MakeJobNr(static_cast<std::int32_t>(found), kJobQueueReceive);
    trace::DevLine(m_DevNr, kL5TraceModule, kL5TraceLevel, "Dev %d, Index %d: Job %x found",
                   m_DevNr, i, static_cast<unsigned>(jobNr));
    lock.Lock("DecOpenSendCount");
    std::uint32_t start = 0;
    std::int32_t openSends = 0;
    if (ConnState* w = State(i)) {
      if (w->OpenSendCount > 0) --w->OpenSendCount;
      start = w->StartTime;
      openSends = w->OpenSendCount;
    }
    Queue* q = nullptr;
    JobRecord* record = nullptr;
    JobRecord job{};
    const bool have = Job(jobNr, q, record, job);
    const std::int32_t answered =
        have && job.ResultWord != nullptr ? *job.ResultWord : job.Length;
    const std::int32_t devTimeout = m_DevTimeout;
    lock.Unlock("DecOpenSendCount");
    if (have) {
      LogTimeout(Format("Dev %d, Index %d, JobNr: %d, Akttime: %d, Starttime: %d, "
                        "DefaultTimeout: %d, OpenSendCount: %d\nPassiert, war doch meine "
                        "Vermutung",
                        m_DevNr, i, jobNr, static_cast<int>(now), static_cast<int>(start),
                        devTimeout, openSends),
                 job, answered);
    }
    RemoveAndStop(i, jobNr, kJobFailed, trl::TRL40_TIMEOUT);
  }
}

}  // namespace comm
