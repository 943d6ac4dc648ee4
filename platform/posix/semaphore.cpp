#include "platform/semaphore.h"

#include <atomic>
#include <ctime>
#include <new>

#include "futex.h"

namespace platform {

namespace {

// The count is the word the waiters sleep on (futex.h); a release with
// nobody asleep costs no system call.
struct SemaphoreObject {
  std::atomic<std::uint32_t> count{0};
  std::atomic<std::uint32_t> sleepers{0};
  std::uint32_t maximum = 0;
};

SemaphoreObject* Object(SemaphoreHandle h) { return static_cast<SemaphoreObject*>(h); }

bool TakeOne(SemaphoreObject& s) {
  std::uint32_t c = s.count.load();
  while (c > 0) {
    if (s.count.compare_exchange_weak(c, c - 1)) return true;
  }
  return false;
}

}  // namespace

SemaphoreHandle CreateSemaphoreHandle(std::int32_t initialCount, std::int32_t maximumCount) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) return nullptr;
  auto* s = new (std::nothrow) SemaphoreObject;
  if (s == nullptr) return nullptr;
  s->count.store(static_cast<std::uint32_t>(initialCount));
  s->maximum = static_cast<std::uint32_t>(maximumCount);
  return s;
}

void CloseSemaphoreHandle(SemaphoreHandle h) { delete Object(h); }

bool ReleaseSemaphoreHandle(SemaphoreHandle h) {
  if (h == nullptr) return false;
  SemaphoreObject* s = Object(h);
  std::uint32_t c = s->count.load();
  do {
    if (c >= s->maximum) return false;
  } while (!s->count.compare_exchange_weak(c, c + 1));
  // Read after the count changed; a waiter counts itself before it sleeps
  // on the count, so either it is seen here or it sees the new count.
  if (s->sleepers.load() != 0) posix_futex::Wake(s->count, 1);
  return true;
}

WaitResult WaitSemaphore(SemaphoreHandle h, std::uint32_t timeoutMs) {
  if (h == nullptr) return WaitResult::kFailed;
  SemaphoreObject* s = Object(h);
  if (TakeOne(*s)) return WaitResult::kSignalled;
  if (timeoutMs == 0) return WaitResult::kTimeout;
  const struct timespec deadline = posix_futex::DeadlineAfter(timeoutMs);
  const struct timespec* until = timeoutMs == kWaitForever ? nullptr : &deadline;
  for (;;) {
    s->sleepers.fetch_add(1);
    const bool inTime = posix_futex::WaitWhile(s->count, 0, until);
    s->sleepers.fetch_sub(1);
    if (TakeOne(*s)) return WaitResult::kSignalled;
    if (!inTime) return WaitResult::kTimeout;
  }
}

}  // namespace platform
