/*
 * Keeps a thread-local list of sender and index pairs whose sends wait. Defer adds a pair while a
 * scope is open, Deferred looks one up, and Flush calls SendDeferred for the pairs and then
 * empties the list. Being per thread, the list needs no lock.
 */
#include "comm/framework/deferred_send.h"

namespace comm {

namespace {

struct HeldBack {
  DeferredSender* sender;
  std::int32_t index;
};
constexpr int kHeldBackMax = 16;
thread_local int t_HoldDepth = 0;
thread_local int t_HeldCount = 0;
thread_local HeldBack t_Held[kHeldBackMax];

}  // namespace

DeferredSendScope::DeferredSendScope() { ++t_HoldDepth; }

DeferredSendScope::~DeferredSendScope() {
  if (--t_HoldDepth == 0) Flush();
}

void DeferredSendScope::Flush() {
  // An outcome raised here may hand more down, which joins the list.
  for (int i = 0; i < t_HeldCount; ++i) t_Held[i].sender->SendDeferred(t_Held[i].index);
  t_HeldCount = 0;
}

bool DeferredSendScope::Defer(DeferredSender* sender, std::int32_t index) {
  if (t_HoldDepth == 0) return false;
  // A pair is listed once: two Defer calls for the same sender and index 3 lead to one
  // SendDeferred(3).
  for (int i = 0; i < t_HeldCount; ++i) {
    if (t_Held[i].sender == sender && t_Held[i].index == index) return true;
  }
  if (t_HeldCount == kHeldBackMax) return false;
  t_Held[t_HeldCount++] = HeldBack{sender, index};
  return true;
}

bool DeferredSendScope::Deferred(const DeferredSender* sender, std::int32_t index) {
  for (int i = 0; i < t_HeldCount; ++i) {
    if (t_Held[i].sender == sender && t_Held[i].index == index) return true;
  }
  return false;
}

}  // namespace comm
