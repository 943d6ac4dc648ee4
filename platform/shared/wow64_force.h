// The forced answer of IsWow64, shared by both implementations.
#pragma once

#include <optional>

namespace platform::detail {
std::optional<bool> ForcedWow64();
}  // namespace platform::detail
