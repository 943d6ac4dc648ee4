/*
 * Connects the shared TCP/IP settings and connection list to block1 and decides which notebook
 * page goes with the connection type. A load fills the list, then passes entry 0 to the base
 * class's LoadSettings, which in turn calls ShowColumns and ArrangePages here. The base class
 * calls the same two methods when the user changes the remote-maintenance box or the connection
 * type. A store runs the other way and uses the connection type's code to choose the page to
 * store.
 */
#include "config/panels/wdlg_s7_tcpip.h"

#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/panel.h>

#include <iterator>
#include <utility>

#include "config/frame/choice_lists.h"
#include "config/frame/window_functions.h"
#include "config/frame/wpage_opc_server.h"
#include "config/frame/wpage_proj_conn.h"
#include "config/frame/wpage_routing.h"
#include "config/frame/wx_texts.h"
#include "config/frame/kept_value.h"
#include "config/frame/panel_build.h"

namespace config {
namespace {

// clang-format off
constexpr ConnColumn kColumns[] = {
    {"tcpip_col_ag_nr", 45},
    {"tcpip_col_ip_adresse", 100},
    {"tcpip_col_rack", 50},
    {"tcpip_col_slot", 50},
    {"tcpip_col_s7200", 90},
    {"tcpip_col_port", 40},
    {"tcpip_col_loc_ip", 100},
};
// clang-format on

void Cells(DeviceEntry& device, int row, ConnCells& cells) {
  const params::S7TcpipConnEntry& e = device.block1.Conn[row];
  // An unused entry returns before the resize, so cells stays as it was handed in and not even the
  // PLC number is written. For used entries that number comes from wPlcNr in the entry, not from
  // the row.
  if (params::ConnIsUnused_S7_TCPIP(e)) return;
  cells.resize(std::size(kColumns));
  cells[0] = ConnNumberCell(e.wPlcNr);
  cells[1] = ConnAddressCell(e.Address, sizeof e.Address);
  ConnRackSlotCells(e.bRemRackNr, e.bRemSlotNr, &cells[2], &cells[3]);
  // Columns 0 to 3 are written by position and the optional ones by the header's COL_ values 4, 5
  // and 6; both have to follow the order of kColumns.
  cells[wDlgS7Tcpip::COL_CPU_FAMILY] = CpuFamilyText(e.bIs200);
  cells[wDlgS7Tcpip::COL_PORT] = ConnPortCell(e.PortNr);
  cells[wDlgS7Tcpip::COL_LOCAL_IP] = ConnOwnAddressCell(e.OwnAddress);
}

}  // namespace

wDlgS7Tcpip::wDlgS7Tcpip(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                         const wxSize& size, long style)
    : wDlgTcpipBase(data, parent, id, title, pos, size, style) {
  PanelBuild build(*this);
  m_Settings.Build(build, size, "tcpip", m_Conns);
  // This has to come before the project-connections and routing pages are asked for below.
  build.Finish(size);
  // The list pages show the PLC's address from this panel's connections.
  if (ProjConnPage() != nullptr) ProjConnPage()->m_bS7TcpipMode = true;
  if (RoutingPage() != nullptr) RoutingPage()->m_bS7TcpipMode = true;
  // The types have to be in the combo before a load can select one.
  FillPanelConnTypeCombo(m_Data, m_Settings.ConnCombo());
  ConnRows rows;
  rows.cells = &Cells;
  // The options and the remote-maintenance box are read when the dialog opens, not when the panel
  // is built, so a box ticked in the meantime counts.
  rows.edit = [this](DeviceEntry& device, int row) {
    return m_Data.Openers().EditS7TcpipEntry(this, &device.block1.Conn[row], row, ConnCpuFamilyOffered(m_Data.Options()),
                            m_Settings.RemoteMaintenance());
  };
  rows.reset = [](DeviceEntry& device, int row) {
    params::ConnDefaults_S7_TCPIP(device.block1.Conn[row]);
  };
  m_Conns.InitColumns(kColumns, std::move(rows));
}

wDlgS7Tcpip::~wDlgS7Tcpip() = default;

bool wDlgS7Tcpip::LoadDevice(std::int32_t device) {
  BeginStore();
  auto* block = PanelBlock<&DeviceEntry::block1>(device);
  if (block == nullptr) return false;
  m_Conns.FillConnList(device);
  const params::S7TcpipConnEntry& first = block->Conn[0];
  // Entry 0 speaks for the whole station. The combo is set in here before ArrangePages reads it
  // back to choose the page.
  LoadSettings(first, first.bConnType, &SelectConnType, &GetSelectedConnType);
  return wDlgBase::LoadDevice(device);
}

bool wDlgS7Tcpip::StoreDevice(std::int32_t device) {
  BeginStore();
  auto* block = PanelBlock<&DeviceEntry::block1>(device);
  if (block == nullptr) return false;
  // bConnType is passed by reference, so this call updates entry 0; the returned code then selects
  // the page to store.
  const std::int32_t code =
      StoreSettings(block->Conn, block->Conn[0].bConnType, &GetSelectedConnType);
  // Only the page of the connection type is stored; the other keeps what
  // the device holds.
  if (OpcServerPage() != nullptr) OpcServerPage()->StoreDevice(device);
  if (code == kConnTypeProjected && ProjConnPage() != nullptr) ProjConnPage()->StoreDevice(device);
  if (code == kConnTypeRouting && RoutingPage() != nullptr) RoutingPage()->StoreDevice(device);
  return true;
}

void wDlgS7Tcpip::ShowColumns(bool on) {
  // The CPU family column depends on the program options alone, while port and local address
  // follow the argument. With the family offered and on false, column 4 shows and columns 5 and 6
  // are hidden. The two extra pages get the same pair of states.
  const bool cpu = ConnCpuFamilyOffered(m_Data.Options());
  m_Conns.ShowColumn(COL_CPU_FAMILY, cpu);
  m_Conns.ShowColumn(COL_PORT, on);
  m_Conns.ShowColumn(COL_LOCAL_IP, on);
  if (ProjConnPage() != nullptr) ProjConnPage()->ShowPortColumns(cpu, on);
  if (RoutingPage() != nullptr) RoutingPage()->ShowPortColumns(cpu, on);
}

void wDlgS7Tcpip::ArrangePages() {
  wxNotebook* notebook = m_Settings.Notebook();
  // The code comes from the combo and not from the block, so a type just picked rearranges the
  // pages before anything is stored.
  const std::int32_t code = ReadChoice(m_Settings.ConnCombo(), &GetSelectedConnType);
  // All three candidates are taken out first, so that one of them is in the notebook afterwards.
  // If the page for the chosen type does not exist, the connection list takes its place.
  RemoveNotebookPage(notebook, m_Settings.ListPage());
  RemoveProjConnPage(notebook);
  RemoveRoutingPage(notebook);
  if (code == kConnTypeProjected && ProjConnPage() != nullptr)
    AddProjConnPage(notebook, -1);
  else if (code == kConnTypeRouting && RoutingPage() != nullptr)
    AddRoutingPage(notebook, -1);
  else
    AddNotebookPageOnce(notebook, m_Settings.ListPage(), Tr("verbindungen"));
  // The OPC page stays last.
  RemoveOpcServerPage(notebook);
  AddOpcServerPage(notebook);
}

}  // namespace config
