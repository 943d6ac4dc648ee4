#include "comm/framework/kv_thread.h"

#include <exception>
#include <system_error>

#include "base/trace.h"
#include "platform/thread.h"

namespace comm {

namespace {

// How often a Stop that found the mailbox full tries again.
constexpr std::uint32_t kRetryPutMs = 100;

}  // namespace

KVThread::KVThread() = default;

KVThread::~KVThread() {
  Stop();
  std::lock_guard<std::mutex> lk(m_Control);
  // Only a thread deleting its own object gets here still joinable; it
  // cannot wait for itself, and a joinable std::thread must not be destroyed.
  if (m_Thread.joinable()) m_Thread.detach();
}

void KVThread::SetStopWait(std::chrono::milliseconds wait) { m_StopWaitMs.store(wait.count()); }

void KVThread::ThreadRoutine(KVThread* self) {
  platform::SetCurrentThreadTimeCritical();
  self->m_Self.store(std::this_thread::get_id());
  self->m_ThreadId.store(platform::CurrentThreadId());
  self->m_Started.Set();
  try {
    // Its result would be the exit code, which nobody reads.
    static_cast<void>(self->ThreadFunc());
  } catch (const std::exception& e) {
    trace::DevLine(trace::kNoDevice, trace::kAllMasks, trace::kLevelEvent,
                   "KVThread %u: ThreadFunc ended by an exception: %s", self->m_ThreadId.load(),
                   e.what());
  } catch (...) {
    trace::DevLine(trace::kNoDevice, trace::kAllMasks, trace::kLevelEvent,
                   "KVThread %u: ThreadFunc ended by an exception", self->m_ThreadId.load());
  }
  self->m_Ended.Set();
}

void KVThread::Start() {
  std::lock_guard<std::mutex> lk(m_Control);
  if (m_Thread.joinable()) return;
  m_Started.Reset();
  m_Ended.Reset();
  try {
    m_Thread = std::thread(&KVThread::ThreadRoutine, this);
  } catch (const std::system_error& e) {
    trace::DevLine(trace::kNoDevice, trace::kAllMasks, trace::kLevelEvent,
                   "KVThread::Start: the thread could not be created: %s", e.what());
    return;
  }
  m_Running.store(true);
  m_Started.Wait(kStartWaitMs);
}

void KVThread::Stop() {
  const TRLMESSAGE quit{TRL_QUIT, 0, 0, 0};
  if (m_Self.load() == std::this_thread::get_id()) {
    // The thread itself is the only one that takes messages: it must not
    // wait for a free slot.
    if (Put(quit, 0) < 0) {
      trace::DevLine(trace::kNoDevice, trace::kAllMasks, trace::kLevelEvent,
                     "KVThread::Stop: thread %u stopping itself with a full mailbox",
                     m_ThreadId.load());
    }
    return;
  }

  std::lock_guard<std::mutex> lk(m_Control);
  if (!m_Thread.joinable()) return;
  const std::int64_t waitMs = m_StopWaitMs.load();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  // A thread that already ended (its device never opened, or its
  // ThreadFunc failed) needs no quit message and takes none.
  if (!m_Ended.IsSet() && Put(quit, static_cast<std::uint32_t>(waitMs)) < 0) {
    trace::DevLine(trace::kNoDevice, trace::kAllMasks, trace::kLevelEvent,
                   "KVThread::Stop: mailbox of thread %u full for %d ms, waiting on",
                   m_ThreadId.load(), static_cast<int>(waitMs));
    // The quit message still has to get in, unless the thread ends first.
    while (!m_Ended.IsSet() && Put(quit, kRetryPutMs) < 0) {
    }
  } else if (!m_Ended.WaitUntil(deadline)) {
    trace::DevLine(trace::kNoDevice, trace::kAllMasks, trace::kLevelEvent,
                   "KVThread::Stop: thread %u did not end within %d ms, waiting on",
                   m_ThreadId.load(), static_cast<int>(waitMs));
  }
  m_Thread.join();
  m_Self.store(std::thread::id());
  m_ThreadId.store(0);
  m_Running.store(false);
}

}  // namespace comm
