// Layer 5 over a fake lower layer: job ends and their notifications, the
// connection counts, lost connections, and the layer-5 thread's starts and
// time-outs driven by a manual clock.
#include "comm/jobs/layer5.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/debug_log.h"
#include "base/device_table.h"
#include "comm/framework/pass_scope.h"
#include "platform/known_folders.h"
#include "platform/messages.h"
#include "platform/module.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_layer.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scratch_root.h"
#include "tests/support/scripted_layer5.h"
#include "tests/support/trace_capture.h"

using namespace comm;

namespace {

using namespace std::chrono_literals;
using testkit::FakeLayer;
using testkit::ScriptedLayer5;

constexpr std::uint32_t kDev = 7;
constexpr std::int32_t kIndexes = 4;

// What the job callbacks saw: the finished jobs with their results.
struct Finished {
  std::mutex lock;
  std::condition_variable changed;
  std::map<JobNr, JobResult> jobs;
  int calls = 0;
};
Finished g_Finished;

void PLATFORM_STDCALL OnJob(std::uint32_t, JobNr jobNr, JobRecord* job) {
  std::lock_guard<std::mutex> lk(g_Finished.lock);
  g_Finished.jobs[jobNr] = JobResult{job->State, job->ErrCode, job->TimeStamp, 0, job->UserVal};
  ++g_Finished.calls;
  g_Finished.changed.notify_all();
}

const JobNotification kCallback{nullptr, 0, 0, 0, nullptr, &OnJob};

// Layer 5 carrying out jobs the simple way: a connect through Connect, a
// disconnect and a dial-up down the stack (answered later), every other job
// only started; the events the thread gives the layer itself end the
// index's jobs.
ScriptedLayer5* NewLayer5(std::uint32_t devNr = kDev) {
  auto* l5 = new ScriptedLayer5(static_cast<std::int32_t>(devNr), kIndexes,
                                &ScriptedLayer5::CarryOutSimply);
  l5->SetEndJobsOnEvents(true);
  return l5;
}

class Layer5Test : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> lk(g_Finished.lock);
      g_Finished.jobs.clear();
      g_Finished.calls = 0;
    }
    base::ResetOpenEvent(kDev);
    base::SetOpenFailed(kDev, false);
    m_L5 = NewLayer5();
    m_Below = new FakeLayer(static_cast<std::int32_t>(kDev), "below");
    m_L5->pDown = m_Below;
    m_Below->pUp = m_L5;
    base::SetDeviceStack(kDev, m_L5);
    ASSERT_EQ(m_L5->Open(), 0u);
    testkit::SignalDeviceOpen(kDev);
  }

  void TearDown() override {
    m_L5->Stop();
    {
      std::lock_guard<std::recursive_mutex> table(base::DeviceTableLock());
      base::TakeDeviceStack(kDev);
    }
    delete m_L5;
  }

  // Submits an asynchronous job with the test callback and, by default, a
  // time-out of 5 s.
  JobNr Submit(std::int32_t index, std::int32_t func, std::int32_t subFunc,
               std::int32_t* resultWord = nullptr, bool notify = true,
               std::int32_t timeout = -5000) {
    const trl::Result r =
        AddJobN(MakeConnNr(kDev, 2, 0, 1, static_cast<std::uint32_t>(index)), timeout, 77,
                JobQueueFor(func, subFunc), func, subFunc, nullptr, 0, 0, 0, 0, resultWord,
                nullptr, notify ? &kCallback : nullptr, 0);
    EXPECT_TRUE(IsJobNr(r)) << std::hex << r;
    return static_cast<JobNr>(r);
  }

  static bool WaitFinished(JobNr jobNr, JobResult& out) {
    std::unique_lock<std::mutex> lk(g_Finished.lock);
    const bool ok = g_Finished.changed.wait_for(
        lk, 5s, [&] { return g_Finished.jobs.count(jobNr) != 0; });
    if (ok) out = g_Finished.jobs[jobNr];
    return ok;
  }

  // Waits (bounded) until the layer-5 thread has settled a count.
  template <typename P>
  bool WaitUntil(P pred) {
    return testkit::Eventually([&] { return Locked(pred); }, 5s);
  }

  void Tick() { m_L5->PutJobMessage(TRLMESSAGE{TRL_TICK, 0, 0, 0}, base::kInfinite); }

  template <typename F>
  auto Locked(F f) {
    return testkit::UnderDeviceLock(kDev, f);
  }

  testkit::DeviceTableScope m_Tables;
  testkit::ManualClock m_Clock;
  testkit::TraceCapture m_Trace;
  ScriptedLayer5* m_L5 = nullptr;
  FakeLayer* m_Below = nullptr;
};

bool HasLine(const testkit::TraceCapture& t, const std::string& text) {
  for (const auto& line : t.Lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(Layer5Test, OpenIsCountedAndTheLastCloseStopsTheThread) {
  EXPECT_EQ(m_L5->Open(), 0u);
  EXPECT_EQ(m_L5->OpenCount(), 2);
  EXPECT_EQ(m_L5->Close(), 0u);
  EXPECT_EQ(m_Below->Log().Count("Close"), 0u);
  EXPECT_TRUE(m_L5->JobThreadActive());

  EXPECT_EQ(m_L5->Close(), 0u);
  EXPECT_EQ(m_Below->Log().Count("Close"), 1u);
  EXPECT_FALSE(m_L5->Running());
  EXPECT_FALSE(m_L5->JobThreadActive());
  EXPECT_EQ(m_L5->JobQueue(kJobQueueMain), nullptr);
  EXPECT_EQ(m_L5->OpenCount(), 0);
  // A further close changes nothing and the count stays at 0.
  EXPECT_EQ(m_L5->Close(), 0u);
  EXPECT_EQ(m_L5->OpenCount(), 0);
}

// The three levels of a finished job's notification, in order, and the
// trace line naming the one used.
TEST_F(Layer5Test, AFinishedJobIsNotifiedByTheFirstLevelThatDelivers) {
  struct Case {
    bool own, conn, dev;
    const char* line;
  };
  const Case cases[] = {{true, true, true, "StopJob (JobMsg)"},
                        {false, true, true, "StopJob (ConnMsg)"},
                        {false, false, true, "StopJob (DevMsg)"},
                        {false, false, false, "StopJob (No Msg) for Device"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    m_L5->SetConnNotification(1, c.conn ? kCallback : JobNotification{});
    Locked([&] { return m_L5->m_DevNotification = c.dev ? kCallback : JobNotification{}; });
    const JobNr nr = Submit(1, kFuncData, kSubFuncDataSet, nullptr, c.own);
    ASSERT_TRUE(m_L5->WaitProcessed(nr));
    const int before = [] {
      std::lock_guard<std::mutex> lk(g_Finished.lock);
      return g_Finished.calls;
    }();
    EXPECT_EQ(m_L5->RemoveAndStop(1, nr, kJobDone, 0), 0u);
    {
      std::lock_guard<std::mutex> lk(g_Finished.lock);
      EXPECT_EQ(g_Finished.calls - before, c.own || c.conn || c.dev ? 1 : 0) << "exactly one level delivers";
    }
    EXPECT_TRUE(HasLine(m_Trace, c.line));
    // Ending it again notifies nobody.
    const int afterFirst = [] {
      std::lock_guard<std::mutex> lk(g_Finished.lock);
      return g_Finished.calls;
    }();
    EXPECT_EQ(m_L5->StopJob(nr, kJobFailed, trl::TRL40_TIMEOUT, 1), 0u);
    {
      std::lock_guard<std::mutex> lk(g_Finished.lock);
      EXPECT_EQ(g_Finished.calls, afterFirst);
    }
  }
  EXPECT_TRUE(HasLine(m_Trace, "already finished"));
}

// A posted progress report is read later, when the area may hold the next
// report: it points at a copy of the area as it was reported.
TEST_F(Layer5Test, AProgressMessagePointsAtACopyOfTheProgressArea) {
  platform::MessageInbox inbox;
  ASSERT_TRUE(inbox.Valid());
  constexpr std::uint32_t kProgressMessage = 0x8000 + 21;
  JobNotification n{};
  n.dwThreadID = inbox.ThreadId();
  n.ThreadMessage = kProgressMessage;
  ASSERT_EQ(m_L5->SetProgressNotification(2, n), 0u);
  const auto fill = [this](std::uint8_t v) {
    return Locked([&] {
      std::memset(m_L5->State(2)->ProgressData, v, sizeof m_L5->State(2)->ProgressData);
      return true;
    });
  };
  fill(0x5A);
  EXPECT_EQ(m_L5->Progress(2, 7, 1), 1);
  fill(0x00);
  platform::PostedMessage m;
  ASSERT_TRUE(inbox.Receive(m, 5000));
  EXPECT_EQ(m.message, kProgressMessage);
  EXPECT_EQ(m.wParam, 7u);
  const auto* area = reinterpret_cast<const std::uint8_t*>(m.lParam);
  EXPECT_NE(area, m_L5->State(2)->ProgressData);
  EXPECT_EQ(std::vector<std::uint8_t>(area, area + 16), std::vector<std::uint8_t>(16, 0x5A));
}

TEST_F(Layer5Test, AConnectOnAnIdleIndexThatFailsBelowLeavesTheIndexIdle) {
  m_Below->SetResult("Connect", trl::TRL40_ERROR_ADAPTER_REMOVED);
  EXPECT_EQ(m_L5->Connect(2), trl::TRL40_ERROR_ADAPTER_REMOVED);
  EXPECT_EQ(Locked([&] { return m_L5->m_ConnectTry[2]; }), 0);
  EXPECT_EQ(Locked([&] { return m_L5->m_Connect[2]; }), 0);
  // Out-of-range indexes are refused before use.
  EXPECT_EQ(m_L5->Connect(-1), trl::TRL_ERR_BAD_PARAM);
  EXPECT_EQ(m_L5->Connect(kIndexes), trl::TRL_ERR_BAD_PARAM);
}

TEST_F(Layer5Test, ASharedIndexOnlyCountsAndTheLowerLayerSeesOneConnect) {
  EXPECT_EQ(m_L5->Connect(1), 0u);
  EXPECT_EQ(m_L5->Connect(1), 0u);
  EXPECT_EQ(m_Below->Log().Count("Connect"), 1u);
  EXPECT_EQ(Locked([&] { return m_L5->m_ConnectTry[1] * 10 + m_L5->m_Connect[1]; }), 22);
}

// Two connect jobs for one idle index: the second waits while the first is
// in flight and then completes at once, sharing the connection.
TEST_F(Layer5Test, ASecondConnectWaitsForTheFirstAndThenShares) {
  m_Below->SetResult("Connect", kPending);
  const JobNr first = Submit(0, kFuncConnect, 0);
  const JobNr second = Submit(0, kFuncConnect, 0);
  ASSERT_TRUE(m_L5->WaitProcessed(first));
  // The answer: the connection is up, the first job done.
  Locked([&] {
    ++m_L5->m_Connect[0];
    return 0;
  });
  m_L5->RemoveAndStop(0, first, kJobDone, 0);
  JobResult r{};
  ASSERT_TRUE(WaitFinished(second, r));
  EXPECT_EQ(r.State, kJobDone);
  EXPECT_EQ(m_Below->Log().Count("Connect"), 1u);
  EXPECT_EQ(Locked([&] { return m_L5->m_ConnectTry[0] * 10 + m_L5->m_Connect[0]; }), 22);
}

// A connect that times out: TOF down, the failure marks the result word and
// clears the index, and the connect error disconnects below.
TEST_F(Layer5Test, AConnectThatTimesOutClearsTheIndexAndDisconnectsBelow) {
  m_Below->SetResult("Connect", kPending);
  std::int32_t resultWord = 5;
  const JobNr nr = Submit(3, kFuncConnect, 0, &resultWord);
  ASSERT_TRUE(m_L5->WaitProcessed(nr));
  m_Clock.AdvanceMs(6000);
  Tick();
  JobResult r{};
  ASSERT_TRUE(WaitFinished(nr, r));
  EXPECT_EQ(r.State, kJobFailed);
  EXPECT_EQ(r.ErrCode, trl::TRL40_TIMEOUT);
  EXPECT_EQ(resultWord, -1);
  ASSERT_TRUE(m_Below->Log().WaitForCount("Disconnect", 1, 5s));
  const auto tofs = m_Below->Log().Calls("TOF");
  ASSERT_FALSE(tofs.empty());
  EXPECT_EQ(tofs[0].args, (std::vector<std::int64_t>{3, eTOF_Connect}));
  EXPECT_EQ(Locked([&] { return m_L5->m_ConnectTry[3] + m_L5->m_Connect[3]; }), 0);
}

TEST_F(Layer5Test, ADataJobThatTimesOutNeverDrivesTheCreditsBelowZero) {
  ASSERT_EQ(m_L5->Connect(0), 0u);
  const JobNr nr = Submit(0, kFuncData, kSubFuncDataSet);
  ASSERT_TRUE(m_L5->WaitProcessed(nr));
  m_Clock.AdvanceMs(6000);
  Tick();
  JobResult r{};
  ASSERT_TRUE(WaitFinished(nr, r));
  EXPECT_EQ(r.ErrCode, trl::TRL40_TIMEOUT);
  ASSERT_TRUE(m_Trace.WaitForLine("Underflow of m_UsedCredits for Index 0", 5s));
  EXPECT_EQ(Locked([&] { return m_L5->State(0)->m_UsedCredits; }), 0);
}

// A data job that SubmitJob starts at once on the caller's thread: what its
// start defers (the bytes a transport writes, the callers it wakes) is done
// once the device lock is free again, before SubmitJob returns.
TEST_F(Layer5Test, WhatAJobStartedAtOnceDefersIsDoneAfterTheDeviceLock) {
  ASSERT_EQ(m_L5->Connect(0), 0u);
  struct Seen {
    std::thread::id startedOn;
    bool deferred = false;
    bool made = false;
    bool lockFreeWhenMade = false;
  } seen;
  m_L5->SetScript([&](ScriptedLayer5&, JobNr, const JobRecord&) {
    seen.startedOn = std::this_thread::get_id();
    seen.deferred = PassScope::Defer(
        [](void* p, std::uintptr_t, std::uintptr_t) {
          auto* s = static_cast<Seen*>(p);
          s->made = true;
          // Free when another thread can take it. The layer's own thread
          // may hold it for a moment, so the probe tries for a while; the
          // submitting thread waits for the probe, so a lock it still held
          // would never come free.
          std::thread probe([s] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            do {
              std::unique_lock<std::recursive_mutex> lk(base::DeviceLock(kDev), std::try_to_lock);
              if (lk.owns_lock()) {
                s->lockFreeWhenMade = true;
                return;
              }
              std::this_thread::yield();
            } while (std::chrono::steady_clock::now() < until);
          });
          probe.join();
        },
        &seen, 0);
    return trl::TRL40_SUCCESS;
  });
  const JobNr nr = Submit(0, kFuncData, kSubFuncDataSet);
  ASSERT_EQ(seen.startedOn, std::this_thread::get_id()) << "not started at once";
  EXPECT_TRUE(seen.deferred);
  EXPECT_TRUE(seen.made) << "not done before SubmitJob returned";
  EXPECT_TRUE(seen.lockFreeWhenMade);
  m_L5->FinishJob(nr, kJobDone, 0);
}

// A data job whose bytes find no room below while its start holds the
// device lock goes back to queued; the thread starts it again on a later
// pass, and the jobs of its index behind it wait and start after it, in
// their order. The index's other jobs are not started meanwhile.
TEST_F(Layer5Test, AJobThatFindsNoRoomBelowIsStartedAgainBeforeTheJobsBehindIt) {
  ASSERT_EQ(m_L5->Connect(0), 0u);
  std::atomic<bool> room{false};
  std::mutex lock;
  std::vector<std::int32_t> started;  // user values, at each start that went down
  std::atomic<int> refused{0};
  m_L5->SetScript([&](ScriptedLayer5& l5, JobNr jobNr, const JobRecord& job) -> trl::Result {
    if (job.Func != kFuncData) return ScriptedLayer5::CarryOutSimply(l5, jobNr, job);
    base::DeviceLockGuard hold(kDev);
    if (!room.load()) {
      ++refused;
      Queue* queue = l5.JobQueue(JobNrQueue(jobNr));
      queue->Change(queue->Record(JobNrSlot(jobNr)), kJobQueued, 0);
      l5.RequeueSync(JobIndex(job.Func, job.ConnNr), jobNr);
      return kNoRoom;
    }
    std::lock_guard<std::mutex> lk(lock);
    started.push_back(job.UserVal);
    return kPending;
  });
  const auto submit = [&](std::int32_t userVal) {
    const trl::Result r = AddJobN(MakeConnNr(kDev, 2, 0, 1, 0), -5000, userVal,
                                  JobQueueFor(kFuncData, kSubFuncDataSend), kFuncData,
                                  kSubFuncDataSend, nullptr, 0, 0, 0, 0, nullptr, nullptr,
                                  &kCallback, 0);
    EXPECT_TRUE(IsJobNr(r)) << std::hex << r;
    return static_cast<JobNr>(r);
  };
  const JobNr first = submit(1);
  ASSERT_TRUE(m_L5->WaitProcessed(first));
  const JobNr second = submit(2);
  const JobNr third = submit(3);
  // Tried again at the thread's passes, the ones behind it never.
  ASSERT_TRUE(testkit::Eventually([&] { return refused.load() >= 3; }, 5s));
  for (const testkit::ProcessedJob& j : m_L5->Log()->Snapshot()) {
    EXPECT_EQ(j.userVal, 1);
  }
  EXPECT_TRUE(Locked([&] { return m_L5->HasQueuedSync(0); }));

  room = true;
  ASSERT_TRUE(testkit::Eventually(
      [&] {
        std::lock_guard<std::mutex> lk(lock);
        return started.size() == 3;
      },
      5s));
  {
    std::lock_guard<std::mutex> lk(lock);
    EXPECT_EQ(started, (std::vector<std::int32_t>{1, 2, 3}));
  }
  for (JobNr nr : {first, second, third}) m_L5->FinishJob(nr, kJobDone, 0);
}

TEST_F(Layer5Test, ADisconnectThatTimesOutEndsAsConfirmed) {
  ASSERT_EQ(m_L5->Connect(2), 0u);
  m_Below->SetResult("Disconnect", kPending);
  const JobNr nr = Submit(2, kFuncDisconnect, 0);
  ASSERT_TRUE(m_L5->WaitProcessed(nr));
  m_Clock.AdvanceMs(6000);
  Tick();
  JobResult r{};
  ASSERT_TRUE(WaitFinished(nr, r));
  EXPECT_EQ(r.State, kJobDone);
  EXPECT_EQ(r.ErrCode, 0u);
  const auto tofs = m_Below->Log().Calls("TOF");
  ASSERT_FALSE(tofs.empty());
  EXPECT_EQ(tofs[0].args, (std::vector<std::int64_t>{2, eTOF_Disconnect}));
  EXPECT_EQ(Locked([&] { return m_L5->m_Connect[2]; }), 0);
}

// A layer below that says whether it waits on a time its tick checks.
class WaitsOnItsTick : public FakeLayer {
 public:
  using FakeLayer::FakeLayer;
  std::atomic<bool> waits{false};
  bool WantsTick() override { return waits.load(); }
};

// While a layer below waits on a time that only its tick checks, the
// thread ticks the stack with no request open and no index in use; once
// it waits no more, the idle thread sleeps until a message comes.
TEST_F(Layer5Test, ALayerWaitingOnItsTickIsTickedWithNoRequestOpen) {
  auto* waiting = new WaitsOnItsTick(static_cast<std::int32_t>(kDev), "waiting");
  // Linked under the device lock, under which the thread asks the stack.
  Locked([&] {
    m_Below->pDown = waiting;
    waiting->pUp = m_Below;
  });
  waiting->waits = true;
  Tick();
  EXPECT_TRUE(waiting->Log().WaitForCount("Tick", 4, 3s)) << "ticked only for a message";
  waiting->waits = false;
  const std::size_t before = waiting->Log().Count("Tick");
  Tick();
  ASSERT_TRUE(waiting->Log().WaitForCount("Tick", before + 1, 3s));
  // At most one pass was under way when the message came.
  const std::size_t ticks = waiting->Log().Count("Tick");
  EXPECT_FALSE(waiting->Log().WaitForCount("Tick", ticks + 2, 500ms)) << "an idle device ticks";
}

// The result table of a lost connection, per event.
TEST_F(Layer5Test, ALostConnectionEndsTheIndexJobsByEvent) {
  struct Case {
    std::int32_t event;
    std::int32_t length;
    trl::Result connect;
    trl::Result data;
  };
  const Case cases[] = {
      {eClosedOK, 0, trl::TRL_ERR_CONNECT_FAILED, trl::TRL40_CONNECTION_CLOSED},
      {eClosedReqOK, 0, trl::TRL40_DISCONNECT_REQUEST, trl::TRL40_DISCONNECT_REQUEST},
      {eConnectError, 0x1234, 0x1234, trl::TRL40_NOT_CONNECTED},
      {eConnectError, 0, trl::TRL_ERR_CONNECT_FAILED, trl::TRL40_NOT_CONNECTED},
      {3 /* eClosedError */, 0, trl::TRL40_NOT_CONNECTED, trl::TRL40_NOT_CONNECTED},
  };
  m_Below->SetResult("Connect", kPending);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    const JobNr connect = Submit(1, kFuncConnect, 0);
    ASSERT_TRUE(m_L5->WaitProcessed(connect));
    const JobNr data = Submit(1, kFuncData, kSubFuncDataSet);  // waits behind the connect
    const JobNr receive = Submit(1, kFuncData, kSubFuncDataReceive);
    ASSERT_TRUE(m_L5->WaitProcessed(receive));
    m_L5->RemoveJobs(1, c.event, nullptr, c.length);
    JobResult r{};
    ASSERT_TRUE(WaitFinished(connect, r));
    EXPECT_EQ(r.ErrCode, c.connect);
    ASSERT_TRUE(WaitFinished(data, r));
    EXPECT_EQ(r.ErrCode, c.data);
    ASSERT_TRUE(WaitFinished(receive, r));
    EXPECT_EQ(r.State, kJobFailed);
    EXPECT_EQ(Locked([&] { return m_L5->m_Connect[1]; }), 0);
    Locked([&] { return m_L5->m_ConnectTry[1] = 0; });
  }
}

TEST_F(Layer5Test, RequestCountersNeverGoBelowZero) {
  m_Below->SetResult("DialUp", trl::TRL40_ERROR_ADAPTER_NOT_FOUND);
  EXPECT_EQ(m_L5->DialUp(), trl::TRL40_ERROR_ADAPTER_NOT_FOUND);
  EXPECT_EQ(Locked([&] { return m_L5->m_DialUpTry; }), 0);
  m_Below->SetResult("InitAdapter", trl::TRL40_ERROR_ADAPTER_NOT_FOUND);
  Locked([&] { return m_L5->m_InitAdapterTry = 1; });
  EXPECT_EQ(m_L5->InitAdapter(), trl::TRL40_ERROR_ADAPTER_NOT_FOUND);
  EXPECT_EQ(m_L5->InitAdapter(), trl::TRL40_ERROR_ADAPTER_NOT_FOUND);
  EXPECT_EQ(Locked([&] { return m_L5->m_InitAdapterTry; }), 0);
  // An exit without an adapter user clears both counts.
  Locked([&] { return m_L5->m_InitAdapterTry = 3; });
  EXPECT_EQ(m_L5->ExitAdapter(), 0u);
  EXPECT_EQ(Locked([&] { return m_L5->m_InitAdapterTry + m_L5->m_InitAdapter; }), 0);

  // A dial-up job that times out with no request counted stays at 0.
  m_Below->SetResult("DialUp", kPending);
  const JobNr nr = Submit(0, kFuncDialUp, 0);
  ASSERT_TRUE(m_L5->WaitProcessed(nr));
  m_Clock.AdvanceMs(6000);
  Tick();
  JobResult r{};
  ASSERT_TRUE(WaitFinished(nr, r));
  EXPECT_EQ(r.ErrCode, trl::TRL40_TIMEOUT);
  // The thread frees the device-function slot just after the job's end.
  EXPECT_TRUE(WaitUntil([&] { return m_L5->m_L2FuncBusy == 0; }));
  EXPECT_EQ(Locked([&] { return m_L5->m_DialUpTry; }), 0);
}

TEST_F(Layer5Test, AnUnansweredPduEndsTheOldestReceiveOfItsIndex) {
  ASSERT_EQ(m_L5->Connect(2), 0u);
  const JobNr older = Submit(2, kFuncData, kSubFuncDataReceive, nullptr, true, -1);
  const JobNr newer = Submit(2, kFuncData, kSubFuncDataReceive, nullptr, true, -1);
  ASSERT_TRUE(m_L5->WaitProcessed(newer));
  Locked([&] {
    m_L5->State(2)->OpenSendCount = 1;
    m_L5->State(2)->StartTime = base::GetMilliSecs();
    return 0;
  });
  m_Clock.AdvanceMs(static_cast<std::uint64_t>(kDefaultDeviceTimeoutMs) + 1);
  Tick();
  JobResult r{};
  ASSERT_TRUE(WaitFinished(older, r));
  EXPECT_EQ(r.ErrCode, trl::TRL40_TIMEOUT);
  EXPECT_EQ(Locked([&] { return m_L5->State(2)->OpenSendCount; }), 0);
  std::lock_guard<std::mutex> lk(g_Finished.lock);
  EXPECT_EQ(g_Finished.jobs.count(newer), 0u);
}

// A PDU unanswered beyond the device time-out while its index has no
// receive job to end: the watch writes its two lines once for that
// time-out, not at every pass, and again only after one more time-out. Once
// the index's connection has ended the watch stops for it.
TEST_F(Layer5Test, AnUnansweredPduWithNoReceiveIsReportedOncePerTimeout) {
  constexpr std::int32_t kTimeoutMs = 200;
  constexpr int kPasses = 20;
  m_L5->SetDeviceTimeout(kTimeoutMs);
  ASSERT_EQ(m_L5->Connect(1), 0u);
  ASSERT_EQ(m_L5->Connect(2), 0u);
  // A receive on another index keeps the watch running.
  const JobNr receive = Submit(1, kFuncData, kSubFuncDataReceive, nullptr, true, -1);
  ASSERT_TRUE(m_L5->WaitProcessed(receive));
  Locked([&] {
    m_L5->State(2)->OpenSendCount = 1;
    m_L5->State(2)->StartTime = base::GetMilliSecs();
    return 0;
  });
  const auto count = [&](const char* text) {
    const std::string wanted = std::string("Dev 7, Index 2: ") + text;
    int n = 0;
    for (const auto& line : m_Trace.Lines()) n += line.find(wanted) != std::string::npos;
    return n;
  };
  const auto passes = [&] {
    for (int i = 0; i < kPasses; ++i) ASSERT_TRUE(m_L5->RunPass());
  };
  passes();
  EXPECT_EQ(count("Timeout occured"), 0);
  for (int timeouts = 1; timeouts <= 2; ++timeouts) {
    m_Clock.AdvanceMs(kTimeoutMs + 1);
    passes();
    EXPECT_EQ(count("Timeout occured"), timeouts);
    EXPECT_EQ(count("No pending job found"), timeouts);
  }
  // The connection ends.
  m_L5->RemoveJobs(2, eClosedOK, nullptr, 0);
  Locked([&] { return m_L5->m_ConnectTry[2] = 0; });
  m_Clock.AdvanceMs(kTimeoutMs + 1);
  passes();
  EXPECT_EQ(count("Timeout occured"), 2);
  EXPECT_EQ(count("No pending job found"), 2);
  EXPECT_EQ(Locked([&] { return m_L5->State(2)->OpenSendCount; }), 0);
  std::lock_guard<std::mutex> lk(g_Finished.lock);
  EXPECT_EQ(g_Finished.jobs.count(receive), 0u);
}

// A connection that ended with a PDU unanswered while no receive job was
// open (so the watch did not run) leaves nothing to the next connection of
// its index: that one's receive waits its own time.
TEST_F(Layer5Test, ANewConnectionStartsWithNoUnansweredPdu) {
  constexpr std::int32_t kTimeoutMs = 200;
  m_L5->SetDeviceTimeout(kTimeoutMs);
  ASSERT_EQ(m_L5->Connect(2), 0u);
  Locked([&] {
    m_L5->State(2)->OpenSendCount = 1;
    m_L5->State(2)->StartTime = base::GetMilliSecs();
    return 0;
  });
  m_L5->RemoveJobs(2, eClosedOK, nullptr, 0);
  Locked([&] { return m_L5->m_ConnectTry[2] = 0; });
  m_Clock.AdvanceMs(kTimeoutMs + 1);
  ASSERT_EQ(m_L5->Connect(2), 0u);
  EXPECT_EQ(Locked([&] { return m_L5->State(2)->OpenSendCount; }), 0);
  const JobNr receive = Submit(2, kFuncData, kSubFuncDataReceive, nullptr, true, -1);
  ASSERT_TRUE(m_L5->WaitProcessed(receive));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(m_L5->RunPass());
  EXPECT_FALSE(HasLine(m_Trace, "Dev 7, Index 2: Timeout occured"));
  std::lock_guard<std::mutex> lk(g_Finished.lock);
  EXPECT_EQ(g_Finished.jobs.count(receive), 0u);
}

TEST_F(Layer5Test, AHangUpWaitsWhileAnIndexIsInUse) {
  ASSERT_EQ(m_L5->Connect(0), 0u);
  const JobNr hangUp = Submit(0, kFuncHangUp, 0);
  // A job entered after it has been through a pass that passed the hang-up by.
  const JobNr later = Submit(1, kFuncData, kSubFuncDataSet);
  ASSERT_TRUE(m_L5->WaitProcessed(later));
  EXPECT_FALSE(m_L5->WaitProcessed(hangUp, std::chrono::milliseconds(0)));
  Locked([&] { return m_L5->m_ConnectTry[0] = m_L5->m_Connect[0] = 0; });
  Tick();
  EXPECT_TRUE(m_L5->WaitProcessed(hangUp));
}

TEST_F(Layer5Test, AReceiveThatTimesOutIsLoggedWithItsData) {
  namespace fs = std::filesystem;
  testkit::ScratchRoot root("layer5-timeoutlog");
  root.PointKnownFolders();
  const fs::path folder = platform::GetKnownFolder(platform::KnownFolder::DebugLog);
  if (folder.string().rfind(root.str(), 0) != 0) {
    GTEST_SKIP() << "the debug folder " << folder << " is fixed on this platform";
  }
  fs::create_directories(folder);

  std::uint8_t buffer[3] = {0x01, 0xAB, 0x03};
  const trl::Result r = AddJobN(MakeConnNr(kDev, 2, 0, 1, 1), -1000, 5, kJobQueueReceive,
                                kFuncData, kSubFuncDataReceive, buffer, sizeof buffer, 0, 0, 0,
                                nullptr, nullptr, &kCallback, 0);
  ASSERT_TRUE(IsJobNr(r));
  const JobNr nr = static_cast<JobNr>(r);
  ASSERT_TRUE(m_L5->WaitProcessed(nr));
  m_Clock.AdvanceMs(2000);
  Tick();
  JobResult result{};
  ASSERT_TRUE(WaitFinished(nr, result));
  EXPECT_EQ(result.ErrCode, trl::TRL40_TIMEOUT);

  std::ifstream in(folder / debuglog::kTimeoutLog, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(content.find("Dev 7, Index 1, JobNr: " + std::to_string(nr)), std::string::npos)
      << content;
  EXPECT_NE(content.find("Passiert doch"), std::string::npos);
  EXPECT_NE(content.find("01 AB 03 "), std::string::npos);
}

}  // namespace

// --- the device closing under the job API ---------------------------------------------

// Turns a deadlock into a failure: ends the process when not disarmed in time
// (a thread stuck on a lock cannot be joined).
class Watchdog {
 public:
  Watchdog(std::chrono::seconds limit, const char* what)
      : m_Thread([this, limit, what] {
          std::unique_lock<std::mutex> lk(m_Lock);
          if (!m_Done.wait_for(lk, limit, [&] { return m_Disarmed; })) {
            std::fprintf(stderr, "stuck: %s\n", what);
            std::fflush(stderr);
            std::_Exit(1);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lk(m_Lock);
      m_Disarmed = true;
    }
    m_Done.notify_all();
    m_Thread.join();
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Done;
  bool m_Disarmed = false;
  std::thread m_Thread;
};

// The last close as the device close does it: out of the table under the
// table and device locks, then closed with no lock held.
void CloseAsTheDeviceCloseDoes(std::uint32_t devNr, Layer5* l5) {
  {
    std::lock_guard<std::recursive_mutex> table(base::DeviceTableLock());
    base::DeviceLockGuard device(devNr);
    base::TakeDeviceStack(devNr);
  }
  l5->Close();
}

// A job callback that, while the job ends with the device lock held, lets a
// close take the device-table lock and wait for the device lock, then uses
// the job API: the API must not need the table lock.
struct Reentry {
  std::thread closer;
  std::atomic<bool> tableHeld{false};
  trl::Result result = 0;
  trl::Result added = 0;
};
Reentry* g_Reentry = nullptr;

void PLATFORM_STDCALL OnJobReentering(std::uint32_t, JobNr jobNr, JobRecord*) {
  Reentry& r = *g_Reentry;
  r.closer = std::thread([&r] {
    std::lock_guard<std::recursive_mutex> table(base::DeviceTableLock());
    r.tableHeld = true;
    base::DeviceLockGuard device(kDev);
  });
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (!r.tableHeld && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  JobResult result{};
  r.result = TRL_GetJobResult(kDev, jobNr, &result);
  r.added = AddJob(MakeConnNr(kDev, 2, 0, 1, 1), -5000, 0, kJobQueueMain, kFuncData,
                   kSubFuncDataSet);
}

TEST_F(Layer5Test, ANotificationUnderTheDeviceLockMayUseTheJobApiWhileACloseWaits) {
  Reentry reentry;
  g_Reentry = &reentry;
  m_Below->SetResult("Connect", kPending);
  const JobNotification reentering{nullptr, 0, 0, 0, nullptr, &OnJobReentering};
  const trl::Result r =
      AddJobN(MakeConnNr(kDev, 2, 0, 1, 1), -5000, 0, kJobQueueMain, kFuncConnect, 0, nullptr,
              0, 0, 0, 0, nullptr, nullptr, &reentering, 0);
  ASSERT_TRUE(IsJobNr(r));
  ASSERT_TRUE(m_L5->WaitProcessed(static_cast<JobNr>(r)));
  {
    Watchdog watchdog(20s, "job API in a notification while a close holds the table lock");
    // The lost connection ends the connect with the device lock held.
    m_L5->RemoveJobs(1, eClosedOK, nullptr, 0);
    if (reentry.closer.joinable()) reentry.closer.join();
  }
  g_Reentry = nullptr;
  EXPECT_TRUE(reentry.tableHeld.load());
  EXPECT_EQ(reentry.result, 0u);
  EXPECT_TRUE(IsJobNr(reentry.added)) << std::hex << reentry.added;
}

// What the jobs ended by a close report: every job still open, queued or
// started, ends with state 5 and its notification; a synchronous caller
// and a waiter get their job's result at once.
TEST_F(Layer5Test, TheLastCloseEndsEveryOpenJobAndNotifiesIt) {
  m_Below->SetResult("DialUp", kPending);
  m_Below->SetResult("Connect", kPending);
  std::int32_t resultWord = 0;
  const JobNr dialUp = Submit(0, kFuncDialUp, 0);
  ASSERT_TRUE(m_L5->WaitProcessed(dialUp));
  const JobNr connect = Submit(1, kFuncConnect, 0, &resultWord);
  ASSERT_TRUE(m_L5->WaitProcessed(connect));
  // Queued behind the dial-up and the connect, never started.
  const JobNr init = Submit(0, kFuncInitAdapter, 0);
  const JobNr data = Submit(1, kFuncData, kSubFuncDataSet);
  const JobNr receive = Submit(1, kFuncData, kSubFuncDataReceive);
  const JobNr waited = Submit(1, kFuncData, kSubFuncDataSet, nullptr, false);

  // A synchronous job with a long time-out, and a waiter.
  std::atomic<int> entered{0};
  trl::Result syncResult = 0;
  trl::Result waitResult = 0;
  JobResult waitRecord{};
  std::thread sync([&] {
    ++entered;
    syncResult = AddJob(MakeConnNr(kDev, 2, 0, 1, 2), 60000, 0, kJobQueueMain, kFuncData,
                        kSubFuncDataSet);
  });
  std::thread waiter([&] {
    ++entered;
    waitResult = TRL_WaitForJobEx(kDev, waited, &waitRecord);
  });
  // Both are waiting once their jobs are in the queue and the waiter's event
  // in its record.
  ASSERT_TRUE(WaitUntil([&] {
    Queue* q = m_L5->JobQueue(kJobQueueMain);
    int open = 0;
    for (std::int32_t slot = 0; slot < q->Capacity(); ++slot)
      open += JobInProgress(q->Snapshot(slot).State) ? 1 : 0;
    return open == 6 && platform::IsEventHandle(q->Snapshot(JobNrSlot(waited)).Notification.hEvent);
  }));

  const auto start = std::chrono::steady_clock::now();
  CloseAsTheDeviceCloseDoes(kDev, m_L5);
  sync.join();
  waiter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

  struct Expected {
    JobNr jobNr;
    trl::Result result;
  };
  const Expected expected[] = {{dialUp, trl::TRL_ERR_DEVICE_NOT_OPEN},
                               {init, trl::TRL_ERR_DEVICE_NOT_OPEN},
                               {connect, trl::TRL40_CONNECTION_CLOSED},
                               {data, trl::TRL40_CONNECTION_CLOSED},
                               {receive, trl::TRL40_CONNECTION_CLOSED}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.jobNr);
    JobResult r{};
    ASSERT_TRUE(WaitFinished(e.jobNr, r));
    EXPECT_EQ(r.State, kJobFailed);
    EXPECT_EQ(r.ErrCode, e.result) << std::hex << r.ErrCode;
  }
  EXPECT_EQ(resultWord, -1);  // a failing connect's word
  EXPECT_EQ(syncResult, trl::TRL40_CONNECTION_CLOSED) << std::hex << syncResult;
  EXPECT_EQ(waitResult, trl::TRL40_CONNECTION_CLOSED) << std::hex << waitResult;
  EXPECT_EQ(waitRecord.State, kJobFailed);
  EXPECT_EQ(m_L5->JobQueue(kJobQueueMain), nullptr);
}

// Submissions from several threads meet the last close of the device, round
// after round: each either is refused (the device is not open) or becomes a
// job that ends with a notification; nothing is used after the close freed
// it (the sanitizer builds watch) and nobody waits for ever.
constexpr std::uint32_t kRaceDev = 9;
std::atomic<int> g_RaceNotified{0};
void PLATFORM_STDCALL OnRaceJob(std::uint32_t, JobNr, JobRecord*) { ++g_RaceNotified; }

TEST_F(Layer5Test, SubmissionsRacingTheLastCloseAreRefusedOrEndedNeverLost) {
  constexpr int kRounds = 30;
  constexpr int kSubmitters = 4;
  constexpr int kJobsPerSubmitter = 24;  // 96 of the queue's 128 records
  const JobNotification raceCallback{nullptr, 0, 0, 0, nullptr, &OnRaceJob};
  Watchdog watchdog(120s, "submissions racing the last close");
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    g_RaceNotified = 0;
    base::ResetOpenEvent(kRaceDev);
    base::SetOpenFailed(kRaceDev, false);
    auto* l5 = NewLayer5(kRaceDev);
    auto* below = new FakeLayer(static_cast<std::int32_t>(kRaceDev), "below");
    l5->pDown = below;
    below->pUp = l5;
    {
      base::DeviceLockGuard device(kRaceDev);
      base::SetDeviceStack(kRaceDev, l5);
    }
    ASSERT_EQ(l5->Open(), 0u);
    testkit::SignalDeviceOpen(kRaceDev);

    std::atomic<int> jobs{0};
    std::atomic<int> unexpected{0};
    std::atomic<trl::Result> lastUnexpected{0};
    std::atomic<int> running{0};
    std::vector<std::thread> submitters;
    for (int t = 0; t < kSubmitters; ++t) {
      submitters.emplace_back([&, t] {
        ++running;
        for (int n = 0;; ++n) {
          // The queue never fills: a record freed while its waiter has yet to
          // read it would go to the next job at once. Past its share the
          // thread only asks whether the device is still open.
          if (n >= kJobsPerSubmitter) {
            if (DeviceIsOpen(kRaceDev) == trl::TRL_ERR_DEVICE_NOT_OPEN) return;
            std::this_thread::yield();
            continue;
          }
          // Asynchronous with a callback, and every fourth synchronous.
          const bool synchronous = (n + t) % 4 == 0;
          const std::int32_t func = n % 2 == 0 ? kFuncLifeList : kFuncData;
          const ConnNr conn = MakeConnNr(kRaceDev, 2, 0, 1, static_cast<std::uint32_t>(t));
          const trl::Result r =
              synchronous
                  ? AddJob(conn, 60000, n, kJobQueueMain, func, kSubFuncDataSet)
                  : AddJobN(conn, -60000, n, kJobQueueMain, func, kSubFuncDataSet, nullptr, 0,
                            0, 0, 0, nullptr, nullptr, &raceCallback, 0);
          if (r == trl::TRL_ERR_DEVICE_NOT_OPEN) return;
          if (synchronous) {
            if (r != trl::TRL40_CONNECTION_CLOSED && r != 0) {
              ++unexpected;
              lastUnexpected = r;
            }
          } else if (IsJobNr(r)) {
            ++jobs;
          } else {
            ++unexpected;
            lastUnexpected = r;
          }
        }
      });
    }
    ASSERT_TRUE(WaitUntil([&] { return running.load() == kSubmitters; }));
    // Destroyed at once after the close, as the device close does.
    CloseAsTheDeviceCloseDoes(kRaceDev, l5);
    delete l5;
    for (std::thread& t : submitters) t.join();
    EXPECT_EQ(unexpected.load(), 0) << std::hex << lastUnexpected.load();
    EXPECT_EQ(g_RaceNotified.load(), jobs.load());
  }
}
