/*
 * Reports WOW64 solely from the forced setting, and false without one.
 */
#include "platform/wow64.h"
#include "../shared/wow64_force.h"

namespace platform {

bool IsWow64() { return detail::ForcedWow64().value_or(false); }

}  // namespace platform
