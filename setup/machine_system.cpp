/*
 * Serves the registry and process questions of MachineSystem by passing them on to the platform
 * layer.
 */
#include "setup/full_path_check.h"
#include "setup/machine_system.h"

namespace setup {

// A key that does not open and a value that cannot be read give the same false.
bool MachineSystem::ReadVersionValue(platform::RegValue& value) {
  platform::RegKey key;
  if (platform::RegKey::Open(platform::RegRoot::LocalMachine, kVersionKey, platform::RegAccess::Read,
                             key) != platform::RegStatus::Ok) {
    return false;
  }
  return key.GetValue(kVersionValueName, value) == platform::RegStatus::Ok;
}

std::vector<platform::ProcessEntry> MachineSystem::Processes() { return platform::ListProcesses(); }

std::vector<std::string> MachineSystem::Modules(std::uint32_t processId) {
  return platform::ListModules(processId);
}

}  // namespace setup
