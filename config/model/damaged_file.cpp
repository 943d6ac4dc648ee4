#include "config/model/damaged_file.h"

#include <filesystem>
#include <system_error>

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
    if (fs::exists(candidate, ec) || ec) continue;
    fs::rename(path, candidate, ec);
    return ec ? std::string() : candidate;
  }
  return {};
}

}  // namespace config
