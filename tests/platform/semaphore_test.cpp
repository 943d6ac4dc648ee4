/*
 * Exercises the semaphore calls at three levels: creation limits and counting on one thread,
 * strict turn-taking between two threads, and a group of sleepers met by as many releases. A small
 * guard owns each semaphore and closes it at scope exit, so threads must be joined before it goes.
 * Waits that should succeed carry a long bound, which turns a lost release into a failed check
 * instead of a hang.
 */
#include "platform/semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using platform::SemaphoreHandle;
using platform::WaitResult;

constexpr std::uint32_t kLongMs = 5000;  // bound for waits that should succeed

// The handle stays null when creation is refused, and the destructor then has nothing to close.
struct Semaphore {
  SemaphoreHandle h;
  Semaphore(std::int32_t initial, std::int32_t maximum)
      : h(platform::CreateSemaphoreHandle(initial, maximum)) {}
  ~Semaphore() {
    if (h != nullptr) platform::CloseSemaphoreHandle(h);
  }
};

TEST(PlatformSemaphore, CountsUpToItsMaximumAndEachWaitTakesOne) {
  EXPECT_EQ(platform::CreateSemaphoreHandle(0, 0), nullptr);
  EXPECT_EQ(platform::CreateSemaphoreHandle(-1, 2), nullptr);
  EXPECT_EQ(platform::CreateSemaphoreHandle(3, 2), nullptr);
  EXPECT_FALSE(platform::ReleaseSemaphoreHandle(nullptr));
  EXPECT_EQ(platform::WaitSemaphore(nullptr, 0), WaitResult::kFailed);

  Semaphore s(1, 3);
  ASSERT_NE(s.h, nullptr);
  EXPECT_TRUE(platform::ReleaseSemaphoreHandle(s.h));
  EXPECT_TRUE(platform::ReleaseSemaphoreHandle(s.h));
  // The count went from 1 to 3 with the two releases above. This refused one must leave it at 3,
  // so exactly three waits succeed below.
  EXPECT_FALSE(platform::ReleaseSemaphoreHandle(s.h)) << "passed its maximum";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(platform::WaitSemaphore(s.h, 0), WaitResult::kSignalled);
  EXPECT_EQ(platform::WaitSemaphore(s.h, 0), WaitResult::kTimeout);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::WaitSemaphore(s.h, 30), WaitResult::kTimeout);
  // Only the lower bound is checked, since a busy machine may wake the thread late.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
}

// Two threads hand a turn to each other many times over: a release that a
// wait misses ends the wait at its bound.
TEST(PlatformSemaphore, NoReleaseIsLostBetweenTwoThreadsHandingTurns) {
  constexpr int kRounds = 5000;
  Semaphore ping(0, 1);
  Semaphore pong(0, 1);
  std::atomic<bool> lost{false};
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (platform::WaitSemaphore(ping.h, kLongMs) != WaitResult::kSignalled) {
        lost = true;
        return;
      }
      platform::ReleaseSemaphoreHandle(pong.h);
    }
  });
  int rounds = 0;
  for (; rounds < kRounds && !lost; ++rounds) {
    platform::ReleaseSemaphoreHandle(ping.h);
    if (platform::WaitSemaphore(pong.h, kLongMs) != WaitResult::kSignalled) break;
  }
  // This ends even after a break above: the other thread's pending wait runs out within kLongMs
  // and it returns.
  other.join();
  EXPECT_EQ(rounds, kRounds);
  EXPECT_FALSE(lost);
}

// As many releases as sleepers: each sleeper gets exactly one, none is left.
TEST(PlatformSemaphore, EachReleaseLetsExactlyOneSleeperThrough) {
  constexpr int kSleepers = 4;
  constexpr int kRounds = 50;
  Semaphore s(0, kSleepers);
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> through{0};
    std::vector<std::thread> sleepers;
    for (int i = 0; i < kSleepers; ++i) {
      sleepers.emplace_back([&] {
        if (platform::WaitSemaphore(s.h, kLongMs) == WaitResult::kSignalled) ++through;
      });
    }
    for (int i = 0; i < kSleepers; ++i) {
      // The count may be full while the sleepers are still starting.
      while (!platform::ReleaseSemaphoreHandle(s.h)) std::this_thread::yield();
    }
    // The sleepers hold a reference to this round's counter, so they must end before it is read or
    // leaves scope.
    for (auto& t : sleepers) t.join();
    ASSERT_EQ(through.load(), kSleepers) << "round " << round;
    // A count left over would also let a sleeper of the next round through early.
    ASSERT_EQ(platform::WaitSemaphore(s.h, 0), WaitResult::kTimeout) << "round " << round;
  }
}

}  // namespace
