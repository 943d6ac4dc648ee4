/*
 * Exercises a bounded ring mailbox through its public calls, first on one thread and then across
 * several. Put answers the slot it used, or -1 when no room came within its time-out, so the tests
 * can follow the ring position from outside. Get fills the caller's message and answers whether
 * there was one. The signal is checked apart from the messages, since taking a message does not
 * use it up. The last test puts the pieces under load, with eight producers and one draining
 * owner.
 */
#include "comm/framework/mailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using namespace comm;

namespace {

using Box = Mailbox<TRLMESSAGE>;
constexpr int kCap = Box::kCapacity;
constexpr std::uint32_t kWaitMs = 5000;  // upper bound for waits that should succeed

// The other fields are derived from n, so a message mixed from two puts would fail ExpectMsg: 42
// gives a = 42, b = 0xFFFFFFD5, c = 126.
TRLMESSAGE Msg(std::uint32_t n) { return TRLMESSAGE{TRL_FIRST_LAYER_MESSAGE, n, ~n, n * 3}; }

void ExpectMsg(const TRLMESSAGE& m, std::uint32_t n) {
  EXPECT_EQ(m.type, TRL_FIRST_LAYER_MESSAGE);
  EXPECT_EQ(m.a, n);
  EXPECT_EQ(m.b, ~n);
  EXPECT_EQ(m.c, n * 3);
}

TEST(Mailbox, FullMailboxRefusesAPutAndKeepsItsMessages) {
  Box box;
  for (int i = 0; i < kCap; ++i) ASSERT_EQ(box.Put(Msg(i), 0), i);
  EXPECT_EQ(box.Count(), kCap);
  EXPECT_EQ(box.Put(Msg(9999), 0), -1);
  EXPECT_EQ(box.Put(Msg(9999), 15), -1);  // nobody takes: the time-out runs out
  EXPECT_EQ(box.Count(), kCap);
  TRLMESSAGE m{};
  // Draining in order also shows that the refused 9999 messages overwrote nothing.
  for (int i = 0; i < kCap; ++i) {
    ASSERT_TRUE(box.Get(m, 0));
    ExpectMsg(m, i);
  }
  EXPECT_FALSE(box.Get(m, 0));
}

TEST(Mailbox, EmptyMailboxAnswersFalseAfterItsTimeOut) {
  Box box;
  TRLMESSAGE m{7, 7, 7, 7};
  EXPECT_FALSE(box.Get(m, 0));
  EXPECT_FALSE(box.Get(m, 15));
  EXPECT_EQ(m.type, 7u);  // untouched
  EXPECT_EQ(box.Count(), 0);
}

TEST(Mailbox, MessagesKeepTheirOrderAcrossTheWrapOfTheRing) {
  Box box;
  TRLMESSAGE m{};
  // Moves the ring on to slot 1000 and leaves it empty, so that the next 100 puts cross its end.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(box.Put(Msg(i), 0), i);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(box.Get(m, 0));
  std::vector<int> slots;
  for (int i = 0; i < 100; ++i) slots.push_back(box.Put(Msg(5000 + i), 0));
  EXPECT_EQ(slots.front(), 1000);
  // Index 23 lands in slot 1023 and index 24 in slot 0. The last, index 99, gets 1099 - 1024 = 75,
  // so these numbers hold for a capacity of 1024 only.
  EXPECT_EQ(slots[kCap - 1 - 1000], kCap - 1);
  EXPECT_EQ(slots[kCap - 1000], 0);
  EXPECT_EQ(slots.back(), 75);
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(box.Get(m, 0));
    ExpectMsg(m, 5000 + i);
  }
  EXPECT_EQ(box.Count(), 0);
}

TEST(Mailbox, PutWaitsForTheOwnerToFreeASlot) {
  Box box;
  for (int i = 0; i < kCap; ++i) ASSERT_EQ(box.Put(Msg(i), 0), i);
  auto blocked = std::async(std::launch::async, [&box] { return box.Put(Msg(kCap), base::kInfinite); });
  auto bounded = std::async(std::launch::async, [&box] { return box.Put(Msg(kCap + 1), kWaitMs); });
  TRLMESSAGE m{};
  ASSERT_TRUE(box.Get(m, 0));
  ASSERT_TRUE(box.Get(m, 0));
  // Both got in, into the slots the ring wrapped to.
  const int a = blocked.get();
  const int b = bounded.get();
  // Either thread may get in first, so only the pair of slots is fixed, not which put got which.
  EXPECT_EQ(std::min(a, b), 0);
  EXPECT_EQ(std::max(a, b), 1);
  EXPECT_EQ(box.Count(), kCap);
}

TEST(Mailbox, GetWaitsForAMessage) {
  Box box;
  auto got = std::async(std::launch::async, [&box] {
    TRLMESSAGE m{};
    const bool ok = box.Get(m, kWaitMs);
    return std::make_pair(ok, m);
  });
  EXPECT_EQ(box.Put(Msg(42), 0), 0);
  const auto [ok, m] = got.get();
  EXPECT_TRUE(ok);
  ExpectMsg(m, 42);
}

TEST(Mailbox, EveryPutRaisesTheSignalAndGetLeavesIt) {
  Box box;
  EXPECT_FALSE(box.WaitSignal(0));
  box.Put(Msg(1), 0);
  box.Put(Msg(2), 0);
  TRLMESSAGE m{};
  ASSERT_TRUE(box.Get(m, 0));
  ASSERT_TRUE(box.Get(m, 0));
  // Both messages are gone, yet two waits succeed and a third fails: the signal counts puts, not
  // waiting messages.
  EXPECT_TRUE(box.WaitSignal(0));
  EXPECT_TRUE(box.WaitSignal(0));
  EXPECT_FALSE(box.WaitSignal(0));

  auto waiter = std::async(std::launch::async, [&box] { return box.WaitSignal(kWaitMs); });
  box.Put(Msg(3), 0);
  EXPECT_TRUE(waiter.get());
  // The reverse also holds: waiting for the signal takes no message.
  EXPECT_EQ(box.Count(), 1);
}

// Many threads put at once, with waiting and with short time-outs, into a
// mailbox that one owner drains; nothing is lost, doubled or reordered per
// producer. Run under ThreadSanitizer too (preset linux-tsan).
TEST(Mailbox, ManyProducersOneOwner) {
  constexpr int kProducers = 8;
  constexpr int kPerProducer = 4000;
  Box box;
  std::atomic<int> refused{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&box, &refused, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        const TRLMESSAGE m{TRL_FIRST_LAYER_MESSAGE, static_cast<std::uint32_t>(p),
                           static_cast<std::uint32_t>(i), 0};
        // Even producers block until there is room, odd ones give up after 1 ms and retry, so both
        // ways of waiting compete for the same slots.
        if (p % 2 == 0) {
          EXPECT_GE(box.Put(m, base::kInfinite), 0);
        } else {
          while (box.Put(m, 1) < 0) ++refused;  // full for a moment: try again
        }
      }
    });
  }
  // The next index expected from each producer. Order between producers is left open.
  std::vector<int> next(kProducers, 0);
  TRLMESSAGE m{};
  for (int n = 0; n < kProducers * kPerProducer; ++n) {
    ASSERT_TRUE(box.Get(m, kWaitMs)) << "after " << n << " messages";
    ASSERT_LT(m.a, static_cast<std::uint32_t>(kProducers));
    ASSERT_EQ(m.b, static_cast<std::uint32_t>(next[m.a])) << "producer " << m.a;
    ++next[m.a];
  }
  // Joining must follow the drain: 32000 messages do not fit in the ring, so the producers can
  // finish only while the owner takes.
  for (std::thread& t : producers) t.join();
  EXPECT_FALSE(box.Get(m, 0));
  EXPECT_EQ(box.Count(), 0);
  for (int p = 0; p < kProducers; ++p) EXPECT_EQ(next[p], kPerProducer);
}

}  // namespace
