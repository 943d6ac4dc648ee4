#include "platform/shell_open.h"

#include <unistd.h>

#include <optional>
#include <string>

#include "platform/env.h"
#include "platform/spawn.h"

namespace platform {
namespace {

constexpr char kOpener[] = "xdg-open";

// The opener's full path from PATH (StartDetached takes full paths only).
std::optional<std::string> FindOpener() {
  const std::optional<std::string> path = GetEnv("PATH");
  if (!path) return std::nullopt;
  std::string::size_type start = 0;
  while (start <= path->size()) {
    std::string::size_type end = path->find(':', start);
    if (end == std::string::npos) end = path->size();
    const std::string dir = path->substr(start, end - start);
    if (!dir.empty() && dir.front() == '/') {
      const std::string candidate = dir + "/" + kOpener;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

bool SystemShellOpen(const std::string& target) {
  const std::optional<std::string> opener = FindOpener();
  return opener && StartDetached(*opener, {target});
}

}  // namespace platform
