/*
 * Fills the shared connection list page with a device's project connections. The page keeps no
 * copy of them: each method fetches the entry for a device and row through EntryAt, then reads,
 * changes or clears it, or hands it to the entry dialog. A missing entry is tolerated throughout
 * and reads like an empty one.
 */
#include "config/frame/wpage_proj_conn.h"

#include <wx/listctrl.h>

#include "config/frame/choice_lists.h"
#include "config/frame/program_data.h"
#include "config/model/device_table.h"

namespace config {
namespace {

// Column positions in the list; they must follow the order of kColumns in CreateColumns, where
// kIs200 (4) is the fifth.
enum ProjColumn { kNr, kAddress, kLocal, kRemote, kIs200, kPort, kLocalIp };

// One non-zero field makes the entry count as used: PLC number 0 with remote slot 2 is not empty.
bool IsEmpty(const ProjectedConnEntry& e) {
  return e.lPlcNr == 0 && e.bRemResource == 0 && e.bRemRackNr == 0 && e.bRemSlotNr == 0 &&
         e.bLocResource == 0 && e.bLocRackNr == 0 && e.bLocSlotNr == 0 && e.bIs200 == 0;
}

// The resource is hexadecimal, rack and slot are decimal: 16, 0, 2 gives "10 / 0/2". All zero
// gives an empty cell.
wxString Resource(std::uint8_t resource, std::uint8_t rack, std::uint8_t slot) {
  if (resource == 0 && rack == 0 && slot == 0) return wxString();
  return wxString::Format("%X / %d/%d", resource, rack, slot);
}

}  // namespace

wPageProjConn::wPageProjConn(ProgramData& data, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                             const wxSize& size, long style)
    : ConnListPage(data, parent, id, pos, size, style, Layout{kIs200, kPort, kLocalIp, kRemote}) {
  // Called here because virtual calls made during the base's constructor would not reach this
  // class's overrides.
  CreateControls();
}

wPageProjConn::~wPageProjConn() = default;

void wPageProjConn::CreateColumns() {
  static constexpr Column kColumns[] = {
      {"s7proj_col_ag_nr", 45},      {"s7proj_col_mpi_nr", 90},     {"s7proj_col_loc_res_id", 60},
      {"s7proj_col_rem_res_id", 60}, {"s7proj_col_is200", 80},      {"s7proj_col_port", 40},
      {"s7proj_col_loc_ip", 100}};
  InsertColumns(kColumns);
}

ProjectedConnEntry* wPageProjConn::EntryAt(std::int32_t device, int row) const {
  return EntryOfList(&DeviceTable::GetProjConnList, device, row);
}

bool wPageProjConn::HasList(std::int32_t device) const { return EntryAt(device, 0) != nullptr; }

// Rack and slot are those of the remote side. A missing or empty entry returns the defaults.
ConnListPage::EntryFacts wPageProjConn::Facts(std::int32_t device, int row) const {
  EntryFacts facts;
  const ProjectedConnEntry* e = EntryAt(device, row);
  if (e == nullptr || IsEmpty(*e)) return facts;
  facts.empty = false;
  facts.plcNr = e->lPlcNr;
  facts.rack = e->bRemRackNr;
  facts.slot = e->bRemSlotNr;
  facts.is200 = e->bIs200;
  return facts;
}

// Empty texts are written too, so that a cleared entry leaves no old text in its row.
void wPageProjConn::SetEntryColumns(std::int32_t device, long row) {
  const ProjectedConnEntry* e = EntryAt(device, static_cast<int>(row));
  const bool empty = e == nullptr || IsEmpty(*e);
  List()->SetItem(row, kLocal, empty ? wxString() : Resource(e->bLocResource, e->bLocRackNr, e->bLocSlotNr));
  List()->SetItem(row, kRemote, empty ? wxString() : Resource(e->bRemResource, e->bRemRackNr, e->bRemSlotNr));
  List()->SetItem(row, kIs200, empty ? wxString() : CpuFamilyText(e->bIs200));
}

void wPageProjConn::SetPlcNr(std::int32_t device, int row, std::int32_t plcNr) {
  if (ProjectedConnEntry* e = EntryAt(device, row)) e->lPlcNr = plcNr;
}

void wPageProjConn::ClearEntry(std::int32_t device, int row) {
  if (ProjectedConnEntry* e = EntryAt(device, row)) *e = ProjectedConnEntry{};
}

int wPageProjConn::OpenEntryDialog(std::int32_t device, int row, ConnEntryEdit& edit) {
  ProjectedConnEntry* e = EntryAt(device, row);
  if (e == nullptr) return 0;
  return Data().Openers().EditProjectedConnRow(this, e, edit);
}

}  // namespace config
