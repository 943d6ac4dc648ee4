// Sleeping on a 32-bit word (the Linux futex): the events and semaphores
// keep their state in atomics and use the kernel only to sleep and to wake,
// so a set or release with nobody waiting costs no system call and a woken
// waiter takes its signal without another lock round trip.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform::posix_futex {

// Sleeps while the word holds `expected`, at most until the deadline on the
// monotonic clock (null: no deadline). Returns false only when the deadline
// passed; a wake, a changed word or an interruption return true, and the
// caller looks at its state again.
bool WaitWhile(const std::atomic<std::uint32_t>& word, std::uint32_t expected,
               const struct timespec* deadline);

// Wakes up to `count` sleepers on the word.
void Wake(const std::atomic<std::uint32_t>& word, int count);

// The monotonic-clock deadline `ms` from now.
struct timespec DeadlineAfter(std::uint32_t ms);

}  // namespace platform::posix_futex
