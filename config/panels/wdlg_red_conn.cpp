/*
 * Shows the connection pairs of a device's block19 as a list, one row per pair, with three cells
 * for each of the two paths. The ConnList gets callbacks that turn an entry into cells, open its
 * dialog and reset it. These work directly on the entries in the block, so a store has nothing
 * left to collect.
 */
#include "config/panels/wdlg_red_conn.h"

#include <wx/notebook.h>
#include <wx/panel.h>

#include <iterator>

#include "config/model/conn_cell_texts.h"
#include "config/frame/panel_build.h"
#include "params/plc_connection_blocks.h"

namespace config {
namespace {

// The enumerators index the cells of a row and must stay in the order of kColumns. Each path takes
// three neighbouring columns: device, PLC, rack and slot.
enum Column { kColPlc, kColDev1, kColPlc1, kColRackSlot1, kColDev2, kColPlc2, kColRackSlot2 };
constexpr ConnColumn kColumns[] = {
    {"s7redconn_listhdr_plc_nr", 45},   {"s7redconn_listhdr_dev_nr_1", 65},
    {"s7redconn_listhdr_mpi_nr_1", 60}, {"s7redconn_listhdr_r_s_1", 50},
    {"s7redconn_listhdr_dev_nr_2", 65}, {"s7redconn_listhdr_mpi_nr_2", 60},
    {"s7redconn_listhdr_r_s_2", 50},
};

// Fills three cells from firstColumn on: with kColDev2, which is 4, these are cells 4, 5 and 6.
// The caller must have sized the row before.
void PathCells(const params::RedConnPath& path, int firstColumn, ConnCells& cells) {
  cells[firstColumn] = ConnNumberCell(path.DevNr);
  cells[firstColumn + 1] = ConnNumberCell(path.PlcNr);
  cells[firstColumn + 2] = wxString::FromUTF8(RackSlotText(path.RackNr, path.SlotNr));
}

// An unused entry gets only its row number; the other cells stay as resize left them.
void Cells(DeviceEntry& device, int row, ConnCells& cells) {
  cells.resize(std::size(kColumns));
  cells[kColPlc] = ConnNumberCell(row);
  const params::RedConnEntry& conn = device.block19.Conn[row];
  if (params::ConnIsUnused_S7_RED_CONN(conn)) return;
  PathCells(conn.Primary, kColDev1, cells);
  PathCells(conn.Secondary, kColDev2, cells);
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgRedConn, wDlgBase)
  EVT_SIZE(wDlgRedConn::OnSize)
wxEND_EVENT_TABLE()
// clang-format on

wDlgRedConn::wDlgRedConn(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& pos, const wxSize& size, long style)
    : wDlgBase(data, parent, id, title, pos, size, style) {
  PanelBuild build(*this);
  m_Notebook = build.Notebook(ID_NOTEBOOK, size);
  m_Page = build.Page(ID_PAGE, "s7_redconn");
  // The list's controls are children of the page, so the page must exist first; InitColumns
  // follows once the list is created.
  m_List.Create(m_Data, m_Page, {ID_LIST, ID_EDIT, ID_DELETE, ID_ALIGN_COLUMNS});
  build.Finish(size, false);
  m_List.InitColumns(
      kColumns, {.count = static_cast<int>(params::kRedConnCount),
                 .cells = &Cells,
                 .edit = [this](DeviceEntry& device, int row) {
                   // The dialog receives a pointer into the block itself, not to a copy.
                   return m_Data.Openers().EditRedConnEntry(this, &device.block19.Conn[row], row);
                 },
                 .reset = [](DeviceEntry& device, int row) {
                   params::ConnDefaults_S7_RED_CONN(device.block19.Conn[row]);
                 }});
}

wDlgRedConn::~wDlgRedConn() = default;

// The result is that of filling the list; the panel has no other values to load.
bool wDlgRedConn::LoadDevice(std::int32_t device) {
  wDlgBase::LoadDevice(device);
  return m_List.FillConnList(device);
}

bool wDlgRedConn::StoreDevice(std::int32_t device) {
  wDlgBase::StoreDevice(device);
  // The entry dialog and delete wrote the connections at once.
  return PanelDeviceEntry(device) != nullptr;
}

void wDlgRedConn::OnSize(wxSizeEvent& event) {
  FitNotebookAndPage(m_Notebook, nullptr, event.GetSize());
}

}  // namespace config
