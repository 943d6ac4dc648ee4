/*
 * Puts threads to sleep on an atomic word and wakes them, through the raw futex system call.
 */
#include "futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace platform::posix_futex {

namespace {

// The kernel reads the word as a plain 32-bit integer, so the atomic may hold nothing but its
// value.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

std::uint32_t* Address(const std::atomic<std::uint32_t>& word) {
  return reinterpret_cast<std::uint32_t*>(const_cast<std::atomic<std::uint32_t>*>(&word));
}

}  // namespace

bool WaitWhile(const std::atomic<std::uint32_t>& word, std::uint32_t expected,
               const struct timespec* deadline) {
  // FUTEX_WAIT_BITSET takes an absolute time on the monotonic clock, so a
  // wait that starts again after a spurious return keeps its deadline.
  const long r = syscall(SYS_futex, Address(word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG,
                         expected, deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
  // A word that already differed (EAGAIN) and a signal (EINTR) also return true.
  return r == 0 || errno != ETIMEDOUT;
}

void Wake(const std::atomic<std::uint32_t>& word, int count) {
  syscall(SYS_futex, Address(word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, count, nullptr, nullptr, 0);
}

struct timespec DeadlineAfter(std::uint32_t ms) {
  struct timespec t {};
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += static_cast<time_t>(ms / 1000);
  t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  // One carry is enough, as both parts are under a second: 0.7 s plus 1500 ms gives 1200000000 ns,
  // stored as one more second and 200000000 ns.
  if (t.tv_nsec >= 1000000000L) {
    ++t.tv_sec;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

}  // namespace platform::posix_futex
