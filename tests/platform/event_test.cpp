#include "platform/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/wait_any.h"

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

constexpr std::uint32_t kLongMs = 5000;  // bound for waits that should succeed

// Two threads hand a turn to each other many times over: a set that a wait
// misses (it went to sleep after the set and was never woken) ends a wait
// at its bound. Auto-reset events, manual-reset ones that the waiter resets,
// and the wait for any of several events.
TEST(PlatformEvent, NoSetIsLostBetweenTwoThreadsHandingTurns) {
  constexpr int kRounds = 5000;
  enum class Kind { kAuto, kManual, kAny };
  for (const Kind kind : {Kind::kAuto, Kind::kManual, Kind::kAny}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const bool manual = kind == Kind::kManual;
    EventCloser ping{platform::CreateEventHandle(manual, false)};
    EventCloser pong{platform::CreateEventHandle(manual, false)};
    const auto take = [&](platform::EventHandle h) {
      if (kind == Kind::kAny) {
        std::size_t which = 99;
        return platform::WaitAnyEvent(std::span<const platform::EventHandle>(&h, 1), kLongMs,
                                      &which) == WaitResult::kSignalled &&
               which == 0;
      }
      const bool got = platform::WaitEvent(h, kLongMs) == WaitResult::kSignalled;
      if (manual) platform::ResetEventHandle(h);
      return got;
    };
    std::atomic<int> lost{0};
    std::thread other([&] {
      for (int i = 0; i < kRounds; ++i) {
        if (!take(ping.h)) {
          ++lost;
          return;
        }
        platform::SignalEvent(pong.h);
      }
    });
    int rounds = 0;
    for (; rounds < kRounds && lost == 0; ++rounds) {
      platform::SignalEvent(ping.h);
      if (!take(pong.h)) break;
    }
    other.join();
    EXPECT_EQ(rounds, kRounds);
    EXPECT_EQ(lost.load(), 0);
  }
}

// The job queue's waiters close their event as soon as its set woke them:
// the set must not touch the event once a waiter can have seen it.
TEST(PlatformEvent, AWaiterMayCloseItsEventAsSoonAsItSawTheSet) {
  constexpr int kRounds = 5000;
  std::atomic<platform::EventHandle> current{nullptr};
  std::atomic<int> taken{0};
  std::thread setter([&] {
    for (int i = 0; i < kRounds; ++i) {
      platform::EventHandle h = nullptr;
      while ((h = current.exchange(nullptr)) == nullptr) std::this_thread::yield();
      platform::SignalEvent(h);
      ++taken;
    }
  });
  int woken = 0;
  for (int i = 0; i < kRounds; ++i) {
    platform::EventHandle h = platform::CreateEventHandle(false, false);
    ASSERT_TRUE(platform::IsEventHandle(h));
    current.store(h);
    if (platform::WaitEvent(h, kLongMs) == WaitResult::kSignalled) ++woken;
    platform::CloseEventHandle(h);
  }
  setter.join();
  EXPECT_EQ(woken, kRounds);
}

// A pulse ends the waits that run when it comes, of both kinds, and leaves
// the event reset: a wait after it does not see it.
TEST(PlatformEvent, APulseEndsTheRunningWaitsAndIsNotKept) {
  for (bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual reset" : "auto reset");
    EventCloser e{platform::CreateEventHandle(manual, true)};
    ASSERT_TRUE(platform::PulseEventHandle(e.h));
    EXPECT_EQ(platform::WaitEvent(e.h, 0), WaitResult::kTimeout) << "the pulse left it set";
    std::atomic<int> ended{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
      waiters.emplace_back([&] {
        if (platform::WaitEvent(e.h, kLongMs) == WaitResult::kSignalled) ++ended;
      });
    }
    // The waiters may not be asleep yet: pulse until all three have ended.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongMs);
    while (ended < 3 && std::chrono::steady_clock::now() < bound) {
      platform::PulseEventHandle(e.h);
      std::this_thread::yield();
    }
    for (auto& t : waiters) t.join();
    EXPECT_EQ(ended.load(), 3);
    EXPECT_EQ(platform::WaitEvent(e.h, 0), WaitResult::kTimeout);
  }
}

TEST(PlatformEvent, ATimedWaitLastsItsTime) {
  for (const std::uint32_t ms : {1u, 30u}) {
    EventCloser e{platform::CreateEventHandle(false, false)};
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::WaitEvent(e.h, ms), WaitResult::kTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(ms));
  }
}

}  // namespace
