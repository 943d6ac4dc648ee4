/*
 * Carries out the store's calls on parameter blocks and on the device type. The block operations
 * check their arguments, find the type's row through Row and run the row's function inside
 * params::NoThrow. Where both locks are taken, the device lock comes before the XML lock, an order
 * that new code must keep to rule out a deadlock. The calls nest: TRL_SetParas holds both locks
 * while TRL_WriteParas takes them again, so the locks have to allow a second entry by the same
 * thread.
 */
#include "params/param_store.h"

#include <cinttypes>

#include "base/device_table.h"
#include "base/trace.h"
#include "params/device_file.h"
#include "params/device_slots.h"
#include "params/para_types.h"
#include "params/store_build.h"

using params::FindParaType;
using params::ParaType;
using params::Slot;

namespace {

// A negative number turns into one far above the table.
bool ValidDevNr(std::int32_t devNr) {
  return base::IsValidDevNr(static_cast<std::uint32_t>(devNr));
}

// The codes a set accepts: 0..21 but 8 and 16, and with the in-memory bit
// the types that have an in-memory form (the teleservice types 41 and 42
// only on a set).
bool AcceptedCode(std::int32_t code, bool isSet) {
  // Clearing the bit leaves a negative code negative, and it would then pass the upper limit
  // below.
  if (code < 0) return false;
  const std::int32_t base = params::WithoutInMemoryBit(code);
  if (base >= params::kParaTypeCount || base == 8 || base == 16) return false;
  if ((code & params::kInMemoryBit) == 0) return true;
  // With the bit set, 33 to 39, 49 and 50 pass here; 32, which is type 0 with the bit, does not.
  if ((base >= params::kS7Tcpip && base <= params::kS7MpiSer) || base == params::kS7Zv50 ||
      base == params::kS7Cifx)
    return true;
  return isSet && (base == params::kS7TsAt || base == params::kS7TsTapi);
}

// The row of an accepted code that this build carries, else null.
const ParaType* Row(std::int32_t code, bool isSet) {
  return AcceptedCode(code, isSet) ? FindParaType(code) : nullptr;
}

std::uint32_t U(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// Pointers are traced in eight hex digits, as the trace has always shown them.
unsigned PointerText(const void* p) {
  // On a 64-bit platform this keeps the low 32 bits, which fit the eight digits.
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p));
}

bool Wanted(std::int32_t devNr, std::uint32_t level) {
  if constexpr (params::kCommBuild)
    return trace::DeviceLineWanted(U(devNr), trace::kAllMasks, level);
  return false;
}

constexpr std::uint32_t kEntry = trace::kLevelApiEntry;
constexpr std::uint32_t kExit = trace::kLevelApiExit;
constexpr std::uint32_t kDevTypeLevel = 0x800;  // TRL_GetDevType traces only with this bit too

bool WantedGetDevType(std::int32_t devNr, std::uint32_t level) {
  return Wanted(devNr, level) && (trace::g_Trace.levelMask & kDevTypeLevel) != 0;
}

// Only the communication DLL's build traces the API calls: with no module
// bit the line is never wanted.
constexpr std::uint32_t kApiModules = params::kCommBuild ? trace::kAllMasks : 0;

// In file mode, on a device without an open stack, a fetch rebuilds the
// device from its document (reloaded first when the file changed on disk).
void RefreshFromFile(std::int32_t devNr) {
  // Both callers hold the device lock and the XML lock. The result of ReadDevice is dropped, so
  // after a failed reload the fetch goes on with what the slot holds.
  if (base::DeviceStack(U(devNr)) == nullptr && Slot(devNr).fileTime != params::kFileTimeMemory)
    ReadDevice(devNr);
}

}  // namespace

// Changes the block but does not write the document. The row's set may also send the block to the
// device's open stack, still under the device lock.
trl::Result Paras_StoreByType(std::int32_t devNr, std::int32_t paraType, const void* para,
                              std::int32_t len) {
  if (!ValidDevNr(devNr)) return trl::TRL_ERR_BAD_DEVNR;
  const ParaType* row = Row(paraType, true);
  if (row == nullptr) return trl::TRL_ERR_BAD_PARATYPE;
  // A negative length gets past this test and is left to the row's set, where PatternSet refuses
  // it through AcceptsLength.
  if (para == nullptr || len == 0) return trl::TRL_ERR_BAD_PARAM;
  if (!params::DeviceSlotsExist()) return trl::TRL_ERR_NOT_INITIALISED;
  return params::NoThrow([&] {
    base::DeviceLockGuard device(U(devNr));
    return row->set(*row, devNr, para, len);
  });
}

trl::Result Paras_LoadByType(std::int32_t devNr, std::int32_t paraType) {
  if (!ValidDevNr(devNr)) return trl::TRL_ERR_BAD_DEVNR;
  const ParaType* row = Row(paraType, false);
  if (row == nullptr) return trl::TRL_ERR_BAD_PARATYPE;
  if (!params::DeviceSlotsExist()) return trl::TRL_ERR_NOT_INITIALISED;
  return params::NoThrow([&] {
    base::DeviceLockGuard device(U(devNr));
    // PatternLoad reads the document when the block is missing, hence the second lock.
    params::XmlLockGuard xml;
    return row->load(*row, devNr);
  });
}

trl::Result TRL_SetParas(std::int32_t devNr, std::int32_t paraType, const void* para,
                         std::int32_t len) {
  trace::DevLine(U(devNr), kApiModules, kEntry,
                 "TRL_SetParas( DevNr=%d, ParaType=%d, Para=%08X, Len=%d )", devNr, paraType,
                 PointerText(para), len);
  trl::Result r = trl::TRL40_SUCCESS;
  if (!ValidDevNr(devNr)) {
    r = trl::TRL_ERR_BAD_DEVNR;
  } else if (!params::DeviceSlotsExist()) {
    r = trl::TRL_ERR_NOT_INITIALISED;
  } else {
    r = params::NoThrow([&] {
      base::DeviceLockGuard device(U(devNr));
      // The type, pointer and length are checked in this call, so a bad one ends up in stored and
      // the document stays as it was.
      const trl::Result stored = Paras_StoreByType(devNr, paraType, para, len);
      params::XmlLockGuard xml;
      // Code 34 fills the block of type 2 and stops here; code 2 goes on to the document. A
      // negative result from the stack stops here too, although PatternSet has already changed the
      // block.
      if (stored == trl::TRL40_SUCCESS && (paraType & params::kInMemoryBit) == 0) {
        Slot(devNr).callerChange = true;
        Tarlin_Xml_MarkChanged(devNr);
        // Writes the block just stored, so it has to follow the store. The caller gets the store's
        // result, not this one.
        TRL_WriteParas(devNr, paraType);
      }
      return stored;
    });
  }
  trace::DevLine(U(devNr), kApiModules, kExit,
                 "TRL_SetParas( DevNr=%d, ParaType=%d, Para=%08X, Len=%d ) ==> %08X", devNr,
                 paraType, PointerText(para), len, r);
  return r;
}

trl::Result TRL_GetParas(std::int32_t devNr, std::int32_t paraType, void* para, std::int32_t len) {
  trace::DevLine(U(devNr), kApiModules, kEntry,
                 "TRL_GetParas( DevNr=%d, ParaType=%d, Para=%08X, Len=%d )", devNr, paraType,
                 PointerText(para), len);
  trl::Result r = trl::TRL40_SUCCESS;
  const ParaType* row = Row(paraType, false);
  // The first test that fails sets the result, so a bad device number hides a bad type.
  if (!ValidDevNr(devNr)) {
    r = trl::TRL_ERR_BAD_DEVNR;
  } else if (row == nullptr) {
    r = trl::TRL_ERR_BAD_PARATYPE;
  } else if (para == nullptr || len == 0) {
    r = trl::TRL_ERR_BAD_PARAM;
  } else if (!params::DeviceSlotsExist()) {
    r = trl::TRL_ERR_NOT_INITIALISED;
  } else {
    r = params::NoThrow([&] {
      base::DeviceLockGuard device(U(devNr));
      params::XmlLockGuard xml;
      // Must come before the get, which looks up the block itself and so copies the values as they
      // are after a reload.
      RefreshFromFile(devNr);
      return row->get(*row, devNr, para, len);
    });
  }
  trace::DevLine(U(devNr), kApiModules, kExit,
                 "TRL_GetParas( DevNr=%d, ParaType=%d, Para=%08X, Len=%d ) ==> %08X", devNr,
                 paraType, PointerText(para), len, r);
  return r;
}

trl::Result TRL_SetDevType(std::int32_t devNr, std::int32_t devType) {
  trace::DevLine(U(devNr), kApiModules, kEntry, "TRL_SetDevType( DevNr=%d, DevType=%d )", devNr,
                 devType);
  trl::Result r = trl::TRL40_SUCCESS;
  if (!ValidDevNr(devNr)) {
    // The value -1 passes both tests (without the bit it is -33) and stores "no type". The highest
    // code that passes is 53, which is 21 with the bit; 54 gives 22.
    r = trl::TRL_ERR_BAD_DEVNR;
  } else if (devType < -1 || params::WithoutInMemoryBit(devType) >= params::kParaTypeCount) {
    r = trl::TRL_ERR_BAD_PARAM;
  } else if (!params::DeviceSlotsExist()) {
    r = trl::TRL_ERR_NOT_INITIALISED;
  } else {
    // The open-stack test under the device lock: an open cannot slip in
    // between the test and the change.
    r = params::NoThrow([&] {
      base::DeviceLockGuard device(U(devNr));
      if (base::DeviceStack(U(devNr)) != nullptr) return trl::TRL_ERR_DEVICE_OPEN;
      Slot(devNr).devType = devType;
      if (devType >= 0 && (devType & params::kInMemoryBit) == 0) Slot(devNr).callerChange = true;
      params::XmlLockGuard xml;
      Tarlin_Xml_MarkChanged(devNr);
      // Gets the device number alone, so the slot must hold the new type before this call.
      Tarlin_Xml_WriteDevType(devNr);
      return trl::TRL40_SUCCESS;
    });
  }
  trace::DevLine(U(devNr), kApiModules, kExit, "TRL_SetDevType( DevNr=%d, DevType=%d ) ==> %08X",
                 devNr, devType, r);
  return r;
}

// The return value carries either the type as stored, in-memory bit included, or an error code in
// its place.
std::int32_t TRL_GetDevType(std::int32_t devNr) {
  if (WantedGetDevType(devNr, kEntry))
    trace::TrcPrintf(trace::DeviceMask(U(devNr)), trace::kAllMasks, kEntry,
                     "TRL_GetDevType( DevNr=%d )", devNr);
  std::int32_t type = params::kNoDevType;
  if (!ValidDevNr(devNr)) {
    type = static_cast<std::int32_t>(trl::TRL_ERR_BAD_DEVNR);
  } else if (!params::DeviceSlotsExist()) {
    type = static_cast<std::int32_t>(trl::TRL_ERR_NOT_INITIALISED);
  } else {
    // Taken outside NoThrow so that the lock still covers the read of devType below, whether or
    // not the refresh worked.
    base::DeviceLockGuard device(U(devNr));
    // A failed refresh leaves the type as the device holds it.
    params::NoThrow([&] {
      params::XmlLockGuard xml;
      RefreshFromFile(devNr);
      return trl::TRL40_SUCCESS;
    });
    type = Slot(devNr).devType;
  }
  if (WantedGetDevType(devNr, kExit))
    trace::TrcPrintf(trace::DeviceMask(U(devNr)), trace::kAllMasks, kExit,
                     "TRL_GetDevType( DevNr=%d ) ==> %d", devNr, type);
  return type;
}

// The checks and locks that TRL_ReadParas and TRL_WriteParas share: device
// lock, then XML lock, as every API operation takes them.
namespace {
// Calls op with a row that is known to exist and with both locks held, so op needs no checks or
// locks of its own.
template <typename Op>
trl::Result RunSectionOp(std::int32_t devNr, std::int32_t paraType, Op op) {
  const ParaType* row = Row(paraType, false);
  if (!ValidDevNr(devNr)) return trl::TRL_ERR_BAD_DEVNR;
  if (row == nullptr) return trl::TRL_ERR_BAD_PARATYPE;
  if (!params::DeviceSlotsExist()) return trl::TRL_ERR_NOT_INITIALISED;
  return params::NoThrow([&] {
    base::DeviceLockGuard device(U(devNr));
    params::XmlLockGuard xml;
    return op(*row);
  });
}
}  // namespace

// With the pattern operations a read ends in the row's set: it replaces the block and, on an open
// device of this type, sends the new values to the stack.
trl::Result TRL_ReadParas(std::int32_t devNr, std::int32_t paraType) {
  trace::DevLine(U(devNr), kApiModules, kEntry, "TRL_ReadParas( DevNr=%d, ParaType=%d )", devNr,
                 paraType);
  const trl::Result r =
      RunSectionOp(devNr, paraType, [&](const ParaType& row) { return row.readXml(row, devNr); });
  trace::DevLine(U(devNr), kApiModules, kExit, "TRL_ReadParas( DevNr=%d, ParaType=%d ) ==> %08X",
                 devNr, paraType, r);
  return r;
}

// The in-memory bit makes no difference here: 34 writes the same section as 2. That is why
// TRL_SetParas tests the bit before it calls.
trl::Result TRL_WriteParas(std::int32_t devNr, std::int32_t paraType) {
  trace::DevLine(U(devNr), kApiModules, kEntry, "TRL_WriteParas( DevNr=%d, ParaType=%d )", devNr,
                 paraType);
  const trl::Result r =
      RunSectionOp(devNr, paraType, [&](const ParaType& row) { return row.writeXml(row, devNr); });
  trace::DevLine(U(devNr), kApiModules, kExit, "TRL_WriteParas( DevNr=%d, ParaType=%d ) ==> %d",
                 devNr, paraType, static_cast<int>(r));
  return r;
}

bool Paras_HasBlock(std::int32_t devNr, std::int32_t paraType) {
  return Paras_PeekBlock(devNr, paraType) != nullptr;
}

// Takes no lock and creates nothing, so null can also mean that the block does not exist yet. The
// pointer leads to the store's own block, not to a copy, and later sets change what it shows.
const std::uint8_t* Paras_PeekBlock(std::int32_t devNr, std::int32_t paraType) {
  if (!ValidDevNr(devNr) || Row(paraType, false) == nullptr || !params::DeviceSlotsExist())
    return nullptr;
  return params::BlockSlot(devNr, paraType);
}

// PatternSend may first create a missing block from the document, which is why the XML lock is
// held as well. With a null top it sends nothing and returns success.
trl::Result Paras_SendLayerParas(std::int32_t devNr, std::int32_t paraType, LayerParasSink* top) {
  if (!ValidDevNr(devNr)) return trl::TRL_ERR_BAD_DEVNR;
  const ParaType* row = Row(paraType, false);
  if (row == nullptr) return trl::TRL_ERR_BAD_PARATYPE;
  if (!params::DeviceSlotsExist()) return trl::TRL_ERR_NOT_INITIALISED;
  return params::NoThrow([&] {
    base::DeviceLockGuard device(U(devNr));
    params::XmlLockGuard xml;
    return row->send(*row, devNr, top);
  });
}
