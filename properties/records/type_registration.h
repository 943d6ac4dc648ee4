// Registration of the interface types with the PG/PC interface's settings
// tool: the device id key, the default logical devices and the DLL entry that
// a type's Create writes and its Delete removes, and the service key of its
// Install and Deinstall. Portable over the registry service; the properties
// DLL's per-type exports call it with the machine's 64-bit flag and Windows
// version, tests with the values they need.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace records {

inline constexpr char kSinecKey[] = "Software\\SIEMENS\\SINEC";
inline constexpr char kDefDeviceIdKey[] = "Software\\SIEMENS\\SINEC\\DefDevices\\DeviceID";
inline constexpr char kDllsKey[] = "Software\\SIEMENS\\SINEC\\DLLs";
inline constexpr char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services";

// GetVersionOS of Windows 7: (major << 8) | minor.
inline constexpr std::uint32_t kWindows7Version = 0x601;

// What a type's registration holds beyond what all types share.
struct InterfaceType {
  std::uint32_t type;        // ORPLEX_TYPE
  const char* word;          // "ZVUsb" in "OrvixPlexonZVUsbCreate"
  bool runsOn64BitOs;        // Create and Delete work on a 64-bit OS too
  const char* create64Bit;   // end of the Create trace that returns on a 64-bit OS
  const char* delete64Bit;   // the same of Delete
  bool replacesOlder;        // Create deletes the older device id's key
  bool updatesLogDevices;    // Create brings the logical devices to this registration
  bool ppiDevice;            // default logical devices of the type
  bool mpiDevice;
  bool profibusDevice;
  bool subnetType;           // "SUBNET_TYP" of the MPI and PROFIBUS devices
  bool diagnosis;            // "Diagnosis" in NDi (the type's command, maybe empty)
  bool defLogDevice;         // "DefLogDevice" = the device's own name in NDi
  bool subdevices;           // SUBDEVICES\FLC below the PROFIBUS device
  bool fullDllsEntry;        // DLLs entry with values; else its two keys only
  bool hasDllsKey;           // Delete removes the DLLs entry
  bool defaultBusRecords;    // Create stores the default bus record of its devices
};

// The seven types with exports in the properties DLL; null for any other.
const InterfaceType* FindInterfaceType(std::uint32_t type);

// "OrvixPlexon" + the type's word + operation.
std::string ExportName(const InterfaceType& type, const char* operation);

// Handles and numbers of the caller reach the trace only, as 32-bit values.
struct ExportCall {
  std::uint32_t window = 0;
  std::uint32_t instance = 0;
  const char* cmdLine = nullptr;
  std::int32_t cmdShow = 0;
};

// Create: registers the type (nothing when it is no type with exports).
// With is64BitOs set only the board registers; osVersion is asked after the
// texts are loaded, as GetVersionOS traces its own lines.
void CreateInterfaceType(std::uint32_t type, const ExportCall& call, std::uint32_t is64BitOs,
                         const std::function<std::uint32_t()>& osVersion);

// Delete: the type's Deinstall, then its registration keys; nothing is
// deleted when Deinstall fails.
void DeleteInterfaceType(std::uint32_t type, const ExportCall& call, std::uint32_t is64BitOs);

// Install: the service key and the logical devices of the device id. 1 or 0.
int InstallInterfaceType(std::uint32_t type, const char* hardwareId, const char* deviceId,
                         const char* language, std::uint32_t window);

// Deinstall: the logical devices of the device id, then the service key
// (a missing one counts as deleted). 1 or 0.
int DeinstallInterfaceType(std::uint32_t type, const char* hardwareId, const char* deviceId,
                           const char* language, std::uint32_t window, const char* classNo);

}  // namespace records
