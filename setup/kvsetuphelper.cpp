// The setup helper's exports, called by the installer through its DLL call
// command: each converts its texts, asks the rules on the machine itself and
// lets no exception out. No state is kept between calls.
#include <cstdint>
#include <exception>

#include "platform/export.h"
#include "setup/full_path_check.h"
#include "setup/machine_queries.h"
#include "setup/machine_system.h"
#include "setup/wide_text.h"

PLATFORM_EXTERN_C PLATFORM_EXPORT int PLATFORM_STDCALL usb_device_is_plugged_in(const char* prefix) {
  try {
    setup::MachineSystem system;
    return setup::UsbDeviceIsPluggedIn(system, setup::WideFromNarrow(prefix));
  } catch (...) {
    return setup::kDeviceEnumerationFailed;
  }
}

PLATFORM_EXTERN_C PLATFORM_EXPORT int PLATFORM_STDCALL
does_process_reference_module(std::uint32_t processId, const char* moduleName) {
  try {
    setup::MachineSystem system;
    return setup::DoesProcessReferenceModule(system, processId, setup::WideFromNarrow(moduleName));
  } catch (...) {
    return setup::kListUnreadable;
  }
}

PLATFORM_EXTERN_C PLATFORM_EXPORT int PLATFORM_STDCALL
does_process_with_module_exist(const char* exeName, const char* moduleName) {
  try {
    setup::MachineSystem system;
    return setup::DoesProcessWithModuleExist(system, setup::WideFromNarrow(exeName),
                                             setup::WideFromNarrow(moduleName));
  } catch (...) {
    return setup::kListUnreadable;
  }
}

PLATFORM_EXTERN_C PLATFORM_EXPORT bool PLATFORM_STDCALL
check_if_log_device_needs_full_path(const char* folder) {
  try {
    setup::MachineSystem system;
    return setup::LogDeviceNeedsFullPath(system, setup::WideFromNarrow(folder));
  } catch (...) {
    // The answer that never breaks the engineering software's stack lookup.
    return true;
  }
}
