// Feeds arbitrary text to BaudCodeTextToRate, as read from registry values and
// logical-device files: every answer must be a rate the Baudrate code knows,
// and must agree with the C library's reading of the same number.
#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/bus_timing.h"

namespace {

// Every rate that a Baudrate code or the 187500 fallback can stand for.
constexpr auto kRates = std::to_array<std::uint32_t>({
    9600, 19200, 93750, 187500, 500000, 750000, 1500000, 3000000, 6000000, 12000000, 45450,
});

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::uint32_t rate = bus::BaudCodeTextToRate(text.c_str());
  if (std::find(kRates.begin(), kRates.end(), rate) == kRates.end()) std::abort();

  // strtoll saturates at the 64-bit range; narrowing that to the 32-bit range
  // gives the value the parser must have seen.
  long long wide = std::strtoll(text.c_str(), nullptr, 10);
  wide = std::clamp<long long>(wide, INT32_MIN, INT32_MAX);
  const auto value = static_cast<std::uint32_t>(static_cast<std::int32_t>(wide));
  if (bus::BaudCodeToRate(value) != rate) std::abort();
  return 0;
}
