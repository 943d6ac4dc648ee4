// The layer-5 thread's lists of the jobs it was told about and that have not
// finished: one for the jobs of queue 0, one for the receive jobs of queue 1.
// The thread walks them to start jobs and to find those whose time-out ran
// out; whoever finishes a job takes it off. One of the bases of layer 5.
#pragma once

#include <cstdint>
#include <mutex>

#include "base/trace.h"

namespace comm {

// One open request.
struct OpenRequest {
  std::int32_t state;    // 2 queued, 3 started
  std::int32_t index;    // connection index, -1 device-wide
  std::int32_t jobNr;
  std::int32_t reserved;
  std::uint32_t start;   // GetMilliSecs when added, or when started
  std::int32_t timeout;  // ms; -1 none
};
static_assert(sizeof(OpenRequest) == 24);

// The time-out test of an open request at the time now (GetMilliSecs): the
// time since start, an unsigned difference so that it stays right when the
// millisecond clock wraps, is above the time-out. A start up to half the
// clock's range after now lies in the future and is no time-out; a
// negative time-out (-1: none) never runs out.
bool OpenRequestTimedOut(std::uint32_t now, std::uint32_t start, std::int32_t timeout);

class OR {
 public:
  static constexpr std::int32_t kSyncCapacity = 512;
  static constexpr std::int32_t kAsyncCapacity = 128;
  // An asynchronous entry recorded with this index matches any index.
  static constexpr std::int32_t kAnyIndex = 63;

  // The device number only chooses the device mask of the trace lines.
  explicit OR(std::int32_t devNr);
  virtual ~OR();
  OR(const OR&) = delete;
  OR& operator=(const OR&) = delete;

  // Appends an entry, started now: to the asynchronous list for a JobNr of
  // queue 1 (0x10000 and above), else to the synchronous list. A full list
  // drops it (false).
  bool AddOpenReq(std::int32_t index, std::int32_t jobNr, std::int32_t state,
                  std::int32_t timeout);
  // Takes the first entry with this index and JobNr off its list, keeping a
  // walk in progress on the same entry. False (with an error trace) when
  // there is none. In the asynchronous list an entry with index 63 matches
  // any index.
  bool RemoveOpenReqSync(std::int32_t index, std::int32_t jobNr);
  bool RemoveOpenReqAsync(std::int32_t index, std::int32_t jobNr);

  // Whether the entry at the cursor has run out of time at now.
  bool TimeoutSync(std::uint32_t now);
  bool TimeoutAsync(std::uint32_t now);
  // Whether a synchronous entry of that index is queued (state 2).
  bool HasQueuedSync(std::int32_t index);
  // Whether any synchronous entry of that index is open, queued or started.
  bool HasSync(std::int32_t index);
  // Whether any synchronous entry waits to be started.
  bool AnyQueuedSync();

  // Walks: First (false, changing nothing, on an empty list), Next (false
  // once the cursor has passed the last entry), Reset (no walk).
  bool FirstSync();
  bool NextSync();
  void ResetSync();
  bool FirstAsync();
  bool NextAsync();
  void ResetAsync();

  // Puts the synchronous entry of that index and JobNr back to queued
  // (state 2), its start kept: a job that could not start after all. False
  // when there is none.
  bool RequeueSync(std::int32_t index, std::int32_t jobNr);
  // Sets state and start of the synchronous entry at the cursor (nothing
  // when the cursor is on no entry).
  void SetCurrentSync(std::int32_t state, std::uint32_t start);
  // The entry at the cursor; {state 0, JobNr -1, index -1} when the cursor
  // is on no entry.
  OpenRequest CurrentSync();
  OpenRequest CurrentAsync();

  std::int32_t SyncCount();
  std::int32_t AsyncCount();
  // Whether either list holds an entry.
  bool RequestsOpen();

 private:
  struct List {
    OpenRequest* entries;
    std::int32_t count;
    std::int32_t capacity;
    std::int32_t cursor;
  };

  bool Remove(List& list, bool async, std::int32_t index, std::int32_t jobNr);
  bool First(List& list);
  bool Next(List& list);
  OpenRequest Current(const List& list) const;
  bool TimedOutAtCursor(const List& list, std::uint32_t now) const;
  // The device of the trace lines; none for a negative number.
  std::uint32_t TraceDev() const {
    return m_TraceDevNr >= 0 ? static_cast<std::uint32_t>(m_TraceDevNr) : trace::kNoDevice;
  }

  std::int32_t m_TraceDevNr;
  OpenRequest m_SyncEntries[kSyncCapacity] = {};
  OpenRequest m_AsyncEntries[kAsyncCapacity] = {};
  List m_Sync{m_SyncEntries, 0, kSyncCapacity, -1};
  List m_Async{m_AsyncEntries, 0, kAsyncCapacity, -1};
  // A leaf lock for both lists.
  std::mutex m_Lock;
};

}  // namespace comm
