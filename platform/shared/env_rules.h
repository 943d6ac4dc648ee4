// The names and values both implementations of platform/env.h accept, so
// that a variable is valid or invalid alike on every platform.
#pragma once

#include <cstring>
#include <optional>
#include <string>

namespace platform::envrules {

// Not null, not empty, and without '=' (which would end the name).
inline bool ValidName(const char* name) {
  return name != nullptr && name[0] != '\0' && std::strchr(name, '=') == nullptr;
}

// A removal, or a value without NUL: the C interfaces would silently cut
// the value there.
inline bool ValidValue(const std::optional<std::string>& value) {
  return !value || value->find('\0') == std::string::npos;
}

}  // namespace platform::envrules
