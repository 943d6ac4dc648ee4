/*
 * Reads an adapter's kind and firmware version out of its raw information block and decides what
 * that firmware offers. The kind comes from the start of the type text, the version from digits at
 * fixed places in the block. Both feature checks need that kind and that version, so callers work
 * them out first. Nothing is kept between calls.
 */
#include "config/model/classic_adapter_info.h"

#include <cstring>

namespace config {
namespace {

namespace classic = adapterclients::classic;

constexpr std::size_t kKindPrefixLength = 3;
constexpr char kFirstGenerationPrefix[] = "ZV-";
constexpr char kVariant50Prefix[] = "ZV5";
// Offsets into the 32-byte information block and firmware header.
constexpr std::size_t kVersionTextOffset = 16;
constexpr std::size_t kVersionTextMax = 16;
constexpr std::size_t kMajorOffset = 17;
constexpr std::size_t kMinorOffset = 20;
constexpr std::size_t kBlockSize = sizeof(classic::ZVAdapterInfo);
// Digits that still fit an int32 whatever they are.
constexpr std::size_t kMaxVersionDigits = 9;

constexpr std::int32_t kVariant50DhcpMajor = 2;
constexpr std::int32_t kFirstGenerationDhcpMajor = 1;
constexpr std::int32_t kFirstGenerationDhcpMinor = 50;

std::int32_t LeadingNumber(const std::uint8_t* block, std::size_t offset) {
  std::int32_t value = 0;
  // With "V01.50" at offset 16, the scan from 17 reads "01" and stops at the dot, giving 1; the
  // scan from 20 gives 50. The limit of nine digits keeps the value below the int32 overflow.
  for (std::size_t i = offset; i < kBlockSize && i < offset + kMaxVersionDigits; ++i) {
    if (block[i] < '0' || block[i] > '9') break;
    value = value * 10 + (block[i] - '0');
  }
  return value;
}

}  // namespace

ClassicKind ClassicKindOfType(const char* typeText, std::size_t size) {
  if (typeText == nullptr || size < kKindPrefixLength) return ClassicKind::Other;
  // Compares three bytes without the terminator, so the type text need not end in a zero; the size
  // check above keeps the read inside it.
  if (std::memcmp(typeText, kFirstGenerationPrefix, kKindPrefixLength) == 0)
    return ClassicKind::FirstGeneration;
  if (std::memcmp(typeText, kVariant50Prefix, kKindPrefixLength) == 0)
    return ClassicKind::Variant50;
  return ClassicKind::Other;
}

ClassicKind ClassicKindOf(const classic::ZVAdapterInfo& info) {
  return ClassicKindOfType(info.deviceType, sizeof info.deviceType);
}

ClassicFirmwareVersion ClassicVersionDigits(const classic::ZVAdapterInfo& info) {
  const auto* block = reinterpret_cast<const std::uint8_t*>(&info);
  return {LeadingNumber(block, kMajorOffset), LeadingNumber(block, kMinorOffset)};
}

bool ClassicDhcpPossible(ClassicKind kind, ClassicFirmwareVersion version) {
  // The minor number does not count for this kind. A first-generation adapter needs major 1
  // exactly: 1.50 passes, 1.49 and 2.50 do not.
  if (kind == ClassicKind::Variant50) return version.major >= kVariant50DhcpMajor;
  return kind == ClassicKind::FirstGeneration && version.major == kFirstGenerationDhcpMajor &&
         version.minor >= kFirstGenerationDhcpMinor;
}

bool ClassicAutodetectPossible(ClassicKind kind, ClassicFirmwareVersion version) {
  return kind == ClassicKind::Variant50 && version.major >= kVariant50DhcpMajor;
}

std::string ClassicVersionText(const std::uint8_t* block32) {
  if (block32 == nullptr) return std::string();
  const char* text = reinterpret_cast<const char*>(block32 + kVersionTextOffset);
  // The text may fill all 16 bytes without a zero, so the length is counted up to that bound.
  std::size_t length = 0;
  while (length < kVersionTextMax && text[length] != '\0') ++length;
  return std::string(text, length);
}

}  // namespace config
