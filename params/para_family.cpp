// The pattern that most parameter types follow for their seven operations;
// each row of para_types.h adds only its defaults, keys and records.
#include <tinyxml.h>

#include <cstring>
#include <vector>

#include "base/device_table.h"
#include "base/layer_paras_sink.h"
#include "params/conn_entries.h"
#include "params/device_file.h"
#include "params/device_slots.h"
#include "params/layer_para_record.h"
#include "params/para_types.h"

namespace params {
namespace {

// Creates a missing block as the get and write operations do: from the
// document, else from the defaults.
trl::Result EnsureBlock(const ParaType& type, std::int32_t devNr) {
  if (BlockSlot(devNr, type.code) != nullptr) return trl::TRL40_SUCCESS;
  std::uint8_t* block = NewBlock(devNr, type);
  if (block == nullptr) return trl::TRL_ERR_NO_MEMORY;
  if (type.readXml(type, devNr) != trl::TRL40_SUCCESS) type.defaultParas(type, block);
  return trl::TRL40_SUCCESS;
}

bool IsNegative(trl::Result r) { return static_cast<std::int32_t>(r) < 0; }

// A block's copy for the XML operations. Blocks may hold passwords (the
// teleservice types), so the copy is wiped when it goes.
class BlockCopy {
 public:
  explicit BlockCopy(std::size_t size) : m_Bytes(size) {}
  BlockCopy(const std::uint8_t* from, std::size_t size) : m_Bytes(from, from + size) {}
  ~BlockCopy() { Paras_Wipe(m_Bytes.data(), m_Bytes.size()); }
  BlockCopy(const BlockCopy&) = delete;
  BlockCopy& operator=(const BlockCopy&) = delete;
  std::uint8_t* data() { return m_Bytes.data(); }

 private:
  std::vector<std::uint8_t> m_Bytes;
};

}  // namespace

void PatternDefaults(const ParaType& type, std::uint8_t* block) {
  std::memset(block, 0, static_cast<std::size_t>(type.blockSize));
  if (type.lengthRule == LengthRule::kThreeSizes && type.blockSize >= kRouteTableBytes) {
    auto* routes = reinterpret_cast<RouteEntry(*)[kRouteCount]>(block + type.blockSize -
                                                                  kRouteTableBytes);
    Route_InitList(*routes);
  }
  if (type.defaults != nullptr) type.defaults(type, block);
}

trl::Result PatternLoad(const ParaType& type, std::int32_t devNr) {
  std::uint8_t* slot = BlockSlot(devNr, type.code);
  if (slot != nullptr) {
    type.defaultParas(type, slot);
    return trl::TRL40_SUCCESS;
  }
  std::uint8_t* block = NewBlock(devNr, type);
  if (block == nullptr) return trl::TRL_ERR_NO_MEMORY;
  if (type.readXml(type, devNr) != trl::TRL40_SUCCESS) type.defaultParas(type, block);
  return trl::TRL40_SUCCESS;
}

trl::Result PatternSet(const ParaType& type, std::int32_t devNr, const void* image,
                       std::int32_t length) {
  // The length is checked before anything is allocated, so a refused set
  // leaves the slot as it was.
  if (image == nullptr || !AcceptsLength(type, length)) return trl::TRL_ERR_BAD_PARAM;
  std::uint8_t* slot = BlockSlot(devNr, type.code);
  if (slot == nullptr) slot = NewBlock(devNr, type);
  if (slot == nullptr) return trl::TRL_ERR_NO_MEMORY;
  std::memmove(slot, image, static_cast<std::size_t>(length));
  // A short form leaves the tables out: they are zeroed (not reset).
  if (type.lengthRule == LengthRule::kThreeSizes && length < type.blockSize)
    std::memset(slot + length, 0, static_cast<std::size_t>(type.blockSize - length));

  LayerParasSink* stack = base::DeviceStack(static_cast<std::uint32_t>(devNr));
  if (stack != nullptr && WithoutInMemoryBit(Slot(devNr).devType) == type.code) {
    const trl::Result r = type.send(type, devNr, stack);
    if (IsNegative(r)) return r;
  }
  return trl::TRL40_SUCCESS;
}

trl::Result PatternGet(const ParaType& type, std::int32_t devNr, void* buffer,
                       std::int32_t length) {
  const trl::Result r = EnsureBlock(type, devNr);
  if (r != trl::TRL40_SUCCESS) return r;
  if (buffer == nullptr || !AcceptsLength(type, length)) return trl::TRL_ERR_BAD_PARAM;
  std::memcpy(buffer, BlockSlot(devNr, type.code), static_cast<std::size_t>(length));
  return trl::TRL40_SUCCESS;
}

trl::Result PatternSend(const ParaType& type, std::int32_t devNr, LayerParasSink* stack) {
  if (stack == nullptr || type.buildRecords == nullptr) return trl::TRL40_SUCCESS;
  const trl::Result r = EnsureBlock(type, devNr);
  if (r != trl::TRL40_SUCCESS) return r;
  LayerParaList list;
  type.buildRecords(type, BlockSlot(devNr, type.code), list);
  return stack->SetParas(list.data(), list.length());
}

trl::Result PatternReadXml(const ParaType& type, std::int32_t devNr) {
  const TiXmlElement* device = Tarlin_Xml_DeviceElement(devNr);
  if (device == nullptr) return trl::TRL_ERR_XML_READ;
  const TiXmlElement* section = device->FirstChildElement(type.section);
  if (section == nullptr) return trl::TRL_ERR_XML_READ;

  BlockCopy local(static_cast<std::size_t>(type.blockSize));
  type.defaultParas(type, local.data());
  if (type.readKeys != nullptr) {
    const trl::Result r = type.readKeys(type, *section, local.data());
    if (r != trl::TRL40_SUCCESS) return r;
  }
  return type.set(type, devNr, local.data(), type.blockSize);
}

trl::Result PatternWriteXml(const ParaType& type, std::int32_t devNr) {
  const trl::Result r = EnsureBlock(type, devNr);
  if (r != trl::TRL40_SUCCESS) return r;
  BlockCopy local(BlockSlot(devNr, type.code), static_cast<std::size_t>(type.blockSize));

  TiXmlElement* device = Tarlin_Xml_GetOrCreateDeviceElement(devNr);
  if (device == nullptr) return trl::TRL_ERR_XML_WRITE;
  TiXmlElement* section = device->FirstChildElement(type.section);

  // The keys go into a copy of the section, which takes the section's place
  // only when all of them were written: a section is never left half-written.
  // A section written anew loses its children only; its attributes belong to
  // whoever put them there.
  TiXmlElement copy(type.section);
  if (section != nullptr) {
    copy = *section;
    if (type.rewritesSection) copy.Clear();
  }
  if (type.writeKeys != nullptr && type.writeKeys(type, copy, local.data()) != trl::TRL40_SUCCESS)
    return trl::TRL_ERR_XML_WRITE;

  if (section != nullptr) {
    if (device->ReplaceChild(section, copy) == nullptr) return trl::TRL_ERR_XML_WRITE;
  } else if (device->InsertEndChild(copy) == nullptr) {
    return trl::TRL_ERR_XML_WRITE;
  }
  return trl::TRL40_SUCCESS;
}

}  // namespace params
