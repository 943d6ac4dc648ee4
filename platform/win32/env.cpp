#include "platform/env.h"

#include <windows.h>

#include <cstdlib>
#include <vector>

namespace platform {

std::optional<std::string> GetEnv(const char* name) {
  DWORD n = GetEnvironmentVariableA(name, nullptr, 0);
  if (n == 0) return std::nullopt;
  std::vector<char> buf(n);
  DWORD got = GetEnvironmentVariableA(name, buf.data(), n);
  if (got == 0 || got >= n) return got == 0 ? std::optional<std::string>(std::string()) : std::nullopt;
  return std::string(buf.data(), got);
}

bool SetEnv(const char* name, const std::optional<std::string>& value) {
  // Keep the CRT's copy in step for code that still reads getenv().
  std::string entry = std::string(name) + "=" + (value ? *value : std::string());
  _putenv(entry.c_str());
  return SetEnvironmentVariableA(name, value ? value->c_str() : nullptr) != 0;
}

}  // namespace platform
