/*
 * Reads the Windows clocks. A failed performance query gives 0, so check the frequency before
 * dividing by it.
 */
#include "platform/clock.h"

#include <windows.h>

namespace platform {

std::uint64_t PerformanceFrequency() {
  LARGE_INTEGER f{};
  if (!::QueryPerformanceFrequency(&f) || f.QuadPart <= 0) return 0;
  return static_cast<std::uint64_t>(f.QuadPart);
}

std::uint64_t PerformanceCounter() {
  LARGE_INTEGER c{};
  if (!::QueryPerformanceCounter(&c) || c.QuadPart < 0) return 0;
  return static_cast<std::uint64_t>(c.QuadPart);
}

// Wraps to 0 after about 49.7 days; take differences in unsigned arithmetic.
std::uint32_t TickCount() { return ::GetTickCount(); }

}  // namespace platform
