// The fixed file version of a program or library file, from its version
// resource. Used by the configuration program's versions page.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The four parts, most significant first; nullopt when the file has no
// version resource (always on POSIX, whose files carry none).
std::optional<std::array<std::uint16_t, 4>> FixedFileVersion(const std::string& path);

}  // namespace platform
