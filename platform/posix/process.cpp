#include "platform/process.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace platform {

namespace {

bool AllDigits(const char* s) {
  if (*s == '\0') return false;
  for (; *s != '\0'; ++s) {
    if (*s < '0' || *s > '9') return false;
  }
  return true;
}

// The file name of a path the kernel shows, without the mark it adds to
// files deleted since.
std::string FileNameOf(std::string path) {
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() &&
      path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
    path.resize(path.size() - deleted.size());
  }
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The executable's file name: from the exe link when it can be read, else
// the kernel's (shortened) command name.
std::string ExeName(const std::string& dir) {
  char target[4096];
  const ssize_t n = ::readlink((dir + "/exe").c_str(), target, sizeof target - 1);
  if (n > 0) return FileNameOf(std::string(target, static_cast<std::size_t>(n)));
  std::ifstream comm(dir + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The parent id from /proc/<pid>/stat: the fourth field, after the command
// name in parentheses (which may itself hold blanks and parentheses).
std::uint32_t ParentId(const std::string& dir) {
  std::ifstream stat(dir + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 4 >= line.size()) return 0;
  const auto field = line.find(' ', close + 3);  // ") S " then the parent id
  if (field == std::string::npos) return 0;
  return static_cast<std::uint32_t>(std::strtoul(line.c_str() + field + 1, nullptr, 10));
}

}  // namespace

std::vector<ProcessEntry> ListProcesses() {
  std::vector<ProcessEntry> list;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return list;
  while (const dirent* e = ::readdir(proc)) {
    if (!AllDigits(e->d_name)) continue;
    const std::string dir = std::string("/proc/") + e->d_name;
    ProcessEntry p;
    p.processId = static_cast<std::uint32_t>(std::strtoul(e->d_name, nullptr, 10));
    p.parentProcessId = ParentId(dir);
    p.exeName = ExeName(dir);
    if (!p.exeName.empty()) list.push_back(std::move(p));
  }
  ::closedir(proc);
  return list;
}

// The files mapped into the process, each once, in the order of the map:
// the executable comes first there.
std::vector<std::string> ListModules(std::uint32_t processId) {
  std::vector<std::string> names;
  std::ifstream maps("/proc/" + std::to_string(processId) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const auto slash = line.find('/');
    if (slash == std::string::npos) continue;
    std::string name = FileNameOf(line.substr(slash));
    if (name.empty()) continue;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace platform
