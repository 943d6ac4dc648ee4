#include "comm/jobs/job.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/device_table.h"
#include "comm/jobs/job_queue.h"
#include "platform/event.h"
#include "platform/messages.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_layer.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scratch_root.h"
#include "tests/support/scripted_layer5.h"
#include "tests/support/trace_capture.h"

using namespace comm;

namespace {

using namespace std::chrono_literals;
using testkit::TestDevice;

constexpr std::uint32_t kDev = 5;
constexpr std::uint32_t kLongMs = 5000;  // bound for waits that should succeed
constexpr auto kLong = std::chrono::milliseconds(kLongMs);
constexpr std::uint32_t kWndMessage = 0x8000 + 11;
constexpr std::uint32_t kThreadMessage = 0x8000 + 12;

// --- receivers ------------------------------------------------------------------

struct CallbackLog {
  std::mutex lock;
  std::vector<JobNr> jobs;
  std::vector<std::int32_t> userVals;
};
CallbackLog g_Callbacks;

void PLATFORM_STDCALL RecordCallback(std::uint32_t, JobNr jobNr, JobRecord* job) {
  std::lock_guard<std::mutex> lk(g_Callbacks.lock);
  g_Callbacks.jobs.push_back(jobNr);
  g_Callbacks.userVals.push_back(job->UserVal);
}

std::vector<JobNr> TakeCallbacks() {
  std::lock_guard<std::mutex> lk(g_Callbacks.lock);
  std::vector<JobNr> out;
  out.swap(g_Callbacks.jobs);
  g_Callbacks.userVals.clear();
  return out;
}

std::vector<platform::PostedMessage> Drain(platform::MessageInbox& inbox) {
  constexpr std::uint32_t kMarker = 0x8000 + 99;
  EXPECT_TRUE(platform::PostToThread(inbox.ThreadId(), kMarker, 0, 0));
  std::vector<platform::PostedMessage> out;
  platform::PostedMessage m;
  while (inbox.Receive(m, kLongMs) && m.message != kMarker) out.push_back(m);
  return out;
}

struct Event {
  platform::EventHandle h = platform::CreateEventHandle(false, false);
  ~Event() { platform::CloseEventHandle(h); }
  bool Set() { return platform::WaitEvent(h, 0) == platform::WaitResult::kSignalled; }
};

std::size_t CountLines(const testkit::TraceCapture& trace, const std::string& text) {
  std::size_t n = 0;
  for (const std::string& line : trace.Lines()) n += line.find(text) != std::string::npos;
  return n;
}

JobResult ResultOf(JobNr jobNr) {
  JobResult r{};
  EXPECT_EQ(TRL_GetJobResult(kDev, jobNr, &r), 0u);
  return r;
}

// Layer 5's time-out log lands below a root of the test's own (on POSIX).
class JobApi : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.PointKnownFolders();
    TakeCallbacks();
  }
  testkit::ScratchRoot root_{"jobapi"};
  testkit::DeviceTableScope table_;
};

// Submits an asynchronous job that never times out.
JobNr AddAsync(std::int32_t func = kFuncLifeList, std::int32_t userVal = 0,
               std::uint32_t index = 0) {
  const trl::Result r = AddJob(MakeConnNr(kDev, 0, 0, 0, index), -1, userVal,
                               JobQueueFor(func, 0), func, 0);
  EXPECT_TRUE(IsJobNr(r)) << std::hex << r;
  return static_cast<JobNr>(r);
}

// --- device checks and parameters ---------------------------------------------

TEST_F(JobApi, DeviceIsOpenNeedsAnOpenLayerFive) {
  JobResult r{};
  JobNotification n{};
  EXPECT_EQ(DeviceIsOpen(256), trl::TRL_ERR_BAD_DEVNR);
  EXPECT_EQ(DeviceIsOpenUnlocked(256), trl::TRL_ERR_BAD_DEVNR);
  EXPECT_EQ(TRL_GetJobResult(256, 0, &r), trl::TRL_ERR_BAD_DEVNR);
  EXPECT_EQ(DeviceIsOpen(kDev), trl::TRL_ERR_DEVICE_NOT_OPEN);
  EXPECT_EQ(TRL_SetJobNotification(kDev, 0, &n), trl::TRL_ERR_DEVICE_NOT_OPEN);
  EXPECT_EQ(TRL_WaitForJob(kDev, 0), trl::TRL_ERR_DEVICE_NOT_OPEN);
  EXPECT_EQ(AddJob(kDev, -1, 0, 0, kFuncLifeList, 0), trl::TRL_ERR_DEVICE_NOT_OPEN);
  EXPECT_EQ(AddJob(256, -1, 0, 0, kFuncLifeList, 0), trl::TRL_ERR_BAD_DEVNR);

  {
    // A stack whose top is no layer 5.
    auto* fake = new testkit::FakeLayer(static_cast<std::int32_t>(kDev));
    base::SetDeviceStack(kDev, fake);
    EXPECT_EQ(DeviceIsOpen(kDev), trl::TRL_ERR_DEVICE_NOT_OPEN);
    EXPECT_EQ(AddJob(kDev, -1, 0, 0, kFuncLifeList, 0), trl::TRL_ERR_DEVICE_NOT_OPEN);
    base::TakeDeviceStack(kDev);
    delete fake;
  }

  TestDevice dev(kDev);
  EXPECT_EQ(DeviceIsOpen(kDev), 0u);
  EXPECT_EQ(DeviceIsOpenUnlocked(kDev), 0u);
  const auto openCount = [&](std::int32_t step) {
    base::DeviceLockGuard device(kDev);
    dev.L5().m_OpenCount += step;
  };
  openCount(-1);  // layer 5 not open
  EXPECT_EQ(DeviceIsOpen(kDev), trl::TRL_ERR_DEVICE_NOT_OPEN);
  EXPECT_EQ(DeviceIsOpenUnlocked(kDev), trl::TRL_ERR_DEVICE_NOT_OPEN);
  openCount(1);
  EXPECT_EQ(DeviceIsOpen(kDev), 0u);
}

TEST_F(JobApi, JobNumbersAndAreasAreChecked) {
  TestDevice dev(kDev);
  const JobNr job = AddAsync();
  JobResult r{};
  JobNotification n{};
  const JobNr bad[] = {-1, MakeJobNr(0, 2), MakeJobNr(0, 0x7FFF), MakeJobNr(512, 0),
                       MakeJobNr(128, 1), MakeJobNr(0xFFFF, 1)};
  for (JobNr b : bad) {
    SCOPED_TRACE(b);
    EXPECT_EQ(TRL_GetJobResult(kDev, b, &r), trl::TRL_ERR_BAD_PARAM);
    EXPECT_EQ(TRL_SetJobNotification(kDev, b, &n), trl::TRL_ERR_BAD_PARAM);
    EXPECT_EQ(TRL_SetJobNotificationEx(kDev, b, &n), trl::TRL_ERR_BAD_PARAM);
    EXPECT_EQ(TRL_WaitForJob(kDev, b), trl::TRL_ERR_BAD_PARAM);
  }
  EXPECT_EQ(TRL_GetJobResult(kDev, job, nullptr), trl::TRL_ERR_BAD_PARAM);
  EXPECT_EQ(TRL_SetJobNotification(kDev, job, nullptr), trl::TRL_ERR_BAD_PARAM);
  EXPECT_EQ(TRL_SetJobNotificationEx(kDev, job, nullptr), trl::TRL_ERR_BAD_PARAM);
  EXPECT_EQ(AddJob(kDev, -1, 0, 2, kFuncLifeList, 0), trl::TRL_ERR_BAD_PARAM);
  EXPECT_EQ(AddJob(kDev, -1, 0, -1, kFuncLifeList, 0), trl::TRL_ERR_BAD_PARAM);
}

// --- submission ------------------------------------------------------------------

TEST_F(JobApi, AsynchronousJobsAnswerTheirNumberAndCarryTheCallersFields) {
  TestDevice dev(kDev);
  std::int32_t word = 0;
  char data[8] = {};
  const std::int32_t six[6] = {1, 2, 3, 4, 5, 6};
  const ConnNr conn = MakeConnNr(kDev, 2, 0, 1, 3);
  const trl::Result r = AddJob(conn, 0, 0x1234, kJobQueueReceive, kFuncData,
                               kSubFuncDataReceive, data, 8, 11, 22, 33, &word, six);
  ASSERT_TRUE(IsJobNr(r)) << std::hex << r;
  const JobNr job = static_cast<JobNr>(r);
  EXPECT_EQ(JobNrQueue(job), kJobQueueReceive);
  const JobRecord rec = dev.L5().JobQueue(1)->Snapshot(JobNrSlot(job));
  EXPECT_EQ(rec.State, kJobQueued);
  EXPECT_EQ(rec.ConnNr, conn);
  EXPECT_EQ(rec.UserVal, 0x1234);
  EXPECT_EQ(rec.Func, kFuncData);
  EXPECT_EQ(rec.SubFunc, kSubFuncDataReceive);
  EXPECT_EQ(rec.Data, data);
  EXPECT_EQ(rec.Length, 8);
  EXPECT_EQ(rec.SAP, 11);
  EXPECT_EQ(rec.Value2, 22);
  EXPECT_EQ(rec.Value1, 33);
  EXPECT_EQ(rec.ResultWord, &word);
  EXPECT_EQ(rec.Values[5], 6);
  EXPECT_EQ(rec.FinishFlag, 0);
  EXPECT_EQ(rec.Timeout, kDefaultDeviceTimeoutMs);  // the default of index 3
  EXPECT_FALSE(HasNotification(rec.Notification));
  // The layer-5 thread was told.
  EXPECT_TRUE(dev.L5().WaitOpenRequests(1, kLong));
  ASSERT_TRUE(dev.L5().RunPass());
  EXPECT_EQ(dev.L5().AsyncCount(), 1);
}

TEST_F(JobApi, EffectiveTimeoutsFollowTheIndexOrTheDevice) {
  TestDevice dev(kDev);
  dev.L5().SetDeviceTimeout(7000);
  dev.L5().SetIndexTimeout(3, 4000);
  // Synchronous jobs are finished by the layer-5 thread once it sees them,
  // after the test has read their record.
  std::mutex lock;
  std::vector<std::int32_t> seen;
  dev.L5().SetScript([&](testkit::ScriptedLayer5& l5, JobNr job, const JobRecord& record) {
    {
      std::lock_guard<std::mutex> lk(lock);
      seen.push_back(record.Timeout);
    }
    l5.FinishJob(job, kJobDone, 0);
    return trl::Result{0};
  });
  struct Case {
    std::int32_t func;
    std::uint32_t index;
    std::int32_t t;
    bool synchronous;
    std::int32_t timeout;
  };
  const Case cases[] = {
      {kFuncLifeList, 3, -1, false, -1},  {kFuncLifeList, 3, 0, false, 7000},
      {kFuncLifeList, 3, 1, true, 7000},  {kFuncConnect, 3, 1, true, 4000},
      {kFuncConnect, 3, 0, false, 4000},  {kFuncConnect, 3, -5000, false, 5000},
      {kFuncFdl, 3, 250, true, 250},      {kFuncDialUp, 0, -2, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.func << " " << c.t);
    {
      std::lock_guard<std::mutex> lk(lock);
      seen.clear();
    }
    const trl::Result r = AddJob(MakeConnNr(kDev, 0, 0, 0, c.index), c.t, 0, 0, c.func, 0);
    if (c.synchronous) {
      EXPECT_EQ(r, 0u);  // the job's ErrCode
    } else {
      ASSERT_TRUE(IsJobNr(r));
      EXPECT_LT(r, 0x10000u);
      ASSERT_TRUE(dev.L5().RunPass());
    }
    std::lock_guard<std::mutex> lk(lock);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], c.timeout);
  }
}

TEST_F(JobApi, SynchronousJobsAnswerTheJobsResult) {
  TestDevice dev(kDev);
  struct Case {
    std::int32_t func, subFunc, state;
    trl::Result errCode;
  };
  const Case cases[] = {
      {kFuncConnect, 0, kJobDone, 0},
      {kFuncLifeList, 0, kJobFailed, trl::TRL40_ERROR_ADAPTER_NOT_FOUND},
      {kFuncData, kSubFuncDataSet, kJobDone, trl::TRL_ERR_L4},
  };
  for (const Case& c : cases) {
    dev.L5().SetScript([c](testkit::ScriptedLayer5& l5, JobNr job, const JobRecord&) {
      l5.FinishJob(job, c.state, c.errCode);
      return trl::Result{0};
    });
    EXPECT_EQ(AddJob(kDev, 3000, 1, 0, c.func, c.subFunc), c.errCode);
  }
  // The waiter's event is no longer in the record.
  dev.L5().SetScript(nullptr);
  const JobNr last = MakeJobNr(2, 0);
  EXPECT_FALSE(HasNotification(dev.L5().JobQueue(0)->Snapshot(JobNrSlot(last)).Notification));
}

TEST_F(JobApi, AJobWithANotificationAndATimeOutIsWaitedFor) {
  TestDevice dev(kDev);
  dev.L5().SetScript([](testkit::ScriptedLayer5& l5, JobNr job, const JobRecord&) {
    l5.FinishJob(job, kJobFailed, 0xFFF3000Au);
    return trl::Result{0};
  });
  JobNotification n{};
  n.CB = &RecordCallback;
  EXPECT_EQ(AddJobN(kDev, 2000, 9, 0, kFuncLifeList, 0, nullptr, 0, 0, 0, 0, nullptr, nullptr,
                    &n, 0),
            0xFFF3000Au);
  EXPECT_EQ(TakeCallbacks().size(), 1u);
  // A time-out of 0 or less: just the number.
  const trl::Result r = AddJobN(kDev, 0, 9, 0, kFuncLifeList, 0, nullptr, 0, 0, 0, 0, nullptr,
                                nullptr, &n, 1);
  EXPECT_LT(r, 0x10000u);
}

TEST_F(JobApi, AFullQueueWaitsForRoomUpToItsLimit) {
  TestDevice dev(kDev, 1);  // queue 0 with 32 records: 31 jobs
  std::vector<JobNr> jobs;
  for (int i = 0; i < 31; ++i) jobs.push_back(AddAsync());
  // Room that comes back during the wait is taken.
  auto waiting = std::async(std::launch::async, [] {
    return AddJob(kDev, -1, 0, 0, kFuncLifeList, 0);
  });
  ASSERT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  dev.L5().FinishJob(jobs[4], kJobDone, 0);
  EXPECT_TRUE(IsJobNr(waiting.get()));
  // Without room the call gives up after its wait.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(AddJob(kDev, -1, 0, 0, kFuncLifeList, 0), trl::TRL_ERR_NO_JOB);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(kAddJobWaitMs - 50));
  EXPECT_LT(waited, std::chrono::milliseconds(kAddJobWaitMs + 3000));
}

// --- waiting -----------------------------------------------------------------------

// Waits (bounded) until something registered a notification on the job.
bool WaitRegistered(TestDevice& dev, JobNr job) {
  Queue* q = dev.L5().JobQueue(JobNrQueue(job));
  return testkit::Eventually([&] { return HasNotification(q->Snapshot(JobNrSlot(job)).Notification); },
                             kLong);
}

// TRL_WaitForJobEx on another thread: its result and the job's.
std::future<std::pair<trl::Result, JobResult>> WaitInBackground(JobNr job) {
  return std::async(std::launch::async, [job] {
    JobResult r{};
    const trl::Result e = TRL_WaitForJobEx(kDev, job, &r);
    return std::make_pair(e, r);
  });
}

// With the device lock held (so that a woken waiter cannot read yet), ends
// the waited-for job with TRL40_NOT_CONNECTED, then one turn of the queue:
// each finished job of `jobs` makes room for one more, which gets the
// notification when one is given. Answers the jobs added.
std::vector<JobNr> EndAndTurnTheQueue(TestDevice& dev, JobNr waited, std::vector<JobNr>& jobs,
                                      const JobNotification* n) {
  constexpr std::size_t kTurn = 33;
  std::vector<JobNr> added;
  base::DeviceLockGuard held(kDev);
  dev.L5().FinishJob(waited, kJobFailed, trl::TRL40_NOT_CONNECTED);
  for (std::size_t i = 0; i < kTurn; ++i) {
    dev.L5().FinishJob(jobs[i], kJobDone, 0);
    const JobNr next = AddAsync(kFuncLifeList, 1000 + static_cast<std::int32_t>(i));
    if (n != nullptr) {
      EXPECT_EQ(TRL_SetJobNotification(kDev, next, n), 0u);
    }
    added.push_back(next);
    jobs.push_back(next);
  }
  return added;
}

// A synchronous job's record stays its waiter's until the waiter has read
// it: with the queue nearly full and the waiter held off (the test holds the
// device lock it needs), a whole turn of finishing and adding jobs never
// gives its slot to another job, and the waiter answers its own result.
TEST_F(JobApi, ASynchronousJobsSlotWaitsForItsWaiter) {
  TestDevice dev(kDev, 1);  // queue 0 with 32 records: 31 jobs
  std::vector<JobNr> jobs;
  for (int i = 0; i < 30; ++i) jobs.push_back(AddAsync(kFuncLifeList, i));
  auto waiter = std::async(std::launch::async, [] {
    return AddJob(kDev, 20000, 555, 0, kFuncLifeList, 0);
  });
  const JobNr sync = MakeJobNr(30, 0);
  ASSERT_TRUE(WaitRegistered(dev, sync));
  ASSERT_EQ(dev.L5().JobQueue(0)->Snapshot(JobNrSlot(sync)).UserVal, 555);
  const std::vector<JobNr> added = EndAndTurnTheQueue(dev, sync, jobs, nullptr);
  for (const JobNr j : added) EXPECT_NE(j, sync);
  EXPECT_EQ(waiter.get(), trl::TRL40_NOT_CONNECTED);
  // Its room came back with the waiter: the one free record of the queue
  // serves one synchronous job after another.
  dev.L5().SetScript([](testkit::ScriptedLayer5& l5, JobNr job, const JobRecord&) -> trl::Result {
    l5.FinishJob(job, kJobDone, 0);
    return 0;
  });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(AddJob(kDev, 3000, 1, 0, kFuncLifeList, 0), 0u);
}

// A wait for an asynchronous job reads that job, never the next one in its
// slot: the job ends while its waiter is held off between its wake and its
// reading (the test holds the device lock the waiter needs), and a whole
// turn of finishing and adding jobs follows. The slot waits for the waiter,
// which answers its own job's result and leaves no other job's notification
// cleared.
TEST_F(JobApi, AWaitForAnAsynchronousJobReadsThatJobNotTheNextInItsSlot) {
  TestDevice dev(kDev, 1);  // queue 0 with 32 records: 31 jobs
  std::vector<JobNr> jobs;
  for (int i = 0; i < 30; ++i) jobs.push_back(AddAsync(kFuncLifeList, i));
  const JobNr waited = AddAsync(kFuncLifeList, 777);
  auto waiter = WaitInBackground(waited);
  ASSERT_TRUE(WaitRegistered(dev, waited));
  Event theirs;
  JobNotification n{};
  n.hEvent = theirs.h;
  const std::vector<JobNr> added = EndAndTurnTheQueue(dev, waited, jobs, &n);
  const auto [e, r] = waiter.get();
  EXPECT_EQ(e, trl::TRL40_NOT_CONNECTED);
  EXPECT_EQ(r.State, kJobFailed);
  EXPECT_EQ(r.UserVal, 777);
  for (const JobNr j : added) {
    EXPECT_NE(j, waited);
    EXPECT_EQ(dev.L5().JobQueue(0)->Snapshot(JobNrSlot(j)).Notification.hEvent, theirs.h);
  }
  // Once the waiter is done its slot serves the next job again, and a wait
  // for a job that has ended and gone answers that job's result at once.
  dev.L5().FinishJob(jobs[33], kJobDone, 0);
  const JobNr again = AddAsync(kFuncLifeList, 888);
  dev.L5().FinishJob(again, kJobFailed, trl::TRL40_TIMEOUT);
  JobResult last{};
  EXPECT_EQ(TRL_WaitForJobEx(kDev, again, &last), trl::TRL40_TIMEOUT);
  EXPECT_EQ(last.UserVal, 888);
}

TEST_F(JobApi, AWaitEndsWithTheJobsResult) {
  TestDevice dev(kDev);
  const JobNr job = AddAsync(kFuncLifeList, 77);
  auto waiter = WaitInBackground(job);
  ASSERT_TRUE(WaitRegistered(dev, job));
  dev.L5().FinishJob(job, kJobFailed, trl::TRL40_NOT_CONNECTED);
  const auto [e, r] = waiter.get();
  EXPECT_EQ(e, trl::TRL40_NOT_CONNECTED);
  EXPECT_EQ(r.State, kJobFailed);
  EXPECT_EQ(r.UserVal, 77);
  // The waiter's event left the record with the wait.
  EXPECT_FALSE(HasNotification(dev.L5().JobQueue(0)->Snapshot(JobNrSlot(job)).Notification));

  // Without a result area the wait answers 0.
  const JobNr second = AddAsync();
  auto bare = std::async(std::launch::async, [second] {
    return TRL_WaitForJobEx(kDev, second, nullptr);
  });
  ASSERT_TRUE(WaitRegistered(dev, second));
  dev.L5().FinishJob(second, kJobFailed, trl::TRL40_NOT_CONNECTED);
  EXPECT_EQ(bare.get(), 0u);

  // On a finished job the wait returns at once.
  EXPECT_EQ(TRL_WaitForJob(kDev, job), trl::TRL40_NOT_CONNECTED);
  EXPECT_EQ(TRL_WaitForJobEx(kDev, job, nullptr), 0u);
  // A job that has an event already cannot be waited for.
  Event mine;
  const JobNr third = AddAsync();
  JobNotification n{};
  n.hEvent = mine.h;
  ASSERT_EQ(TRL_SetJobNotification(kDev, third, &n), 0u);
  EXPECT_EQ(TRL_WaitForJob(kDev, third), trl::TRL_ERR_NOTIFICATION_SET);
}

TEST_F(JobApi, ASynchronousJobOfAnEndedLayerFiveThreadGivesUpAfter100Ms) {
  TestDevice dev(kDev);
  dev.L5().StopThread();
  const auto start = std::chrono::steady_clock::now();
  const trl::Result r = AddJob(kDev, 5000, 0, 0, kFuncLifeList, 0);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r, trl::TRL40_TIMEOUT);
  EXPECT_GE(waited, std::chrono::milliseconds(kEndedThreadWaitMs - 10));
  EXPECT_LT(waited, std::chrono::milliseconds(kLongMs));
  EXPECT_EQ(ResultOf(MakeJobNr(0, 0)).State, kJobQueued);
  EXPECT_EQ(TRL_WaitForJob(kDev, MakeJobNr(0, 0)), trl::TRL40_TIMEOUT);
}

TEST_F(JobApi, AWaitEndsWhenTheLayerFiveThreadEndsDuringIt) {
  TestDevice dev(kDev);
  auto sync = std::async(std::launch::async, [] {
    return AddJob(kDev, 60000, 0, 0, kFuncLifeList, 0);
  });
  ASSERT_TRUE(dev.L5().WaitOpenRequests(1, kLong));
  const JobNr job = AddAsync();
  auto waiter = std::async(std::launch::async, [job] { return TRL_WaitForJob(kDev, job); });
  ASSERT_TRUE(dev.L5().WaitOpenRequests(2, kLong));
  dev.L5().StopThread();
  ASSERT_EQ(sync.wait_for(kLong), std::future_status::ready);
  EXPECT_EQ(sync.get(), trl::TRL40_TIMEOUT);
  ASSERT_EQ(waiter.wait_for(kLong), std::future_status::ready);
  EXPECT_EQ(waiter.get(), trl::TRL40_TIMEOUT);
}

// --- time-outs with the controllable clock ------------------------------------------

class JobTimeouts : public JobApi, public ::testing::WithParamInterface<std::uint32_t> {};

// A synchronous job times out one millisecond after its time-out, not at it,
// and so does one that started just before the millisecond clock wrapped.
TEST_P(JobTimeouts, SynchronousJobEndsOneMillisecondAfterItsTimeOut) {
  testkit::ManualClock clock;
  clock.SetMilliSecs(GetParam());
  TestDevice dev(kDev);
  auto sync = std::async(std::launch::async, [] {
    return AddJob(kDev, 0x200, 0, 0, kFuncLifeList, 0);
  });
  ASSERT_TRUE(dev.L5().WaitOpenRequests(1, kLong));
  ASSERT_TRUE(dev.L5().RunPass());
  clock.AdvanceMs(0x200);
  ASSERT_TRUE(dev.L5().RunPass());
  EXPECT_EQ(sync.wait_for(0ms), std::future_status::timeout);
  EXPECT_EQ(dev.L5().SyncCount(), 1);
  clock.AdvanceMs(1);
  ASSERT_TRUE(dev.L5().RunPass());
  ASSERT_EQ(sync.wait_for(kLong), std::future_status::ready);
  EXPECT_EQ(sync.get(), trl::TRL40_TIMEOUT);
  const JobResult r = ResultOf(MakeJobNr(0, 0));
  EXPECT_EQ(r.State, kJobFailed);
  EXPECT_EQ(r.ErrCode, trl::TRL40_TIMEOUT);
  EXPECT_EQ(dev.L5().SyncCount(), 0);
}

TEST_P(JobTimeouts, AsynchronousJobEndsAfterItsTimeOutAndNotifies) {
  testkit::ManualClock clock;
  clock.SetMilliSecs(GetParam());
  TestDevice dev(kDev);
  const trl::Result r = AddJob(MakeConnNr(kDev, 0, 0, 0, 2), -300, 5, kJobQueueReceive, kFuncData,
                               kSubFuncDataReceive);
  ASSERT_TRUE(IsJobNr(r));
  const JobNr job = static_cast<JobNr>(r);
  JobNotification n{};
  n.CB = &RecordCallback;
  ASSERT_EQ(TRL_SetJobNotification(kDev, job, &n), 0u);
  ASSERT_TRUE(dev.L5().WaitOpenRequests(1, kLong));
  clock.AdvanceMs(300);
  ASSERT_TRUE(dev.L5().RunPass());
  EXPECT_EQ(ResultOf(job).State, kJobQueued);
  clock.AdvanceMs(1);
  ASSERT_TRUE(dev.L5().RunPass());
  EXPECT_EQ(ResultOf(job).ErrCode, trl::TRL40_TIMEOUT);
  EXPECT_EQ(TakeCallbacks(), std::vector<JobNr>{job});
}

INSTANTIATE_TEST_SUITE_P(StartTimes, JobTimeouts,
                         ::testing::Values(1000u, 0xFFFFFF00u, 0xFFFFFFFFu, 0xFFFFFE00u));

// --- notifications ------------------------------------------------------------------

enum class Kind { kCallback, kWindow, kThread, kEvent };

struct Receivers {
  platform::MessageInbox inbox;
  Event event;

  JobNotification For(Kind kind) {
    JobNotification n{};
    switch (kind) {
      case Kind::kCallback:
        n.CB = &RecordCallback;
        break;
      case Kind::kWindow:
        n.hWnd = inbox.Window();
        n.WndMessage = kWndMessage;
        break;
      case Kind::kThread:
        n.dwThreadID = inbox.ThreadId();
        n.ThreadMessage = kThreadMessage;
        break;
      case Kind::kEvent:
        n.hEvent = event.h;
        break;
    }
    return n;
  }

  // How often the kind reached its receiver since the last call.
  int Count(Kind kind, JobNr job, const JobRecord* record, const testkit::TraceCapture& trace,
            std::size_t& setEventLines) {
    int n = 0;
    if (kind == Kind::kCallback) {
      for (JobNr j : TakeCallbacks()) n += j == job;
    } else if (kind == Kind::kEvent) {
      // An event does not count; its trace lines do.
      const std::size_t lines = CountLines(trace, "SetEvent: JobNr: ");
      n = static_cast<int>(lines - setEventLines);
      setEventLines = lines;
      EXPECT_EQ(event.Set(), n > 0);
    } else {
      for (const platform::PostedMessage& m : Drain(inbox)) {
        const bool isWindow = m.window != nullptr;
        if (isWindow != (kind == Kind::kWindow)) continue;
        EXPECT_EQ(m.message, kind == Kind::kWindow ? kWndMessage : kThreadMessage);
        EXPECT_EQ(m.wParam, static_cast<std::uintptr_t>(job));
        // A copy of the record as the job finished, not the record itself.
        const auto* copy = reinterpret_cast<const JobRecord*>(m.lParam);
        EXPECT_NE(copy, record);
        EXPECT_EQ(copy->UserVal, record->UserVal);
        EXPECT_EQ(copy->State, record->State);
        ++n;
      }
    }
    return n;
  }
};

class JobNotifications : public JobApi, public ::testing::WithParamInterface<Kind> {};

TEST_P(JobNotifications, EachKindIsDeliveredOnceWhenTheJobEnds) {
  testkit::TraceCapture trace;
  TestDevice dev(kDev);
  Receivers rx;
  ASSERT_TRUE(rx.inbox.Valid());
  std::size_t setEvents = 0;
  const JobNr job = AddAsync(kFuncLifeList, 3);
  const JobRecord* record = dev.L5().JobQueue(0)->Record(JobNrSlot(job));
  const JobNotification n = rx.For(GetParam());
  ASSERT_EQ(TRL_SetJobNotification(kDev, job, &n), 0u);
  EXPECT_EQ(rx.Count(GetParam(), job, record, trace, setEvents), 0);
  EXPECT_EQ(dev.L5().FinishJob(job, kJobDone, 0), 1);
  EXPECT_EQ(rx.Count(GetParam(), job, record, trace, setEvents), 1);
  // A second end of the same job delivers nothing.
  EXPECT_EQ(dev.L5().FinishJob(job, kJobFailed, 1), -1);
  EXPECT_EQ(rx.Count(GetParam(), job, record, trace, setEvents), 0);
}

TEST_P(JobNotifications, AJobThatEndedBeforeItsNotificationIsNotifiedAtOnceOnce) {
  testkit::TraceCapture trace;
  TestDevice dev(kDev);
  Receivers rx;
  std::size_t setEvents = 0;
  const JobNr job = AddAsync(kFuncLifeList, 4);
  const JobRecord* record = dev.L5().JobQueue(0)->Record(JobNrSlot(job));
  EXPECT_EQ(dev.L5().FinishJob(job, kJobDone, 0), 0);
  const JobNotification n = rx.For(GetParam());
  ASSERT_EQ(TRL_SetJobNotification(kDev, job, &n), 0u);
  EXPECT_EQ(rx.Count(GetParam(), job, record, trace, setEvents), 1);
  // Once per call.
  ASSERT_EQ(TRL_SetJobNotification(kDev, job, &n), 0u);
  EXPECT_EQ(rx.Count(GetParam(), job, record, trace, setEvents), 1);
  // Added to a notification that does not have the kind yet: once more.
  const JobNotification none{};
  ASSERT_EQ(TRL_SetJobNotification(kDev, job, &none), 0u);
  EXPECT_EQ(rx.Count(GetParam(), job, record, trace, setEvents), 0);
  ASSERT_EQ(TRL_SetJobNotificationEx(kDev, job, &n), 0u);
  EXPECT_EQ(rx.Count(GetParam(), job, record, trace, setEvents), 1);
  EXPECT_EQ(TRL_SetJobNotificationEx(kDev, job, &n), trl::TRL_ERR_NOTIFICATION_SET);
  EXPECT_EQ(rx.Count(GetParam(), job, record, trace, setEvents), 0);
}

// A posted notification is read later: it still shows the finished job
// after its slot went to later jobs and the device was closed.
TEST_F(JobApi, APostedRecordOutlivesItsSlotAndTheDevice) {
  platform::MessageInbox inbox;
  ASSERT_TRUE(inbox.Valid());
  JobNr job = -1;
  {
    TestDevice dev(kDev, 1);  // queue 0 with 32 records
    job = AddAsync(kFuncLifeList, 4242);
    JobNotification n{};
    n.dwThreadID = inbox.ThreadId();
    n.ThreadMessage = kThreadMessage;
    ASSERT_EQ(TRL_SetJobNotification(kDev, job, &n), 0u);
    ASSERT_EQ(dev.L5().FinishJob(job, kJobFailed, trl::TRL40_NOT_CONNECTED), 1);
    // A whole turn of the queue: the slot holds a later job.
    bool reused = false;
    for (int i = 0; i < 40 && !reused; ++i) {
      const JobNr next = AddAsync(kFuncLifeList, i);
      reused = next == job;
      dev.L5().FinishJob(next, kJobDone, 0);
    }
    ASSERT_TRUE(reused);
  }
  const std::vector<platform::PostedMessage> messages = Drain(inbox);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].wParam, static_cast<std::uintptr_t>(job));
  const auto* copy = reinterpret_cast<const JobRecord*>(messages[0].lParam);
  EXPECT_EQ(copy->UserVal, 4242);
  EXPECT_EQ(copy->State, kJobFailed);
  EXPECT_EQ(copy->ErrCode, trl::TRL40_NOT_CONNECTED);
}

std::string KindName(const ::testing::TestParamInfo<Kind>& p) {
  static const char* const kNames[] = {"Callback", "Window", "Thread", "Event"};
  return kNames[static_cast<int>(p.param)];
}

INSTANTIATE_TEST_SUITE_P(Kinds, JobNotifications,
                         ::testing::Values(Kind::kCallback, Kind::kWindow, Kind::kThread,
                                           Kind::kEvent),
                         KindName);

TEST_F(JobApi, NotificationsAddedWithExKeepWhatIsThere) {
  TestDevice dev(kDev);
  Receivers rx;
  const JobNr job = AddAsync();
  Event second;
  JobNotification event = rx.For(Kind::kEvent);
  JobNotification window = rx.For(Kind::kWindow);
  JobNotification other{};
  other.hEvent = second.h;
  ASSERT_EQ(TRL_SetJobNotificationEx(kDev, job, &event), 0u);
  EXPECT_EQ(TRL_SetJobNotificationEx(kDev, job, &window), 0u);
  EXPECT_EQ(TRL_SetJobNotificationEx(kDev, job, &other), trl::TRL_ERR_NOTIFICATION_SET);
  EXPECT_EQ(dev.L5().FinishJob(job, kJobDone, 0), 2);
  EXPECT_TRUE(rx.event.Set());
  EXPECT_FALSE(second.Set());
  EXPECT_EQ(Drain(rx.inbox).size(), 1u);
}

TEST_F(JobApi, TracesTheCallsAndTheirResults) {
  testkit::TraceCapture trace;
  TestDevice dev(kDev);
  const trl::Result r = AddJob(kDev, -1, 0x41, 0, kFuncBusParas, 0);
  ASSERT_EQ(r, 0u);
  JobResult res{};
  ASSERT_EQ(TRL_GetJobResult(kDev, 0, &res), 0u);
  JobNotification n{};
  n.dwThreadID = 0x1234;
  n.ThreadMessage = 0x401;
  ASSERT_EQ(TRL_SetJobNotification(kDev, 0, &n), 0u);
  for (const char* text : {
           "AddJobN for DevNr 5, JobNr 0 (00000000), UserVal 65 (00000041) with Func/SubFunc 9/0",
           "Queue::Add: m_Tail: 0, m_Head: 1",
           "TRL_GetJobResult( DevNr=5, JobNr=0, pR=",
           " ) ==> 00000000",
           "pR->State=2, pR->ErrCode=00000000, pR->SError=00000000, pR->UserVal=00000041",
           "TRL_SetJobNotification( DevNr=5, JobNr=0, pN=",
           "pN->hWnd=00000000, pN->WndMessage=00000000, pN->dwThreadID=00001234, "
           "pN->ThreadMessage=00000401, pN->hEvent=00000000, pN->CB=00000000",
       }) {
    EXPECT_TRUE(trace.WaitForLine(text, kLong)) << text;
  }
}

}  // namespace
