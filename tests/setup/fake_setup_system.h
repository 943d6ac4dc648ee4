// A machine of tables for the setup helper's rules: folders with files,
// existing folders, a version value, devices, processes and their modules.
// Counts every file-system call, so a test can tell that none was made.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "setup/setup_system.h"

namespace setup_test {

class FakeSetupSystem : public setup::SetupSystem {
 public:
  // pattern -> names, in listing order
  std::map<std::wstring, std::vector<std::wstring>> listings;
  // path -> content
  std::map<std::wstring, std::string> files;
  std::set<std::wstring> folders;
  std::optional<platform::RegValue> version;
  setup::DeviceIdList devices;
  std::vector<platform::ProcessEntry> processes;
  std::map<std::uint32_t, std::vector<std::string>> modules;

  int fileCalls = 0;
  std::vector<std::wstring> patternsAsked;
  std::vector<std::wstring> filesRead;

  bool ListFiles(const std::wstring& pattern, std::vector<std::wstring>& names) override {
    ++fileCalls;
    patternsAsked.push_back(pattern);
    const auto it = listings.find(pattern);
    if (it == listings.end() || it->second.empty()) return false;
    names = it->second;
    return true;
  }
  bool ReadFile(const std::wstring& path, std::string& bytes) override {
    ++fileCalls;
    filesRead.push_back(path);
    const auto it = files.find(path);
    if (it == files.end()) return false;
    bytes = it->second;
    return true;
  }
  bool IsFolder(const std::wstring& path) override {
    ++fileCalls;
    return folders.count(path) != 0;
  }
  bool ReadVersionValue(platform::RegValue& value) override {
    if (!version) return false;
    value = *version;
    return true;
  }
  setup::DeviceIdList PresentDeviceIds() override { return devices; }
  std::vector<platform::ProcessEntry> Processes() override { return processes; }
  std::vector<std::string> Modules(std::uint32_t processId) override {
    const auto it = modules.find(processId);
    return it == modules.end() ? std::vector<std::string>{} : it->second;
  }
};

// A text value as the registry holds it, terminated.
inline platform::RegValue TextValue(const std::string& text) {
  platform::RegValue v;
  v.type = platform::kRegSz;
  v.data.assign(text.begin(), text.end());
  v.data.push_back(0);
  return v;
}

}  // namespace setup_test
