/*
 * Turns parsed command line values into the start-up selection. ApplyCommandLine takes over a
 * device only when it is in range, and sends a given parameter folder through NormaliseParaPath.
 * That cleans the text first and only then tests whether it is absolute, since the test knows
 * forward slashes only. Relative folders are joined to the working directory and folded purely as
 * text, without a look at the disk.
 */
#include "config/model/command_line.h"

#include <algorithm>
#include <cctype>

#include "platform/module.h"

namespace config {
namespace {

bool IsDriveRoot(const std::string& s) {
  return s.size() == 3 && std::isalpha(static_cast<unsigned char>(s[0])) != 0 && s[1] == ':' &&
         s[2] == '/';
}

void TrimRight(std::string& s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())) != 0) s.pop_back();
}

// Removes "." parts and folds "x/.." pairs, keeping the root.
std::string FoldDots(const std::string& path) {
  std::string root;
  std::size_t pos = 0;
  // Tested before the single slash, otherwise "//server/x" would come out as "/server/x".
  if (path.size() >= 2 && path[0] == '/' && path[1] == '/') {
    root = "//";
    pos = 2;
  } else if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    root = path.substr(0, 2) + "/";
    pos = 2;
  } else if (!path.empty() && path[0] == '/') {
    root = "/";
  }
  std::string parts[256];
  std::size_t count = 0;
  // The last part ends at the text's end, which puts pos one past the size and stops the loop.
  // "C:/work/../data/./a" becomes "C:/data/a".
  while (pos <= path.size()) {
    const std::size_t slash = std::min(path.find('/', pos), path.size());
    const std::string part = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root there is nothing left to drop, so "C:/../x" gives "C:/x".
      if (count > 0) --count;
      continue;
    }
    if (count == std::size(parts)) return path;  // too deep to fold: leave it
    parts[count++] = part;
  }
  std::string out = root;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

}  // namespace

bool IsAbsoluteParaPath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return true;
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) != 0 &&
         path[1] == ':' && path[2] == '/';
}

std::string NormaliseParaPath(const std::string& value, const std::string& currentDir) {
  std::string s = value;
  TrimRight(s);
  s = platform::ReplacePathChar(s, '\\', '/');
  // Taking the quotes out can expose blanks that stood before the closing one, hence the second
  // trim.
  s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
  TrimRight(s);
  // A drive root keeps its slash: "C:" alone would name the drive's current
  // folder, a relative path.
  while (!s.empty() && s.back() == '/' && !IsDriveRoot(s)) {
    s.pop_back();
    TrimRight(s);
  }
  // An empty value stays empty; joined below, it would turn into the working directory.
  if (s.empty()) return s;
  if (!IsAbsoluteParaPath(s)) {
    const std::string base = platform::ReplacePathChar(currentDir, '\\', '/');
    s = FoldDots(base + "/" + s);
  }
  while (s.size() > 1 && s.back() == '/' && !IsDriveRoot(s)) s.pop_back();
  return s;
}

void ApplyCommandLine(const CommandLineValues& values, std::int32_t deviceCountInEffect,
                      const std::string& currentDir, StartSelection& selection) {
  // The range is checked on the long, before the cast narrows it. With 4 devices in effect 0 to 3
  // are taken, and 4 or -1 leaves the selection as it was.
  if (values.device && *values.device >= 0 && *values.device < deviceCountInEffect) {
    selection.selectedDevice = static_cast<std::int32_t>(*values.device);
    selection.deviceFixed = true;
  }
  if (values.paraPath) selection.paraPath = NormaliseParaPath(*values.paraPath, currentDir);
  if (values.fixed) selection.pathFixed = true;
}

}  // namespace config
