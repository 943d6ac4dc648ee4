// Reading and writing a logical device's SetInitData record in the PG/PC
// interface's registry keys (HKLM "Software\SIEMENS\SINEC\LogDevices\<name>"),
// the store of 32-bit Windows. Called by the data exports of the properties
// DLL; results are the data layer's codes (data_results.h).
#pragma once

#include "properties/records/set_init_data.h"

namespace records {

inline constexpr char kLogDevicesKey[] = "Software\\SIEMENS\\SINEC\\LogDevices";
inline constexpr char kLogNamesKey[] = "Software\\SIEMENS\\SINEC\\LogNames";

// Registry values are read into buffers of this many bytes; longer ones
// count as unreadable.
inline constexpr std::size_t kRegValueMaxBytes = 128;
// Stations kept in the registry, of the 512 the record holds.
inline constexpr std::size_t kRegistryStations = 32;

// Fills the record from the logical device's key. The record's size field
// holds the caller's capacity, which must hold the head (80 bytes) and the
// layout of the stored type; nothing beyond it is written.
int OrvixPlexonReadDataFromRegistry(const char* logDevice, wire::SetInitData* record);

// Stores the record in the logical device's existing key (and, for type 6,
// in the station/mapping file). The size field must be the layout size of
// the record's type exactly.
int OrvixPlexonWriteDataToRegistry(const char* logDevice, wire::SetInitData* record);

}  // namespace records
