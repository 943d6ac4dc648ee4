/*
 * Holds the counter and tick count that the kernel's clocks read, as atomics, so that a test can
 * move time while other threads read it.
 */
#include "tests/support/manual_clock.h"

namespace testkit {

ManualClock::ManualClock(std::uint64_t frequency, std::uint64_t startMs)
    : m_Frequency(frequency) {
  // The start time must stand before the source is installed.
  SetMilliSecs(startMs);
  m_Previous = base::SetTimeSource(this);
}

ManualClock::~ManualClock() { base::SetTimeSource(m_Previous); }

void ManualClock::SetMilliSecs(std::uint64_t ms) {
  // The clocks divide the counter by (frequency + 500) / 1,000.
  m_Counter.store(ms * ((m_Frequency + 500) / 1000));
  m_Tick.store(static_cast<std::uint32_t>(ms));
}

void ManualClock::AdvanceMs(std::uint64_t ms) {
  m_Counter.fetch_add(ms * ((m_Frequency + 500) / 1000));
  m_Tick.fetch_add(static_cast<std::uint32_t>(ms));
}

}  // namespace testkit
