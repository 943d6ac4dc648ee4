#include "params/device_slots.h"

#include "base/device_table.h"
#include "params/device_file.h"

#include <tinyxml.h>

#include <cassert>
#include <cstdlib>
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

DeviceSlot::~DeviceSlot() {
  for (std::uint8_t*& block : blocks) {
    Paras_Free(block);
    block = nullptr;
  }
}

bool CreateDeviceSlots() {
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

std::recursive_mutex& XmlLock() {
  assert(g_Slots != nullptr);
  return g_Slots->xmlLock;
}

}  // namespace params

void* Paras_Malloc(std::size_t size) { return std::malloc(size); }
void* Paras_Calloc(std::size_t count, std::size_t size) { return std::calloc(count, size); }
void Paras_Free(void* p) { std::free(p); }

void Tarlin_Xml_Lock(const char*, int, const char*) { params::XmlLock().lock(); }
void Tarlin_Xml_Unlock(const char*, int, const char*) { params::XmlLock().unlock(); }
