// Feeds arbitrary text to the routing entry dialog's address and subnet
// parsers (typed by the user): nothing is written beyond the 16 bytes, a
// failure leaves length 0 and zero bytes, and what parses formats back to a
// text that parses to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/model/field_checks.h"
#include "config/model/route_address.h"

namespace {
constexpr std::uint8_t kGuard = 0xA5;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // Guard bytes on both sides of the 16 the parser may write.
  std::uint8_t area[config::kRouteAddressBytes + 2];
  std::memset(area, kGuard, sizeof area);
  auto& bytes = *reinterpret_cast<std::uint8_t(*)[config::kRouteAddressBytes]>(area + 1);
  std::int32_t length = -1;
  const bool ok = config::ParseRouteAddress(text, &length, bytes);
  if (area[0] != kGuard || area[sizeof area - 1] != kGuard) std::abort();
  if (length != 0 && length != 1 && length != 4 && length != 6) std::abort();
  for (std::size_t i = static_cast<std::size_t>(length); i < config::kRouteAddressBytes; ++i)
    if (bytes[i] != 0) std::abort();
  if (!ok && length != 0) std::abort();
  if (ok && length > 0) {
    std::string back;
    config::FormatRouteAddress(back, length, bytes);
    std::uint8_t again[config::kRouteAddressBytes];
    std::int32_t againLength = -1;
    if (!config::ParseRouteAddress(back, &againLength, again) || againLength != length ||
        std::memcmp(again, bytes, sizeof again) != 0) {
      std::abort();
    }
  }

  std::uint16_t project = 0, subnet = 0;
  if (config::ParseSubnetText(text, &project, &subnet) == config::SubnetText::Ok &&
      (project != 0 || subnet != 0)) {
    std::uint16_t p2 = 1, s2 = 1;
    if (config::ParseSubnetText(config::FormatSubnetText(project, subnet), &p2, &s2) !=
            config::SubnetText::Ok ||
        p2 != project || s2 != subnet) {
      std::abort();
    }
  }
  (void)config::CheckHexBytes(text, config::kRouteAddressBytes);
  return 0;
}
