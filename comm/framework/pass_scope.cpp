#include "comm/framework/pass_scope.h"

namespace comm {

namespace {

struct Entry {
  PassScope::Call call;  // null once made
  void* context;
  std::uintptr_t a;
  std::uintptr_t b;
};

thread_local int t_Depth = 0;
thread_local int t_Count = 0;
thread_local Entry t_List[PassScope::kCapacity];

}  // namespace

PassScope::PassScope() : m_First(t_Count) { ++t_Depth; }

PassScope::~PassScope() {
  if (--t_Depth > 0) return;
  // Made in place, each marked first so that none is made twice; a scope
  // opened by a deferred call defers its own behind these and makes them
  // before that call returns.
  const int end = t_Count;
  for (int i = m_First; i < end; ++i) {
    const Entry e = t_List[i];
    t_List[i].call = nullptr;
    if (e.call != nullptr) e.call(e.context, e.a, e.b);
  }
  t_Count = m_First;
}

bool PassScope::Defer(Call call, void* context, std::uintptr_t a, std::uintptr_t b) {
  if (t_Depth == 0 || t_Count == kCapacity) return false;
  t_List[t_Count++] = Entry{call, context, a, b};
  return true;
}

bool PassScope::DeferOnce(Call call, void* context, std::uintptr_t a, std::uintptr_t b) {
  if (t_Depth == 0) return false;
  return Deferred(call, context, a, b) || Defer(call, context, a, b);
}

bool PassScope::Deferred(Call call, const void* context, std::uintptr_t a, std::uintptr_t b) {
  for (int i = 0; i < t_Count; ++i) {
    const Entry& e = t_List[i];
    if (e.call == call && e.context == context && e.a == a && e.b == b) return true;
  }
  return false;
}

}  // namespace comm
