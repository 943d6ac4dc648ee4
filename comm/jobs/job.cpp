#include "comm/jobs/job.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "base/device_table.h"
#include "base/layer_paras_sink.h"
#include "base/trace.h"
#include "comm/jobs/job_host.h"
#include "comm/jobs/job_queue.h"
#include "platform/debug_file.h"

namespace comm {

namespace {

// While the layer-5 thread runs a job waiter looks this often whether it
// still does.
constexpr std::uint32_t kThreadCheckMs = 100;

std::uint32_t Word(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// 0 = Sunday, for the Gregorian calendar.
std::uint16_t DayOfWeek(int year, int month, int day) {
  static constexpr int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 1 || month > 12) return 0;
  if (month < 3) year -= 1;
  const int d = (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
  return static_cast<std::uint16_t>(d < 0 ? d + 7 : d);
}

// The layer 5 of an open device: a stack whose top is a layer 5 opened at
// least once. The caller holds the device lock.
JobHost* OpenJobHost(std::uint32_t devNr) {
  JobHost* host = DeviceJobHost(devNr);
  return host != nullptr && host->OpenCount() > 0 ? host : nullptr;
}

// Runs f on the device's open layer 5 with the device lock held, so that
// the check and the use see the same stack: a close takes the stack out of
// the table under that lock and shuts it down only after. Only the device
// lock: a job's notification may run with it held and call back into here,
// so taking the device-table lock here would invert the lock order.
// Failures as DeviceIsOpen.
template <typename F>
trl::Result WithOpenDevice(std::uint32_t devNr, F&& f) {
  if (!base::IsValidDevNr(devNr)) return trl::TRL_ERR_BAD_DEVNR;
  if (!base::DeviceTableStarted()) return trl::TRL_ERR_DEVICE_NOT_OPEN;
  std::lock_guard<std::recursive_mutex> device(base::DeviceLock(devNr));
  JobHost* host = OpenJobHost(devNr);
  if (host == nullptr) return trl::TRL_ERR_DEVICE_NOT_OPEN;
  return f(*host);
}

// A pin on a device's layer 5 (JobHost::Pin), released at the end of scope.
class PinnedHost {
 public:
  PinnedHost() = default;
  explicit PinnedHost(JobHost* host) : m_Host(host) {}
  ~PinnedHost() { Release(); }
  PinnedHost(PinnedHost&& other) noexcept : m_Host(other.m_Host) { other.m_Host = nullptr; }
  PinnedHost& operator=(PinnedHost&&) = delete;
  PinnedHost(const PinnedHost&) = delete;
  PinnedHost& operator=(const PinnedHost&) = delete;

  JobHost* get() const { return m_Host; }
  void Release() {
    if (m_Host != nullptr) m_Host->Unpin();
    m_Host = nullptr;
  }

 private:
  JobHost* m_Host = nullptr;
};

// Pins the device's layer 5 (only an open one when `open`); empty when there
// is none or it is shutting down.
PinnedHost PinHost(std::uint32_t devNr, bool open) {
  if (!base::IsValidDevNr(devNr) || !base::DeviceTableStarted()) return {};
  std::lock_guard<std::recursive_mutex> device(base::DeviceLock(devNr));
  JobHost* host = open ? OpenJobHost(devNr) : DeviceJobHost(devNr);
  return host != nullptr && host->Pin() ? PinnedHost(host) : PinnedHost();
}

// Runs f with the device lock held: on the pinned host when one is given (a
// waiter clearing its notification or reading its result even while the
// device closes), else as WithOpenDevice.
template <typename F>
trl::Result WithJobHost(std::uint32_t devNr, JobHost* pinned, F&& f) {
  if (pinned == nullptr) return WithOpenDevice(devNr, std::forward<F>(f));
  std::lock_guard<std::recursive_mutex> device(base::DeviceLock(devNr));
  return f(*pinned);
}

// The record of a job number the API was given, or null (with the result
// TRL_ERR_BAD_PARAM) for a number AddJob never gives: negative, a queue
// other than 0 and 1, or a slot beyond the queue.
JobRecord* JobRecordOf(JobHost& host, JobNr jobNr, Queue*& queue) {
  queue = nullptr;
  if (jobNr < 0) return nullptr;
  const std::int32_t q = JobNrQueue(jobNr);
  if (q != kJobQueueMain && q != kJobQueueReceive) return nullptr;
  queue = host.JobQueue(q);
  return queue != nullptr ? queue->Record(JobNrSlot(jobNr)) : nullptr;
}

// Waits for a job's event: while the device's layer-5 thread runs, for as
// long as it takes (the thread ends the job at its time-out); once the
// thread has ended, found at the start or during the wait, at most 100 ms
// more, unless the layer is shutting down: the shutdown ends the job while
// the caller's pin holds it, however long stopping the thread took. True
// when the event came.
bool WaitForJobEvent(JobHost& host, platform::EventHandle event) {
  for (;;) {
    if (!host.JobThreadActive() && !host.PinsRefused()) {
      return platform::WaitEvent(event, kEndedThreadWaitMs) == platform::WaitResult::kSignalled;
    }
    switch (platform::WaitEvent(event, kThreadCheckMs)) {
      case platform::WaitResult::kSignalled:
        return true;
      case platform::WaitResult::kFailed:
        return false;
      case platform::WaitResult::kTimeout:
        break;
    }
  }
}

trl::Result GetJobResultCall(std::uint32_t devNr, JobNr jobNr, JobResult* result,
                             JobHost* pinned);
trl::Result WaitForJobCall(std::uint32_t devNr, JobNr jobNr, JobResult* result, JobHost* keptOn);

// The job's result: a finished job's ErrCode, TRL40_TIMEOUT for one still in
// progress, or the failure of TRL_GetJobResult.
trl::Result FinalResult(std::uint32_t devNr, JobNr jobNr, JobResult& result, JobHost* pinned) {
  const trl::Result r = GetJobResultCall(devNr, jobNr, &result, pinned);
  if (trl::Failed(r)) return r;
  return JobFinished(result.State) ? result.ErrCode : trl::TRL40_TIMEOUT;
}

trl::Result SetNotificationCall(const char* name, bool merge, std::uint32_t devNr, JobNr jobNr,
                                const JobNotification* n, JobHost* pinned = nullptr) {
  trace::DevLine(devNr, trace::kAllMasks, trace::kLevelNotifyEntry,
                 "%s( DevNr=%u, JobNr=%d, pN=%08X )", name, devNr, jobNr, Word(n));
  if (n != nullptr) {
    trace::DevLine(devNr, trace::kAllMasks, trace::kLevelNotifyRecord,
                   "pN->hWnd=%08X, pN->WndMessage=%08X, pN->dwThreadID=%08X, "
                   "pN->ThreadMessage=%08X, pN->hEvent=%08X, pN->CB=%08X",
                   Word(n->hWnd), n->WndMessage, n->dwThreadID, n->ThreadMessage, Word(n->hEvent),
                   Word(reinterpret_cast<const void*>(n->CB)));
  }
  const trl::Result r = WithJobHost(devNr, pinned, [&](JobHost& host) -> trl::Result {
    Queue* queue = nullptr;
    JobRecord* record = JobRecordOf(host, jobNr, queue);
    if (record == nullptr || n == nullptr) return trl::TRL_ERR_BAD_PARAM;
    L5LockGuard lock(host, "SetJobMotification");
    const trl::Result set = queue->SetNotification(record, *n, merge, jobNr);
    lock.Unlock("SetJobMotification");
    return set;
  });
  trace::DevLine(devNr, trace::kAllMasks, trace::kLevelNotifyExit,
                 "%s( DevNr=%u, JobNr=%d, pN=%08X ) ==> %08X", name, devNr, jobNr, Word(n), r);
  return r;
}

}  // namespace

bool JobHost::Pin() {
  if (m_PinsRefused.load()) return false;
  ++m_Pins;
  return true;
}

void JobHost::Unpin() { --m_Pins; }

void JobHost::DrainPins(const std::function<void()>& endJobs) {
  // A pinned caller waits for a free record (which ending jobs frees) or
  // for its job's event (which ending its job sets), so the jobs end again
  // on every round.
  constexpr auto kRound = std::chrono::milliseconds(2);
  for (;;) {
    const bool unpinned = m_Pins.load() == 0;
    // The last round runs once no pin is left, so that it sees every job a
    // pinned submission added.
    endJobs();
    if (unpinned) return;
    std::this_thread::sleep_for(kRound);
  }
}

bool HasNotification(const JobNotification& n) {
  return n.hWnd != nullptr || n.dwThreadID != 0 || platform::IsEventHandle(n.hEvent) ||
         n.CB != nullptr;
}

void GetJobTimeStamp(JobTime& out) {
  const platform::LocalTime t = platform::NowLocal();
  out.wYear = static_cast<std::uint16_t>(t.year);
  out.wMonth = static_cast<std::uint16_t>(t.month);
  out.wDayOfWeek = DayOfWeek(t.year, t.month, t.day);
  out.wDay = static_cast<std::uint16_t>(t.day);
  out.wHour = static_cast<std::uint16_t>(t.hour);
  out.wMinute = static_cast<std::uint16_t>(t.minute);
  out.wSecond = static_cast<std::uint16_t>(t.second);
  out.wMilliseconds = static_cast<std::uint16_t>(t.millisecond);
}

std::int32_t EffectiveTimeout(std::int32_t base, std::int32_t t) {
  if (t == -1) return -1;
  if (t == 0 || t == 1) return base;
  if (t < 0) {
    // The magnitude of the most negative value does not fit; it is as long a
    // time-out as there is.
    return t == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max()
                                                         : -t;
  }
  return t;
}

JobHost* DeviceJobHost(std::uint32_t devNr) {
  if (!base::IsValidDevNr(devNr) || !base::DeviceTableStarted()) return nullptr;
  return dynamic_cast<JobHost*>(base::DeviceStack(devNr));
}

trl::Result DeviceIsOpenUnlocked(std::uint32_t devNr) {
  if (!base::IsValidDevNr(devNr)) return trl::TRL_ERR_BAD_DEVNR;
  if (!base::DeviceTableStarted()) return trl::TRL_ERR_DEVICE_NOT_OPEN;
  std::lock_guard<std::recursive_mutex> device(base::DeviceLock(devNr));
  return OpenJobHost(devNr) != nullptr ? trl::TRL40_SUCCESS : trl::TRL_ERR_DEVICE_NOT_OPEN;
}

trl::Result DeviceIsOpen(std::uint32_t devNr) {
  return WithOpenDevice(devNr, [](JobHost&) { return trl::TRL40_SUCCESS; });
}

trl::Result AddJob(std::uint32_t connNr, std::int32_t timeout, std::int32_t userVal,
                   std::int32_t queue, std::int32_t func, std::int32_t subFunc, void* data,
                   std::int32_t length, std::int32_t sap, std::int32_t value2,
                   std::int32_t value1, std::int32_t* resultWord, const std::int32_t* sixValues) {
  const std::uint32_t devNr = ConnNrDevNr(connNr);
  if (!base::IsValidDevNr(devNr)) return trl::TRL_ERR_BAD_DEVNR;
  if (!base::DeviceTableStarted() || base::DeviceStack(devNr) == nullptr) {
    return trl::TRL_ERR_DEVICE_NOT_OPEN;
  }
  return AddJobN(connNr, timeout, userVal, queue, func, subFunc, data, length, sap, value2,
                 value1, resultWord, sixValues, nullptr, 0);
}

trl::Result AddJobN(std::uint32_t connNr, std::int32_t timeout, std::int32_t userVal,
                    std::int32_t queue, std::int32_t func, std::int32_t subFunc, void* data,
                    std::int32_t length, std::int32_t sap, std::int32_t value2,
                    std::int32_t value1, std::int32_t* resultWord,
                    const std::int32_t* sixValues, const JobNotification* notification,
                    std::int32_t finishFlag) {
  const std::uint32_t devNr = ConnNrDevNr(connNr);
  if (!base::IsValidDevNr(devNr)) return trl::TRL_ERR_BAD_DEVNR;
  if (queue != kJobQueueMain && queue != kJobQueueReceive) return trl::TRL_ERR_BAD_PARAM;
  if (!base::DeviceTableStarted()) return trl::TRL_ERR_DEVICE_NOT_OPEN;

  const bool synchronous = timeout > 0 && notification == nullptr;
  platform::EventHandle event = nullptr;
  if (synchronous) {
    event = platform::CreateEventHandle(false, false);
    if (event == nullptr) return trl::TRL_ERR_NO_MEMORY;
  }

  JobRecord job{};
  job.ConnNr = connNr;
  job.UserVal = userVal;
  job.Func = func;
  job.SubFunc = subFunc;
  job.Data = data;
  job.Length = length;
  job.ResultWord = resultWord;
  job.Value1 = value1;
  job.SAP = sap;
  job.Value2 = value2;
  if (sixValues != nullptr) std::memcpy(job.Values, sixValues, sizeof(job.Values));
  job.FinishFlag = finishFlag;
  if (notification != nullptr) {
    job.Notification = *notification;
  } else {
    job.Notification.hEvent = event;
  }

  // The pin keeps the stack alive from here to the end of the call: the
  // wait for a free record and the synchronous wait happen without the
  // device lock (which the jobs' finishers need), and a last close may take
  // the stack out of the table meanwhile; it shuts the stack down only once
  // the pin is gone, ending the job if it is still open by then.
  PinnedHost pinned = PinHost(devNr, false);
  JobHost* host = pinned.get();
  Queue* jobQueue = nullptr;
  if (host != nullptr) {
    std::lock_guard<std::recursive_mutex> device(base::DeviceLock(devNr));
    jobQueue = host->JobQueue(queue);
    job.Timeout = host->GetJobTimeout(JobIndex(func, connNr), timeout);
  }
  // A caller that waits reads its record after the job finished: it stays
  // its own until then, never the next job's.
  const bool waits = timeout > 0;
  const trl::Result slot =
      jobQueue != nullptr ? jobQueue->Add(kAddJobWaitMs, job, waits) : trl::TRL_ERR_NO_JOB;
  if (trl::Failed(slot)) {
    platform::CloseEventHandle(event);
    return host == nullptr ? trl::TRL_ERR_DEVICE_NOT_OPEN : slot;
  }

  const JobNr jobNr = MakeJobNr(static_cast<std::int32_t>(slot), queue);
  trace::DevLine(devNr, trace::kAllMasks, trace::kLevelDetail,
                 "AddJobN for DevNr %u, JobNr %d (%08X), UserVal %d (%08X) with "
                 "Func/SubFunc %d/%d",
                 devNr, jobNr, static_cast<std::uint32_t>(jobNr), userVal,
                 static_cast<std::uint32_t>(userVal), func, subFunc);

  const JobNotification none{};
  if (host->SubmitJob(jobNr) < 0) {
    if (event != nullptr) {
      SetNotificationCall("TRL_SetJobNotification", false, devNr, jobNr, &none, host);
      platform::CloseEventHandle(event);
    }
    if (waits) jobQueue->ReleaseForWaiter(JobNrSlot(jobNr));
    return trl::TRL_ERR_NO_JOB;
  }

  if (timeout <= 0) return static_cast<trl::Result>(jobNr);
  if (!synchronous) {
    JobResult result{};
    return WaitForJobCall(devNr, jobNr, &result, host);
  }

  WaitForJobEvent(*host, event);
  // The event leaves the record before it is closed: a finisher sets it only
  // while it is registered there.
  SetNotificationCall("TRL_SetJobNotification", false, devNr, jobNr, &none, host);
  platform::CloseEventHandle(event);
  JobResult result{};
  const trl::Result r = FinalResult(devNr, jobNr, result, host);
  jobQueue->ReleaseForWaiter(JobNrSlot(jobNr));
  return r;
}

trl::Result TRL_SetJobNotification(std::uint32_t devNr, JobNr jobNr, const JobNotification* n) {
  return SetNotificationCall("TRL_SetJobNotification", false, devNr, jobNr, n);
}

trl::Result TRL_SetJobNotificationEx(std::uint32_t devNr, JobNr jobNr,
                                     const JobNotification* n) {
  return SetNotificationCall("TRL_SetJobNotificationEx", true, devNr, jobNr, n);
}

namespace {

trl::Result GetJobResultCall(std::uint32_t devNr, JobNr jobNr, JobResult* result,
                             JobHost* pinned) {
  trace::DevLine(devNr, trace::kAllMasks, trace::kLevelApiEntry,
                 "TRL_GetJobResult( DevNr=%u, JobNr=%d, pR=%08X )", devNr, jobNr, Word(result));
  const trl::Result r = WithJobHost(devNr, pinned, [&](JobHost& host) -> trl::Result {
    Queue* queue = nullptr;
    JobRecord* record = JobRecordOf(host, jobNr, queue);
    if (record == nullptr || result == nullptr) return trl::TRL_ERR_BAD_PARAM;
    L5LockGuard lock(host, "TRL_GetJobResult");
    QueueLockGuard queueLock(*queue, "TRL_GetJobResult");
    std::memcpy(result, record, sizeof(JobResult));
    queueLock.Unlock("TRL_GetJobResult");
    lock.Unlock("TRL_GetJobResult");
    return trl::TRL40_SUCCESS;
  });
  trace::DevLine(devNr, trace::kAllMasks, trace::kLevelApiExit,
                 "TRL_GetJobResult( DevNr=%u, JobNr=%d, pR=%08X ) ==> %08X", devNr, jobNr,
                 Word(result), r);
  if (r == trl::TRL40_SUCCESS) {
    trace::DevLine(devNr, trace::kAllMasks, trace::kLevelDetail,
                   "pR->State=%d, pR->ErrCode=%08X, pR->SError=%08X, pR->UserVal=%08X",
                   result->State, result->ErrCode, static_cast<std::uint32_t>(result->SError),
                   static_cast<std::uint32_t>(result->UserVal));
  }
  return r;
}

}  // namespace

trl::Result TRL_GetJobResult(std::uint32_t devNr, JobNr jobNr, JobResult* result) {
  return GetJobResultCall(devNr, jobNr, result, nullptr);
}

namespace {

// The result of a job whose record is final: its slot holds no job, so no
// finisher changes it, and the copy is taken before an Add can reuse it.
trl::Result EndedResult(const JobRecord& record, JobResult* result) {
  if (result == nullptr) return trl::TRL40_SUCCESS;
  std::memcpy(result, &record, sizeof(JobResult));
  return JobFinished(result->State) ? result->ErrCode : trl::TRL40_TIMEOUT;
}

// TRL_WaitForJobEx on a pinned layer 5. The waiter reads only its own job:
// the record stays in its slot until the waiter has cleared its event and
// read the result (kept by the caller's Add when `kept`, else here in the
// hold that registers the event), and a slot whose job has already ended
// and gone answers from its final record without a wait.
trl::Result WaitOnHost(std::uint32_t devNr, JobNr jobNr, JobResult* result, JobHost& host,
                       bool kept) {
  Queue* queue = nullptr;
  platform::EventHandle event = nullptr;
  bool ended = false;
  trl::Result r = WithJobHost(devNr, &host, [&](JobHost& h) -> trl::Result {
    JobRecord* record = JobRecordOf(h, jobNr, queue);
    if (record == nullptr) return trl::TRL_ERR_BAD_PARAM;
    if (!kept && !queue->KeepForWaiter(JobNrSlot(jobNr))) {
      ended = true;
      return EndedResult(queue->Snapshot(JobNrSlot(jobNr)), result);
    }
    kept = true;
    event = platform::CreateEventHandle(false, false);
    if (event == nullptr) return trl::TRL_ERR_NO_MEMORY;
    JobNotification wake{};
    wake.hEvent = event;
    return SetNotificationCall("TRL_SetJobNotificationEx", true, devNr, jobNr, &wake, &h);
  });
  if (r == trl::TRL40_SUCCESS && !ended) {
    WaitForJobEvent(host, event);
    const JobNotification none{};
    SetNotificationCall("TRL_SetJobNotification", false, devNr, jobNr, &none, &host);
    r = result != nullptr ? FinalResult(devNr, jobNr, *result, &host) : trl::TRL40_SUCCESS;
  }
  if (event != nullptr) platform::CloseEventHandle(event);
  if (kept && queue != nullptr) queue->ReleaseForWaiter(JobNrSlot(jobNr));
  return r;
}

// TRL_WaitForJobEx; keptOn: the pinned layer 5 whose Add kept the job's
// record for this wait (a job submitted with a notification and a time-out).
trl::Result WaitForJobCall(std::uint32_t devNr, JobNr jobNr, JobResult* result, JobHost* keptOn) {
  trace::DevLine(devNr, trace::kAllMasks, trace::kLevelApiEntry,
                 "TRL_WaitForJobEx( DevNr=%u, JobNr=%d, pR=%08X )", devNr, jobNr, Word(result));
  trl::Result r = DeviceIsOpen(devNr);
  // Pinned for the whole wait, so that the waiter can take its event out of
  // the record even when the device closes meanwhile (its shutdown ends the
  // job and sets the event).
  PinnedHost pinned = r == trl::TRL40_SUCCESS && keptOn == nullptr ? PinHost(devNr, true)
                                                                    : PinnedHost();
  JobHost* host = keptOn != nullptr ? keptOn : pinned.get();
  if (r == trl::TRL40_SUCCESS && host == nullptr) r = trl::TRL_ERR_DEVICE_NOT_OPEN;
  if (r == trl::TRL40_SUCCESS) {
    r = WaitOnHost(devNr, jobNr, result, *host, keptOn != nullptr);
  } else if (keptOn != nullptr) {
    if (Queue* queue = keptOn->JobQueue(JobNrQueue(jobNr))) {
      queue->ReleaseForWaiter(JobNrSlot(jobNr));
    }
  }
  pinned.Release();
  trace::DevLine(devNr, trace::kAllMasks, trace::kLevelApiExit,
                 "TRL_WaitForJobEx( DevNr=%u, JobNr=%d, pR=%08X ) ==> %08X", devNr, jobNr,
                 Word(result), r);
  return r;
}

}  // namespace

trl::Result TRL_WaitForJobEx(std::uint32_t devNr, JobNr jobNr, JobResult* result) {
  return WaitForJobCall(devNr, jobNr, result, nullptr);
}

trl::Result TRL_WaitForJob(std::uint32_t devNr, JobNr jobNr) {
  JobResult result{};
  return TRL_WaitForJobEx(devNr, jobNr, &result);
}

}  // namespace comm
