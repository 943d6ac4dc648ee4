// The simulator programs' report: one line for each datagram an adapter
// program receives, appended to a file that a test in another network
// namespace (or another process) reads. Never holds a datagram's payload.
#pragma once

#include <cstdio>
#include <string>

namespace sim {

class SimReport {
 public:
  // An empty path reports nothing.
  explicit SimReport(const std::string& path)
      : file_(path.empty() ? nullptr : std::fopen(path.c_str(), "a")) {}
  ~SimReport() {
    if (file_ != nullptr) std::fclose(file_);
  }
  SimReport(const SimReport&) = delete;
  SimReport& operator=(const SimReport&) = delete;

  bool ok(const std::string& path) const { return path.empty() || file_ != nullptr; }
  // Written through at once: the reader may look before the reply leaves.
  void Line(const std::string& text) {
    if (file_ == nullptr) return;
    std::fprintf(file_, "%s\n", text.c_str());
    std::fflush(file_);
  }

 private:
  std::FILE* file_;
};

}  // namespace sim
