/*
 * Edits a set of connections whose mode, time-out and remote maintenance are chosen once for all
 * rows, while addresses, TSAPs and ports belong to the single row. A load takes the common
 * settings from row 0 of block20, and a store writes them from the controls into every row. The
 * set-up and the remote maintenance check box also decide which list columns are visible and which
 * port a row shows. m_bPassive carries the set-up to the callback that builds the cells, so it has
 * to be set before the list is filled.
 */
#include "config/panels/wdlg_rfc1006.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include <iterator>
#include <utility>

#include "config/frame/field_refusal.h"
#include "config/frame/control_functions.h"
#include "config/frame/wx_texts.h"
#include "config/model/conn_cell_texts.h"
#include "config/frame/panel_build.h"
#include "params/ethernet_blocks.h"

namespace config {
namespace {

// The bits of Flags that the settings page keeps in step over all rows.
constexpr std::uint32_t kPassive = 0x01;
constexpr std::uint32_t kUsePort = 0x04;
constexpr std::uint32_t kUseOwnAddress = 0x08;
constexpr std::uint32_t kSingle = 0x40;
constexpr std::uint32_t kKeepExisting = 0x80;
// The bits that a store clears and rewrites together in every row; the port and own-address bits
// are worked out separately.
constexpr std::uint32_t kModeBits = kPassive | kSingle | kKeepExisting;

// Zero and all ones both count as "no own address" in OwnAddressSet.
constexpr std::uint32_t kNoAddress = 0;
constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr int kRows = static_cast<int>(params::kEthConnCount);

// The order must match kColumns, since the enumerators index both the cells of a row and the
// columns to show or hide.
enum Column { kColPlc, kColAddress, kColTsapLocal, kColTsapRemote, kColPort, kColOwnIp };
constexpr ConnColumn kColumns[] = {
    {"rfc1006_listhdr_plc_nr", 45},   {"rfc1006_listhdr_address", 100},
    {"rfc1006_listhdr_tsap_loc", 80}, {"rfc1006_listhdr_tsap_rem", 80},
    {"rfc1006_listhdr_port", 40},     {"rfc1006_listhdr_loc_ip", 100},
};

// In the three key lists the position is the meaning: a load selects index 0 or 1, and a store
// takes any index above 0 as the flag being set. Reordering the keys would swap the stored modes.
const char* const kSetupKeys[] = {"rfc1006_conn_flag_active", "rfc1006_conn_flag_passive"};
const char* const kManagementKeys[] = {"rfc1006_conn_flag_multiple", "rfc1006_conn_flag_single"};
const char* const kBehaviourKeys[] = {"rfc1006_conn_flag_single_keep_new",
                                      "rfc1006_conn_flag_single_keep_existing"};

using K = PanelCtrlKind;
using R = wDlgRfc1006;
using namespace panel_layout;
// The choices' texts are longer than the usual field width.
constexpr int kChoiceX = 250;
constexpr int kChoiceWidth = 210;
constexpr PanelCtrl kSettings[] = {
    {1013, K::Group, "groupBox", "stationsbezogen", kGroupX, 4, kGroupWidth, 46},
    {1015, K::Label, nullptr, "timeout", kLabelX, 24, 0, 0},
    {R::ID_TIMEOUT, K::NumericText, "m_ebTimeout", nullptr, kChoiceX, 20, kChoiceWidth, 0},
    {1011, K::Group, "groupBox", "verbindungsbezogen", kGroupX, 54, kGroupWidth, 94},
    {1010, K::Label, nullptr, "verbindungsaufbau", kLabelX, 74, 0, 0},
    {R::ID_CONN, K::Combo, "m_cbConn", nullptr, kChoiceX, 70, kChoiceWidth, 0},
    {R::ID_TS_INET_GROUP, K::Group, "groupBox", "internet_fernwartung_grp", kGroupX, 152,
     kGroupWidth, 46},
    {R::ID_TS_INET, K::Check, "m_ckTsInet", "internet_fernwartung", kLabelX, 172, 400, 0},
    {1019, K::Label, nullptr, "verwaltung", kLabelX, 98, 0, 0},
    {R::ID_MGMT, K::Combo, "m_cbMgmt", nullptr, kChoiceX, 94, kChoiceWidth, 0},
    {R::ID_REJECT, K::Combo, "m_cbReject", nullptr, kChoiceX, 118, kChoiceWidth, 0},
    {1022, K::Label, nullptr, "verhalten", kLabelX, 122, 0, 0},
};

// Looks a control up by window name below the parent, as ids repeat in this panel. A missing
// control or one of another type gives null.
template <typename T>
T* Named(wxWindow* parent, const char* name) {
  return parent != nullptr ? dynamic_cast<T*>(parent->FindWindow(name)) : nullptr;
}

template <std::size_t N>
void FillKeys(wxComboBox* combo, const char* const (&keys)[N]) {
  if (combo == nullptr) return;
  combo->Clear();
  for (const char* key : keys) combo->Append(Tr(key));
}

// Gives -1 when the combo yields no index. Callers that test for "above 0" thus treat this like
// the first choice, while the event handlers return on it.
int ComboIndex(wxComboBox* combo) {
  std::int32_t index = -1;
  return GetComboIndex(combo, &index) ? index : -1;
}

bool OwnAddressSet(std::uint32_t address) { return address != kNoAddress && address != kAllOnes; }

// An unused row shows its number only. In passive set-up the port column shows the PC's own port,
// otherwise the partner's, so a change of set-up needs the rows rebuilt.
void Cells(const params::Rfc1006ConnEntry& conn, int row, bool passive, ConnCells& cells) {
  cells.resize(std::size(kColumns));
  cells[kColPlc] = ConnNumberCell(row);
  if (params::ConnIsUnused_RFC_1006(conn, row)) return;
  cells[kColAddress] = ConnAddressCell(conn.Address, sizeof conn.Address);
  cells[kColTsapLocal] = wxString::FromUTF8(TsapText(conn.Local, conn.LenLoc));
  cells[kColTsapRemote] = wxString::FromUTF8(TsapText(conn.Rem, conn.LenRem));
  cells[kColPort] = ConnPortCell(passive ? conn.OwnPortNr : conn.PortNr);
  cells[kColOwnIp] = ConnOwnAddressCell(conn.OwnAddress);
}

// Sets or clears the given bits and leaves the others: flags 0x05 with bits 0x04 off becomes 0x01.
void SetBits(std::uint32_t& flags, std::uint32_t bits, bool on) {
  flags = on ? (flags | bits) : (flags & ~bits);
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgRfc1006, wDlgBase)
  EVT_SIZE(wDlgRfc1006::OnSize)
  EVT_COMBOBOX(wDlgRfc1006::ID_CONN, wDlgRfc1006::OnSetup)
  EVT_COMBOBOX(wDlgRfc1006::ID_MGMT, wDlgRfc1006::OnManagement)
  EVT_CHECKBOX(wDlgRfc1006::ID_TS_INET, wDlgRfc1006::OnRemoteMaintenance)
wxEND_EVENT_TABLE()
// clang-format on

wDlgRfc1006::wDlgRfc1006(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& pos, const wxSize& size, long style)
    : wDlgBase(data, parent, id, title, pos, size, style) {
  PanelBuild build(*this);
  m_Notebook = build.Notebook(ID_NOTEBOOK, size);
  m_Page = build.Page(ID_PAGE, "rfc_1006");
  build.Controls(m_Page, kSettings);
  m_ListPage = build.Page(ID_LIST_PAGE, "verbindungen");
  m_List.Create(m_Data, m_ListPage, {ID_LIST, ID_EDIT, ID_DELETE, ID_ALIGN_COLUMNS});
  build.Finish(size, false);
  m_ebTimeout = Named<wxTextCtrl>(m_Page, "m_ebTimeout");
  m_cbConn = Named<wxComboBox>(m_Page, "m_cbConn");
  m_ckTsInet = Named<wxCheckBox>(m_Page, "m_ckTsInet");
  m_cbMgmt = Named<wxComboBox>(m_Page, "m_cbMgmt");
  m_cbReject = Named<wxComboBox>(m_Page, "m_cbReject");
  // The group box shares its name with the other two groups.
  m_gbTsInet = m_Page->FindWindow(ID_TS_INET_GROUP);
  FillKeys(m_cbConn, kSetupKeys);
  FillKeys(m_cbMgmt, kManagementKeys);
  FillKeys(m_cbReject, kBehaviourKeys);
  ConnRows rows;
  // The callback reads m_bPassive each time a row is built, not once here, so later fills follow
  // the current set-up.
  rows.cells = [this](DeviceEntry& device, int row, ConnCells& cells) {
    Cells(device.block20.Conn[row], row, m_bPassive, cells);
  };
  rows.edit = [this](DeviceEntry& device, int row) {
    return m_Data.Openers().EditRfc1006Entry(this, &device.block20.Conn[row], row, RemoteCondition(), m_bPassive);
  };
  // The row goes along with the entry because the defaults, like the test for an unused entry,
  // take it as an argument.
  rows.reset = [](DeviceEntry& device, int row) {
    params::ConnDefaults_RFC_1006(device.block20.Conn[row], row);
  };
  m_List.InitColumns(kColumns, std::move(rows));
}

wDlgRfc1006::~wDlgRfc1006() = default;

bool wDlgRfc1006::LoadDevice(std::int32_t device) {
  wDlgBase::LoadDevice(device);
  auto* block = PanelBlock<&DeviceEntry::block20>(device);
  if (block == nullptr) return false;
  // Row 0 stands for all rows: its flags and time-out are what the settings page shows.
  const std::uint32_t flags = block->Conn[0].Flags;
  const bool passive = (flags & kPassive) != 0;
  const bool single = (flags & kSingle) != 0;
  FillList(device, passive);
  SetCtrlLong(m_ebTimeout, block->Conn[0].lTimeOut);
  SelectComboIndex(m_cbConn, passive ? 1 : 0);
  SelectComboIndex(m_cbMgmt, single ? 1 : 0);
  // Keeping the existing connection means nothing without a single one.
  SelectComboIndex(m_cbReject, single && (flags & kKeepExisting) != 0 ? 1 : 0);
  UpdateModeControls(passive ? 1 : 0, single ? 1 : 0);
  const bool remote = (flags & kUsePort) != 0;
  // UpdateModeControls has just arranged the columns from the check box as it was before this
  // load. The box is set now, and UpdateRemoteMaintenance arranges them again with the loaded
  // value.
  if (ConnRemoteMaintenanceOffered(m_Data.Options())) SetCheckBox(m_ckTsInet, remote ? 1 : 0);
  UpdateRemoteMaintenance(remote);
  m_List.UpdateListButtons();
  return true;
}

bool wDlgRfc1006::StoreDevice(std::int32_t device) {
  wDlgBase::StoreDevice(device);
  auto* block = PanelBlock<&DeviceEntry::block20>(device);
  if (block == nullptr) return false;
  params::Rfc1006ConnEntry& first = block->Conn[0];
  StorePanelNumber(m_ebTimeout, &first.lTimeOut, kNonNegativeInt32Range, NumberReading::Trimmed);
  const bool passive = ComboIndex(m_cbConn) > 0;
  const bool single = ComboIndex(m_cbMgmt) > 0;
  const bool keep = ComboIndex(m_cbReject) > 0;
  std::uint32_t mode = 0;
  // Single and keep count only under passive set-up, and keep only with single, whatever the
  // disabled combos show. Passive, single and keep together give 0x01 | 0x40 | 0x80 = 0xC1;
  // passive with multiple connections gives 0x01; active gives 0.
  if (passive) mode = kPassive | (single ? kSingle | (keep ? kKeepExisting : 0) : 0);
  const bool tsInet = ConnRemoteMaintenanceOffered(m_Data.Options());
  bool remote = false;
  if (tsInet) {
    std::int32_t ticked = 0;
    GetCheckBox(m_ckTsInet, &ticked);
    remote = ticked != 0;
    // Row 0 holds the state of the check box for the next load, so its bit follows the tick alone,
    // without regard to its port. When the option is not offered, the bit of row 0 stays as
    // stored.
    SetBits(first.Flags, kUsePort, remote);
  }
  for (int row = 0; row < kRows; ++row) {
    params::Rfc1006ConnEntry& conn = block->Conn[row];
    // Only the mode bits change here: flags 0x44 with mode 0x01 become 0x05, as 0x40 is cleared
    // and 0x04 stays.
    conn.Flags = (conn.Flags & ~kModeBits) | mode;
    if (row > 0) {
      conn.lTimeOut = first.lTimeOut;
      // Rows after the first use their port only if remote maintenance is on and the port differs
      // from kConnIsoTcpPort.
      SetBits(conn.Flags, kUsePort, remote && conn.PortNr != kConnIsoTcpPort);
    }
    // Worked out anew for every row, row 0 included, so that the bit agrees with the address in
    // the entry.
    SetBits(conn.Flags, kUseOwnAddress, OwnAddressSet(conn.OwnAddress));
  }
  return true;
}

bool wDlgRfc1006::Passive() const { return ComboIndex(m_cbConn) > 0; }

// True only if the option is offered, the check box can be read and it is ticked; the entry dialog
// and the columns both depend on it.
bool wDlgRfc1006::RemoteCondition() const {
  bool ticked = false;
  return ConnRemoteMaintenanceOffered(m_Data.Options()) && GetCtrlCheck(m_ckTsInet, &ticked) && ticked;
}

// Management applies only to passive set-up, and the behaviour choice also needs single
// management, so each combo is enabled by the choices before it.
void wDlgRfc1006::UpdateModeControls(int setup, int management) {
  if (m_cbMgmt != nullptr) m_cbMgmt->Enable(setup != 0);
  if (m_cbReject != nullptr) m_cbReject->Enable(setup != 0 && management != 0);
  UpdateColumns(RemoteCondition(), setup != 0);
}

// Offered decides whether the group can be used at all; the tick only matters for the columns, and
// only when offered.
void wDlgRfc1006::UpdateRemoteMaintenance(bool on) {
  const bool offered = ConnRemoteMaintenanceOffered(m_Data.Options());
  if (m_gbTsInet != nullptr) m_gbTsInet->Enable(offered);
  if (m_ckTsInet != nullptr) m_ckTsInet->Enable(offered);
  UpdateColumns(offered && on, Passive());
}

void wDlgRfc1006::OnSetup(wxCommandEvent&) {
  const int setup = ComboIndex(m_cbConn);
  if (setup < 0) return;
  UpdateModeControls(setup, ComboIndex(m_cbMgmt));
  // The rows are filled again because the port cell changes its source with the set-up.
  FillList(m_List.Device(), setup != 0);
}

// Management changes no cell, so the controls are updated without filling the list again.
void wDlgRfc1006::OnManagement(wxCommandEvent&) {
  const int management = ComboIndex(m_cbMgmt);
  if (management < 0) return;
  UpdateModeControls(ComboIndex(m_cbConn), management);
}

void wDlgRfc1006::OnRemoteMaintenance(wxCommandEvent&) {
  std::int32_t ticked = 0;
  if (GetCheckBox(m_ckTsInet, &ticked)) UpdateRemoteMaintenance(ticked != 0);
}

void wDlgRfc1006::FillList(std::int32_t device, bool passive) {
  // Must come before the fill, whose cell callback reads it.
  m_bPassive = passive;
  m_List.FillConnList(device);
}

// Port and own address appear only with remote maintenance. Partner address and TSAPs are hidden
// in passive set-up, so without remote maintenance a passive list shows just the PLC number.
void wDlgRfc1006::UpdateColumns(bool remote, bool passive) {
  m_List.ShowColumn(kColPort, remote);
  m_List.ShowColumn(kColOwnIp, remote);
  for (int column : {kColAddress, kColTsapLocal, kColTsapRemote}) m_List.ShowColumn(column, !passive);
}

void wDlgRfc1006::OnSize(wxSizeEvent& event) {
  FitNotebookAndPage(m_Notebook, nullptr, event.GetSize());
}

}  // namespace config
