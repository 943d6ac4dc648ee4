#include "platform/module.h"

#include <windows.h>

#include <atomic>
#include <string_view>
#include <vector>

namespace platform {

namespace {

// Any object of this file lies in the module the platform layer was linked
// into; its address tells Windows which module that is.
const char kModuleAnchor = 0;

std::atomic<unsigned> g_pathCodePage{CP_ACP};

// Steps the path character by character from its start and calls
// `visit(index)` at the first byte of each, until it returns true; returns
// that index or npos. In a double-byte code page (932, 936, 949, 950) the
// second byte of a character may be 0x5C or a letter, and only the lead byte
// before it tells so. A lead byte at the very end stands alone.
template <typename Visit>
std::size_t StepCharacters(std::string_view path, std::size_t from, Visit visit) {
  const UINT codePage = g_pathCodePage.load(std::memory_order_relaxed);
  for (std::size_t i = 0; i < path.size();) {
    const char c = path[i];
    if (i >= from && visit(i)) return i;
    const bool lead = ::IsDBCSLeadByteEx(codePage, static_cast<BYTE>(c)) != FALSE;
    i += lead && i + 1 < path.size() ? 2 : 1;
  }
  return std::string_view::npos;
}

std::size_t LastSeparator(std::string_view path) { return FindLastPathChar(path, "\\/"); }

// Paths may exceed MAX_PATH; GetModuleFileNameA fills the buffer completely
// (terminator or not) when it was too small, so grow until it is not full.
std::string ModuleFileName(HMODULE module) {
  std::vector<char> buf(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameA(module, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return std::string(buf.data(), n);
    if (buf.size() >= (1u << 17)) return {};
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

std::string CurrentModulePath() {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          &kModuleAnchor, &module))
    return {};
  return ModuleFileName(module);
}

std::string CurrentModuleFolder() {
  const std::string path = CurrentModulePath();
  const auto pos = LastSeparator(path);
  if (pos == std::string::npos) return {};
  // "C:\x.dll" lies in "C:\", not in "C:" (the current folder of drive C).
  if (pos == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, pos);
}

std::string ModuleBaseName(const std::string& path) {
  const auto sep = LastSeparator(path);
  std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::string ProcessImagePath() { return ModuleFileName(nullptr); }

std::string ProcessCommandLine() {
  const char* line = ::GetCommandLineA();
  return line != nullptr ? std::string(line) : std::string();
}

std::uint32_t ProcessId() { return ::GetCurrentProcessId(); }

char PathSeparator() { return '\\'; }

std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (EndsWithPathSeparator(a)) return a + b;
  return a + '\\' + b;
}

bool EndsWithPathSeparator(const std::string& path) {
  return !path.empty() && LastSeparator(path) == path.size() - 1;
}

std::size_t FindPathChar(std::string_view path, std::string_view chars, std::size_t from) {
  return StepCharacters(path, from, [&](std::size_t i) { return chars.find(path[i]) != std::string_view::npos; });
}

std::size_t FindLastPathChar(std::string_view path, std::string_view chars) {
  std::size_t last = std::string_view::npos;
  StepCharacters(path, 0, [&](std::size_t i) {
    if (chars.find(path[i]) != std::string_view::npos) last = i;
    return false;
  });
  return last;
}

std::size_t FindPathText(std::string_view path, std::string_view text, std::size_t from) {
  if (text.empty()) return from <= path.size() ? from : std::string_view::npos;
  for (std::size_t at = path.find(text, from); at != std::string_view::npos; at = path.find(text, at + 1))
    if (FindPathChar(path, text.substr(0, 1), at) == at) return at;
  return std::string_view::npos;
}

std::string ReplacePathChar(std::string path, char from, char to) {
  StepCharacters(path, 0, [&](std::size_t i) {
    if (path[i] == from) path[i] = to;
    return false;
  });
  return path;
}

std::string LowerPathLetters(std::string path) {
  StepCharacters(path, 0, [&](std::size_t i) {
    if (path[i] >= 'A' && path[i] <= 'Z') path[i] = static_cast<char>(path[i] - 'A' + 'a');
    return false;
  });
  return path;
}

void SetPathCodePage(unsigned codePage) {
  g_pathCodePage.store(codePage, std::memory_order_relaxed);
}

}  // namespace platform
