// Reading and writing the device-file section of a parameter block, or one
// entry of a connection list, from a table of its keys in file order, with
// the rules these share (the profile rule, the rebuilt bus flags, the own
// address, one-character choices, elements with keys of their own, the
// entry lists and the two connection lists). Used by every block type's XML
// operations; the callers hold the XML lock.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/result_codes.h"
#include "params/bus_head.h"
#include "params/para_types.h"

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
  // One byte holding a character of `allowed`, or 0: taken only from a text
  // of exactly one allowed character (else the byte stays); written as that
  // one character, or an empty text for 0.
  kChar,
  // A child element with keys of its own (`elementKeys`, their offsets from
  // this key's offset; size: bytes of what they describe): read from the
  // first child of that name when there is one, written into it (appended
  // when missing).
  kElement,
  // kElement that an entry cannot do without: a missing one fails the read
  // there, the keys read before it keeping their values.
  kRequiredElement,
};

struct SectionKey {
  const char* name = nullptr;
  KeyKind kind = KeyKind::kI32;
  std::size_t offset = 0;  // in the block
  std::size_t size = 0;    // texts: bytes of the field (own address: of its text)
  const char* allowed = nullptr;            // kChar
  const SectionKey* elementKeys = nullptr;  // kElement, kRequiredElement
  std::size_t elementKeyCount = 0;
};

// The key of a child element described by keys (offsets within it).
template <std::size_t N>
constexpr SectionKey ElementKey(const char* name, std::size_t offset, std::size_t size,
                                const std::array<SectionKey, N>& keys, bool required = false) {
  return {name, required ? KeyKind::kRequiredElement : KeyKind::kElement, offset, size, nullptr,
          keys.data(), N};
}

// The same keys for a field group that stands `by` bytes further on.
template <std::size_t N>
constexpr std::array<SectionKey, N> ShiftKeys(const std::array<SectionKey, N>& keys, std::size_t by) {
  std::array<SectionKey, N> out = keys;
  for (SectionKey& key : out) key.offset += by;
  return out;
}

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

// An entry of a block's bytes as its struct (entries need not be aligned).
template <typename Entry>
Entry EntryAt(const std::uint8_t* bytes) {
  Entry e;
  std::memcpy(&e, bytes, sizeof e);
  return e;
}

// Entries that stand straight in a section as elements of one name ("Conn",
// "PlcTCPIP"), each with its Index (the walk of conn_lists.h), and how the
// writer tells an empty one, which it leaves out.
struct EntryList {
  const char* element = nullptr;
  std::span<const SectionKey> keys;  // of one entry, Index aside
  std::size_t firstEntry = 0;        // offset of entry 0 in the block
  std::size_t entrySize = 0;
  std::size_t count = 16;            // slots read and written, 0..count - 1
  std::size_t flagsOffset = 0;       // in the entry: the word whose own-address bit OwnAddress rules
  bool (*isUnused)(const std::uint8_t* entry, std::int32_t slot) = nullptr;
};

// The TSAP pair of an RFC_1006 entry and of an S5 connection, in file order:
// LenLoc, LenRem, Local, Rem, laid out LenLoc, Local (16 bytes), LenRem,
// Rem (16 bytes) from the pair's start.
inline constexpr std::size_t kTsapTextFieldSize = 16;
inline constexpr std::array<SectionKey, 4> kTsapPairKeys = {{
    {"LenLoc", KeyKind::kI32, 0},
    {"LenRem", KeyKind::kI32, 4 + kTsapTextFieldSize},
    {"Local", KeyKind::kTsap, 4, kTsapTextFieldSize},
    {"Rem", KeyKind::kTsap, 8 + kTsapTextFieldSize, kTsapTextFieldSize},
}};

struct SectionLayout {
  std::span<const SectionKey> keys;
  // Written after the keys, read after them too.
  std::span<const EntryList> entryLists;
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
// empty. Then the entry lists and the Projected and Routing lists, when the
// layout has them. TRL_ERR_XML_READ when a required element is missing (the
// keys after it are not read) or a list reader fails.
trl::Result ReadSectionKeys(const SectionLayout& layout, const TiXmlElement& section,
                            std::uint8_t* block);

// Writes the keys in table order, each updating its element or appending
// one, then the entry lists' used entries and the two lists when the layout
// has them. The first key or list that cannot be written ends with
// TRL_ERR_XML_WRITE.
trl::Result WriteSectionKeys(const SectionLayout& layout, TiXmlElement& section,
                             const std::uint8_t* block);

// The layout of a type's whole block with no keys yet: no bus flags, no
// Projected and Routing lists; the caller adds what its section holds.
SectionLayout PlainLayout(const ParaType& type);

// The readKeys and writeKeys hooks of a type whose section one layout
// describes (Layout gives it for the type's row).
template <SectionLayout (*Layout)(const ParaType&)>
trl::Result ReadLayoutKeys(const ParaType& type, const TiXmlElement& section, std::uint8_t* block) {
  return ReadSectionKeys(Layout(type), section, block);
}
template <SectionLayout (*Layout)(const ParaType&)>
trl::Result WriteLayoutKeys(const ParaType& type, TiXmlElement& section, const std::uint8_t* block) {
  return WriteSectionKeys(Layout(type), section, block);
}

// One entry list alone. The walk reads at most list.count entries; an entry
// whose read fails ends it there, with what was read before kept. The
// writer appends an entry element (Index first) for every used slot.
void ReadEntryList(const EntryList& list, const TiXmlElement& section, std::uint8_t* block);
trl::Result WriteEntryList(const EntryList& list, TiXmlElement& section, const std::uint8_t* block);

}  // namespace params
