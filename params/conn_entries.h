// The two tables that end the adapter, board, serial and teleservice blocks:
// 16 project connections and 16 routing entries. Used by the blocks' own
// operations, the device file's list readers and writers and the
// configuration program's connection pages.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "parameter blocks are little-endian byte images");

namespace params {

inline constexpr std::size_t kProjConnCount = 16;
inline constexpr std::size_t kRouteCount = 16;
inline constexpr std::size_t kRouteAddressSize = 16;
// A reset routing entry carries this connection type, not 0.
inline constexpr std::uint8_t kRouteResetConnType = 1;

#pragma pack(push, 1)

struct ProjectedConnEntry {
  std::int32_t lPlcNr;
  std::uint8_t bRemResource;
  std::uint8_t bRemRackNr;
  std::uint8_t bRemSlotNr;
  std::uint8_t reserved7;
  std::uint8_t bLocResource;
  std::uint8_t bLocRackNr;
  std::uint8_t bLocSlotNr;
  std::uint8_t reserved11;
  std::uint8_t bIs200;
  std::uint8_t reserved13[19];
};

struct RouteEntry {
  std::int32_t lPlcNr;
  std::uint32_t dwProjectID;
  std::uint32_t dwSubnetID;
  std::int32_t nAddressLen;  // valid bytes of abAddress, 0..16
  std::uint8_t abAddress[kRouteAddressSize];
  std::uint8_t bConnType;
  std::uint8_t bRackNr;
  std::uint8_t bSlotNr;
  std::uint8_t reserved35[5];
};

#pragma pack(pop)

static_assert(sizeof(ProjectedConnEntry) == 32);
static_assert(offsetof(ProjectedConnEntry, lPlcNr) == 0);
static_assert(offsetof(ProjectedConnEntry, bRemResource) == 4);
static_assert(offsetof(ProjectedConnEntry, bRemRackNr) == 5);
static_assert(offsetof(ProjectedConnEntry, bRemSlotNr) == 6);
static_assert(offsetof(ProjectedConnEntry, bLocResource) == 8);
static_assert(offsetof(ProjectedConnEntry, bLocRackNr) == 9);
static_assert(offsetof(ProjectedConnEntry, bLocSlotNr) == 10);
static_assert(offsetof(ProjectedConnEntry, bIs200) == 12);
static_assert(offsetof(ProjectedConnEntry, reserved13) == 13);

static_assert(sizeof(RouteEntry) == 40);
static_assert(offsetof(RouteEntry, lPlcNr) == 0);
static_assert(offsetof(RouteEntry, dwProjectID) == 4);
static_assert(offsetof(RouteEntry, dwSubnetID) == 8);
static_assert(offsetof(RouteEntry, nAddressLen) == 12);
static_assert(offsetof(RouteEntry, abAddress) == 16);
static_assert(offsetof(RouteEntry, bConnType) == 32);
static_assert(offsetof(RouteEntry, bRackNr) == 33);
static_assert(offsetof(RouteEntry, bSlotNr) == 34);
static_assert(offsetof(RouteEntry, reserved35) == 35);

// The two tables as they end a block.
inline constexpr std::size_t kProjConnTableSize = kProjConnCount * sizeof(ProjectedConnEntry);  // 512
inline constexpr std::size_t kRouteTableSize = kRouteCount * sizeof(RouteEntry);                 // 640
inline constexpr std::size_t kConnTablesSize = kProjConnTableSize + kRouteTableSize;            // 1152

// An entry is free when its eight named fields are zero; the reserved bytes
// do not count.
bool ProjConn_IsUnused(const ProjectedConnEntry& entry);
// Zeroes the whole entry, reserved bytes included.
void ProjConn_Init(ProjectedConnEntry& entry);
void ProjConn_InitList(ProjectedConnEntry (&entries)[kProjConnCount]);

// An entry is free when every named field is zero (all 16 address bytes too)
// except bConnType, which is 1; the reserved bytes do not count.
bool Route_IsUnused(const RouteEntry& entry);
// Zeroes the whole entry and sets bConnType to 1.
void Route_Init(RouteEntry& entry);
void Route_InitList(RouteEntry (&entries)[kRouteCount]);

}  // namespace params
