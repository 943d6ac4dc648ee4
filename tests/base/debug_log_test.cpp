/*
 * Checks the text of a debug log record and how records reach their file. The format tests compare
 * FormatRecord with exact strings, passing in a fixed stamp so the text is predictable. The file
 * tests go through AppendRecord, which stamps records itself, so there only the shape of the stamp
 * can be matched. Their fixture finds the debug folder first, and the tests use the result to
 * decide whether they may touch it.
 */
#include "base/debug_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "platform/known_folders.h"
#include "platform/module.h"
#include "tests/support/scratch_root.h"

namespace {

namespace fs = std::filesystem;

constexpr char kStamp[] = "07.03.2024 14:05:09.042";

TEST(DebugLogFormat, TextOnlyRecordEndsWithEmptyLine) {
  EXPECT_EQ(debuglog::FormatRecord(kStamp, "SCP answer failed", nullptr, 0),
            "07.03.2024 14:05:09.042  SCP answer failed\r\n\r\n");
  // A valid pointer with length 0 gives the same form as no pointer: no dump line, just the
  // closing empty line.
  const std::uint8_t byte = 0x5A;
  EXPECT_EQ(debuglog::FormatRecord(kStamp, "no bytes", &byte, 0),
            "07.03.2024 14:05:09.042  no bytes\r\n\r\n");
}

TEST(DebugLogFormat, DumpBreaksLineBeforeEvery40thByte) {
  std::uint8_t bytes[81];
  // Steps of 7 taken modulo 256 give 81 different values, so a lost or shifted byte shows up.
  // Index 37, for example, is 259 - 256 = 03.
  for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);

  const std::string line1 =
      "00 07 0E 15 1C 23 2A 31 38 3F 46 4D 54 5B 62 69 70 77 7E 85 "
      "8C 93 9A A1 A8 AF B6 BD C4 CB D2 D9 E0 E7 EE F5 FC 03 0A 11 ";
  const std::string line2 =
      "18 1F 26 2D 34 3B 42 49 50 57 5E 65 6C 73 7A 81 88 8F 96 9D "
      "A4 AB B2 B9 C0 C7 CE D5 DC E3 EA F1 F8 FF 06 0D 14 1B 22 29 ";
  const std::string head = "07.03.2024 14:05:09.042  Dev 2: frame error\r\n";

  EXPECT_EQ(debuglog::FormatRecord(kStamp, "Dev 2: frame error", bytes, 45),
            head + line1 + "\r\n" + "18 1F 26 2D 34 \r\n\r\n");
  // The break comes before a following byte, not after the 40th. Exactly 40 bytes therefore leave
  // no extra line end, while 81 bytes break before indexes 40 and 80.
  EXPECT_EQ(debuglog::FormatRecord(kStamp, "Dev 2: frame error", bytes, 40),
            head + line1 + "\r\n\r\n");
  EXPECT_EQ(debuglog::FormatRecord(kStamp, "Dev 2: frame error", bytes, 81),
            head + line1 + "\r\n" + line2 + "\r\n" + "30 \r\n\r\n");
}

// The debug folder lies below a root of our own where the platform allows
// it; where it is fixed ("C:\tmp" on Windows) the tests leave it alone.
class DebugLogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.PointKnownFolders();
    const std::string folder = platform::GetKnownFolder(platform::KnownFolder::DebugLog);
    ASSERT_FALSE(folder.empty());
    folder_ = folder;
    // Searching backwards from position 0 can match only at index 0, so this asks whether the
    // folder's path starts with the scratch root.
    ours_ = folder.rfind(root_.str(), 0) == 0;
  }

  testkit::ScratchRoot root_{"debuglog"};
  fs::path folder_;
  bool ours_ = false;
};

TEST_F(DebugLogFileTest, MissingFolderWritesNothingAndIsNotCreated) {
  if (!ours_ && fs::exists(folder_))
    GTEST_SKIP() << "the fixed debug folder " << folder_ << " exists and is not ours to remove";
  ASSERT_FALSE(fs::exists(folder_));

  const std::uint8_t bytes[] = {1, 2, 3};
  EXPECT_FALSE(debuglog::AppendRecord(debuglog::kErrorLog, "SCP answer failed"));
  EXPECT_FALSE(debuglog::AppendRecord(debuglog::kFrameErrorLog, "frame", bytes, sizeof bytes));
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(DebugLogFileTest, ExistingFolderGetsStampedRecordsAppended) {
  if (!ours_)
    GTEST_SKIP() << "the debug folder " << folder_ << " is fixed on this platform";
  fs::create_directories(folder_);

  const std::uint8_t bytes[] = {0xDE, 0xAD};
  ASSERT_TRUE(debuglog::AppendRecord(debuglog::kTimeoutLog, "Dev 3: time-out"));
  ASSERT_TRUE(debuglog::AppendRecord(debuglog::kTimeoutLog, "Dev 4: time-out", bytes, 2));

  // Binary mode keeps the \r\n pairs as written; text mode on Windows would turn them into \n and
  // the pattern would fail.
  std::ifstream in(folder_ / debuglog::kTimeoutLog, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string stamp = R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3})";
  const std::regex expected(stamp + "  Dev 3: time-out\r\n\r\n" + stamp +
                            "  Dev 4: time-out\r\nDE AD \r\n\r\n");
  EXPECT_TRUE(std::regex_match(content, expected)) << content;
}

}  // namespace
