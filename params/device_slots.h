// The store's own part of each of the 256 device slots (device type, one
// block per parameter type, the XML document and its file time) and the XML
// lock. Internal to the parameter store: the API, the type operations and
// the device file code reach the slots through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/result_codes.h"
#include "params/para_types.h"

class TiXmlDocument;

namespace params {

// File time states besides a file's modification time.
inline constexpr std::int64_t kFileTimeNone = 0;     // file mode, nothing read yet
inline constexpr std::int64_t kFileTimeMemory = -1;  // memory copy newer than any file

struct DeviceSlot {
  DeviceSlot();
  ~DeviceSlot();
  DeviceSlot(const DeviceSlot&) = delete;
  DeviceSlot& operator=(const DeviceSlot&) = delete;

  // Guarded by the device lock.
  std::int32_t devType = kNoDevType;
  std::uint8_t* blocks[kParaTypeCount] = {};
  std::size_t blockSizes[kParaTypeCount] = {};  // bytes allocated, wiped when freed
  // Guarded by the XML lock (taken inside the device lock).
  std::unique_ptr<TiXmlDocument> document;
  std::int64_t fileTime = kFileTimeNone;
  std::int32_t optimize = 1;
  // Guarded by the device lock: the memory copy holds a change that a caller
  // made and no file has (a block stored, or a device type of its own set,
  // without the in-memory bit); a load or a save of the file clears it. What
  // the SCP open stores (blocks and device types with the bit) is no such
  // change.
  bool callerChange = false;
};

// Created by the start-up, destroyed by the clean-up.
bool CreateDeviceSlots();
void DestroyDeviceSlots();
bool DeviceSlotsExist();

// Every accessor requires existing slots and a valid device number.
DeviceSlot& Slot(std::int32_t devNr);
// The block slot of a parameter type (the in-memory bit ignored).
std::uint8_t*& BlockSlot(std::int32_t devNr, std::int32_t code);
// Allocates the type's block, zeroed, into its empty slot and keeps its size
// for the wipe when it is freed; null when memory runs out.
std::uint8_t* NewBlock(std::int32_t devNr, const ParaType& type);

// The one lock of all documents, files and the parameter path. Re-entrant;
// a leaf below the device locks.
std::recursive_mutex& XmlLock();

}  // namespace params

// The store's heap: every block is allocated and freed through these.
void* Paras_Malloc(std::size_t size);
void* Paras_Calloc(std::size_t count, std::size_t size);
void Paras_Free(void* p);
// Zeroes bytes that held secrets (the teleservice passwords) in a way the
// compiler keeps, before they are freed or go out of scope.
void Paras_Wipe(void* p, std::size_t size);

namespace params {

// Runs one operation of the store's interface: an exception from below (no
// memory for a text, a document node or a list) becomes TRL_ERR_NO_MEMORY
// and never reaches the caller.
template <class F>
trl::Result NoThrow(F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return trl::TRL_ERR_NO_MEMORY;
  }
}

// Holds the XML lock for a scope.
class XmlLockGuard {
 public:
  XmlLockGuard() { XmlLock().lock(); }
  ~XmlLockGuard() { XmlLock().unlock(); }
  XmlLockGuard(const XmlLockGuard&) = delete;
  XmlLockGuard& operator=(const XmlLockGuard&) = delete;
};

}  // namespace params
