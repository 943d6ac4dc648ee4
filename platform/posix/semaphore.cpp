#include "platform/semaphore.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace platform {

namespace {

struct SemaphoreObject {
  std::mutex lock;
  std::condition_variable changed;
  std::int32_t count = 0;
  std::int32_t maximum = 0;
};

SemaphoreObject* Object(SemaphoreHandle h) { return static_cast<SemaphoreObject*>(h); }

}  // namespace

SemaphoreHandle CreateSemaphoreHandle(std::int32_t initialCount, std::int32_t maximumCount) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) return nullptr;
  auto* s = new (std::nothrow) SemaphoreObject;
  if (s == nullptr) return nullptr;
  s->count = initialCount;
  s->maximum = maximumCount;
  return s;
}

void CloseSemaphoreHandle(SemaphoreHandle h) { delete Object(h); }

bool ReleaseSemaphoreHandle(SemaphoreHandle h) {
  if (h == nullptr) return false;
  SemaphoreObject* s = Object(h);
  {
    std::lock_guard<std::mutex> lk(s->lock);
    if (s->count >= s->maximum) return false;
    ++s->count;
  }
  s->changed.notify_one();
  return true;
}

WaitResult WaitSemaphore(SemaphoreHandle h, std::uint32_t timeoutMs) {
  if (h == nullptr) return WaitResult::kFailed;
  SemaphoreObject* s = Object(h);
  std::unique_lock<std::mutex> lk(s->lock);
  const auto available = [s] { return s->count > 0; };
  if (timeoutMs == kWaitForever) {
    s->changed.wait(lk, available);
  } else if (!s->changed.wait_for(lk, std::chrono::milliseconds(timeoutMs), available)) {
    return WaitResult::kTimeout;
  }
  --s->count;
  return WaitResult::kSignalled;
}

}  // namespace platform
