#include "platform/env.h"

#include <cstdlib>

namespace platform {

std::optional<std::string> GetEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

bool SetEnv(const char* name, const std::optional<std::string>& value) {
  if (value) return ::setenv(name, value->c_str(), 1) == 0;
  return ::unsetenv(name) == 0;
}

}  // namespace platform
