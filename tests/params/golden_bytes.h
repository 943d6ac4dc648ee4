// Expected byte images for the parameter block tests, written out field by
// field with plain shifts so that they do not share code with the builders
// they check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace golden {

class Bytes {
 public:
  Bytes& U8(std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  Bytes& U16(std::uint32_t v) { return U8(v).U8(v >> 8); }
  Bytes& U32(std::uint32_t v) { return U16(v).U16(v >> 16); }
  Bytes& Zeros(std::size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
  // A text field of size bytes: the text, then zeros.
  Bytes& Text(const char* text, std::size_t size) {
    const std::size_t n = std::strlen(text);
    for (std::size_t i = 0; i < size; ++i) U8(i < n ? static_cast<std::uint8_t>(text[i]) : 0);
    return *this;
  }
  // A LayerParaRecord header: size, id, entry size, count, flags 0.
  Bytes& Header(std::uint32_t id, std::uint32_t entrySize, std::uint32_t count) {
    return U32(20 + entrySize * count).U32(id).U32(entrySize).U32(count).U32(0);
  }
  // The 16 timing bytes of a layer-3 entry.
  Bytes& Timing(std::uint32_t ttr, std::uint32_t tslot, std::uint32_t tmin, std::uint32_t tmax,
                std::uint32_t tset, std::uint32_t tquiet, std::uint32_t tgap, std::uint32_t retries) {
    return U32(ttr).U16(tslot).U16(tmin).U16(tmax).Zeros(2).U8(tset).U8(tquiet).U8(tgap).U8(retries);
  }
  // Records 0x40002 and 0x50001 that end every adapter and board list.
  Bytes& ConnRecords(std::uint32_t connTyp, std::uint32_t timeOut, std::uint32_t credits,
                     std::uint32_t pduSize) {
    Header(0x40002, 4, 16);
    for (int i = 0; i < 16; ++i) U32(connTyp);
    Header(0x50001, 24, 16);
    for (int i = 0; i < 16; ++i) U32(0).U32(0).U32(timeOut).U32(credits).U32(pduSize).U32(0);
    return *this;
  }

  std::vector<std::uint8_t> b;
};

// Overwrites bytes of an image at an offset (little-endian numbers).
inline void Put32(std::vector<std::uint8_t>& image, std::size_t offset, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) image.at(offset + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void Put16(std::vector<std::uint8_t>& image, std::size_t offset, std::uint32_t v) {
  image.at(offset) = static_cast<std::uint8_t>(v);
  image.at(offset + 1) = static_cast<std::uint8_t>(v >> 8);
}
inline void PutText(std::vector<std::uint8_t>& image, std::size_t offset, const char* text) {
  std::memcpy(&image.at(offset), text, std::strlen(text));
}

// The reset state of the two tables that end a block at base: projected
// entries all zero, routing entries zero with bConnType 1.
inline void ResetTables(std::vector<std::uint8_t>& image, std::size_t base) {
  for (std::size_t i = base; i < base + 1152; ++i) image.at(i) = 0;
  for (std::size_t i = 0; i < 16; ++i) image.at(base + 512 + 40 * i + 32) = 1;
}

}  // namespace golden
