#include "platform/module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace platform {

namespace {

// Any object of this file lies in the module the platform layer was linked
// into; its address tells dladdr which module that is.
const char kModuleAnchor = 0;

std::string ReadLink(const char* path) {
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = ::readlink(path, buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
    if (buf.size() >= (1u << 20)) return {};
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

std::string CurrentModulePath() {
  Dl_info info{};
  link_map* map = nullptr;
  if (::dladdr1(&kModuleAnchor, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
    return {};
  // The program itself has an empty loader name (dladdr would report argv[0],
  // which may be relative or made up); the kernel knows its real path.
  if (map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0')
    return ProcessImagePath();
  std::string path = map->l_name;
  if (path.front() == '/') return path;
  // Loaded through a relative path: resolve it while the file still exists.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string resolved = real;
  ::free(real);
  return resolved;
}

std::string CurrentModuleFolder() {
  const std::string path = CurrentModulePath();
  const auto pos = path.rfind('/');
  if (pos == std::string::npos) return {};
  if (pos == 0) return "/";
  return path.substr(0, pos);
}

std::string ModuleBaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::string ProcessImagePath() { return ReadLink("/proc/self/exe"); }

std::string ProcessCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The arguments are NUL-terminated one after the other.
  if (!text.empty() && text.back() == '\0') text.pop_back();
  for (char& c : text)
    if (c == '\0') c = ' ';
  return text;
}

std::uint32_t ProcessId() { return static_cast<std::uint32_t>(::getpid()); }

char PathSeparator() { return '/'; }

std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (EndsWithPathSeparator(a)) return a + b;
  return a + '/' + b;
}

bool EndsWithPathSeparator(const std::string& path) { return !path.empty() && path.back() == '/'; }

std::size_t FindPathChar(std::string_view path, std::string_view chars, std::size_t from) {
  return path.find_first_of(chars, from);
}

std::size_t FindLastPathChar(std::string_view path, std::string_view chars) { return path.find_last_of(chars); }

std::size_t FindPathText(std::string_view path, std::string_view text, std::size_t from) {
  return path.find(text, from);
}

std::string ReplacePathChar(std::string path, char from, char to) {
  std::replace(path.begin(), path.end(), from, to);
  return path;
}

std::string LowerPathLetters(std::string path) {
  for (char& c : path)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return path;
}

void SetPathCodePage(unsigned) {}

}  // namespace platform
