#include "platform/env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/module.h"

namespace {

std::string UniqueName(const char* what) {
  return std::string("ZUV_PLATFORM_TEST_") + what + "_" + std::to_string(platform::ProcessId());
}

TEST(PlatformEnv, SetGetAndRemove) {
  const std::string name = UniqueName("VAR");
  const char* n = name.c_str();
  EXPECT_EQ(platform::GetEnv(n), std::nullopt);

  ASSERT_TRUE(platform::SetEnv(n, std::string("first value")));
  EXPECT_EQ(platform::GetEnv(n), "first value");
  // Code that still reads the C runtime's copy sees the same value.
  ASSERT_NE(std::getenv(n), nullptr);
  EXPECT_STREQ(std::getenv(n), "first value");

  // An existing empty variable is not a missing one.
  ASSERT_TRUE(platform::SetEnv(n, std::string()));
  EXPECT_EQ(platform::GetEnv(n), std::string());

  // Longer than any first guess at the buffer size.
  const std::string longValue(5000, 'x');
  ASSERT_TRUE(platform::SetEnv(n, longValue));
  EXPECT_EQ(platform::GetEnv(n), longValue);

  ASSERT_TRUE(platform::SetEnv(n, std::nullopt));
  EXPECT_EQ(platform::GetEnv(n), std::nullopt);
  EXPECT_EQ(std::getenv(n), nullptr);
  EXPECT_TRUE(platform::SetEnv(n, std::nullopt));
}

TEST(PlatformEnv, RefusesInvalidNamesAndValues) {
  const std::string base = UniqueName("BAD");
  const std::string withEquals = base + "=x";
  for (const char* name : {static_cast<const char*>(nullptr), "", withEquals.c_str()}) {
    SCOPED_TRACE(name == nullptr ? "(null)" : name);
    EXPECT_FALSE(platform::SetEnv(name, std::string("v")));
    EXPECT_FALSE(platform::SetEnv(name, std::nullopt));
    EXPECT_EQ(platform::GetEnv(name), std::nullopt);
  }
  // Setting "NAME=x" must not have set NAME.
  EXPECT_EQ(platform::GetEnv(base.c_str()), std::nullopt);

  // A value the C interface would cut short is refused rather than stored cut.
  EXPECT_FALSE(platform::SetEnv(base.c_str(), std::string("before\0after", 12)));
  EXPECT_EQ(platform::GetEnv(base.c_str()), std::nullopt);
}

}  // namespace
