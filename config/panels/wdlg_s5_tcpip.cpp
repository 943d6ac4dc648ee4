/*
 * Shows the S5 TCP/IP connections of block13 as a list and opens an entry dialog for a single row.
 * The list calls back into this code: Cells turns an entry into texts, and the edit and reset
 * callbacks work directly on the same entry of the device. Changes therefore reach the block while
 * the panel is open, and a store has no list contents to copy.
 */
#include "config/panels/wdlg_s5_tcpip.h"

#include <wx/notebook.h>
#include <wx/panel.h>

#include <iterator>

#include "config/model/conn_cell_texts.h"
#include "config/frame/panel_build.h"
#include "params/plc_connection_blocks.h"

namespace config {
namespace {

// The values index both kColumns and the cells of a row, so a new or moved column has to change in
// both places.
enum Column { kColPlc, kColAddress, kColTsapSend, kColTsapRecv, kColPort, kColTimeOut };
constexpr ConnColumn kColumns[] = {
    {"s5tcpip_listhdr_plc_nr", 45},    {"s5tcpip_listhdr_address", 100},
    {"s5tcpip_listhdr_tsap_send", 80}, {"s5tcpip_listhdr_tsap_recv", 85},
    {"s5tcpip_listhdr_port", 40},      {"s5tcpip_listhdr_timeout", 50},
};

// The stored lengths go along with the selector bytes, and local and remote selector share one
// cell.
wxString TsapCell(const params::S5TsapPair& pair) {
  return wxString::FromUTF8(TsapPairText(pair.Local, pair.LenLoc, pair.Rem, pair.LenRem));
}

void Cells(DeviceEntry& device, int row, ConnCells& cells) {
  cells.resize(std::size(kColumns));
  cells[kColPlc] = ConnNumberCell(row);
  const params::S5TcpipConnEntry& conn = device.block13.Conn[row];
  // An unused entry stops here with only its PLC number written, so the row can still be told
  // apart in the list.
  if (params::ConnIsUnused_S5_TCPIP(conn)) return;
  cells[kColAddress] = ConnAddressCell(conn.Address, sizeof conn.Address);
  // The flag is negative: 0 means RFC 1006 is used and selectors identify the partner, any other
  // value means plain ports. Only the cells of the kind in use are written, so an entry with ports
  // shows no selectors.
  if (conn.boNoRFC1006 == 0) {
    cells[kColTsapSend] = TsapCell(conn.Send);
    cells[kColTsapRecv] = TsapCell(conn.Recv);
  } else {
    cells[kColPort] = wxString::FromUTF8(PortPairText(conn.Send.PortNr, conn.Recv.PortNr));
  }
  cells[kColTimeOut] = ConnNumberCell(conn.lTimeOut);
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgS5Tcpip, wDlgBase)
  EVT_SIZE(wDlgS5Tcpip::OnSize)
wxEND_EVENT_TABLE()
// clang-format on

wDlgS5Tcpip::wDlgS5Tcpip(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& pos, const wxSize& size, long style)
    : wDlgBase(data, parent, id, title, pos, size, style) {
  PanelBuild build(*this);
  m_Notebook = build.Notebook(ID_NOTEBOOK, size);
  m_Page = build.Page(ID_PAGE, "s5_tcpip");
  m_List.Create(m_Data, m_Page, {ID_LIST, ID_EDIT, ID_DELETE, ID_ALIGN_COLUMNS});
  build.Finish(size, false);
  // Both callbacks index Conn with the row unchecked, so count must not exceed the size of that
  // array.
  m_List.InitColumns(
      kColumns, {.count = static_cast<int>(params::kS5ConnsInFile),
                 .cells = &Cells,
                 .edit = [this](DeviceEntry& device, int row) {
                   return m_Data.Openers().EditS5TcpipEntry(this, &device.block13.Conn[row], row);
                 },
                 .reset = [](DeviceEntry& device, int row) {
                   params::ConnDefaults_S5_TCPIP(device.block13.Conn[row]);
                 }});
}

wDlgS5Tcpip::~wDlgS5Tcpip() = default;

bool wDlgS5Tcpip::LoadDevice(std::int32_t device) {
  wDlgBase::LoadDevice(device);
  // The result of filling the list is the result of the load; there is no other control to set.
  return m_List.FillConnList(device);
}

bool wDlgS5Tcpip::StoreDevice(std::int32_t device) {
  wDlgBase::StoreDevice(device);
  // The entry dialog and delete wrote the connections at once.
  return PanelDeviceEntry(device) != nullptr;
}

void wDlgS5Tcpip::OnSize(wxSizeEvent& event) {
  FitNotebookAndPage(m_Notebook, nullptr, event.GetSize());
}

}  // namespace config
