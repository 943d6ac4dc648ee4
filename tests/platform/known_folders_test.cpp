/*
 * Checks which paths the platform layer reports for its well-known folders. On POSIX they hang
 * below one root, taken from the root set by the program, then ZUVALON_ROOT, then HOME; on Windows
 * the set root has no effect. That root and the environment belong to the whole process, so a
 * fixture puts them back after each test. Further tests check that asking for a folder does not
 * create it and that the root may change while another thread reads it.
 */
#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/env.h"
#include "platform/module.h"
#include "on_windows.h"
#include "tests/support/scratch_root.h"

namespace {

namespace fs = std::filesystem;
using platform::KnownFolder;

// Saves and restores what the POSIX default root is read from.
class PlatformKnownFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    // An optional keeps an unset variable apart from an empty one; restoring nullopt in TearDown
    // removes the variable again.
    savedRoot_ = platform::GetEnv("ZUVALON_ROOT");
    savedHome_ = platform::GetEnv("HOME");
  }
  void TearDown() override {
    // An empty root means none is set, so lookups fall back to the environment.
    platform::SetKnownFolderRoot("");
    platform::SetEnv("ZUVALON_ROOT", savedRoot_);
    platform::SetEnv("HOME", savedHome_);
  }

 private:
  std::optional<std::string> savedRoot_;
  std::optional<std::string> savedHome_;
};

TEST_F(PlatformKnownFolders, PosixFoldersLieBelowTheRootInOrderOfPrecedence) {
  if (OnWindows()) GTEST_SKIP() << "Windows takes these folders from the shell";
  struct Case {
    const char* setRoot;
    std::optional<std::string> zuvalonRoot;
    std::optional<std::string> home;
    const char* root;  // "" when no folder can be told
  };
  // Trailing slashes are dropped, so "/r/set//" gives "/r/set/Documents". An empty ZUVALON_ROOT
  // counts as unset and lets HOME decide, as the fifth row shows.
  const Case cases[] = {
      {"/r/set", "/r/env", "/home/u", "/r/set"},
      {"/r/set//", std::nullopt, std::nullopt, "/r/set"},
      {"", "/r/env/", "/home/u", "/r/env"},
      {"", std::nullopt, "/home/u", "/home/u/.local/share/zuvalon"},
      {"", "", "/home/u/", "/home/u/.local/share/zuvalon"},
      {"", std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("set root '") + c.setRoot + "', ZUVALON_ROOT '" +
                 c.zuvalonRoot.value_or("(unset)") + "', HOME '" + c.home.value_or("(unset)") + "'");
    // Both variables are written for every row, with nullopt removing them, so no value is left
    // over from the row before.
    ASSERT_TRUE(platform::SetEnv("ZUVALON_ROOT", c.zuvalonRoot));
    ASSERT_TRUE(platform::SetEnv("HOME", c.home));
    platform::SetKnownFolderRoot(c.setRoot);
    const std::string root = c.root;
    // Without a root the expected result is the empty string, not "/Documents", which would point
    // into the file system's root.
    const auto below = [&](const char* sub) { return root.empty() ? root : root + "/" + sub; };
    EXPECT_EQ(platform::GetKnownFolder(KnownFolder::CommonDocuments), below("Documents"));
    EXPECT_EQ(platform::GetKnownFolder(KnownFolder::CommonAppData), below("ProgramData"));
    EXPECT_EQ(platform::GetKnownFolder(KnownFolder::DebugLog), below("tmp"));
    EXPECT_EQ(platform::GetKnownFolder(KnownFolder::RegistryStore), below("Registry"));
  }
}

TEST_F(PlatformKnownFolders, FoldersAreNotCreated) {
  testkit::ScratchRoot temp("platform");
  temp.PointKnownFolders();
  for (KnownFolder f : {KnownFolder::CommonDocuments, KnownFolder::CommonAppData, KnownFolder::DebugLog}) {
    const std::string folder = platform::GetKnownFolder(f);
    ASSERT_FALSE(folder.empty());
    // On Windows these are the machine's real folders and may well exist already.
    if (!OnWindows()) {
      EXPECT_FALSE(fs::exists(folder)) << folder;
    }
  }
  // Also catches anything created under the scratch root by a name other than the three asked for.
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

TEST_F(PlatformKnownFolders, WindowsFoldersComeFromTheShellAndIgnoreTheRoot) {
  if (!OnWindows()) GTEST_SKIP() << "POSIX folders lie below a root";
  // The odd folder name serves as a tracer: finding "elsewhere" in a result below would mean that
  // the root was used.
  platform::SetKnownFolderRoot("C:\\elsewhere");
  const std::string documents = platform::GetKnownFolder(KnownFolder::CommonDocuments);
  const std::string appData = platform::GetKnownFolder(KnownFolder::CommonAppData);
  for (const std::string& folder : {documents, appData}) {
    SCOPED_TRACE(folder);
    // More than three characters rules out a bare drive such as "C:\" and makes index 1 valid for
    // the next check.
    ASSERT_GT(folder.size(), 3u);
    EXPECT_EQ(folder[1], ':');
    EXPECT_NE(folder.back(), '\\');
    EXPECT_EQ(folder.find("elsewhere"), std::string::npos);
  }
  EXPECT_NE(documents, appData);
  EXPECT_EQ(platform::GetKnownFolder(KnownFolder::DebugLog), "C:\\tmp");
  EXPECT_EQ(platform::GetKnownFolder(KnownFolder::RegistryStore), "");
}

TEST_F(PlatformKnownFolders, ModuleFolderIsTheCurrentModulesFolder) {
  EXPECT_EQ(platform::GetKnownFolder(KnownFolder::ModuleFolder), platform::CurrentModuleFolder());
  EXPECT_FALSE(platform::GetKnownFolder(KnownFolder::ModuleFolder).empty());
}

TEST_F(PlatformKnownFolders, RootCanChangeWhileOtherThreadsReadIt) {
  // Both valid answers are recorded before the writer starts. The second root is too long for the
  // usual in-object string buffer, so switching between them also changes heap memory under the
  // reader.
  platform::SetKnownFolderRoot("/a");
  const std::string a = platform::GetKnownFolder(KnownFolder::CommonAppData);
  platform::SetKnownFolderRoot("/root/that/is/long/enough/to/live/on/the/heap");
  const std::string b = platform::GetKnownFolder(KnownFolder::CommonAppData);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 5000; ++i)
      platform::SetKnownFolderRoot(i % 2 ? "/a" : "/root/that/is/long/enough/to/live/on/the/heap");
    done = true;
  });
  int reads = 0;
  int torn = 0;
  // The minimum of 100 reads keeps the check from being empty when the writer finishes before this
  // loop begins.
  while (!done || reads < 100) {
    const std::string got = platform::GetKnownFolder(KnownFolder::CommonAppData);
    // A result must be one of the two complete paths; a mixture or an empty string counts as torn.
    if (got != a && got != b) ++torn;
    ++reads;
  }
  writer.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
