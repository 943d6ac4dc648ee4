// Test helper: a registry subtree below HKLM read back as a flat table
// (key path -> value name -> value), for comparing whole trees with a golden
// table. Natively through the registry stand-in; under Windows straight
// through the Win32 registry calls, so that what the code under test wrote
// is read back by other code than its own.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include "platform/registry.h"
#endif

namespace recordstest {

// The PG/PC interface's keys below HKLM that a registration writes.
inline const std::string kHklmDeviceIds = "Software\\SIEMENS\\SINEC\\DefDevices\\DeviceID";
inline const std::string kHklmDefaults = "Software\\SIEMENS\\SINEC\\DefDevices\\DefaultLogDevices";
inline const std::string kHklmDlls = "Software\\SIEMENS\\SINEC\\DLLs";
inline const std::string kHklmLogDevices = "Software\\SIEMENS\\SINEC\\LogDevices";
inline const std::string kHklmServices = "SYSTEM\\CurrentControlSet\\Services";

// A REG_SZ value reads as its text, a REG_DWORD as "dword:<n>", anything
// else as "type<n>:<bytes>".
using KeyValues = std::map<std::string, std::string>;
using RegTree = std::map<std::string, KeyValues>;

inline std::string ValueText(std::uint32_t type, const std::uint8_t* data, std::size_t size) {
  constexpr std::uint32_t kSz = 1;
  constexpr std::uint32_t kDword = 4;
  if (type == kSz) return std::string(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  if (type == kDword && size == 4) {
    std::uint32_t v = 0;
    std::memcpy(&v, data, 4);
    return "dword:" + std::to_string(v);
  }
  return "type" + std::to_string(type) + ":" + std::string(reinterpret_cast<const char*>(data), size);
}

#if defined(_WIN32)

// Adds the key at path (below HKLM) and every key below it; false when the
// key does not exist.
inline bool DumpKey(const std::string& path, RegTree& tree, bool withSubkeys = true) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  KeyValues& values = tree[path];
  for (DWORD i = 0;; ++i) {
    char name[16384];
    DWORD nameChars = sizeof name;
    if (RegEnumValueA(key, i, name, &nameChars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    std::uint8_t data[4096] = {};
    DWORD type = 0;
    DWORD size = sizeof data;
    if (RegQueryValueExA(key, name, nullptr, &type, data, &size) == ERROR_SUCCESS) {
      values[name] = ValueText(type, data, size);
    }
  }
  if (withSubkeys) {
    for (DWORD i = 0;; ++i) {
      char name[256];
      DWORD nameChars = sizeof name;
      if (RegEnumKeyExA(key, i, name, &nameChars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      DumpKey(path + "\\" + name, tree);
    }
  }
  RegCloseKey(key);
  return true;
}

#else

inline bool DumpKey(const std::string& path, RegTree& tree, bool withSubkeys = true) {
  platform::RegKey key;
  if (platform::RegKey::Open(platform::RegRoot::LocalMachine, path, platform::RegAccess::Read, key) !=
      platform::RegStatus::Ok) {
    return false;
  }
  KeyValues& values = tree[path];
  std::string name;
  platform::RegValue value;
  for (std::uint32_t i = 0; key.EnumValue(i, name, value) == platform::RegStatus::Ok; ++i) {
    values[name] = ValueText(value.type, value.data.data(), value.data.size());
  }
  if (withSubkeys) {
    for (std::uint32_t i = 0; key.EnumSubKey(i, name) == platform::RegStatus::Ok; ++i) DumpKey(path + "\\" + name, tree);
  }
  return true;
}

#endif

// The values of one key only (its own, without subkeys); empty when missing.
inline KeyValues OwnValues(const std::string& path) {
  RegTree tree;
  DumpKey(path, tree, false);
  return tree[path];
}

inline bool KeyExists(const std::string& path) {
  RegTree tree;
  return DumpKey(path, tree, false);
}

}  // namespace recordstest
