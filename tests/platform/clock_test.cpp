#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(PlatformClock, CounterAndTickCountMoveForwardTogether) {
  const std::uint64_t frequency = platform::PerformanceFrequency();
  ASSERT_GT(frequency, 0u);
  const std::uint64_t c0 = platform::PerformanceCounter();
  const std::uint32_t t0 = platform::TickCount();
  // Wait (bounded) until the tick count has moved on by 50 ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (platform::TickCount() - t0 < 50 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  const std::uint64_t c1 = platform::PerformanceCounter();
  const std::uint32_t ticks = platform::TickCount() - t0;
  ASSERT_GE(ticks, 50u);
  const double counterMs = static_cast<double>(c1 - c0) * 1000.0 / static_cast<double>(frequency);
  // Tick counts may be coarse (about 16 ms on Windows).
  EXPECT_GT(counterMs, 30.0);
  EXPECT_LT(counterMs, ticks + 40.0);
}

}  // namespace
