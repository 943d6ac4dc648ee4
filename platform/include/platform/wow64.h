// Whether this process is a 32-bit program under the 32-bit emulation of a
// 64-bit Windows, which decides where the PG/PC interface keeps its access
// points. Used by the configuration program; tests force the answer.
#pragma once

#include <optional>

namespace platform {

// IsWow64Process, looked up by name at run time; false when it is absent or
// fails, for a 64-bit process and on POSIX. A forced answer wins.
bool IsWow64();

// Forces IsWow64's answer for this process (nullopt: the system's again).
void ForceWow64(std::optional<bool> answer);

}  // namespace platform
