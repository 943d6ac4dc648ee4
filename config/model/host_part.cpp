/*
 * Isolates the host bits of an address and rejects both extremes.
 */
#include "config/model/host_part.h"

namespace config {

bool IsStationAddress(std::uint32_t address, std::uint32_t mask) {
  const std::uint32_t hostBits = ~mask;
  // A mask of all ones leaves no host bits, so every address fails.
  const std::uint32_t host = address & hostBits;
  return host != 0 && host != hostBits;
}

}  // namespace config
