// The library's two clocks, GetMilliSecs and GetMicroSecs, for job start and
// end times, time-outs and the timing trace lines. They read a replaceable
// time source (the machine's counter unless a test installs its own).
#pragma once

#include <cstdint>

namespace base {

// Where the clocks read the time: the counter with its frequency and the
// tick count that serves when there is no usable counter.
class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual std::uint64_t Frequency() = 0;  // counts per second; 0: no counter
  virtual std::uint64_t Counter() = 0;
  virtual std::uint32_t TickCount() = 0;  // ms, wrapping
};

// Installs a time source (nullptr: the machine's) and returns the previous
// one. The clocks ask the new source for its frequency at their next call.
// Install while no other thread reads the clocks.
TimeSource* SetTimeSource(TimeSource* source);

// Milliseconds and microseconds from an arbitrary origin, wrapping at 2^32;
// callers compare unsigned differences.
std::uint32_t GetMilliSecs();
std::uint32_t GetMicroSecs();

}  // namespace base
