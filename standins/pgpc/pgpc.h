// Stand-in for the PG/PC interface software's own part, which is not on
// this machine: creates and deletes logical devices and access points in the
// form the properties DLL's data layer reads them (logical-device XML files
// in the folder "Simatic_OAM_DATA" names, or the keys under
// "Software\SIEMENS\SINEC"). Used by tests and the engineering stand-in to
// set up a device before opening it; nothing of the product depends on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pgpc {

// Where logical devices live: Xml as on 64-bit Windows (and natively), the
// registry as on 32-bit Windows. Auto picks by the program's bitness.
enum class Store { Auto, Xml, Registry };

inline constexpr char kDataFolderVariable[] = "Simatic_OAM_DATA";

// An adapter of the lite adapter or the PRO family, for types 1, 2 and 7.
struct Station {
  std::string name;
  std::string address;
  std::uint32_t port = 7777;
  bool usePort = false;
};

struct LogDevice {
  std::string name;            // one plain name: no separator, ':', "." or ".."
  std::uint32_t type = 2;      // interface type 1..9 (4 soft PLC, 8 library device)
  std::string cpType = "MPI";  // "PPI", "MPI", "L2" or "H1"
  std::uint32_t tsAdr = 0;     // own station address; type 8: the library device number
  std::string deviceName;      // DeviceHeader's DeviceName (XML store); empty: none
  std::int32_t boardMap = 0;   // DeviceHeader's BoardMap
  std::string sourceLogdev;    // Ndi's SourceLogdev; empty: none
  bool openConnection = false;
  std::vector<Station> stations;  // the first one becomes the selected station
  std::string l4Protocol;         // "L4_Protocol" ("S7", "ISO", "TCPIP", ...); empty: none
  std::uint32_t boardNo = 0;      // types 5 and 9: the board, or the COM port's index (0: COM1)
};

// The device id that the properties DLL registers for the type ("*SIEQZ02"
// for 2; "?" for 6 and 7, which have none); empty outside 1..9.
std::string DeviceIdOfType(std::uint32_t type);

Store Resolve(Store store);

// The data folder: the variable's value, else (when it is not set) the
// folder "Simatic_OAM" below the common application data folder, which
// natively lies under the platform layer's folder root.
std::string DataFolder();
// Sets the variable for this process (and the programs it starts) to
// DataFolder() when it is not set; true when it is set afterwards.
bool EnsureDataFolderVariable();
// DataFolder()/data/LogDevices/<name>.xml.
std::string LogDeviceFilePath(const std::string& name);

// Each call: true, or false with a reason in *error (when given). Creating
// replaces a device of the same name.
bool CreateLogDevice(const LogDevice& device, Store store = Store::Auto, std::string* error = nullptr);
bool DeleteLogDevice(const std::string& name, Store store = Store::Auto, std::string* error = nullptr);
bool LogDeviceExists(const std::string& name, Store store = Store::Auto);

// An access point (log name) standing for a logical device, as the
// configuration program reads it. Registry: the key
// "Software\SIEMENS\SINEC\LogNames\<name>" with the values "LogDevice" and
// "CP_Type". XML store: "<data folder>\data\LogNames\<encoded name>.XML"
// with the parameters "LogDevice" and "CP_TYPE", where each of % * / : < > ?
// in the name is "#" and its code in two lower-case hex digits.
struct AccessPoint {
  std::string name;       // no "\", no control character; not "." or ".."
  std::string logDevice;  // stored as given (the store keeps whatever text it is told)
  std::string cpType;     // the interface class ("MPI", "L2", "PPI", ...); empty: none
};
bool CreateAccessPoint(const AccessPoint& accessPoint, Store store, std::string* error = nullptr);
bool DeleteAccessPoint(const std::string& name, Store store, std::string* error = nullptr);
// The XML store's file of an access point.
std::string AccessPointFilePath(const std::string& name);

// An access point in the registry with its logical device only, as the
// properties DLL's data layer reads it: on a 64-bit OS it takes the log name
// itself as the device name.
bool CreateAccessPoint(const std::string& logName, const std::string& logDevice, std::string* error = nullptr);
bool DeleteAccessPoint(const std::string& logName, std::string* error = nullptr);

// The keys of the PG/PC interface software that an interface type's
// registration opens and does not create (below HKLM), as its installation
// leaves them.
inline constexpr const char* kRegistrationKeys[] = {
    "Software\\SIEMENS\\SINEC\\DefDevices\\DeviceID",
    "Software\\SIEMENS\\SINEC\\DefDevices\\DefaultLogDevices",
    "Software\\SIEMENS\\SINEC\\LogDevices",
    "SYSTEM\\CurrentControlSet\\Services",
};
// Creates those that are missing; true when all exist afterwards.
bool CreateRegistrationKeys(std::string* error = nullptr);

}  // namespace pgpc
