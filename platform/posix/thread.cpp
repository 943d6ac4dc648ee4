#include "platform/thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

bool SetCurrentThreadTimeCritical() {
  // On Linux the nice value is per thread; -20 is the top of the normal class,
  // as time-critical is the top of a Windows priority class. Real-time
  // scheduling would be a different (starving) thing and is not used.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  return ::setpriority(PRIO_PROCESS, tid, -20) == 0;
}

std::uint32_t CurrentThreadId() {
  return static_cast<std::uint32_t>(::syscall(SYS_gettid));
}

}  // namespace platform
