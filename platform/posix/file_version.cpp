/*
 * Reports no fixed version, whatever path it is given.
 */
#include "platform/file_version.h"

namespace platform {

std::optional<std::array<std::uint16_t, 4>> FixedFileVersion(const std::string&) {
  return std::nullopt;
}

}  // namespace platform
