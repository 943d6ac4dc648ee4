/*
 * Checks waiting on a list of events: which index is reported, which events a wait resets, and
 * which lists are refused. Each test builds its own three unset events and reads the outcome from
 * the wait's result and the index it writes.
 */
#include "platform/wait_any.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "platform/periodic_timer.h"

namespace {

using platform::EventHandle;
using platform::WaitResult;

// The first two events are auto-reset; `manualLast` makes the third manual-reset.
struct Events {
  std::array<EventHandle, 3> h{};
  explicit Events(bool manualLast) {
    h[0] = platform::CreateEventHandle(false, false);
    h[1] = platform::CreateEventHandle(false, false);
    h[2] = platform::CreateEventHandle(manualLast, false);
  }
  ~Events() {
    for (EventHandle e : h) platform::CloseEventHandle(e);
  }
};

TEST(PlatformWaitAny, TakesTheLowestSetEventAndResetsOnlyThatOne) {
  Events e(true);
  // 99 lies outside the indexes 0 to 2, so an index left unwritten fails the checks below.
  std::size_t which = 99;
  EXPECT_EQ(platform::WaitAnyEvent(e.h, 0, &which), WaitResult::kTimeout);
  // Set in reverse order: the expected 1 comes from list position, not from which was set first.
  platform::SignalEvent(e.h[2]);
  platform::SignalEvent(e.h[1]);
  ASSERT_EQ(platform::WaitAnyEvent(e.h, 0, &which), WaitResult::kSignalled);
  EXPECT_EQ(which, 1u);
  // The manual-reset event stays set for every later wait.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(platform::WaitAnyEvent(e.h, 0, &which), WaitResult::kSignalled);
    EXPECT_EQ(which, 2u);
  }
  platform::ResetEventHandle(e.h[2]);
  EXPECT_EQ(platform::WaitAnyEvent(e.h, 10, &which), WaitResult::kTimeout);
}

TEST(PlatformWaitAny, WakesWhenAnotherThreadSetsOneAndRefusesBadLists) {
  Events e(false);
  // May run before the wait starts; the event stays set until a wait takes it.
  std::thread setter([&e] { platform::SignalEvent(e.h[2]); });
  std::size_t which = 99;
  EXPECT_EQ(platform::WaitAnyEvent(e.h, 5000, &which), WaitResult::kSignalled);
  EXPECT_EQ(which, 2u);
  setter.join();

  EXPECT_EQ(platform::WaitAnyEvent({}, 0, &which), WaitResult::kFailed);
  const std::array<EventHandle, 2> withNull = {e.h[0], nullptr};
  EXPECT_EQ(platform::WaitAnyEvent(withNull, 0, &which), WaitResult::kFailed);
}

TEST(PlatformWaitAny, PeriodicSetWakesTheWaitAgainAndAgainUntilStopped) {
  Events e(false);
  const platform::TimerId t = platform::StartPeriodicSet(e.h[1], 1, 0);
  ASSERT_NE(t, 0u);
  std::size_t which = 99;
  // Each wait resets the event, so three rounds need three separate sets.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(platform::WaitAnyEvent(e.h, 5000, &which), WaitResult::kSignalled);
    EXPECT_EQ(which, 1u);
  }
  platform::StopPeriodicPulse(t);
  // Clears a set left over from after the last wait; stopping comes first so none follows.
  platform::ResetEventHandle(e.h[1]);
  EXPECT_EQ(platform::WaitAnyEvent(e.h, 20, &which), WaitResult::kTimeout);
}

}  // namespace
