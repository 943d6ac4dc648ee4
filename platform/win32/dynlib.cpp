#include "platform/dynlib.h"

#include <windows.h>

namespace platform {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "C:\x" and UNC or device paths ("\\server\share", "\\?\C:\x") are absolute;
// "\x" (root of the current drive) and "C:x" (current folder of drive C) are
// not, since what they name depends on the process's current folder.
bool IsAbsolutePath(const std::string& path) {
  if (path.size() >= 3 && IsLetter(path[0]) && path[1] == ':' && IsSeparator(path[2])) return true;
  return path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2]);
}

}  // namespace

std::string SharedLibraryFileName(std::string_view baseName) {
  std::string name(baseName);
  name += ".dll";
  return name;
}

LibHandle LoadLibraryByPath(const std::string& fullPath) {
  if (!IsAbsolutePath(fullPath) || fullPath.find('\0') != std::string::npos) return nullptr;
  // The altered search order (dependencies from the library's own folder)
  // takes effect only with backslashes.
  std::string path = fullPath;
  for (char& c : path)
    if (c == '/') c = '\\';
  return ::LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* FindSymbol(LibHandle lib, const char* name) {
  if (lib == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(lib), name));
}

bool FreeLibraryHandle(LibHandle lib) {
  if (lib == nullptr) return false;
  return ::FreeLibrary(static_cast<HMODULE>(lib)) != 0;
}

}  // namespace platform
