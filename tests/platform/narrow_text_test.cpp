// The narrow encoding's conversions, natively under the Windows-1252 setting
// and on Windows under an ANSI code page of 1252.
#include "platform/narrow_text.h"

#include <gtest/gtest.h>

#include <string>

#include "on_windows.h"

namespace {

class NarrowTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetNarrowWindows1252(true);
    if (platform::NarrowToUtf8("\xFC") != "\xC3\xBC") GTEST_SKIP() << "ANSI code page is not 1252";
  }
  void TearDown() override {
    if (!OnWindows()) platform::SetNarrowWindows1252(false);
  }
};

TEST_F(NarrowTextTest, Windows1252BothWays) {
  const struct {
    const char* narrow;
    const char* utf8;
  } cases[] = {
      {"", ""},
      {"C:\\Daten", "C:\\Daten"},
      {"\xFC" "ber", "\xC3\xBC" "ber"},       // u umlaut
      {"\x80", "\xE2\x82\xAC"},               // euro sign at 0x80
      {"\x9F", "\xC5\xB8"},                   // Y diaeresis at 0x9F
      {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},  // undefined bytes
      {"\xA0\xFF", "\xC2\xA0\xC3\xBF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::NarrowToUtf8(c.narrow), c.utf8) << c.utf8;
    std::string back = "unchanged";
    ASSERT_TRUE(platform::Utf8ToNarrow(c.utf8, back)) << c.utf8;
    EXPECT_EQ(back, c.narrow) << c.utf8;
  }
}

TEST_F(NarrowTextTest, CharactersWithoutANarrowFormAreRefused) {
  const char* refused[] = {
      "\xF0\x9F\x98\x80",     // outside the BMP
      "a\xE4\xB8\xAD" "b",    // a CJK character
      "\xC4\x81",             // a with macron: no best fit to "a"
      "\xC3",                 // cut UTF-8
      "\xFC",                 // not UTF-8 at all
      "\xED\xA0\x80",         // a lone surrogate
  };
  for (const char* text : refused) {
    std::string out = "unchanged";
    EXPECT_FALSE(platform::Utf8ToNarrow(text, out)) << text;
    EXPECT_EQ(out, "unchanged");
  }
}

TEST(NarrowTextNative, PosixWithoutTheSettingSpeaksUtf8) {
  if (OnWindows()) GTEST_SKIP() << "the ANSI code page is the narrow encoding";
  platform::SetNarrowWindows1252(false);
  EXPECT_EQ(platform::NarrowToUtf8("\xC3\xBC"), "\xC3\xBC");
  std::string out;
  ASSERT_TRUE(platform::Utf8ToNarrow("\xF0\x9F\x98\x80", out));
  EXPECT_EQ(out, "\xF0\x9F\x98\x80");
  EXPECT_FALSE(platform::Utf8ToNarrow("\xFC", out));
}

}  // namespace
