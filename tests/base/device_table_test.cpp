/*
 * Checks the table that holds a lock, an open event, a failure flag and a stack pointer for each
 * device number, and the manual-reset event class. The fixture starts the table before a test and
 * cleans it up afterwards, so entries don't carry over between tests. Lock tests probe from a
 * second thread, and event tests let one thread wait while the test thread signals.
 */
#include "base/device_table.h"

#include <gtest/gtest.h>

#include <future>

#include "base/layer_paras_sink.h"
#include "base/manual_reset_event.h"

namespace {

using namespace base;

constexpr std::uint32_t kWaitMs = 5000;  // upper bound for waits that should succeed

class DeviceTableTest : public ::testing::Test {
 protected:
  void SetUp() override { StartUpDeviceTable(); }
  void TearDown() override { CleanUpDeviceTable(); }
};

// The probe has to run on another thread, because a recursive mutex lets its holder in again and
// would report itself as free. get() waits for that thread, so a lock taken by the probe is
// released before the result comes back.
bool TryLockElsewhere(std::recursive_mutex& m) {
  return std::async(std::launch::async, [&m] {
           if (!m.try_lock()) return false;
           m.unlock();
           return true;
         }).get();
}

// Counts its own destructions in the caller's integer, which must outlive the sink.
struct CountingSink : LayerParasSink {
  explicit CountingSink(int* deleted) : deleted_(deleted) {}
  ~CountingSink() override { ++*deleted_; }
  trl::Result SetParas(const void*, std::int32_t) override { return 0; }
  int* deleted_;
};

TEST_F(DeviceTableTest, StartUpGivesEveryDeviceAnEmptyEntry) {
  ASSERT_TRUE(DeviceTableStarted());
  for (std::uint32_t dev = 0; dev < kDeviceCount; ++dev) {
    EXPECT_EQ(DeviceStack(dev), nullptr) << dev;
    EXPECT_FALSE(OpenFailed(dev)) << dev;
    EXPECT_FALSE(WaitOpenEvent(dev, 0)) << dev;  // no open event before the first open
  }
  EXPECT_TRUE(IsValidDevNr(255));
  EXPECT_FALSE(IsValidDevNr(256));
  // -1 becomes 0xFFFFFFFF as an unsigned number, so the upper limit alone is enough to refuse it.
  EXPECT_FALSE(IsValidDevNr(static_cast<std::uint32_t>(-1)));
}

TEST_F(DeviceTableTest, StartUpTwiceKeepsTheTableAndCleanUpEndsIt) {
  int deleted = 0;
  CountingSink sink(&deleted);
  SetDeviceStack(5, &sink);
  StartUpDeviceTable();
  EXPECT_EQ(DeviceStack(5), &sink);
  SetDeviceStack(5, nullptr);

  CleanUpDeviceTable();
  EXPECT_FALSE(DeviceTableStarted());
  CleanUpDeviceTable();  // a second clean-up does nothing
  StartUpDeviceTable();
  EXPECT_EQ(DeviceStack(5), nullptr);
}

TEST_F(DeviceTableTest, DeviceLockIsReentrantAndPerDevice) {
  std::recursive_mutex& lock3 = DeviceLock(3);
  lock3.lock();
  {
    DeviceLockGuard again(3);  // the holder enters again
    EXPECT_FALSE(TryLockElsewhere(lock3));
    EXPECT_TRUE(TryLockElsewhere(DeviceLock(4)));
    EXPECT_TRUE(TryLockElsewhere(DeviceLock(3 + 32)));  // same trace bit, another device
  }
  // The guard's exit undid only the second entry; the lock() before the block still counts until
  // unlock().
  EXPECT_FALSE(TryLockElsewhere(lock3));  // still held once
  lock3.unlock();
  EXPECT_TRUE(TryLockElsewhere(lock3));
}

TEST_F(DeviceTableTest, TableLocksAreReentrantAndDistinct) {
  std::lock_guard<std::recursive_mutex> a(DeviceTableLock());
  std::lock_guard<std::recursive_mutex> b(DeviceTableLock());
  EXPECT_NE(&DeviceTableLock(), &DeviceTableSecondLock());
  EXPECT_FALSE(TryLockElsewhere(DeviceTableLock()));
  EXPECT_TRUE(TryLockElsewhere(DeviceTableSecondLock()));
  EXPECT_TRUE(TryLockElsewhere(DeviceLock(0)));
}

TEST_F(DeviceTableTest, OpenEventReleasesWaitingThreadsUntilTheNextOpen) {
  const std::uint32_t dev = 7;
  SetOpenEvent(dev);  // no event yet: nothing to set
  EXPECT_FALSE(WaitForDeviceOpen(dev, 0));

  ASSERT_TRUE(ResetOpenEvent(dev));  // first open creates it, not signalled
  EXPECT_FALSE(WaitForDeviceOpen(dev, 20));
  // The waiter may begin before or after SetOpenEvent. Both orders succeed, because the event
  // stays signalled once it is set.
  auto waiter = std::async(std::launch::async, [=] { return WaitForDeviceOpen(dev, kWaitMs); });
  SetOpenEvent(dev);
  EXPECT_TRUE(waiter.get());
  EXPECT_TRUE(WaitForDeviceOpen(dev, 0));  // manual reset: stays signalled
  EXPECT_TRUE(WaitForDeviceOpen(dev, 0));

  // Here the event already exists, so the call clears it; the wait that succeeded a moment ago now
  // fails.
  ASSERT_TRUE(ResetOpenEvent(dev));  // the next open that builds a stack
  EXPECT_FALSE(WaitOpenEvent(dev, 0));
  EXPECT_FALSE(WaitOpenEvent(dev + 1, 0));
}

TEST_F(DeviceTableTest, FailedOpenEndsTheWaitWithoutServing) {
  const std::uint32_t dev = 200;
  ASSERT_TRUE(ResetOpenEvent(dev));
  auto waiter = std::async(std::launch::async, [=] { return WaitForDeviceOpen(dev, kWaitMs); });
  // The flag is set before the event. The other way round, the waiter could wake, find no failure
  // yet and report an open device.
  SetOpenFailed(dev, true);
  SetOpenEvent(dev);
  EXPECT_FALSE(waiter.get());
  // WaitOpenEvent looks at the event alone, while WaitForDeviceOpen also refuses a failed open.
  // Once the flag is cleared, the same signalled event counts as success again.
  EXPECT_TRUE(WaitOpenEvent(dev, 0));
  EXPECT_TRUE(OpenFailed(dev));
  SetOpenFailed(dev, false);
  EXPECT_TRUE(WaitForDeviceOpen(dev, 0));
}

TEST_F(DeviceTableTest, StackIsTakenOutByTheCallerAndNeverDeletedByCleanUp) {
  int deleted = 0;
  auto* sink = new CountingSink(&deleted);
  SetDeviceStack(9, sink);
  EXPECT_EQ(DeviceStack(9), sink);
  EXPECT_EQ(TakeDeviceStack(9), sink);
  EXPECT_EQ(DeviceStack(9), nullptr);
  EXPECT_EQ(TakeDeviceStack(9), nullptr);

  // The table only lends out the pointer: clean-up forgets it without deleting, so whoever set it
  // must still delete the sink.
  SetDeviceStack(9, sink);
  CleanUpDeviceTable();
  EXPECT_EQ(deleted, 0);
  delete sink;
  EXPECT_EQ(deleted, 1);
}

TEST(ManualResetEvent, StaysSignalledUntilReset) {
  ManualResetEvent ev;
  EXPECT_FALSE(ev.IsSet());
  EXPECT_FALSE(ev.Wait(0));
  EXPECT_FALSE(ev.Wait(10));
  EXPECT_FALSE(ev.WaitUntil(std::chrono::steady_clock::now()));
  ev.Set();
  EXPECT_TRUE(ev.Wait(0));
  EXPECT_TRUE(ev.Wait(kInfinite));
  ev.Reset();
  EXPECT_FALSE(ev.Wait(0));
  EXPECT_TRUE(ManualResetEvent(true).Wait(0));
}

TEST(ManualResetEvent, SetReleasesEveryWaiter) {
  ManualResetEvent ev;
  std::vector<std::future<bool>> waiters;
  for (int i = 0; i < 4; ++i) {
    // With endless waits, an event that released only one thread would hang this test. Threads
    // that begin waiting after Set() return at once.
    waiters.push_back(std::async(std::launch::async, [&ev] { return ev.Wait(kInfinite); }));
  }
  ev.Set();
  for (auto& w : waiters) EXPECT_TRUE(w.get());
}

}  // namespace
