// Test helper: loads the stand-in trace library for the life of a test and
// collects the lines the code under test traces, so that tests can check
// the trace texts the kernel and the layers write.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

class TraceCapture {
 public:
  // Every device, module and level on unless given.
  explicit TraceCapture(std::uint32_t devices = 0xFFFFFFFF, std::uint32_t modules = 0xFFFFFFFF,
                        std::uint32_t levels = 0xFFFFFFFF);
  // Unloads the library and forgets the lines.
  ~TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  // Whether the stand-in was loaded (tracing is on).
  bool On() const;

  // The text of every line so far, without the stand-in's prefix.
  std::vector<std::string> Lines() const;
  // Every line as the stand-in wrote it: "<module> dev=%08X mod=%08X
  // lvl=%08X | <text>", for checking the masks a line was written with.
  std::vector<std::string> RawLines() const;
  // Waits (bounded) for a line that contains the text.
  bool WaitForLine(std::string_view text, std::chrono::milliseconds timeout) const;

 private:
  std::filesystem::path m_Dir;
  std::filesystem::path m_File;
};

}  // namespace testkit
