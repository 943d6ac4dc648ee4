// Handing a URL to the system's opener: a handler of the caller's takes the
// target in its place, and without one the opener found on PATH gets the
// target as its one argument (POSIX; a scratch opener records it).
#include "platform/shell_open.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "on_windows.h"
#include "platform/env.h"
#include "platform/module.h"
#include "tests/support/eventually.h"

namespace {

namespace fs = std::filesystem;

TEST(PlatformShellOpen, HandlerTakesTheTargetAndItsAnswer) {
  std::vector<std::string> seen;
  bool answer = true;
  platform::SetShellOpenHandler([&](const std::string& target) {
    seen.push_back(target);
    return answer;
  });
  EXPECT_TRUE(platform::ShellOpen("http://10.1.2.3"));
  answer = false;
  EXPECT_FALSE(platform::ShellOpen("http://zv hall"));
  platform::SetShellOpenHandler({});
  EXPECT_EQ(seen, (std::vector<std::string>{"http://10.1.2.3", "http://zv hall"}));
}

class PlatformShellOpenSystem : public ::testing::Test {
 protected:
  PlatformShellOpenSystem()
      : folder_(fs::temp_directory_path() /
                ("shellopen-" + std::to_string(platform::ProcessId()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        path_(platform::GetEnv("PATH")) {
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "bin");
  }
  ~PlatformShellOpenSystem() override {
    platform::SetEnv("PATH", path_);
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  fs::path folder_;
  std::optional<std::string> path_;
};

TEST_F(PlatformShellOpenSystem, OpenerFromPathGetsTheTarget) {
  if (OnWindows()) GTEST_SKIP() << "the Windows shell opens the browser itself";
  const fs::path seen = folder_ / "seen";
  const fs::path opener = folder_ / "bin" / "xdg-open";
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << seen.string() << ".tmp\"\n"
                        << "mv \"" << seen.string() << ".tmp\" \"" << seen.string() << "\"\n";
  fs::permissions(opener, fs::perms::owner_all);
  // A relative entry and one without an opener come first and are passed by.
  ASSERT_TRUE(platform::SetEnv("PATH", "relative/bin:" + folder_.string() + ":" +
                                           (folder_ / "bin").string() + ":/bin:/usr/bin"));
  ASSERT_TRUE(platform::ShellOpen("http://10.1.2.3"));
  ASSERT_TRUE(testkit::Eventually([&] { return fs::exists(seen); }, std::chrono::seconds(30)));
  std::ifstream in(seen);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "http://10.1.2.3");
}

TEST_F(PlatformShellOpenSystem, NoOpenerOnPathFails) {
  if (OnWindows()) GTEST_SKIP() << "the Windows shell opens the browser itself";
  ASSERT_TRUE(platform::SetEnv("PATH", (folder_ / "bin").string()));
  EXPECT_FALSE(platform::ShellOpen("http://10.1.2.3"));
  ASSERT_TRUE(platform::SetEnv("PATH", std::nullopt));
  EXPECT_FALSE(platform::ShellOpen("http://10.1.2.3"));
}

}  // namespace
