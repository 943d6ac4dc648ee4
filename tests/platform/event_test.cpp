#include "platform/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using platform::WaitResult;

struct EventCloser {
  platform::EventHandle h;
  ~EventCloser() { platform::CloseEventHandle(h); }
};

TEST(PlatformEvent, NoEventHandlesAreRefused) {
  const auto minusOne = reinterpret_cast<platform::EventHandle>(static_cast<std::intptr_t>(-1));
  for (platform::EventHandle h : {static_cast<platform::EventHandle>(nullptr), minusOne}) {
    EXPECT_FALSE(platform::IsEventHandle(h));
    EXPECT_FALSE(platform::SignalEvent(h));
    EXPECT_FALSE(platform::ResetEventHandle(h));
    EXPECT_EQ(platform::WaitEvent(h, 0), WaitResult::kFailed);
    platform::CloseEventHandle(h);  // nothing to close
  }
}

TEST(PlatformEvent, AutoResetReleasesOneWaitAndResets) {
  EventCloser e{platform::CreateEventHandle(false, false)};
  ASSERT_TRUE(platform::IsEventHandle(e.h));
  EXPECT_EQ(platform::WaitEvent(e.h, 0), WaitResult::kTimeout);
  EXPECT_EQ(platform::WaitEvent(e.h, 20), WaitResult::kTimeout);
  ASSERT_TRUE(platform::SignalEvent(e.h));
  ASSERT_TRUE(platform::SignalEvent(e.h));  // a set event does not count
  EXPECT_EQ(platform::WaitEvent(e.h, 0), WaitResult::kSignalled);
  EXPECT_EQ(platform::WaitEvent(e.h, 0), WaitResult::kTimeout);

  EventCloser initially{platform::CreateEventHandle(false, true)};
  EXPECT_EQ(platform::WaitEvent(initially.h, 0), WaitResult::kSignalled);
  EXPECT_EQ(platform::WaitEvent(initially.h, 0), WaitResult::kTimeout);
}

TEST(PlatformEvent, ManualResetStaysSetUntilReset) {
  EventCloser e{platform::CreateEventHandle(true, false)};
  ASSERT_TRUE(platform::IsEventHandle(e.h));
  ASSERT_TRUE(platform::SignalEvent(e.h));
  EXPECT_EQ(platform::WaitEvent(e.h, 0), WaitResult::kSignalled);
  EXPECT_EQ(platform::WaitEvent(e.h, 0), WaitResult::kSignalled);
  ASSERT_TRUE(platform::ResetEventHandle(e.h));
  EXPECT_EQ(platform::WaitEvent(e.h, 0), WaitResult::kTimeout);
}

TEST(PlatformEvent, SetFromAnotherThreadWakesAWaiter) {
  for (bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual reset" : "auto reset");
    EventCloser e{platform::CreateEventHandle(manual, false)};
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
      woke = platform::WaitEvent(e.h, platform::kWaitForever) == WaitResult::kSignalled;
    });
    platform::SignalEvent(e.h);
    waiter.join();
    EXPECT_TRUE(woke);
    // The waiter took an auto-reset event's signal; a manual-reset one stays set.
    EXPECT_EQ(platform::WaitEvent(e.h, 0), manual ? WaitResult::kSignalled : WaitResult::kTimeout);
  }
}

}  // namespace
