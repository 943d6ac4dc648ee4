// SetInitData, the parameter record of one logical device of the PG/PC
// interface: the layout that the properties DLL fills and stores and the
// communication DLL reads, fixed to the byte, with the header-only readers
// both use. Its defaults and stores are the properties DLL's (records/).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace wire {

// ORPLEX_TYPE: the interface type of a logical device.
inline constexpr std::uint32_t kTypeZV = 1;           // lite adapter (Ethernet)
inline constexpr std::uint32_t kTypeZVPro = 2;        // PRO family adapter (Ethernet)
inline constexpr std::uint32_t kTypeZVUsb = 3;        // USB adapter
inline constexpr std::uint32_t kTypeTvx = 4;          // soft PLC
inline constexpr std::uint32_t kTypePrB = 5;          // PROFIBUS PC board
inline constexpr std::uint32_t kTypeTSIE = 6;         // station/mapping interface
inline constexpr std::uint32_t kTypeUnsupported = 7;  // no pages in this DLL
inline constexpr std::uint32_t kTypeTRL = 8;          // device of the communication library
inline constexpr std::uint32_t kTypeSaia = 9;         // serial interface

// CP type.
inline constexpr std::uint32_t kCpNone = 0;
inline constexpr std::uint32_t kCpPPI = 1;
inline constexpr std::uint32_t kCpMPI = 2;
inline constexpr std::uint32_t kCpL2 = 3;  // PROFIBUS
inline constexpr std::uint32_t kCpH1 = 4;

// Bits of the head's flags.
inline constexpr std::uint32_t kFlagOpenConnection = 0x1;
// Bits of the bus layout's protocol flags.
inline constexpr std::uint32_t kProtoUseNoAdvProt = 0x1;
inline constexpr std::uint32_t kProtoUseNoBusparaChk = 0x2;

// Sizes of the layouts.
inline constexpr std::uint32_t kHeadSize = 80;
inline constexpr std::uint32_t kSoftPlcSize = 1208;
inline constexpr std::uint32_t kBusSize = 69830;
inline constexpr std::uint32_t kStationMapSize = 673940;
// What every caller outside the DLL allocates: room for every layout.
inline constexpr std::uint32_t kLargestSize = kStationMapSize;

inline constexpr std::size_t kTextChars = 64;  // every char field, terminator included
inline constexpr std::size_t kStationSlots = 512;
inline constexpr std::size_t kMemberSlots = 16;
inline constexpr std::size_t kMapSlots = 16;

static_assert(std::endian::native == std::endian::little,
              "SetInitData is little-endian and kept in host order");

#pragma pack(push, 1)

struct RecordHead {
  std::uint32_t size;  // in: the caller's capacity; out: the layout filled
  std::uint32_t ORPLEX_TYPE;
  std::uint32_t cpType;
  std::uint32_t flags;
  char SourceLogdev[kTextChars];
};

// The adapter to use, for the lite adapter and the PRO family. A slot is in
// use when both Name and Address are non-empty.
struct StationEntry {
  char Address[kTextChars];  // IP address or host name
  std::uint32_t UsePort;
  std::uint32_t Port;
  char Name[kTextChars];
};

struct BusLayout {
  RecordHead head;
  std::uint32_t UseDevPara;
  std::uint32_t noSoftEntry;  // 1: the PG/PC takes itself for the only master
  std::uint32_t l4TimeoutMs;
  std::uint32_t bitRate;
  std::uint8_t TS_ADR;
  std::uint8_t HIGHEST_ADR;
  std::uint16_t Busparam;
  std::uint16_t Tslot;
  std::uint16_t MaxTsdr;
  std::uint16_t MinTsdr;
  std::uint8_t Tset;
  std::uint8_t Tqui;
  std::uint8_t tgap;
  std::uint8_t Retries;
  std::uint32_t TTR;  // bit times
  std::int32_t selectedStation;  // index into stations, -1 none
  std::uint32_t MultiMasterNetwork;
  std::uint32_t L4_Force_Dpt;
  std::uint32_t protocolFlags;
  std::uint32_t BoardNo;
  char selectedName[kTextChars];
  StationEntry stations[kStationSlots];
};

// A member is in use when its IP address is non-empty.
struct BusMemberEntry {
  std::uint16_t mpiAddress;
  char ipAddress[kTextChars];
  std::uint16_t rack;
  std::uint16_t slot;
};

struct SoftPlcLayout {
  RecordHead head;
  std::uint32_t l4TimeoutMs;
  std::uint32_t memberSlots;  // always 16
  BusMemberEntry members[kMemberSlots];
};

// A map entry is in use when SourceAdr is non-zero.
struct MapEntry {
  std::uint32_t SourceAdr;
  char DestAdr[kTextChars];
  std::uint16_t DestPort;
  std::uint32_t NetMask;
  std::uint32_t DestNet;
};

// A station is in use when its Name is non-empty.
struct StationMapEntry {
  std::uint32_t Type;
  char Name[kTextChars];
  MapEntry maps[kMapSlots];
};

struct StationMapLayout {
  RecordHead head;
  std::uint32_t timeoutMs;
  char Selected[kTextChars];
  StationMapEntry stations[kStationSlots];
};

// The record as it crosses the DLL boundary; a caller's buffer may hold only
// the layout it needs (head.size says how much).
union SetInitData {
  RecordHead head;
  BusLayout bus;
  SoftPlcLayout softPlc;
  StationMapLayout stationMap;
};

#pragma pack(pop)

static_assert(sizeof(RecordHead) == kHeadSize);
static_assert(offsetof(RecordHead, size) == 0);
static_assert(offsetof(RecordHead, ORPLEX_TYPE) == 4);
static_assert(offsetof(RecordHead, cpType) == 8);
static_assert(offsetof(RecordHead, flags) == 12);
static_assert(offsetof(RecordHead, SourceLogdev) == 16);

static_assert(sizeof(StationEntry) == 136);
static_assert(offsetof(StationEntry, Address) == 0);
static_assert(offsetof(StationEntry, UsePort) == 64);
static_assert(offsetof(StationEntry, Port) == 68);
static_assert(offsetof(StationEntry, Name) == 72);

static_assert(sizeof(BusLayout) == kBusSize);
static_assert(offsetof(BusLayout, UseDevPara) == 80);
static_assert(offsetof(BusLayout, noSoftEntry) == 84);
static_assert(offsetof(BusLayout, l4TimeoutMs) == 88);
static_assert(offsetof(BusLayout, bitRate) == 92);
static_assert(offsetof(BusLayout, TS_ADR) == 96);
static_assert(offsetof(BusLayout, HIGHEST_ADR) == 97);
static_assert(offsetof(BusLayout, Busparam) == 98);
static_assert(offsetof(BusLayout, Tslot) == 100);
static_assert(offsetof(BusLayout, MaxTsdr) == 102);
static_assert(offsetof(BusLayout, MinTsdr) == 104);
static_assert(offsetof(BusLayout, Tset) == 106);
static_assert(offsetof(BusLayout, Tqui) == 107);
static_assert(offsetof(BusLayout, tgap) == 108);
static_assert(offsetof(BusLayout, Retries) == 109);
static_assert(offsetof(BusLayout, TTR) == 110);
static_assert(offsetof(BusLayout, selectedStation) == 114);
static_assert(offsetof(BusLayout, MultiMasterNetwork) == 118);
static_assert(offsetof(BusLayout, L4_Force_Dpt) == 122);
static_assert(offsetof(BusLayout, protocolFlags) == 126);
static_assert(offsetof(BusLayout, BoardNo) == 130);
static_assert(offsetof(BusLayout, selectedName) == 134);
static_assert(offsetof(BusLayout, stations) == 198);

static_assert(sizeof(BusMemberEntry) == 70);
static_assert(offsetof(BusMemberEntry, mpiAddress) == 0);
static_assert(offsetof(BusMemberEntry, ipAddress) == 2);
static_assert(offsetof(BusMemberEntry, rack) == 66);
static_assert(offsetof(BusMemberEntry, slot) == 68);

static_assert(sizeof(SoftPlcLayout) == kSoftPlcSize);
static_assert(offsetof(SoftPlcLayout, l4TimeoutMs) == 80);
static_assert(offsetof(SoftPlcLayout, memberSlots) == 84);
static_assert(offsetof(SoftPlcLayout, members) == 88);

static_assert(sizeof(MapEntry) == 78);
static_assert(offsetof(MapEntry, SourceAdr) == 0);
static_assert(offsetof(MapEntry, DestAdr) == 4);
static_assert(offsetof(MapEntry, DestPort) == 68);
static_assert(offsetof(MapEntry, NetMask) == 70);
static_assert(offsetof(MapEntry, DestNet) == 74);

static_assert(sizeof(StationMapEntry) == 1316);
static_assert(offsetof(StationMapEntry, Type) == 0);
static_assert(offsetof(StationMapEntry, Name) == 4);
static_assert(offsetof(StationMapEntry, maps) == 68);

static_assert(sizeof(StationMapLayout) == kStationMapSize);
static_assert(offsetof(StationMapLayout, timeoutMs) == 80);
static_assert(offsetof(StationMapLayout, Selected) == 84);
static_assert(offsetof(StationMapLayout, stations) == 148);

static_assert(sizeof(SetInitData) == kLargestSize);
static_assert(alignof(SetInitData) == 1);

// The station a bus-layout record of the lite adapter or the PRO family
// selects: null for -1 ("none"), any other index outside the list, or a slot
// whose name or address is empty.
inline const StationEntry* SelectedStation(const SetInitData& record) {
  const std::int32_t index = record.bus.selectedStation;
  if (index < 0 || static_cast<std::size_t>(index) >= kStationSlots) return nullptr;
  const StationEntry& s = record.bus.stations[index];
  if (s.Name[0] == '\0' || s.Address[0] == '\0') return nullptr;
  return &s;
}

// The communication library's devices a type-8 record can name by TS_ADR.
inline constexpr std::uint32_t kLibraryDevices = 16;
// The library device number of a type-8 record: its TS_ADR, or -1 when that
// names no device (16 or above; the byte holds up to 255).
inline std::int32_t LibraryDeviceNumber(const SetInitData& record) {
  const std::uint8_t number = record.bus.TS_ADR;
  return number < kLibraryDevices ? static_cast<std::int32_t>(number) : -1;
}

}  // namespace wire
