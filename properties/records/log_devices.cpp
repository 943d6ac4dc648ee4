/*
 * Copies, updates and deletes the registry keys of logical devices by comparing each key's
 * DeviceID with a given id. All three entry points take the data-layer lock, open a parent key,
 * walk its subkeys by index and turn an exception into result 0. CreateLogDevices walks the
 * default devices and copies the matches missing from the configured ones; UpdateLogDevice and
 * DeleteLogDevices walk the configured devices. Creating and updating use strings of the
 * registration loaded at that time, so it has to be loaded first. A subkey that cannot be read is
 * skipped and does not stop the walk.
 */
#include "properties/records/log_devices.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/trace.h"
#include "platform/registry.h"
#include "properties/records/data_lock.h"
#include "properties/records/reg_tree.h"
#include "properties/records/reg_vars.h"
#include "properties/records/registry_store.h"
#include "properties/records/set_init_data.h"
#include "properties/records/store_names.h"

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

// The name buffer's room beyond the longest subkey name, and its size when
// the key's subkeys cannot be listed.
constexpr int kNameBufferSpare = 8;
constexpr int kUnlistedNameBufferChars = 256;
// Enumerated names are at most a key name long; the trace reports the
// buffer the names are read into.
constexpr int kNameBufferChars = static_cast<int>(kMaxKeyNameChars) + kNameBufferSpare;

// The name buffer the key's subkeys need: the longest name plus the spare.
int NameBufferChars(const RegKey& key) {
  // A longest name of 12 characters gives 12 + 8 = 20, a key without subkeys gives 8. The number
  // only goes into the trace of CreateLogDevices.
  std::size_t longest = 0;
  std::string name;
  for (std::uint32_t i = 0;; ++i) {
    const RegStatus rc = key.EnumSubKey(i, name);
    if (rc == RegStatus::NoMoreItems) break;
    if (rc != RegStatus::Ok) return kUnlistedNameBufferChars;
    longest = std::max(longest, name.size());
  }
  return static_cast<int>(longest) + kNameBufferSpare;
}

constexpr char kDeviceIdValue[] = "DeviceID";
constexpr char kHardwareIdValue[] = "HardwareID";
constexpr char kLogDeviceNameValue[] = "LogdeviceName";
constexpr char kUnitValue[] = "Unit";
constexpr char kNdiKey[] = "Ndi";
constexpr char kDiagnosisValue[] = "Diagnosis";
constexpr char kFreshUnit[] = "0000";

// The value as a REG_SZ text of at most kMaxDeviceIdChars; type tells what
// was found, even when the text is not taken.
enum class IdRead { Missing, NotText, Ok };
// Missing covers a value that cannot be read and one over the limit; the length is tested before
// the type, so a long value of another type is Missing too. The text ends at the first zero byte
// or at the end of the data, so one stored without terminator is still read: 31 characters are
// taken, 32 are not. text is set only on Ok.
IdRead ReadDeviceId(const RegKey& key, std::string& text, platform::RegValue& raw,
                    RegStatus* status = nullptr) {
  const RegStatus rc = key.GetValue(kDeviceIdValue, raw);
  if (status != nullptr) *status = rc;
  if (rc != RegStatus::Ok) return IdRead::Missing;
  const char* data = reinterpret_cast<const char*>(raw.data.data());
  const std::size_t n = strnlen(data, raw.data.size());
  if (n > kMaxDeviceIdChars) return IdRead::Missing;
  if (raw.type != platform::kRegSz) return IdRead::NotText;
  text.assign(data, n);
  return IdRead::Ok;
}

void SetSz(const RegKey& key, const char* name, const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.c_str());
  // The size includes the terminator, which REG_SZ data is expected to carry: "0000" is stored as
  // 5 bytes.
  key.SetValue(name, platform::kRegSz, std::span<const std::uint8_t>(bytes, text.size() + 1));
}

// Reads process-wide strings, so the caller holds the data layer's lock and the wanted type has to
// be loaded beforehand; otherwise the device would get another type's values.
void SetRegistration(const RegKey& key) {
  SetSz(key, kHardwareIdValue, RegVar(kSlotDeviceId));
  SetSz(key, kLogDeviceNameValue, RegVar(kSlotAlias));
  SetSz(key, kUnitValue, RegEntryPoints().layer4Driver);
}

std::string Joined(const char* parent, const std::string& name) { return std::string(parent) + "\\" + name; }

// Returns 1 after the last default device and 0 when the enumeration or a copy fails; copies made
// before the failure stay. New keys go under the configured devices, not under the key being
// walked, so the index stays valid while copying.
int CreateFrom(const RegKey& defaults, const std::string& id) {
  std::string name;
  for (std::uint32_t i = 0;; ++i) {
    const RegStatus rc = defaults.EnumSubKey(i, name);
    if (rc == RegStatus::NoMoreItems) return 1;
    if (rc != RegStatus::Ok) return 0;
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "CreateLogDevices: Schlüssel %s prüfen!", name.c_str());
    RegKey entry;
    // A name that is not a single key name would make the joined paths below point at another key,
    // so it is skipped like a key that does not open.
    if (!IsSingleKeyName(name.c_str()) || defaults.OpenSubKey(name, RegAccess::Read, entry) != RegStatus::Ok) {
      trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError, "CreateLogDevices: Schlüssel %s konnte nicht geöffnet werden!",
                       name.c_str());
      continue;
    }
    std::string value;
    platform::RegValue raw;
    const IdRead read = ReadDeviceId(entry, value, raw);
    if (read == IdRead::Missing) {
      trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError, "CreateLogDevices: Wert %s\\%s konnte nicht gelesen werden!",
                       name.c_str(), kDeviceIdValue);
      continue;
    }
    if (read != IdRead::Ok || value != id) continue;
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "CreateLogDevices: Schlüssel %s enthält DeviceID %s",
                     name.c_str(), id.c_str());
    const std::string target = Joined(kLogDevicesKey, name);
    RegKey existing;
    // A device that already exists keeps its values, so a repeated call for the same id adds only
    // what is missing.
    if (RegKey::Open(RegRoot::LocalMachine, target, RegAccess::Read, existing) == RegStatus::Ok) {
      trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "CreateLogDevices: Schlüssel %s schon vorhanden!",
                       name.c_str());
      continue;
    }
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress,
                     "CreateLogDevices: Schlüssel %s noch nicht vorhanden, wird erzeugt!", name.c_str());
    const std::string source = Joined(kDefaultLogDevicesKey, name);
    RegKey created;
    // The tree is copied before the registration is set, so that values from the default device
    // cannot replace it. The target is opened for writing only if the copy worked.
    if (CopyRegKeyTree(RegRoot::LocalMachine, source.c_str(), RegRoot::LocalMachine, target.c_str()) != 1 ||
        RegKey::Open(RegRoot::LocalMachine, target, RegAccess::ReadWrite, created) != RegStatus::Ok) {
      trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError, "CreateLogDevices: FEHLER beim Kopieren der Daten von %s nach %s!",
                       source.c_str(), target.c_str());
      return 0;
    }
    SetRegistration(created);
  }
}

// Handles a configured device in one of two ways. One with the former id gets the new id and Unit
// "0000" and is done, without the registration values in the same pass. One that already has the
// id gets the registration values. With former A and id B, a key with A becomes B, a key with B is
// refreshed and a key with C is left alone.
void UpdateOne(const RegKey& key, const std::string& name, std::int32_t type, const std::string& id,
               const std::string& former) {
  std::string value;
  platform::RegValue raw;
  RegStatus status = RegStatus::Ok;
  const IdRead read = ReadDeviceId(key, value, raw, &status);
  if (read == IdRead::Missing) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError, "UpdateLogDevice: FEHLER Wert %s\\%s\\%s konnte nicht gelesen werden (%ld)!",
                     kLogDevicesKey, name.c_str(), kDeviceIdValue, static_cast<long>(status));
    return;
  }
  std::uint8_t first[4] = {};
  for (std::size_t i = 0; i < 4 && i < raw.data.size(); ++i) first[i] = raw.data[i];
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "UpdateLogDevice: Wert %s\\%s\\%s=%02X%02X%02X%02X vom Typ %d gelesen",
                   kLogDevicesKey, name.c_str(), kDeviceIdValue, first[0], first[1], first[2], first[3],
                   static_cast<int>(raw.type));
  if (read != IdRead::Ok) return;
  // An empty former id means that there is none; without this test, devices with an empty DeviceID
  // would match it.
  if (!former.empty() && value == former) {
    SetSz(key, kDeviceIdValue, id);
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "UpdateLogDevice: DeviceID=%s ersetzt %s", id.c_str(),
                     former.c_str());
    platform::RegValue unit;
    if (key.GetValue(kUnitValue, unit) == RegStatus::Ok) {
      const char* old = reinterpret_cast<const char*>(unit.data.data());
      trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "UpdateLogDevice: %s=%s ersetzt %s", kUnitValue, kFreshUnit,
                       std::string(old, strnlen(old, unit.data.size())).c_str());
    }
    SetSz(key, kUnitValue, kFreshUnit);
    return;
  }
  if (value != id) return;
  if (type == static_cast<std::int32_t>(wire::kTypeZVPro) || type == static_cast<std::int32_t>(wire::kTypeZVUsb) ||
      type == static_cast<std::int32_t>(wire::kTypeUnsupported)) {
    RegKey ndi;
    // The diagnosis entry goes only into an Ndi subkey that exists; none is created.
    if (key.OpenSubKey(kNdiKey, RegAccess::ReadWrite, ndi) == RegStatus::Ok) {
      SetSz(ndi, kDiagnosisValue, RegEntryPoints().diagnosis);
    }
  }
  SetRegistration(key);
}

}  // namespace

int CreateLogDevices(const char* deviceId) {
  try {
    const auto lock = LockDataLayer();
    // A null id is handled as an empty one and then matches devices whose DeviceID is an empty
    // text.
    const std::string id = deviceId != nullptr ? deviceId : "";
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "CreateLogDevices: DeviceID=%s", id.c_str());
    RegKey defaults;
    if (RegKey::Open(RegRoot::LocalMachine, kDefaultLogDevicesKey, RegAccess::Read, defaults) != RegStatus::Ok) {
      trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError, "CreateLogDevices: FEHLER Schlüssel %s konnte nicht geöffnet werden!",
                       kDefaultLogDevicesKey);
      trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "CreateLogDevices: Mit 0 beendet");
      return 0;
    }
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "CreateLogDevices: Maximale Schlüssellänge %d",
                     NameBufferChars(defaults));
    const int result = CreateFrom(defaults, id);
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "CreateLogDevices: Mit %d beendet", result);
    return result;
  } catch (...) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError, "CreateLogDevices: FEHLER Kein Speicher!");
    return 0;
  }
}

int UpdateLogDevice(std::int32_t type, const char* deviceId, const char* formerDeviceId) {
  try {
    const auto lock = LockDataLayer();
    const std::string id = deviceId != nullptr ? deviceId : "";
    const std::string former = formerDeviceId != nullptr ? formerDeviceId : "";
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "UpdateLogDevice: DPType=%d, DeviceID=%s, DeviceID=%s", type,
                     id.c_str(), former.c_str());
    RegKey devices;
    if (RegKey::Open(RegRoot::LocalMachine, kLogDevicesKey, RegAccess::Read, devices) != RegStatus::Ok) {
      trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError, "UpdateLogDevice: FEHLER Schlüssel %s konnte nicht geöffnet werden!",
                       kLogDevicesKey);
      return 0;
    }
    int result = 1;
    std::string name;
    // UpdateOne changes values but neither adds nor removes a device key, so the index stays
    // valid. An enumeration error ends the walk with 0, yet devices already handled stay changed.
    for (std::uint32_t i = 0;; ++i) {
      const RegStatus rc = devices.EnumSubKey(i, name);
      if (rc == RegStatus::NoMoreItems) break;
      if (rc != RegStatus::Ok) {
        result = 0;
        break;
      }
      RegKey key;
      if (!IsSingleKeyName(name.c_str()) || devices.OpenSubKey(name, RegAccess::ReadWrite, key) != RegStatus::Ok) {
        trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError, "UpdateLogDevice: FEHLER Schlüssel %s\\%s konnte nicht geöffnet werden!",
                         kLogDevicesKey, name.c_str());
        continue;
      }
      UpdateOne(key, name, type, id, former);
    }
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "UpdateLogDevice: Mit %d beendet", result);
    return result;
  } catch (...) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError, "UpdateLogDevice: FEHLER Nicht genügend Speicher (%d)!",
                     kNameBufferChars);
    return 0;
  }
}

int DeleteLogDevices(const char* deviceId) {
  try {
    const auto lock = LockDataLayer();
    const std::string id = deviceId != nullptr ? deviceId : "";
    RegKey devices;
    if (RegKey::Open(RegRoot::LocalMachine, kLogDevicesKey, RegAccess::Read, devices) != RegStatus::Ok) return 0;
    std::string name;
    std::uint32_t i = 0;
    // A device that stays makes the result 0: its type must not be removed
    // while a logical device still names it.
    int result = 1;
    while (true) {
      const RegStatus rc = devices.EnumSubKey(i, name);
      if (rc == RegStatus::NoMoreItems) return result;
      if (rc != RegStatus::Ok) return 0;
      RegKey key;
      std::string value;
      platform::RegValue raw;
      const bool matches = IsSingleKeyName(name.c_str()) &&
                           devices.OpenSubKey(name, RegAccess::Read, key) == RegStatus::Ok &&
                           ReadDeviceId(key, value, raw) == IdRead::Ok && value == id;
      // Windows keeps a deleted key until its last handle is closed, so this handle must be gone
      // before the tree is deleted.
      key.Close();
      // After a delete the following keys move up to the same index.
      if (matches) {
        // The index stays put only after a successful delete. A match that cannot be deleted is
        // passed by ++i, or the loop would meet it forever: with A, B, C and B undeletable, C is
        // still reached.
        if (DeleteRegKeyTree(RegRoot::LocalMachine, kLogDevicesKey, name.c_str()) == 1) continue;
        result = 0;
      }
      ++i;
    }
  } catch (...) {
    return 0;
  }
}

}  // namespace records
