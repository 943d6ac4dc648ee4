// The DriverX driver's settings block as the USB device access reads,
// checks and writes it before claiming endpoints: little-endian words at
// fixed offsets, every other byte kept as read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace usbaccess::driverx {

struct DriverXSettingsBlock {
  static constexpr std::size_t kSize = 2060;
  static constexpr std::size_t kMadeAt = 0;  // 0: no settings made yet
  static constexpr std::size_t kConfigurationAt = 4;
  static constexpr std::size_t kWrittenAt = 8;
  static constexpr std::size_t kInterfaceAt = 12;
  static constexpr std::size_t kAlternateAt = 1036;

  // True when settings are made and name this configuration, interface and
  // alternate setting. A block of another size never matches.
  static bool Matches(std::span<const std::uint8_t> block, std::uint32_t configuration,
                      std::uint32_t interface, std::uint32_t alternate);
  // Writes the three fields and the written flag; false for a block of
  // another size.
  static bool Set(std::span<std::uint8_t> block, std::uint32_t configuration,
                  std::uint32_t interface, std::uint32_t alternate);
};

}  // namespace usbaccess::driverx
