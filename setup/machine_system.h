// The machine itself behind the setup helper's rules: the exports make one
// for each call. Files, folders and devices come from the OS (Windows: the
// file finder, the shell's folder test, SetupAPI; POSIX: the file system,
// no device list); the registry and the process lists from the platform
// layer.
#pragma once

#include "setup/setup_system.h"

namespace setup {

class MachineSystem : public SetupSystem {
 public:
  bool ListFiles(const std::wstring& pattern, std::vector<std::wstring>& names) override;
  bool ReadFile(const std::wstring& path, std::string& bytes) override;
  bool IsFolder(const std::wstring& path) override;
  bool ReadVersionValue(platform::RegValue& value) override;
  DeviceIdList PresentDeviceIds() override;
  std::vector<platform::ProcessEntry> Processes() override;
  std::vector<std::string> Modules(std::uint32_t processId) override;
};

}  // namespace setup
