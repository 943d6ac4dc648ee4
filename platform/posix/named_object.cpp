/*
 * Keeps named semaphores and events for use within one process, in a table from name to a
 * handle-counted object. Creating a name in use returns the same object with one more handle, and
 * CloseNamed deletes it with the last one. A single lock guards the table and the counts, and a
 * single condition variable serves all objects, so each waiter tests its own object's count when
 * woken.
 */
#include "platform/named_object.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace platform {

namespace {

struct Object {
  std::string name;
  bool semaphore = false;
  bool manualReset = false;
  std::int32_t count = 0;  // semaphore count, or 1 for a set event
  std::int32_t maximum = 1;
  int handles = 0;
};

// The names in use; an object leaves the table with its last handle.
struct Table {
  std::mutex lock;
  std::condition_variable changed;
  std::map<std::string, Object*> byName;
};

Table& Objects() {
  static Table* t = new Table;  // outlives every static destructor that may close a handle
  return *t;
}

NamedHandle Create(const std::string& name, bool semaphore, std::int32_t count,
                   std::int32_t maximum, bool manualReset, bool* existed) {
  Table& t = Objects();
  std::lock_guard<std::mutex> lk(t.lock);
  if (existed != nullptr) *existed = false;
  const auto it = t.byName.find(name);
  if (it != t.byName.end()) {
    if (it->second->semaphore != semaphore) return nullptr;  // the name holds another kind
    // The existing object keeps its count, maximum and reset mode; the arguments for them are
    // ignored.
    ++it->second->handles;
    if (existed != nullptr) *existed = true;
    return it->second;
  }
  auto* o = new Object;
  o->name = name;
  o->semaphore = semaphore;
  o->manualReset = manualReset;
  o->count = count;
  o->maximum = maximum;
  o->handles = 1;
  t.byName.emplace(name, o);
  return o;
}

}  // namespace

NamedHandle CreateNamedSemaphore(const std::string& name, std::int32_t initialCount,
                                 std::int32_t maximumCount, bool* existed) {
  if (name.empty() || maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount)
    return nullptr;
  return Create(name, true, initialCount, maximumCount, false, existed);
}

NamedHandle CreateNamedEvent(const std::string& name, bool manualReset, bool initiallySet,
                             bool* existed) {
  if (name.empty()) return nullptr;
  return Create(name, false, initiallySet ? 1 : 0, 1, manualReset, existed);
}

bool ReleaseNamedSemaphore(NamedHandle h, std::int32_t* previous) {
  auto* o = static_cast<Object*>(h);
  if (o == nullptr || !o->semaphore) return false;
  Table& t = Objects();
  {
    std::lock_guard<std::mutex> lk(t.lock);
    // A full semaphore refuses and leaves previous unwritten: with maximum 2 and count 1, one
    // release succeeds and the next returns false.
    if (o->count >= o->maximum) return false;
    if (previous != nullptr) *previous = o->count;
    ++o->count;
  }
  // Waking one waiter could pick one that waits for another object, and the release would go
  // unnoticed.
  t.changed.notify_all();
  return true;
}

// The wait adds no handle of its own, so the caller's handle must stay open until it returns.
WaitResult WaitNamed(NamedHandle h, std::uint32_t timeoutMs) {
  auto* o = static_cast<Object*>(h);
  if (o == nullptr) return WaitResult::kFailed;
  Table& t = Objects();
  std::unique_lock<std::mutex> lk(t.lock);
  const auto available = [o] { return o->count > 0; };
  if (timeoutMs == kWaitForever) {
    t.changed.wait(lk, available);
  } else if (!t.changed.wait_for(lk, std::chrono::milliseconds(timeoutMs), available)) {
    return WaitResult::kTimeout;
  }
  // A semaphore gives up one unit and an auto-reset event its only one; a manual-reset event stays
  // at 1 and lets later waits through.
  if (o->semaphore || !o->manualReset) --o->count;
  return WaitResult::kSignalled;
}

void CloseNamed(NamedHandle h) {
  auto* o = static_cast<Object*>(h);
  if (o == nullptr) return;
  Table& t = Objects();
  std::lock_guard<std::mutex> lk(t.lock);
  if (--o->handles > 0) return;
  t.byName.erase(o->name);
  delete o;
}

}  // namespace platform
