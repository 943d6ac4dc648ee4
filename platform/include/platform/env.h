// Process environment variables, read and set the same way in every module of
// the process (on Windows through the process block, not a CRT copy).
#pragma once

#include <optional>
#include <string>

namespace platform {

std::optional<std::string> GetEnv(const char* name);

// Sets (or with nullopt removes) a variable of this process; true on success.
bool SetEnv(const char* name, const std::optional<std::string>& value);

}  // namespace platform
