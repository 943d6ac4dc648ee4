/*
 * Checks that messages posted to an inbox's window and to its thread come out of one Receive in
 * posting order, and that posting without a receiver fails. An inbox is tied to the thread that
 * constructs it, so the tests receive there, while a sender needs just the window handle or the
 * thread id. Receive waits with a bound, so a lost message shows as a failed check and not as a
 * hang.
 */
#include "platform/messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/thread.h"

namespace {

constexpr std::uint32_t kLongMs = 5000;  // bound for waits that should succeed
constexpr std::uint32_t kMessage = 0x8000 + 17;  // in the application's range (WM_APP + 17)

TEST(PlatformMessages, WindowAndThreadMessagesReachTheInboxInOrder) {
  platform::MessageInbox inbox;
  ASSERT_TRUE(inbox.Valid());
  EXPECT_NE(inbox.Window(), nullptr);
  EXPECT_EQ(inbox.ThreadId(), platform::CurrentThreadId());

  int marker = 0;
  // A stack address gives lParam a pointer-sized value, so cutting it to 32 bits would show on a
  // 64-bit build.
  const auto lParam = reinterpret_cast<std::intptr_t>(&marker);
  ASSERT_TRUE(platform::PostToWindow(inbox.Window(), kMessage, 7, lParam));
  ASSERT_TRUE(platform::PostToThread(inbox.ThreadId(), kMessage + 1, 8, -3));

  platform::PostedMessage m;
  ASSERT_TRUE(inbox.Receive(m, kLongMs));
  EXPECT_EQ(m.window, inbox.Window());
  EXPECT_EQ(m.message, kMessage);
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_EQ(m.lParam, lParam);
  ASSERT_TRUE(inbox.Receive(m, kLongMs));
  EXPECT_EQ(m.window, nullptr);
  EXPECT_EQ(m.message, kMessage + 1);
  EXPECT_EQ(m.wParam, 8u);
  EXPECT_EQ(m.lParam, -3);
  // With both messages taken, a zero wait must find nothing, so neither was delivered twice.
  EXPECT_FALSE(inbox.Receive(m, 0));
}

TEST(PlatformMessages, PostsFromOtherThreadsArrive) {
  platform::MessageInbox inbox;
  ASSERT_TRUE(inbox.Valid());
  constexpr int kEach = 50;
  auto post = [&](bool toWindow) {
    for (int i = 0; i < kEach; ++i) {
      // The last argument marks the route, 0 for window and 1 for thread, and i numbers the
      // messages from 0 to 49.
      const bool ok = toWindow ? platform::PostToWindow(inbox.Window(), kMessage, i, 0)
                               : platform::PostToThread(inbox.ThreadId(), kMessage, i, 1);
      if (!ok) return false;
    }
    return true;
  };
  auto a = std::async(std::launch::async, post, true);
  auto b = std::async(std::launch::async, post, false);
  int fromWindow = 0;
  int fromThread = 0;
  int nextWindow = 0;
  int nextThread = 0;
  platform::PostedMessage m;
  while (fromWindow + fromThread < 2 * kEach && inbox.Receive(m, kLongMs)) {
    if (m.message != kMessage) continue;
    // Each sender's messages keep their order.
    if (m.lParam == 0) {
      EXPECT_EQ(static_cast<int>(m.wParam), nextWindow++);
      ++fromWindow;
    } else {
      EXPECT_EQ(static_cast<int>(m.wParam), nextThread++);
      ++fromThread;
    }
  }
  EXPECT_TRUE(a.get());
  EXPECT_TRUE(b.get());
  EXPECT_EQ(fromWindow, kEach);
  EXPECT_EQ(fromThread, kEach);
}

TEST(PlatformMessages, PostingToNoReceiverFails) {
  std::uint32_t goneThread = 0;
  platform::WindowHandle goneWindow = nullptr;
  // The join ends the inbox and its thread before the posts, so both saved values are stale.
  std::thread([&] {
    platform::MessageInbox inbox;
    goneThread = inbox.ThreadId();
    goneWindow = inbox.Window();
  }).join();
  EXPECT_FALSE(platform::PostToWindow(nullptr, kMessage, 0, 0));
  EXPECT_FALSE(platform::PostToWindow(goneWindow, kMessage, 0, 0));
  EXPECT_FALSE(platform::PostToThread(goneThread, kMessage, 0, 0));
}

}  // namespace
