/*
 * Creates or opens named semaphores and events, waits on them with a time limit and closes them. A
 * null handle stands for failure throughout. The caller owns each handle it gets and passes it to
 * CloseNamed once.
 */
#include "platform/named_object.h"

#include <windows.h>

namespace platform {

NamedHandle CreateNamedSemaphore(const std::string& name, std::int32_t initialCount,
                                 std::int32_t maximumCount, bool* existed) {
  if (existed != nullptr) *existed = false;
  if (name.empty()) return nullptr;
  HANDLE h = ::CreateSemaphoreA(nullptr, initialCount, maximumCount, name.c_str());
  // Opening an existing object also succeeds, and only the last error tells the cases apart, so it
  // is read before another call can overwrite it. An existing semaphore keeps its own counts; the
  // ones passed in are ignored.
  if (h != nullptr && existed != nullptr) *existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
  return h;
}

NamedHandle CreateNamedEvent(const std::string& name, bool manualReset, bool initiallySet,
                             bool* existed) {
  if (existed != nullptr) *existed = false;
  if (name.empty()) return nullptr;
  HANDLE h = ::CreateEventA(nullptr, manualReset ? TRUE : FALSE, initiallySet ? TRUE : FALSE,
                            name.c_str());
  if (h != nullptr && existed != nullptr) *existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
  return h;
}

bool ReleaseNamedSemaphore(NamedHandle h, std::int32_t* previous) {
  if (h == nullptr) return false;
  LONG before = 0;
  // Adds one to the count and fails if that would exceed the maximum. The previous count excludes
  // this release: 2 means it is now 3.
  if (!::ReleaseSemaphore(static_cast<HANDLE>(h), 1, &before)) return false;
  if (previous != nullptr) *previous = static_cast<std::int32_t>(before);
  return true;
}

WaitResult WaitNamed(NamedHandle h, std::uint32_t timeoutMs) {
  if (h == nullptr) return WaitResult::kFailed;
  switch (::WaitForSingleObject(static_cast<HANDLE>(h), timeoutMs)) {
    case WAIT_OBJECT_0: return WaitResult::kSignalled;
    case WAIT_TIMEOUT: return WaitResult::kTimeout;
    default: return WaitResult::kFailed;
  }
}

void CloseNamed(NamedHandle h) {
  if (h != nullptr) ::CloseHandle(static_cast<HANDLE>(h));
}

}  // namespace platform
