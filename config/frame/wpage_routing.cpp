/*
 * Fills the shared connection list page with a device's routing entries. Each method fetches the
 * entry for a device and row through EntryAt and works on it directly, so the page holds no state
 * of its own about them. Unlike a project connection, an empty routing entry is not all zero: its
 * connection type is 1, and IsEmpty and ClearEntry both depend on that.
 */
#include "config/frame/wpage_routing.h"

#include <wx/listctrl.h>

#include <algorithm>
#include <string>

#include "config/frame/choice_lists.h"
#include "config/frame/program_data.h"
#include "config/model/device_table.h"
#include "config/model/route_address.h"
#include "config/frame/wx_texts.h"

namespace config {
namespace {

// Column positions in the list; they must follow the order of kColumns in CreateColumns.
enum RouteColumn { kNr, kAddress, kSubnet, kRouteAddress, kConnType, kRack, kPort, kLocalIp };

// The connection type of an empty routing entry.
constexpr std::uint8_t kEmptyConnType = 1;

RouteEntry EmptyRoute() {
  RouteEntry e{};
  e.bConnType = kEmptyConnType;
  return e;
}

// Address bytes count even when the length is 0. An entry of nothing but zeros is not empty, as
// its connection type 0 differs from 1.
bool IsEmpty(const RouteEntry& e) {
  if (e.lPlcNr != 0 || e.dwProjectID != 0 || e.dwSubnetID != 0 || e.nAddressLen != 0 ||
      e.bConnType != kEmptyConnType || e.bRackNr != 0 || e.bSlotNr != 0)
    return false;
  for (std::uint8_t b : e.abAddress)
    if (b != 0) return false;
  return true;
}

}  // namespace

// The project connection page passes its S7-200 column first; this list has none, hence -1.
wPageRouting::wPageRouting(ProgramData& data, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                           const wxSize& size, long style)
    : ConnListPage(data, parent, id, pos, size, style, Layout{-1, kPort, kLocalIp, kRack}) {
  CreateControls();
}

wPageRouting::~wPageRouting() = default;

void wPageRouting::CreateColumns() {
  static constexpr Column kColumns[] = {
      {"s7route_col_ag_nr", 45},    {"s7route_col_mpi_nr", 70},   {"s7route_col_subnet_id", 70},
      {"s7route_col_address", 70},  {"s7route_col_conntype", 85}, {"s7route_col_rack", 40},
      {"s7route_col_port", 40},     {"s7route_col_loc_ip", 100}};
  InsertColumns(kColumns);
}

RouteEntry* wPageRouting::EntryAt(std::int32_t device, int row) const {
  return EntryOfList(&DeviceTable::GetRoutingList, device, row);
}

bool wPageRouting::HasList(std::int32_t device) const { return EntryAt(device, 0) != nullptr; }

ConnListPage::EntryFacts wPageRouting::Facts(std::int32_t device, int row) const {
  EntryFacts facts;  // rack, slot and S7-200 stay 0 in the joined entry
  const RouteEntry* e = EntryAt(device, row);
  if (e == nullptr || IsEmpty(*e)) return facts;
  facts.empty = false;
  facts.plcNr = e->lPlcNr;
  return facts;
}

// The four texts start empty and are written in every case, so a missing or emptied entry blanks
// its cells.
void wPageRouting::SetEntryColumns(std::int32_t device, long row) {
  const RouteEntry* e = EntryAt(device, static_cast<int>(row));
  wxString subnet, address, connType, rack;
  if (e != nullptr && !IsEmpty(*e)) {
    if (e->dwProjectID != 0 || e->dwSubnetID != 0) {
      // At least four hex digits each: project 0x12 and subnet 0x3 show as "0012-0003". With both
      // 0, the address cell stays blank as well.
      subnet = wxString::Format("%04X-%04X", e->dwProjectID, e->dwSubnetID);
      const std::int32_t length =
          std::clamp<std::int32_t>(e->nAddressLen, 0, static_cast<std::int32_t>(sizeof e->abAddress));
      std::string text;
      FormatRouteAddress(text, length, e->abAddress);
      address = FromUtf8(text);
    }
    connType = ConnTypeText(e->bConnType);
    if (e->bRackNr != 0 || e->bSlotNr != 0) rack = wxString::Format("%d/%d", e->bRackNr, e->bSlotNr);
  }
  List()->SetItem(row, kSubnet, subnet);
  List()->SetItem(row, kRouteAddress, address);
  List()->SetItem(row, kConnType, connType);
  List()->SetItem(row, kRack, rack);
}

void wPageRouting::SetPlcNr(std::int32_t device, int row, std::int32_t plcNr) {
  if (RouteEntry* e = EntryAt(device, row)) e->lPlcNr = plcNr;
}

void wPageRouting::ClearEntry(std::int32_t device, int row) {
  // A plain RouteEntry{} would carry connection type 0, and IsEmpty would then take the cleared
  // row for a used one.
  if (RouteEntry* e = EntryAt(device, row)) *e = EmptyRoute();
}

int wPageRouting::OpenEntryDialog(std::int32_t device, int row, ConnEntryEdit& edit) {
  RouteEntry* e = EntryAt(device, row);
  if (e == nullptr) return 0;
  return Data().Openers().EditRouteEntryRow(this, e, edit);
}

}  // namespace config
