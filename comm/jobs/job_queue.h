// A device's job queue: a fixed ring of job records that layer 5 owns (one
// for every job but the receives, one for the receives). Job submission adds
// records, layer 5 and the lower layers' answers find and change them, and
// finishing a job delivers its notification and frees its record.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/result_codes.h"
#include "comm/jobs/job.h"
#include "comm/jobs/step_lock_guard.h"

namespace comm {

class Queue {
 public:
  // Capacity N records; at most N - 1 jobs are outstanding at once. A
  // capacity that cannot be allocated, or that a JobNr cannot address (more
  // than 65,536), leaves the queue with capacity 0: it takes no job.
  explicit Queue(std::int32_t capacity);
  ~Queue();
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  std::int32_t Capacity() const { return m_Count; }

  // Waits up to waitMs for room, then copies the job into the next free
  // record after the last one handed out, queued (state 2) and stamped.
  // Result: the slot, or TRL_ERR_NO_JOB (0xFFF50000). A record is free when
  // it never held a job, or its job finished and was removed.
  // waiterRemoves: a caller waits for this job and reads its record after
  // it finished; the record then stays until that caller's ReleaseForWaiter,
  // so that the slot cannot go to the next job first.
  trl::Result Add(std::uint32_t waitMs, const JobRecord& job, bool waiterRemoves = false);

  // The end of the job's life in the queue: moves the tail past finished
  // records and gives back the room Add took. For a record kept for its
  // waiter this happens at ReleaseForWaiter instead.
  void Remove(std::int32_t slot);
  // One more caller waits for the job in the slot and reads its record after
  // it finished: the record stays until that caller's ReleaseForWaiter.
  // False (nothing kept) when the slot holds no job: its last job has ended
  // and been removed, so its record is final until the next Add.
  bool KeepForWaiter(std::int32_t slot);
  // A waiter is done with the record: removed now when its job has been
  // removed already and no other waiter keeps it, else by that Remove.
  void ReleaseForWaiter(std::int32_t slot);

  // Moves the record (of this queue) to a state with its result, keeping the
  // time stamp and the start and end times; a record in state 6 is left as
  // it is. Answers the result given. Takes the queue lock (re-entrant).
  trl::Result Change(JobRecord* record, std::int32_t state, trl::Result result);

  // The oldest record from the tail on with that connection index (any for
  // -1), Func and SubFunc that is started (started 0) or queued (started 1);
  // a queued match is started. Result: the slot, JOB_ALREADY_DELETED, or
  // TRL_ERR_NO_JOB when nothing matches. With a tag: a queued match takes
  // the tag; a started record matches only with an equal tag.
  trl::Result Find(std::int32_t index, std::int32_t func, std::int32_t subFunc,
                   std::int32_t started);
  trl::Result Find(std::int32_t index, std::int32_t func, std::int32_t subFunc,
                   std::int32_t started, std::int32_t tag);

  // Delivers a notification for the job: callback, window message, thread
  // message, event, in that order, each kind that it names. Answers how many
  // were delivered (0 to 4). The notification is read as given: pass a copy
  // that nobody changes meanwhile. For the job's own notification use
  // NotifyJob.
  int Notify(const JobRecord* record, const JobNotification* notification, JobNr jobNr);
  // Whether the calling thread is inside a job's callback (which may run
  // with the device lock held, in the middle of another job's end).
  static bool InCallback() { return t_CallbackDepth > 0; }

  // Delivers the record's own notification once, for a job that has just
  // finished (layer 5's job end). A notification set after this call is
  // delivered by the setter (SetNotification), one set before it by this
  // call, so each kind registered reaches its receiver exactly once. An
  // event is set only while it is still registered, so that a waiter may
  // clear its event from the record and then close it.
  int NotifyJob(JobRecord* record, JobNr jobNr);

  // The job's notification replaced (merge false) or the kinds given added
  // (merge true; TRL_ERR_NOTIFICATION_SET, changing nothing, when one of them
  // is already there). When the job has finished and its own notification
  // has been delivered, n is delivered at once; *delivered (when given) says
  // how many kinds. Call with the device lock held and the queue lock not.
  trl::Result SetNotification(JobRecord* record, const JobNotification& n, bool merge,
                              JobNr jobNr, int* delivered = nullptr);

  // The record of a slot (null outside 0 to N - 1). Read and write its
  // fields only under the queue lock.
  JobRecord* Record(std::int32_t slot);
  // The slot of a record of this queue, -1 for any other pointer.
  std::int32_t SlotOf(const JobRecord* record) const;
  // A copy of the record taken under the lock.
  JobRecord Snapshot(std::int32_t slot);

  // The queue lock, a leaf taken after the device lock; re-entrant. The step
  // name appears in the lock trace lines.
  void Lock(const char* step);
  void Unlock(const char* step);

  // For traces and tests.
  std::int32_t Head();
  std::int32_t Tail();

 private:
  struct SlotState {
    bool held = false;      // added and not yet removed
    bool notified = false;  // its finish delivered the record's own notification
    std::int32_t waiters = 0;  // kept after its Remove until their ReleaseForWaiter
    bool removed = false;   // Remove came while it was kept for its waiter
  };

  // The job's event set at the end of the pass (PassScope), under
  // the queue lock and only while the same job, ended and notified, still
  // has it registered (a next job in the slot has not been notified yet).
  static void SetDeferredEvent(void* queue, std::uintptr_t jobNr, std::uintptr_t event);

  // Frees the slot (under the queue lock); true when it was held.
  bool FreeSlot(std::int32_t slot);

  trl::Result FindIn(std::int32_t index, std::int32_t func, std::int32_t subFunc,
                     std::int32_t started, bool withTag, std::int32_t tag);
  bool FreeForAdd(std::int32_t slot) const;
  int Deliver(const JobRecord* record, const JobNotification& n, JobNr jobNr, bool withEvent);

  // The free room: N - 1 units, taken by Add and given back by Remove.
  bool TakeRoom(std::uint32_t waitMs);
  void GiveRoom();

  std::unique_ptr<JobRecord[]> m_Records;
  std::unique_ptr<SlotState[]> m_Slots;
  std::atomic<int> m_LockDepth{0};
  std::recursive_mutex m_Lock;
  std::mutex m_RoomLock;
  std::condition_variable m_RoomFreed;
  std::int32_t m_Room = 0;
  std::int32_t m_MaxRoom = 0;
  std::int32_t m_Count = 0;
  std::int32_t m_Head = 0;
  std::int32_t m_Tail = 0;
  const JobNotification m_EmptyNotification{};
  static thread_local int t_CallbackDepth;
};

// Holds the queue lock for a scope under traced step names.
using QueueLockGuard = StepLockGuard<Queue, &Queue::Lock, &Queue::Unlock>;

}  // namespace comm
