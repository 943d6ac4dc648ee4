// The copies that posted notifications point at. A window or thread message
// of a finished job carries the address of the job record in lParam (and a
// progress message that of the index's progress area), and its receiver
// reads it later on its own thread, when the queue slot may hold the next
// job or the device may be closed. Used by the job queue and layer 5.
#pragma once

#include <cstddef>

namespace comm {

// How many later copies a copy outlives: a slot of the process-wide ring is
// taken again only after this many more.
inline constexpr std::size_t kPostedCopyCount = 1024;
// The largest copy (a job record of either bitness fits).
inline constexpr std::size_t kPostedCopySize = 192;

// A copy of n bytes (cut to kPostedCopySize; zeros behind them) in the
// ring, which is never freed; its address goes into the message.
void* PostedCopy(const void* data, std::size_t n);

}  // namespace comm
