#include "platform/env.h"

#include <windows.h>

#include <cstdlib>

#include "../shared/env_rules.h"

namespace platform {

std::optional<std::string> GetEnv(const char* name) {
  if (!envrules::ValidName(name)) return std::nullopt;
  std::string buf(256, '\0');
  // Another thread may enlarge the value between the calls: retry a few times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    // A return of 0 means both "missing" and "empty"; only the error code
    // tells them apart, and it is not reset on success.
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableA(name, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_SUCCESS) return std::string();
      return std::nullopt;
    }
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.assign(n, '\0');  // n counts the terminator here
  }
  return std::nullopt;
}

bool SetEnv(const char* name, const std::optional<std::string>& value) {
  if (!envrules::ValidName(name) || !envrules::ValidValue(value)) return false;
  // Keep the CRT's copy in step for code that reads getenv(). "NAME=" removes
  // the variable there (the CRT cannot hold an empty one), and in the process
  // block too, so the process block is set after it.
  const std::string entry = std::string(name) + "=" + (value ? *value : std::string());
  const bool crt = ::_putenv(entry.c_str()) == 0;
  const bool os = ::SetEnvironmentVariableA(name, value ? value->c_str() : nullptr) != 0;
  return crt && os;
}

}  // namespace platform
