/*
 * Thin wrappers over Win32 calls that act on the calling thread.
 */
#include "platform/thread.h"

#include <windows.h>

namespace platform {

bool SetCurrentThreadTimeCritical() {
  return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) != 0;
}

std::uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

}  // namespace platform
