// Bookkeeping of the PG/PC interface's logical-device keys (HKLM
// "Software\SIEMENS\SINEC\LogDevices"): creating the configured devices from
// the default ones of a device id, bringing them to the current registration
// and deleting them. Called by the pages' install, create and uninstall
// entries, after OrvixPlexonInitRegVars loaded the type's strings.
#pragma once

#include <cstdint>

namespace records {

inline constexpr char kDefaultLogDevicesKey[] = "Software\\SIEMENS\\SINEC\\DefDevices\\DefaultLogDevices";
// A DeviceID value longer than this counts as unreadable.
inline constexpr std::size_t kMaxDeviceIdChars = 31;

// Copies every default logical device whose DeviceID is the device id into
// the configured ones that do not exist yet, with HardwareID, LogdeviceName
// and Unit of the loaded registration. 1, or 0 when the default devices
// cannot be enumerated or a copy fails.
int CreateLogDevices(const char* deviceId);

// Configured devices of the former device id get the device id (and Unit
// "0000"); those of the device id get the loaded registration's values
// (and, for types 2, 3 and 7, the diagnosis entry). 1, or 0 when the
// configured devices cannot be enumerated.
int UpdateLogDevice(std::int32_t type, const char* deviceId, const char* formerDeviceId);

// Deletes every configured device whose DeviceID is the device id, with its
// subkeys. 1, or 0 when the configured devices cannot be enumerated.
int DeleteLogDevices(const char* deviceId);

}  // namespace records
