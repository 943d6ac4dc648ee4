// A GoogleTest program whose cases do what their names say (pass, fail, skip,
// hang, crash, leave an error for the exit, ...), for the test of
// cmake/gtest-batch-run (gtest_batch_run_test.sh). Each case first prints
// "probe output of <case>"; with ZUV_PROBE_LOG naming a file it also adds
// "<process id> <case>" to it, so that the test sees which cases shared a
// process. With ZUV_PROBE_CRLF set the native build ends its lines with
// CR LF, as the Windows C runtime does.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/module.h"

namespace {

// Far beyond the case time limit the test gives (seconds), yet bounded.
constexpr auto kHangFor = std::chrono::seconds(60);

// What the exit is to do after the cases, as a sanitizer's report would.
bool error_at_exit = false;
bool hang_at_exit = false;

void AtExit() {
  if (error_at_exit) {
    std::fflush(stdout);
    std::fputs("probe: error report at exit\n", stderr);
    std::fflush(stderr);
    std::_Exit(1);
  }
  if (hang_at_exit) {
    std::fflush(stdout);
    std::this_thread::sleep_for(kHangFor);
  }
}

std::string CaseName() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name();
}

void Announce() {
  const std::string name = CaseName();
  std::printf("probe output of %s\n", name.c_str());
  std::fflush(stdout);
  if (const char* log = std::getenv("ZUV_PROBE_LOG")) {
    if (FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%ld %s\n", static_cast<long>(platform::ProcessId()), name.c_str());
      std::fclose(f);
    }
  }
}

#ifndef _WIN32
// The standard output through a stream that writes every "\n" as "\r\n".
ssize_t WriteCrLf(void*, const char* buf, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    if (buf[i] == '\n') text += '\r';
    text += buf[i];
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return -1;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

void EndLinesWithCrLf() {
  cookie_io_functions_t io{};
  io.write = WriteCrLf;
  if (FILE* f = fopencookie(nullptr, "w", io)) {
    std::fflush(stdout);
    setvbuf(f, nullptr, _IOLBF, 0);
    stdout = f;
  }
}
#endif

// In the order GoogleTest runs them: a case that passes, then those that
// end their process early, so that a batch has cases before and after them.
TEST(Probe, Passes) { Announce(); }

TEST(Probe, Hangs) {
  Announce();
  std::this_thread::sleep_for(kHangFor);
}

TEST(Probe, Crashes) {
  Announce();
  std::abort();
}

TEST(Probe, Fails) {
  Announce();
  ADD_FAILURE() << "the probe's failure";
}

TEST(Probe, Skips) {
  Announce();
  GTEST_SKIP() << "the probe skips";
}

// Passes, and its process then ends with an error after the cases.
TEST(Probe, LeavesAnErrorAtExit) {
  Announce();
  error_at_exit = true;
}

// Passes, and its process then does not end.
TEST(Probe, HangsAtExit) {
  Announce();
  hang_at_exit = true;
}

// Passes, its last output without a line end before GoogleTest's own line.
TEST(Probe, PrintsNoLineEnd) {
  Announce();
  std::printf("probe progress ...");
  std::fflush(stdout);
}

// Cases named with a "/": the parameter says what each does.
class ProbeParam : public testing::TestWithParam<std::string> {};

TEST_P(ProbeParam, Case) {
  Announce();
  if (GetParam().rfind("fails", 0) == 0) ADD_FAILURE() << "the probe's failure";
}

INSTANTIATE_TEST_SUITE_P(Kinds, ProbeParam, testing::Values("passes", "fails (0 ms)"));

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
  if (std::getenv("ZUV_PROBE_CRLF")) EndLinesWithCrLf();
#endif
  std::atexit(AtExit);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
