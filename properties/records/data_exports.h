// The properties DLL's data exports: a logical device's SetInitData record
// read and written through the store of this system (user copy, PG/PC XML
// file or registry), and the logical device behind a log name. Exported by
// name in the platform's standard calling convention; the communication DLL
// looks up OrvixPlexonReadData and OrvixPlexonGetDevFromLogname, the pages
// call all three. Results are the data layer's codes (data_results.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/export.h"
#include "properties/records/set_init_data.h"

// Fills the record, whose size field holds the caller's capacity (673940
// holds every layout). A record of type 6 or 7 comes back with type 0.
PLATFORM_EXTERN_C PLATFORM_EXPORT std::int32_t PLATFORM_STDCALL
OrvixPlexonReadData(const char* logDevice, wire::SetInitData* lpSetInitData);

// Stores the record (size field: its layout); the user copy is written too
// when the device has one.
PLATFORM_EXTERN_C PLATFORM_EXPORT std::int32_t PLATFORM_STDCALL
OrvixPlexonWriteData(const char* logDevice, wire::SetInitData* lpSetInitData);

// 1 with the logical device that the log name stands for in the buffer
// (capacity characters, terminator included); 0 when the name cannot be
// resolved or does not fit, the buffer then untouched.
PLATFORM_EXTERN_C PLATFORM_EXPORT std::int32_t PLATFORM_STDCALL
OrvixPlexonGetDevFromLogname(const char* logName, char* device, std::int32_t capacity);

namespace records {

// How callers that load the DLL at run time declare the entries.
using OrvixPlexonReadDataFn = std::int32_t(PLATFORM_STDCALL*)(const char*, wire::SetInitData*);
using OrvixPlexonWriteDataFn = std::int32_t(PLATFORM_STDCALL*)(const char*, wire::SetInitData*);
using OrvixPlexonGetDevFromLognameFn = std::int32_t(PLATFORM_STDCALL*)(const char*, char*, std::int32_t);

// The buffers the exports use for paths and resolved names.
inline constexpr std::size_t kUserXmlPathChars = 256;
inline constexpr std::size_t kResolvedNameChars = 256;
// What LogNames\<log name>\LogDevice may hold.
inline constexpr std::size_t kMaxLogDeviceChars = 255;
// A DeviceHeader's DeviceName is taken up to this many characters.
inline constexpr std::size_t kMaxDeviceNameChars = 63;

// The path of the logical device's user copy in the XML folder: 0, or -6
// when the device has none, its file name would not be one plain name, or
// the path would not fit kUserXmlPathChars (terminator included).
int OrvixPlexonGetUserXmlPath(const char* logDevice, std::string& path);

}  // namespace records
