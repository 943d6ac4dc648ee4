#include "comm/jobs/job_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "comm/framework/pass_scope.h"
#include "platform/event.h"
#include "platform/messages.h"
#include "tests/support/manual_clock.h"
#include "tests/support/trace_capture.h"

using namespace comm;

namespace {

constexpr std::uint32_t kLongMs = 5000;  // bound for waits that should succeed
constexpr std::uint32_t kWndMessage = 0x8000 + 5;
constexpr std::uint32_t kThreadMessage = 0x8000 + 6;

JobRecord Job(std::int32_t func, std::int32_t subFunc = 0, std::uint32_t index = 0,
              std::int32_t userVal = 0) {
  JobRecord r{};
  r.ConnNr = MakeConnNr(3, 2, 0, 1, index);
  r.Func = func;
  r.SubFunc = subFunc;
  r.UserVal = userVal;
  r.Timeout = -1;
  return r;
}

std::int32_t AddOk(Queue& q, const JobRecord& job) {
  const trl::Result r = q.Add(0, job);
  EXPECT_FALSE(trl::Failed(r));
  return static_cast<std::int32_t>(r);
}

void Finish(Queue& q, std::int32_t slot, std::int32_t state = kJobDone) {
  q.Change(q.Record(slot), state, 0);
}

std::int32_t StateOf(Queue& q, std::int32_t slot) { return q.Snapshot(slot).State; }

// Records the calls of the job callback (a plain function: no captures).
struct CallbackLog {
  struct Entry {
    std::uint32_t connNr;
    JobNr jobNr;
    JobRecord* job;
  };
  std::mutex lock;
  std::vector<Entry> calls;
};
CallbackLog g_Callbacks;

void PLATFORM_STDCALL RecordCallback(std::uint32_t connNr, JobNr jobNr, JobRecord* job) {
  std::lock_guard<std::mutex> lk(g_Callbacks.lock);
  g_Callbacks.calls.push_back({connNr, jobNr, job});
}

std::vector<CallbackLog::Entry> TakeCallbacks() {
  std::lock_guard<std::mutex> lk(g_Callbacks.lock);
  std::vector<CallbackLog::Entry> out;
  out.swap(g_Callbacks.calls);
  return out;
}

// The messages in the inbox up to a marker posted now: everything posted
// before it, with nothing left to arrive later.
std::vector<platform::PostedMessage> Drain(platform::MessageInbox& inbox) {
  constexpr std::uint32_t kMarker = 0x8000 + 99;
  EXPECT_TRUE(platform::PostToThread(inbox.ThreadId(), kMarker, 0, 0));
  std::vector<platform::PostedMessage> out;
  platform::PostedMessage m;
  while (inbox.Receive(m, kLongMs) && m.message != kMarker) out.push_back(m);
  return out;
}

std::size_t CountLines(const testkit::TraceCapture& trace, const std::string& text) {
  std::size_t n = 0;
  for (const std::string& line : trace.Lines()) n += line.find(text) != std::string::npos;
  return n;
}

struct EventHandle {
  platform::EventHandle h = platform::CreateEventHandle(false, false);
  ~EventHandle() { platform::CloseEventHandle(h); }
  bool Set() { return platform::WaitEvent(h, 0) == platform::WaitResult::kSignalled; }
};

// --- room, ring, tail ----------------------------------------------------------------

TEST(JobQueue, HoldsOneJobFewerThanItsRecords) {
  Queue q(4);
  ASSERT_EQ(q.Capacity(), 4);
  for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(q.Add(0, Job(7)), static_cast<trl::Result>(i));
  EXPECT_EQ(q.Add(0, Job(7)), trl::TRL_ERR_NO_JOB);
  Finish(q, 1);
  q.Remove(1);
  EXPECT_EQ(q.Add(0, Job(7)), 3u);
  EXPECT_EQ(q.Add(0, Job(7)), trl::TRL_ERR_NO_JOB);

  // A waiting Add gets the room that a Remove on another thread gives back.
  auto waiting = std::async(std::launch::async, [&] { return q.Add(kLongMs, Job(8)); });
  Finish(q, 0);
  q.Remove(0);
  EXPECT_EQ(waiting.get(), 0u);  // the first free record from the head (after slot 3) on
}

TEST(JobQueue, CapacityThatCannotBeUsedTakesNoJob) {
  for (std::int32_t n : {0, -1, 0x10001}) {
    Queue q(n);
    EXPECT_EQ(q.Capacity(), 0) << n;
    EXPECT_EQ(q.Add(kLongMs, Job(7)), trl::TRL_ERR_NO_JOB) << n;
    EXPECT_EQ(q.Find(-1, 7, 0, 1), trl::TRL_ERR_NO_JOB);
    q.Remove(0);
  }
  Queue one(1);  // one record: no room for any job
  EXPECT_EQ(one.Add(0, Job(7)), trl::TRL_ERR_NO_JOB);
}

TEST(JobQueue, NewJobsTakeTheNextFreeRecordAroundTheRing) {
  Queue q(4);
  for (std::int32_t i = 0; i < 3; ++i) AddOk(q, Job(7));
  for (std::int32_t i = 0; i < 3; ++i) {
    Finish(q, i);
    q.Remove(i);
  }
  EXPECT_EQ(q.Head(), 3);
  EXPECT_EQ(AddOk(q, Job(7)), 3);
  EXPECT_EQ(AddOk(q, Job(7)), 0);  // wrapped
  EXPECT_EQ(AddOk(q, Job(7)), 1);
  EXPECT_EQ(q.Head(), 2);
  const JobRecord r = q.Snapshot(0);
  EXPECT_EQ(r.State, kJobQueued);
  EXPECT_EQ(r.ErrCode, 0u);
  EXPECT_GE(r.TimeStamp.wYear, 2020);
}

TEST(JobQueue, RemovalMovesTheTailOverFinishedRecords) {
  Queue q(8);
  for (std::int32_t i = 0; i < 3; ++i) AddOk(q, Job(7));
  EXPECT_EQ(q.Tail(), 0);
  // Finished in the order 1, 2, 0.
  Finish(q, 1);
  q.Remove(1);
  EXPECT_EQ(q.Tail(), 0);
  Finish(q, 2, kJobFailed);
  q.Remove(2);
  EXPECT_EQ(q.Tail(), 0);
  Finish(q, 0);
  q.Remove(0);
  EXPECT_EQ(q.Tail(), 3);  // over the finished 1 and 2, up to the head
}

TEST(JobQueue, AFinishedRecordIsNotReusedBeforeItsRemoval) {
  Queue q(4);
  for (std::int32_t i = 0; i < 3; ++i) AddOk(q, Job(7, 0, 0, i));
  Finish(q, 0);  // its finisher has not removed it yet
  Finish(q, 1);
  q.Remove(1);
  EXPECT_EQ(AddOk(q, Job(7, 0, 0, 3)), 3);
  Finish(q, 3);
  q.Remove(3);
  // The ring is back at 0, which is finished but still its finisher's.
  EXPECT_EQ(AddOk(q, Job(7, 0, 0, 4)), 1);
  EXPECT_EQ(q.Snapshot(0).UserVal, 0);
  q.Remove(0);
  Finish(q, 2);
  q.Remove(2);
  EXPECT_EQ(AddOk(q, Job(7, 0, 0, 5)), 2);
}

TEST(JobQueue, RemoveGivesBackOnlyTheRoomItsAddTook) {
  Queue q(3);
  EXPECT_EQ(AddOk(q, Job(7)), 0);
  Finish(q, 0);
  q.Remove(0);
  q.Remove(0);   // twice
  q.Remove(2);   // never added
  q.Remove(-1);  // no slot
  q.Remove(3);
  EXPECT_EQ(AddOk(q, Job(7)), 1);
  EXPECT_EQ(AddOk(q, Job(7)), 2);
  EXPECT_EQ(q.Add(0, Job(7)), trl::TRL_ERR_NO_JOB);
}

// --- Change --------------------------------------------------------------------------

TEST(JobQueue, ChangeKeepsStartEndAndRunTime) {
  testkit::ManualClock clock;
  Queue q(4);
  const std::int32_t slot = AddOk(q, Job(21));
  JobRecord* r = q.Record(slot);
  clock.SetMilliSecs(5000);
  EXPECT_EQ(q.Change(r, kJobStarted, 0), 0u);
  EXPECT_EQ(q.Snapshot(slot).StartMs, 5000u);
  clock.AdvanceMs(10);
  q.Change(r, kJobStarted, 0);  // already started: the start stays
  EXPECT_EQ(q.Snapshot(slot).StartMs, 5000u);
  clock.AdvanceMs(1224);
  EXPECT_EQ(q.Change(r, kJobFailed, trl::TRL40_TIMEOUT), trl::TRL40_TIMEOUT);
  JobRecord done = q.Snapshot(slot);
  EXPECT_EQ(done.State, kJobFailed);
  EXPECT_EQ(done.ErrCode, trl::TRL40_TIMEOUT);
  EXPECT_EQ(done.EndMs, 6234u);
  EXPECT_EQ(done.TimeStamp.wDayOfWeek, 1234);

  struct RunCase {
    std::uint64_t start;
    std::uint64_t run;
    std::uint16_t shown;
  };
  const RunCase cases[] = {
      {1000, 75000, 60000},              // capped at 60 s
      {1000, 60000, 60000},
      {0xFFFFFF00u, 0x200, 0x200},       // across the wrap of the clock
      {0xFFFFFFFFu, 1, 1},
  };
  for (const RunCase& c : cases) {
    const std::int32_t s = AddOk(q, Job(21));
    clock.SetMilliSecs(c.start);
    q.Change(q.Record(s), kJobStarted, 0);
    clock.AdvanceMs(c.run);
    q.Change(q.Record(s), kJobDone, 0);
    EXPECT_EQ(q.Snapshot(s).TimeStamp.wDayOfWeek, c.shown) << c.start << "+" << c.run;
    q.Remove(s);
  }
}

TEST(JobQueue, ARecordInStateSixIsLeftAsItIs) {
  Queue q(4);
  const std::int32_t slot = AddOk(q, Job(24, 3));
  q.Lock("test");
  q.Record(slot)->State = kJobDeleted;
  q.Unlock("test");
  const JobRecord before = q.Snapshot(slot);
  for (std::int32_t state : {kJobStarted, kJobDone, kJobFailed, kJobQueued}) {
    EXPECT_EQ(q.Change(q.Record(slot), state, 0xFFF50004u), 0xFFF50004u);
  }
  const JobRecord after = q.Snapshot(slot);
  EXPECT_EQ(after.State, kJobDeleted);
  EXPECT_EQ(after.ErrCode, before.ErrCode);
  EXPECT_EQ(std::memcmp(&after.TimeStamp, &before.TimeStamp, sizeof(JobTime)), 0);
  // A record of another queue is not touched.
  Queue other(4);
  JobRecord stray = Job(7);
  EXPECT_EQ(other.Change(&stray, kJobDone, 5), 5u);
  EXPECT_EQ(stray.State, 0);
}

// --- Find -------------------------------------------------------------------------------

TEST(JobQueue, FindMatchesByIndexFunctionAndState) {
  Queue q(16);
  // One record per state, all the same job kind on index 2, plus others.
  const std::int32_t states[] = {kJobQueued, kJobStarted, kJobDone, kJobFailed, kJobDeleted};
  std::int32_t slotOf[7] = {};
  for (std::int32_t st : states) {
    const std::int32_t s = AddOk(q, Job(24, 4, 2));
    slotOf[st] = s;
    q.Lock("test");
    q.Record(s)->State = st;
    q.Unlock("test");
  }
  AddOk(q, Job(24, 3, 2));  // other SubFunc, queued
  AddOk(q, Job(23, 4, 2));  // other Func, queued
  AddOk(q, Job(24, 4, 5));  // other index, queued

  // Started (flag 0): only the record in state 3.
  EXPECT_EQ(q.Find(2, 24, 4, 0), static_cast<trl::Result>(slotOf[kJobStarted]));
  EXPECT_EQ(q.Find(-1, 24, 4, 0), static_cast<trl::Result>(slotOf[kJobStarted]));
  EXPECT_EQ(q.Find(7, 24, 4, 0), trl::TRL_ERR_NO_JOB);
  EXPECT_EQ(q.Find(2, 24, 4, 2), trl::TRL_ERR_NO_JOB);  // neither flag
  // Queued (flag 1): the one in state 2, which is started by the find.
  EXPECT_EQ(q.Find(2, 24, 4, 1), static_cast<trl::Result>(slotOf[kJobQueued]));
  EXPECT_EQ(StateOf(q, slotOf[kJobQueued]), kJobStarted);
  // Any index finds the queued job of index 5 next; then nothing is queued.
  const trl::Result other = q.Find(-1, 24, 4, 1);
  ASSERT_FALSE(trl::Failed(other));
  EXPECT_EQ(ConnNrIndex(q.Snapshot(static_cast<std::int32_t>(other)).ConnNr), 5);
  EXPECT_EQ(q.Find(-1, 24, 4, 1), trl::TRL_ERR_NO_JOB);
  // Finished and deleted records never match.
  for (std::int32_t st : {kJobDone, kJobFailed, kJobDeleted}) {
    EXPECT_EQ(StateOf(q, slotOf[st]), st);
  }
}

TEST(JobQueue, FindTakesTheOldestQueuedJobFromTheTailAroundTheRing) {
  testkit::ManualClock clock;
  Queue q(4);
  for (std::int32_t i = 0; i < 3; ++i) AddOk(q, Job(24, 4, 1, 100 + i));
  Finish(q, 0);
  q.Remove(0);
  Finish(q, 1);
  q.Remove(1);
  ASSERT_EQ(q.Tail(), 2);
  EXPECT_EQ(AddOk(q, Job(24, 4, 1, 103)), 3);
  EXPECT_EQ(AddOk(q, Job(24, 4, 1, 104)), 0);
  clock.SetMilliSecs(777);
  std::vector<std::int32_t> order;
  for (;;) {
    const trl::Result r = q.Find(1, 24, 4, 1);
    if (trl::Failed(r)) {
      EXPECT_EQ(r, trl::TRL_ERR_NO_JOB);
      break;
    }
    order.push_back(q.Snapshot(static_cast<std::int32_t>(r)).UserVal);
    EXPECT_EQ(q.Snapshot(static_cast<std::int32_t>(r)).StartMs, 777u);
  }
  EXPECT_EQ(order, (std::vector<std::int32_t>{102, 103, 104}));
}

TEST(JobQueue, FindWithATagMarksQueuedJobsAndMatchesStartedOnesByTag) {
  Queue q(8);
  const std::int32_t a = AddOk(q, Job(12, 3, 4));
  const std::int32_t b = AddOk(q, Job(12, 3, 4));
  EXPECT_EQ(q.Find(4, 12, 3, 1, 17), static_cast<trl::Result>(a));
  EXPECT_EQ(q.Find(4, 12, 3, 1, 9), static_cast<trl::Result>(b));
  EXPECT_EQ(q.Snapshot(a).Tag, 17);
  EXPECT_EQ(q.Snapshot(b).Tag, 9);
  EXPECT_EQ(q.Find(4, 12, 3, 0, 9), static_cast<trl::Result>(b));
  EXPECT_EQ(q.Find(4, 12, 3, 0, 17), static_cast<trl::Result>(a));
  EXPECT_EQ(q.Find(4, 12, 3, 0, 5), trl::TRL_ERR_NO_JOB);
  // The form without a tag does not look at it.
  EXPECT_EQ(q.Find(4, 12, 3, 0), static_cast<trl::Result>(a));
}

// --- notifications -------------------------------------------------------------------

TEST(JobQueue, NotifyDeliversEachKindInOrderAndCountsThem) {
  testkit::TraceCapture trace;
  platform::MessageInbox inbox;
  ASSERT_TRUE(inbox.Valid());
  EventHandle event;
  Queue q(4);
  const std::int32_t slot = AddOk(q, Job(7, 0, 0, 42));
  JobRecord* r = q.Record(slot);
  const JobNr jobNr = MakeJobNr(slot, 0);
  TakeCallbacks();

  JobNotification all{inbox.Window(), kWndMessage, inbox.ThreadId(), kThreadMessage, event.h,
                      &RecordCallback};
  EXPECT_EQ(q.Notify(r, &all, jobNr), 4);
  const auto calls = TakeCallbacks();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].connNr, r->ConnNr);
  EXPECT_EQ(calls[0].jobNr, jobNr);
  EXPECT_EQ(calls[0].job, r);
  const auto messages = Drain(inbox);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].window, inbox.Window());
  EXPECT_EQ(messages[0].message, kWndMessage);
  EXPECT_EQ(messages[0].wParam, static_cast<std::uintptr_t>(jobNr));
  // Both point at one copy of the record, not at its slot.
  EXPECT_NE(messages[0].lParam, reinterpret_cast<std::intptr_t>(r));
  EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(messages[0].lParam), r, sizeof *r), 0);
  EXPECT_EQ(messages[1].window, nullptr);
  EXPECT_EQ(messages[1].message, kThreadMessage);
  EXPECT_EQ(messages[1].lParam, messages[0].lParam);
  EXPECT_TRUE(event.Set());

  // The order of the trace lines is the order of delivery.
  std::vector<std::string> kinds;
  for (const std::string& line : trace.Lines()) {
    for (const char* k : {"CallBack: JobNr", "PostMessage: ", "PostThreadMessage: ", "SetEvent: "}) {
      if (line.rfind(k, 0) == 0) kinds.push_back(k);
    }
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"CallBack: JobNr", "PostMessage: ",
                                             "PostThreadMessage: ", "SetEvent: "}));
}

TEST(JobQueue, NotifyWithAWindowAndAnEventPostsFirstAndAnswersTwo) {
  testkit::TraceCapture trace;
  platform::MessageInbox inbox;
  EventHandle event;
  Queue q(4);
  const std::int32_t slot = AddOk(q, Job(7));
  JobNotification n{};
  n.hWnd = inbox.Window();
  n.WndMessage = kWndMessage;
  n.hEvent = event.h;
  EXPECT_EQ(q.Notify(q.Record(slot), &n, slot), 2);
  EXPECT_TRUE(event.Set());
  EXPECT_EQ(Drain(inbox).size(), 1u);
  const auto lines = trace.Lines();
  const auto post = std::find_if(lines.begin(), lines.end(),
                                 [](const std::string& l) { return l.rfind("PostMessage: ", 0) == 0; });
  const auto set = std::find_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind("SetEvent: ", 0) == 0; });
  ASSERT_NE(post, lines.end());
  ASSERT_NE(set, lines.end());
  EXPECT_LT(post, set);
}

TEST(JobQueue, NotifyWithNothingToDeliverAnswersZero) {
  Queue q(4);
  const std::int32_t slot = AddOk(q, Job(7));
  JobNotification empty{};
  EXPECT_EQ(q.Notify(q.Record(slot), &empty, slot), 0);
  EXPECT_EQ(q.Notify(q.Record(slot), nullptr, slot), 0);
  EXPECT_EQ(q.Notify(nullptr, &empty, slot), 0);
  JobNotification noEvent{};
  noEvent.hEvent = reinterpret_cast<platform::EventHandle>(static_cast<std::intptr_t>(-1));
  EXPECT_EQ(q.Notify(q.Record(slot), &noEvent, slot), 0);
  // Messages to receivers that are gone still count: the queue does not look
  // at what the posting answered.
  JobNotification gone{};
  gone.dwThreadID = 0xFFFFFFF0u;
  gone.ThreadMessage = kThreadMessage;
  EXPECT_EQ(q.Notify(q.Record(slot), &gone, slot), 1);
}

// The job's own notification reaches each kind once, however the setting of
// it and the job's end interleave.
TEST(JobQueue, TheJobsOwnNotificationIsDeliveredExactlyOnce) {
  Queue q(8);
  TakeCallbacks();
  JobNotification cb{};
  cb.CB = &RecordCallback;

  // Set before the job ends: delivered by the end.
  std::int32_t s = AddOk(q, Job(7));
  int now = -1;
  EXPECT_EQ(q.SetNotification(q.Record(s), cb, false, s, &now), 0u);
  EXPECT_EQ(now, 0);
  Finish(q, s);
  EXPECT_EQ(q.NotifyJob(q.Record(s), s), 1);
  q.Remove(s);
  EXPECT_EQ(TakeCallbacks().size(), 1u);

  // Set between the job's state change and its notification: still by the end.
  s = AddOk(q, Job(7));
  Finish(q, s);
  EXPECT_EQ(q.SetNotification(q.Record(s), cb, false, s, &now), 0u);
  EXPECT_EQ(now, 0);
  EXPECT_EQ(q.NotifyJob(q.Record(s), s), 1);
  q.Remove(s);
  EXPECT_EQ(TakeCallbacks().size(), 1u);

  // Set after the end delivered (nothing): by the setter, at once.
  s = AddOk(q, Job(7));
  Finish(q, s);
  EXPECT_EQ(q.NotifyJob(q.Record(s), s), 0);
  q.Remove(s);
  EXPECT_EQ(q.SetNotification(q.Record(s), cb, false, s, &now), 0u);
  EXPECT_EQ(now, 1);
  EXPECT_EQ(TakeCallbacks().size(), 1u);
  // Each further setting is delivered once more, as it is made.
  EXPECT_EQ(q.SetNotification(q.Record(s), cb, false, s, &now), 0u);
  EXPECT_EQ(now, 1);
  EXPECT_EQ(TakeCallbacks().size(), 1u);
}

TEST(JobQueue, MergingAddsOnlyKindsThatAreNotThere) {
  platform::MessageInbox inbox;
  EventHandle first;
  EventHandle second;
  Queue q(4);
  const std::int32_t s = AddOk(q, Job(7));
  JobNotification ev{};
  ev.hEvent = first.h;
  EXPECT_EQ(q.SetNotification(q.Record(s), ev, true, s), 0u);
  JobNotification win{};
  win.hWnd = inbox.Window();
  win.WndMessage = kWndMessage;
  EXPECT_EQ(q.SetNotification(q.Record(s), win, true, s), 0u);
  JobNotification ev2{};
  ev2.hEvent = second.h;
  ev2.CB = &RecordCallback;  // with a kind that is free: nothing is taken all the same
  EXPECT_EQ(q.SetNotification(q.Record(s), ev2, true, s), trl::TRL_ERR_NOTIFICATION_SET);
  const JobNotification now = q.Snapshot(s).Notification;
  EXPECT_EQ(now.hEvent, first.h);
  EXPECT_EQ(now.hWnd, inbox.Window());
  EXPECT_EQ(now.WndMessage, kWndMessage);
  EXPECT_EQ(now.CB, nullptr);

  struct Conflict {
    const char* kind;
    JobNotification n;
  };
  JobNotification thread{};
  thread.dwThreadID = inbox.ThreadId();
  thread.ThreadMessage = kThreadMessage;
  JobNotification callback{};
  callback.CB = &RecordCallback;
  EXPECT_EQ(q.SetNotification(q.Record(s), thread, true, s), 0u);
  EXPECT_EQ(q.SetNotification(q.Record(s), callback, true, s), 0u);
  for (const Conflict& c : {Conflict{"window", win}, Conflict{"thread", thread},
                            Conflict{"callback", callback}, Conflict{"event", ev2}}) {
    EXPECT_EQ(q.SetNotification(q.Record(s), c.n, true, s), trl::TRL_ERR_NOTIFICATION_SET)
        << c.kind;
  }

  // When the job has finished, only the kinds given are delivered.
  Finish(q, s);
  JobNotification none{};
  q.SetNotification(q.Record(s), none, false, s);
  EXPECT_EQ(q.NotifyJob(q.Record(s), s), 0);
  int delivered = -1;
  EXPECT_EQ(q.SetNotification(q.Record(s), win, true, s, &delivered), 0u);
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(Drain(inbox).size(), 1u);
}

// A waiter that gave up clears its event from the record and closes it; a
// job end that had already taken the notification must not set it then.
Queue* g_ClearingQueue = nullptr;

void PLATFORM_STDCALL ClearOwnNotification(std::uint32_t, JobNr jobNr, JobRecord* job) {
  const JobNotification none{};
  g_ClearingQueue->SetNotification(job, none, false, jobNr);
}

TEST(JobQueue, AnEventTakenOffTheRecordIsNotSetByTheJobsEnd) {
  testkit::TraceCapture trace;
  EventHandle event;
  Queue q(4);
  g_ClearingQueue = &q;
  const std::int32_t s = AddOk(q, Job(7));
  // The callback runs after the end took the notification and before the
  // event's turn: it plays the waiter.
  JobNotification n{};
  n.hEvent = event.h;
  n.CB = &ClearOwnNotification;
  q.SetNotification(q.Record(s), n, false, s);
  Finish(q, s);
  EXPECT_EQ(q.NotifyJob(q.Record(s), s), 1);
  EXPECT_FALSE(event.Set());
  EXPECT_EQ(CountLines(trace, "SetEvent: "), 0u);

  // Still registered: set.
  const std::int32_t t = AddOk(q, Job(7));
  JobNotification ev{};
  ev.hEvent = event.h;
  q.SetNotification(q.Record(t), ev, false, t);
  Finish(q, t);
  EXPECT_EQ(q.NotifyJob(q.Record(t), t), 1);
  EXPECT_TRUE(event.Set());
  EXPECT_EQ(CountLines(trace, "SetEvent: "), 1u);
  g_ClearingQueue = nullptr;
}

// Inside a worker's pass the job's event is set when the pass ends, and only
// while the same job still has it registered then: a waiter that took its
// event off the record meanwhile may have closed it, and a next job in the
// slot may have registered an event at the same address.
TEST(JobQueue, AJobsEventInsideAPassIsSetAtItsEndOnlyWhileStillRegistered) {
  enum class Meanwhile { kNothing, kWaiterTakesItOff, kNextJobInTheSlot };
  const struct {
    const char* name;
    Meanwhile meanwhile;
    bool setAtTheEnd;
  } cases[] = {
      {"nothing", Meanwhile::kNothing, true},
      {"the waiter takes it off", Meanwhile::kWaiterTakesItOff, false},
      {"the next job of the slot registers it", Meanwhile::kNextJobInTheSlot, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TraceCapture trace;
    EventHandle event;
    Queue q(2);
    const std::int32_t s = AddOk(q, Job(7));
    JobNotification n{};
    n.hEvent = event.h;
    q.SetNotification(q.Record(s), n, false, s);
    Finish(q, s);
    {
      const PassScope pass;
      EXPECT_EQ(q.NotifyJob(q.Record(s), s), 1);
      EXPECT_FALSE(event.Set()) << "set while the pass still runs";
      switch (c.meanwhile) {
        case Meanwhile::kNothing:
          break;
        case Meanwhile::kWaiterTakesItOff:
          q.SetNotification(q.Record(s), JobNotification{}, false, s);
          break;
        case Meanwhile::kNextJobInTheSlot: {
          // Around the ring of two records back to the same slot.
          q.Remove(s);
          const std::int32_t other = AddOk(q, Job(7));
          Finish(q, other);
          q.Remove(other);
          ASSERT_EQ(AddOk(q, Job(7)), s);
          q.SetNotification(q.Record(s), n, false, s);
          break;
        }
      }
    }
    EXPECT_EQ(event.Set(), c.setAtTheEnd);
    EXPECT_EQ(CountLines(trace, "SetEvent: "), c.setAtTheEnd ? 1u : 0u);
  }
}

}  // namespace
