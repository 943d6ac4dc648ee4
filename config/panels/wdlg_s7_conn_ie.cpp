/*
 * Presents block0 on two notebook pages: one with the station time-out, one with the list of
 * connections. The list reads rows through Cells and changes entries in place through its edit and
 * reset callbacks. The time-out has no field of its own in the block; it is loaded from and stored
 * to connection entry 0. A store therefore has only that value and the entry count left to write.
 */
#include "config/panels/wdlg_s7_conn_ie.h"

#include <wx/notebook.h>
#include <wx/panel.h>

#include <iterator>
#include <wx/textctrl.h>

#include "config/frame/field_refusal.h"
#include "config/frame/control_functions.h"
#include "config/model/conn_cell_texts.h"
#include "config/frame/panel_build.h"
#include "params/ethernet_blocks.h"

namespace config {
namespace {

constexpr int kPageGap = 2;

// The order has to match kColumns, since Cells uses these values as indexes.
enum Column { kColPlc, kColAddress, kColLocal, kColRemote };
constexpr ConnColumn kColumns[] = {
    {"s7connie_col_ag_nr", 45},
    {"s7connie_col_ip_adresse", 100},
    {"s7connie_col_loc_res_id", 60},
    {"s7connie_col_rem_res_id", 60},
};

using K = PanelCtrlKind;
using namespace panel_layout;
constexpr PanelCtrl kSettings[] = {
    {1013, K::Group, "groupBox", "stationsbezogen", kGroupX, 4, kGroupWidth, 46},
    {1015, K::Label, nullptr, "timeout", kLabelX, 24, 0, 0},
    {wDlgS7ConnIe::ID_TIMEOUT, K::NumericText, "m_ebTimeout", nullptr, kFieldX, 20, kComboWidth,
     0},
};

void Cells(DeviceEntry& device, int row, ConnCells& cells) {
  cells.resize(std::size(kColumns));
  cells[kColPlc] = ConnNumberCell(row);
  const params::S7ConnIeEntry& conn = device.block0.Conn[row];
  // Past this point an entry is in use; an unused one shows its row's PLC number and nothing else.
  if (params::ConnIsUnused_S7CONN_IE(conn)) return;
  cells[kColAddress] = ConnAddressCell(conn.Address, sizeof conn.Address);
  // Resource, rack and slot are joined into one text, the same way for the local and the remote
  // end, so that both columns can be compared.
  cells[kColLocal] =
      wxString::FromUTF8(ResourceText(conn.bLocResource, conn.bLocRackNr, conn.bLocSlotNr));
  cells[kColRemote] =
      wxString::FromUTF8(ResourceText(conn.bRemResource, conn.bRemRackNr, conn.bRemSlotNr));
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgS7ConnIe, wDlgBase)
  EVT_SIZE(wDlgS7ConnIe::OnSize)
wxEND_EVENT_TABLE()
// clang-format on

wDlgS7ConnIe::wDlgS7ConnIe(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                           const wxPoint& pos, const wxSize& size, long style)
    : wDlgBase(data, parent, id, title, pos, size, style) {
  PanelBuild build(*this);
  // OwnPage creates the notebook together with the settings page, so the notebook can be fetched
  // only after it.
  m_Page = build.OwnPage(ID_NOTEBOOK, size, ID_PAGE, "s7conn_ie", kSettings);
  m_Notebook = build.NotebookCtrl();
  m_ListPage = build.Page(ID_LIST_PAGE, "verbindungen");
  m_List.Create(m_Data, m_ListPage, {ID_LIST, ID_EDIT, ID_DELETE, ID_ALIGN_COLUMNS});
  build.Finish(size, false);
  // The pointer is looked up once and kept for load and store; the page owns the control as its
  // parent window.
  m_ebTimeout = FindCtrl<wxTextCtrl>(m_Page, ID_TIMEOUT);
  m_List.InitColumns(
      kColumns, {.count = static_cast<int>(params::kEthConnCount),
                 .cells = &Cells,
                 .edit = [this](DeviceEntry& device, int row) {
                   return m_Data.Openers().EditS7ConnIeEntry(this, &device.block0.Conn[row], row);
                 },
                 .reset = [](DeviceEntry& device, int row) {
                   params::ConnDefaults_S7CONN_IE(device.block0.Conn[row]);
                 }});
}

wDlgS7ConnIe::~wDlgS7ConnIe() = default;

bool wDlgS7ConnIe::LoadDevice(std::int32_t device) {
  wDlgBase::LoadDevice(device);
  auto* block = PanelBlock<&DeviceEntry::block0>(device);
  // The order matters: the list is filled only when the block exists, and the time-out is shown
  // only when the list could be filled.
  if (block == nullptr || !m_List.FillConnList(device)) return false;
  SetCtrlLong(m_ebTimeout, block->Conn[0].lTimeOut);
  return true;
}

bool wDlgS7ConnIe::StoreDevice(std::int32_t device) {
  wDlgBase::StoreDevice(device);
  auto* block = PanelBlock<&DeviceEntry::block0>(device);
  if (block == nullptr) return false;
  // The list always holds all 16 entries; the file then writes each of them.
  block->Count = static_cast<std::int32_t>(params::kEthConnCount);
  // Only entry 0 receives the time-out; the other 15 entries keep their own lTimeOut.
  StorePanelNumber(m_ebTimeout, &block->Conn[0].lTimeOut, kNonNegativeInt32Range,
                   NumberReading::Trimmed);
  return true;
}

void wDlgS7ConnIe::OnSize(wxSizeEvent& event) {
  // A size event that arrives before the constructor has set both pointers is ignored.
  if (m_Notebook == nullptr || m_Page == nullptr) return;
  // The settings page follows both dimensions; the list page is the notebook's.
  const wxSize size = event.GetSize();
  m_Notebook->SetSize(size);
  // The page's position is read after the notebook has its new size and is then subtracted, with
  // the gap, from the event's size. For a page at (4, 24) and an event of 400 x 300 the page
  // becomes 400 - 4 - 2 = 394 wide and 300 - 24 - 2 = 274 high.
  const wxRect r = m_Page->GetRect();
  m_Page->SetSize(size.x - r.x - kPageGap, size.y - r.y - kPageGap);
}

}  // namespace config
