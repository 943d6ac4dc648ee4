/*
 * Reads and writes the settings record of a logical device, which may exist twice: in the main
 * store and as a user copy in an XML file. Reading tries the user copy first and falls back to the
 * main store, while writing goes to both. The 64-bit flag chooses the main store and also the way
 * the user copy's file name is found. Each exported function takes the data layer lock, leaves the
 * work to a function that relies on it, and turns exceptions into a result code. Because these
 * functions call one another while holding the lock, it must be one that the same thread can take
 * again.
 */
#include "properties/records/data_exports.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>

#include "base/trace.h"
#include "platform/registry.h"
#include "properties/records/data_lock.h"
#include "properties/records/data_results.h"
#include "properties/records/logdev_xml.h"
#include "properties/records/page_services.h"
#include "properties/records/reg_vars.h"
#include "properties/records/registry_store.h"
#include "properties/records/store_names.h"
#include "properties/records/text_values.h"
#include "properties/records/xml_file.h"
#include "properties/records/xml_params.h"

namespace records {

namespace {

using platform::RegAccess;
using platform::RegKey;
using platform::RegRoot;
using platform::RegStatus;

constexpr std::uint32_t kTrcDev = 1;
constexpr std::uint32_t kTrcMod = 1;
constexpr std::uint32_t kTrcProgress = 1;
constexpr std::uint32_t kTrcError = 2;

constexpr int kNoUserCopy = kDataNoCpTypeValue;  // -6 doubles as "no user copy path"
constexpr std::uint32_t kMinRecordSize = 12;
constexpr char kLogDeviceValue[] = "LogDevice";

// For trace output only: the %08X fields have room for 32 bits, so the upper half of a 64-bit
// address is dropped.
unsigned TracePointer(const void* p) { return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p)); }

const char* Printable(const char* text) { return text != nullptr ? text : "(null)"; }

// A REG_SZ value of at most maxChars characters.
bool ReadSz(const RegKey& key, const char* name, std::size_t maxChars, std::string& text, long& status) {
  // A false answer has several causes. The status tells only how the registry read went, so false
  // together with an Ok status means a wrong value type or a text that is too long.
  platform::RegValue value;
  const RegStatus rc = key.GetValue(name, value);
  status = static_cast<long>(rc);
  if (rc != RegStatus::Ok || value.type != platform::kRegSz) return false;
  const char* data = reinterpret_cast<const char*>(value.data.data());
  // Registry data need not end with a terminator, so the search for it stops at the size of the
  // data.
  const std::size_t n = strnlen(data, value.data.size());
  // A text that is too long is refused and not cut, since a shortened name could denote another
  // key or device.
  if (n > maxChars) return false;
  text.assign(data, n);
  return true;
}

// The user copy's file name from the PG/PC XML file (64-bit OS).
int UserFileNameFromXml(const char* logDevice, std::string& fileName) {
  std::string pgpcPath;
  // The path builder has traced its failure under this function's name.
  if (PgPcLogDeviceXmlPath(logDevice, "OrvixPlexonGetUserXmlPath", pgpcPath) != kDataOk) return kNoUserCopy;
  TiXmlDocument doc;
  if (LoadXmlFile(pgpcPath, doc) != XmlLoad::Ok) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError, "OrvixPlexonGetUserXmlPath: FEHLER Datendatei (%s) nicht lesbar!",
                     pgpcPath.c_str());
    return kNoUserCopy;
  }
  const TiXmlElement* root = doc.RootElement();
  const TiXmlElement* header = root->FirstChildElement("DeviceHeader");
  if (header == nullptr) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError, "OrvixPlexonReadData64x: FEHLER DeviceHeader nicht lesbar!");
    return kNoUserCopy;
  }
  // A missing BoardMap reads as 0, which leads to the Ndi branch below.
  const std::int32_t boardMap = GetXmlParameterInt(header, "BoardMap", 0);
  char deviceName[kMaxDeviceNameChars + 1] = {};
  GetXmlParameter(header, "DeviceName", deviceName, sizeof deviceName);
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "OrvixPlexonGetUserXmlPath: DeviceHeader/DeviceName=%s", deviceName);
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "OrvixPlexonGetUserXmlPath: DeviceHeader/BoardMap=%d", boardMap);
  // Both parts are needed for a name: DeviceName "Dev" with BoardMap 2 gives "Dev.2". Without a
  // name, or with a board number of 0 or less, the source device from Ndi is used instead.
  if (deviceName[0] != '\0' && boardMap > 0) {
    // The 16 extra characters hold the dot, up to ten digits of a positive 32-bit number and the
    // terminator, 12 in all, so the name is not cut.
    char name[kMaxDeviceNameChars + 16];
    std::snprintf(name, sizeof name, "%s.%d", deviceName, static_cast<int>(boardMap));
    fileName = name;
    return kDataOk;
  }
  const TiXmlElement* ndi = root->FirstChildElement("Ndi");
  if (ndi == nullptr) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError, "OrvixPlexonReadData64x: FEHLER Ndi nicht lesbar!");
    return kNoUserCopy;
  }
  char source[wire::kTextChars] = {};
  GetXmlParameter(ndi, "SourceLogdev", source, sizeof source);
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "OrvixPlexonGetUserXmlPath: Ndi/SourceLogdev=%s", source);
  // Without a source device there is no user copy, and the callers go on with the main store
  // alone.
  if (source[0] == '\0') return kNoUserCopy;
  fileName = source;
  return kDataOk;
}

// The user copy's file name from the registry (32-bit OS): the loaded
// type's default device of the CP type.
int UserFileNameFromRegistry(const char* logDevice, std::string& fileName) {
  // logDevice must not be null here. ReadLocked and WriteLocked check this before they ask for the
  // path.
  const std::string keyPath = std::string(kLogDevicesKey) + "\\" + logDevice;
  RegKey key;
  // The name is tested before the key is opened, so a text that is not a single key name never
  // becomes part of an opened path. Both failures share one trace message.
  if (!IsSingleKeyName(logDevice) || RegKey::Open(RegRoot::LocalMachine, keyPath, RegAccess::Read, key) != RegStatus::Ok) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                     "OrvixPlexonGetUserXmlPath: FEHLER Schlüssel %s konnte nicht geöffnet werden!", keyPath.c_str());
    return kNoUserCopy;
  }
  std::string cp;
  long status = 0;
  if (!ReadSz(key, "CP_TYPE", kMaxKeyNameChars, cp, status)) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                     "OrvixPlexonGetUserXmlPath: FEHLER Wert %s\\%s konnte nicht gelesen werden!", keyPath.c_str(),
                     "CP_TYPE");
    return kNoUserCopy;
  }
  // PPI and MPI must match exactly, while for L2 the beginning is enough, so "L2" and "L2_X" both
  // lead to the Profibus device. Any other type has no user copy, which is not traced as an error.
  std::size_t slot;
  if (cp == "PPI") {
    slot = kSlotPpiLogDevice;
  } else if (cp == "MPI") {
    slot = kSlotMpiLogDevice;
  } else if (StartsWith(cp.c_str(), "L2")) {
    slot = kSlotProfibusLogDevice;
  } else {
    return kNoUserCopy;
  }
  fileName = RegVar(slot);
  // An empty variable means that no default device is set for this CP type.
  return fileName.empty() ? kNoUserCopy : kDataOk;
}

// Expects the data layer lock to be held. The record is both input and output: the caller sets
// head.size before the call, and the rest is filled from the first source that can be read.
int ReadLocked(const char* logDevice, wire::SetInitData* record) {
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "OrvixPlexonReadData: lpszRegKey=%s lpSetInitData=%08X",
                   Printable(logDevice), TracePointer(record));
  // The service is optional and may be empty. It runs before the arguments are checked, so the
  // display language is refreshed even by a call that is then refused.
  if (const auto& refresh = GetPageServices().readDisplayLanguage) refresh();
  if (logDevice == nullptr || logDevice[0] == '\0') {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                     "OrvixPlexonReadData: FEHLER Registrierschlüssel NULL oder leer (%08X)!", TracePointer(logDevice));
    return kDataBadName;
  }
  if (record == nullptr) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError, "OrvixPlexonReadData: FEHLER Puffer NULL!");
    return kDataNoRecord;
  }
  if (record->head.size < kMinRecordSize) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError, "OrvixPlexonReadData: FEHLER Puffer zu klein (%d < 12)!",
                     static_cast<int>(record->head.size));
    return kDataBadSize;
  }
  int result = kDataFileUnreadable;
  bool done = false;
  std::string userPath;
  // Having a path does not mean that the file can be read. Only a successful read ends the search,
  // and any other result is replaced by that of the main store.
  if (OrvixPlexonGetUserXmlPath(logDevice, userPath) == kDataOk) {
    result = OrvixPlexonReadData64x(userPath.c_str(), record);
    done = result == kDataOk;
  }
  if (!done) {
    if (Is64BitOs() != 0) {
      result = OrvixPlexonReadData64(logDevice, record);
    } else {
      result = OrvixPlexonReadDataFromRegistry(logDevice, record);
      char resolved[kResolvedNameChars] = {};
      // On a 32-bit system the name is first taken as a device. Only if its key cannot be opened
      // is it taken as a log name and resolved to a device for a second try. Other errors stand,
      // since the key was found then.
      if (result == kDataKeyNotOpened &&
          OrvixPlexonGetDevFromLogname(logDevice, resolved, static_cast<std::int32_t>(sizeof resolved)) == 1) {
        result = OrvixPlexonReadDataFromRegistry(resolved, record);
      }
    }
  }
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "OrvixPlexonReadData: Mit %d beendet", result);
  // Checked whatever the result was. For an unsupported type only the type field is set to 0 and
  // the result stays as it is, so a caller must look at ORPLEX_TYPE even after success.
  const std::uint32_t type = record->head.ORPLEX_TYPE;
  if (type == wire::kTypeTSIE || type == wire::kTypeUnsupported) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                     "OrvixPlexonReadData: ORPLEX_TYPE '%d' wird bei dieser DLL nicht unterstuetzt!",
                     static_cast<int>(type));
    record->head.ORPLEX_TYPE = 0;
  }
  return result;
}

// Expects the data layer lock to be held. Unlike ReadLocked it does not resolve log names itself,
// and it passes the record on without testing head.size.
int WriteLocked(const char* logDevice, wire::SetInitData* record) {
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "OrvixPlexonWriteData: lpszRegKey=%s lpSetInitData=%08X",
                   Printable(logDevice), TracePointer(record));
  if (const auto& store = GetPageServices().storeDisplayLanguage) store();
  if (logDevice == nullptr || logDevice[0] == '\0') {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                     "OrvixPlexonWriteData: FEHLER Registrierschlüssel NULL oder leer (%08X)!", TracePointer(logDevice));
    return kDataBadName;
  }
  if (record == nullptr) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError, "OrvixPlexonWriteData: FEHLER Puffer NULL!");
    return kDataNoRecord;
  }
  // The user copy's path comes from the store as it is before this write.
  std::string userPath;
  // The result of writing the user copy is dropped. The caller learns only how the write to the
  // main store went, so a success does not prove that the user copy was updated.
  if (OrvixPlexonGetUserXmlPath(logDevice, userPath) == kDataOk) {
    OrvixPlexonWriteData64x(userPath.c_str(), record);
  }
  const int result = Is64BitOs() != 0 ? OrvixPlexonWriteData64(logDevice, record)
                                      : OrvixPlexonWriteDataToRegistry(logDevice, record);
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "OrvixPlexonWriteData: Mit %d beendet", result);
  return result;
}

// Answers 1 when device was filled, else 0. On a 64-bit system the log name itself is the device
// name, while on a 32-bit system the device is read from the LogDevice value under the log name's
// key.
int GetDevLocked(const char* logName, char* device, std::int32_t capacity) {
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress,
                   "OrvixPlexonGetDevFromLogname: lpszLogname=%08X lpszDevice=%08X iDeviceMax=%d",
                   TracePointer(logName), TracePointer(device), capacity);
  if (logName == nullptr || logName[0] == '\0' || device == nullptr || capacity <= 0) return 0;
  const std::size_t room = static_cast<std::size_t>(capacity);
  std::string name;
  if (Is64BitOs() != 0) {
    // Read no further than could be copied.
    name.assign(logName, strnlen(logName, room));
  } else {
    const std::string keyPath = std::string(kLogNamesKey) + "\\" + logName;
    RegKey key;
    if (!IsSingleKeyName(logName) || RegKey::Open(RegRoot::LocalMachine, keyPath, RegAccess::Read, key) != RegStatus::Ok) {
      trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                       "OrvixPlexonGetDevFromLogname: FEHLER Schlüssel %s konnte nicht geöffnet werden!",
                       keyPath.c_str());
      return 0;
    }
    long status = 0;
    if (!ReadSz(key, kLogDeviceValue, kMaxLogDeviceChars, name, status) || name.empty()) {
      // No stand-in device: the caller then opens the log name itself.
      trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                       "OrvixPlexonGetDevFromLogname: FEHLER Wert %s\\%s konnte nicht gelesen werden (%ld)!",
                       keyPath.c_str(), kLogDeviceValue, status);
      return 0;
    }
  }
  int result = 0;
  // The terminator needs room too, so the name must be shorter than the capacity. With a capacity
  // of 8, a name of 7 characters fits. One of 8 or more has been read as 8 characters above on a
  // 64-bit system, fails this test and leaves device untouched instead of delivering a cut name.
  if (name.size() < room) {
    std::memcpy(device, name.c_str(), name.size() + 1);
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "OrvixPlexonGetDevFromLogname: lpszLogname=%s => %s", logName,
                     device);
    result = 1;
  }
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "OrvixPlexonGetDevFromLogname: Mit %d beendet", result);
  return result;
}

}  // namespace

// Takes the lock itself, as it can also be called from outside this unit. path is changed only on
// success, and every failure past the lookup gives the same code for no user copy.
int OrvixPlexonGetUserXmlPath(const char* logDevice, std::string& path) {
  try {
    const auto lock = LockDataLayer();
    std::string fileName;
    const int rc = Is64BitOs() != 0 ? UserFileNameFromXml(logDevice, fileName)
                                    : UserFileNameFromRegistry(logDevice, fileName);
    if (rc != kDataOk) return rc;
    std::string full;
    // The file name comes from stored data, so it is used only if XmlFolderFilePath accepts it and
    // the path with its terminator fits into kUserXmlPathChars.
    if (!XmlFolderFilePath(fileName, full) || full.size() >= kUserXmlPathChars) {
      trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                       "OrvixPlexonGetUserXmlPath: FEHLER Dateiname %s ungültig oder Pfad zu lang!", fileName.c_str());
      return kNoUserCopy;
    }
    path = std::move(full);
    return kDataOk;
  } catch (...) {
    return kNoUserCopy;
  }
}

}  // namespace records

// The lock lies inside the try block, so a failure to take it also ends as a result code and not
// as an exception in the calling program.
std::int32_t PLATFORM_STDCALL OrvixPlexonReadData(const char* logDevice, wire::SetInitData* lpSetInitData) {
  try {
    const auto lock = records::LockDataLayer();
    return records::ReadLocked(logDevice, lpSetInitData);
  } catch (...) {
    return records::kDataFileUnreadable;
  }
}

// An exception may come after the user copy was written, so this failure code does not mean that
// nothing has changed.
std::int32_t PLATFORM_STDCALL OrvixPlexonWriteData(const char* logDevice, wire::SetInitData* lpSetInitData) {
  try {
    const auto lock = records::LockDataLayer();
    return records::WriteLocked(logDevice, lpSetInitData);
  } catch (...) {
    return records::kDataWriteFailed;
  }
}

// ReadLocked calls this export as well, with the lock already held.
std::int32_t PLATFORM_STDCALL OrvixPlexonGetDevFromLogname(const char* logName, char* device, std::int32_t capacity) {
  try {
    const auto lock = records::LockDataLayer();
    return records::GetDevLocked(logName, device, capacity);
  } catch (...) {
    return 0;
  }
}
