/*
 * Resets and tests the entries of the two connection tables, with both sides matched: an entry
 * fresh from its reset function counts as unused, and the list writers leave it out of the file.
 */
#include "params/conn_entries.h"

#include <cstring>

namespace params {

bool ProjConn_IsUnused(const ProjectedConnEntry& entry) {
  return entry.lPlcNr == 0 && entry.bRemResource == 0 && entry.bRemRackNr == 0 &&
         entry.bRemSlotNr == 0 && entry.bLocResource == 0 && entry.bLocRackNr == 0 &&
         entry.bLocSlotNr == 0 && entry.bIs200 == 0;
}

void ProjConn_Init(ProjectedConnEntry& entry) { std::memset(&entry, 0, sizeof entry); }

void ProjConn_InitList(ProjectedConnEntry (&entries)[kProjConnCount]) {
  for (ProjectedConnEntry& entry : entries) ProjConn_Init(entry);
}

bool Route_IsUnused(const RouteEntry& entry) {
  bool addressZero = true;
  // An address byte left over behind nAddressLen still makes the entry a used one.
  for (std::size_t i = 0; i < kRouteAddressSize; ++i) addressZero = addressZero && entry.abAddress[i] == 0;
  return entry.lPlcNr == 0 && entry.dwProjectID == 0 && entry.dwSubnetID == 0 &&
         entry.nAddressLen == 0 && addressZero && entry.bConnType == kRouteResetConnType &&
         entry.bRackNr == 0 && entry.bSlotNr == 0;
}

void Route_Init(RouteEntry& entry) {
  std::memset(&entry, 0, sizeof entry);
  // Set after the memset; a 0 here would make the reset entry count as used.
  entry.bConnType = kRouteResetConnType;
}

void Route_InitList(RouteEntry (&entries)[kRouteCount]) {
  for (RouteEntry& entry : entries) Route_Init(entry);
}

}  // namespace params
