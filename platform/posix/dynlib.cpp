#include "platform/dynlib.h"

#include <dlfcn.h>

namespace platform {

std::string SharedLibraryFileName(std::string_view baseName) {
  std::string name = "lib";
  name.append(baseName);
  name += ".so";
  return name;
}

LibHandle LoadLibraryByPath(const std::string& fullPath) {
  // A name without a leading '/' would go through the loader's search path
  // (or the current folder); an embedded NUL would load a different file.
  if (fullPath.empty() || fullPath.front() != '/' ||
      fullPath.find('\0') != std::string::npos)
    return nullptr;
  return ::dlopen(fullPath.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindSymbol(LibHandle lib, const char* name) {
  if (lib == nullptr || name == nullptr) return nullptr;
  return ::dlsym(lib, name);
}

bool FreeLibraryHandle(LibHandle lib) {
  if (lib == nullptr) return false;
  return ::dlclose(lib) == 0;
}

}  // namespace platform
