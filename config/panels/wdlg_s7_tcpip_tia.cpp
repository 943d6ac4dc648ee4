/*
 * Connects the shared TCP/IP settings and connection list to block21, whose entries carry a PLC
 * class and an extended connection type. Loading fills the list, then the settings from entry 0,
 * and finally runs the base class's load. Storing writes the settings back and passes the device
 * on to the OPC page. The page arrangement does not depend on the connection type, so the code
 * read from the combo has no further use here.
 */
#include "config/panels/wdlg_s7_tcpip_tia.h"

#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/panel.h>

#include <iterator>
#include <utility>

#include "config/frame/choice_lists.h"
#include "config/frame/window_functions.h"
#include "config/frame/wpage_opc_server.h"
#include "config/frame/wx_texts.h"
#include "config/frame/panel_build.h"

namespace config {
namespace {

// clang-format off
constexpr ConnColumn kColumns[] = {
    {"tcpiptia_col_ag_nr", 45},
    {"tcpiptia_col_ip_adresse", 100},
    {"tcpiptia_col_cputyp", 120},
    {"tcpiptia_col_port", 40},
    {"tcpiptia_col_loc_ip", 100},
};
// clang-format on

void Cells(DeviceEntry& device, int row, ConnCells& cells) {
  const params::S7TcpipTiaConnEntry& e = device.block21.Conn[row];
  // An unused entry leaves cells as it was handed in, without even a PLC number.
  if (params::ConnIsUnused_S7_TCPIP_TIA(e)) return;
  cells.resize(std::size(kColumns));
  cells[0] = ConnNumberCell(e.wPlcNr);
  cells[1] = ConnAddressCell(e.Address, sizeof e.Address);
  // The header's COL_ values 2, 3 and 4 continue the positions 0 and 1 above and have to match the
  // order of kColumns.
  cells[wDlgS7TcpipTIA::COL_CPU_TYPE] = CpuFamilyText(e.bPLCClassEx);
  cells[wDlgS7TcpipTIA::COL_PORT] = ConnPortCell(e.PortNr);
  cells[wDlgS7TcpipTIA::COL_LOCAL_IP] = ConnOwnAddressCell(e.OwnAddress);
}

}  // namespace

wDlgS7TcpipTIA::wDlgS7TcpipTIA(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                               const wxPoint& pos, const wxSize& size, long style)
    : wDlgTcpipBase(data, parent, id, title, pos, size, style) {
  PanelBuild build(*this);
  m_Settings.Build(build, size, "tcpiptia", m_Conns);
  // The block holds no project connections and no routing entries.
  build.Finish(size, false);
  // The extended types need their own list; load and store have to use SelectConnTypeEx and
  // GetSelectedConnTypeEx, which belong to it.
  FillConnTypeExCombo(m_Settings.ConnCombo());
  ConnRows rows;
  rows.cells = &Cells;
  // The remote-maintenance state is read at the moment the dialog opens, so it follows the box
  // even before a store.
  rows.edit = [this](DeviceEntry& device, int row) {
    return m_Data.Openers().EditS7TcpipTiaEntry(this, &device.block21.Conn[row], row,
                               m_Settings.RemoteMaintenance());
  };
  rows.reset = [](DeviceEntry& device, int row) {
    params::ConnDefaults_S7_TCPIP_TIA(device.block21.Conn[row]);
  };
  m_Conns.InitColumns(kColumns, std::move(rows));
}

wDlgS7TcpipTIA::~wDlgS7TcpipTIA() = default;

bool wDlgS7TcpipTIA::LoadDevice(std::int32_t device) {
  BeginStore();
  auto* block = PanelBlock<&DeviceEntry::block21>(device);
  if (block == nullptr) return false;
  // The list comes first because LoadSettings then shows or hides its columns.
  m_Conns.FillConnList(device);
  const params::S7TcpipTiaConnEntry& first = block->Conn[0];
  LoadSettings(first, first.bConnTypeEx, &SelectConnTypeEx, &GetSelectedConnTypeEx);
  return wDlgBase::LoadDevice(device);
}

bool wDlgS7TcpipTIA::StoreDevice(std::int32_t device) {
  BeginStore();
  auto* block = PanelBlock<&DeviceEntry::block21>(device);
  if (block == nullptr) return false;
  // Both the time-out and bConnTypeEx go into entry 0, while the remote-maintenance bits go into
  // all entries of the block.
  StoreSettings(block->Conn, block->Conn[0].bConnTypeEx, &GetSelectedConnTypeEx);
  if (OpcServerPage() != nullptr) OpcServerPage()->StoreDevice(device);
  return true;
}

void wDlgS7TcpipTIA::ShowColumns(bool on) {
  // The CPU type shows whatever the box says; only port and local address depend on it.
  m_Conns.ShowColumn(COL_CPU_TYPE, true);
  m_Conns.ShowColumn(COL_PORT, on);
  m_Conns.ShowColumn(COL_LOCAL_IP, on);
}

void wDlgS7TcpipTIA::ArrangePages() {
  // The connection type chooses no page here; the list page and the OPC
  // page are appended again so that the OPC page stays last.
  wxNotebook* notebook = m_Settings.Notebook();
  // Adding puts a page behind those already there, so each page is taken out before it is added:
  // first the list, then the OPC page. Repeated calls end in the same order.
  RemoveNotebookPage(notebook, m_Settings.ListPage());
  AddNotebookPageOnce(notebook, m_Settings.ListPage(), Tr("verbindungen"));
  RemoveOpcServerPage(notebook);
  AddOpcServerPage(notebook);
}

}  // namespace config
