// What the setup helper's rules ask of the machine: files of a folder, the
// folder test, the engineering software's version value, the present
// devices and the process and module lists. The exports pass the machine's
// own (MachineSystem); tests pass tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/registry.h"

namespace setup {

// The present devices' instance ids in the order the system lists them; an
// id that cannot be read is nullopt. failed: the enumeration ended with an
// error other than "no more devices".
struct DeviceIdList {
  bool obtained = false;
  std::vector<std::optional<std::wstring>> ids;
  bool failed = false;
};

class SetupSystem {
 public:
  virtual ~SetupSystem() = default;

  // The file names matching a pattern such as "C:\dir\*.xml", in the file
  // system's order; false when nothing matches or the folder cannot be read.
  virtual bool ListFiles(const std::wstring& pattern, std::vector<std::wstring>& names) = 0;
  // The whole content of a file; false when it cannot be read.
  virtual bool ReadFile(const std::wstring& path, std::string& bytes) = 0;
  virtual bool IsFolder(const std::wstring& path) = 0;
  // The engineering software's "TechnVersion" value; false when its key
  // cannot be opened or the value cannot be read.
  virtual bool ReadVersionValue(platform::RegValue& value) = 0;
  virtual DeviceIdList PresentDeviceIds() = 0;
  // Empty when the snapshot cannot be taken or holds nothing.
  virtual std::vector<platform::ProcessEntry> Processes() = 0;
  virtual std::vector<std::string> Modules(std::uint32_t processId) = 0;
};

}  // namespace setup
