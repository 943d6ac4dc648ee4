#include <atomic>

#include "platform/wow64.h"
#include "wow64_force.h"

namespace platform {
namespace {
// -1 not forced, 0 false, 1 true.
std::atomic<int> g_forced{-1};
}  // namespace

void ForceWow64(std::optional<bool> answer) { g_forced = answer ? (*answer ? 1 : 0) : -1; }

namespace detail {
std::optional<bool> ForcedWow64() {
  const int f = g_forced;
  if (f < 0) return std::nullopt;
  return f == 1;
}
}  // namespace detail

}  // namespace platform
