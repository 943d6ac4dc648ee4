// Many threads submit jobs in every way while others finish them, as layer 5
// and the lower layers' answers do: every synchronous caller gets its own
// job's result and every notification arrives exactly once. Meant to run
// under the thread sanitizer as well.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "comm/jobs/job.h"
#include "comm/jobs/job_queue.h"
#include "platform/event.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_layer.h"
#include "tests/support/scripted_layer5.h"

using namespace comm;

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kDev = 9;
constexpr int kSubmitters = 8;
constexpr int kJobsEach = 120;
constexpr int kJobs = kSubmitters * kJobsEach;
constexpr int kFinishers = 4;
constexpr std::int32_t kSyncTimeoutMs = 60000;  // never reached: the finishers answer
constexpr std::uint32_t kLongMs = 20000;

// Deliveries per job, by user value (1 to kJobs).
std::array<std::atomic<int>, kJobs + 1> g_Delivered;

void PLATFORM_STDCALL CountDelivery(std::uint32_t, JobNr, JobRecord* job) {
  const std::int32_t userVal = job->UserVal;
  if (userVal > 0 && userVal <= kJobs) ++g_Delivered[static_cast<std::size_t>(userVal)];
}

// What a finisher answers for a job: derived from its user value, so that a
// caller sees whether it got its own job's result.
trl::Result Answer(std::int32_t userVal) {
  return userVal % 3 == 0 ? trl::TRL40_NOT_CONNECTED : static_cast<trl::Result>(userVal);
}

TEST(JobStress, ManyThreadsAddAndFinishJobsAtOnce) {
  for (auto& d : g_Delivered) d.store(0);
  testkit::DeviceTableScope table;
  testkit::TestDevice dev(kDev);
  testkit::ScriptedLayer5& l5 = dev.L5();

  std::atomic<bool> stop{false};
  std::vector<std::thread> finishers;
  for (int f = 0; f < kFinishers; ++f) {
    finishers.emplace_back([&, f] {
      // Half look in the receive queue first, half in the main queue.
      const std::int32_t queues[2] = {f % 2, 1 - f % 2};
      while (!stop.load()) {
        bool found = false;
        for (std::int32_t q : queues) {
          const std::int32_t func = q == kJobQueueReceive ? kFuncData : kFuncLifeList;
          const std::int32_t sub = q == kJobQueueReceive ? kSubFuncDataReceive : 0;
          const trl::Result slot = l5.JobQueue(q)->Find(-1, func, sub, 1);
          if (trl::Failed(slot)) continue;
          found = true;
          const JobNr job = MakeJobNr(static_cast<std::int32_t>(slot), q);
          const std::int32_t userVal = l5.JobQueue(q)->Snapshot(JobNrSlot(job)).UserVal;
          const trl::Result answer = Answer(userVal);
          l5.FinishJob(job, trl::Failed(answer) ? kJobFailed : kJobDone, answer);
        }
        if (!found) std::this_thread::yield();
      }
    });
  }

  std::atomic<int> wrongResults{0};
  std::atomic<int> refused{0};
  std::atomic<int> expectedCallbacks{0};
  std::vector<std::thread> submitters;
  for (int s = 0; s < kSubmitters; ++s) {
    submitters.emplace_back([&, s] {
      for (int i = 0; i < kJobsEach; ++i) {
        const std::int32_t userVal = s * kJobsEach + i + 1;
        const trl::Result expected = Answer(userVal);
        switch (i % 5) {
          case 0: {  // synchronous
            const trl::Result r = AddJob(kDev, kSyncTimeoutMs, userVal, 0, kFuncLifeList, 0);
            if (r != expected) ++wrongResults;
            break;
          }
          case 1:    // asynchronous; the callback set while the job may be ending
          case 2: {  // the same, added with Ex
            const trl::Result r = AddJob(kDev, -1, userVal, 0, kFuncLifeList, 0);
            if (!IsJobNr(r)) {
              ++refused;
              break;
            }
            JobNotification n{};
            n.CB = &CountDelivery;
            const trl::Result set =
                i % 5 == 1 ? TRL_SetJobNotification(kDev, static_cast<JobNr>(r), &n)
                           : TRL_SetJobNotificationEx(kDev, static_cast<JobNr>(r), &n);
            if (set != 0) {
              ++wrongResults;
            } else {
              ++expectedCallbacks;
            }
            break;
          }
          case 3: {  // asynchronous, then waited for
            const trl::Result r = AddJob(kDev, -1, userVal, 0, kFuncLifeList, 0);
            if (!IsJobNr(r)) {
              ++refused;
              break;
            }
            if (TRL_WaitForJob(kDev, static_cast<JobNr>(r)) != expected) ++wrongResults;
            break;
          }
          case 4: {  // a receive job with its own event and callback
            platform::EventHandle event = platform::CreateEventHandle(false, false);
            JobNotification n{};
            n.hEvent = event;
            n.CB = &CountDelivery;
            const trl::Result r =
                AddJobN(MakeConnNr(kDev, 0, 0, 0, static_cast<std::uint32_t>(s)), -1, userVal,
                        kJobQueueReceive, kFuncData, kSubFuncDataReceive, nullptr, 0, 0, 0, 0,
                        nullptr, nullptr, &n, 0);
            if (!IsJobNr(r)) {
              ++refused;
            } else {
              ++expectedCallbacks;
              if (platform::WaitEvent(event, kLongMs) != platform::WaitResult::kSignalled) {
                ++wrongResults;
              }
              // Off the record before it is closed.
              const JobNotification none{};
              TRL_SetJobNotification(kDev, static_cast<JobNr>(r), &none);
            }
            platform::CloseEventHandle(event);
            break;
          }
        }
      }
    });
  }
  for (std::thread& t : submitters) t.join();

  // The callbacks of asynchronous jobs may still be on their way.
  auto delivered = [&] {
    int total = 0;
    for (const auto& d : g_Delivered) total += d.load();
    return total;
  };
  testkit::Eventually([&] { return delivered() >= expectedCallbacks.load(); },
                      std::chrono::milliseconds(kLongMs));
  stop = true;
  for (std::thread& t : finishers) t.join();

  EXPECT_EQ(wrongResults.load(), 0);
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(delivered(), expectedCallbacks.load());
  for (int v = 1; v <= kJobs; ++v) {
    const int mode = (v - 1) % kJobsEach % 5;
    const int want = mode == 1 || mode == 2 || mode == 4 ? 1 : 0;
    EXPECT_EQ(g_Delivered[static_cast<std::size_t>(v)].load(), want) << "job " << v;
  }
  // Every job ended and left its queue: all the room is back.
  EXPECT_TRUE(l5.RunPass());
  EXPECT_EQ(l5.SyncCount(), 0);
  EXPECT_EQ(l5.AsyncCount(), 0);
}

}  // namespace
