// The library's global network lock, shared by the TCP transport layer and
// the ISO transport layer above it: guards the start of the socket library,
// host name resolution and the transport source references.
#pragma once

#include <mutex>

namespace base {

// A leaf lock, taken inside the device lock; nothing is taken under it but
// the socket library table's own lock.
std::mutex& NetworkLock();

}  // namespace base
