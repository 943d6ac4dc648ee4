// Test helper: a time source whose time only moves when the test moves it,
// installed for the kernel's clocks (GetMilliSecs, GetMicroSecs) for its
// lifetime. Lets tests put a job's time-out or the clock's wrap exactly
// where they want it.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/clock.h"

namespace testkit {

class ManualClock : public base::TimeSource {
 public:
  // A counter of 1 MHz by default, so that GetMilliSecs reads counter / 1,000
  // and GetMicroSecs the counter itself. Installs itself; the previous source
  // comes back at destruction. Install before threads that read the clocks
  // start, and destroy after they ended.
  explicit ManualClock(std::uint64_t frequency = 1000000, std::uint64_t startMs = 1000);
  ~ManualClock() override;
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  // GetMilliSecs answers ms mod 2^32 from now on (for the default frequency).
  void SetMilliSecs(std::uint64_t ms);
  void AdvanceMs(std::uint64_t ms);
  // The raw counter and tick count, for tests of the calibration.
  void SetCounter(std::uint64_t counter) { m_Counter.store(counter); }
  void SetTickCount(std::uint32_t ms) { m_Tick.store(ms); }

  std::uint64_t Frequency() override { return m_Frequency; }
  std::uint64_t Counter() override { return m_Counter.load(); }
  std::uint32_t TickCount() override { return m_Tick.load(); }

 private:
  const std::uint64_t m_Frequency;
  std::atomic<std::uint64_t> m_Counter{0};
  std::atomic<std::uint32_t> m_Tick{0};
  base::TimeSource* m_Previous;
};

}  // namespace testkit
