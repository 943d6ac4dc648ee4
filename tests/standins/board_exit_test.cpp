// A process that ends with a cifX channel open ends: the driver stand-in's
// notifier thread is ended before the driver's state goes, within a bound.
// The program that shows it runs under a time limit, so a hang fails here.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/dynlib.h"
#include "platform/module.h"
#include "platform/spawn.h"

namespace {

constexpr std::chrono::milliseconds kLimit{20000};
// Ending takes no wait of the driver's: well below its bound.
constexpr std::chrono::milliseconds kAtOnce{3000};

TEST(BoardExitTest, AProcessEndsWithACifxChannelOpen) {
  const std::string bin = platform::CurrentModuleFolder();
#ifdef _WIN32
  const std::string probe = platform::JoinPath(bin, "cifx_exit_probe.exe");
#else
  const std::string probe = platform::JoinPath(bin, "cifx_exit_probe");
#endif
  const std::string library = platform::JoinPath(bin, platform::SharedLibraryFileName("CIFX32DLL"));
  platform::ProgramEnd end;
  platform::StartOptions options;
  options.wait = true;
  options.timeLimit = kLimit;
  options.end = &end;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(platform::StartProgram(probe, {library}, options)) << probe;
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(end.timedOut) << "still running after " << kLimit.count() << " ms";
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_LT(took, kAtOnce);
}

}  // namespace
