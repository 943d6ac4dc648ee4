#include "adapterclients/zv_para_image.h"

#include <cstring>
#include <iterator>

namespace adapterclients {

namespace {

using Bytes = ZVParaImage::Bytes;

constexpr void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
constexpr void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
constexpr void PutText(Bytes& b, std::size_t at, const char* text) {
  for (std::size_t i = 0; text[i] != '\0'; ++i) b[at + i] = static_cast<std::uint8_t>(text[i]);
}

constexpr std::uint16_t WordSum(const Bytes& b) {
  std::uint32_t sum = 0;
  for (std::size_t at = ZVParaImage::kChecksumOffset + 2; at + 1 < ZVParaImage::kSize; at += 2)
    sum += static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8));
  return static_cast<std::uint16_t>(sum);
}

// The segments of the database, each with a 16-byte head (name, length,
// number, value count, reserved) and its default values. The index at 62
// holds one word per segment, w, with the segment at 2 * w + 56.
struct Segment {
  const char* name;
  std::size_t offset;
  std::size_t size;
};
constexpr Segment kSegments[] = {
    {"GLOBAL", 96, 944},    {"MPI", 1040, 512},     {"TASK", 1552, 512},
    {"M_BRIDGE", 2064, 512}, {"TCP_UDP", 2576, 512}, {"DATEI", 3088, 416},
    {"BUS_DP", 3504, 96},   {"IP_SETUP", 4880, 48}, {"ERROR", 3600, 640},
    {"PROJEKT", 4240, 640},
};
constexpr std::size_t kIndexOffset = 62;
constexpr std::int16_t kMpiIndexEntry = 3;  // (62 + 2) = 14 + 44 + 2 * 3

// Bus block bytes 2..31 of the MPI profile at 187500 bit/s, own address 0,
// highest station address 31 (as FillAdapterBusBlock gives them).
constexpr std::uint8_t kDefaultBusDp[ZVParaImage::kBusDpSize] = {
    0x00, 0x03,              // own address, baud index
    0x9F, 0x01,              // TSL 415
    0x14, 0x00, 0x3C, 0x00,  // min TSDR 20, max TSDR 60
    0x00, 0x0C,              // TQUI 0, TSET 12
    0x00, 0x27, 0x00, 0x00,  // TTR (31 + 8) * 256
    0x05, 0x1F, 0x02,        // G 5, HSA 31, retry limit 2
    0x00, 0x00, 0x00,        //
    0x0A, 0x00, 0x78, 0x00, 0x20, 0x01,  // 10, 120, 288
    0x00, 0x00, 0x00, 0x00,
};

constexpr Bytes BuildTemplate() {
  Bytes b{};
  PutText(b, 0, "DBMFILE  ");
  PutText(b, 16, "ZVMPI ETHERNET");
  Put32(b, ZVParaImage::kDataAreaOffset, 44);
  // Head words 46..59: size of the data area, format version, segments, index.
  Put16(b, 46, ZVParaImage::kDownloadSize);
  Put16(b, 48, 1);
  Put16(b, 50, static_cast<std::uint16_t>(std::size(kSegments)));
  Put16(b, 52, static_cast<std::uint16_t>(kIndexOffset));
  Put16(b, ZVParaImage::kDescriptorIndexOffset, static_cast<std::uint16_t>(kMpiIndexEntry));

  std::uint16_t number = 1;
  std::size_t index = kIndexOffset;
  for (const Segment& s : kSegments) {
    Put16(b, index, static_cast<std::uint16_t>((s.offset - 56) / 2));
    index += 2;
    PutText(b, s.offset, s.name);
    Put16(b, s.offset + 8, static_cast<std::uint16_t>(s.size));
    Put16(b, s.offset + 10, number++);
  }

  // GLOBAL: database version and the adapter family.
  Put16(b, 96 + 12, 2);
  Put16(b, 96 + 16, 0x0100);
  PutText(b, 96 + 20, "ZV-MPI");
  // MPI: own station 0, 187500 bit/s, highest station 31, MPI profile.
  Put16(b, 1040 + 12, 4);
  b[1056] = 0;
  b[1057] = 3;
  b[1058] = 31;
  b[1059] = 0;
  Put16(b, 1060, 1);  // the bus interface is on
  // BUS_DP: block length, then the bus block from byte 2 on.
  Put16(b, 3504 + 12, 1);
  Put16(b, 3520, bus::kAdapterBusBlockLength);
  for (std::size_t i = 0; i < ZVParaImage::kBusDpSize; ++i)
    b[ZVParaImage::kBusDpOffset + i] = kDefaultBusDp[i];
  // IP_SETUP: one record, static 192.168.1.100/24 without gateway.
  Put16(b, 4880 + 12, 1);
  Put16(b, 4896, 1);
  Put16(b, ZVParaImage::kIpFlagsOffset, ZVParaImage::kIpFlagsStatic);
  Put32(b, ZVParaImage::kIpAddressOffset, 0xC0A80164);
  Put32(b, ZVParaImage::kSubnetMaskOffset, 0xFFFFFF00);
  Put32(b, ZVParaImage::kGatewayOffset, 0);

  Put16(b, ZVParaImage::kChecksumOffset, WordSum(b));
  return b;
}

constexpr Bytes kTemplate = BuildTemplate();

}  // namespace

const ZVParaImage::Bytes& ZVParaImage::Template() { return kTemplate; }

ZVParaImage::ZVParaImage() : image_(kTemplate) {}

std::uint16_t ZVParaImage::ComputeChecksum() const { return WordSum(image_); }

std::uint16_t ZVParaImage::StoredChecksum() const {
  return bytes::LoadLE16(image_.data() + kChecksumOffset);
}

std::optional<std::size_t> ZVParaImage::DescriptorOffset() const {
  const bytes::ConstBytes b(image_);
  const auto x = bytes::ReadLE32(b, kDataAreaOffset);
  const auto n = bytes::ReadLE16(b, kDescriptorIndexOffset);
  if (!x || !n || *x > kSize) return std::nullopt;
  const long long entryAt = 14 + static_cast<long long>(*x) + 2 * static_cast<std::int16_t>(*n);
  if (entryAt < 0) return std::nullopt;
  const auto entry = bytes::ReadLE16(b, static_cast<std::size_t>(entryAt));
  if (!entry) return std::nullopt;
  const long long at = static_cast<long long>(kDownloadOffset) + static_cast<long long>(*x) +
                       2 * static_cast<std::int16_t>(*entry) - 32;
  if (at < static_cast<long long>(kDownloadOffset) ||
      at + static_cast<long long>(kDescriptorSize) > static_cast<long long>(kSize))
    return std::nullopt;
  return static_cast<std::size_t>(at);
}

void ZVParaImage::Patch(const classic::ZVAdapterParas& record) {
  const auto* block = reinterpret_cast<const std::uint8_t*>(&record.busBlock);
  std::memcpy(image_.data() + kBusDpOffset, block + 2, kBusDpSize);
  bytes::StoreLE16(image_.data() + kIpFlagsOffset,
                   record.dhcp != 0 ? kIpFlagsDhcp : kIpFlagsStatic);
  classic::NetworkAddressToWire(record.address, image_.data() + kIpAddressOffset);
  classic::NetworkAddressToWire(record.subnetMask, image_.data() + kSubnetMaskOffset);
  classic::NetworkAddressToWire(record.gateway, image_.data() + kGatewayOffset);
  bytes::StoreLE16(image_.data() + kChecksumOffset, ComputeChecksum());
}

}  // namespace adapterclients
