/*
 * Wraps Win32 semaphores so that null stands for a failed creation, and the other calls take null
 * without passing it to the system.
 */
#include "platform/semaphore.h"

#include <windows.h>

namespace platform {

SemaphoreHandle CreateSemaphoreHandle(std::int32_t initialCount, std::int32_t maximumCount) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) return nullptr;
  return ::CreateSemaphoreA(nullptr, initialCount, maximumCount, nullptr);
}

void CloseSemaphoreHandle(SemaphoreHandle h) {
  if (h != nullptr) ::CloseHandle(h);
}

// Also fails when the count is at its maximum: at 2 of 2 the system refuses a third unit and
// leaves the count alone.
bool ReleaseSemaphoreHandle(SemaphoreHandle h) {
  return h != nullptr && ::ReleaseSemaphore(h, 1, nullptr) != 0;
}

WaitResult WaitSemaphore(SemaphoreHandle h, std::uint32_t timeoutMs) {
  if (h == nullptr) return WaitResult::kFailed;
  switch (::WaitForSingleObject(h, timeoutMs)) {
    case WAIT_OBJECT_0:
      return WaitResult::kSignalled;
    case WAIT_TIMEOUT:
      return WaitResult::kTimeout;
    default:
      return WaitResult::kFailed;
  }
}

}  // namespace platform
