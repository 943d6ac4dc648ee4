// The projected-connection and routing tables that end the adapter, board,
// serial-adapter and teleservice blocks, their reset and free tests, and
// their device-file lists ("Projected", "Routing"). Used by the block types
// and by the configuration program's connection pages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/result_codes.h"

class TiXmlElement;

namespace params {

inline constexpr int kConnTableEntries = 16;

#pragma pack(push, 1)
// One project connection; free (and reset) when the eight named fields are 0.
struct ProjectedConnEntry {
  std::int32_t lPlcNr;
  std::uint8_t bRemResource;
  std::uint8_t bRemRackNr;
  std::uint8_t bRemSlotNr;
  std::uint8_t reserved1;
  std::uint8_t bLocResource;
  std::uint8_t bLocRackNr;
  std::uint8_t bLocSlotNr;
  std::uint8_t reserved2;
  std::uint8_t bIs200;
  std::uint8_t reserved3[19];
};

// One routing entry; free (and reset) when all is zero but bConnType 1.
struct RouteEntry {
  std::int32_t lPlcNr;
  std::uint32_t dwProjectID;
  std::uint32_t dwSubnetID;
  std::int32_t nAddressLen;  // valid bytes of abAddress, 0..16
  std::uint8_t abAddress[16];
  std::uint8_t bConnType;
  std::uint8_t bRackNr;
  std::uint8_t bSlotNr;
  std::uint8_t reserved[5];
};
#pragma pack(pop)
static_assert(sizeof(ProjectedConnEntry) == 32);
static_assert(offsetof(ProjectedConnEntry, bRemResource) == 4);
static_assert(offsetof(ProjectedConnEntry, bLocResource) == 8);
static_assert(offsetof(ProjectedConnEntry, bIs200) == 12);
static_assert(sizeof(RouteEntry) == 40);
static_assert(offsetof(RouteEntry, nAddressLen) == 12);
static_assert(offsetof(RouteEntry, abAddress) == 16);
static_assert(offsetof(RouteEntry, bConnType) == 32);
static_assert(offsetof(RouteEntry, bSlotNr) == 34);

}  // namespace params

void ProjConn_Init(params::ProjectedConnEntry* entry);
void ProjConn_InitList(params::ProjectedConnEntry* list);  // all 16
bool ProjConn_IsUnused(const params::ProjectedConnEntry* entry);
void Route_Init(params::RouteEntry* entry);
void Route_InitList(params::RouteEntry* list);  // all 16
bool Route_IsUnused(const params::RouteEntry* entry);

// The lists of a section. Reading walks at most 16 entry elements in document
// order; an entry's slot is its Index (0..15), else its position in the
// walk; a later entry of the same slot overwrites the fields it has. A route
// entry whose abAddress count differs from nAddressLen ends the walk there
// (earlier entries stay). The walk itself never fails: the readers return 0.
// Writing replaces the list with the used entries (Index = slot) and removes
// a list that got none; TRL_ERR_XML_WRITE when an element cannot be written
// or a route's nAddressLen lies outside 0..16.
trl::Result Tarlin_Xml_ReadProjConnList(const TiXmlElement* section,
                                        params::ProjectedConnEntry* list);
trl::Result Tarlin_Xml_WriteProjConnList(TiXmlElement* section,
                                         const params::ProjectedConnEntry* list);
trl::Result Tarlin_Xml_ReadRouteList(const TiXmlElement* section, params::RouteEntry* list);
trl::Result Tarlin_Xml_WriteRouteList(TiXmlElement* section, const params::RouteEntry* list);
