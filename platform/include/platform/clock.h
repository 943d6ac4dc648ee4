// The raw clocks of the machine: the high-resolution counter with its
// frequency and the millisecond tick count. The kernel's clocks
// (GetMilliSecs, GetMicroSecs) are built on them.
#pragma once

#include <cstdint>

namespace platform {

// Counts per second of the high-resolution counter; 0 when the machine has
// none (Windows QueryPerformanceFrequency; a nanosecond monotonic clock on
// POSIX).
std::uint64_t PerformanceFrequency();

// The counter, from an arbitrary origin, never going backwards.
std::uint64_t PerformanceCounter();

// Milliseconds from an arbitrary origin, wrapping at 2^32 (Windows
// GetTickCount; the monotonic clock on POSIX).
std::uint32_t TickCount();

}  // namespace platform
