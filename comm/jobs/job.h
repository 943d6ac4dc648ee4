// Jobs: the records by which the library asks a device's stack for work,
// their numbers and connection numbers, submission (AddJob, AddJobN) and the
// result and notification API. Called by the device API, the SCP front end
// and layer 5; the records reach callers through notifications.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/result_codes.h"
#include "base/trace.h"
#include "platform/event.h"
#include "platform/export.h"
#include "platform/messages.h"

namespace comm {

// --- Job and connection numbers ---------------------------------------------

// slot | (queue << 16); a negative value is a failure, never a job number.
using JobNr = std::int32_t;

// Queue 0 holds every job but the receives, queue 1 the receive jobs.
inline constexpr std::int32_t kJobQueueMain = 0;
inline constexpr std::int32_t kJobQueueReceive = 1;
inline constexpr std::int32_t kJobQueueCount = 2;

// Whether a result that may be a JobNr is one: a queue-1 number has bits in
// 0xFFFF0000 set, so the usual failure test does not apply; failures are
// negative.
constexpr bool IsJobNr(std::uint32_t result) { return static_cast<std::int32_t>(result) >= 0; }

constexpr JobNr MakeJobNr(std::int32_t slot, std::int32_t queue) {
  return static_cast<JobNr>((static_cast<std::uint32_t>(slot) & 0xFFFFu) |
                            (static_cast<std::uint32_t>(queue) << 16));
}
constexpr std::int32_t JobNrSlot(JobNr jobNr) { return jobNr & 0xFFFF; }
constexpr std::int32_t JobNrQueue(JobNr jobNr) { return jobNr >> 16; }

// A connection address in one word: device number (bits 0-9), station
// (10-16), rack (17-19), slot (20-24), connection index (25-30); bit 31 is 0.
// Device-wide jobs pass just the device number.
using ConnNr = std::uint32_t;

inline constexpr std::uint32_t kConnDevNrMask = 0x3FF;
inline constexpr std::uint32_t kConnStationMask = 0x7F;
inline constexpr std::uint32_t kConnRackMask = 0x7;
inline constexpr std::uint32_t kConnSlotMask = 0x1F;
inline constexpr std::uint32_t kConnIndexMask = 0x3F;

// Each field is cut to its width, so that a wrong value never spills into
// its neighbours.
constexpr ConnNr MakeConnNr(std::uint32_t devNr, std::uint32_t station = 0,
                            std::uint32_t rack = 0, std::uint32_t slot = 0,
                            std::uint32_t index = 0) {
  return (devNr & kConnDevNrMask) | ((station & kConnStationMask) << 10) |
         ((rack & kConnRackMask) << 17) | ((slot & kConnSlotMask) << 20) |
         ((index & kConnIndexMask) << 25);
}
constexpr std::uint32_t ConnNrDevNr(ConnNr c) { return c & kConnDevNrMask; }
constexpr std::uint32_t ConnNrStation(ConnNr c) { return (c >> 10) & kConnStationMask; }
constexpr std::uint32_t ConnNrRack(ConnNr c) { return (c >> 17) & kConnRackMask; }
constexpr std::uint32_t ConnNrSlot(ConnNr c) { return (c >> 20) & kConnSlotMask; }
constexpr std::int32_t ConnNrIndex(ConnNr c) {
  return static_cast<std::int32_t>((c >> 25) & kConnIndexMask);
}

// --- Job functions (Func, SubFunc) that layer 5 carries out -------------------

inline constexpr std::int32_t kFuncDialUp = 3;
inline constexpr std::int32_t kFuncHangUp = 4;
inline constexpr std::int32_t kFuncInitAdapter = 5;
inline constexpr std::int32_t kFuncExitAdapter = 6;
inline constexpr std::int32_t kFuncLifeList = 7;
inline constexpr std::int32_t kFuncDirectPLC = 8;
inline constexpr std::int32_t kFuncBusParas = 9;
inline constexpr std::int32_t kFuncSlaveDiagnosis = 10;
inline constexpr std::int32_t kFuncSetSlaveAddress = 11;
inline constexpr std::int32_t kFuncFdl = 12;
inline constexpr std::int32_t kSubFuncFdlSRD = 3;
inline constexpr std::int32_t kSubFuncFdlActivateSAP = 11;
inline constexpr std::int32_t kSubFuncFdlDeactivateSAP = 13;
inline constexpr std::int32_t kFuncConnect = 21;
inline constexpr std::int32_t kFuncConnect2 = 22;  // treated like 21 wherever a connect is recognised
inline constexpr std::int32_t kFuncDisconnect = 23;
// A disconnect for every user the index counts (the caller gives its
// connection up altogether), not for one.
inline constexpr std::int32_t kSubFuncDisconnectAll = 1;
inline constexpr std::int32_t kFuncData = 24;
inline constexpr std::int32_t kSubFuncDataSet = 1;
inline constexpr std::int32_t kSubFuncDataSend = 3;
inline constexpr std::int32_t kSubFuncDataReceive = 4;

// The data of a data-set job (24/1) start with a 4-byte header: the tag
// (write or read), the two address bytes and the length. A write sends the
// header and its data, the job's length; a read sends the header alone, and
// its job's length is the room for the answer that comes back into the data.
inline constexpr std::int32_t kDataSetHeader = 4;
inline constexpr std::uint8_t kDataSetWriteTag = 0x5F;
inline constexpr std::uint8_t kDataSetReadTag = 0x5E;

// The bytes a data-set job sends.
constexpr std::int32_t DataSetSendLength(const std::uint8_t* data, std::int32_t length) {
  return data != nullptr && length >= kDataSetHeader && data[0] == kDataSetReadTag
             ? kDataSetHeader
             : length;
}

constexpr bool IsConnectFunc(std::int32_t func) {
  return func == kFuncConnect || func == kFuncConnect2;
}

// The queue a job goes to: the receives to queue 1, everything else to 0.
constexpr std::int32_t JobQueueFor(std::int32_t func, std::int32_t subFunc) {
  return func == kFuncData && subFunc == kSubFuncDataReceive ? kJobQueueReceive : kJobQueueMain;
}

// The connection index a job belongs to: ConnNr bits 25-30 for FDL
// functions and for connect and above, -1 (device-wide) for the others.
constexpr std::int32_t JobIndex(std::int32_t func, ConnNr connNr) {
  return func == kFuncFdl || func >= kFuncConnect ? ConnNrIndex(connNr) : -1;
}

// --- Records -----------------------------------------------------------------

// Job states.
inline constexpr std::int32_t kJobFree = 0;
inline constexpr std::int32_t kJobQueued = 2;
inline constexpr std::int32_t kJobStarted = 3;
inline constexpr std::int32_t kJobDone = 4;
inline constexpr std::int32_t kJobFailed = 5;
inline constexpr std::int32_t kJobDeleted = 6;

constexpr bool JobInProgress(std::int32_t state) { return state >= 1 && state <= 3; }
constexpr bool JobFinished(std::int32_t state) { return state >= kJobDone; }

// The run time that a finished job's time stamp carries, at most.
inline constexpr std::uint32_t kMaxRunTimeMs = 60000;

// Local time of a job's last state change, in the layout of the Windows
// SYSTEMTIME, except that wDayOfWeek holds the run time in ms once the job
// has finished.
struct JobTime {
  std::uint16_t wYear;
  std::uint16_t wMonth;
  std::uint16_t wDayOfWeek;  // 0 = Sunday
  std::uint16_t wDay;
  std::uint16_t wHour;
  std::uint16_t wMinute;
  std::uint16_t wSecond;
  std::uint16_t wMilliseconds;
};
static_assert(sizeof(JobTime) == 16);

struct JobRecord;

// A job's callback: (ConnNr, JobNr, the job record), on the thread that
// finishes the job.
using JobCallback = void(PLATFORM_STDCALL*)(std::uint32_t connNr, JobNr jobNr, JobRecord* job);

// How a job's caller wants to hear that it finished; any of the kinds, all
// zero for none. An event of -1 counts as none.
struct JobNotification {
  platform::WindowHandle hWnd;
  std::uint32_t WndMessage;
  std::uint32_t dwThreadID;
  std::uint32_t ThreadMessage;
  platform::EventHandle hEvent;
  JobCallback CB;
};

// The head of every job record, and what TRL_GetJobResult copies out.
struct JobResult {
  std::int32_t State;
  std::uint32_t ErrCode;
  JobTime TimeStamp;
  std::int32_t SError;  // 0 in this system
  std::int32_t UserVal;
};
static_assert(sizeof(JobResult) == 32);

// A job as it sits in its queue. It crosses the DLL boundary by pointer (the
// callback's argument, a posted message's lParam), so its layout is that of
// the platform's C compilers for the field list: 32-bit fields throughout,
// pointer-sized fields naturally aligned.
struct JobRecord {
  std::int32_t State;
  std::uint32_t ErrCode;
  JobTime TimeStamp;
  std::int32_t SError;
  std::int32_t UserVal;
  std::uint32_t ConnNr;
  std::int32_t Func;
  std::int32_t SubFunc;
  void* Data;               // request to send, or the area for the answer
  std::int32_t Length;      // request length, or size of the answer area
  std::int32_t* ResultWord; // a failing connect sets it to -1
  std::int32_t Value1;
  std::int32_t SAP;         // FDL 12/11 and 12/13: the SAP number
  std::int32_t Value2;
  std::int32_t AnswerLength;
  std::int32_t Timeout;     // effective time-out in ms, -1 none
  std::int32_t Tag;         // FDL SRD: the station the answer must come from
  JobNotification Notification;
  std::uint32_t StartMs;    // GetMilliSecs when the job entered state 3
  std::uint32_t EndMs;      // GetMilliSecs when it finished
  std::int32_t FinishFlag;
  std::int32_t Values[6];
};

// The layout per bitness: 32-bit (140 bytes) and 64-bit (176 bytes).
namespace job_layout {
constexpr bool k64 = sizeof(void*) == 8;
constexpr std::size_t Pick(std::size_t at32, std::size_t at64) { return k64 ? at64 : at32; }
}  // namespace job_layout
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8);
static_assert(sizeof(JobNotification) == job_layout::Pick(24, 40));
static_assert(offsetof(JobNotification, WndMessage) == job_layout::Pick(4, 8));
static_assert(offsetof(JobNotification, dwThreadID) == job_layout::Pick(8, 12));
static_assert(offsetof(JobNotification, ThreadMessage) == job_layout::Pick(12, 16));
static_assert(offsetof(JobNotification, hEvent) == job_layout::Pick(16, 24));
static_assert(offsetof(JobNotification, CB) == job_layout::Pick(20, 32));
static_assert(offsetof(JobRecord, ErrCode) == 4 && offsetof(JobRecord, TimeStamp) == 8 &&
              offsetof(JobRecord, SError) == 24 && offsetof(JobRecord, UserVal) == 28);
static_assert(offsetof(JobRecord, ConnNr) == 32 && offsetof(JobRecord, Func) == 36 &&
              offsetof(JobRecord, SubFunc) == 40);
static_assert(offsetof(JobRecord, Data) == job_layout::Pick(44, 48));
static_assert(offsetof(JobRecord, Length) == job_layout::Pick(48, 56));
static_assert(offsetof(JobRecord, ResultWord) == job_layout::Pick(52, 64));
static_assert(offsetof(JobRecord, Value1) == job_layout::Pick(56, 72));
static_assert(offsetof(JobRecord, SAP) == job_layout::Pick(60, 76));
static_assert(offsetof(JobRecord, Value2) == job_layout::Pick(64, 80));
static_assert(offsetof(JobRecord, AnswerLength) == job_layout::Pick(68, 84));
static_assert(offsetof(JobRecord, Timeout) == job_layout::Pick(72, 88));
static_assert(offsetof(JobRecord, Tag) == job_layout::Pick(76, 92));
static_assert(offsetof(JobRecord, Notification) == job_layout::Pick(80, 96));
static_assert(offsetof(JobRecord, StartMs) == job_layout::Pick(104, 136));
static_assert(offsetof(JobRecord, EndMs) == job_layout::Pick(108, 140));
static_assert(offsetof(JobRecord, FinishFlag) == job_layout::Pick(112, 144));
static_assert(offsetof(JobRecord, Values) == job_layout::Pick(116, 148));
static_assert(sizeof(JobRecord) == job_layout::Pick(140, 176));

// True when the notification names at least one kind.
bool HasNotification(const JobNotification& n);

// The current local time as a SYSTEMTIME.
void GetJobTimeStamp(JobTime& out);

// --- Time-outs ------------------------------------------------------------------

// The device time-out unless the device's parameters say otherwise.
inline constexpr std::int32_t kDefaultDeviceTimeoutMs = 30000;

// A job's effective time-out from the caller's t and the base (the
// index's default time-out, or the device time-out for a device-wide job):
// -1 stays -1 (never), 0 and 1 give the base, other negative values their
// magnitude, anything else itself. Layer 5's GetJobTimeout applies it.
std::int32_t EffectiveTimeout(std::int32_t base, std::int32_t t);

// The lock-trace class: the lock and unlock lines of the job queues and of
// layer 5, written only when the timing-detail bits are on.
inline constexpr std::uint32_t kLockTraceModule = trace::kModTiming;
inline constexpr std::uint32_t kLockTraceLevel = trace::kLevelTiming;

// The layer-5 trace class (its lines, frame dumps and event lines): any
// module and level bit of the device.
inline constexpr std::uint32_t kL5TraceModule = trace::kAllMasks;
inline constexpr std::uint32_t kL5TraceLevel = trace::kAllMasks;

// How long a free record is waited for.
inline constexpr std::uint32_t kAddJobWaitMs = 2500;
// How long a job waiter waits once the device's layer-5 thread has ended.
inline constexpr std::uint32_t kEndedThreadWaitMs = 100;

// --- The API ---------------------------------------------------------------------

// Submits a job to the device in ConnNr bits 0-9 without a notification.
// A time-out above 0 makes the call synchronous: it answers the job's
// ErrCode, or TRL40_TIMEOUT when the wait ended with the job still in
// progress. Otherwise it answers the JobNr (test it with IsJobNr: numbers of
// queue 1 look like failures to trl::Failed). Failures: 0xFFF00002 (device
// number above 255), 0xFFF00007 (no stack), 0xFFF00001 (queue other than 0
// or 1), 0xFFF50000 (no free record within 2,500 ms).
trl::Result AddJob(std::uint32_t connNr, std::int32_t timeout, std::int32_t userVal,
                   std::int32_t queue, std::int32_t func, std::int32_t subFunc,
                   void* data = nullptr, std::int32_t length = 0, std::int32_t sap = 0,
                   std::int32_t value2 = 0, std::int32_t value1 = 0,
                   std::int32_t* resultWord = nullptr, const std::int32_t* sixValues = nullptr);

// AddJob with the job's own notification (null: none) and the finish flag
// that makes layer 5 call its job-end hook.
trl::Result AddJobN(std::uint32_t connNr, std::int32_t timeout, std::int32_t userVal,
                    std::int32_t queue, std::int32_t func, std::int32_t subFunc, void* data,
                    std::int32_t length, std::int32_t sap, std::int32_t value2,
                    std::int32_t value1, std::int32_t* resultWord,
                    const std::int32_t* sixValues, const JobNotification* notification,
                    std::int32_t finishFlag);

// Replaces the job's whole notification; a job that has finished is
// notified at once with the new one, on the calling thread and with the
// device lock held (so a callback must not wait for other jobs).
trl::Result TRL_SetJobNotification(std::uint32_t devNr, JobNr jobNr, const JobNotification* n);
// Adds the kinds given; 0xFFF00018, changing nothing, when one of them is
// already registered.
trl::Result TRL_SetJobNotificationEx(std::uint32_t devNr, JobNr jobNr, const JobNotification* n);
trl::Result TRL_GetJobResult(std::uint32_t devNr, JobNr jobNr, JobResult* result);
// Waits for the job: without limit while the device's layer-5 thread runs
// (the job's time-out ends it), 100 ms once that thread has ended.
trl::Result TRL_WaitForJobEx(std::uint32_t devNr, JobNr jobNr, JobResult* result);
trl::Result TRL_WaitForJob(std::uint32_t devNr, JobNr jobNr);

// 0 when the device has a stack whose layer 5 is open; 0xFFF00002 for a
// number above 255, 0xFFF00007 otherwise. Both forms take only the device
// lock: stacks enter and leave the table under it, and a job's notification
// may call here with the device lock held, so the device-table lock (taken
// before the device lock) must not be. The Unlocked form stays for the
// device close, which holds the table lock.
trl::Result DeviceIsOpen(std::uint32_t devNr);
trl::Result DeviceIsOpenUnlocked(std::uint32_t devNr);

}  // namespace comm
