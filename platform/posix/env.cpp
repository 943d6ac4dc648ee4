#include "platform/env.h"

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

bool ValidName(const char* name) {
  return name != nullptr && name[0] != '\0' && std::strchr(name, '=') == nullptr;
}

}  // namespace

std::optional<std::string> GetEnv(const char* name) {
  if (!ValidName(name)) return std::nullopt;
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

bool SetEnv(const char* name, const std::optional<std::string>& value) {
  if (!ValidName(name)) return false;
  if (!value) return ::unsetenv(name) == 0;
  // The C interface would silently cut the value at a NUL.
  if (value->find('\0') != std::string::npos) return false;
  return ::setenv(name, value->c_str(), 1) == 0;
}

}  // namespace platform
