/*
 * Hands every caller the same mutex, constructed on first use.
 */
#include "base/network_lock.h"

namespace base {

std::mutex& NetworkLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace base
