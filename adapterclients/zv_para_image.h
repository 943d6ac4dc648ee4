// The classic adapter's parameter database image ("DBMFILE" format) that a
// parameter save patches and downloads. ClassicAdapterClient keeps one and
// patches it in place before each save.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "adapterclients/classic_adapter_protocol.h"
#include "base/byte_order.h"

namespace adapterclients {

class ZVParaImage {
 public:
  static constexpr std::size_t kSize = 4928;
  static constexpr std::size_t kDataAreaOffset = 40;   // u32: start of the data area (44)
  static constexpr std::size_t kChecksumOffset = 44;   // u16: sum of the words from 46 on
  static constexpr std::size_t kDownloadOffset = 44;   // what a save sends: 44..4927
  static constexpr std::size_t kDownloadSize = kSize - kDownloadOffset;  // 4884
  static constexpr std::size_t kHeadWordsSize = 16;    // 44..59, in the first frame
  static constexpr std::size_t kDescriptorIndexOffset = 60;  // i16 index entry number
  static constexpr std::size_t kDescriptorSize = 34;   // sent in the first frame
  static constexpr std::size_t kBusDpOffset = 3526;    // bus block bytes 2..31
  static constexpr std::size_t kBusDpSize = 30;
  static constexpr std::size_t kIpFlagsOffset = 4900;
  static constexpr std::size_t kIpAddressOffset = 4902;
  static constexpr std::size_t kSubnetMaskOffset = 4906;
  static constexpr std::size_t kGatewayOffset = 4910;
  // Address, mask and gateway present; twisted pair with auto-negotiation;
  // with DHCP also bit 4 of the first byte.
  static constexpr std::uint16_t kIpFlagsStatic = 0x0607;
  static constexpr std::uint16_t kIpFlagsDhcp = 0x0617;

  using Bytes = std::array<std::uint8_t, kSize>;

  // The constant template every image starts from.
  static const Bytes& Template();

  ZVParaImage();

  const Bytes& bytes() const { return image_; }

  // The 16-bit sum of the little-endian words at 46, 48, ..., 4926.
  std::uint16_t ComputeChecksum() const;
  std::uint16_t StoredChecksum() const;

  // Image offset of the 34 bytes of the first download frame: 44 + D with
  // D = x + 2 * (i16 at 14 + x + 2n) - 32, x the data-area start and n the
  // index entry number at 60. Empty when the image's own fields point
  // outside it.
  std::optional<std::size_t> DescriptorOffset() const;

  // Writes the record's bus values, address settings and the new checksum.
  void Patch(const classic::ZVAdapterParas& record);

 private:
  Bytes image_;
};

}  // namespace adapterclients
