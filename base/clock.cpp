#include "base/clock.h"

#include <atomic>

#include "platform/clock.h"

namespace base {

namespace {

class MachineTime final : public TimeSource {
 public:
  std::uint64_t Frequency() override { return platform::PerformanceFrequency(); }
  std::uint64_t Counter() override { return platform::PerformanceCounter(); }
  std::uint32_t TickCount() override { return platform::TickCount(); }
};

// Never destroyed (the holder's destructor leaves its member alone): a
// device's threads may still read the clock while the process ends. Made
// at compile time, so that no static of another file finds it missing.
union MachineHolder {
  constexpr MachineHolder() : time() {}
  ~MachineHolder() {}
  MachineTime time;
};
MachineHolder g_MachineHolder;
MachineTime& g_Machine = g_MachineHolder.time;
std::atomic<TimeSource*> g_Source{&g_MachineHolder.time};

// What the first call of each clock learnt from the frequency; 0 means not
// asked yet. A divisor of 1 means "use the tick count". The microsecond
// word carries the multiplier (1 or 1,000) in its top bit so that one load
// sees a matching pair.
std::atomic<std::uint64_t> g_MsDivisor{0};
std::atomic<std::uint64_t> g_UsCalibration{0};
constexpr std::uint64_t kUsTimesThousand = std::uint64_t{1} << 63;

constexpr std::uint64_t kMicroCounterFloor = 200000000;  // from here on count in whole µs

// A counter slower than 500 Hz would give a divisor of 0; it is treated like
// a missing counter instead of dividing by zero.
std::uint64_t MsDivisor(std::uint64_t frequency) {
  if (frequency == 0) return 1;
  const std::uint64_t d = (frequency + 500) / 1000;
  return d == 0 ? 1 : d;
}

std::uint64_t UsCalibration(std::uint64_t frequency) {
  if (frequency == 0) return 1;
  if (frequency >= kMicroCounterFloor) return (frequency + 500000) / 1000000;
  const std::uint64_t d = (frequency + 500) / 1000;
  return (d == 0 ? 1 : d) | kUsTimesThousand;
}

}  // namespace

TimeSource* SetTimeSource(TimeSource* source) {
  TimeSource* previous = g_Source.exchange(source != nullptr ? source : &g_Machine);
  g_MsDivisor.store(0);
  g_UsCalibration.store(0);
  return previous == &g_Machine ? nullptr : previous;
}

std::uint32_t GetMilliSecs() {
  TimeSource* source = g_Source.load();
  std::uint64_t divisor = g_MsDivisor.load();
  if (divisor == 0) {
    divisor = MsDivisor(source->Frequency());
    g_MsDivisor.store(divisor);
  }
  if (divisor == 1) return source->TickCount();
  return static_cast<std::uint32_t>(source->Counter() / divisor);
}

std::uint32_t GetMicroSecs() {
  TimeSource* source = g_Source.load();
  std::uint64_t calibration = g_UsCalibration.load();
  if (calibration == 0) {
    calibration = UsCalibration(source->Frequency());
    g_UsCalibration.store(calibration);
  }
  const std::uint64_t divisor = calibration & ~kUsTimesThousand;
  if (divisor == 1) return source->TickCount() * 1000u;
  const std::uint64_t multiplier = (calibration & kUsTimesThousand) != 0 ? 1000 : 1;
  return static_cast<std::uint32_t>(source->Counter() * multiplier / divisor);
}

}  // namespace base
