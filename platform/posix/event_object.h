// The POSIX event object behind an EventHandle, shared by the single wait
// (event.cpp) and the wait for any of several (wait_any.cpp). Its state is
// one word that the waiters sleep on (futex.h): the set bit, the number of
// sleepers and a count that every pulse moves on.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform::posix_event {

inline constexpr std::uint32_t kSetBit = 1;
inline constexpr std::uint32_t kWaiterUnit = 2;
inline constexpr std::uint32_t kWaiterMask = 0x001FFFFE;  // bits 1-20
inline constexpr std::uint32_t kPulseUnit = 0x00200000;   // bits 21-31, wrapping

struct EventObject {
  std::atomic<std::uint32_t> word{0};
  // A wait that started before a pulse ends with it, however many pulses
  // came meanwhile.
  std::atomic<std::uint64_t> pulses{0};
  bool manualReset = false;
};

constexpr bool HasWaiters(std::uint32_t word) { return (word & kWaiterMask) != 0; }

// Takes the event for a wait that sees it set: an auto-reset event is reset
// by the taker only. False when another wait took it first.
bool TakeSet(EventObject& e, std::uint32_t seen);

// Wakes the waits for any of several events, when there are any; called
// after an event was set or pulsed.
void NotifyAnyWaiters();

}  // namespace platform::posix_event
