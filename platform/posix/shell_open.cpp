/*
 * Opens a target with the desktop's xdg-open: FindOpener searches PATH for an executable of that
 * name, and SystemShellOpen starts it detached with the target as its one argument, or returns
 * false when PATH is unset or has no opener.
 */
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
  std::string found = FindOnSearchPath(kOpener, *path, ':', [](const std::string& candidate) {
    return ::access(candidate.c_str(), X_OK) == 0;
  });
  if (found.empty()) return std::nullopt;
  return found;
}

}  // namespace

bool SystemShellOpen(const std::string& target) {
  const std::optional<std::string> opener = FindOpener();
  return opener && StartDetached(*opener, {target});
}

}  // namespace platform
