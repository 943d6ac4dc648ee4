// The calling thread's identity and scheduling priority, for the kernel's
// worker threads (KVThread), which run at the highest priority of their class.
#pragma once

#include <cstdint>

namespace platform {

// Raises the calling thread to the highest priority of its scheduling class
// (Windows THREAD_PRIORITY_TIME_CRITICAL). Best effort: where the process
// lacks the privilege (POSIX without CAP_SYS_NICE) nothing changes. True when
// the priority was applied.
bool SetCurrentThreadTimeCritical();

// The operating system's id of the calling thread (the number traces show).
std::uint32_t CurrentThreadId();

}  // namespace platform
