// The installer's questions about present devices and running processes:
// the rules behind the exports usb_device_is_plugged_in,
// does_process_reference_module and does_process_with_module_exist.
#pragma once

#include <cstdint>
#include <string>

#include "setup/setup_system.h"

namespace setup {

inline constexpr int kDevicePresent = 1;
inline constexpr int kDeviceAbsent = 0;
inline constexpr int kDeviceEnumerationFailed = 2;

inline constexpr int kModuleLoaded = 1;
inline constexpr int kModuleNotLoaded = 0;
inline constexpr int kListUnreadable = -1;

// Whether a present device's instance id begins with the prefix (case
// counts).
int UsbDeviceIsPluggedIn(SetupSystem& system, const std::wstring& prefix);
// Whether the process has a module of that file name (case ignored).
int DoesProcessReferenceModule(SetupSystem& system, std::uint32_t processId,
                               const std::wstring& moduleName);
// Whether some process of that executable has the module; otherwise the
// answer for the last such process, 0 when none runs.
int DoesProcessWithModuleExist(SetupSystem& system, const std::wstring& exeName,
                               const std::wstring& moduleName);

}  // namespace setup
