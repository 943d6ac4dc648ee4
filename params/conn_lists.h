// The device-file lists of the two tables that end the adapter, board,
// serial-adapter, teleservice and S7_TCPIP blocks ("Projected" with "Conn"
// entries, "Routing" with "Route" entries), and the entry walk they share
// with the connection entries that stand straight in a section. Used by
// those types' XML operations.
#pragma once

#include <functional>

#include "base/result_codes.h"
#include "params/conn_entries.h"

class TiXmlElement;

// The lists of a section. Reading walks at most 16 entry elements in document
// order; an entry's slot is its Index (0..15), else its position in the
// walk; a later entry of the same slot overwrites the fields it has. A route
// entry whose abAddress count differs from nAddressLen ends the walk there
// (earlier entries stay). The walk itself never fails: the readers return 0.
// Writing replaces the list with the used entries (Index = slot) and removes
// a list that got none; TRL_ERR_XML_WRITE when an element cannot be written
// or a route's nAddressLen lies outside 0..16.
trl::Result Tarlin_Xml_ReadProjConnList(
    const TiXmlElement* section, params::ProjectedConnEntry (&list)[params::kProjConnCount]);
trl::Result Tarlin_Xml_WriteProjConnList(
    TiXmlElement* section, const params::ProjectedConnEntry (&list)[params::kProjConnCount]);
trl::Result Tarlin_Xml_ReadRouteList(const TiXmlElement* section,
                                     params::RouteEntry (&list)[params::kRouteCount]);
trl::Result Tarlin_Xml_WriteRouteList(TiXmlElement* section,
                                      const params::RouteEntry (&list)[params::kRouteCount]);

// The walk of every list: the entry elements of that name directly under
// parent, in document order, at most count (16 for every list but the eight
// S5 connections). An entry's slot is its Index (0..count - 1), else its
// position in the walk. read(entry, slot) returns false to end the walk
// there.
void Tarlin_Xml_ReadEntries(const TiXmlElement* parent, const char* entryName,
                            const std::function<bool(const TiXmlElement& entry, int slot)>& read,
                            int count = 16);
// Appends an entry element with its Index = slot; null when it cannot be
// written.
TiXmlElement* Tarlin_Xml_AddIndexedEntry(TiXmlElement* parent, const char* entryName, int slot);
