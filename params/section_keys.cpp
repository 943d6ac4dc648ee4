/*
 * Converts parameter blocks between raw bytes and XML sections, driven by the key tables in a
 * SectionLayout. ReadSectionKeys and WriteSectionKeys go through a layout in the same order:
 * single keys, entry lists, then the projected and routing tables. Child elements and list entries
 * get a small layout of their own and pass through the same two functions, so offsets count from
 * the start of the child or entry. The block should hold its defaults before reading, since much
 * of what the section lacks keeps its value. An error returns at once and leaves in place what was
 * stored or added so far.
 */
#include "params/section_keys.h"

#include <cstring>

#include "base/host_address.h"
#include "params/bus_head.h"
#include "params/conn_entries.h"
#include "params/conn_lists.h"
#include "params/device_slots.h"
#include "params/layer_para_record.h"
#include "params/xml_values.h"

#include <tinyxml.h>

namespace params {

namespace {

// On reading it marks a text that gave no address; on writing it counts as no address, just as 0
// does.
constexpr std::uint32_t kNoAddress = 0xFFFFFFFFu;
constexpr std::size_t kTextBuffer = 260;          // the longest text field is far below
constexpr std::int32_t kProfilePpi = 5;
constexpr std::int32_t kProfileMpi = 0;
constexpr std::size_t kTsapTextSize = 32;         // 31 characters and the terminator
// The buffer is much wider than the one character wanted so that a longer text is recognised:
// "None" cut to its first character would pass for the choice "N".
constexpr std::size_t kCharTextSize = 256;        // a choice is read from up to 255 characters

// The blocks are byte-packed and handed over as plain bytes, so a field may be unaligned; memcpy
// works at any address, where reading through a cast pointer would be undefined.
std::int32_t LoadI32(const std::uint8_t* block, std::size_t offset) {
  std::int32_t v;
  std::memcpy(&v, block + offset, sizeof v);
  return v;
}
void StoreI32(std::uint8_t* block, std::size_t offset, std::int32_t v) {
  std::memcpy(block + offset, &v, sizeof v);
}
std::uint16_t LoadU16(const std::uint8_t* block, std::size_t offset) {
  std::uint16_t v;
  std::memcpy(&v, block + offset, sizeof v);
  return v;
}

// A 4-byte key at offset 126 of a 128-byte entry does not fit, since 130 > 128. The reader skips
// such a key, while the writer fails on it.
bool Fits(const SectionLayout& layout, const SectionKey& key, std::size_t width) {
  return key.offset + width <= layout.blockSize;
}

// Gives the bytes taken in the block, not the length of the text. The default of 4 also covers
// kOwnAddress, whose key.size limits its text only, so a new kind of another width needs its own
// case.
std::size_t WidthOf(const SectionKey& key) {
  switch (key.kind) {
    case KeyKind::kU16: return 2;
    case KeyKind::kU8: return 1;
    case KeyKind::kText:
    case KeyKind::kTsap: return key.size;
    case KeyKind::kAdvancedPPI:
    case KeyKind::kAutoDetect: return 0;  // a bit of BusFlags, not a field of its own
    case KeyKind::kChar: return 1;
    case KeyKind::kElement:
    case KeyKind::kRequiredElement: return key.size;
    default: return 4;
  }
}

// The layout of a child element's keys, within its own bytes.
SectionLayout ElementLayout(const SectionKey& key) {
  SectionLayout layout;
  layout.keys = std::span<const SectionKey>(key.elementKeys, key.elementKeyCount);
  layout.blockSize = key.size;
  // If this were on, the flag rebuild in ReadSectionKeys could overwrite the child's own bytes at
  // the BusFlags offset.
  layout.rebuildsBusFlags = false;
  layout.hasLists = false;
  return layout;
}

// The layout of one entry of a list, within the entry's bytes.
SectionLayout EntryLayout(const EntryList& list) {
  SectionLayout layout;
  layout.keys = list.keys;
  layout.blockSize = list.entrySize;
  layout.rebuildsBusFlags = false;
  // Counts from the start of the entry, so an own-address key clears the flag of its own entry and
  // of no other.
  layout.flagsOffset = list.flagsOffset;
  layout.hasLists = false;
  return layout;
}

// For PlcISO this is 2128 + 16 * 128 = 4176, within the 5360 bytes of its block.
bool EntryFits(const SectionLayout& layout, const EntryList& list) {
  return list.firstEntry + list.count * list.entrySize <= layout.blockSize;
}

// The bus flags of a bus head, 0 when the block holds none.
std::uint32_t BusFlagsOf(const SectionLayout& layout, const std::uint8_t* block) {
  if (offsetof(BusHead, BusFlags) + 4 > layout.blockSize) return 0;
  return static_cast<std::uint32_t>(LoadI32(block, offsetof(BusHead, BusFlags)));
}

bool TablesFit(const SectionLayout& layout) {
  return layout.tablesOffset + kConnTablesSize <= layout.blockSize;
}

}  // namespace

// The order of the keys matters twice: kProfil looks at the AutoDetect field and kOwnAddress
// changes the flags word, so a key that fills either of them has to come earlier in the table.
trl::Result ReadSectionKeys(const SectionLayout& layout, const TiXmlElement& section,
                            std::uint8_t* block) {
  // Both bits are collected during the loop and stored together after it; without rebuildsBusFlags
  // they are dropped.
  bool advancedPpi = false;
  bool autoDetect = false;
  for (const SectionKey& key : layout.keys) {
    if (!Fits(layout, key, WidthOf(key))) continue;
    std::uint8_t* field = block + key.offset;
    switch (key.kind) {
      case KeyKind::kI32:
      case KeyKind::kProfil: {
        // Starting from the block's value lets a number that the section does not supply keep its
        // default.
        std::int32_t v = LoadI32(block, key.offset);
        Tarlin_Xml_GetLong(&section, key.name, &v);
        // Profile 5 becomes 0 when the AutoDetect field is set, even if the 5 was already in the
        // block. The field is tested here, not the BusFlags bit that kAutoDetect sets.
        if (key.kind == KeyKind::kProfil && layout.profileRule && v == kProfilePpi &&
            LoadI32(block, offsetof(BusHead, AutoDetect)) != 0) {
          v = kProfileMpi;
        }
        StoreI32(block, key.offset, v);
        break;
      }
      case KeyKind::kU16: {
        std::uint16_t v = LoadU16(block, key.offset);
        Tarlin_Xml_GetShort(&section, key.name, &v);
        std::memcpy(field, &v, sizeof v);
        break;
      }
      case KeyKind::kU8:
        Tarlin_Xml_GetByte(&section, key.name, field);
        break;
      case KeyKind::kText: {
        // Texts include the teleservice passwords: the copy on the stack is
        // wiped, not left behind.
        char text[kTextBuffer] = {};
        const std::size_t size = key.size < kTextBuffer ? key.size : kTextBuffer;
        Tarlin_Xml_GetString(&section, key.name, text, size);
        // Clearing the whole field removes the rest of a longer earlier text. Unlike a number, a
        // text is not seeded from the block, so the old value never survives.
        std::memset(field, 0, key.size);
        std::memcpy(field, text, size);
        Paras_Wipe(text, sizeof text);
        break;
      }
      case KeyKind::kChar: {
        char text[kCharTextSize] = {};
        Tarlin_Xml_GetString(&section, key.name, text, sizeof text);
        // strchr also finds the terminator, so an empty text needs its own test. A text that is
        // refused leaves the field as it was.
        if (text[0] != '\0' && text[1] == '\0' && key.allowed != nullptr &&
            std::strchr(key.allowed, text[0]) != nullptr)
          *field = static_cast<std::uint8_t>(text[0]);
        break;
      }
      case KeyKind::kElement:
      case KeyKind::kRequiredElement: {
        const TiXmlElement* child = section.FirstChildElement(key.name);
        if (child == nullptr) {
          // An optional child may be missing and its bytes then keep their defaults; a missing
          // required child fails the whole element or entry.
          if (key.kind == KeyKind::kRequiredElement) return trl::TRL_ERR_XML_READ;
          break;
        }
        // The field becomes the child's block, limited to key.size bytes, so nested keys cannot
        // reach past it.
        const trl::Result r = ReadSectionKeys(ElementLayout(key), *child, field);
        if (r != trl::TRL40_SUCCESS) return r;
        break;
      }
      case KeyKind::kAdvancedPPI:
      case KeyKind::kAutoDetect: {
        // Starts from 0 rather than from the block, so a missing key switches the bit off.
        std::int32_t v = 0;
        Tarlin_Xml_GetLong(&section, key.name, &v);
        (key.kind == KeyKind::kAdvancedPPI ? advancedPpi : autoDetect) = v != 0;
        break;
      }
      case KeyKind::kTsap: {
        char text[kTsapTextSize] = {};
        Tarlin_Xml_GetString(&section, key.name, text, sizeof text);
        std::memset(field, 0, key.size);
        // The field need not end in a terminator: 16 characters fill a 16-byte field completely,
        // and further ones are cut off.
        std::memcpy(field, text, key.size < sizeof text ? key.size : sizeof text);
        break;
      }
      case KeyKind::kOwnAddress: {
        char text[kTextBuffer] = {};
        Tarlin_Xml_GetString(&section, key.name, text, key.size < kTextBuffer ? key.size : kTextBuffer);
        bool given = false;
        if (text[0] != '\0') {
          const std::uint32_t address = Tarlin_Xml_ParseIpv4(text);
          std::memcpy(field, &address, sizeof address);
          given = address != kNoAddress;
        }
        // Without a readable address the own-address flag must not stay set. An empty text leaves
        // the stored address alone, whereas an unreadable one has already replaced it with
        // kNoAddress.
        if (!given && layout.flagsOffset + 4 <= layout.blockSize) {
          const std::int32_t flags = LoadI32(block, layout.flagsOffset);
          StoreI32(block, layout.flagsOffset,
                   static_cast<std::int32_t>(static_cast<std::uint32_t>(flags) & ~kTcpipFlagOwnAddress));
        }
        break;
      }
    }
  }
  // The word is built anew, so bits it held before that are not among these three are lost.
  if (layout.rebuildsBusFlags && offsetof(BusHead, BusFlags) + 4 <= layout.blockSize) {
    std::uint32_t busFlags = kBusFlagFromFile;
    if (advancedPpi) busFlags |= kBusFlagAdvancedPPI;
    if (autoDetect) busFlags |= kBusFlagAutoDetect;
    StoreI32(block, offsetof(BusHead, BusFlags), static_cast<std::int32_t>(busFlags));
  }
  for (const EntryList& list : layout.entryLists) {
    if (!EntryFits(layout, list)) return trl::TRL_ERR_XML_READ;
    // Returns no result: an entry that cannot be read does not fail the section.
    ReadEntryList(list, section, block);
  }

  if (!layout.hasLists) return trl::TRL40_SUCCESS;
  if (!TablesFit(layout)) return trl::TRL_ERR_XML_READ;
  // Both tables are read into copies and go back only when both lists succeeded, so a failure
  // leaves the block's tables unchanged. The copies also give the list readers properly typed
  // arrays instead of raw bytes.
  ProjectedConnEntry projected[kProjConnCount];
  RouteEntry routing[kRouteCount];
  std::memcpy(projected, block + layout.tablesOffset, kProjConnTableSize);
  std::memcpy(routing, block + layout.tablesOffset + kProjConnTableSize, kRouteTableSize);
  if (Tarlin_Xml_ReadProjConnList(&section, projected) != trl::TRL40_SUCCESS ||
      Tarlin_Xml_ReadRouteList(&section, routing) != trl::TRL40_SUCCESS) {
    return trl::TRL_ERR_XML_READ;
  }
  std::memcpy(block + layout.tablesOffset, projected, kProjConnTableSize);
  std::memcpy(block + layout.tablesOffset + kProjConnTableSize, routing, kRouteTableSize);
  return trl::TRL40_SUCCESS;
}

trl::Result WriteSectionKeys(const SectionLayout& layout, TiXmlElement& section,
                             const std::uint8_t* block) {
  const std::uint32_t busFlags = BusFlagsOf(layout, block);
  for (const SectionKey& key : layout.keys) {
    // Stricter than reading: a key outside the block fails the section, as there is no value to
    // write for it.
    if (!Fits(layout, key, WidthOf(key))) return trl::TRL_ERR_XML_WRITE;
    const std::uint8_t* field = block + key.offset;
    // Stays null unless a case succeeds; the test after the switch turns that into an error, so
    // each new kind has to set it.
    TiXmlElement* written = nullptr;
    switch (key.kind) {
      case KeyKind::kI32:
      case KeyKind::kProfil:
        written = Tarlin_Xml_SetNumber(&section, key.name, LoadI32(block, key.offset));
        break;
      case KeyKind::kU16:
        written = Tarlin_Xml_SetNumber(&section, key.name, LoadU16(block, key.offset));
        break;
      case KeyKind::kU8:
        written = Tarlin_Xml_SetNumber(&section, key.name, *field);
        break;
      case KeyKind::kText: {
        // A caller may have filled the whole field without a terminator: as
        // every reader of the field, take at most size - 1 characters.
        char text[kTextBuffer] = {};
        const std::size_t size = key.size < kTextBuffer ? key.size : kTextBuffer;
        // With a size of 0 the subtraction would wrap to a huge length. A 64-byte field gives at
        // most 63 characters, and the zeroed buffer supplies the terminator.
        if (size > 0) std::memcpy(text, field, size - 1);
        written = Tarlin_Xml_SetString(&section, key.name, text);
        Paras_Wipe(text, sizeof text);
        break;
      }
      case KeyKind::kChar: {
        // A field of 0 is written as an empty text, which the reader refuses, keeping the block's
        // value.
        const char text[2] = {static_cast<char>(*field), '\0'};
        written = Tarlin_Xml_SetString(&section, key.name, text);
        break;
      }
      case KeyKind::kElement:
      case KeyKind::kRequiredElement: {
        // An existing child is reused, so writing the same section again does not add a second
        // one.
        TiXmlElement* child = section.FirstChildElement(key.name);
        if (child == nullptr) child = Tarlin_Xml_AddElement(&section, key.name);
        if (child != nullptr && WriteSectionKeys(ElementLayout(key), *child, field) == trl::TRL40_SUCCESS)
          written = child;
        break;
      }
      case KeyKind::kTsap: {
        char text[kTsapTextSize] = {};
        // Unlike kText, the full field counts: all 16 bytes of a 16-byte field are copied and
        // text[16] remains the terminator. Fields of 32 bytes or more are cut to 31.
        std::memcpy(text, field, key.size < sizeof text ? key.size : sizeof text - 1);
        written = Tarlin_Xml_SetString(&section, key.name, text);
        break;
      }
      case KeyKind::kAdvancedPPI:
        // The number comes from the BusFlags bit, the counterpart of the rebuild on reading; a
        // block too small for a bus head gives 0.
        written = Tarlin_Xml_SetNumber(&section, key.name, (busFlags & kBusFlagAdvancedPPI) ? 1 : 0);
        break;
      case KeyKind::kAutoDetect:
        written = Tarlin_Xml_SetNumber(&section, key.name, (busFlags & kBusFlagAutoDetect) ? 1 : 0);
        break;
      // The continue below goes on with the next key and so bypasses the null test after the
      // switch, which would otherwise report an error.
      case KeyKind::kOwnAddress: {
        std::uint32_t address;
        std::memcpy(&address, field, sizeof address);
        // No address: the key is left as it is in the file.
        if (address == 0 || address == kNoAddress) continue;
        written = Tarlin_Xml_SetString(&section, key.name, base::DottedAddressText(address).c_str());
        break;
      }
    }
    if (!written) return trl::TRL_ERR_XML_WRITE;
  }
  for (const EntryList& list : layout.entryLists) {
    // Unlike on reading, one entry that cannot be written fails the whole section.
    if (!EntryFits(layout, list) || WriteEntryList(list, section, block) != trl::TRL40_SUCCESS)
      return trl::TRL_ERR_XML_WRITE;
  }

  if (!layout.hasLists) return trl::TRL40_SUCCESS;
  if (!TablesFit(layout)) return trl::TRL_ERR_XML_WRITE;
  ProjectedConnEntry projected[kProjConnCount];
  RouteEntry routing[kRouteCount];
  std::memcpy(projected, block + layout.tablesOffset, kProjConnTableSize);
  std::memcpy(routing, block + layout.tablesOffset + kProjConnTableSize, kRouteTableSize);
  if (Tarlin_Xml_WriteProjConnList(&section, projected) != trl::TRL40_SUCCESS ||
      Tarlin_Xml_WriteRouteList(&section, routing) != trl::TRL40_SUCCESS) {
    return trl::TRL_ERR_XML_WRITE;
  }
  return trl::TRL40_SUCCESS;
}

// Keys, entry lists and tables are left for the caller to add, as LayoutOf does for the connection
// blocks; the bus flags and tables stay off unless switched on.
SectionLayout PlainLayout(const ParaType& type) {
  SectionLayout layout;
  layout.blockSize = static_cast<std::size_t>(type.blockSize);
  layout.rebuildsBusFlags = false;
  layout.hasLists = false;
  return layout;
}

// Does not check that the list fits the block; ReadSectionKeys does so beforehand, and any other
// caller has to as well. Slot 2 of PlcTCPIP is read to 80 + 2 * 128 = 336.
void ReadEntryList(const EntryList& list, const TiXmlElement& section, std::uint8_t* block) {
  const SectionLayout layout = EntryLayout(list);
  Tarlin_Xml_ReadEntries(
      &section, list.element,
      [&](const TiXmlElement& e, int slot) {
        return ReadSectionKeys(layout, e, block + list.firstEntry +
                                              static_cast<std::size_t>(slot) * list.entrySize) ==
               trl::TRL40_SUCCESS;
      },
      static_cast<int>(list.count));
}

// Removes nothing: an element already in the section for a slot that has since become unused is
// not touched here.
trl::Result WriteEntryList(const EntryList& list, TiXmlElement& section, const std::uint8_t* block) {
  const SectionLayout layout = EntryLayout(list);
  for (std::size_t slot = 0; slot < list.count; ++slot) {
    const std::uint8_t* entry = block + list.firstEntry + slot * list.entrySize;
    if (list.isUnused != nullptr && list.isUnused(entry, static_cast<std::int32_t>(slot))) continue;
    // The entry carries its slot number, so gaps survive: if only slot 5 is used, one entry with
    // index 5 is written and read back into slot 5.
    TiXmlElement* e = Tarlin_Xml_AddIndexedEntry(&section, list.element, static_cast<int>(slot));
    if (e == nullptr || WriteSectionKeys(layout, *e, entry) != trl::TRL40_SUCCESS)
      return trl::TRL_ERR_XML_WRITE;
  }
  return trl::TRL40_SUCCESS;
}

}  // namespace params
