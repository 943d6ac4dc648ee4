/*
 * Moves the project connection and routing tables between their 16-slot arrays and the entry
 * elements of a device-file section. Reading runs through one shared walk that picks a slot for
 * each element and hands both to the table's own reader; fields are laid over the array, so its
 * earlier content shows through where the file is silent. Writing empties the list element, adds
 * one entry per used slot and drops the list when it stays empty. A failed write returns at once
 * with the list partly built.
 */
#include "params/conn_lists.h"

#include <tinyxml.h>

#include <cstring>

#include "params/xml_values.h"

using params::kProjConnCount;
using params::kRouteAddressSize;
using params::kRouteCount;
using params::ProjectedConnEntry;
using params::RouteEntry;

namespace {

constexpr const char* kProjectedList = "Projected";
constexpr const char* kRoutingList = "Routing";
constexpr const char* kConnEntry = "Conn";
constexpr const char* kRouteEntry = "Route";
constexpr const char* kIndex = "Index";

// The slot of the entry at walk position pos: its Index when that is
// 0..count - 1.
int EntrySlot(const TiXmlElement* entry, int pos, int count) {
  // Entries with Index 5, no Index and Index 20 land, in that order, in slots 5, 1 and 2.
  std::int32_t index = -1;
  if (Tarlin_Xml_GetLong(entry, kIndex, &index) != nullptr && index >= 0 && index < count)
    return index;
  return pos;
}

// Empties the list element of the section (created when missing) for a
// rewrite; null when it cannot be had.
TiXmlElement* FreshList(TiXmlElement* section, const char* name) {
  TiXmlElement* list = section->FirstChildElement(name);
  if (list == nullptr) list = Tarlin_Xml_AddElement(section, name);
  // Clear removes the children only, so the list element keeps its place among the section's other
  // elements.
  if (list != nullptr) list->Clear();
  return list;
}

void ReadProjConn(const TiXmlElement* e, ProjectedConnEntry& c) {
  // The results are not looked at, since a field may be missing; the slot then keeps the value it
  // had.
  Tarlin_Xml_GetLong(e, "lPlcNr", &c.lPlcNr);
  Tarlin_Xml_GetByte(e, "bRemResource", &c.bRemResource);
  Tarlin_Xml_GetByte(e, "bRemRackNr", &c.bRemRackNr);
  Tarlin_Xml_GetByte(e, "bRemSlotNr", &c.bRemSlotNr);
  Tarlin_Xml_GetByte(e, "bLocResource", &c.bLocResource);
  Tarlin_Xml_GetByte(e, "bLocRackNr", &c.bLocRackNr);
  Tarlin_Xml_GetByte(e, "bLocSlotNr", &c.bLocSlotNr);
  Tarlin_Xml_GetByte(e, "bIs200", &c.bIs200);
}

bool WriteProjConn(TiXmlElement* e, const ProjectedConnEntry& c) {
  // The chain ends at the first field that cannot be written, and the caller then gives up the
  // whole list.
  return Tarlin_Xml_SetNumber(e, "lPlcNr", c.lPlcNr) != nullptr &&
         Tarlin_Xml_SetNumber(e, "bRemResource", c.bRemResource) != nullptr &&
         Tarlin_Xml_SetNumber(e, "bRemRackNr", c.bRemRackNr) != nullptr &&
         Tarlin_Xml_SetNumber(e, "bRemSlotNr", c.bRemSlotNr) != nullptr &&
         Tarlin_Xml_SetNumber(e, "bLocResource", c.bLocResource) != nullptr &&
         Tarlin_Xml_SetNumber(e, "bLocRackNr", c.bLocRackNr) != nullptr &&
         Tarlin_Xml_SetNumber(e, "bLocSlotNr", c.bLocSlotNr) != nullptr &&
         Tarlin_Xml_SetNumber(e, "bIs200", c.bIs200) != nullptr;
}

// False when the address count differs from nAddressLen: the walk ends
// there, with the fields read so far kept.
bool ReadRoute(const TiXmlElement* e, RouteEntry& r) {
  std::int32_t v = 0;
  Tarlin_Xml_GetLong(e, "lPlcNr", &r.lPlcNr);
  // The reader delivers signed numbers, and WriteRoute casts the other way: an ID of 0xFFFFFFFF
  // goes out as -1 and comes back whole.
  if (Tarlin_Xml_GetLong(e, "dwProjectID", &v) != nullptr) r.dwProjectID = static_cast<std::uint32_t>(v);
  if (Tarlin_Xml_GetLong(e, "dwSubnetID", &v) != nullptr) r.dwSubnetID = static_cast<std::uint32_t>(v);
  Tarlin_Xml_GetLong(e, "nAddressLen", &r.nAddressLen);
  // The bytes go to a local buffer first, so a count mismatch leaves the slot's address as it was.
  std::uint8_t address[kRouteAddressSize] = {};
  int count = static_cast<int>(kRouteAddressSize);
  Tarlin_Xml_GetByteList(e, "abAddress", address, &count);
  // With nAddressLen 4 and three bytes listed, the slot already has its lPlcNr, IDs and length,
  // but address, connection type, rack and slot number are not taken over.
  if (count != r.nAddressLen) return false;
  // Clears the bytes behind the new address, because Route_IsUnused looks at all 16.
  std::memset(r.abAddress, 0, sizeof r.abAddress);
  std::memcpy(r.abAddress, address, static_cast<std::size_t>(count));
  Tarlin_Xml_GetByte(e, "bConnType", &r.bConnType);
  Tarlin_Xml_GetByte(e, "bRackNr", &r.bRackNr);
  Tarlin_Xml_GetByte(e, "bSlotNr", &r.bSlotNr);
  return true;
}

// Needs nAddressLen within 0 to 16, which the caller has checked, because it is handed on as the
// length of the abAddress list.
bool WriteRoute(TiXmlElement* e, const RouteEntry& r) {
  return Tarlin_Xml_SetNumber(e, "lPlcNr", r.lPlcNr) != nullptr &&
         Tarlin_Xml_SetNumber(e, "dwProjectID", static_cast<std::int32_t>(r.dwProjectID)) != nullptr &&
         Tarlin_Xml_SetNumber(e, "dwSubnetID", static_cast<std::int32_t>(r.dwSubnetID)) != nullptr &&
         Tarlin_Xml_SetNumber(e, "nAddressLen", r.nAddressLen) != nullptr &&
         Tarlin_Xml_SetByteList(e, "abAddress", r.abAddress, r.nAddressLen) != nullptr &&
         Tarlin_Xml_SetNumber(e, "bConnType", r.bConnType) != nullptr &&
         Tarlin_Xml_SetNumber(e, "bRackNr", r.bRackNr) != nullptr &&
         Tarlin_Xml_SetNumber(e, "bSlotNr", r.bSlotNr) != nullptr;
}

}  // namespace

void Tarlin_Xml_ReadEntries(const TiXmlElement* parent, const char* entryName,
                            const std::function<bool(const TiXmlElement& entry, int slot)>& read,
                            int count) {
  if (parent == nullptr || count <= 0) return;
  int pos = 0;
  // pos counts the elements visited, whatever slot each one gets, so 16 elements that all carry
  // Index 3 still use up the walk.
  for (const TiXmlElement* e = parent->FirstChildElement(entryName); e != nullptr && pos < count;
       e = e->NextSiblingElement(entryName), ++pos)
    if (!read(*e, EntrySlot(e, pos, count))) break;
}

TiXmlElement* Tarlin_Xml_AddIndexedEntry(TiXmlElement* parent, const char* entryName, int slot) {
  TiXmlElement* e = Tarlin_Xml_AddElement(parent, entryName);
  if (e == nullptr || Tarlin_Xml_SetNumber(e, kIndex, slot) == nullptr) return nullptr;
  return e;
}

trl::Result Tarlin_Xml_ReadProjConnList(const TiXmlElement* section,
                                        ProjectedConnEntry (&list)[kProjConnCount]) {
  const TiXmlElement* entries = section == nullptr ? nullptr : section->FirstChildElement(kProjectedList);
  // A missing section or list is no error; the table stays untouched.
  if (entries == nullptr) return trl::TRL40_SUCCESS;
  Tarlin_Xml_ReadEntries(entries, kConnEntry, [&](const TiXmlElement& e, int slot) {
    ReadProjConn(&e, list[slot]);
    return true;
  });
  return trl::TRL40_SUCCESS;
}

trl::Result Tarlin_Xml_WriteProjConnList(TiXmlElement* section,
                                         const ProjectedConnEntry (&list)[kProjConnCount]) {
  if (section == nullptr) return trl::TRL_ERR_XML_WRITE;
  TiXmlElement* entries = FreshList(section, kProjectedList);
  if (entries == nullptr) return trl::TRL_ERR_XML_WRITE;
  bool any = false;
  for (int slot = 0; slot < static_cast<int>(kProjConnCount); ++slot) {
    // Free slots leave no trace in the file: used slots 0 and 7 give two entries, and their Index
    // puts them back in place.
    if (ProjConn_IsUnused(list[slot])) continue;
    TiXmlElement* e = Tarlin_Xml_AddIndexedEntry(entries, kConnEntry, slot);
    if (e == nullptr || !WriteProjConn(e, list[slot])) return trl::TRL_ERR_XML_WRITE;
    any = true;
  }
  // RemoveChild deletes the element, so entries must not be used after it.
  if (!any) section->RemoveChild(entries);
  return trl::TRL40_SUCCESS;
}

trl::Result Tarlin_Xml_ReadRouteList(const TiXmlElement* section, RouteEntry (&list)[kRouteCount]) {
  const TiXmlElement* entries = section == nullptr ? nullptr : section->FirstChildElement(kRoutingList);
  if (entries == nullptr) return trl::TRL40_SUCCESS;
  Tarlin_Xml_ReadEntries(entries, kRouteEntry,
                         [&](const TiXmlElement& e, int slot) { return ReadRoute(&e, list[slot]); });
  return trl::TRL40_SUCCESS;
}

trl::Result Tarlin_Xml_WriteRouteList(TiXmlElement* section, const RouteEntry (&list)[kRouteCount]) {
  if (section == nullptr) return trl::TRL_ERR_XML_WRITE;
  TiXmlElement* entries = FreshList(section, kRoutingList);
  if (entries == nullptr) return trl::TRL_ERR_XML_WRITE;
  bool any = false;
  for (int slot = 0; slot < static_cast<int>(kRouteCount); ++slot) {
    const RouteEntry& r = list[slot];
    if (Route_IsUnused(r)) continue;
    // Checked before the entry is added, so a bad length leaves no entry of its own behind.
    if (r.nAddressLen < 0 || r.nAddressLen > static_cast<std::int32_t>(kRouteAddressSize))
      return trl::TRL_ERR_XML_WRITE;
    TiXmlElement* e = Tarlin_Xml_AddIndexedEntry(entries, kRouteEntry, slot);
    if (e == nullptr || !WriteRoute(e, r)) return trl::TRL_ERR_XML_WRITE;
    any = true;
  }
  if (!any) section->RemoveChild(entries);
  return trl::TRL40_SUCCESS;
}
