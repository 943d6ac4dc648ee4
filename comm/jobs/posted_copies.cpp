/*
 * Hands out zero-padded copies from a static ring of slots, the next slot chosen by an atomic
 * counter, so that callers on several threads need no lock.
 */
#include "comm/jobs/posted_copies.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "comm/jobs/job.h"

namespace comm {

namespace {

static_assert(sizeof(JobRecord) <= kPostedCopySize);

// Aligned for any standard type, so that a receiver can read the bytes as a record.
struct alignas(std::max_align_t) CopySlot {
  unsigned char bytes[kPostedCopySize];
};

// Static storage: it outlives every queue, device and library unload order.
CopySlot g_Copies[kPostedCopyCount];
std::atomic<std::size_t> g_Next{0};

}  // namespace

void* PostedCopy(const void* data, std::size_t n) {
  // The ticket picks the slot: tickets 1 and 1025 both get slot 1.
  CopySlot& slot = g_Copies[g_Next.fetch_add(1) % kPostedCopyCount];
  const std::size_t size = data != nullptr ? std::min(n, kPostedCopySize) : 0;
  if (size > 0) std::memcpy(slot.bytes, data, size);
  std::memset(slot.bytes + size, 0, kPostedCopySize - size);
  return slot.bytes;
}

}  // namespace comm
