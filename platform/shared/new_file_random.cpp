/*
 * Draws random names until one opens as a new file; path is written only on success.
 */
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>

#include "platform/new_file.h"

namespace platform {

std::FILE* CreateRandomlyNamedFile(const std::string& stem, const std::string& extension,
                                   std::string* path, NewFileAccess access, NewFileMode mode) {
  // The clock joins in where the random device is weak.
  std::random_device device;
  std::mt19937 random(device() ^ static_cast<std::uint32_t>(
                                     std::chrono::steady_clock::now().time_since_epoch().count()));
  // Any null from CreateNewFile costs an attempt, whatever its cause.
  for (int attempt = 0; attempt < kRandomNameAttempts; ++attempt) {
    char unique[16];
    // Zero-padded to eight hex digits, so 255 gives 000000ff; with the NUL, 9 of 16 bytes.
    std::snprintf(unique, sizeof unique, "%08x", static_cast<unsigned>(random()));
    const std::string name = stem + unique + extension;
    if (std::FILE* file = CreateNewFile(name, access, mode)) {
      if (path != nullptr) *path = name;
      return file;
    }
  }
  return nullptr;
}

}  // namespace platform
