/*
 * Checks how command line values turn into the device and parameter path the program starts with.
 * The tests fill CommandLineValues by hand and pass it to ApplyCommandLine, so no argument list is
 * parsed here. The device count and the working directory are parameters too, which keeps the
 * results independent of the machine. Path clean-up is also tested directly through
 * NormaliseParaPath, including double-byte folder names, which need a process-wide code page for
 * the length of one test.
 */
#include "config/model/command_line.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include "platform/module.h"

namespace {

using config::ApplyCommandLine;
using config::CommandLineValues;
using config::NormaliseParaPath;
using config::StartSelection;

TEST(CommandLineTest, TableHoldsTheThreeEntries) {
  ASSERT_EQ(std::size(config::kCommandLineTable), 3u);
  EXPECT_STREQ(config::kCommandLineTable[0].longName, "device");
  EXPECT_EQ(config::kCommandLineTable[0].value, config::CommandLineValue::Number);
  EXPECT_STREQ(config::kCommandLineTable[1].shortName, "p");
  EXPECT_EQ(config::kCommandLineTable[1].value, config::CommandLineValue::Text);
  EXPECT_EQ(config::kCommandLineTable[2].kind, config::CommandLineKind::Switch);
  EXPECT_STREQ(config::kCommandLineTable[2].longName, "fixed");
}

// A refused number leaves device 0 selected, just as asking for device 0 does; only deviceFixed
// tells the two apart. The largest long must be compared with the count before it is narrowed to
// 32 bits.
TEST(CommandLineTest, DeviceIsTakenOnlyBelowTheCountInEffect) {
  struct Case {
    long device;
    std::int32_t count;
    std::int32_t selected;
    bool fixed;
  } cases[] = {
      {5, 256, 5, true}, {0, 256, 0, true}, {255, 256, 255, true}, {256, 256, 0, false},
      {-1, 256, 0, false}, {100, 16, 0, false}, {std::numeric_limits<long>::max(), 256, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    CommandLineValues values;
    values.device = c.device;
    StartSelection s;
    ApplyCommandLine(values, c.count, "/cwd", s);
    EXPECT_EQ(s.selectedDevice, c.selected);
    EXPECT_EQ(s.deviceFixed, c.fixed);
    EXPECT_FALSE(s.pathFixed);
    EXPECT_TRUE(s.paraPath.empty());
  }
}

// Trailing blanks and separators are stripped in turn until neither is left: "/data/ tarlin / "
// loses a blank, the slash and another blank, while the blank inside the path stays.
TEST(CommandLineTest, ParaPathNormalisation) {
  struct Case {
    const char* value;
    const char* expected;
  } cases[] = {
      {"\"C:\\Daten\\Tarlin\\\\\"", "C:/Daten/Tarlin"},
      {"C:\\Daten\\Tarlin\\\\  ", "C:/Daten/Tarlin"},
      {"/data/tarlin///", "/data/tarlin"},
      {"/data/ tarlin / ", "/data/ tarlin"},
      {"\"\"", ""},
      {"  ", ""},
      {"///", ""},
      // A drive root stays a root.
      {"C:\\", "C:/"},
      {"\"d:\\\\\" ", "d:/"},
      // Relative values become absolute against the working directory.
      {"sub\\dir\\", "/cwd/sub/dir"},
      {"./a/../b", "/cwd/b"},
      {"..", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(NormaliseParaPath(c.value, "/cwd"), c.expected);
  }
  EXPECT_EQ(NormaliseParaPath("x", "C:\\Work"), "C:/Work/x");
}

// Japanese Windows: a folder name whose character ends in the byte 0x5C
// keeps that character; only real backslashes become slashes.
TEST(CommandLineTest, DoubleByteCharacterKeepsItsTrailByte) {
  if (platform::PathSeparator() != '\\') GTEST_SKIP() << "POSIX paths are bytes";
  platform::SetPathCodePage(932);  // "\x95\x5C" is one character, its trail byte 0x5C
  const std::string hyo = "\x95\x5C";
  struct Case {
    std::string value, currentDir, expected;
  };
  // In the second row the bytes end in 95 5C 5C: the first 5C belongs to the character, and only
  // the second is a separator.
  const Case cases[] = {
      {"C:\\" + hyo, "C:\\w", "C:/" + hyo},
      {"C:\\" + hyo + "\\", "C:\\w", "C:/" + hyo},
      {"C:\\" + hyo + "\\x", "C:\\w", "C:/" + hyo + "/x"},
      {hyo, "C:\\w", "C:/w/" + hyo},
      {"x", "C:\\" + hyo, "C:/" + hyo + "/x"},
      {"..\\x", "C:\\" + hyo + "\\y", "C:/" + hyo + "/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value + " in " + c.currentDir);
    EXPECT_EQ(NormaliseParaPath(c.value, c.currentDir), c.expected);
  }
  // The checks above don't abort the test, so this reset is reached and later tests don't run with
  // code page 932.
  platform::SetPathCodePage(0);
}

TEST(CommandLineTest, FixedSwitchAndPathTogether) {
  CommandLineValues values;
  values.paraPath = "\"/p\\q\\\\\"";
  values.fixed = true;
  StartSelection s;
  ApplyCommandLine(values, 256, "/cwd", s);
  EXPECT_TRUE(s.pathFixed);
  EXPECT_EQ(s.paraPath, "/p/q");
}

}  // namespace
