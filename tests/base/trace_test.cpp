#include "base/trace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dynlib.h"
#include "platform/env.h"
#include "platform/module.h"

namespace {

namespace fs = std::filesystem;

// The stand-in trace library tags each line with the registered module name,
// which is the base name of this test program.
constexpr char kModuleName[] = "trace_test";

std::string Hex8(std::uint32_t v) {
  char buf[16];
  // The cast matches %X, which expects unsigned int, whatever type std::uint32_t is on the
  // platform.
  std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(v));
  return buf;
}

std::string Prefix(std::uint32_t dev, std::uint32_t mod, std::uint32_t lvl) {
  return std::string(kModuleName) + " dev=" + Hex8(dev) + " mod=" + Hex8(mod) +
         " lvl=" + Hex8(lvl) + " | ";
}

std::string StandInPath(const std::string& subFolder = {}) {
  std::string folder = platform::CurrentModuleFolder();
  if (!subFolder.empty()) folder = platform::JoinPath(folder, subFolder);
  return platform::JoinPath(folder, platform::SharedLibraryFileName("KVTrcTool"));
}

// Each test starts with the library unloaded, the default location, no
// remembered failure, and a fresh output file of the stand-in.
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep runs at the same time from sharing an output file.
    dir_ = fs::temp_directory_path() /
           ("zuv-trace-" + std::to_string(platform::ProcessId()) + "-" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    output_ = dir_ / "trace.txt";
    platform::SetEnv("KVTRC_OUTPUT", output_.string());
    platform::SetEnv("KVTRC_INIT_FAIL", std::nullopt);
    SetSettings("0xFFFFFFFF", "0xFFFFFFFF", "0xFFFFFFFF");
    trace::TraceSetLibraryPathForTest("");
  }

  void TearDown() override {
    // The library is let go before the folder is removed, because one test loads a copy from below
    // dir_ and Windows does not delete a loaded DLL.
    trace::TraceSetLibraryPathForTest("");
    for (const char* name :
         {"KVTRC_OUTPUT", "KVTRC_INIT_FAIL", "KVTRC_DEVICES", "KVTRC_MODULES", "KVTRC_LEVELS"})
      platform::SetEnv(name, std::nullopt);
    // With an error code, remove_all does not throw, so a leftover file cannot fail a test that
    // has passed.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  static void SetSettings(const char* devices, const char* modules, const char* levels) {
    platform::SetEnv("KVTRC_DEVICES", std::string(devices));
    platform::SetEnv("KVTRC_MODULES", std::string(modules));
    platform::SetEnv("KVTRC_LEVELS", std::string(levels));
  }

  // Reads the whole file afresh on each call, so tests can look at it while tracing is still on. A
  // missing file gives an empty list, which is why tests that expect no output check for the file
  // itself.
  std::vector<std::string> Lines() const {
    std::ifstream in(output_, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  fs::path dir_;
  fs::path output_;
};

TEST_F(TraceTest, StartUpRegistersModuleReadsSettingsAndWritesLoadedLine) {
  // Hexadecimal and decimal settings are both accepted: 32768 is 0x8000. The device word
  // 0x80000002 has bits 1 and 31 set, so exactly those two flags are on below.
  SetSettings("0x80000002", "0x400000", "32768");
  trace::TraceStartUp();

  ASSERT_EQ(trace::g_Trace.on, 1);
  EXPECT_NE(trace::g_Trace.moduleHandle, -1);
  EXPECT_EQ(trace::g_Trace.deviceEnableWord, 0x80000002u);
  EXPECT_EQ(trace::g_Trace.moduleMask, trace::kModScp);
  EXPECT_EQ(trace::g_Trace.levelMask, trace::kLevelScpExport);
  for (int k = 0; k < 32; ++k)
    EXPECT_EQ(trace::g_Trace.deviceEnabled[k], (k == 1 || k == 31) ? 1 : 0) << "flag " << k;

  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  // The "loaded" line carries full masks although the settings enable only two device bits, one
  // module and one level.
  EXPECT_EQ(lines[0], Prefix(trace::kAllMasks, trace::kAllMasks, trace::kAllMasks) + "DLL " +
                          platform::CurrentModulePath() + " loaded from Process " +
                          platform::ProcessImagePath() + " (PID=" +
                          Hex8(platform::ProcessId()) + ") with Commandline " +
                          platform::ProcessCommandLine());

  trace::TraceCleanUp();
  EXPECT_EQ(trace::g_Trace.on, 0);
  EXPECT_EQ(trace::g_Trace.moduleHandle, -1);
  // After clean-up, a line with full masks must vanish quietly; the count stays at one.
  trace::TrcPrintf(trace::kAllMasks, trace::kAllMasks, trace::kAllMasks, "after clean-up");
  EXPECT_EQ(Lines().size(), 1u);
}

TEST_F(TraceTest, CallerRuleUsesDeviceNumberModulo32AndGatesModuleAndLevel) {
  // Only device bit 1 is enabled. Devices 1, 33 and 65 share it, since each leaves 1 modulo 32,
  // while 32 maps to bit 0 and 2 to bit 2.
  SetSettings("0x2", "0x400000", "0x8100");
  trace::TraceStartUp();
  ASSERT_EQ(trace::g_Trace.on, 1);

  struct Case {
    std::uint32_t dev, module, level;
    bool wanted;
  };
  const Case cases[] = {
      {1, trace::kModScp, trace::kLevelScpExport, true},
      {33, trace::kModScp, trace::kLevelScpExport, true},
      {65, trace::kModScp, trace::kLevelApiEntry, true},
      {2, trace::kModScp, trace::kLevelScpExport, false},
      {32, trace::kModScp, trace::kLevelScpExport, false},
      {1, trace::kModTiming, trace::kLevelScpExport, false},
      {1, trace::kModScp, trace::kLevelEvent, false},
      {33, trace::kModScp | trace::kModV24, trace::kLevelEvent | trace::kLevelApiEntry, true},
  };
  // Expected lines are collected alongside the calls and compared once at the end, so a line too
  // many, a missing one or a wrong order shows up.
  std::vector<std::string> expected = Lines();  // the "DLL ... loaded" line
  for (const auto& c : cases) {
    SCOPED_TRACE("device " + std::to_string(c.dev));
    const bool wanted = trace::DeviceLineWanted(c.dev, c.module, c.level);
    EXPECT_EQ(wanted, c.wanted);
    if (wanted) {
      trace::TrcPrintf(trace::DeviceMask(c.dev), c.module, c.level, "Dev %d: device opened",
                       static_cast<int>(c.dev));
      // The prefix has device mask 2 for 1, 33 and 65 alike; only the text still tells the devices
      // apart.
      expected.push_back(Prefix(2, c.module, c.level) + "Dev " + std::to_string(c.dev) +
                         ": device opened");
    }
  }
  // LineWanted leaves the device out of the rule and tests only module and level. In both rules
  // one shared bit is enough, as the last case of the table shows with combined masks.
  EXPECT_TRUE(trace::LineWanted(trace::kModScp, trace::kLevelApiEntry));
  EXPECT_FALSE(trace::LineWanted(trace::kModV24, trace::kLevelApiEntry));
  EXPECT_FALSE(trace::LineWanted(trace::kModScp, trace::kLevelDetail));

  trace::TrcPrintf(trace::kAllMasks, trace::kModScp, trace::kLevelScpExport,
                   "SCP_close(0x%04x) => 0x%08X", 0x12, 0x80001234u);
  expected.push_back(Prefix(trace::kAllMasks, trace::kModScp, trace::kLevelScpExport) +
                     "SCP_close(0x0012) => 0x80001234");
  EXPECT_EQ(Lines(), expected);
}

TEST_F(TraceTest, RuleIsClosedWhileTracingIsOff) {
  // Settings that would let every line through, but nothing is started.
  EXPECT_FALSE(trace::DeviceLineWanted(1, trace::kAllMasks, trace::kAllMasks));
  EXPECT_FALSE(trace::LineWanted(trace::kAllMasks, trace::kAllMasks));
}

TEST_F(TraceTest, LongTextIsCutTo511Characters) {
  ASSERT_EQ(trace::TrcInit("trace_test"), 1);
  for (const std::size_t length : {std::size_t{511}, std::size_t{512}, std::size_t{600}}) {
    const std::string text(length, 'x');
    trace::TrcPrintf(1, 1, 1, "%s", text.c_str());
  }
  // One conversion producing 600 characters, cut inside the field.
  trace::TrcPrintf(1, 1, 1, "%0600d", 7);
  // C99 conversions work on every platform.
  trace::TrcPrintf(1, 1, 1, "%zu bytes, %llu", std::size_t{600}, 1ULL << 40);

  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 5u);
  const std::string prefix = Prefix(1, 1, 1);
  // Lengths 511, 512 and 600 end up as the same line: 511 characters fit, and the rest is dropped
  // without an error.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(lines[i], prefix + std::string(511, 'x'));
  // The number 7 is padded to 599 zeros and a final 7, so the cut leaves nothing but zeros.
  EXPECT_EQ(lines[3], prefix + std::string(511, '0'));
  // 2 to the power of 40 needs more than 32 bits, so a value cut on its way through the variable
  // arguments would show here.
  EXPECT_EQ(lines[4], prefix + "600 bytes, 1099511627776");
}

TEST_F(TraceTest, BufferDumpReachesLibraryWithTitleAndMasks) {
  ASSERT_EQ(trace::TrcInit("trace_test"), 1);
  const std::uint8_t bytes[] = {0x01, 0xAB, 0xFF, 0x00};
  // Device 34 leaves 2 modulo 32, so its mask is 1 << 2 = 4.
  trace::TrcPrintBuffer(trace::DeviceMask(34), trace::kModScp, trace::kLevelDetail, "SCP Out",
                        bytes, sizeof bytes);
  // At this level, an empty dump still writes its title and colon. DevDump, by contrast, drops
  // empty dumps.
  trace::TrcPrintBuffer(trace::kAllMasks, 1, 4, "Head   ", bytes, 0);

  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], Prefix(4, trace::kModScp, trace::kLevelDetail) + "SCP Out: 01 AB FF 00");
  EXPECT_EQ(lines[1], Prefix(trace::kAllMasks, 1, 4) + "Head   :");
}

TEST_F(TraceTest, TimingLinesShareOneRememberedClock) {
  ASSERT_EQ(trace::TrcInit("trace_test"), 1);
  trace::TrcTimingLine("TRL_SCP_Send", 1, 3, 1000);  // its difference depends on earlier lines
  trace::TrcTimingLine("TRL_SCP_Send", 2, 35, 1250);
  trace::TrcTimingLine("TRL_SCP_Receive", 1, 0, 0xFFFFFF00u);
  trace::TrcTimingLine("TRL_SCP_Receive", 2, 0, 0x100);  // the clock wrapped

  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 4u);
  const std::string timing =
      " mod=" + Hex8(trace::kModTiming) + " lvl=" + Hex8(trace::kLevelTiming) + " | ";
  // The difference is taken from the previous timing line even though that was for another device:
  // 1250 - 1000 = 250. Device 35 gives bit 3, hence the mask 8.
  EXPECT_EQ(lines[1], "trace_test dev=00000008" + timing +
                          "TRL_SCP_Send 2: Dev 35: Abs:      1250, Diff:    250");
  // Unsigned subtraction survives the wrap: 0x100 - 0xFFFFFF00 is 0x200 modulo 2^32, which is 512.
  EXPECT_EQ(lines[3], "trace_test dev=00000001" + timing +
                          "TRL_SCP_Receive 2: Dev 0: Abs:       256, Diff:    512");
}

// The modules' face: a line or a dump is tested against the device, module
// and level before it is formatted; a line of no device carries every
// device bit; empty dumps are not written; the timing line with the wait
// shares the remembered clock and reads the clock only when it is wanted.
TEST_F(TraceTest, DevLineAndDevDumpTestTheTraceClassFirst) {
  SetSettings("0x2", "0x400000", "0x3");
  trace::TraceStartUp();
  ASSERT_EQ(trace::g_Trace.on, 1);
  // The "loaded" line from start-up is already in the file, so the new lines are counted from
  // here.
  const std::size_t before = Lines().size();

  trace::DevLine(33, trace::kModScp, trace::kLevelEvent, "Dev %d: wanted", 33);
  trace::DevLine(2, trace::kModScp, trace::kLevelEvent, "Dev %d: device off", 2);
  trace::DevLine(1, trace::kModTiming, trace::kLevelEvent, "module off");
  trace::DevLine(1, trace::kModScp, trace::kLevelApiEntry, "level off");
  // A call without a device skips the device test but must still pass module and level.
  trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelDetail, "no device %s", "here");
  const std::uint8_t bytes[] = {0x12, 0x34};
  trace::DevDump(1, trace::kModScp, trace::kLevelDetail, "SCP In ", bytes, sizeof bytes);
  trace::DevDump(1, trace::kModScp, trace::kLevelDetail, "SCP In ", bytes, 0);
  // A null pointer is skipped even with a length of 2, so the bytes are not read.
  trace::DevDump(1, trace::kModScp, trace::kLevelDetail, "SCP In ", nullptr, 2);
  trace::DevDump(2, trace::kModScp, trace::kLevelDetail, "SCP In ", bytes, sizeof bytes);
  int clockReads = 0;
  const auto clock = [&] {
    ++clockReads;
    return 5000u;
  };
  // The clock is passed as a function, not as a value, so a disabled timing line costs no clock
  // read.
  trace::Timing("TRL_SCP_Send", 1, 1, clock);  // timing is off: the clock is not read
  EXPECT_EQ(clockReads, 0);

  const auto lines = Lines();
  // Three calls get through: the line for device 33, the line without a device, and the first
  // dump.
  ASSERT_EQ(lines.size(), before + 3);
  EXPECT_EQ(lines[before], Prefix(2, trace::kModScp, trace::kLevelEvent) + "Dev 33: wanted");
  EXPECT_EQ(lines[before + 1],
            Prefix(trace::kAllMasks, trace::kModScp, trace::kLevelDetail) + "no device here");
  EXPECT_EQ(lines[before + 2], Prefix(2, trace::kModScp, trace::kLevelDetail) + "SCP In : 12 34");
  trace::TraceCleanUp();

  // Masks are read at start-up, so new settings need a clean-up before them and another start
  // after them.
  SetSettings("0x2", "0x80000000", "0x80000000");
  trace::TraceStartUp();
  ASSERT_EQ(trace::g_Trace.on, 1);
  trace::Timing("TRL_SCP_Send", 2, 1, [] { return 7000u; });
  // The plain timing line before this one left 7000 in the shared clock, so the difference is 7400
  // - 7000 = 400.
  trace::TimingWithTimeout("TRL_SCP_Receive", 1, 1, 25, [] { return 7400u; });
  const auto timing = Lines();
  ASSERT_GE(timing.size(), 2u);
  // Only the last line is compared, because the "loaded" line and the first timing line come
  // before it.
  EXPECT_EQ(timing.back(), Prefix(2, trace::kModTiming, trace::kLevelTiming) +
                               "TRL_SCP_Receive 1: Dev 1: Timeout: 25, Abs:      7400, Diff:    400");
}

TEST_F(TraceTest, ManyThreadsPrintWholeLines) {
  ASSERT_EQ(trace::TrcInit("trace_test"), 1);
  constexpr int kThreads = 4;
  constexpr int kPerThread = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i) trace::TrcPrintf(1, 1, 1, "thread %d line %d", t, i);
    });
  for (auto& th : threads) th.join();

  const auto lines = Lines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kPerThread));
  std::vector<int> next(kThreads, 0);
  for (const auto& line : lines) {
    int t = -1, i = -1;
    // Reading starts after the prefix, and both numbers must be found; a line mixed from two
    // threads would break the pattern or the counts.
    ASSERT_EQ(std::sscanf(line.c_str() + Prefix(1, 1, 1).size(), "thread %d line %d", &t, &i), 2)
        << line;
    // The thread number is checked first because it indexes next on the following line.
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    // Threads may interleave freely, but the lines of one thread must keep their order. Together
    // with the total of 200, this shows that no line was lost or doubled.
    EXPECT_EQ(i, next[t]++) << line;
  }
}

TEST_F(TraceTest, FailingInitLeavesTracingOff) {
  platform::SetEnv("KVTRC_INIT_FAIL", std::string("1"));
  trace::TraceStartUp();
  EXPECT_EQ(trace::g_Trace.on, 0);
  EXPECT_EQ(trace::g_Trace.moduleHandle, -1);

  trace::TrcPrintf(trace::kAllMasks, trace::kAllMasks, trace::kAllMasks, "not traced");
  trace::TrcPrintBuffer(trace::kAllMasks, 1, 1, "Value", "ab", 2);
  EXPECT_FALSE(fs::exists(output_));
  // The failed init released the library again.
  EXPECT_EQ(trace::TrcExit(), 1);
  // The variable is still set, so a new attempt fails again and returns 0.
  EXPECT_EQ(trace::TrcInit("again"), 0);
}

TEST_F(TraceTest, MissingLibraryMakesEveryCallANoOpAndIsNeverRetried) {
  const fs::path folder = dir_ / "lib";
  const std::string path =
      platform::JoinPath(folder.string(), platform::SharedLibraryFileName("KVTrcTool"));
  // The folder does not exist yet, so loading must fail.
  trace::TraceSetLibraryPathForTest(path);

  EXPECT_FALSE(trace::TrcLoad());
  EXPECT_EQ(trace::TrcInit("trace_test"), 0);
  trace::TraceStartUp();
  EXPECT_EQ(trace::g_Trace.on, 0);
  EXPECT_EQ(trace::g_Trace.moduleHandle, -1);
  for (int k = 0; k < 32; ++k) EXPECT_EQ(trace::g_Trace.deviceEnabled[k], 0);

  // Without a library the three outputs stay untouched, so callers must give them values
  // beforehand.
  std::uint32_t words[3] = {0xAAAA, 0xBBBB, 0xCCCC};
  trace::TrcGetLogSettings(&words[0], &words[1], &words[2]);
  EXPECT_EQ(words[0], 0xAAAAu);
  EXPECT_EQ(words[1], 0xBBBBu);
  EXPECT_EQ(words[2], 0xCCCCu);
  trace::TrcPrintf(trace::kAllMasks, trace::kAllMasks, trace::kAllMasks, "%s", "not traced");
  trace::TrcPrintBuffer(trace::kAllMasks, 1, 1, "Value", "ab", 2);
  trace::TrcTimingLine("TRL_SCP_Send", 1, 1, 123);
  EXPECT_EQ(trace::TrcExit(), 1);
  trace::TraceCleanUp();
  EXPECT_FALSE(fs::exists(output_));

  // The library appears later: the failure is remembered, nothing is loaded.
  fs::create_directories(folder);
  // A working library now lies at the very path that failed, so a refusal can only come from the
  // remembered failure.
  fs::copy_file(StandInPath(), path);
  EXPECT_FALSE(trace::TrcLoad());
  EXPECT_EQ(trace::TrcInit("trace_test"), 0);

  // Only the test hook forgets the failure.
  trace::TraceSetLibraryPathForTest(path);
  EXPECT_TRUE(trace::TrcLoad());
  EXPECT_EQ(trace::TrcInit("trace_test"), 1);
  trace::TrcPrintf(1, 1, 1, "now traced");
  // There is no "loaded" line here, because TrcInit registers the module without writing one.
  EXPECT_EQ(Lines(), std::vector<std::string>{Prefix(1, 1, 1) + "now traced"});
  EXPECT_EQ(trace::TrcExit(), 1);
}

TEST_F(TraceTest, LibraryWithoutConfigDialogEntryIsNotUsed) {
  const std::string path = StandInPath("trc-noconfig");
  // Checked first, because a missing file would also fail to load and the test would pass for the
  // wrong reason.
  ASSERT_TRUE(fs::exists(path)) << path;
  trace::TraceSetLibraryPathForTest(path);

  EXPECT_FALSE(trace::TrcLoad());
  trace::TraceStartUp();
  EXPECT_EQ(trace::g_Trace.on, 0);
  trace::TrcPrintf(trace::kAllMasks, trace::kAllMasks, trace::kAllMasks, "not traced");
  EXPECT_FALSE(fs::exists(output_));
  EXPECT_EQ(trace::TrcExit(), 1);
}

TEST_F(TraceTest, ExitReportsOneWhenNothingWasLoadedAndReleasesALoadedLibrary) {
  // Exit reports 1 even with nothing loaded, so callers need not track whether loading worked.
  EXPECT_EQ(trace::TrcExit(), 1);

  ASSERT_TRUE(trace::TrcLoad());
  ASSERT_EQ(trace::TrcInit("first"), 1);
  // A second registration replaces the first handle.
  ASSERT_EQ(trace::TrcInit("trace_test"), 1);
  trace::TrcPrintf(1, 1, 1, "line");
  EXPECT_EQ(trace::TrcExit(), 1);
  // Exit also resets the module handle, which turns the next print into a no-op.
  EXPECT_EQ(trace::g_Trace.moduleHandle, -1);
  trace::TrcPrintf(1, 1, 1, "after exit");
  // The line carries the second name, which shows that the later registration is the one in use.
  EXPECT_EQ(Lines(), std::vector<std::string>{Prefix(1, 1, 1) + "line"});
}

}  // namespace
