/*
 * Checks that a translated printf format is used only when its conversions fit the arguments, and
 * that a misfit falls back to the key.
 */
#include "config/model/format_check.h"

#include <gtest/gtest.h>

namespace {

TEST(FormatCheckTest, ConversionsMustMatchTheArguments) {
  struct Case {
    const char* format;
    // One letter per argument, in order: "sd" is a string, then an int; "l" needs %ld.
    const char* signature;
    bool ok;
  } cases[] = {
      {"Geraet %d", "d", true},   {"Device %3d", "d", true},    {"100%% %d", "d", true},
      {"%d of %d", "dd", true},   {"%s: %d", "sd", true},       {"no number", "d", false},
      {"%s", "d", false},         {"%d %d", "d", false},        {"%n", "d", false},
      {"%*d", "d", false},        {"%ld", "d", false},          {"%ld", "l", true},
      {"%d", "", false},          {"plain", "", true},          {"ends in %", "", false},
      {"%9999999d", "d", false},  {"%.5s", "s", true},          {"%x", "u", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(config::FormatMatches(c.format, c.signature), c.ok)
        << c.format << " with " << c.signature;
  }
}

TEST(FormatCheckTest, FallsBackToTheKey) {
  EXPECT_EQ(config::FormatTranslated("Gerät %d", "geraet_%d", "d", 3), "Gerät 3");
  // %s would read the int 3 as a pointer, so the text is dropped and the key, itself a format,
  // gives geraet_3.
  EXPECT_EQ(config::FormatTranslated("Gerät %s", "geraet_%d", "d", 3), "geraet_3");
  EXPECT_EQ(config::FormatTranslated("%s %s", "status_%d", "d", 3), "status_3");
  // A key that does not match either shows as it stands.
  EXPECT_EQ(config::FormatTranslated("%s", "plain_key", "d", 3), "plain_key");
}

}  // namespace
