// A scope guard for the traced locks of layer 5 and the job queues, whose
// lock and unlock calls carry the name of the step for the lock trace.
// Layer 5, Z7Orozad and the job API hold these locks only through it, so
// that no early return or exception leaves a lock held.
#pragma once

namespace comm {

template <typename Lockable, void (Lockable::*LockFn)(const char*),
          void (Lockable::*UnlockFn)(const char*)>
class StepLockGuard {
 public:
  // Takes the lock under the step's name; the unlock at the end of the
  // scope uses the same name unless another is given.
  StepLockGuard(Lockable& lockable, const char* step) : StepLockGuard(lockable, step, step) {}
  StepLockGuard(Lockable& lockable, const char* step, const char* unlockStep)
      : m_Lockable(lockable), m_UnlockStep(unlockStep) {
    Lock(step);
  }
  ~StepLockGuard() {
    if (m_Held) (m_Lockable.*UnlockFn)(m_UnlockStep);
  }
  StepLockGuard(const StepLockGuard&) = delete;
  StepLockGuard& operator=(const StepLockGuard&) = delete;

  // Takes the lock again after an Unlock.
  void Lock(const char* step) {
    (m_Lockable.*LockFn)(step);
    m_Held = true;
  }
  // Leaves the lock before the end of the scope, under this step's name.
  void Unlock(const char* step) {
    m_Held = false;
    (m_Lockable.*UnlockFn)(step);
  }

 private:
  Lockable& m_Lockable;
  const char* m_UnlockStep;
  bool m_Held = false;
};

}  // namespace comm
