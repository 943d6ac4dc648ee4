#include "platform/debug_file.h"

#include <gtest/gtest.h>

#include <ctime>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/known_folders.h"
#include "platform/module.h"
#include "on_windows.h"
#include "tests/support/scratch_root.h"

namespace {

namespace fs = std::filesystem;
using platform::kDebugFileCap;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// On POSIX the debug folder lies below a root of the test's own. On Windows
// it is the machine's one "C:\tmp" (inside the wine prefix when run here):
// the test creates it only when it is missing and removes only what it made.
class PlatformDebugFile : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_.PointKnownFolders();
    folder_ = platform::GetKnownFolder(platform::KnownFolder::DebugLog);
    ASSERT_FALSE(folder_.empty());
    existedBefore_ = fs::exists(folder_);
    name_ = "PlatformTest_" + std::to_string(platform::ProcessId()) + ".LOG";
    file_ = folder_ / name_;
  }

  void TearDown() override {
    std::error_code ec;
    if (!file_.empty()) fs::remove(file_, ec);
    if (createdFolder_) fs::remove(folder_, ec);  // only when empty: never anyone else's files
  }

  void MakeFolder() {
    if (!fs::exists(folder_)) createdFolder_ = fs::create_directory(folder_);
    ASSERT_TRUE(fs::is_directory(folder_));
  }

  testkit::ScratchRoot temp_{"platform"};
  fs::path folder_;
  fs::path file_;
  std::string name_;
  bool existedBefore_ = false;
  bool createdFolder_ = false;
};

// One test for everything that needs the folder, so that on Windows no two
// test processes of this program create and remove "C:\tmp" at once.
TEST_F(PlatformDebugFile, AppendsOnlyUnderItsRules) {
  {
    SCOPED_TRACE("missing folder: nothing written, nothing created");
    if (existedBefore_) {
      std::cout << "note: " << folder_ << " exists already; missing-folder step not run\n";
    } else {
      EXPECT_FALSE(platform::AppendDebugFile(name_, "record\r\n"));
      EXPECT_FALSE(fs::exists(folder_));
    }
  }
  MakeFolder();
  {
    SCOPED_TRACE("records are appended whole, in order");
    ASSERT_TRUE(platform::AppendDebugFile(name_, "first record\r\n"));
    ASSERT_TRUE(platform::AppendDebugFile(name_, std::string("second\0record\r\n", 15)));
    EXPECT_EQ(ReadAll(file_), std::string("first record\r\nsecond\0record\r\n", 29));
  }
  {
    SCOPED_TRACE("names with a folder part are refused");
    const std::string escape = "PlatformTestEscape_" + std::to_string(platform::ProcessId()) + ".LOG";
    std::vector<std::string> names = {std::string(), ".", "..", "../" + escape, "sub/" + escape,
                                      escape + std::string(1, '\0') + "x"};
    // Windows: a folder part after a backslash, a stream of the log file.
    if (OnWindows()) names.insert(names.end(), {"..\\" + escape, name_ + ":stream"});
    for (const std::string& name : names) EXPECT_FALSE(platform::AppendDebugFile(name, "x")) << name;
    EXPECT_FALSE(fs::exists(folder_.parent_path() / escape));
    EXPECT_EQ(ReadAll(file_), std::string("first record\r\nsecond\0record\r\n", 29));
  }
  {
    SCOPED_TRACE("the cap");
    struct Case {
      std::optional<std::size_t> existing;  // nullopt: no file yet
      std::size_t record;
      bool written;
    };
    const Case cases[] = {
        {kDebugFileCap - 10, 10, true},  {kDebugFileCap - 10, 11, false},
        {kDebugFileCap, 1, false},       {kDebugFileCap, 0, true},
        {std::nullopt, kDebugFileCap + 1, false},
        {std::nullopt, kDebugFileCap, true},
    };
    std::error_code ec;
    for (const Case& c : cases) {
      SCOPED_TRACE("existing " + (c.existing ? std::to_string(*c.existing) : std::string("none")) +
                   ", record " + std::to_string(c.record));
      fs::remove(file_, ec);
      const std::string before = c.existing ? std::string(*c.existing, 'a') : std::string();
      if (c.existing) WriteAll(file_, before);
      EXPECT_EQ(platform::AppendDebugFile(name_, std::string(c.record, 'b')), c.written);
      if (c.written) {
        EXPECT_EQ(ReadAll(file_), before + std::string(c.record, 'b'));
      } else if (c.existing) {
        EXPECT_EQ(ReadAll(file_), before);
      } else {
        EXPECT_FALSE(fs::exists(file_));
      }
    }
    fs::remove(file_, ec);
  }
  {
    SCOPED_TRACE("a folder under the file's name");
    fs::create_directory(file_);
    EXPECT_FALSE(platform::AppendDebugFile(name_, "x"));
    EXPECT_TRUE(fs::is_directory(file_));
    fs::remove(file_);
  }
  {
    SCOPED_TRACE("a link under the file's name is not followed");
    const fs::path target = temp_.path() / "target.txt";
    WriteAll(target, "keep");
    std::error_code ec;
    fs::create_symlink(target, file_, ec);
    if (ec) {
      std::cout << "note: no symbolic links here (" << ec.message() << "); link step not run\n";
    } else {
      EXPECT_FALSE(platform::AppendDebugFile(name_, "x"));
      EXPECT_EQ(ReadAll(target), "keep");
      // A dangling link does not create its target either.
      fs::remove(target);
      EXPECT_FALSE(platform::AppendDebugFile(name_, "x"));
      EXPECT_FALSE(fs::exists(target));
      fs::remove(file_);
    }
  }
}

TEST(PlatformDebugFileTime, NowLocalIsTheLocalWallClock) {
  const std::time_t t0 = std::time(nullptr);
  const platform::LocalTime now = platform::NowLocal();
  const std::time_t t1 = std::time(nullptr);
  const auto same = [&](std::time_t t) {
    const std::tm tm = *std::localtime(&t);
    return now.year == tm.tm_year + 1900 && now.month == tm.tm_mon + 1 && now.day == tm.tm_mday &&
           now.hour == tm.tm_hour && now.minute == tm.tm_min && now.second == tm.tm_sec;
  };
  // time() may read a coarser clock that has not yet reached the new second.
  EXPECT_TRUE(same(t0) || same(t1) || same(t1 + 1))
      << now.year << "-" << now.month << "-" << now.day << " " << now.hour << ":" << now.minute
      << ":" << now.second;
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LE(now.millisecond, 999);
}

}  // namespace
