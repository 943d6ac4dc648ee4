// Window and thread messages: how the kernel tells a job's caller that the
// job finished when the caller asked for a message. On Windows these are
// PostMessage and PostThreadMessage; on POSIX they go to the inboxes that
// receivers registered with this service (the process's message sink).
#pragma once

#include <cstdint>

namespace platform {

using WindowHandle = void*;

// Posts a message to a window, or to a thread's queue. False when the
// receiver does not exist or does not take it (a null window included).
bool PostToWindow(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                  std::intptr_t lParam);
bool PostToThread(std::uint32_t threadId, std::uint32_t message, std::uintptr_t wParam,
                  std::intptr_t lParam);

struct PostedMessage {
  WindowHandle window = nullptr;  // null for a thread message
  std::uint32_t message = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
};

// The receiving end for one thread: a window that messages can be posted to
// and the creating thread's own queue. On Windows a message-only window of
// the creating thread; on POSIX an inbox registered under its own window
// handle and the creating thread's id (a later inbox of the same thread takes
// over that thread's messages). Use one inbox per thread, and receive on the
// thread that created it.
class MessageInbox {
 public:
  MessageInbox();
  ~MessageInbox();
  MessageInbox(const MessageInbox&) = delete;
  MessageInbox& operator=(const MessageInbox&) = delete;

  // False when the window could not be created.
  bool Valid() const;
  WindowHandle Window() const;
  std::uint32_t ThreadId() const;  // platform::CurrentThreadId of the creator

  // Takes the oldest message posted to the window or the thread, waiting at
  // most the time-out in ms for one.
  bool Receive(PostedMessage& out, std::uint32_t timeoutMs);

  // The OS side, known to the implementation only (public so that its
  // registry may name it).
  struct Impl;

 private:
  Impl* m_Impl;
};

}  // namespace platform
