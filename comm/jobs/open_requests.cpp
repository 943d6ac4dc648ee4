/*
 * Keeps two bounded arrays of open jobs, one synchronous and one asynchronous, each with a count
 * of used slots and a cursor for walks. Adding writes at the end, removing closes the gap, and the
 * time-out and current-entry calls work on the slot under the cursor. One mutex guards both lists
 * and is not recursive: the public methods take it directly or through Remove, First and Next,
 * while Current and TimedOutAtCursor expect their caller to hold it. A walk is made of separately
 * locked calls, so a list may change between two steps.
 */
#include "comm/jobs/open_requests.h"

#include "base/trace.h"
#include "base/clock.h"

namespace comm {

namespace {

// Half the range of the millisecond clock: a start further ahead than this
// is in the past, reached through the wrap.
constexpr std::uint32_t kFutureWindow = 0x80000000u;

// The first JobNr of queue 1.
constexpr std::int32_t kFirstAsyncJobNr = 0x10000;

// Differs from a cleared slot, whose index and JobNr are 0: both are -1 here, so that "no entry"
// is not taken for connection 0.
constexpr OpenRequest kNoEntry{0, -1, -1, 0, 0, 0};

}  // namespace

// Example across the wrap: start 0xFFFFFFF0 and now 0x10 give 0x20, 32 ms, so a time-out of 31 has
// run out and one of 32 has not. A start 5 ms after now gives 0xFFFFFFFB, which lies above the
// window and is no time-out.
bool OpenRequestTimedOut(std::uint32_t now, std::uint32_t start, std::int32_t timeout) {
  if (timeout < 0) return false;
  const std::uint32_t elapsed = now - start;
  if (elapsed >= kFutureWindow) return false;
  return elapsed > static_cast<std::uint32_t>(timeout);
}

OR::OR(std::int32_t devNr) : m_TraceDevNr(devNr) {}

OR::~OR() = default;

bool OR::AddOpenReq(std::int32_t index, std::int32_t jobNr, std::int32_t state,
                    std::int32_t timeout) {
  // Read before the lock is taken, so time spent waiting for the lock counts against the job's
  // time-out.
  const std::uint32_t now = base::GetMilliSecs();
  std::lock_guard<std::mutex> lk(m_Lock);
  // 0xFFFF still goes to the synchronous list and 0x10000 to the asynchronous one; a negative
  // JobNr counts as synchronous.
  List& list = jobNr >= kFirstAsyncJobNr ? m_Async : m_Sync;
  if (list.count >= list.capacity) return false;
  list.entries[list.count++] = OpenRequest{state, index, jobNr, 0, now, timeout};
  return true;
}

// Searches, closes the gap and corrects the cursor under one lock. With the cursor at 3, removing
// entry 1 lowers it to 2; removing entry 3 itself leaves the number 3, which then stands for the
// successor, or for no entry if it was the last.
bool OR::Remove(List& list, bool async, std::int32_t index, std::int32_t jobNr) {
  const char* name = async ? "RemoveOpenReqAsync" : "RemoveOpenReqSync";
  const std::uint32_t dev = TraceDev();
  std::lock_guard<std::mutex> lk(m_Lock);
  trace::DevLine(dev, trace::kAllMasks, trace::kLevelDetail,
                 "%s: Trying to remove Job %X for Index %d, open reqs: %d", name,
                 static_cast<std::uint32_t>(jobNr), index, list.count);
  for (std::int32_t i = 0; i < list.count; ++i) {
    const OpenRequest& e = list.entries[i];
    // The wildcard belongs to the stored entry: a stored 63 matches a call for index 5, but a call
    // for 63 does not match a stored 5.
    const bool indexMatches = e.index == index || (async && e.index == kAnyIndex);
    if (!indexMatches || e.jobNr != jobNr) continue;
    trace::DevLine(dev, trace::kAllMasks, trace::kLevelDetail,
                   "%s: Removing Job %X for Index %d, open reqs: %d", name,
                   static_cast<std::uint32_t>(jobNr), index, list.count);
    // Moving the later entries down keeps the order of arrival: with 4 entries and i = 1, slots 2
    // and 3 move to 1 and 2, and slot 3 is cleared. From here on e no longer names the removed
    // request, so the trace below uses the arguments.
    for (std::int32_t j = i; j + 1 < list.count; ++j) list.entries[j] = list.entries[j + 1];
    list.entries[list.count - 1] = OpenRequest{};
    --list.count;
    // A walk standing behind the removed entry stays on the entry it was on.
    if (i < list.cursor) --list.cursor;
    trace::DevLine(dev, trace::kAllMasks, trace::kLevelDetail,
                   "%s: Job %X for Index %d removed, %d Jobs remaining (%d)", name,
                   static_cast<std::uint32_t>(jobNr), index, list.count, list.cursor);
    return true;
  }
  // Asked once up front to spare the loop when the trace is off. The lock is still held, so the
  // dump shows the list exactly as it was searched.
  if (trace::Wanted(dev, trace::kAllMasks, trace::kLevelEvent)) {
    trace::DevLine(dev, trace::kAllMasks, trace::kLevelEvent,
                   "!!! ERROR ERROR !!!\n%s: Job %X for Index %d not removed (%d)\n", name,
                   static_cast<std::uint32_t>(jobNr), index, list.count);
    if (list.count == 0) {
      trace::DevLine(dev, trace::kAllMasks, trace::kLevelEvent, "%s: No entrys found!", name);
    }
    for (std::int32_t i = 0; i < list.count; ++i) {
      trace::DevLine(dev, trace::kAllMasks, trace::kLevelEvent, "Entry %d: Job %X for Index %d", i,
                     static_cast<std::uint32_t>(list.entries[i].jobNr), list.entries[i].index);
    }
  }
  return false;
}

bool OR::RemoveOpenReqSync(std::int32_t index, std::int32_t jobNr) {
  return Remove(m_Sync, false, index, jobNr);
}

bool OR::RemoveOpenReqAsync(std::int32_t index, std::int32_t jobNr) {
  return Remove(m_Async, true, index, jobNr);
}

// The caller holds m_Lock. A cursor of -1 (no walk) or one past the entries is no time-out.
bool OR::TimedOutAtCursor(const List& list, std::uint32_t now) const {
  if (list.cursor < 0 || list.cursor >= list.count) return false;
  const OpenRequest& e = list.entries[list.cursor];
  return OpenRequestTimedOut(now, e.start, e.timeout);
}

bool OR::TimeoutSync(std::uint32_t now) {
  std::lock_guard<std::mutex> lk(m_Lock);
  if (!TimedOutAtCursor(m_Sync, now)) return false;
  const std::uint32_t dev = TraceDev();
  if (trace::Wanted(dev, trace::kAllMasks, trace::kLevelDetail)) {
    trace::DevLine(dev, trace::kAllMasks, trace::kLevelDetail,
                   "TimeoutSync: AktTime: %d, AktIndSync: %d, AktOpenReqsSync: %d",
                   static_cast<int>(now), m_Sync.cursor, m_Sync.count);
    for (std::int32_t i = 0; i < m_Sync.count; ++i) {
      trace::DevLine(dev, trace::kAllMasks, trace::kLevelDetail,
                     "TimeoutSync %d: StartTime: %d, Timeout: %d", i,
                     static_cast<int>(m_Sync.entries[i].start), m_Sync.entries[i].timeout);
    }
  }
  return true;
}

bool OR::TimeoutAsync(std::uint32_t now) {
  std::lock_guard<std::mutex> lk(m_Lock);
  return TimedOutAtCursor(m_Async, now);
}

bool OR::HasQueuedSync(std::int32_t index) {
  std::lock_guard<std::mutex> lk(m_Lock);
  for (std::int32_t i = 0; i < m_Sync.count; ++i) {
    if (m_Sync.entries[i].index == index && m_Sync.entries[i].state == 2) return true;
  }
  return false;
}

bool OR::HasSync(std::int32_t index) {
  std::lock_guard<std::mutex> lk(m_Lock);
  for (std::int32_t i = 0; i < m_Sync.count; ++i) {
    if (m_Sync.entries[i].index == index) return true;
  }
  return false;
}

bool OR::AnyQueuedSync() {
  std::lock_guard<std::mutex> lk(m_Lock);
  for (std::int32_t i = 0; i < m_Sync.count; ++i) {
    if (m_Sync.entries[i].state == 2) return true;
  }
  return false;
}

// On an empty list an old cursor value stays, so the caller has to go by the result.
bool OR::First(List& list) {
  std::lock_guard<std::mutex> lk(m_Lock);
  if (list.count == 0) return false;
  list.cursor = 0;
  return true;
}

// The step off the last entry still answers true: with 2 entries the cursor goes 0, 1, 2, and the
// call after that answers false. True therefore does not promise an entry; at 2, Current gives
// kNoEntry. From -1 the first call moves to entry 0.
bool OR::Next(List& list) {
  std::lock_guard<std::mutex> lk(m_Lock);
  if (list.cursor >= list.count) return false;
  ++list.cursor;
  return true;
}

bool OR::FirstSync() { return First(m_Sync); }
bool OR::NextSync() { return Next(m_Sync); }
bool OR::FirstAsync() { return First(m_Async); }
bool OR::NextAsync() { return Next(m_Async); }

void OR::ResetSync() {
  std::lock_guard<std::mutex> lk(m_Lock);
  m_Sync.cursor = -1;
}

void OR::ResetAsync() {
  std::lock_guard<std::mutex> lk(m_Lock);
  m_Async.cursor = -1;
}

// Works by search, not by the cursor, so it leaves a walk alone. The time-out goes on counting
// from the old start until SetCurrentSync writes a new one.
bool OR::RequeueSync(std::int32_t index, std::int32_t jobNr) {
  std::lock_guard<std::mutex> lk(m_Lock);
  for (std::int32_t i = 0; i < m_Sync.count; ++i) {
    OpenRequest& e = m_Sync.entries[i];
    if (e.index != index || e.jobNr != jobNr) continue;
    e.state = 2;
    return true;
  }
  return false;
}

void OR::SetCurrentSync(std::int32_t state, std::uint32_t start) {
  std::lock_guard<std::mutex> lk(m_Lock);
  // A removal since the last cursor call can have shortened the list, so the range is tested again
  // before writing.
  if (m_Sync.cursor < 0 || m_Sync.cursor >= m_Sync.count) return;
  m_Sync.entries[m_Sync.cursor].state = state;
  m_Sync.entries[m_Sync.cursor].start = start;
}

// The caller holds m_Lock. The result is a copy, which stays valid when the lock is left and the
// slots shift.
OpenRequest OR::Current(const List& list) const {
  if (list.cursor < 0 || list.cursor >= list.count) return kNoEntry;
  return list.entries[list.cursor];
}

OpenRequest OR::CurrentSync() {
  std::lock_guard<std::mutex> lk(m_Lock);
  return Current(m_Sync);
}

OpenRequest OR::CurrentAsync() {
  std::lock_guard<std::mutex> lk(m_Lock);
  return Current(m_Async);
}

std::int32_t OR::SyncCount() {
  std::lock_guard<std::mutex> lk(m_Lock);
  return m_Sync.count;
}

std::int32_t OR::AsyncCount() {
  std::lock_guard<std::mutex> lk(m_Lock);
  return m_Async.count;
}

bool OR::RequestsOpen() {
  std::lock_guard<std::mutex> lk(m_Lock);
  return m_Sync.count > 0 || m_Async.count > 0;
}

}  // namespace comm
