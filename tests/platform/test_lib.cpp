// A small library of our own that the platform tests load by path: one plain
// entry to find, and one that reports which module the platform layer linked
// into a library believes it is.
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/export.h"
#include "platform/module.h"

PLATFORM_EXTERN_C PLATFORM_EXPORT int PlatformTestAnswer() { return 42; }

// Copies CurrentModulePath() as seen from inside this library, terminated;
// returns its length, or 0 when it does not fit or is unknown.
PLATFORM_EXTERN_C PLATFORM_EXPORT std::size_t PlatformTestModulePath(char* buffer,
                                                                     std::size_t size) {
  try {
    const std::string path = platform::CurrentModulePath();
    if (buffer == nullptr || path.empty() || path.size() >= size) return 0;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return path.size();
  } catch (...) {
    return 0;
  }
}
