// SetInitData's defaults and the helpers of the properties DLL's stores and
// pages. The layout itself, with its names, is wire/set_init_data_layout.h, which
// the communication DLL reads too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/set_init_data_layout.h"

namespace records {

inline constexpr std::uint32_t kDefaultStationPort = 7777;
inline constexpr std::uint32_t kMaxStationPort = 65535;
// A station port as stored: one above the TCP range reads as the default,
// as the stores and the station dialog take it.
inline constexpr std::uint32_t StationPortOrDefault(std::uint32_t port) {
  return port <= kMaxStationPort ? port : kDefaultStationPort;
}
inline constexpr std::uint32_t kDefaultBusTimeoutMs = 30000;
inline constexpr std::uint32_t kDefaultTimeoutMs = 5000;  // soft-PLC and station/mapping layouts
inline constexpr std::uint16_t kDefaultMemberMpiAddress = 2;
inline constexpr char kDefaultMemberAddress[] = "localhost";

// The layout size that an interface type uses: 1208 for the soft PLC, 673940
// for the station/mapping interface, 69830 for every other value.
std::uint32_t LayoutSizeOfType(std::uint32_t type);

// Resets a bus-layout record to the defaults of its CP type, bus profile and
// bit rate, keeping its ORPLEX_TYPE. The caller guarantees room for the whole
// bus layout.
void SetDefaultBusParameters(wire::SetInitData& record);

// The defaults of a record whose store could not be read: types 0 and above
// 6 become 1, CP types 0 and above 4 become MPI, then the defaults of the
// type's layout. The caller guarantees room for that layout.
void SetRecordDefaults(wire::SetInitData& record);

// The working records that the properties DLL sets up when it is loaded,
// before any store is read: the soft-PLC defaults, a bus record with only its
// size and the two multi-master flags, and the station/mapping defaults.
void InitSoftPlcRecord(wire::SetInitData& record);
void InitBusRecord(wire::SetInitData& record);
void InitStationMapRecord(wire::SetInitData& record);

// An unused station slot, as both stores leave it: all bytes zero but the
// default port.
void ClearStation(wire::StationEntry& station);

// Copies text into a record's char field of `capacity` bytes, cut to fit,
// always terminated.
void CopyText(char* field, std::size_t capacity, const char* text);
// The text of a char field, up to its terminator or its capacity.
std::size_t TextLength(const char* field, std::size_t capacity);

}  // namespace records
