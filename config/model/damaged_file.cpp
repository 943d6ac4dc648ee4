/*
 * File helpers for saving: one renames a damaged file out of the way, one words a failed save and
 * one recognises a folder.
 */
#include "config/model/damaged_file.h"

#include <filesystem>
#include <system_error>

#include "platform/narrow_text.h"
#include "platform/write_problem.h"

namespace config {
namespace {
// This many numbered names are tried.
constexpr int kMaxAsideNames = 100;
}  // namespace

std::string MoveDamagedAside(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (int n = 1; n <= kMaxAsideNames; ++n) {
    const std::string candidate = path + ".damaged" + (n > 1 ? std::to_string(n) : "");
    // A name that cannot be checked counts as taken, because a rename may replace an existing file
    // on some systems.
    if (fs::exists(platform::PathFromNarrow(candidate), ec) || ec) continue;
    fs::rename(platform::PathFromNarrow(path), platform::PathFromNarrow(candidate), ec);
    // A failed rename ends the search; further names are not tried.
    return ec ? std::string() : candidate;
  }
  return {};
}

std::string WriteFailureLines(const std::string& path, const std::string& unknownReason) {
  std::string reason = platform::WriteProblem(path);
  if (reason.empty()) reason = unknownReason;
  return "\n" + reason + "\n" + platform::NarrowToUtf8(path);
}

bool IsFolderAt(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(platform::PathFromNarrow(path), ec);
}

}  // namespace config
