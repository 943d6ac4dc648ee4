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
void NoteAndKeepAnother(void*, std::uintptr_t a, std::uintptr_t) {
  Made().push_back(a);
  if (!PassScope::Defer(&Note, nullptr, a + 1)) Made().push_back(a + 1000);
}

TEST(PassScope, WakeUpsWaitForTheOutermostScopeAndComeInTheirOrder) {
  Made().clear();
  EXPECT_FALSE(PassScope::Defer(&Note, nullptr, 1)) << "kept without a scope";
  {
    const PassScope outer;
    ASSERT_TRUE(PassScope::Defer(&Note, nullptr, 1, 2));
    {
      const PassScope inner;
      ASSERT_TRUE(PassScope::Defer(&Note, nullptr, 3, 4));
    }
    EXPECT_TRUE(Made().empty()) << "made at the end of an inner scope";
    ASSERT_TRUE(PassScope::Defer(&NoteAndKeepAnother, nullptr, 5));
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
    bool keptElsewhere = true;
    std::thread other([&] { keptElsewhere = PassScope::Defer(&Note, nullptr, 7); });
    other.join();
    EXPECT_FALSE(keptElsewhere) << "another thread's wake-up joined this thread's scope";
  }
  ASSERT_EQ(Made().size(), static_cast<std::size_t>(PassScope::kCapacity));
  for (int i = 0; i < PassScope::kCapacity; ++i) EXPECT_EQ(Made()[i], static_cast<std::uintptr_t>(i));
}

}  // namespace
