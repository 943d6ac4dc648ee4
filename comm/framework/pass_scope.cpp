#include "comm/framework/pass_scope.h"

namespace comm {

namespace {

struct Kept {
  PassScope::Wake wake;
  void* context;
  std::uintptr_t a;
  std::uintptr_t b;
};

thread_local int t_Depth = 0;
thread_local int t_Count = 0;
thread_local Kept t_Kept[PassScope::kCapacity];

}  // namespace

PassScope::PassScope() { ++t_Depth; }

PassScope::~PassScope() {
  if (--t_Depth > 0) return;
  // Taken off the list first: a wake-up made here finds no scope open and
  // acts at once, and none is made twice.
  Kept kept[kCapacity];
  const int count = t_Count;
  for (int i = 0; i < count; ++i) kept[i] = t_Kept[i];
  t_Count = 0;
  for (int i = 0; i < count; ++i) kept[i].wake(kept[i].context, kept[i].a, kept[i].b);
}

bool PassScope::Defer(Wake wake, void* context, std::uintptr_t a, std::uintptr_t b) {
  if (t_Depth == 0 || t_Count == kCapacity) return false;
  t_Kept[t_Count++] = Kept{wake, context, a, b};
  return true;
}

}  // namespace comm
