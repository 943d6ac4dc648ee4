#include "base/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/manual_clock.h"

using namespace base;

namespace {

// A source with a fixed frequency, counter and tick count.
class FixedSource : public TimeSource {
 public:
  FixedSource(std::uint64_t f, std::uint64_t c, std::uint32_t t) : f_(f), c_(c), t_(t) {}
  std::uint64_t Frequency() override { return f_; }
  std::uint64_t Counter() override { return c_; }
  std::uint32_t TickCount() override { return t_; }

 private:
  std::uint64_t f_, c_;
  std::uint32_t t_;
};

struct Installed {
  explicit Installed(TimeSource* s) : previous(SetTimeSource(s)) {}
  ~Installed() { SetTimeSource(previous); }
  TimeSource* previous;
};

struct ClockCase {
  const char* what;
  std::uint64_t frequency;
  std::uint64_t counter;
  std::uint32_t tick;
  std::uint32_t ms;
  std::uint32_t us;
};

TEST(Clock, CalibratesFromTheCounterFrequency) {
  const ClockCase cases[] = {
      // No counter: the tick count, and the tick count x 1,000 (cut to 32 bits).
      {"no counter", 0, 123456, 5000000, 5000000, static_cast<std::uint32_t>(5000000000ull)},
      // A divisor of 1 means the tick count as well.
      {"1 kHz counter", 1000, 777, 42, 42, 42000},
      // Below 500 Hz the divisor would be 0: treated like no counter.
      {"499 Hz counter", 499, 777, 43, 43, 43000},
      // 3,579,545 Hz: divisor 3,580 for both, multiplier 1,000 for microseconds.
      {"3.58 MHz", 3579545, 3580000, 0, 1000, 1000000},
      // 2.4 GHz: ms divisor 2,400,000; µs divisor 2,400 and multiplier 1.
      {"2.4 GHz", 2400000000ull, 2400000000ull, 0, 1000, 1000000},
      {"10 MHz", 10000000, 10000000, 0, 1000, 1000000},
      // Both clocks cut to 32 bits.
      {"wrap", 1000000, (std::uint64_t{1} << 32) * 1000 + 5000, 0, 5,
       static_cast<std::uint32_t>((std::uint64_t{1} << 32) * 1000 + 5000)},
  };
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(c.what);
    FixedSource source(c.frequency, c.counter, c.tick);
    Installed installed(&source);
    EXPECT_EQ(GetMilliSecs(), c.ms);
    EXPECT_EQ(GetMicroSecs(), c.us);
  }
}

TEST(Clock, AskTheFrequencyAgainAfterANewSource) {
  FixedSource ticks(0, 0, 77);
  Installed first(&ticks);
  EXPECT_EQ(GetMilliSecs(), 77u);
  {
    FixedSource counter(1000000, 9000000, 77);
    Installed second(&counter);
    EXPECT_EQ(GetMilliSecs(), 9000u);
    EXPECT_EQ(GetMicroSecs(), 9000000u);
  }
  EXPECT_EQ(GetMilliSecs(), 77u);
}

TEST(Clock, ManualClockMovesOnlyWhenTold) {
  testkit::ManualClock clock;
  EXPECT_EQ(GetMilliSecs(), 1000u);
  EXPECT_EQ(GetMicroSecs(), 1000000u);
  clock.AdvanceMs(250);
  EXPECT_EQ(GetMilliSecs(), 1250u);
  clock.SetMilliSecs(0xFFFFFFF0u);
  clock.AdvanceMs(0x20);
  EXPECT_EQ(GetMilliSecs(), 0x10u);
}

TEST(Clock, MachineClocksFollowRealTime) {
  SetTimeSource(nullptr);
  const std::uint32_t ms0 = GetMilliSecs();
  const std::uint32_t us0 = GetMicroSecs();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const std::uint32_t ms = GetMilliSecs() - ms0;
  const std::uint32_t us = GetMicroSecs() - us0;
  EXPECT_GE(ms, 25u);
  EXPECT_LT(ms, 5000u);
  EXPECT_GE(us, 25000u);
  EXPECT_LT(us, 5000000u);
}

}  // namespace
