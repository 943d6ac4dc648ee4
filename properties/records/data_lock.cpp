/*
 * Locks one recursive mutex, created on first use, and hands over ownership.
 */
#include "properties/records/data_lock.h"

namespace records {

std::unique_lock<std::recursive_mutex> LockDataLayer() {
  static std::recursive_mutex lock;
  return std::unique_lock<std::recursive_mutex>(lock);
}

}  // namespace records
