// Process environment variables, read and set the same way in every module of
// the process (on Windows through the process block, not a CRT copy).
#pragma once

#include <optional>
#include <string>

namespace platform {

// The value, "" for a variable that exists with an empty value, nullopt for
// a missing one or an invalid name (null, empty, or containing '=').
std::optional<std::string> GetEnv(const char* name);

// Sets (or with nullopt removes) a variable of this process; true on success,
// false for an invalid name or a value containing NUL. On Windows the CRT's
// copy (getenv) follows, except that it cannot hold an empty value.
bool SetEnv(const char* name, const std::optional<std::string>& value);

}  // namespace platform
