#include "comm/scp/scp_slots.h"

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "base/trace.h"
#include "platform/module.h"
#include "wire/set_init_data_layout.h"

namespace scp {
namespace {

struct ScpSlot {
  std::int32_t useCount = 0;
  std::int32_t inUse[kSubHandleCount] = {};
  char deviceName[kDeviceNameSize] = {};
  // Configured by an open of interface type 8: the library device of the
  // slot's number, shared only with opens of that same device.
  bool libraryDevice = false;
};

std::mutex g_SlotLock;
std::array<ScpSlot, kSlotCount> g_Slots;
std::atomic<std::int32_t> g_Errno{0};
std::atomic<std::uint16_t> g_GetInfoTimeout{kInitialGetInfoTimeout};
Services g_Services;
std::string g_PropsPath;

// The last loaded instance of the properties library and the references
// taken on it; guarded by the slot lock except in OpenByLogName, which
// takes its own reference under the same lock.
platform::LibHandle g_PropsLib = nullptr;
int g_PropsRefs = 0;

constexpr std::uint32_t kMaxStation = 511;

bool SameName(const char* stored, const char* name) {
  // The stored copy is cut to the slot's field; compare the name as stored.
  // Case is ignored for letters of their own, not for the trail byte of a
  // double-byte character.
  const std::string a(stored, strnlen(stored, kDeviceNameSize - 1));
  const std::string b(name, strnlen(name, kDeviceNameSize - 1));
  return platform::LowerPathLetters(a) == platform::LowerPathLetters(b);
}

void InitSlot(ScpSlot& slot, const char* name) {
  slot = ScpSlot{};
  std::size_t n = strnlen(name, kDeviceNameSize - 1);
  std::memcpy(slot.deviceName, name, n);
  slot.deviceName[n] = '\0';
}

// An open shares a slot only when it reaches the same device through it: a
// library device's slot serves the opens of that device number, any other
// slot the opens that name no library device.
bool SlotServes(std::uint32_t slotNr, const ScpSlot& slot, const wire::SetInitData& record) {
  const bool library = record.head.ORPLEX_TYPE == wire::kTypeTRL;
  if (library != slot.libraryDevice) return false;
  return !library || record.bus.TS_ADR == slotNr;
}

int LowestFreeSub(const ScpSlot& slot) {
  for (std::uint32_t s = 0; s < kSubHandleCount; ++s)
    if (slot.inUse[s] == 0) return static_cast<int>(s);
  return -1;
}

// Takes one reference of the properties library; caller holds the slot lock.
bool LoadProps() {
  platform::LibHandle lib =
      g_Services.loadLibrary ? g_Services.loadLibrary(g_PropsPath) : nullptr;
  if (lib == nullptr) return false;
  g_PropsLib = lib;
  ++g_PropsRefs;
  return true;
}

void ReleaseProps() {
  if (g_PropsRefs <= 0 || g_PropsLib == nullptr) return;
  if (g_Services.freeLibrary) g_Services.freeLibrary(g_PropsLib);
  if (--g_PropsRefs == 0) g_PropsLib = nullptr;
}

void* FindProps(const char* name) {
  return g_Services.findSymbol ? g_Services.findSymbol(g_PropsLib, name) : nullptr;
}

// Interface types 3, 4, 5, 8 and 9 pass; 1 and 2 need a selected station
// 0..511 with a name and an address.
bool InterfaceTypeUsable(const wire::SetInitData& record) {
  const std::uint32_t type = record.head.ORPLEX_TYPE;
  switch (type) {
    case wire::kTypeZVUsb:
    case wire::kTypeTvx:
    case wire::kTypePrB:
    case wire::kTypeSaia:
      return true;
    case wire::kTypeTRL:
      // The slot is the library device named by TS_ADR; only 16 exist.
      if (record.bus.TS_ADR < kSlotCount) return true;
      trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelEvent,
                     "SCP_open: Device number %u (TS_ADR) names no device: 0 to %u", record.bus.TS_ADR,
                     kSlotCount - 1);
      return false;
    case wire::kTypeZV:
    case wire::kTypeZVPro: {
      const std::int32_t sel = record.bus.selectedStation;
      if (sel < 0 || static_cast<std::uint32_t>(sel) > kMaxStation) {
        trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelEvent,
                       "SCP_open: No station selected (%d)", sel);
        return false;
      }
      const wire::StationEntry& st = record.bus.stations[sel];
      if (st.Name[0] == '\0' || st.Address[0] == '\0') {
        trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelEvent,
                       "SCP_open: Station %d has no name or no address", sel);
        return false;
      }
      const std::string name(st.Name, strnlen(st.Name, sizeof st.Name));
      const std::string address(st.Address, strnlen(st.Address, sizeof st.Address));
      trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelDetail,
                     "SCP_open: Using '%s' with address '%s'", name.c_str(), address.c_str());
      return true;
    }
    default:
      trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelEvent,
                     "SCP_open: Interface type %u is not opened by this library", type);
      return false;
  }
}

std::int32_t KernelResultToErrno(trl::Result r) {
  if (r == trl::TRL_ERR_NO_DEVICE || r == trl::TRL40_TIMEOUT) return kScpErrOpenFailed;
  if ((r & 0xFFFF0000u) == 0xFFF20000u) return static_cast<std::int32_t>(r & 0xFFFF);
  return static_cast<std::int32_t>(r);
}

// Steps 5 to 10 of the open, under the slot lock.
std::int32_t OpenSlot(const char* deviceName, const wire::SetInitData& record) {
  trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelDetail,
                 "SCP_open: Searching for already used device with %s", deviceName);
  int slotNr = -1;
  int sub = -1;
  bool fresh = false;
  for (std::uint32_t s = 0; s < kSlotCount && slotNr < 0; ++s) {
    if (g_Slots[s].useCount != 0 && SameName(g_Slots[s].deviceName, deviceName)) {
      // A record changed since the slot was opened may name another device.
      const int free = SlotServes(s, g_Slots[s], record) ? LowestFreeSub(g_Slots[s]) : -1;
      if (free >= 0) {
        slotNr = static_cast<int>(s);
        sub = free;
      }
      break;
    }
  }
  if (slotNr < 0) {
    trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelDetail,
                   "SCP_open: Searching for free entry for %s", deviceName);
    if (record.head.ORPLEX_TYPE == wire::kTypeTRL) {
      const std::uint32_t s = record.bus.TS_ADR;  // checked below 16 before
      if (g_Slots[s].useCount == 0) {
        slotNr = static_cast<int>(s);
        sub = 0;
        fresh = true;
      } else if (!g_Slots[s].libraryDevice) {
        // The slot's device was configured from another type's record: it
        // is not the device file's device that this record names.
        trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelEvent,
                       "SCP_open: Device %u is in use by %s, which is no library device", s,
                       g_Slots[s].deviceName);
        return kBadHandle;
      } else if ((sub = LowestFreeSub(g_Slots[s])) >= 0) {
        slotNr = static_cast<int>(s);
      } else {
        trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelEvent,
                       "SCP_open: Device %u has all %u handles in use", s, kSubHandleCount);
        return kBadHandle;
      }
    } else {
      for (std::uint32_t s = 0; s < kSlotCount; ++s)
        if (g_Slots[s].useCount == 0) {
          slotNr = static_cast<int>(s);
          sub = 0;
          fresh = true;
          break;
        }
      if (slotNr < 0) {
        trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelEvent,
                       "SCP_open: No free entry for %s: all %u devices in use", deviceName, kSlotCount);
        return kBadHandle;
      }
    }
  }

  ScpSlot& slot = g_Slots[static_cast<std::size_t>(slotNr)];
  if (fresh) {
    InitSlot(slot, deviceName);
    slot.libraryDevice = record.head.ORPLEX_TYPE == wire::kTypeTRL;
    trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelDetail,
                   "SCP_open: Found entry %d and setting new device paras", slotNr);
    const std::int32_t configured =
        g_Services.configureDevice
            ? g_Services.configureDevice(static_cast<std::uint32_t>(slotNr), &record)
            : kScpErrOpenFailed;
    if (configured != kScpOk) {
      slot = ScpSlot{};
      return kBadHandle;
    }
  }

  const std::int32_t handle =
      MakeHandle(static_cast<std::uint32_t>(slotNr), static_cast<std::uint32_t>(sub));
  const trl::Result r = g_Services.scpOpen ? g_Services.scpOpen(static_cast<std::uint32_t>(handle))
                                           : trl::TRL_ERR_NO_DEVICE;
  if (r == trl::TRL40_SUCCESS) {
    SetErrno(kScpOk);
    ++slot.useCount;
    slot.inUse[sub] = 1;
    return handle;
  }
  SetErrno(KernelResultToErrno(r));
  trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelEvent,
                 "SCP_open: Opening device %d failed (0x%08X)", slotNr, static_cast<unsigned>(r));
  // A failed first open leaves the slot free again.
  if (slot.useCount == 0) slot = ScpSlot{};
  return kBadHandle;
}

}  // namespace

void SetErrno(std::int32_t error) { g_Errno.store(error, std::memory_order_relaxed); }
std::int32_t GetErrno() { return g_Errno.load(std::memory_order_relaxed); }

std::uint16_t GetInfoTimeout() { return g_GetInfoTimeout.load(std::memory_order_relaxed); }
void SetGetInfoTimeoutFromMs(std::uint32_t ms) {
  const std::uint64_t secs = (static_cast<std::uint64_t>(ms) + 999) / 1000 + 1;
  g_GetInfoTimeout.store(static_cast<std::uint16_t>(secs > 0xFFFF ? 0xFFFF : secs),
                         std::memory_order_relaxed);
}

void StartUp(const std::string& ownModulePath, const Services& services) {
  std::lock_guard<std::mutex> lock(g_SlotLock);
  g_Slots = {};
  g_Services = services;
  g_PropsPath = PropertiesLibraryPath(ownModulePath);
  g_PropsLib = nullptr;
  g_PropsRefs = 0;
  g_GetInfoTimeout = kInitialGetInfoTimeout;
  SetErrno(kScpOk);
}

void CleanUp() {
  // The library's references die with the process or the unload: nothing
  // here may wait or free what another module still uses.
  std::lock_guard<std::mutex> lock(g_SlotLock);
  g_Slots = {};
  g_Services = Services{};
}

std::string OwnBaseName(const std::string& modulePath) {
  std::string base = platform::ModuleBaseName(modulePath);
  // Whole characters: the 'L' must be one of its own, not the trail byte of
  // a double-byte character; the '4' after it then is one too.
  if (base.size() > 1 && base.back() == '4' && platform::FindLastPathChar(base, "Ll") == base.size() - 2)
    base.resize(base.size() - 2);
  return base;
}

std::string PropertiesLibraryPath(const std::string& modulePath) {
  // The extension of the own file ("dll", "so") serves the sibling too.
  const std::size_t separator = platform::FindLastPathChar(modulePath, "/\\");
  const std::string file = modulePath.substr(separator == std::string::npos ? 0 : separator + 1);
  const std::size_t dot = file.find_last_of('.');
  const std::string ext = (dot == std::string::npos || dot == 0) ? "" : file.substr(dot);
  const std::size_t cut = modulePath.size() - file.size();
  std::string folder = modulePath.substr(0, cut);
  while (folder.size() > 1 && platform::FindLastPathChar(folder, "/\\") == folder.size() - 1) folder.pop_back();
  return platform::JoinPath(folder, OwnBaseName(modulePath) + "X" + ext);
}

bool CheckScpHandle(std::int32_t handle) {
  const std::uint32_t slot = SlotOf(handle);
  if (slot >= kSlotCount) return false;
  if ((static_cast<std::uint32_t>(handle) & 0xFF00) >= 0x400) return false;
  const ScpSlot& s = g_Slots[slot];
  return s.useCount > 0 && s.inUse[SubHandleOf(handle)] > 0;
}

std::int32_t Open(const char* deviceName) {
  trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelScpExport,
                 "SCP_open(lpszDevName=%s)", deviceName ? deviceName : "(null)");
  std::int32_t result = kBadHandle;
  const char* name = deviceName ? deviceName : "";
  {
    std::unique_ptr<wire::SetInitData> record(new (std::nothrow) wire::SetInitData);
    std::unique_lock<std::mutex> lock(g_SlotLock);
    if (!record) {
      SetErrno(kScpErrOpenFailed);
    } else if (!LoadProps()) {
      trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelEvent,
                     "SCP_open: Loading %s failed", g_PropsPath.c_str());
      SetErrno(kScpErrRefused);
    } else {
      auto readData = reinterpret_cast<ReadDataFn>(FindProps("OrvixPlexonReadData"));
      if (readData == nullptr) {
        trace::DevLine(
            trace::kNoDevice, trace::kModScp, trace::kLevelEvent,
            "SCP_open: Can't get function OrvixPlexonReadData or OrvixPlexonTSIEMapAddress "
            "from %s",
            g_PropsPath.c_str());
        SetErrno(kScpErrRefused);
      } else {
        std::memset(static_cast<void*>(record.get()), 0, sizeof(wire::SetInitData));
        record->head.size = wire::kLargestSize;
        // The data layer's process-wide state is not made for concurrent
        // callers: the slot lock keeps our own opens apart.
        if (const std::int32_t read = readData(name, record.get()); read != 0) {
          // The properties library's trace names the cause of its result.
          trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelEvent,
                         "SCP_open: No record for %s (OrvixPlexonReadData => %d)", name,
                         static_cast<int>(read));
          SetErrno(kScpErrNoRecord);
        } else {
          SetErrno(kScpErrOpenFailed);
          trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelDetail,
                         "SCP_open: Using station number %d", record->bus.selectedStation);
          if (InterfaceTypeUsable(*record)) result = OpenSlot(name, *record);
        }
      }
    }
  }
  trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelScpExport,
                 "SCP_open(lpszDevName=%s) => 0x%08X", name, static_cast<unsigned>(result));
  return result;
}

std::int32_t OpenByLogName(const char* logName) {
  const char* log = logName ? logName : "";
  GetDevFromLognameFn getDev = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_SlotLock);
    if (!LoadProps()) {
      trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelEvent,
                     "SCP_openW: Loading '%s' failed", g_PropsPath.c_str());
      SetErrno(kScpErrRefused);
      return kBadHandle;
    }
    getDev = reinterpret_cast<GetDevFromLognameFn>(FindProps("OrvixPlexonGetDevFromLogname"));
    if (getDev == nullptr) {
      trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelEvent,
                     "SCP_openW: Can't get function OrvixPlexonGetDevFromLogname from %s",
                     g_PropsPath.c_str());
      ReleaseProps();
      SetErrno(kScpErrRefused);
      return kBadHandle;
    }
  }
  char device[512] = {};
  std::int32_t got;
  {
    // Our reference keeps the library loaded; the lock keeps the data
    // layer's callers apart.
    std::lock_guard<std::mutex> lock(g_SlotLock);
    got = getDev(log, device, static_cast<std::int32_t>(sizeof device - 1));
  }
  device[sizeof device - 1] = '\0';
  std::int32_t result;
  if (got == 1) {
    trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelDetail,
                   "SCP_openW: Got Devname '%s' for Logname '%s'", device, log);
    result = Open(device);
  } else {
    trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelDetail,
                   "SCP_openW: OrvixPlexonGetDevFromLogname '%s' for '%s' failed", device, log);
    result = Open(log);
  }
  std::lock_guard<std::mutex> lock(g_SlotLock);
  ReleaseProps();
  return result;
}

std::int32_t Close(std::int32_t handle) {
  trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelScpExport, "SCP_close(0x%04x)",
                 static_cast<unsigned>(handle));
  std::int32_t result = kBadHandle;
  SetErrno(kScpErrBadHandle);
  {
    std::lock_guard<std::mutex> lock(g_SlotLock);
    if (CheckScpHandle(handle)) {
      ScpSlot& slot = g_Slots[SlotOf(handle)];
      --slot.useCount;
      slot.inUse[SubHandleOf(handle)] = 0;
      if (g_Services.scpClose) g_Services.scpClose(static_cast<std::uint32_t>(handle));
      SetErrno(kScpOk);
      result = 0;
      // Only a close that emptied its slot gives back a library reference:
      // an invalid handle must not release what open slots still use.
      if (slot.useCount == 0) {
        slot = ScpSlot{};
        ReleaseProps();
      }
    }
  }
  trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelScpExport,
                 "SCP_close(0x%04x) => 0x%08X", static_cast<unsigned>(handle),
                 static_cast<unsigned>(result));
  return result;
}

std::int32_t SetWindowMessage(std::int32_t handle, platform::WindowHandle window,
                              std::uint32_t message) {
  bool valid;
  {
    // CheckScpHandle reads the table; the lock keeps that read whole.
    std::lock_guard<std::mutex> lock(g_SlotLock);
    valid = CheckScpHandle(handle);
  }
  if (!valid) {
    SetErrno(kScpErrBadHandle);
    return kBadHandle;
  }
  SetErrno(g_Services.setHWndMsg
               ? g_Services.setHWndMsg(static_cast<std::uint32_t>(handle), window, message)
               : kScpErrNoDeviceBlock);
  return 0;
}

SlotView ViewSlot(std::uint32_t slot) {
  SlotView view;
  if (slot >= kSlotCount) return view;
  std::lock_guard<std::mutex> lock(g_SlotLock);
  view.useCount = g_Slots[slot].useCount;
  for (std::uint32_t s = 0; s < kSubHandleCount; ++s) view.inUse[s] = g_Slots[slot].inUse[s];
  view.deviceName = g_Slots[slot].deviceName;
  return view;
}

int PropertiesLibraryReferences() {
  std::lock_guard<std::mutex> lock(g_SlotLock);
  return g_PropsRefs;
}

}  // namespace scp
