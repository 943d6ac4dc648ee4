/*
 * Reads and writes environment variables, refusing a name or value the shared rules reject before
 * the C library sees it.
 */
#include "platform/env.h"

#include <cstdlib>

#include "../shared/env_rules.h"

namespace platform {

std::optional<std::string> GetEnv(const char* name) {
  if (!envrules::ValidName(name)) return std::nullopt;
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

bool SetEnv(const char* name, const std::optional<std::string>& value) {
  if (!envrules::ValidName(name) || !envrules::ValidValue(value)) return false;
  // An absent value removes the variable instead of setting it.
  if (!value) return ::unsetenv(name) == 0;
  return ::setenv(name, value->c_str(), 1) == 0;
}

}  // namespace platform
