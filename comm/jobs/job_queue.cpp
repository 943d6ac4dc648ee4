/*
 * Keeps a device's jobs in a fixed ring of records and tells their callers when they end. A job
 * enters through Add, which claims a place in the room count and then a slot; Find moves it from
 * queued to started, Change records its state and result, NotifyJob delivers its notification, and
 * Remove gives slot and room back. Records, slot states, head and tail are guarded by the queue
 * lock, the room count by a mutex of its own, so a submitter waiting for room does not hold up the
 * others. A slot with registered waiters outlives its Remove until the last of them calls
 * ReleaseForWaiter.
 */
#include "comm/jobs/job_queue.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "base/trace.h"
#include "base/clock.h"
#include "comm/framework/pass_scope.h"
#include "comm/jobs/posted_copies.h"

namespace comm {

namespace {

// A JobNr keeps the slot in 16 bits.
constexpr std::int32_t kMaxCapacity = 0x10000;

std::uint32_t DevOf(const JobRecord& r) { return ConnNrDevNr(r.ConnNr); }

// The low 32 bits of a handle, for the %08X trace fields: 0x0000000100020304 is traced as
// 00020304.
std::uint32_t Word(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// Compares field by field, not by bytes: in the 64-bit layout bytes 20 to 23, between
// ThreadMessage and hEvent, are padding and may differ between equal notifications.
bool SameNotification(const JobNotification& a, const JobNotification& b) {
  return a.hWnd == b.hWnd && a.WndMessage == b.WndMessage && a.dwThreadID == b.dwThreadID &&
         a.ThreadMessage == b.ThreadMessage && a.hEvent == b.hEvent && a.CB == b.CB;
}

}  // namespace

Queue::Queue(std::int32_t capacity) {
  // The largest capacity, 65536, gives slot 65535 as the highest, which just fits the low 16 bits
  // of a JobNr.
  if (capacity < 1 || capacity > kMaxCapacity) return;
  // The trailing () zeroes the records, so each one starts as kJobFree and FreeForAdd accepts it.
  m_Records.reset(new (std::nothrow) JobRecord[static_cast<std::size_t>(capacity)]());
  m_Slots.reset(new (std::nothrow) SlotState[static_cast<std::size_t>(capacity)]());
  // Both arrays exist or neither does. m_Count is set only after this test, so it never promises
  // records that could not be allocated.
  if (!m_Records || !m_Slots) {
    m_Records.reset();
    m_Slots.reset();
    return;
  }
  m_Count = capacity;
  // One place fewer than there are records: a capacity of 8 admits 7 jobs at a time, and a
  // capacity of 1 admits none.
  m_Room = m_MaxRoom = capacity - 1;
}

Queue::~Queue() = default;

// --- the lock ------------------------------------------------------------------

void Queue::Lock(const char* step) {
  // Counted and traced before the lock is taken, so the depth includes threads that are still
  // waiting, and a thread that gets stuck here has already left its step name in the trace. The
  // lock must allow re-entry by its owner, because FindIn calls Change while holding it.
  const int depth = ++m_LockDepth;
  trace::DevLine(trace::kNoDevice, kLockTraceModule, kLockTraceLevel, "Queue before Lock(%d): %s",
                 depth, step);
  m_Lock.lock();
}

void Queue::Unlock(const char* step) {
  m_Lock.unlock();
  const int depth = --m_LockDepth;
  trace::DevLine(trace::kNoDevice, kLockTraceModule, kLockTraceLevel, "Queue after Unlock(%d): %s",
                 depth, step);
}

// --- room for jobs ----------------------------------------------------------------

bool Queue::TakeRoom(std::uint32_t waitMs) {
  // The predicate is tested again after each wake-up, so a spurious one, or a place that another
  // submitter took first, just continues the wait. A wait of 0 ms takes a place if there is one
  // and otherwise fails at once.
  std::unique_lock<std::mutex> lk(m_RoomLock);
  const auto hasRoom = [this] { return m_Room > 0; };
  if (waitMs == platform::kWaitForever) {
    m_RoomFreed.wait(lk, hasRoom);
  } else if (!m_RoomFreed.wait_for(lk, std::chrono::milliseconds(waitMs), hasRoom)) {
    return false;
  }
  --m_Room;
  return true;
}

void Queue::GiveRoom() {
  {
    std::lock_guard<std::mutex> lk(m_RoomLock);
    // The cap keeps the count from ever passing the number that the constructor allowed.
    if (m_Room < m_MaxRoom) ++m_Room;
  }
  m_RoomFreed.notify_one();
}

// --- records --------------------------------------------------------------------

JobRecord* Queue::Record(std::int32_t slot) {
  return slot >= 0 && slot < m_Count ? &m_Records[static_cast<std::size_t>(slot)] : nullptr;
}

// Turns a record pointer into its slot, or -1 for a pointer that is not the start of one of this
// queue's records. With 176-byte records, an offset of 352 gives slot 2, while 360 leaves a
// remainder of 8 and gives -1. The other methods use this to tell their own records from foreign
// ones.
std::int32_t Queue::SlotOf(const JobRecord* record) const {
  if (m_Count == 0 || record == nullptr) return -1;
  const auto first = reinterpret_cast<std::uintptr_t>(m_Records.get());
  const auto p = reinterpret_cast<std::uintptr_t>(record);
  if (p < first || (p - first) % sizeof(JobRecord) != 0) return -1;
  const std::uintptr_t slot = (p - first) / sizeof(JobRecord);
  return slot < static_cast<std::uintptr_t>(m_Count) ? static_cast<std::int32_t>(slot) : -1;
}

// Copies the whole record under the lock, so its fields belong together even while another thread
// changes the job. A slot out of range yields a zeroed record, whose state reads as kJobFree.
JobRecord Queue::Snapshot(std::int32_t slot) {
  JobRecord copy{};
  QueueLockGuard lock(*this, "Snapshot");
  if (const JobRecord* r = Record(slot)) copy = *r;
  lock.Unlock("Snapshot");
  return copy;
}

std::int32_t Queue::Head() {
  QueueLockGuard lock(*this, "Head");
  const std::int32_t h = m_Head;
  lock.Unlock("Head");
  return h;
}

std::int32_t Queue::Tail() {
  QueueLockGuard lock(*this, "Tail");
  const std::int32_t t = m_Tail;
  lock.Unlock("Tail");
  return t;
}

// A finished job that has not been removed is still held, so its result is not overwritten; a slot
// no longer held is still refused while its state is queued or started. The caller holds the lock
// and passes a slot in range.
bool Queue::FreeForAdd(std::int32_t slot) const {
  const std::int32_t state = m_Records[static_cast<std::size_t>(slot)].State;
  return !m_Slots[static_cast<std::size_t>(slot)].held &&
         (state == kJobFree || JobFinished(state));
}

// --- Add, Remove, Change, Find ---------------------------------------------------

thread_local int Queue::t_CallbackDepth = 0;

// Room is claimed before the lock is taken, since the wait may be long and Remove needs the lock
// to free a slot. The answer is the bare slot, without a queue number, or TRL_ERR_NO_JOB when no
// room came in time.
trl::Result Queue::Add(std::uint32_t waitMs, const JobRecord& job, bool waiterRemoves) {
  if (m_Count < 1 || !TakeRoom(waitMs)) return trl::TRL_ERR_NO_JOB;
  QueueLockGuard lock(*this, "Add");
  std::int32_t slot = -1;
  for (std::int32_t step = 0; step < m_Count; ++step) {
    // Starts at the head and wraps round: with 4 records and the head at 3, the order is 3, 0, 1,
    // 2. Slots still held are passed over, since jobs need not be removed in the order they came.
    const std::int32_t s = (m_Head + step) % m_Count;
    if (FreeForAdd(s)) {
      slot = s;
      break;
    }
  }
  if (slot < 0) {
    // Only a Remove without its Add can get here: the room said otherwise.
    lock.Unlock("Add");
    GiveRoom();
    return trl::TRL_ERR_NO_JOB;
  }
  m_Head = (slot + 1) % m_Count;
  JobRecord& r = m_Records[static_cast<std::size_t>(slot)];
  r = job;
  r.State = kJobQueued;
  r.ErrCode = 0;
  GetJobTimeStamp(r.TimeStamp);
  // With waiterRemoves the job starts with one waiter already counted, so a Remove that comes
  // before that waiter has read the result only marks the slot. Clearing the notified mark keeps
  // the slot's previous job from counting as this one's delivery.
  m_Slots[static_cast<std::size_t>(slot)] = SlotState{true, false, waiterRemoves ? 1 : 0, false};
  const std::int32_t head = m_Head;
  const std::int32_t tail = m_Tail;
  lock.Unlock("Add");
  trace::DevLine(DevOf(job), trace::kAllMasks, trace::kLevelDetail,
                 "Queue::Add: m_Tail: %d, m_Head: %d", tail, head);
  return static_cast<trl::Result>(slot);
}

void Queue::Remove(std::int32_t slot) {
  if (Record(slot) == nullptr) return;
  QueueLockGuard lock(*this, "Remove");
  SlotState& st = m_Slots[static_cast<std::size_t>(slot)];
  if (st.held && st.waiters > 0) {
    // Its waiter still reads it: the slot stays taken until it is done.
    st.removed = true;
    return;
  }
  const bool held = FreeSlot(slot);
  const std::int32_t head = m_Head;
  const std::int32_t tail = m_Tail;
  // Freeing leaves the record's contents in place, but they must be read before the unlock: after
  // it, an Add may put another job here.
  const std::uint32_t devNr = DevOf(m_Records[static_cast<std::size_t>(slot)]);
  lock.Unlock("Remove");
  trace::DevLine(devNr, trace::kAllMasks, trace::kLevelDetail,
                 "Queue::Remove: m_Tail: %d, m_Head: %d", tail, head);
  // Room comes back once per Add: a second Remove of the same job must not
  // let more jobs in than there are records.
  if (held) GiveRoom();
}

// Registers one more reader of the job's record; each true answer needs one ReleaseForWaiter, or
// the slot is never freed. It is false for a slot out of range or no longer held.
bool Queue::KeepForWaiter(std::int32_t slot) {
  if (Record(slot) == nullptr) return false;
  QueueLockGuard lock(*this, "KeepForWaiter");
  SlotState& st = m_Slots[static_cast<std::size_t>(slot)];
  if (!st.held) return false;
  ++st.waiters;
  return true;
}

void Queue::ReleaseForWaiter(std::int32_t slot) {
  if (Record(slot) == nullptr) return;
  bool held = false;
  {
    QueueLockGuard lock(*this, "ReleaseForWaiter");
    SlotState& st = m_Slots[static_cast<std::size_t>(slot)];
    if (st.held && st.waiters > 0) {
      --st.waiters;
      // The tests run left to right, so the slot is freed only by the last waiter and only after a
      // Remove was put off. Without that Remove the job stays held and a later Remove frees it.
      held = st.waiters == 0 && st.removed && FreeSlot(slot);
    }
  }
  if (held) GiveRoom();
}

// Call with the lock held. The answer tells whether the slot was held until now, which decides
// whether its room goes back.
bool Queue::FreeSlot(std::int32_t slot) {
  const bool held = m_Slots[static_cast<std::size_t>(slot)].held;
  m_Slots[static_cast<std::size_t>(slot)].held = false;
  m_Slots[static_cast<std::size_t>(slot)].removed = false;
  if (slot == m_Tail) {
    m_Tail = (m_Tail + 1) % m_Count;
    // Moves the tail on past finished records, up to the head: with tail 2 removed, head 6, slot 3
    // done and slot 4 started, the tail stops at 4.
    while (m_Tail != m_Head && m_Records[static_cast<std::size_t>(m_Tail)].State > kJobStarted) {
      m_Tail = (m_Tail + 1) % m_Count;
    }
  }
  return held;
}

// Hands the result back unchanged in every case, also for a foreign record or a deleted job,
// neither of which it touches. Deleted is final: a late completion cannot turn such a job into a
// done one.
trl::Result Queue::Change(JobRecord* record, std::int32_t state, trl::Result result) {
  if (SlotOf(record) < 0) return result;
  QueueLockGuard lock(*this, "Change");
  if (record->State != kJobDeleted) {
    GetJobTimeStamp(record->TimeStamp);
    if (state == kJobStarted && record->State != kJobStarted) {
      record->StartMs = base::GetMilliSecs();
    } else if (state > kJobStarted && record->State <= kJobStarted) {
      record->EndMs = base::GetMilliSecs();
      // The unsigned difference stays right when the millisecond counter wraps: start 0xFFFFFF00
      // and end 0x00000100 give 512 ms. The limit of 60000 also keeps the value within the 16 bits
      // of wDayOfWeek.
      const std::uint32_t run = std::min(record->EndMs - record->StartMs, kMaxRunTimeMs);
      record->TimeStamp.wDayOfWeek = static_cast<std::uint16_t>(run);
    }
    record->State = state;
    record->ErrCode = result;
  }
  lock.Unlock("Change");
  return result;
}

trl::Result Queue::Find(std::int32_t index, std::int32_t func, std::int32_t subFunc,
                        std::int32_t started) {
  return FindIn(index, func, subFunc, started, false, 0);
}

trl::Result Queue::Find(std::int32_t index, std::int32_t func, std::int32_t subFunc,
                        std::int32_t started, std::int32_t tag) {
  return FindIn(index, func, subFunc, started, true, tag);
}

// Searches all slots from the tail. With started 0 it looks for a job already started, with 1 for
// a queued one, which it claims; a negative index matches any connection. With a tag, a claim
// stores it in the record, and a later search with started 0 accepts only a record with that same
// tag.
trl::Result Queue::FindIn(std::int32_t index, std::int32_t func, std::int32_t subFunc,
                          std::int32_t started, bool withTag, std::int32_t tag) {
  const char* search = withTag ? "Find 3" : "Find 1";
  const char* recheck = withTag ? "Find 3/2" : "Find 1/1";
  if (m_Count < 1) return trl::TRL_ERR_NO_JOB;
  QueueLockGuard lock(*this, search);
  std::int32_t match = -1;
  for (std::int32_t step = 0; step < m_Count && match < 0; ++step) {
    const std::int32_t s = (m_Tail + step) % m_Count;
    JobRecord& r = m_Records[static_cast<std::size_t>(s)];
    if (index >= 0 && ConnNrIndex(r.ConnNr) != index) continue;
    if (r.Func != func || r.SubFunc != subFunc) continue;
    if (started == 0 && r.State == kJobStarted) {
      if (withTag && r.Tag != tag) continue;
      match = s;
    } else if (started == 1 && r.State == kJobQueued) {
      // Claimed in the same locked stretch that found it, so two threads cannot start the same
      // job.
      Change(&r, kJobStarted, 0);
      if (withTag) r.Tag = tag;
      match = s;
    }
  }
  const std::int32_t head = m_Head;
  const std::int32_t tail = m_Tail;
  lock.Unlock(search);
  if (match < 0) return trl::TRL_ERR_NO_JOB;

  // The record may have been changed since the search let go of the lock.
  lock.Lock(recheck);
  const JobRecord& r = m_Records[static_cast<std::size_t>(match)];
  const bool deleted = r.State == kJobDeleted;
  const std::uint32_t devNr = DevOf(r);
  lock.Unlock(recheck);
  if (deleted) {
    trace::DevLine(devNr, trace::kAllMasks, trace::kLevelDetail,
                   "Queue::Find: JOB_ALREADY_DELETED");
    return trl::JOB_ALREADY_DELETED;
  }
  trace::DevLine(devNr, trace::kAllMasks, trace::kLevelDetail,
                 "Queue::Find: m_Tail: %d, m_Head: %d, Ind: %d", tail, head, match);
  return static_cast<trl::Result>(match);
}

// --- notifications -----------------------------------------------------------------

int Queue::Deliver(const JobRecord* record, const JobNotification& n, JobNr jobNr,
                   bool withEvent) {
  // The fields that the traces and the callback need, read under the lock
  // when the record is one of ours (another thread may be changing it).
  // A posted message is read later, when the slot may hold the next job:
  // it points at a copy of the record as it finished.
  const bool posts = n.hWnd != nullptr || n.dwThreadID != 0;
  void* copy = nullptr;
  std::uint32_t connNr = 0;
  std::uint32_t errCode = 0;
  if (SlotOf(record) >= 0) {
    QueueLockGuard lock(*this, "Notify");
    connNr = record->ConnNr;
    errCode = record->ErrCode;
    if (posts) copy = PostedCopy(record, sizeof *record);
    lock.Unlock("Notify");
  } else {
    connNr = record->ConnNr;
    errCode = record->ErrCode;
    if (posts) copy = PostedCopy(record, sizeof *record);
  }
  const std::uint32_t devNr = ConnNrDevNr(connNr);
  // Widened through the unsigned type so that a negative number is not sign-extended: -1 arrives
  // as 0xFFFFFFFF on 64-bit too.
  const auto wParam = static_cast<std::uintptr_t>(static_cast<std::uint32_t>(jobNr));
  const auto lParam = reinterpret_cast<std::intptr_t>(copy);
  int count = 0;
  if (n.CB != nullptr) {
    ++t_CallbackDepth;
    // Runs on this thread after the lock taken above has been released, and gets the live record,
    // not the copy made for posted messages.
    n.CB(connNr, jobNr, const_cast<JobRecord*>(record));
    --t_CallbackDepth;
    ++count;
    trace::DevLine(devNr, trace::kAllMasks, trace::kLevelDetail,
                   "CallBack: JobNr: %d/%X, %08X, Error: %08X", jobNr,
                   static_cast<std::uint32_t>(jobNr), connNr, errCode);
  }
  if (n.hWnd != nullptr) {
    platform::PostToWindow(n.hWnd, n.WndMessage, wParam, lParam);
    ++count;
    trace::DevLine(devNr, trace::kAllMasks, trace::kLevelDetail,
                   "PostMessage: %08X, %d, JobNr: %d/%X, %08X, Error: %08X", Word(n.hWnd),
                   static_cast<int>(n.WndMessage), jobNr, static_cast<std::uint32_t>(jobNr), connNr,
                   errCode);
  }
  if (n.dwThreadID != 0) {
    platform::PostToThread(n.dwThreadID, n.ThreadMessage, wParam, lParam);
    ++count;
    trace::DevLine(devNr, trace::kAllMasks, trace::kLevelDetail,
                   "PostThreadMessage: %08X, %d, JobNr: %d/%X, %08X, Error: %08X", n.dwThreadID,
                   static_cast<int>(n.ThreadMessage), jobNr, static_cast<std::uint32_t>(jobNr),
                   connNr, errCode);
  }
  if (withEvent && platform::IsEventHandle(n.hEvent)) {
    platform::SignalEvent(n.hEvent);
    ++count;
    trace::DevLine(devNr, trace::kAllMasks, trace::kLevelDetail,
                   "SetEvent: JobNr: %d/%X, %08X, Error: %08X", jobNr,
                   static_cast<std::uint32_t>(jobNr), connNr, errCode);
  }
  return count;
}

int Queue::Notify(const JobRecord* record, const JobNotification* notification, JobNr jobNr) {
  if (record == nullptr || notification == nullptr) return 0;
  const JobNotification n = *notification;
  if (SameNotification(n, m_EmptyNotification)) return 0;
  return Deliver(record, n, jobNr, true);
}

int Queue::NotifyJob(JobRecord* record, JobNr jobNr) {
  const std::int32_t slot = SlotOf(record);
  if (slot < 0) return 0;
  QueueLockGuard lock(*this, "Notify");
  const JobNotification n = record->Notification;
  // Set in the same locked stretch that copies the notification. A SetNotification that came
  // earlier is therefore covered by this copy, and one that comes later sees the mark and delivers
  // its own kinds.
  m_Slots[static_cast<std::size_t>(slot)].notified = true;
  lock.Unlock("Notify");
  if (SameNotification(n, m_EmptyNotification)) return 0;
  // The event is left out here and handled below, because the callback or another thread may
  // withdraw it from the record in the meantime.
  int count = Deliver(record, n, jobNr, false);
  if (platform::IsEventHandle(n.hEvent)) {
    // Set under the lock and only while registered: a waiter that cleared
    // its event from the record (under this lock) may close it at once.
    // Inside a pass the set waits for the pass's end and checks
    // the registration again then, under the lock, for this same job.
    lock.Lock("Notify");
    const bool registered = record->Notification.hEvent == n.hEvent;
    const bool deferred =
        registered && PassScope::Defer(&Queue::SetDeferredEvent, this,
                                       static_cast<std::uintptr_t>(static_cast<std::uint32_t>(jobNr)),
                                       reinterpret_cast<std::uintptr_t>(n.hEvent));
    if (registered && !deferred) platform::SignalEvent(n.hEvent);
    const std::uint32_t connNr = record->ConnNr;
    const std::uint32_t errCode = record->ErrCode;
    lock.Unlock("Notify");
    if (deferred) {
      ++count;
    } else if (registered) {
      ++count;
      const std::uint32_t devNr = ConnNrDevNr(connNr);
      trace::DevLine(devNr, trace::kAllMasks, trace::kLevelDetail,
                     "SetEvent: JobNr: %d/%X, %08X, Error: %08X", jobNr,
                     static_cast<std::uint32_t>(jobNr), connNr, errCode);
    }
  }
  return count;
}

// Runs at the end of the pass, so the queue must still exist then. Add clears the notified mark,
// so a new job that has since taken the slot with the same event is not signalled before its own
// end.
void Queue::SetDeferredEvent(void* queue, std::uintptr_t jobNr, std::uintptr_t event) {
  auto* q = static_cast<Queue*>(queue);
  const auto nr = static_cast<JobNr>(static_cast<std::uint32_t>(jobNr));
  const std::int32_t slot = JobNrSlot(nr);
  const auto h = reinterpret_cast<platform::EventHandle>(event);
  QueueLockGuard lock(*q, "Notify");
  const JobRecord* record = q->Record(slot);
  const bool registered = record != nullptr && q->m_Slots[static_cast<std::size_t>(slot)].notified &&
                          record->Notification.hEvent == h;
  if (registered) platform::SignalEvent(h);
  const std::uint32_t connNr = record != nullptr ? record->ConnNr : 0;
  const std::uint32_t errCode = record != nullptr ? record->ErrCode : 0;
  lock.Unlock("Notify");
  if (registered) {
    trace::DevLine(ConnNrDevNr(connNr), trace::kAllMasks, trace::kLevelDetail,
                   "SetEvent: JobNr: %d/%X, %08X, Error: %08X", nr, static_cast<std::uint32_t>(nr),
                   connNr, errCode);
  }
}

trl::Result Queue::SetNotification(JobRecord* record, const JobNotification& n, bool merge,
                                   JobNr jobNr, int* delivered) {
  if (delivered != nullptr) *delivered = 0;
  const std::int32_t slot = SlotOf(record);
  if (slot < 0) return trl::TRL_ERR_BAD_PARAM;
  QueueLockGuard lock(*this, "SetJobNotification");
  JobNotification& cur = record->Notification;
  if (merge) {
    // All conflicts are checked before anything is written, so a refusal changes nothing: if a
    // callback is registered and n brings a callback and an event, the event is not added either.
    if ((n.CB != nullptr && cur.CB != nullptr) ||
        (n.dwThreadID != 0 && cur.dwThreadID != 0) ||
        (platform::IsEventHandle(n.hEvent) && platform::IsEventHandle(cur.hEvent)) ||
        (n.hWnd != nullptr && cur.hWnd != nullptr)) {
      lock.Unlock("SetJobNotification");
      return trl::TRL_ERR_NOTIFICATION_SET;
    }
    if (n.hWnd != nullptr) {
      cur.hWnd = n.hWnd;
      cur.WndMessage = n.WndMessage;
    }
    if (n.dwThreadID != 0) {
      cur.dwThreadID = n.dwThreadID;
      cur.ThreadMessage = n.ThreadMessage;
    }
    if (platform::IsEventHandle(n.hEvent)) cur.hEvent = n.hEvent;
    if (n.CB != nullptr) cur.CB = n.CB;
  } else {
    cur = n;
  }
  // A finished job whose own notification is still to be delivered by its
  // finisher gets the new kinds from there; only one of the two delivers.
  const bool now = JobFinished(record->State) && m_Slots[static_cast<std::size_t>(slot)].notified;
  lock.Unlock("SetJobNotification");
  // Delivers only the kinds in n, not the merged set, so those the finisher has already delivered
  // are not repeated. The lock taken here is released first, as n may hold a callback.
  const int count = now ? Notify(record, &n, jobNr) : 0;
  if (delivered != nullptr) *delivered = count;
  return trl::TRL40_SUCCESS;
}

}  // namespace comm
