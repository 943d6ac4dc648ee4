#include "platform/instance_counter.h"

#include <gtest/gtest.h>

#include "platform/env.h"

#include <cstdlib>
#include <random>
#include <string>

namespace {

// A name of the test run's own, so that test programs running side by side
// (other builds) never share it; a death test's child inherits the token.
std::string CounterName() {
  constexpr const char* kTokenVariable = "ZUV_INSTANCE_COUNTER_TOKEN";
  auto token = platform::GetEnv(kTokenVariable);
  if (!token) {
    token = std::to_string(std::random_device{}());
    platform::SetEnv(kTokenVariable, token);
  }
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("ZuvTest_") + info->name() + "_" + *token;
}

TEST(InstanceCounterTest, CountsEnterAndLeaveAcrossObjects) {
  const std::string name = CounterName();
  platform::InstanceCounter a(name), b(name), c(name);
  EXPECT_EQ(a.Count(), 0);
  ASSERT_TRUE(a.Enter());
  EXPECT_EQ(a.Count(), 1);
  EXPECT_EQ(b.Count(), 1);
  ASSERT_TRUE(b.Enter());
  ASSERT_TRUE(b.Enter());  // a second enter of the same object counts once
  EXPECT_EQ(c.Count(), 2);
  a.Leave();
  EXPECT_EQ(c.Count(), 1);
  {
    platform::InstanceCounter d(name);
    ASSERT_TRUE(d.Enter());
    EXPECT_EQ(c.Count(), 2);
  }  // leaving is the destructor's too
  EXPECT_EQ(c.Count(), 1);
}

TEST(InstanceCounterTest, WordIsShared) {
  const std::string name = CounterName();
  platform::InstanceCounter a(name), b(name);
  EXPECT_EQ(b.GetWord(), 0u);
  a.SetWord(0x1122334455667788ull);
  EXPECT_EQ(b.GetWord(), 0x1122334455667788ull);
}

// A process that enters and ends without leaving no longer counts.
TEST(InstanceCounterDeathTest, CrashedInstanceDoesNotCount) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string name = CounterName();
  platform::InstanceCounter self(name);
  ASSERT_TRUE(self.Enter());
  EXPECT_EXIT(
      {
        platform::InstanceCounter child(name);
        const bool entered = child.Enter();
        // The child process runs the test again from its start, so its own
        // "self" counts too: three while it runs, exit code 3 tells so.
        std::_Exit(entered && child.Count() == 3 ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(self.Count(), 1);
}

}  // namespace
