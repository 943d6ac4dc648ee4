#include "comm/framework/pass_scope.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

using comm::PassScope;

namespace {

std::vector<std::uintptr_t>& Made() {
  static thread_local std::vector<std::uintptr_t> made;
  return made;
}

void Note(void*, std::uintptr_t a, std::uintptr_t b) { Made().push_back(a * 100 + b); }

// A wake-up that keeps another one: made at the end, it finds no scope open.
void NoteAndDeferAnother(void*, std::uintptr_t a, std::uintptr_t) {
  Made().push_back(a);
  if (!PassScope::Defer(&Note, nullptr, a + 1)) Made().push_back(a + 1000);
}

TEST(PassScope, WakeUpsWaitForTheOutermostScopeAndComeInTheirOrder) {
  Made().clear();
  EXPECT_FALSE(PassScope::Defer(&Note, nullptr, 1)) << "deferred without a scope";
  {
    const PassScope outer;
    ASSERT_TRUE(PassScope::Defer(&Note, nullptr, 1, 2));
    {
      const PassScope inner;
      ASSERT_TRUE(PassScope::Defer(&Note, nullptr, 3, 4));
    }
    EXPECT_TRUE(Made().empty()) << "made at the end of an inner scope";
    ASSERT_TRUE(PassScope::Defer(&NoteAndDeferAnother, nullptr, 5));
  }
  EXPECT_EQ(Made(), (std::vector<std::uintptr_t>{102, 304, 5, 1005}));
  // Nothing is made twice: the next scope starts empty.
  Made().clear();
  { const PassScope again; }
  EXPECT_TRUE(Made().empty());
}

TEST(PassScope, AFullListLeavesTheRestToTheCallerAndScopesArePerThread) {
  Made().clear();
  {
    const PassScope pass;
    for (int i = 0; i < PassScope::kCapacity; ++i) {
      ASSERT_TRUE(PassScope::Defer(&Note, nullptr, 0, static_cast<std::uintptr_t>(i)));
    }
    EXPECT_FALSE(PassScope::Defer(&Note, nullptr, 0, 99));
    bool deferredElsewhere = true;
    std::thread other([&] { deferredElsewhere = PassScope::Defer(&Note, nullptr, 7); });
    other.join();
    EXPECT_FALSE(deferredElsewhere) << "another thread's wake-up joined this thread's scope";
  }
  ASSERT_EQ(Made().size(), static_cast<std::size_t>(PassScope::kCapacity));
  for (int i = 0; i < PassScope::kCapacity; ++i) EXPECT_EQ(Made()[i], static_cast<std::uintptr_t>(i));
}

// A deferred call that opens a scope of its own and defers in it.
void NoteAndDeferInItsOwnScope(void*, std::uintptr_t a, std::uintptr_t) {
  Made().push_back(a);
  const PassScope own;
  if (!PassScope::Defer(&Note, nullptr, 0, a + 1)) Made().push_back(a + 1000);
}

// A deferred call that notes whether the calls after it still count as deferred.
void NoteWhatIsStillDeferred(void*, std::uintptr_t a, std::uintptr_t) {
  Made().push_back(a);
  Made().push_back(PassScope::Deferred(&Note, nullptr, 0, 2) ? 1 : 0);
  Made().push_back(PassScope::Deferred(&NoteWhatIsStillDeferred, nullptr, a) ? 1 : 0);
}

TEST(PassScope, DeferOnceDefersOneCallAndCallsNotMadeYetStillCount) {
  Made().clear();
  EXPECT_FALSE(PassScope::DeferOnce(&Note, nullptr, 0, 1)) << "deferred without a scope";
  {
    const PassScope pass;
    ASSERT_TRUE(PassScope::DeferOnce(&Note, nullptr, 0, 1));
    ASSERT_TRUE(PassScope::DeferOnce(&Note, nullptr, 0, 1));
    EXPECT_TRUE(PassScope::Deferred(&Note, nullptr, 0, 1));
    EXPECT_FALSE(PassScope::Deferred(&Note, nullptr, 0, 3)) << "another argument";
    ASSERT_TRUE(PassScope::Defer(&NoteWhatIsStillDeferred, nullptr, 7));
    ASSERT_TRUE(PassScope::DeferOnce(&Note, nullptr, 0, 2));
  }
  // The call under way and those before it are made; the one after it is not yet.
  EXPECT_EQ(Made(), (std::vector<std::uintptr_t>{1, 7, 1, 0, 2}));
  EXPECT_FALSE(PassScope::Deferred(&Note, nullptr, 0, 2));
}

// A deferred call that opens its own scope (a flush that takes the device lock
// and leaves its writes for after that hold) makes that scope's calls when
// its scope ends, before the outer scope goes on.
TEST(PassScope, ACallThatOpensItsOwnScopeMakesItsCallsBeforeTheNext) {
  Made().clear();
  {
    const PassScope pass;
    ASSERT_TRUE(PassScope::Defer(&NoteAndDeferInItsOwnScope, nullptr, 10));
    ASSERT_TRUE(PassScope::Defer(&Note, nullptr, 0, 20));
  }
  EXPECT_EQ(Made(), (std::vector<std::uintptr_t>{10, 11, 20}));
  Made().clear();
  { const PassScope again; }
  EXPECT_TRUE(Made().empty());
}

}  // namespace
