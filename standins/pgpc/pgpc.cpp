/*
 * Creates, finds and deletes logical devices and access points, either as XML files below a data
 * folder or as registry keys under HKLM. The store calls first check the name, then let Resolve
 * turn Auto into a definite store, then go to the XML or the registry helpers. The state they
 * share lies outside the program: the data folder variable, the files and the keys, so what one
 * call writes the next one finds. Registry writers delete an old key before they write, while XML
 * writers truncate the file. A standard exception becomes false with its text in *error.
 */
#include "standins/pgpc/pgpc.h"

#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <system_error>

#include "platform/env.h"
#include "platform/known_folders.h"
#include "platform/module.h"
#include "platform/narrow_text.h"
#include "platform/registry.h"

namespace pgpc {

namespace {

namespace fs = std::filesystem;
using platform::RegAccess;
using platform::RegKey;
using platform::RegRoot;
using platform::RegStatus;

constexpr char kLogDevicesKey[] = "Software\\SIEMENS\\SINEC\\LogDevices";
constexpr char kLogNamesKey[] = "Software\\SIEMENS\\SINEC\\LogNames";
constexpr char kDefaultDataFolder[] = "Simatic_OAM";
// With the four characters of ".xml" a name of 251 gives 255, the usual limit of one file name.
constexpr std::size_t kMaxNameChars = 251;  // a file name with ".xml"
constexpr std::uint32_t kSoftPlc = 4;
constexpr std::uint32_t kStationMap = 6;

// The constant false lets a caller set the reason and leave in a single return statement. A null
// error pointer drops the text.
bool Fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

// One path component and one key name: what the PG/PC software accepts as a
// device or log name.
bool PlainName(const std::string& name) {
  // "." and ".." hold no separator, so the loop below would let them through, yet as a path
  // component they would name a folder.
  if (name.empty() || name.size() > kMaxNameChars || name == "." || name == "..") return false;
  for (char c : name) {
    // Without the cast a signed char from 0x80 up would be negative, count as below 0x20, and
    // names with accented letters would be refused.
    if (c == '\\' || c == '/' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

// Bus values the PG/PC software gives a new device, by CP type.
struct BusPreset {
  int baudCode;
  int busparam;
  int highestAdr;
};
BusPreset PresetOf(const std::string& cp) {
  if (cp == "PPI") return {1, 5, 31};
  // rfind with position 0 tests for a prefix, so any text that begins with "L2" gets this row.
  // "H1" matches neither test and takes the MPI row below.
  if (cp.rfind("L2", 0) == 0) return {7, 1, 126};
  return {3, 0, 31};  // MPI, 187.5 kbit/s
}
// The timing of the MPI row; the data layer reads whatever is there.
constexpr int kTslot = 415, kMaxTsdr = 60, kMinTsdr = 20, kTset = 12, kTqui = 0, kGap = 5, kRetries = 2;
constexpr int kTtrUnits = 39;
constexpr int kBusTimeoutUnits = 545;     // 29975 ms in units of 55 ms
// 91 units of 55 ms are 5005 ms. The registry writer does not use this constant for a soft PLC but
// stores the text "5000".
constexpr int kSoftPlcTimeoutUnits = 91;  // about 5 s

// One pass over the input, so the "&" of an entity just written is not escaped again: a<b&c
// becomes a&lt;b&amp;c. The apostrophe can stay as it is because the attributes are written in
// double quotes.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The kind becomes the element's tag and is written unescaped, so it must be a valid element name;
// the callers pass literals. Name and value are escaped here, and callers must not escape them
// beforehand.
void Entry(std::ostringstream& out, const char* kind, const std::string& name, const std::string& value) {
  out << "      <" << kind << "><Name>" << Escaped(name) << "</Name><Value>" << Escaped(value) << "</Value></"
      << kind << ">\n";
}

// Decides about stations in the XML form alone. The registry writer makes its "Stations" key for
// all types but 4 and 6.
bool HasStationList(std::uint32_t type) { return type == 1 || type == 2 || type == 7; }
bool HasBoardNumber(std::uint32_t type) { return type == 5 || type == 9; }

// What the store takes as an access point's name: one key name, which the
// XML store writes encoded.
bool StorableName(const std::string& name) {
  // Wider than PlainName: "/" and ":" are allowed because EncodedFileName replaces them in the
  // file name and a registry key name may hold them. The backslash stays forbidden, since it
  // separates keys.
  if (name.empty() || name.size() > kMaxNameChars || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

// The access point's name in its file name: the characters a file name
// cannot hold as "#" and two lower-case hex digits.
std::string EncodedFileName(const std::string& name) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : name) {
    switch (c) {
      case '%': case '*': case '/': case ':': case '<': case '>': case '?': {
        // The high and the low half of the code each pick one digit: ":" is 0x3A, so "CP:1"
        // becomes "CP#3a1". The unsigned type keeps the shift from giving a negative index.
        const auto code = static_cast<unsigned char>(c);
        out += '#';
        out += kDigits[code >> 4];
        out += kDigits[code & 0xF];
        break;
      }
      default:
        out += c;
    }
  }
  return out;
}

// Builds the whole document in memory, so no file is touched until the text is complete. An empty
// device name or source device is written as "-", while an empty protocol leaves its entry out.
std::string XmlText(const LogDevice& d) {
  const BusPreset p = PresetOf(d.cpType);
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out << "<LogDevice DeviceID=\"" << Escaped(DeviceIdOfType(d.type)) << "\" CP_TYPE=\"" << Escaped(d.cpType)
      << "\">\n";
  out << "    <DeviceHeader>\n";
  Entry(out, "Parameter", "DeviceName", d.deviceName.empty() ? "-" : d.deviceName);
  Entry(out, "ParameterInt", "BoardMap", std::to_string(d.boardMap));
  out << "    </DeviceHeader>\n    <Ndi>\n";
  Entry(out, "ParameterBool", "OpenConnection", d.openConnection ? "true" : "false");
  Entry(out, "Parameter", "SourceLogdev", d.sourceLogdev.empty() ? "-" : d.sourceLogdev);
  out << "    </Ndi>\n    <Busparameter>\n    <LocalSettings>\n";
  if (!d.l4Protocol.empty()) Entry(out, "Parameter", "L4_Protocol", d.l4Protocol);
  // LocalSettings is already open here and the common tail closes only Busparameter and LogDevice.
  // Each branch therefore has to close LocalSettings and write NetworkSettings itself, even when
  // that is empty as for the soft PLC.
  if (d.type == kSoftPlc) {
    Entry(out, "ParameterInt", "L4_TIMEOUT", std::to_string(kSoftPlcTimeoutUnits));
    out << "    </LocalSettings>\n    <NetworkSettings>\n    </NetworkSettings>\n";
  } else {
    Entry(out, "ParameterBool", "UseDevPara", "true");
    Entry(out, "ParameterInt", "SOFT_ENTRY", "1");
    Entry(out, "ParameterInt", "L4_TIMEOUT", std::to_string(kBusTimeoutUnits));
    Entry(out, "ParameterInt", "Baudrate", std::to_string(p.baudCode));
    Entry(out, "ParameterInt", "HIGHEST_ADR", std::to_string(p.highestAdr));
    Entry(out, "ParameterInt", "Busparam", std::to_string(p.busparam));
    if (HasStationList(d.type)) {
      Entry(out, "Parameter", "StationSelected", d.stations.empty() ? "-" : d.stations.front().name);
      // The index is part of the element name, counted from 0: two stations give Station0 and
      // Station1. The list is written in full, without the limit of 32 that the registry form has.
      for (std::size_t i = 0; i < d.stations.size(); ++i) {
        const Station& s = d.stations[i];
        out << "      <Station" << i << " Name=\"" << Escaped(s.name) << "\" Address=\"" << Escaped(s.address)
            << "\" UsePort=\"" << (s.usePort ? 1 : 0) << "\" Port=\"" << s.port << "\"/>\n";
      }
    }
    out << "    </LocalSettings>\n    <NetworkSettings>\n";
    Entry(out, "ParameterInt", "TS_ADR", std::to_string(d.tsAdr));
    if (HasBoardNumber(d.type)) Entry(out, "ParameterInt", "BoardNo", std::to_string(d.boardNo));
    // The registry writer stores these same eight names with the same constants, so a change to a
    // name or value has to be made in both places.
    const std::pair<const char*, int> timing[] = {{"Tslot", kTslot}, {"MaxTsdr", kMaxTsdr}, {"MinTsdr", kMinTsdr},
                                                  {"Tset", kTset},   {"Tqui", kTqui},       {"tgap", kGap},
                                                  {"Retries", kRetries}, {"TTR", kTtrUnits}};
    for (const auto& [name, value] : timing) Entry(out, "ParameterInt", name, std::to_string(value));
    Entry(out, "ParameterBool", "MultiMasterNetwork", "true");
    Entry(out, "ParameterBool", "L4_Force_Dpt", "true");
    out << "    </NetworkSettings>\n";
  }
  out << "    </Busparameter>\n</LogDevice>\n";
  return out.str();
}

// A registry string is stored with its terminating zero, hence size() + 1: "MPI" takes four bytes.
// c_str() guarantees that this extra byte exists and is zero.
RegStatus SetSz(const RegKey& key, const std::string& name, const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.c_str());
  return key.SetValue(name, platform::kRegSz, std::span<const std::uint8_t>(bytes, text.size() + 1));
}

// Deletes the key below parent with its subkeys, deepest first.
bool DeleteTree(const RegKey& parent, const std::string& name) {
  RegKey key;
  const RegStatus rc = parent.OpenSubKey(name, RegAccess::ReadWrite, key);
  // A key that is not there counts as deleted, which lets the writers call this without asking
  // first whether an old entry exists.
  if (rc == RegStatus::NotFound) return true;
  if (rc != RegStatus::Ok) return false;
  std::string child;
  // The index stays 0 because each deletion moves the remaining subkeys up; counting upwards would
  // skip every second one. A child that cannot be deleted ends the function, otherwise the loop
  // would meet it again forever.
  while (key.EnumSubKey(0, child) == RegStatus::Ok) {
    if (!DeleteTree(key, child)) return false;
  }
  // Windows only marks a key for deletion while a handle to it is open. Closing ours first lets
  // the key really go, which matters because the writers create the same key again right
  // afterwards.
  key.Close();
  const RegStatus deleted = parent.DeleteSubKey(name);
  return deleted == RegStatus::Ok || deleted == RegStatus::NotFound;
}

// The name is used as a subkey path, so callers must have checked it with PlainName or
// StorableName; a backslash would reach a deeper key. If the parent key is missing there is
// nothing to delete, and the call succeeds.
bool DeleteKey(const char* parentPath, const std::string& name, std::string* error) {
  RegKey parent;
  const RegStatus rc = RegKey::Open(RegRoot::LocalMachine, parentPath, RegAccess::ReadWrite, parent);
  if (rc == RegStatus::NotFound) return true;
  if (rc != RegStatus::Ok || !DeleteTree(parent, name)) {
    return Fail(error, std::string("cannot delete ") + parentPath + "\\" + name);
  }
  return true;
}

bool WriteRegistryDevice(const LogDevice& d, std::string* error) {
  // Deleting first keeps values of the old device from surviving when the new one does not write
  // them, such as "BoardNo" or the names of further stations. From here on the old device is gone,
  // even if a later step fails.
  if (!DeleteKey(kLogDevicesKey, d.name, error)) return false;
  RegKey key;
  const std::string path = std::string(kLogDevicesKey) + "\\" + d.name;
  if (RegKey::Create(RegRoot::LocalMachine, path, RegAccess::ReadWrite, key) != RegStatus::Ok) {
    return Fail(error, "cannot create " + path);
  }
  const BusPreset p = PresetOf(d.cpType);
  // The && chain stops at the first failed write, and each later step starts with ok, so nothing
  // more is written after a failure. The single message at the end covers all of them.
  bool ok = SetSz(key, "Type", std::to_string(d.type)) == RegStatus::Ok &&
            SetSz(key, "CP_TYPE", d.cpType) == RegStatus::Ok &&
            SetSz(key, "DeviceID", DeviceIdOfType(d.type)) == RegStatus::Ok &&
            (d.l4Protocol.empty() || SetSz(key, "L4_Protocol", d.l4Protocol) == RegStatus::Ok);
  RegKey ndi;
  // The order matters: the subkey must have been created before values are set through ndi, and &&
  // ensures that.
  ok = ok && key.CreateSubKey("NDi", RegAccess::ReadWrite, ndi) == RegStatus::Ok &&
       SetSz(ndi, "OpenConnection", d.openConnection ? "YES" : "NO") == RegStatus::Ok &&
       (d.sourceLogdev.empty() || SetSz(ndi, "SourceLogdev", d.sourceLogdev) == RegStatus::Ok);
  // Type 4 gets a timeout and a "Bus" subkey, type 6 nothing beyond the common values and "NDi",
  // and the others the bus values and their stations. The XML form differs: there type 6 gets bus
  // values too.
  if (d.type == kSoftPlc) {
    RegKey bus;
    ok = ok && SetSz(key, "L4_TIMEOUT", "5000") == RegStatus::Ok &&
         key.CreateSubKey("Bus", RegAccess::ReadWrite, bus) == RegStatus::Ok &&
         SetSz(bus, "MPIAddress00", "2") == RegStatus::Ok && SetSz(bus, "IPAddress00", "localhost") == RegStatus::Ok;
  } else if (d.type != kStationMap) {
    // The same settings as in the XML form, but switches are spelled differently: "YES" or "1"
    // here, "true" there.
    const std::pair<const char*, std::string> values[] = {
        {"UseDevPara", "1"},          {"SOFT_ENTRY", "YES"},
        {"TS_ADR", std::to_string(d.tsAdr)}, {"L4_TIMEOUT", std::to_string(kBusTimeoutUnits)},
        {"Baudrate", std::to_string(p.baudCode)}, {"HIGHEST_ADR", std::to_string(p.highestAdr)},
        {"Busparam", std::to_string(p.busparam)}, {"Tslot", std::to_string(kTslot)},
        {"MaxTsdr", std::to_string(kMaxTsdr)}, {"MinTsdr", std::to_string(kMinTsdr)},
        {"Tset", std::to_string(kTset)},      {"Tqui", std::to_string(kTqui)},
        {"tgap", std::to_string(kGap)},       {"Retries", std::to_string(kRetries)},
        {"TTR", std::to_string(kTtrUnits)},   {"MultiMasterNetwork", "YES"},
        {"L4_Force_Dpt", "YES"}};
    for (const auto& [name, value] : values) ok = ok && SetSz(key, name, value) == RegStatus::Ok;
    if (HasBoardNumber(d.type)) ok = ok && SetSz(key, "BoardNo", std::to_string(d.boardNo)) == RegStatus::Ok;
    RegKey stations;
    ok = ok && key.CreateSubKey("Stations", RegAccess::ReadWrite, stations) == RegStatus::Ok &&
         SetSz(stations, "Selected", d.stations.empty() ? "" : d.stations.front().name) == RegStatus::Ok;
    // At most 32 stations are stored; further ones are left out and the call still succeeds.
    // Testing ok in the condition ends the loop after a failed write.
    for (std::size_t i = 0; ok && i < d.stations.size() && i < 32; ++i) {
      // Builds a two-digit suffix with a leading zero: 7 gives "07" and the value "Name07", 31
      // gives "31" and "Name31". This holds for indexes up to 99.
      char n[3] = {static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10), '\0'};
      const Station& s = d.stations[i];
      ok = SetSz(stations, std::string("Name") + n, s.name) == RegStatus::Ok &&
           SetSz(stations, std::string("Address") + n, s.address) == RegStatus::Ok &&
           SetSz(stations, std::string("UsePort") + n, s.usePort ? "YES" : "NO") == RegStatus::Ok &&
           SetSz(stations, std::string("Port") + n, std::to_string(s.port)) == RegStatus::Ok;
    }
  }
  return ok ? true : Fail(error, "cannot write the values of " + path);
}

// Writes the file (a narrow path), making its folder first.
bool WriteTextFile(const std::string& path, const std::string& text, std::string* error) {
  const fs::path file = platform::PathFromNarrow(path);
  std::error_code ec;
  // Folders that already exist are no error here; ec is set only when one could not be made.
  fs::create_directories(file.parent_path(), ec);
  if (ec) return Fail(error, "cannot create the folder of " + path + ": " + ec.message());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  // Buffered text may reach the disk only on closing, so the stream is closed before its state is
  // tested. A full disk would otherwise go unnoticed.
  out.close();
  if (!out) return Fail(error, "cannot write " + path);
  return true;
}

// Removes the file; one that is not there counts as removed.
bool RemoveFile(const std::string& path, std::string* error) {
  std::error_code ec;
  // With an error code, remove reports a missing file by returning false and leaves ec clear. That
  // is why ec is tested and the return value is ignored.
  fs::remove(platform::PathFromNarrow(path), ec);
  return ec ? Fail(error, "cannot delete " + path + ": " + ec.message()) : true;
}

bool WriteRegistryAccessPoint(const AccessPoint& a, std::string* error) {
  // Without this, a "CP_Type" of an earlier access point would remain when the new one has no CP
  // type and so writes none.
  if (!DeleteKey(kLogNamesKey, a.name, error)) return false;
  RegKey key;
  const std::string path = std::string(kLogNamesKey) + "\\" + a.name;
  const bool ok = RegKey::Create(RegRoot::LocalMachine, path, RegAccess::ReadWrite, key) == RegStatus::Ok &&
                  SetSz(key, "LogDevice", a.logDevice) == RegStatus::Ok &&
                  (a.cpType.empty() || SetSz(key, "CP_Type", a.cpType) == RegStatus::Ok);
  return ok ? true : Fail(error, "cannot write " + path);
}

// No deletion is needed beforehand, because WriteTextFile truncates the file and thereby drops an
// earlier CP_TYPE entry.
bool WriteXmlAccessPoint(const AccessPoint& a, std::string* error) {
  std::ostringstream text;
  text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LogName>\n    <Parameters>\n";
  Entry(text, "Parameter", "LogDevice", a.logDevice);
  if (!a.cpType.empty()) Entry(text, "Parameter", "CP_TYPE", a.cpType);
  text << "    </Parameters>\n</LogName>\n";
  return WriteTextFile(AccessPointFilePath(a.name), text.str(), error);
}

bool WriteXmlDevice(const LogDevice& d, std::string* error) {
  return WriteTextFile(LogDeviceFilePath(d.name), XmlText(d), error);
}

}  // namespace

std::string DeviceIdOfType(std::uint32_t type) {
  // The empty result also serves as the range check: CreateLogDevice refuses a type whose id is
  // empty. "?" is not empty, so types 6 and 7 pass.
  if (type < 1 || type > 9) return "";
  if (type == 6 || type == 7) return "?";
  return "*SIEQZ0" + std::to_string(type);
}

Store Resolve(Store store) {
  if (store != Store::Auto) return store;
  // The pointer size is that of the program, not of the system: a 32-bit program on 64-bit Windows
  // gets the registry. Auto never leaves this function, so callers need to compare with one store
  // only.
  return sizeof(void*) == 4 ? Store::Registry : Store::Xml;
}

std::string DataFolder() {
  // A variable that is set but empty counts as not set, here and in EnsureDataFolderVariable.
  if (auto value = platform::GetEnv(kDataFolderVariable); value && !value->empty()) return *value;
  return platform::JoinPath(platform::GetKnownFolder(platform::KnownFolder::CommonAppData), kDefaultDataFolder);
}

bool EnsureDataFolderVariable() {
  if (auto value = platform::GetEnv(kDataFolderVariable); value && !value->empty()) return true;
  return platform::SetEnv(kDataFolderVariable, DataFolder());
}

// The folder is looked up on each call. A device written under one value of the variable is not
// found after the variable has changed, so set it before the first device is created.
std::string LogDeviceFilePath(const std::string& name) {
  return platform::JoinPath(platform::JoinPath(platform::JoinPath(DataFolder(), "data"), "LogDevices"),
                            name + ".xml");
}

bool CreateLogDevice(const LogDevice& device, Store store, std::string* error) {
  try {
    // All checks come before the store is touched, so a refused device leaves an existing one of
    // the same name as it was.
    if (!PlainName(device.name)) return Fail(error, "not a plain logical device name: '" + device.name + "'");
    if (DeviceIdOfType(device.type).empty()) return Fail(error, "interface type outside 1..9");
    const std::string& cp = device.cpType;
    // "PPI" and "MPI" must match exactly, "L2" and "H1" only as a prefix: "L2x" is accepted,
    // "MPIx" is not.
    if (cp != "PPI" && cp != "MPI" && cp.rfind("L2", 0) != 0 && cp.rfind("H1", 0) != 0) {
      return Fail(error, "CP type must be PPI, MPI, L2 or H1");
    }
    if (device.tsAdr > 255) return Fail(error, "TS_ADR above 255");
    // Stations are checked for all types, even for those whose form does not write them.
    for (const Station& s : device.stations) {
      if (s.name.empty() || s.address.empty()) return Fail(error, "a station needs a name and an address");
    }
    return Resolve(store) == Store::Xml ? WriteXmlDevice(device, error) : WriteRegistryDevice(device, error);
  } catch (const std::exception& e) {
    return Fail(error, e.what());
  }
}

bool DeleteLogDevice(const std::string& name, Store store, std::string* error) {
  try {
    if (!PlainName(name)) return Fail(error, "not a plain logical device name: '" + name + "'");
    if (Resolve(store) == Store::Registry) return DeleteKey(kLogDevicesKey, name, error);
    return RemoveFile(LogDeviceFilePath(name), error);
  } catch (const std::exception& e) {
    return Fail(error, e.what());
  }
}

// There is no way to report a reason here: an invalid name, a refused access and an exception all
// read as "does not exist".
bool LogDeviceExists(const std::string& name, Store store) {
  try {
    if (!PlainName(name)) return false;
    if (Resolve(store) == Store::Xml) {
      std::error_code ec;
      // A folder of that name is not taken for a device, and the error code keeps a missing path
      // from throwing.
      return fs::is_regular_file(platform::PathFromNarrow(LogDeviceFilePath(name)), ec);
    }
    RegKey key;
    return RegKey::Open(RegRoot::LocalMachine, std::string(kLogDevicesKey) + "\\" + name, RegAccess::Read, key) ==
           RegStatus::Ok;
  } catch (...) {
    return false;
  }
}

std::string AccessPointFilePath(const std::string& name) {
  // The extension is in capitals here but in small letters for devices, which counts on file
  // systems that distinguish case.
  return platform::JoinPath(platform::JoinPath(platform::JoinPath(DataFolder(), "data"), "LogNames"),
                            EncodedFileName(name) + ".XML");
}

bool CreateAccessPoint(const AccessPoint& accessPoint, Store store, std::string* error) {
  try {
    if (!StorableName(accessPoint.name)) {
      return Fail(error, "not a storable access point name: '" + accessPoint.name + "'");
    }
    // Joining the two texts lets one loop check both. Tab and line break are refused as well,
    // since they too lie below 0x20. A backslash is allowed, because these are values and not key
    // names.
    for (char c : accessPoint.logDevice + accessPoint.cpType) {
      if (static_cast<unsigned char>(c) < 0x20) return Fail(error, "a control character in a value");
    }
    if (accessPoint.logDevice.empty()) return Fail(error, "an access point needs a logical device");
    return Resolve(store) == Store::Xml ? WriteXmlAccessPoint(accessPoint, error)
                                        : WriteRegistryAccessPoint(accessPoint, error);
  } catch (const std::exception& e) {
    return Fail(error, e.what());
  }
}

bool DeleteAccessPoint(const std::string& name, Store store, std::string* error) {
  try {
    if (!StorableName(name)) return Fail(error, "not a storable access point name: '" + name + "'");
    if (Resolve(store) == Store::Registry) return DeleteKey(kLogNamesKey, name, error);
    return RemoveFile(AccessPointFilePath(name), error);
  } catch (const std::exception& e) {
    return Fail(error, e.what());
  }
}

// Writes to the registry whatever store Auto would mean. It deletes nothing first, unlike the
// overload with a store, and holds both names to the stricter PlainName, so "/" and ":" are
// refused.
bool CreateAccessPoint(const std::string& logName, const std::string& logDevice, std::string* error) {
  try {
    if (!PlainName(logName)) return Fail(error, "not a plain log name: '" + logName + "'");
    if (!PlainName(logDevice)) return Fail(error, "not a plain logical device name: '" + logDevice + "'");
    RegKey key;
    const std::string path = std::string(kLogNamesKey) + "\\" + logName;
    if (RegKey::Create(RegRoot::LocalMachine, path, RegAccess::ReadWrite, key) != RegStatus::Ok ||
        SetSz(key, "LogDevice", logDevice) != RegStatus::Ok) {
      return Fail(error, "cannot write " + path);
    }
    return true;
  } catch (const std::exception& e) {
    return Fail(error, e.what());
  }
}

// A call with the name alone lands here, because the other overload has no default for its store.
// Giving it one would make such calls ambiguous.
bool DeleteAccessPoint(const std::string& logName, std::string* error) {
  try {
    if (!PlainName(logName)) return Fail(error, "not a plain log name: '" + logName + "'");
    return DeleteKey(kLogNamesKey, logName, error);
  } catch (const std::exception& e) {
    return Fail(error, e.what());
  }
}

bool CreateRegistrationKeys(std::string* error) {
  try {
    // Stops at the first key that cannot be created; those made before it stay. Repeating the call
    // is harmless.
    for (const char* path : kRegistrationKeys) {
      RegKey key;
      if (RegKey::Create(RegRoot::LocalMachine, path, RegAccess::ReadWrite, key) != RegStatus::Ok) {
        return Fail(error, std::string("cannot create ") + path);
      }
    }
    return true;
  } catch (const std::exception& e) {
    return Fail(error, e.what());
  }
}

}  // namespace pgpc
