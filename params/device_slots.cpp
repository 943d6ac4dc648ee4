/*
 * Owns the heap table of device slots and the XML lock, which live and die together, and hands out
 * references into them. Start-up must call CreateDeviceSlots before any accessor runs; the
 * accessors check this and their arguments by assert alone, so callers test DeviceSlotsExist and
 * the device number first. NewBlock fills a block slot, and destroying the table wipes and frees
 * what the slots hold.
 */
#include "params/device_slots.h"

#include "base/device_table.h"
#include "params/device_file.h"

#include <tinyxml.h>

#include <cassert>
#include <cstdlib>
#include <iterator>
#include <new>

namespace params {
namespace {

struct Slots {
  std::recursive_mutex xmlLock;
  DeviceSlot devices[256];
};

// Written only by start-up and clean-up, which run while no other thread
// uses the store.
Slots* g_Slots = nullptr;

}  // namespace

DeviceSlot::DeviceSlot() = default;

// A block may hold passwords (the teleservice types): none is freed unwiped.
DeviceSlot::~DeviceSlot() {
  for (std::size_t i = 0; i < std::size(blocks); ++i) {
    // The wipe needs the size NewBlock stored, and must come before the free, after which the
    // bytes may no longer be touched.
    if (blocks[i] != nullptr) Paras_Wipe(blocks[i], blockSizes[i]);
    Paras_Free(blocks[i]);
    blocks[i] = nullptr;
  }
}

bool CreateDeviceSlots() {
  // A second call keeps the existing table and its blocks; nothrow turns a lack of memory into
  // false.
  if (g_Slots == nullptr) g_Slots = new (std::nothrow) Slots;
  return g_Slots != nullptr;
}

void DestroyDeviceSlots() {
  delete g_Slots;
  g_Slots = nullptr;
}

bool DeviceSlotsExist() { return g_Slots != nullptr; }

DeviceSlot& Slot(std::int32_t devNr) {
  assert(g_Slots != nullptr && devNr >= 0 &&
         base::IsValidDevNr(static_cast<std::uint32_t>(devNr)));
  return g_Slots->devices[devNr];
}

std::uint8_t*& BlockSlot(std::int32_t devNr, std::int32_t code) {
  code = WithoutInMemoryBit(code);
  assert(code >= 0 && code < kParaTypeCount);
  return Slot(devNr).blocks[code];
}

std::uint8_t* NewBlock(std::int32_t devNr, const ParaType& type) {
  const std::int32_t code = WithoutInMemoryBit(type.code);
  assert(code >= 0 && code < kParaTypeCount && type.blockSize > 0);
  DeviceSlot& slot = Slot(devNr);
  assert(slot.blocks[code] == nullptr);
  const auto size = static_cast<std::size_t>(type.blockSize);
  auto* block = static_cast<std::uint8_t*>(Paras_Calloc(1, size));
  if (block == nullptr) return nullptr;
  slot.blocks[code] = block;
  // Pointer and size are set together, only after the allocation succeeded, so a failure leaves
  // the slot empty.
  slot.blockSizes[code] = size;
  return block;
}

std::recursive_mutex& XmlLock() {
  assert(g_Slots != nullptr);
  return g_Slots->xmlLock;
}

}  // namespace params

void* Paras_Malloc(std::size_t size) { return std::malloc(size); }
void* Paras_Calloc(std::size_t count, std::size_t size) { return std::calloc(count, size); }
void Paras_Free(void* p) { std::free(p); }

void Paras_Wipe(void* p, std::size_t size) {
  // Writes through volatile cannot be dropped as dead stores before a free.
  volatile std::uint8_t* bytes = static_cast<volatile std::uint8_t*>(p);
  for (std::size_t i = 0; bytes != nullptr && i < size; ++i) bytes[i] = 0;
}

void Tarlin_Xml_Lock(const char*, int, const char*) { params::XmlLock().lock(); }
void Tarlin_Xml_Unlock(const char*, int, const char*) { params::XmlLock().unlock(); }
