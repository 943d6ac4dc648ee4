// Reading and writing the device-file section of an adapter or board block,
// or one connection entry of a connection-list block, from a table of its
// keys in file order, with the rules these share (the profile rule, the
// rebuilt bus flags, the own address, the two connection lists). Used by
// adapter_blocks, board_blocks and ethernet_blocks; the callers hold the XML
// lock.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result_codes.h"
#include "params/bus_head.h"

class TiXmlElement;

namespace params {

enum class KeyKind : std::uint8_t {
  kI32,         // number, 32 bits (signed or not: the file holds "%ld")
  kU16,         // number, low 16 bits, written unsigned
  kU8,          // number, low 8 bits, written unsigned
  kText,        // NUL-terminated text of size bytes
  kProfil,      // kI32 followed by the profile rule when the section has it
  kAdvancedPPI, // bit 1 of BusFlags, 0 or 1 in the file
  kAutoDetect,  // bit 8 of BusFlags (S7_ZV50), 0 or 1 in the file
  kOwnAddress,  // u32 in network byte order, a dotted quad in the file
  // A TSAP of size bytes kept as text: read from at most 31 characters, of
  // which the first size bytes are stored; written as its characters up to
  // the first zero byte.
  kTsap,
};

struct SectionKey {
  const char* name = nullptr;
  KeyKind kind = KeyKind::kI32;
  std::size_t offset = 0;  // in the block
  std::size_t size = 0;    // texts: bytes of the field (own address: of its text)
};

// The keys of the bus head, from which each section's table is joined.
inline constexpr std::array<SectionKey, 4> kHeadStartKeys = {{
    {"lTimeOut", KeyKind::kI32, offsetof(BusHead, lTimeOut)},
    {"bCredits", KeyKind::kU8, offsetof(BusHead, bCredits)},
    {"wMaxPDUSize", KeyKind::kU16, offsetof(BusHead, wMaxPDUSize)},
    {"ConnTyp", KeyKind::kI32, offsetof(BusHead, ConnTyp)},
}};
inline constexpr SectionKey kUseFlashParasKey = {"UseFlashParas", KeyKind::kI32,
                                                 offsetof(BusHead, UseFlashParas)};
inline constexpr SectionKey kAutoDetectKey = {"AutoDetect", KeyKind::kI32,
                                              offsetof(BusHead, AutoDetect)};
inline constexpr SectionKey kHsaKey = {"HSA", KeyKind::kI32, offsetof(BusHead, HSA)};
inline constexpr SectionKey kPgAdrKey = {"PGAdr", KeyKind::kI32, offsetof(BusHead, PGAdr)};
inline constexpr SectionKey kSingleMasterKey = {"SingleMaster", KeyKind::kI32,
                                                offsetof(BusHead, SingleMaster)};
inline constexpr SectionKey kMpiBaudKey = {"MPIBaud", KeyKind::kI32, offsetof(BusHead, MPIBaud)};
inline constexpr SectionKey kProfilKey = {"Profil", KeyKind::kProfil, offsetof(BusHead, Profil)};
inline constexpr std::array<SectionKey, 8> kTimingKeys = {{
    {"ttr", KeyKind::kI32, offsetof(BusHead, ttr)},
    {"tslot", KeyKind::kU16, offsetof(BusHead, tslot)},
    {"tmin", KeyKind::kU16, offsetof(BusHead, tmin)},
    {"tmax", KeyKind::kU16, offsetof(BusHead, tmax)},
    {"tset", KeyKind::kU8, offsetof(BusHead, tset)},
    {"tquiet", KeyKind::kU8, offsetof(BusHead, tquiet)},
    {"tgap", KeyKind::kU8, offsetof(BusHead, tgap)},
    {"retries", KeyKind::kU8, offsetof(BusHead, retries)},
}};
inline constexpr SectionKey kAdvancedPpiKey = {"AdvancedPPI", KeyKind::kAdvancedPPI,
                                               offsetof(BusHead, BusFlags)};
// S7_ZV50's second AutoDetect: a BusFlags bit, not the field at offset 24.
inline constexpr SectionKey kAutoDetectBitKey = {"AutoDetect", KeyKind::kAutoDetect,
                                                 offsetof(BusHead, BusFlags)};

// Joins single keys and arrays of keys into one table, in argument order.
constexpr std::array<SectionKey, 1> AsKeys(const SectionKey& key) { return {key}; }
template <std::size_t N>
constexpr const std::array<SectionKey, N>& AsKeys(const std::array<SectionKey, N>& keys) {
  return keys;
}
template <std::size_t... N>
constexpr std::array<SectionKey, (N + ...)> JoinKeyArrays(const std::array<SectionKey, N>&... parts) {
  std::array<SectionKey, (N + ...)> out{};
  auto at = out.begin();
  ((at = std::copy(parts.begin(), parts.end(), at)), ...);
  return out;
}
template <typename... Parts>
constexpr auto JoinKeys(const Parts&... parts) {
  return JoinKeyArrays(AsKeys(parts)...);
}

struct SectionLayout {
  std::span<const SectionKey> keys;
  std::size_t blockSize;
  std::size_t tablesOffset;  // the projected-connection table; the routing table follows it
  // The adapters' profile rule: a PPI profile read while the field at offset
  // 24 (flash parameters or auto-detect) is set becomes MPI.
  bool profileRule = false;
  // BusFlags is rebuilt from the file (all but S7_MPI_SER): 1, plus the
  // bits of the keys kAdvancedPPI and kAutoDetect that read non-zero.
  bool rebuildsBusFlags = true;
  // Flags word whose own-address bit a failed or empty OwnAddress clears.
  std::size_t flagsOffset = 0;
  // A block section ends with the Projected and Routing lists; a
  // connection entry has none.
  bool hasLists = true;
};

// Reads the keys into the block, which holds the type's defaults: a missing
// or malformed number keeps its default, a missing text leaves the field
// empty. Then the Projected and Routing lists, when the layout has them.
// TRL_ERR_XML_READ when a list reader fails.
trl::Result ReadSectionKeys(const SectionLayout& layout, const TiXmlElement& section,
                            std::uint8_t* block);

// Writes the keys in table order, each updating its element or appending
// one, then rewrites the two lists when the layout has them. The first key or
// list that cannot be written ends with TRL_ERR_XML_WRITE.
trl::Result WriteSectionKeys(const SectionLayout& layout, TiXmlElement& section,
                             const std::uint8_t* block);

}  // namespace params
