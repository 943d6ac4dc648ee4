/*
 * Turns tracing on for the life of an object and reads the trace file back for the tests. The
 * constructor sets the KVTRC_ variables before it starts the trace; the destructor ends the trace
 * before it clears them and deletes the folder. Each read opens the file anew, and WaitForLine
 * repeats such reads through Lines until the text turns up or the time is over.
 */
#include "tests/support/trace_capture.h"

#include <atomic>
#include <fstream>
#include <thread>

#include "base/trace.h"
#include "platform/env.h"
#include "platform/module.h"
#include "tests/support/eventually.h"
#include "platform/narrow_text.h"


namespace testkit {
namespace {

constexpr const char* kVariables[] = {"KVTRC_OUTPUT", "KVTRC_DEVICES", "KVTRC_MODULES",
                                      "KVTRC_LEVELS", "KVTRC_INIT_FAIL"};

std::string Number(std::uint32_t v) { return std::to_string(v); }

}  // namespace

TraceCapture::TraceCapture(std::uint32_t devices, std::uint32_t modules, std::uint32_t levels) {
  static std::atomic<int> s_count{0};
  // The process id keeps parallel test programs apart, the counter the captures within one
  // program.
  m_Dir = std::filesystem::temp_directory_path() /
          ("zuv-trace-capture-" + std::to_string(platform::ProcessId()) + "-" +
           std::to_string(s_count++));
  // A folder left by an earlier process with the same id would bring old lines into this capture.
  std::filesystem::remove_all(m_Dir);
  std::filesystem::create_directories(m_Dir);
  m_File = m_Dir / "trace.txt";
  platform::SetEnv("KVTRC_OUTPUT", platform::NarrowPath(m_File));
  platform::SetEnv("KVTRC_DEVICES", Number(devices));
  platform::SetEnv("KVTRC_MODULES", Number(modules));
  platform::SetEnv("KVTRC_LEVELS", Number(levels));
  platform::SetEnv("KVTRC_INIT_FAIL", std::nullopt);
  trace::TraceSetLibraryPathForTest("");  // the default place, no remembered failure
  trace::TraceStartUp();
}

TraceCapture::~TraceCapture() {
  trace::TraceCleanUp();
  for (const char* name : kVariables) platform::SetEnv(name, std::nullopt);
  std::error_code ec;
  // The error_code form reports a failed removal without throwing out of the destructor.
  std::filesystem::remove_all(m_Dir, ec);
}

bool TraceCapture::On() const { return trace::g_Trace.on == 1; }

std::vector<std::string> TraceCapture::RawLines() const {
  std::ifstream in(m_File, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> TraceCapture::Lines() const {
  std::vector<std::string> lines = RawLines();
  for (std::string& line : lines) {
    const auto bar = line.find(" | ");
    // Cuts through the first bar only, so "x | a | b" becomes "a | b"; a line without a bar stays
    // whole.
    if (bar != std::string::npos) line.erase(0, bar + 3);
  }
  return lines;
}

bool TraceCapture::WaitForLine(std::string_view text, std::chrono::milliseconds timeout) const {
  return Eventually(
      [&] {
        for (const std::string& line : Lines()) {
          if (line.find(text) != std::string::npos) return true;
        }
        return false;
      },
      timeout, std::chrono::milliseconds(2));
}

}  // namespace testkit
