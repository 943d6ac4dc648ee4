/*
 * Derives a nanosecond counter and a millisecond tick from one monotonic clock, so setting the
 * system time moves neither.
 */
#include "platform/clock.h"

#include <time.h>

namespace platform {

namespace {

std::uint64_t MonotonicNanoSecs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace

std::uint64_t PerformanceFrequency() { return 1000000000u; }

std::uint64_t PerformanceCounter() { return MonotonicNanoSecs(); }

// The cast wraps to 0 every 2^32 ms, about 49.7 days, so compare ticks by unsigned difference.
std::uint32_t TickCount() { return static_cast<std::uint32_t>(MonotonicNanoSecs() / 1000000u); }

}  // namespace platform
