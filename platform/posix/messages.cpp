/*
 * Passes posted messages between threads of one process through in-memory queues. An inbox
 * registers itself under a window handle and its creating thread's id; PostToWindow and
 * PostToThread look it up, Deliver queues a copy, and Receive takes messages out in order of
 * arrival. Posts take the registry lock first and the inbox lock second, while Receive takes only
 * the inbox lock, so a waiting reader does not block posts.
 */
#include "platform/messages.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "platform/thread.h"

namespace platform {

struct MessageInbox::Impl {
  std::uint32_t threadId = 0;
  std::mutex lock;
  std::condition_variable arrived;
  std::deque<PostedMessage> messages;
};

namespace {

// The sink: every live inbox by window handle and by thread. Posting holds
// the registry lock while it queues, so an inbox cannot go away under it.
struct Registry {
  std::mutex lock;
  std::map<WindowHandle, MessageInbox::Impl*> byWindow;
  std::map<std::uint32_t, MessageInbox::Impl*> byThread;
};

Registry& TheRegistry() {
  static Registry* r = new Registry;  // never destroyed: posts may come during exit
  return *r;
}

void Deliver(MessageInbox::Impl* inbox, const PostedMessage& m) {
  {
    std::lock_guard<std::mutex> lk(inbox->lock);
    inbox->messages.push_back(m);
  }
  // Notified after the inbox lock is released, so the woken reader can take it at once.
  inbox->arrived.notify_one();
}

}  // namespace

bool PostToWindow(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                  std::intptr_t lParam) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lk(r.lock);
  const auto it = r.byWindow.find(window);
  if (window == nullptr || it == r.byWindow.end()) return false;
  Deliver(it->second, PostedMessage{window, message, wParam, lParam});
  return true;
}

bool PostToThread(std::uint32_t threadId, std::uint32_t message, std::uintptr_t wParam,
                  std::intptr_t lParam) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lk(r.lock);
  const auto it = r.byThread.find(threadId);
  if (it == r.byThread.end()) return false;
  Deliver(it->second, PostedMessage{nullptr, message, wParam, lParam});
  return true;
}

MessageInbox::MessageInbox() : m_Impl(new Impl) {
  m_Impl->threadId = CurrentThreadId();
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lk(r.lock);
  // The address of the Impl serves as the window handle, which makes it unique among live inboxes.
  r.byWindow[m_Impl] = m_Impl;
  // A second inbox on the same thread takes over the thread's posts; the earlier one is still
  // reached by its window handle.
  r.byThread[m_Impl->threadId] = m_Impl;
}

MessageInbox::~MessageInbox() {
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lk(r.lock);
    r.byWindow.erase(m_Impl);
    const auto it = r.byThread.find(m_Impl->threadId);
    // The entry may belong to a later inbox of the same thread, which must stay registered.
    if (it != r.byThread.end() && it->second == m_Impl) r.byThread.erase(it);
  }
  delete m_Impl;
}

bool MessageInbox::Valid() const { return true; }

WindowHandle MessageInbox::Window() const { return m_Impl; }

std::uint32_t MessageInbox::ThreadId() const { return m_Impl->threadId; }

bool MessageInbox::Receive(PostedMessage& out, std::uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lk(m_Impl->lock);
  // The queue is tested before sleeping, so a time-out of 0 still returns a message that is
  // already there.
  if (!m_Impl->arrived.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                                [this] { return !m_Impl->messages.empty(); })) {
    return false;
  }
  out = m_Impl->messages.front();
  m_Impl->messages.pop_front();
  return true;
}

}  // namespace platform
