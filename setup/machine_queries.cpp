/*
 * Turns the lists a SetupSystem returns into the installer's integer answers. The device question
 * walks the present ids itself. The process question picks the processes by executable name and
 * puts the module question to each, so both share the same codes, -1 standing for an empty list.
 */
#include "setup/machine_queries.h"

#include "setup/wide_text.h"

namespace setup {

int UsbDeviceIsPluggedIn(SetupSystem& system, const std::wstring& prefix) {
  const DeviceIdList list = system.PresentDeviceIds();
  // Without a list nothing was looked at: that is a failed enumeration, not
  // a device.
  if (!list.obtained) return kDeviceEnumerationFailed;
  for (const auto& id : list.ids) {
    if (id && StartsWith(*id, prefix)) return kDevicePresent;
  }
  // Reached only without a match: a hit found before the enumeration broke off still counts as
  // present.
  return list.failed ? kDeviceEnumerationFailed : kDeviceAbsent;
}

int DoesProcessReferenceModule(SetupSystem& system, std::uint32_t processId,
                               const std::wstring& moduleName) {
  const std::vector<std::string> modules = system.Modules(processId);
  if (modules.empty()) return kListUnreadable;
  for (const std::string& module : modules) {
    if (EqualIgnoringAsciiCase(WideFromNarrow(module.c_str()), moduleName)) return kModuleLoaded;
  }
  return kModuleNotLoaded;
}

int DoesProcessWithModuleExist(SetupSystem& system, const std::wstring& exeName,
                               const std::wstring& moduleName) {
  const std::vector<platform::ProcessEntry> processes = system.Processes();
  if (processes.empty()) return kListUnreadable;
  // Stands when no process has the executable's name.
  int result = kModuleNotLoaded;
  for (const platform::ProcessEntry& process : processes) {
    if (!EqualIgnoringAsciiCase(WideFromNarrow(process.exeName.c_str()), exeName)) continue;
    result = DoesProcessReferenceModule(system, process.processId, moduleName);
    // Without a hit the last process decides: -1 followed by 0 gives 0.
    if (result == kModuleLoaded) break;
  }
  return result;
}

}  // namespace setup
