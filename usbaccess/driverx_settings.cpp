/*
 * Compares and fills the settings block in place, with the block's size checked before any word is
 * touched, so neither method reaches past the end of a short block.
 */
#include "usbaccess/driverx_settings.h"

#include "base/byte_order.h"

namespace usbaccess::driverx {

namespace {
constexpr std::uint32_t kWritten = 1;
}

bool DriverXSettingsBlock::Matches(std::span<const std::uint8_t> block,
                                   std::uint32_t configuration, std::uint32_t interface,
                                   std::uint32_t alternate) {
  if (block.size() != kSize) return false;
  // Set does not write the word at kMadeAt, so a block it has filled still fails this test while
  // that word is 0.
  return bytes::LoadLE32(block.data() + kMadeAt) != 0 &&
         bytes::LoadLE32(block.data() + kConfigurationAt) == configuration &&
         bytes::LoadLE32(block.data() + kInterfaceAt) == interface &&
         bytes::LoadLE32(block.data() + kAlternateAt) == alternate;
}

bool DriverXSettingsBlock::Set(std::span<std::uint8_t> block, std::uint32_t configuration,
                               std::uint32_t interface, std::uint32_t alternate) {
  if (block.size() != kSize) return false;
  bytes::StoreLE32(block.data() + kConfigurationAt, configuration);
  bytes::StoreLE32(block.data() + kInterfaceAt, interface);
  bytes::StoreLE32(block.data() + kAlternateAt, alternate);
  bytes::StoreLE32(block.data() + kWrittenAt, kWritten);
  return true;
}

}  // namespace usbaccess::driverx
