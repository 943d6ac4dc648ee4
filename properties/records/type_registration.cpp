/*
 * Creates and deletes the registry entries of an interface type, steered by a table with one row
 * of switches per type. Each entry point finds its row, loads the type's texts and goes on only if
 * the device ID, service and device names can be key names. Create writes the device ID key and
 * then the default logical devices, and removes both if a step fails; the Windows 7 part follows
 * without rollback. Delete first runs Deinstall, which drops the logical devices and the service
 * key, and removes the other keys only if that succeeded. Exceptions stop at the entry points.
 */
#include "properties/records/type_registration.h"

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/trace.h"
#include "platform/registry.h"
#include "properties/records/log_devices.h"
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

constexpr std::uint32_t kTrcMod = 1;
constexpr std::uint32_t kTrcProgress = 1;
constexpr std::uint32_t kTrcError = 2;

// The 64-bit wordings of the types differ; each is the type's own.
constexpr char kEndedParen64[] = "beendet (64-Bit OS)";
constexpr char kEnded64[] = "beendet 64-Bit OS";
constexpr char kOnly64[] = "64-Bit OS";

//                 type        word     64  create64       delete64       older  update ppi    mpi   dp     subnet diag   defLog sub    fullDll dllKey busRec
constexpr std::array<InterfaceType, 7> kTypes = {{
    {wire::kTypeZV,    "ZV",    false, kEndedParen64, kEndedParen64, false, false, true,  true, true,  false, false, false, false, false, false, false},
    {wire::kTypeZVPro, "ZVPro", false, kEnded64,      kOnly64,       true,  true,  true,  true, true,  true,  true,  false, true,  true,  true,  true},
    {wire::kTypeZVUsb, "ZVUsb", false, kEndedParen64, kEndedParen64, true,  true,  true,  true, true,  true,  true,  false, true,  true,  true,  false},
    {wire::kTypeTvx,   "Tvx",   false, kEndedParen64, kEndedParen64, true,  true,  false, true, true,  true,  false, false, true,  true,  true,  false},
    {wire::kTypePrB,   "PrB",   true,  kEndedParen64, kEndedParen64, false, true,  true,  true, true,  true,  false, true,  true,  false, true,  false},
    {wire::kTypeTRL,   "TRL",   false, kEnded64,      kOnly64,       true,  true,  false, true, true,  true,  true,  false, true,  true,  true,  false},
    {wire::kTypeSaia,  "Saia",  false, kEnded64,      kOnly64,       true,  true,  false, true, false, true,  true,  false, true,  true,  true,  false},
}};

// Slots of the registration texts (offsets in the type's block).
constexpr std::size_t kSlotGermanDescription = 3;
constexpr std::size_t kSlotEnglishDescription = 4;
constexpr std::size_t kSlotFurtherDescriptions = 5;  // +5..+8 as DescTextC..J
constexpr std::size_t kSlotSeventhDescription = 9;
constexpr std::size_t kSlotHardwareId = 10;
constexpr std::size_t kSlotServiceKey = 11;
constexpr std::size_t kSlotPrimaryDriver = 12;
// German and English description of each default device, PPI, MPI, PROFIBUS.
constexpr std::array<std::size_t, 3> kSlotDeviceGerman = {16, 23, 30};
// Like the other three-element arrays this one is indexed by Device: kMpi takes its English text
// from slot 24 and its German one from slot 23.
constexpr std::array<std::size_t, 3> kSlotDeviceEnglish = {17, 24, 31};
constexpr std::array<std::size_t, 3> kSlotDevice = {kSlotPpiLogDevice, kSlotMpiLogDevice,
                                                   kSlotProfibusLogDevice};
constexpr std::array<const char*, 4> kFurtherDescriptionValues = {"DescTextC", "DescTextD", "DescTextE",
                                                                  "DescTextJ"};

// These values index the device arrays, so their order and that of the arrays must change
// together.
enum Device : std::size_t { kPpi = 0, kMpi = 1, kProfibus = 2 };
constexpr std::array<const char*, 3> kDeviceCpType = {"PPI", "MPI", "L2"};
// The null entry keeps a PPI device from getting a SUBNET_TYP value, even for a type whose
// subnetType is set.
constexpr std::array<const char*, 3> kDeviceSubnetType = {nullptr, "MPI", "DP"};

// In the registry an empty value name addresses the key's default value.
constexpr char kDefaultValue[] = "";
constexpr char kNtAdapter[] = "NT_Adapter";
constexpr char kNdi[] = "Ndi";
// Registry key names compare without regard to case, so the spelling shows in a new key's name but
// does not lead to a different key.
constexpr char kNDi[] = "NDi";  // the default devices' spelling
constexpr char kParams[] = "Params";
constexpr char kUnit[] = "Unit";
constexpr char kL4Timeout[] = "L4_TIMEOUT";
constexpr char kEnum[] = "enum";
constexpr char kDlls[] = "DLLs";
constexpr char kFirstUnit[] = "0000";
constexpr char kSubdevices[] = "SUBDEVICES";
constexpr char kFlc[] = "FLC";
constexpr char kEnumKey[] = "Enum";
constexpr char kL4TimeoutChoices[][10] = {"18/1 s", "90/5 s", "181/10 s", "362/20 s", "545/30 s", "1090/60 s"};
constexpr std::uint32_t kServiceInstances = 1;
// What the language argument of the Deinstall that Delete calls says.
constexpr char kDeleteLanguage[] = "A";
// What LoadResString gives for an id the resource library lacks.
constexpr std::string_view kMissingTextPrefix = "Error: ";

// Formatting a null pointer with %s is undefined, so the callers' optional texts pass through here
// before they are traced.
const char* Arg(const char* text) { return text != nullptr ? text : ""; }

// The registration texts of the loaded type, taken once per export.
struct Texts {
  std::string id;
  // Empty when there is no former registration to delete; RegisterKeys tests for that.
  std::string older;
  std::string service;
  // Indexed by Device. The entry of a device the type lacks stays empty, and
  // WriteDefaultBusRecords uses that to skip it.
  std::array<std::string, 3> devices;
  EntryPoints entry;
};

// True for the prefix followed by an optional minus sign and nothing but digits, such as "Error:
// 1813" or "Error: -5". "Error: 12a" is not a match, so a real text that merely begins this way is
// kept.
bool IsMissingText(const std::string& text) {
  if (text.compare(0, kMissingTextPrefix.size(), kMissingTextPrefix) != 0) return false;
  std::size_t i = kMissingTextPrefix.size();
  if (i < text.size() && text[i] == '-') ++i;
  // Catches the bare prefix and the prefix with just a minus sign, neither of which carries a
  // number.
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

bool UsableKeyName(const std::string& text) { return IsSingleKeyName(text.c_str()) && !IsMissingText(text); }

// Any index other than kPpi and kMpi is answered as PROFIBUS, so callers must stay below the size
// of the device arrays.
bool HasDevice(const InterfaceType& t, std::size_t device) {
  return device == kPpi ? t.ppiDevice : device == kMpi ? t.mpiDevice : t.profibusDevice;
}

Texts LoadTexts(const InterfaceType& t) {
  // Has to come before the first RegVar call: RegVar takes a slot but no type, so it depends on
  // the type loaded here. The functions that write values later read further slots the same way,
  // so another type must not be loaded before the export is done.
  OrvixPlexonInitRegVars(static_cast<std::int32_t>(t.type));
  Texts texts;
  texts.id = RegVar(kSlotDeviceId);
  texts.older = RegVar(kSlotFormerDeviceId);
  // An older id the resource library lacks names no registration.
  if (IsMissingText(texts.older)) texts.older.clear();
  texts.service = RegVar(kSlotServiceKey);
  for (std::size_t d = 0; d < kSlotDevice.size(); ++d) {
    // Skipped devices keep an empty name, which the check of key names must therefore not look at.
    if (HasDevice(t, d)) texts.devices[d] = RegVar(kSlotDevice[d]);
  }
  texts.entry = RegEntryPoints();
  return texts;
}

// Every text that becomes a key name must be one: an empty subkey name opens
// its parent, so the values would land in the parent key itself.
bool KeyNamesUsable(const InterfaceType& t, const Texts& texts, const std::string& name, std::uint32_t dev) {
  // The check does not stop at the first bad text, so one run traces all of them. The caller must
  // change nothing when the result is false.
  bool usable = true;
  auto check = [&](const std::string& text, const char* what) {
    if (UsableKeyName(text)) return;
    trace::TrcPrintf(dev, kTrcMod, kTrcError, "%s: FEHLER %s '%s' ist kein gültiger Schlüsselname!",
                     name.c_str(), what, text.c_str());
    usable = false;
  };
  check(texts.id, "Device ID");
  check(texts.service, "Dienstschlüssel");
  for (std::size_t d = 0; d < kSlotDevice.size(); ++d) {
    if (HasDevice(t, d)) check(texts.devices[d], "DefLogDevice");
  }
  if (!usable) {
    trace::TrcPrintf(dev, kTrcMod, kTrcError, "%s: FEHLER Registrierungstexte unvollständig, nichts geändert!",
                     name.c_str());
  }
  return usable;
}

// Collects whether every value of a key was written.
class Values {
 public:
  // Keeps a reference, so the key must outlive this object.
  explicit Values(const RegKey& key) : key_(key) {}
  void Sz(const char* value, const std::string& text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.c_str());
    // The write stands before "&& ok_" on purpose: the other way round, one failure would
    // short-circuit the writes after it. The size includes the terminating zero, so "MPI" is
    // stored as 4 bytes.
    ok_ = key_.SetValue(value, platform::kRegSz, std::span<const std::uint8_t>(bytes, text.size() + 1)) ==
              RegStatus::Ok &&
          ok_;
  }
  void Dword(const char* value, std::uint32_t number) {
    std::uint8_t bytes[sizeof number];
    // Copies the number in the machine's own byte order, which is what a REG_DWORD holds.
    std::memcpy(bytes, &number, sizeof number);
    ok_ = key_.SetValue(value, platform::kRegDword, bytes) == RegStatus::Ok && ok_;
  }
  // Becomes false with the first failed write and never returns to true, so it can be asked once
  // after the last value.
  bool ok() const { return ok_; }

 private:
  const RegKey& key_;
  bool ok_ = true;
};

// One export's traces: the export's name first, device mask 1 << type.
class Trace {
 public:
  Trace(const InterfaceType& t, const char* operation) : name_(ExportName(t, operation)), dev_(1u << t.type) {}
  const char* name() const { return name_.c_str(); }
  std::uint32_t dev() const { return dev_; }
  const std::string& str() const { return name_; }
  void KeyNotOpened(const char* path) const {
    trace::TrcPrintf(dev_, kTrcMod, kTrcError, "%s: FEHLER Schlüssel %s konnte nicht geöffnet werden!", name(),
                     path);
  }
  // A key that could not be created (or not given its values), by its parts.
  void KeyNotCreated(std::initializer_list<std::string_view> parts) const {
    // Joins the parts with backslashes: "A", "B" and "C" become "A\B\C", with none before the
    // first because the path is still empty there.
    std::string path;
    for (std::string_view p : parts) {
      if (!path.empty()) path += '\\';
      path += p;
    }
    trace::TrcPrintf(dev_, kTrcMod, kTrcError, "%s: FEHLER Schlüssel %s konnte nicht erzeugt werden!", name(),
                     path.c_str());
  }
  void KeyNotDeleted(const char* parent, const std::string& key) const {
    trace::TrcPrintf(dev_, kTrcMod, kTrcError, "%s: FEHLER Schlüssel %s\\%s konnte nicht gelöscht werden!", name(),
                     parent, key.c_str());
  }

 private:
  std::string name_;
  // One bit per type in 32 bits, so type numbers must stay below 32.
  std::uint32_t dev_;
};

bool CreateKey(const RegKey& parent, const std::string& sub, RegKey& key) {
  return parent.CreateSubKey(sub, RegAccess::ReadWrite, key) == RegStatus::Ok;
}

// Creates the subkey and gives it its values; false when either fails.
template <typename Fill>
bool CreateWith(const RegKey& parent, const std::string& sub, RegKey& key, Fill fill) {
  // The key is handed back open, so that callers can create further subkeys below it.
  if (!CreateKey(parent, sub, key)) return false;
  Values v(key);
  fill(v);
  return v.ok();
}

void WriteDeviceIdValues(const Texts& texts, std::uint32_t version, Values& v) {
  // A version of 0, which Create uses when it has no way to ask, selects the older and longer set
  // of values.
  const bool windows7 = version >= kWindows7Version;
  v.Sz("Alias", RegVar(kSlotAlias));
  v.Sz("Class", "Sinec");
  v.Sz("CP_TYPE", windows7 ? "L2" : "MPI");
  if (windows7) {
    v.Sz("IsDll", "YES");
    v.Sz("DescText", RegVar(kSlotEnglishDescription));
    // Here the device ID itself is the hardware ID and the driver comes from the entry points; the
    // older set reads both from slots of their own.
    v.Sz("HardwareID", texts.id);
    v.Sz("NT_PrimaryDriver", texts.entry.layer4Driver);
    v.Sz("StillInstallable", "NO");
    // The two sets are alternatives. Neither reports failures from here; the caller asks the
    // Values object afterwards.
    return;
  }
  v.Sz("Installer", texts.entry.installer);
  v.Sz("Deinstaller", texts.entry.uninstaller);
  v.Sz("DescText", RegVar(kSlotEnglishDescription));
  v.Sz("DescTextA", RegVar(kSlotGermanDescription));
  v.Sz("DescTextB", RegVar(kSlotEnglishDescription));
  for (std::size_t i = 0; i < kFurtherDescriptionValues.size(); ++i) {
    // Slot and value name advance together: i = 2 reads slot 7 into "DescTextE". An empty text
    // leaves the value unwritten instead of storing an empty description.
    const std::string text = RegVar(kSlotFurtherDescriptions + i);
    if (!text.empty()) v.Sz(kFurtherDescriptionValues[i], text);
  }
  // The seventh language shares "DescTextJ" and wins over the sixth.
  const std::string seventh = RegVar(kSlotSeventhDescription);
  if (!seventh.empty()) v.Sz("DescTextJ", seventh);
  v.Sz("HardwareID", RegVar(kSlotHardwareId));
  v.Sz("NT_Adapter", texts.service);
  v.Sz("NT_PrimaryDriver", RegVar(kSlotPrimaryDriver));
  v.Sz("StillInstallable", "YES");
}

// NT_Adapter, NT_Adapter\Ndi, Params and the parameter descriptions.
bool WriteDeviceIdSubkeys(const RegKey& idKey, const Texts& texts, const Trace& tr) {
  const std::string& id = texts.id;
  const auto emptyDefault = [](Values& v) { v.Sz(kDefaultValue, ""); };
  RegKey adapter, adapterNdi, params, unit, timeout, choices;
  // From here each step needs the key made before it, so the first failure ends the function.
  // Nothing is cleaned up here; the false result makes Create delete the whole device ID tree.
  if (!CreateWith(idKey, kNtAdapter, adapter, emptyDefault)) {
    tr.KeyNotCreated({kDefDeviceIdKey, id, kNtAdapter});
    return false;
  }
  if (!CreateWith(adapter, kNdi, adapterNdi, emptyDefault)) {
    tr.KeyNotCreated({kDefDeviceIdKey, id, kNtAdapter, kNdi});
    return false;
  }
  if (!CreateWith(idKey, kParams, params, emptyDefault)) {
    tr.KeyNotCreated({kDefDeviceIdKey, id, kParams});
    return false;
  }
  if (!CreateWith(params, kUnit, unit, [](Values& v) {
        v.Sz("min", "0");
        v.Sz("max", "1");
        v.Sz("Type", "string");
      })) {
    tr.KeyNotCreated({kDefDeviceIdKey, id, kParams, kUnit});
    return false;
  }
  if (!CreateWith(params, kL4Timeout, timeout, [](Values& v) {
        // Refers to one of the choices written below by its number: "2" is "181/10 s", and 181
        // units of 55 ms are 9955 ms, about 10 s.
        v.Sz("default", "2");
        v.Sz("Type", "enum");
      })) {
    tr.KeyNotCreated({kDefDeviceIdKey, id, kParams, kL4Timeout});
    return false;
  }
  if (!CreateWith(timeout, kEnum, choices, [](Values& v) {
        for (std::size_t i = 0; i < std::size(kL4TimeoutChoices); ++i) {
          // The position becomes the value name, "0" to "5", so reordering the choices would
          // change what the default above selects.
          v.Sz(std::to_string(i).c_str(), kL4TimeoutChoices[i]);
        }
      })) {
    tr.KeyNotCreated({kDefDeviceIdKey, id, kParams, kL4Timeout, kEnum});
    return false;
  }
  return true;
}

// One default logical device below the opened DefaultLogDevices key.
bool CreateDefLogDevice(const InterfaceType& t, const Texts& texts, const RegKey& defaults, const std::string& name) {
  const Trace tr(t, "CreateDefLogDevice");
  trace::TrcPrintf(tr.dev(), kTrcMod, kTrcProgress, "%s: hKeyDefLogDev=%08X, lpszDevName=%s", tr.name(),
                   defaults.TraceId(), name.c_str());
  bool result = false;
  // The array's size stands for "not found", since it is no valid index.
  std::size_t device = kSlotDevice.size();
  for (std::size_t d = 0; d < kSlotDevice.size(); ++d) {
    // HasDevice comes first because a device the type lacks has an empty name, which must not
    // match.
    if (HasDevice(t, d) && name == texts.devices[d]) {
      device = d;
      break;
    }
  }
  RegKey key, ndi, subdevices, flc;
  if (device == kSlotDevice.size()) {
    trace::TrcPrintf(tr.dev(), kTrcMod, kTrcError, "%s: FEHLER Gerätename %s unbekannt!", tr.name(), name.c_str());
  } else if (!CreateKey(defaults, name, key)) {
    tr.KeyNotCreated({kDefaultLogDevicesKey, name});
  } else {
    Values v(key);
    v.Sz("Type", std::to_string(t.type));
    v.Sz("CP_TYPE", kDeviceCpType[device]);
    v.Sz("DeviceID", texts.id);
    v.Sz("L4_PROTOCOL", "S7");
    v.Sz("L4DRIVER", texts.entry.layer4Driver);
    v.Sz("LOC_SUBNET_NB", "0");
    // With the switch set, MPI gets "MPI" and PROFIBUS gets "DP"; PPI gets no such value.
    if (t.subnetType && kDeviceSubnetType[device] != nullptr) v.Sz("SUBNET_TYP", kDeviceSubnetType[device]);
    // From here ok guards each step: after a failure the later ones are skipped, yet control still
    // reaches the closing trace with the result.
    bool ok = v.ok();
    if (!ok) tr.KeyNotCreated({kDefaultLogDevicesKey, name});
    if (ok && !CreateKey(key, kNDi, ndi)) {
      tr.KeyNotCreated({kDefaultLogDevicesKey, name, kNDi});
      ok = false;
    }
    if (ok) {
      Values n(ndi);
      // English serves as the default text and as the B text, German as the A text.
      const std::string english = RegVar(kSlotDeviceEnglish[device]);
      const std::string german = RegVar(kSlotDeviceGerman[device]);
      n.Sz("DescDefault", english);
      n.Sz("DescDefaultA", german);
      n.Sz("DescDefaultB", english);
      n.Sz("DescText", english);
      n.Sz("DescTextA", german);
      n.Sz("DescTextB", english);
      n.Sz("DisableCopy", "YES");
      n.Sz("enable_delete", "NO");
      n.Sz("PropSheet", texts.entry.propertySheet);
      if (t.diagnosis) n.Sz("Diagnosis", texts.entry.diagnosis);
      // The device names itself as its default logical device; in the table only PrB asks for
      // this.
      if (t.defLogDevice) n.Sz("DefLogDevice", name);
      ok = n.ok();
      if (!ok) tr.KeyNotCreated({kDefaultLogDevicesKey, name, kNDi});
    }
    // Subdevices exist below the PROFIBUS device alone, so the PPI and MPI devices of the same
    // type end with their NDi key.
    if (ok && device == kProfibus && t.subdevices) {
      if (!CreateKey(key, kSubdevices, subdevices)) {
        tr.KeyNotCreated({kDefaultLogDevicesKey, name, kSubdevices});
        ok = false;
      } else if (!CreateWith(subdevices, kFlc, flc,
                             [&](Values& f) { f.Sz("L4DRIVER", texts.entry.layer4Driver); })) {
        tr.KeyNotCreated({kDefaultLogDevicesKey, name, kSubdevices, kFlc});
        ok = false;
      }
    }
    result = ok;
  }
  trace::TrcPrintf(tr.dev(), kTrcMod, kTrcProgress, "%s: mit %d beendet", tr.name(), result ? 1 : 0);
  return result;
}

// The default bus record: zero but its size and the two multi-master flags.
void WriteDefaultBusRecords(const Texts& texts) {
  // The vector's bytes start as zero and cover the bus layout only, so nothing may use the record
  // beyond kBusSize.
  std::vector<std::uint8_t> bytes(wire::kBusSize);
  auto* record = reinterpret_cast<wire::SetInitData*>(bytes.data());
  InitBusRecord(*record);
  // The same record goes to each device the type has; an empty name marks one it lacks.
  for (const std::string& device : texts.devices) {
    if (!device.empty()) OrvixPlexonWriteDataToRegistry(device.c_str(), record);
  }
}

// The Windows 7 part: logical devices and the DLL entry. Failures are traced
// and leave what was written.
void RegisterDll(const InterfaceType& t, const Texts& texts, const Trace& tr) {
  // Without the logical devices neither the DLL entry nor the default bus records are written.
  if (CreateLogDevices(texts.id.c_str()) != 1) {
    trace::TrcPrintf(tr.dev(), kTrcMod, kTrcError, "%s: FEHLER beim Erzeugen der Daten!", tr.name());
    return;
  }
  RegKey sinec;
  if (RegKey::Open(RegRoot::LocalMachine, kSinecKey, RegAccess::ReadWrite, sinec) != RegStatus::Ok) {
    tr.KeyNotOpened(kSinecKey);
    return;
  }
  // Inside the lambda a failed step can return from the DLL entry alone; the default bus records
  // after it are written even then.
  [&] {
    RegKey dlls, entry, unit, ndi;
    if (!CreateKey(sinec, kDlls, dlls)) return tr.KeyNotCreated({kSinecKey, kDlls});
    if (!CreateKey(dlls, texts.id, entry)) return tr.KeyNotCreated({kSinecKey, kDlls, texts.id});
    // For types without the full entry the bare key named after the device ID is all that is
    // needed.
    if (!t.fullDllsEntry) return;
    Values v(entry);
    v.Sz("Alias", RegVar(kSlotAlias));
    v.Sz("Class", "Sinec");
    v.Sz("CP_TYPE", "L2");
    if (!v.ok()) return tr.KeyNotCreated({kSinecKey, kDlls, texts.id});
    if (!CreateKey(entry, kFirstUnit, unit)) return tr.KeyNotCreated({kSinecKey, kDlls, texts.id, kFirstUnit});
    if (!CreateWith(unit, kNdi, ndi, [](Values& n) { n.Sz("BoardMap", "1"); }))
      return tr.KeyNotCreated({kSinecKey, kDlls, texts.id, kFirstUnit, kNdi});
  }();
  if (t.defaultBusRecords) WriteDefaultBusRecords(texts);
}

// Steps up to the default logical devices; false where Create rolls back.
bool RegisterKeys(const InterfaceType& t, const Texts& texts, std::uint32_t version, const Trace& tr) {
  RegKey deviceIds;
  // The parent is opened, not created, so it must already exist; if it does not, registration
  // fails before anything is changed.
  if (RegKey::Open(RegRoot::LocalMachine, kDefDeviceIdKey, RegAccess::ReadWrite, deviceIds) != RegStatus::Ok) {
    tr.KeyNotOpened(kDefDeviceIdKey);
    return false;
  }
  // The older registration goes before the new key is made, so an older ID equal to the current
  // one cannot delete what is written below. A failed deletion is only traced, since it does not
  // stop the new registration.
  if (t.replacesOlder && !texts.older.empty() &&
      DeleteRegKeyTree(RegRoot::LocalMachine, kDefDeviceIdKey, texts.older.c_str()) != 1) {
    tr.KeyNotDeleted(kDefDeviceIdKey, texts.older);
  }
  RegKey idKey;
  if (!CreateKey(deviceIds, texts.id, idKey)) {
    tr.KeyNotCreated({kDefDeviceIdKey, texts.id});
    return false;
  }
  Values v(idKey);
  WriteDeviceIdValues(texts, version, v);
  // Asked once after all values, before any subkey is made, so subkeys are added only to a
  // complete device ID key.
  if (!v.ok()) {
    tr.KeyNotCreated({kDefDeviceIdKey, texts.id});
    return false;
  }
  if (!WriteDeviceIdSubkeys(idKey, texts, tr)) return false;
  RegKey defaults;
  if (RegKey::Open(RegRoot::LocalMachine, kDefaultLogDevicesKey, RegAccess::ReadWrite, defaults) != RegStatus::Ok) {
    tr.KeyNotOpened(kDefaultLogDevicesKey);
    return false;
  }
  // Devices are made in the order PPI, MPI, PROFIBUS. If the second fails, the first is already in
  // the registry and is left for RollBack to remove.
  for (std::size_t d = 0; d < kSlotDevice.size(); ++d) {
    if (!HasDevice(t, d)) continue;
    if (!CreateDefLogDevice(t, texts, defaults, texts.devices[d])) {
      trace::TrcPrintf(tr.dev(), kTrcMod, kTrcError, "%s: FEHLER DefLogDevice %s konnte nicht eingetragen werden!",
                       tr.name(), texts.devices[d].c_str());
      return false;
    }
  }
  return true;
}

void RollBack(const InterfaceType& t, const Texts& texts) {
  // Deletes whole trees without knowing how far RegisterKeys came, so some keys may not exist and
  // the results are not looked at. It does not bring back a deleted older registration. The names
  // must have passed KeyNamesUsable, as they have in Create.
  DeleteRegKeyTree(RegRoot::LocalMachine, kDefDeviceIdKey, texts.id.c_str());
  for (std::size_t d = 0; d < kSlotDevice.size(); ++d) {
    if (HasDevice(t, d)) DeleteRegKeyTree(RegRoot::LocalMachine, kDefaultLogDevicesKey, texts.devices[d].c_str());
  }
}

int Install(const Texts& texts, const char* deviceId, const Trace& tr) {
  // The ID must match that of the loaded type exactly, including case, so a call meant for another
  // device changes nothing.
  if (deviceId == nullptr || texts.id != deviceId) {
    trace::TrcPrintf(tr.dev(), kTrcMod, kTrcError, "%s: FEHLER DeviceID %s erwartet, %s erhalten", tr.name(),
                     texts.id.c_str(), Arg(deviceId));
    return 0;
  }
  RegKey services, service, enumKey, ndi;
  if (RegKey::Open(RegRoot::LocalMachine, kServicesKey, RegAccess::ReadWrite, services) != RegStatus::Ok) {
    tr.KeyNotOpened(kServicesKey);
    return 0;
  }
  // From this point a failing step returns 0 and keeps the keys already written; unlike Create,
  // Install does not roll back.
  if (!CreateKey(services, texts.service, service)) {
    tr.KeyNotCreated({kServicesKey, texts.service});
    return 0;
  }
  if (!CreateWith(service, kEnumKey, enumKey, [](Values& e) {
        e.Dword("Count", kServiceInstances);
        e.Dword("NextInstance", kServiceInstances);
      })) {
    tr.KeyNotCreated({kServicesKey, texts.service, kEnumKey});
    return 0;
  }
  if (!CreateWith(service, kNdi, ndi, [](Values& n) { n.Sz("BoardMap", "1"); })) {
    tr.KeyNotCreated({kServicesKey, texts.service, kNdi});
    return 0;
  }
  // The logical devices come last, once the service key and its subkeys are complete.
  if (CreateLogDevices(deviceId) != 1) {
    trace::TrcPrintf(tr.dev(), kTrcMod, kTrcError, "%s: FEHLER beim Erzeugen der Daten!", tr.name());
    return 0;
  }
  return 1;
}

int Deinstall(const Texts& texts, const char* deviceId, const Trace& tr) {
  if (deviceId == nullptr || texts.id != deviceId) {
    trace::TrcPrintf(tr.dev(), kTrcMod, kTrcError, "%s: FEHLER Falscher Schlüssel (%s anstatt %s)!", tr.name(),
                     Arg(deviceId), texts.id.c_str());
    return 0;
  }
  // The logical devices go before the service key, so if they cannot be deleted the service key is
  // still there and the call can be repeated.
  if (DeleteLogDevices(deviceId) != 1) {
    trace::TrcPrintf(tr.dev(), kTrcMod, kTrcError, "%s: FEHLER LogDevices konnten nicht gelöscht werden!",
                     tr.name());
    return 0;
  }
  if (DeleteRegKeyTree(RegRoot::LocalMachine, kServicesKey, texts.service.c_str()) != 1) {
    tr.KeyNotDeleted(kServicesKey, texts.service);
    return 0;
  }
  return 1;
}

}  // namespace

const InterfaceType* FindInterfaceType(std::uint32_t type) {
  for (const InterfaceType& t : kTypes) {
    // Points into the constant table, so the result stays valid for the whole run and must not be
    // freed.
    if (t.type == type) return &t;
  }
  return nullptr;
}

std::string ExportName(const InterfaceType& type, const char* operation) {
  // For the ZVPro row and "Create" this gives "OrvixPlexonZVProCreate", the name that starts each
  // trace line of that export.
  return std::string("OrvixPlexon") + type.word + operation;
}

void CreateInterfaceType(std::uint32_t type, const ExportCall& call, std::uint32_t is64BitOs,
                         const std::function<std::uint32_t()>& osVersion) {
  const InterfaceType* t = FindInterfaceType(type);
  // An unknown type leaves without a trace, because both the name and the device mask of a trace
  // come from the table row.
  if (t == nullptr) return;
  try {
    const Trace tr(*t, "Create");
    trace::TrcPrintf(tr.dev(), kTrcMod, kTrcProgress, "%s: HWND=%08X, Instance=%08X, CmdLine=%s CmdShow=%d",
                     tr.name(), call.window, call.instance, Arg(call.cmdLine), call.cmdShow);
    // Tested before any text is loaded, so on a 64-bit system a type that does not run there
    // changes nothing. In the table only PrB passes.
    if (is64BitOs != 0 && !t->runsOn64BitOs) {
      trace::TrcPrintf(tr.dev(), kTrcMod, kTrcProgress, "%s: %s", tr.name(), t->create64Bit);
      return;
    }
    const Texts texts = LoadTexts(*t);
    // An empty function object must not be called, as std::function would throw; the version is
    // then 0 and the Windows 7 part is left out.
    const std::uint32_t version = osVersion ? osVersion() : 0;
    if (KeyNamesUsable(*t, texts, tr.str(), tr.dev())) {
      if (RegisterKeys(*t, texts, version, tr)) {
        // Runs only when all keys are in place, with the older ID passed along; that ID is empty
        // if the type has none.
        if (t->updatesLogDevices) {
          UpdateLogDevice(static_cast<std::int32_t>(t->type), texts.id.c_str(), texts.older.c_str());
        }
        // A failure in this part is traced but does not lead to RollBack, so the keys registered
        // above stay.
        if (version >= kWindows7Version) RegisterDll(*t, texts, tr);
      } else {
        RollBack(*t, texts);
      }
    }
    trace::TrcPrintf(tr.dev(), kTrcMod, kTrcProgress, "%s: beendet", tr.name());
  } catch (...) {
  }
}

void DeleteInterfaceType(std::uint32_t type, const ExportCall& call, std::uint32_t is64BitOs) {
  const InterfaceType* t = FindInterfaceType(type);
  if (t == nullptr) return;
  try {
    const Trace tr(*t, "Delete");
    trace::TrcPrintf(tr.dev(), kTrcMod, kTrcProgress, "%s: HWND=%08X Instance=%08X, CmdLine=%s CmdShow=%d",
                     tr.name(), call.window, call.instance, Arg(call.cmdLine), call.cmdShow);
    if (is64BitOs != 0 && !t->runsOn64BitOs) {
      trace::TrcPrintf(tr.dev(), kTrcMod, kTrcProgress, "%s: %s", tr.name(), t->delete64Bit);
      return;
    }
    const Texts texts = LoadTexts(*t);
    if (KeyNamesUsable(*t, texts, tr.str(), tr.dev())) {
      // Passes the loaded ID as the device ID, because Deinstall compares it with the one it loads
      // itself. That call loads the type's texts again; the strings held here are copies and are
      // not affected.
      if (DeinstallInterfaceType(type, texts.id.c_str(), texts.id.c_str(), kDeleteLanguage, call.window,
                                 texts.service.c_str()) == 1) {
        auto remove = [&](const char* parent, const std::string& key) {
          // A key that cannot be deleted is traced and the remaining ones are still tried.
          if (DeleteRegKeyTree(RegRoot::LocalMachine, parent, key.c_str()) != 1) tr.KeyNotDeleted(parent, key);
        };
        // Types that never get a DLL entry skip this, which avoids a misleading error trace for a
        // key that was not created.
        if (t->hasDllsKey) remove(kDllsKey, texts.id);
        remove(kDefDeviceIdKey, texts.id);
        for (std::size_t d = 0; d < kSlotDevice.size(); ++d) {
          if (HasDevice(*t, d)) remove(kDefaultLogDevicesKey, texts.devices[d]);
        }
      } else {
        trace::TrcPrintf(tr.dev(), kTrcMod, kTrcError,
                         "%s: FEHLER Device ID (%s) oder Klasse (%s) konnte nicht gelöscht werden!", tr.name(),
                         texts.id.c_str(), texts.service.c_str());
      }
    }
    trace::TrcPrintf(tr.dev(), kTrcMod, kTrcProgress, "%s: beendet", tr.name());
  } catch (...) {
  }
}

// Only the device ID decides anything here; the hardware ID, language and window are just traced.
// Gives 1 on success, and 0 for an unknown type, unusable texts, a wrong ID, a failed step or an
// exception.
int InstallInterfaceType(std::uint32_t type, const char* hardwareId, const char* deviceId, const char* language,
                         std::uint32_t window) {
  const InterfaceType* t = FindInterfaceType(type);
  if (t == nullptr) return 0;
  int result = 0;
  try {
    const Trace tr(*t, "Install");
    trace::TrcPrintf(tr.dev(), kTrcMod, kTrcProgress, "%s: HardwareID=%s DeviceID=%s Language=%s HWND=%08X",
                     tr.name(), Arg(hardwareId), Arg(deviceId), Arg(language), window);
    const Texts texts = LoadTexts(*t);
    if (KeyNamesUsable(*t, texts, tr.str(), tr.dev())) result = Install(texts, deviceId, tr);
    trace::TrcPrintf(tr.dev(), kTrcMod, kTrcProgress, "%s: Mit %d beendet", tr.name(), result);
  } catch (...) {
    // The exception may come after the result was set, for instance from the closing trace, so it
    // is put back to 0.
    result = 0;
  }
  return result;
}

// Called by Delete as well as from outside, so it finds its row and loads its texts itself. Only
// the device ID is compared; the other arguments, the class number included, appear in the trace
// alone.
int DeinstallInterfaceType(std::uint32_t type, const char* hardwareId, const char* deviceId, const char* language,
                           std::uint32_t window, const char* classNo) {
  const InterfaceType* t = FindInterfaceType(type);
  if (t == nullptr) return 0;
  int result = 0;
  try {
    const Trace tr(*t, "Deinstall");
    trace::TrcPrintf(tr.dev(), kTrcMod, kTrcProgress,
                     "%s: HardwareID=%s DeviceID=%s Language=%s HWND=%08X ClassNo=%s", tr.name(), Arg(hardwareId),
                     Arg(deviceId), Arg(language), window, Arg(classNo));
    const Texts texts = LoadTexts(*t);
    // Unusable texts leave the result at 0 with nothing deleted, and the closing trace still
    // reports it.
    if (KeyNamesUsable(*t, texts, tr.str(), tr.dev())) result = Deinstall(texts, deviceId, tr);
    trace::TrcPrintf(tr.dev(), kTrcMod, kTrcProgress, "%s: Mit %d beendet", tr.name(), result);
  } catch (...) {
    // As in Install, a result of 1 must not survive an exception. Delete relies on this, since it
    // removes further keys only after a 1.
    result = 0;
  }
  return result;
}

}  // namespace records
