// Reading and writing a logical device's SetInitData record in the XML
// files of the PG/PC interface (the store of 64-bit Windows) and in the
// properties DLL's user copies, which share their format. Called by the data
// exports of the properties DLL; results are the data layer's codes
// (data_results.h).
#pragma once

#include <cstddef>
#include <string>

#include "properties/records/set_init_data.h"

namespace records {

// The environment variable naming the PG/PC interface's data folder, and
// the longest value taken.
inline constexpr char kOamDataVariable[] = "Simatic_OAM_DATA";
inline constexpr std::size_t kOamDataMaxChars = 259;

// Text of a new logical-device file.
inline constexpr char kNewLogDeviceText[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LogDevice>\n</LogDevice>";

// Resource text of the device id of interface type t: 1000 + 50 * (t - 1).
std::uint32_t DeviceIdTextId(std::uint32_t type);

// The PG/PC interface's file of a logical device: the data folder, then
// "data", "LogDevices" and "<name>.xml". kDataBadName when the name is not
// one plain file name, kDataNoDataPath when the variable is missing, empty
// or too long; caller names the function for the trace.
int PgPcLogDeviceXmlPath(const char* logDevice, const char* caller, std::string& path);

// Reads a logical-device file into the record, whose size field holds the
// caller's capacity (the head at least, and the layout of the file's type);
// the soft PLC and the station/mapping interface take their stations from
// their station files. Nothing beyond the capacity is written.
int OrvixPlexonReadData64x(const char* path, wire::SetInitData* record);
int OrvixPlexonReadData64(const char* logDevice, wire::SetInitData* record);

// Writes the record into a logical-device file, creating a missing one;
// types 4 and 6 go to their station files instead. The size field must hold
// the layout of the record's type. An existing file that cannot be read is
// left as it is.
int OrvixPlexonWriteData64x(const char* path, wire::SetInitData* record);
int OrvixPlexonWriteData64(const char* logDevice, wire::SetInitData* record);

}  // namespace records
