/*
 * Runs a panel whose settings page is joined by further notebook pages, depending on the access
 * point and the connection type. LoadDevice fills the controls and both PLC lists from block11,
 * then ArrangePages picks the pages from what the controls show; a change in either list, or the
 * return from the settings program, leads to ArrangePages again. m_StoredName, m_StoredItem and
 * m_LoadedSelection together track the access point, so that viewing and storing a device keeps
 * its name. StoreDevice writes the settings back and hands the store on to the pages of the chosen
 * type.
 */
#include "config/panels/wdlg_pccp.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "config/model/access_points.h"
#include "config/frame/field_refusal.h"
#include "config/frame/choice_lists.h"
#include "config/frame/control_functions.h"
#include "config/model/library_function_table.h"
#include "config/model/text_parsers.h"
#include "config/model/text_tables.h"
#include "config/frame/window_functions.h"
#include "config/frame/wpage_opc_server.h"
#include "config/frame/wpage_proj_conn.h"
#include "config/frame/wpage_routing.h"
#include "config/frame/wx_texts.h"
#include "config/frame/panel_build.h"
#include "config/panels/program_runner.h"
#include "platform/module.h"

namespace config {
namespace {

using K = PanelCtrlKind;
using P = wDlgPccp;
using namespace panel_layout;

constexpr int kAccessPointX = 240;
constexpr int kAccessPointWidth = 230;
constexpr int kButtonWidth = 220;

// clang-format off
constexpr PanelCtrl kPage[] = {
    {1006, K::Group, "groupBox", "lokaler_anschluss", kGroupX, 2, kGroupWidth, 41},
    {1008, K::Label, nullptr, "zugangspunkt_der_applikation", kLabelX, 22, 0, 0},
    {P::ID_ACCESS_POINT, K::Combo, "m_cbAccessPoint", nullptr, kAccessPointX, 17, kAccessPointWidth, 0},
    {1009, K::Group, "groupBox", "stationsbezogen", kGroupX, 48, kGroupWidth, 41},
    {1012, K::Label, nullptr, "timeout", kLabelX, 68, 0, 0},
    {P::ID_TIMEOUT, K::NumericText, "m_ebTimeout", nullptr, kFieldX, 63, kShortWidth, 0},
    {1010, K::Group, "groupBox", "verbindungsbezogen", kGroupX, 94, kGroupWidth, 41},
    {1015, K::Label, nullptr, "verbindungsart", kLabelX, 114, 0, 0},
    {P::ID_CONN, K::Combo, "m_cbConn", nullptr, kFieldX, 109, kComboWidth, 0},
    {P::ID_PGPC, K::Button, "m_btPGPC", "pg_pc_schnittstelle_einstellen", kGroupX, 145, kButtonWidth, 0},
};

// The columns stand in the order in which PlcCells fills the cells: number, address, rack, slot,
// then the CPU family. COL_CPU_FAMILY has to match the family's place here, and the array's size
// becomes the cell count.
constexpr ConnColumn kTcpipColumns[] = {
    {"tcpip_col_ag_nr", 50},
    {"tcpip_col_ip_adresse", 150},
    {"tcpip_col_rack", 50},
    {"tcpip_col_slot", 50},
    {"tcpip_col_s7200", 90},
};

// The same order without the CPU family. Its four columns give PlcCells the indexes 0 to 3, which
// is why the ISO rows pass false for cpuColumn.
constexpr ConnColumn kIsoColumns[] = {
    {"iso_col_ag_nr", 60},
    {"iso_col_mac_adresse", 150},
    {"iso_col_rack", 60},
    {"iso_col_slot", 60},
};
// clang-format on

// A PLC row of either list; the CPU family only in the TCP/IP list.
void PlcCells(const params::PccpPlcEntry& e, bool cpuColumn, std::size_t columns,
              ConnCells& cells) {
  // An unused entry leaves cells as the caller passed them; no blank texts are written.
  if (params::ConnIsUnused_S7_PCCP(e)) return;
  // Resizing first makes the indexes below valid, so columns must be at least 4, and large enough
  // for COL_CPU_FAMILY when cpuColumn is set.
  cells.resize(columns);
  cells[0] = ConnNumberCell(e.wPlcNr);
  cells[1] = ConnAddressCell(e.Address, sizeof e.Address);
  ConnRackSlotCells(e.bRemRackNr, e.bRemSlotNr, &cells[2], &cells[3]);
  if (cpuColumn) cells[P::COL_CPU_FAMILY] = CpuFamilyText(e.bIs200);
}


}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgPccp, wDlgBase)
  EVT_SIZE(wDlgPccp::OnSize)
  EVT_COMBOBOX(wDlgPccp::ID_ACCESS_POINT, wDlgPccp::OnArrange)
  EVT_COMBOBOX(wDlgPccp::ID_CONN, wDlgPccp::OnArrange)
  EVT_BUTTON(wDlgPccp::ID_PGPC, wDlgPccp::OnPgPcSettings)
wxEND_EVENT_TABLE()
// clang-format on

wDlgPccp::wDlgPccp(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                   const wxSize& size, long style)
    : wDlgBase(data, parent, id, title, pos, size, style) {
  PanelBuild build(*this);
  m_Page = build.OwnPage(ID_NOTEBOOK, size, ID_PAGE, "pccp", kPage);
  m_Notebook = build.NotebookCtrl();
  // Both PLC pages are made once, here. ArrangePages takes them out of the notebook and puts back
  // at most one, using the same pointers each time, so removing a page must not destroy it.
  m_TcpipPage = build.Page(ID_TCPIP_PAGE, "tcpip");
  m_Tcpip.Create(m_Data, m_TcpipPage, {ID_TCPIP_LIST, ID_TCPIP_EDIT, ID_TCPIP_DELETE, ID_TCPIP_ALIGN}, "T");
  m_IsoPage = build.Page(ID_ISO_PAGE, "iso");
  m_Iso.Create(m_Data, m_IsoPage, {ID_ISO_LIST, ID_ISO_EDIT, ID_ISO_DELETE, ID_ISO_ALIGN}, "I");
  build.Finish(size);

  m_cbAccessPoint = FindCtrl<wxComboBox>(m_Page, ID_ACCESS_POINT);
  m_ebTimeout = FindCtrl<wxTextCtrl>(m_Page, ID_TIMEOUT);
  m_cbConn = FindCtrl<wxComboBox>(m_Page, ID_CONN);
  FillAccessPoints();
  FillPanelConnTypeCombo(m_Data, m_cbConn);

  ConnRows tcpip;
  // The callbacks get the device entry and the row on each call and look up block11 from there, so
  // no pointer into a device is held between calls.
  tcpip.cells = [](DeviceEntry& device, int row, ConnCells& cells) {
    PlcCells(device.block11.PlcTCPIP[row], true, std::size(kTcpipColumns), cells);
  };
  tcpip.edit = [this](DeviceEntry& device, int row) {
    return m_Data.Openers().EditPccpTcpipPlc(this, &device.block11.PlcTCPIP[row], row, ConnCpuFamilyOffered(m_Data.Options()));
  };
  tcpip.reset = [](DeviceEntry& device, int row) {
    params::Paras_ClearConnEntry(device.block11.PlcTCPIP[row]);
  };
  m_Tcpip.InitColumns(kTcpipColumns, std::move(tcpip));

  ConnRows iso;
  iso.cells = [](DeviceEntry& device, int row, ConnCells& cells) {
    PlcCells(device.block11.PlcISO[row], false, std::size(kIsoColumns), cells);
  };
  iso.edit = [this](DeviceEntry& device, int row) {
    return m_Data.Openers().EditPccpIsoPlc(this, &device.block11.PlcISO[row], row);
  };
  iso.reset = [](DeviceEntry& device, int row) {
    params::Paras_ClearConnEntry(device.block11.PlcISO[row]);
  };
  m_Iso.InitColumns(kIsoColumns, std::move(iso));
}

wDlgPccp::~wDlgPccp() = default;

void wDlgPccp::FillAccessPoints() {
  FillAccessPointCombo(m_cbAccessPoint);
  // An index remembered for an appended name does not hold for the newly filled list.
  m_StoredItem = -1;
}

void wDlgPccp::SelectStoredAccessPoint(const std::string& name) {
  if (m_cbAccessPoint == nullptr) return;
  // Drops the entry appended for an earlier unlisted name. With three access points such a name
  // sits at index 3; without the refill the next one would land at 4 and the old one would stay on
  // offer.
  if (m_StoredItem >= 0) FillAccessPoints();
  m_StoredName = name;
  const TextTables* tables = m_Data.Tables();
  const bool none = tables == nullptr || tables->AccessPoints().empty();
  const int index = tables != nullptr ? tables->FindAccessPoint(name.c_str()) : -1;
  if (index >= 0) {
    SelectAccessPoint(m_cbAccessPoint, name.c_str());
  } else if (!name.empty()) {
    // A name the interface does not list (a copied configuration's access
    // point) is shown as itself and stored back unchanged; choosing the
    // default access point here would change the device by viewing it.
    m_StoredItem = m_cbAccessPoint->Append(FromNarrow(name));
    m_cbAccessPoint->SetSelection(m_StoredItem);
  } else {
    // An empty name selects nothing, and ShownAccessPoint then returns the equally empty
    // m_StoredName.
    m_cbAccessPoint->SetSelection(wxNOT_FOUND);
  }
  // Without access points there is nothing to choose.
  m_cbAccessPoint->Enable(!none);
  // Taken after the selection is final, so that AccessPointToStore can tell an untouched list from
  // a changed one.
  m_LoadedSelection = m_cbAccessPoint->GetSelection();
}

// Gives the name behind the selection. No selection, the appended entry, absent tables and an
// index past the table's end all fall back to m_StoredName. Other items are read from the table by
// the combo's index, so the combo has to list the access points in table order.
std::string wDlgPccp::ShownAccessPoint() const {
  const int selected = m_cbAccessPoint != nullptr ? m_cbAccessPoint->GetSelection() : wxNOT_FOUND;
  const TextTables* tables = m_Data.Tables();
  if (selected == wxNOT_FOUND || selected == m_StoredItem || tables == nullptr) return m_StoredName;
  const auto& list = tables->AccessPoints();
  const auto item = static_cast<std::size_t>(selected);
  return item < list.size() ? list[item].name : m_StoredName;
}

// Compares positions, not names. If a load selected item 2 and the user picks item 0, the table's
// name for 0 is stored; going back to 2 gives m_StoredName again, exactly as it was loaded.
std::string wDlgPccp::AccessPointToStore() const {
  if (m_cbAccessPoint != nullptr && m_cbAccessPoint->GetSelection() == m_LoadedSelection)
    return m_StoredName;
  return ShownAccessPoint();
}

bool wDlgPccp::LoadDevice(std::int32_t device) {
  BeginStore();
  auto* block = PanelBlock<&DeviceEntry::block11>(device);
  if (block == nullptr) return false;
  // The length is bounded by the array's size, so a name that fills ConnName without a terminating
  // zero is still read correctly.
  SelectStoredAccessPoint(
      std::string(block->ConnName, strnlen(block->ConnName, sizeof block->ConnName)));
  SetCtrlLong(m_ebTimeout, block->lTimeOut);
  LoadChoice(m_cbConn, m_ConnType, block->bConnType, &SelectConnType, &GetSelectedConnType);
  m_Tcpip.ShowColumn(COL_CPU_FAMILY, ConnCpuFamilyOffered(m_Data.Options()));
  // Has to come before ArrangePages, which takes the device for the connection pages from
  // m_Tcpip.Device().
  m_Tcpip.FillConnList(device);
  m_Iso.FillConnList(device);
  ArrangePages();
  // The base's load comes last here, so it is not reached when the device has no block.
  return wDlgBase::LoadDevice(device);
}

bool wDlgPccp::StoreDevice(std::int32_t device) {
  BeginStore();
  auto* block = PanelBlock<&DeviceEntry::block11>(device);
  if (block == nullptr) return false;
  CopyString(block->ConnName, AccessPointToStore(), sizeof block->ConnName);
  StorePanelNumber(m_ebTimeout, &block->lTimeOut, kNonNegativeInt32Range, NumberReading::Trimmed);
  block->bConnType = StoreChoice(m_cbConn, m_ConnType, &GetSelectedConnType);
  if (OpcServerPage() != nullptr) OpcServerPage()->StoreDevice(device);
  // Tests the type just written to the block, so the line above must run first. Only the page
  // belonging to that type stores its rows; the other one is left alone.
  if (block->bConnType == kConnTypeProjected && ProjConnPage() != nullptr)
    ProjConnPage()->StoreDevice(device);
  if (block->bConnType == kConnTypeRouting && RoutingPage() != nullptr)
    RoutingPage()->StoreDevice(device);
  return true;
}

// Removes the optional pages first and then adds those that fit, so the result does not depend on
// what was shown before.
void wDlgPccp::ArrangePages() {
  RemoveNotebookPage(m_Notebook, m_TcpipPage);
  RemoveNotebookPage(m_Notebook, m_IsoPage);
  RemoveProjConnPage(m_Notebook);
  RemoveRoutingPage(m_Notebook);
  RemoveOpcServerPage(m_Notebook);
  const std::int32_t code = ReadChoice(m_cbConn, &GetSelectedConnType);
  const TextTables* tables = m_Data.Tables();
  // A name the interface does not list is looked up as the default one.
  const std::int32_t protocol = tables != nullptr
                                    ? tables->FindAccessPointProtocol(ShownAccessPoint().c_str())
                                    : kProtocolUnknown;
  // The device the lists show: during a load the base does not know it yet.
  const auto modes = [&](ConnListPage* page) {
    // The mode flags are set before FillList, so the page is filled for the current protocol. With
    // an unknown protocol both PCCP flags are false.
    page->m_bS7TcpipMode = false;
    page->m_bPccpTcpipMode = protocol == kProtocolTcpip;
    page->m_bPccpIsoMode = protocol == kProtocolIso;
    page->FillList(m_Tcpip.Device());
  };
  // The connection type outranks the protocol: a projected connection over TCP/IP gets the
  // project-connections page, not the TCP/IP list. The two PLC lists appear only for the remaining
  // types, and with an unknown protocol neither does.
  if (code == kConnTypeProjected) {
    AddProjConnPage(m_Notebook, -1);
    if (ProjConnPage() != nullptr) modes(ProjConnPage());
  } else if (code == kConnTypeRouting) {
    AddRoutingPage(m_Notebook, -1);
    if (RoutingPage() != nullptr) modes(RoutingPage());
  } else if (protocol == kProtocolTcpip) {
    AddNotebookPageOnce(m_Notebook, m_TcpipPage, Tr("verbindungen"));
  } else if (protocol == kProtocolIso) {
    AddNotebookPageOnce(m_Notebook, m_IsoPage, Tr("verbindungen"));
  }
  AddOpcServerPage(m_Notebook);
}

void wDlgPccp::OnSize(wxSizeEvent& event) {
  // A size event without a notebook, as can come while the panel is being built, is ignored.
  if (m_Notebook == nullptr) return;
  m_Notebook->SetSize(event.GetSize());
  // The settings page and both list pages take the page area's height.
  const int height = m_Notebook->GetClientSize().y;
  for (wxWindow* page : {static_cast<wxWindow*>(m_Page), static_cast<wxWindow*>(m_TcpipPage),
                         static_cast<wxWindow*>(m_IsoPage)}) {
    const wxRect r = page->GetRect();
    // Keeps the width and subtracts the page's top. A height of 300 with the page at y 24 gives
    // 276; a height of 10 gives 0 instead of a negative size.
    page->SetSize(r.width, std::max(0, height - r.y));
  }
}

void wDlgPccp::OnArrange(wxCommandEvent&) { ArrangePages(); }

void wDlgPccp::OnPgPcSettings(wxCommandEvent&) {
  // Taken before the program runs, because the refill below discards the selection. A choice not
  // stored yet survives this way and becomes the new m_StoredName.
  const std::string remembered = AccessPointToStore();
  // By its full path from the system folder or the search path: a program
  // of that name in the working folder is never started.
  const std::string tool = FindToolProgram(kSettingsTool);
  if (tool.empty()) return;
  // The callback uses remembered by reference, so it has to run before this method returns. Inside
  // it the order matters: reload the table, refill the list, select the name, then arrange the
  // pages by it.
  RunToolProgram(tool, {}, [&] {
    TextTables* tables = m_Data.Tables();
    LibraryFunctionTable* library = m_Data.Library();
    // The reload needs both the tables and the library; without either, the list is refilled from
    // what is already there.
    if (tables != nullptr && library != nullptr)
      tables->LoadAccessPoints(library->GetAccessPointNames, library->GetAccessPointProtocol);
    FillAccessPoints();
    SelectStoredAccessPoint(remembered);
    ArrangePages();
  });
}

}  // namespace config
