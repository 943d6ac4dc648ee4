// The device-file lists of the two tables that end the adapter, board,
// serial-adapter and teleservice blocks ("Projected" with "Conn" entries,
// "Routing" with "Route" entries). Used by those types' XML operations.
#pragma once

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
