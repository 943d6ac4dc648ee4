// The program start: the command line Windows hands over, and a started
// program's arguments, priority and end as the caller sees them (natively
// and under wine, with a child program of the tests' own).
#include "platform/spawn.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "on_windows.h"
#include "platform/env.h"
#include "platform/module.h"
#include "tests/support/eventually.h"

namespace {

namespace fs = std::filesystem;

TEST(PlatformSpawn, WindowsCommandLineQuotesWhatTheRuntimeWouldSplitOrBend) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {R"(C:\Windows\system32\rundll32.exe)",
       {"shell32.dll,Control_RunDLL", R"(C:\Windows\system32\PBcpl.cpl)"},
       R"("C:\Windows\system32\rundll32.exe" shell32.dll,Control_RunDLL "C:\Windows\system32\PBcpl.cpl")"},
      {R"(C:\Program Files\x.exe)", {}, R"("C:\Program Files\x.exe")"},
      {"/bin/x", {"plain", "two words", ""}, R"(/bin/x plain "two words" "")"},
      {"/bin/x", {R"(dir\)", R"(say "hi")"}, R"(/bin/x "dir\\" "say \"hi\"")"},
      {"/bin/x", {R"(a\\"b)"}, R"(/bin/x "a\\\\\"b")"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::WindowsCommandLine(c.program, c.args), c.line);
}

// Japanese Windows: "\x95\x5C" is one character whose trail byte is 0x5C.
// The runtime reads the line in characters, so that byte is no backslash:
// it asks for no quotes, and is not doubled before a quote.
TEST(PlatformSpawn, WindowsCommandLineReadsDoubleByteCharactersWhole) {
  if (!OnWindows()) GTEST_SKIP() << "POSIX paths are bytes";
  platform::SetPathCodePage(932);
  const std::string hyo = "\x95\x5C";
  struct Case {
    std::string arg, quoted;
  };
  const Case cases[] = {
      {hyo, hyo},
      {"a" + hyo + "b", "a" + hyo + "b"},
      {"C:\\" + hyo, "\"C:\\" + hyo + "\""},
      {"C:\\" + hyo + "\\", "\"C:\\" + hyo + "\\\\\""},
      {"two " + hyo, "\"two " + hyo + "\""},
      {hyo + "\"", "\"" + hyo + "\\\"\""},
      {hyo + "\\\"", "\"" + hyo + "\\\\\\\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(platform::WindowsCommandLine("x.exe", {c.arg}), "x.exe " + c.quoted);
  }
  platform::SetPathCodePage(0);
}

class PlatformSpawnRun : public ::testing::Test {
 protected:
  PlatformSpawnRun()
      : folder_(fs::temp_directory_path() /
                ("spawn-" + std::to_string(platform::ProcessId()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        child_(platform::JoinPath(platform::CurrentModuleFolder(), PLATFORM_SPAWN_CHILD_FILE)) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  ~PlatformSpawnRun() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  std::string Read(const char* name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Has(const char* name) const { return fs::exists(folder_ / name); }
  void Release() const { std::ofstream(folder_ / "release") << "1"; }

  fs::path folder_;
  std::string child_;
};

// The hook runs while the program runs: it lets the program end, and the
// start returns only after the program has finished.
TEST_F(PlatformSpawnRun, WaitRunsTheHookUntilTheProgramHasEnded) {
  platform::StartOptions options;
  options.highPriority = true;
  options.wait = true;
  int hookCalls = 0;
  int startedCalls = 0;
  options.started = [&] {
    ++startedCalls;
    EXPECT_EQ(hookCalls, 0);
  };
  // The program cannot end before the hook's first call releases it.
  options.whileWaiting = [&] {
    if (++hookCalls == 1) Release();
  };
  const std::vector<std::string> args = {folder_.string(), "gate", "shell32.dll,Control_RunDLL",
                                         R"(C:\x y\PBcpl.cpl)", R"(trail\)", R"(say "hi")", ""};
  ASSERT_TRUE(platform::StartProgram(child_, args, options));
  EXPECT_EQ(startedCalls, 1);
  EXPECT_GE(hookCalls, 1);
  EXPECT_TRUE(Has("done"));
  EXPECT_EQ(Read("args"), "shell32.dll,Control_RunDLL\nC:\\x y\\PBcpl.cpl\ntrail\\\nsay \"hi\"\n\n");
  EXPECT_EQ(Read("priority"), OnWindows() ? "high" : "normal");
}

// Without a hook the caller simply blocks until the program's end.
TEST_F(PlatformSpawnRun, WaitWithoutHookBlocksUntilTheEnd) {
  std::thread releaser([&] {
    if (testkit::Eventually([&] { return Has("started"); }, std::chrono::seconds(30))) Release();
  });
  platform::StartOptions options;
  options.wait = true;
  const bool started = platform::StartProgram(child_, {folder_.string(), "gate"}, options);
  releaser.join();
  ASSERT_TRUE(started);
  EXPECT_TRUE(Has("done"));
  EXPECT_EQ(Read("priority"), "normal");
}

TEST_F(PlatformSpawnRun, DetachedStartReturnsWhileTheProgramRuns) {
  ASSERT_TRUE(platform::StartDetached(child_, {folder_.string(), "gate"}));
  ASSERT_TRUE(testkit::Eventually([&] { return Has("started"); }, std::chrono::seconds(30)));
  EXPECT_FALSE(Has("done"));
  Release();
  EXPECT_TRUE(testkit::Eventually([&] { return Has("done"); }, std::chrono::seconds(30)));
}

// The variables given reach the program, one the caller has (on Windows
// named in another case) with the new value; the caller's other variables
// reach it as they are; the exit code comes back.
TEST_F(PlatformSpawnRun, VariablesGivenReplaceOrAddToTheCallersAndTheExitCodeComesBack) {
  ASSERT_TRUE(platform::SetEnv("SPAWN_CHILD_A", std::string("caller")));
  ASSERT_TRUE(platform::SetEnv("SPAWN_CHILD_B", std::string("kept")));
  struct Case {
    std::vector<std::pair<std::string, std::string>> set;
    std::string want;
  };
  const Case cases[] = {
      {{}, "caller\nkept\n"},
      {{{"SPAWN_CHILD_A", "given value"}}, "given value\nkept\n"},
      {{{OnWindows() ? "spawn_child_a" : "SPAWN_CHILD_A", "third"}, {"SPAWN_CHILD_C", "new"}},
       "third\nkept\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    fs::remove(folder_ / "env");
    platform::StartOptions options;
    options.wait = true;
    options.environment = c.set;
    platform::ProgramEnd end;
    options.end = &end;
    ASSERT_TRUE(platform::StartProgram(child_, {folder_.string(), "exit7"}, options));
    EXPECT_EQ(Read("env"), c.want);
    EXPECT_EQ(end.exitCode, 7);
    EXPECT_FALSE(end.timedOut);
  }
  EXPECT_EQ(platform::GetEnv("SPAWN_CHILD_A"), "caller");  // the caller's own stay
  platform::SetEnv("SPAWN_CHILD_A", std::nullopt);
  platform::SetEnv("SPAWN_CHILD_B", std::nullopt);
}

// A program still running at the time limit is ended there, with the hook
// and without; one that ends in time reports its own exit code.
TEST_F(PlatformSpawnRun, TimeLimitEndsAProgramStillRunning) {
  for (const bool hook : {false, true}) {
    SCOPED_TRACE(hook);
    fs::remove(folder_ / "started");
    platform::StartOptions options;
    options.wait = true;
    options.timeLimit = std::chrono::milliseconds(300);
    int hookCalls = 0;
    if (hook) options.whileWaiting = [&] { ++hookCalls; };
    platform::ProgramEnd end;
    options.end = &end;
    const auto start = std::chrono::steady_clock::now();
    // Never released: the program would wait for its gate 30 s.
    ASSERT_TRUE(platform::StartProgram(child_, {folder_.string(), "gate"}, options));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(end.timedOut);
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::seconds(20));
    EXPECT_FALSE(Has("done"));
    EXPECT_EQ(hookCalls > 0, hook);
  }
  platform::StartOptions options;
  options.wait = true;
  options.timeLimit = std::chrono::seconds(30);
  platform::ProgramEnd end;
  options.end = &end;
  ASSERT_TRUE(platform::StartProgram(child_, {folder_.string(), "nogate"}, options));
  EXPECT_FALSE(end.timedOut);
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_TRUE(Has("done"));
}

TEST_F(PlatformSpawnRun, RelativeOrMissingProgramIsNotStartedAndNotWaitedFor) {
  platform::StartOptions options;
  options.wait = true;
  int hookCalls = 0;
  options.started = [&] { ++hookCalls; };
  options.whileWaiting = [&] { ++hookCalls; };
  EXPECT_FALSE(platform::StartProgram(fs::path(child_).filename().string(), {folder_.string(), "nogate"},
                                      options));
  EXPECT_FALSE(platform::StartProgram(platform::JoinPath(folder_.string(), "no-such-program.exe"),
                                      {folder_.string(), "nogate"}, options));
  EXPECT_EQ(hookCalls, 0);
  EXPECT_FALSE(Has("started"));
}

}  // namespace
