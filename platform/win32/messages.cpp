/*
 * Posts messages to windows and threads, and gives a thread an inbox that receives them.
 * Constructing the inbox records the calling thread's id, makes its message queue exist and
 * creates a message-only window; Receive then takes posted messages sent to either address, within
 * a time limit. Windows ties both queue and window to the creating thread, so Receive and the
 * destructor have to run on that thread.
 */
#include "platform/messages.h"

#include <windows.h>

#include <mutex>

namespace platform {

namespace {

constexpr char kClassName[] = "ZuvMessageInbox";

// The address of a static object leads Windows to the module that holds this code, which inside a
// DLL is not the executable. The reference count is left unchanged, so the handle must not be
// freed.
HINSTANCE ThisModule() {
  static const char kAnchor = 0;
  HMODULE module = nullptr;
  ::GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      &kAnchor, &module);
  return module;
}

bool RegisterInboxClass() {
  static std::once_flag once;
  static bool registered = false;
  std::call_once(once, [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = ::DefWindowProcA;
    wc.hInstance = ThisModule();
    wc.lpszClassName = kClassName;
    // A class of this name already registered for the module serves as well, so that error counts
    // as success.
    registered = ::RegisterClassExA(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  });
  return registered;
}

}  // namespace

bool PostToWindow(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                  std::intptr_t lParam) {
  // PostMessage would take a null window for the calling thread's queue.
  if (window == nullptr) return false;
  return ::PostMessageA(static_cast<HWND>(window), message, wParam, lParam) != 0;
}

bool PostToThread(std::uint32_t threadId, std::uint32_t message, std::uintptr_t wParam,
                  std::intptr_t lParam) {
  return ::PostThreadMessageA(threadId, message, wParam, lParam) != 0;
}

struct MessageInbox::Impl {
  HWND window = nullptr;
  DWORD threadId = 0;
};

MessageInbox::MessageInbox() : m_Impl(new Impl) {
  m_Impl->threadId = ::GetCurrentThreadId();
  // A thread has a message queue only once it has asked for a message;
  // PostThreadMessage to it fails before that.
  MSG msg;
  ::PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  // If either step fails the window stays null and Valid() returns false, yet the thread id can
  // still be posted to.
  if (RegisterInboxClass()) {
    m_Impl->window = ::CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       ThisModule(), nullptr);
  }
}

MessageInbox::~MessageInbox() {
  if (m_Impl->window != nullptr) ::DestroyWindow(m_Impl->window);
  delete m_Impl;
}

bool MessageInbox::Valid() const { return m_Impl->window != nullptr; }

WindowHandle MessageInbox::Window() const { return m_Impl->window; }

std::uint32_t MessageInbox::ThreadId() const { return m_Impl->threadId; }

bool MessageInbox::Receive(PostedMessage& out, std::uint32_t timeoutMs) {
  // A timeout of 0 still drains the queue once before giving up. INFINITE gets no special
  // treatment: it is simply a deadline about 49.7 days away.
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // A null hwnd marks a message posted to the thread itself. Messages for other windows of
      // this thread are dispatched, so that waiting here does not starve them.
      if (msg.hwnd == nullptr || msg.hwnd == m_Impl->window) {
        out.window = msg.hwnd;
        out.message = msg.message;
        out.wParam = msg.wParam;
        out.lParam = msg.lParam;
        return true;
      }
      ::DispatchMessageA(&msg);
    }
    const ULONGLONG now = ::GetTickCount64();
    // Past this check the unsigned subtraction below cannot wrap: with a deadline of 1500 and a
    // tick of 1200 the wait lasts at most 300 ms.
    if (now >= deadline) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now),
                                QS_ALLPOSTMESSAGE);
  }
}

}  // namespace platform
