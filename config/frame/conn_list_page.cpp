/*
 * Shows a device's connection entries in a fixed number of list rows, row i standing for entry i,
 * and lets the user edit or delete them. On joined pages the address, port and local IP address
 * come from a second table matched by PLC number, and edits to them are held in the list's texts
 * until StoreDevice writes them back. CreateControls must run before LoadDevice, and the mode
 * flags must be set by then because they choose the joined table. Edits and deletions set
 * m_bChanged; without it StoreDevice writes nothing.
 */
#include "config/frame/conn_list_page.h"

#include <wx/button.h>
#include <wx/listctrl.h>

#include <cstring>

#include "base/host_address.h"
#include "config/frame/control_functions.h"
#include "config/frame/program_data.h"
#include "config/model/device_table.h"
#include "config/model/program_options.h"
#include "config/model/text_parsers.h"
#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"

namespace config {
namespace {

constexpr int kPortWidth = 40;
constexpr int kLocalIpWidth = 100;
constexpr int kS7200Width = 80;
constexpr std::uint32_t kNoAddress = 0;
constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;

DeviceEntry* Entry(ProgramData& data, std::int32_t device) {
  DeviceTable* devices = data.Devices();
  return devices != nullptr ? devices->GetDeviceEntry(device) : nullptr;
}

// One of the three options is enough to show the type column; without options the answer is no.
bool S7200Family(ProgramData& data) {
  const ProgramOptions* o = data.Options();
  return o != nullptr && (o->IsUseS7200() || o->IsUseS71200() || o->IsUseS7LOGO());
}

bool TsInet(ProgramData& data) {
  const ProgramOptions* o = data.Options();
  return o != nullptr && o->IsUseTSInet();
}

// The usual port is left blank, as is 0, so a number in the column marks a port that differs from
// the default.
wxString PortText(std::uint16_t port) {
  return port == 0 || port == kIsoTcpPort ? wxString() : wxString::Format("%d", port);
}

// The joined list's entry fields that the pages read and write.
struct JoinedEntry {
  // The connection and PLC tables have different record types; pointers to their common fields let
  // StoreJoined write both with the same code. They point into the device's entry and own nothing.
  char* address = nullptr;
  std::size_t addressSize = 0;
  std::uint8_t *rack = nullptr, *slot = nullptr, *is200 = nullptr;
};

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(ConnListPage, wxPanel)
  EVT_BUTTON(ConnListPage::ID_ALIGN_COLUMNS, ConnListPage::OnAlignColumns)
  EVT_BUTTON(ConnListPage::ID_DELETE, ConnListPage::OnDelete)
  EVT_BUTTON(ConnListPage::ID_EDIT, ConnListPage::OnEdit)
  EVT_LIST_ITEM_SELECTED(ConnListPage::ID_LIST, ConnListPage::OnSelection)
  EVT_LIST_ITEM_DESELECTED(ConnListPage::ID_LIST, ConnListPage::OnSelection)
  EVT_LIST_ITEM_ACTIVATED(ConnListPage::ID_LIST, ConnListPage::OnActivated)
  EVT_LIST_COL_BEGIN_DRAG(ConnListPage::ID_LIST, ConnListPage::OnColBeginDrag)
wxEND_EVENT_TABLE()
// clang-format on

ConnListPage::ConnListPage(ProgramData& data, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                           const wxSize& size, long style, const Layout& layout)
    : wxPanel(parent, id, pos, size, style, "panel"), m_Data(data), m_Layout(layout) {
  Bind(wxEVT_CLOSE_WINDOW, &OnCloseWindow);
}

ConnListPage::~ConnListPage() = default;

// The constructor leaves the controls out, so this must be called before a device is loaded: the
// list and buttons are used elsewhere without a null test. CreateColumns comes last because it
// needs the emptied list.
void ConnListPage::CreateControls() {
  m_pPanel = new wxPanel(this, ID_PANEL, wxPoint(0, 0), wxSize(510, 422),
                         wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
  m_pList = new wxListCtrl(m_pPanel, ID_LIST, wxPoint(6, 6), wxSize(490, 320),
                           wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES,
                           wxDefaultValidator, "listCtrl");
  m_btEdit = new wxButton(m_pPanel, ID_EDIT, Tr("bearbeiten"), wxPoint(5, 336), wxSize(90, 25), 0,
                          wxDefaultValidator, Tr("m_btEdit"));
  m_btDelete = new wxButton(m_pPanel, ID_DELETE, Tr("loeschen"), wxPoint(105, 336),
                            wxSize(75, 25), 0, wxDefaultValidator, Tr("m_btDelete"));
  m_btAlignColumns = new wxButton(m_pPanel, ID_ALIGN_COLUMNS, Tr("spalten_anordnen"),
                                  wxPoint(345, 336), wxSize(150, 25), 0, wxDefaultValidator,
                                  Tr("m_btAlignColumns"));
  SetSize(8, 8, 518, 449);
  Centre(wxBOTH);
  m_pList->ClearAll();
  CreateColumns();
}

DeviceTable* ConnListPage::Devices() const { return m_Data.Devices(); }

void ConnListPage::InsertColumn(int column, const char* key, int width) {
  // At least as wide as its title, in the font and language shown.
  m_pList->InsertColumn(column, Tr(key), wxLIST_FORMAT_LEFT, ColumnWidthForTitle(m_pList, Tr(key), width));
}

bool ConnListPage::LoadDevice(std::int32_t device) {
  if (!FillList(device)) return false;
  const bool showPort = m_bShowPort;
  // The port setting stays as it was, while the type column follows the options as they are now.
  ShowPortColumns(S7200Family(m_Data), showPort);
  // Filling the list is not an edit. When loading fails the flag keeps its old value.
  m_bChanged = false;
  return true;
}

// Looks the texts up by PLC number, not by row, and takes the first match. An empty entry or a
// number without a record gives the default texts; only the S7 TCP/IP table supplies a port and
// local address.
ConnListPage::RowTexts ConnListPage::Joined(std::int32_t device, const EntryFacts& facts) const {
  RowTexts texts;
  if (facts.empty) return texts;
  // Without a joined table the address column shows the entry's PLC number instead.
  if (!IsJoined()) {
    texts.address = wxString::Format("%d", facts.plcNr);
    return texts;
  }
  DeviceEntry* entry = Entry(m_Data, device);
  if (entry == nullptr) return texts;
  if (m_bS7TcpipMode) {
    for (const auto& conn : entry->block1.Conn) {
      if (conn.wPlcNr != facts.plcNr) continue;
      texts.address = FromCodePage(conn.Address, sizeof conn.Address);
      texts.port = conn.PortNr;
      if (conn.OwnAddress != kNoAddress && conn.OwnAddress != kAllOnes)
        texts.localIp = FromUtf8(base::DottedAddressText(conn.OwnAddress));
      return texts;
    }
    return texts;
  }
  const auto& list = m_bPccpTcpipMode ? entry->block11.PlcTCPIP : entry->block11.PlcISO;
  for (const auto& plc : list) {
    if (plc.wPlcNr != facts.plcNr) continue;
    texts.address = FromCodePage(plc.Address, sizeof plc.Address);
    return texts;
  }
  return texts;
}

// Column 1 holds the address in all layouts; a negative index means that the layout lacks that
// column. The remaining columns are read from the entry itself, so the entry must be up to date
// before this is called.
void ConnListPage::SetRowTexts(std::int32_t device, long row, const RowTexts& texts) {
  m_pList->SetItem(row, 1, texts.address);
  SetEntryColumns(device, row);
  if (m_Layout.portColumn >= 0) m_pList->SetItem(row, m_Layout.portColumn, PortText(texts.port));
  if (m_Layout.localIpColumn >= 0) m_pList->SetItem(row, m_Layout.localIpColumn, texts.localIp);
}

bool ConnListPage::FillList(std::int32_t device) {
  if (!HasList(device)) return false;
  // Set only once the device is known to have a list, so a failed call leaves the page on its
  // former device and rows.
  m_nDevice = device;
  std::int32_t remembered = -1;
  m_pList->Freeze();
  ClearListRemember(m_pList, &remembered);
  for (int i = 0; i < kConnListRows; ++i) {
    const long row = m_pList->InsertItem(i, wxString::Format("%d", i));
    // The row index, never an address into the device table.
    m_pList->SetItemData(row, i);
    SetRowTexts(device, row, Joined(device, Facts(device, i)));
  }
  m_pList->Thaw();
  // The selection is restored only after the rows exist again, and the buttons are updated after
  // that because they depend on it.
  ReselectListRow(m_pList, remembered);
  UpdateButtons();
  return true;
}

ConnListPage::RowTexts ConnListPage::ReadRowTexts(long row) const {
  RowTexts texts;
  texts.address = GetListItemText(m_pList, row, 1);
  std::int32_t port = 0;
  // Only a whole number from 1 to 65535 is taken: "2000" is read as 2000, while an empty text or
  // "70000" leaves the default port of RowTexts.
  if (m_Layout.portColumn >= 0 &&
      ParseWholeDecimal(ToUtf8(GetListItemText(m_pList, row, m_Layout.portColumn)), port) && port > 0 &&
      port <= 0xFFFF)
    texts.port = static_cast<std::uint16_t>(port);
  if (m_Layout.localIpColumn >= 0) texts.localIp = GetListItemText(m_pList, row, m_Layout.localIpColumn);
  return texts;
}

// Writes the record at the row's own index and makes the row its PLC number. The entry must carry
// the same number, which StoreDevice sees to, or Joined will not find the record again.
void ConnListPage::StoreJoined(std::int32_t device, int row, const EntryFacts& facts,
                               const RowTexts& texts) {
  DeviceEntry* entry = Entry(m_Data, device);
  if (entry == nullptr) return;
  const auto r = static_cast<std::size_t>(row);
  JoinedEntry joined;
  if (m_bS7TcpipMode) {
    auto& conn = entry->block1.Conn[r];
    joined = {conn.Address, sizeof conn.Address, &conn.bRemRackNr, &conn.bRemSlotNr, &conn.bIs200};
    // An empty row gets 0, which is also the number of row 0. Joined still finds the right record,
    // as it takes the first match and does not search at all for empty entries.
    conn.wPlcNr = static_cast<std::uint16_t>(facts.empty ? 0 : row);
    if (facts.empty) {
      // PortText shows this port as blank, so a cleared row reads the same after reloading.
      conn.PortNr = kIsoTcpPort;
    } else {
      conn.PortNr = texts.port;
      // The bytes start at zero, so a text that fills none of them stores 0, which Joined shows as
      // no address. The copy keeps the order in which the bytes were parsed.
      std::uint8_t own[4] = {};
      ParseIpAddress(ToUtf8(texts.localIp), own);
      std::memcpy(&conn.OwnAddress, own, sizeof own);
    }
  } else {
    auto& plc = m_bPccpTcpipMode ? entry->block11.PlcTCPIP[r] : entry->block11.PlcISO[r];
    joined = {plc.Address, sizeof plc.Address, &plc.bRemRackNr, &plc.bRemSlotNr, &plc.bIs200};
    plc.wPlcNr = facts.empty ? 0 : row;
  }
  CopyString(joined.address, facts.empty ? std::string() : ToCodePage(texts.address),
             joined.addressSize);
  *joined.rack = facts.empty ? 0 : facts.rack;
  *joined.slot = facts.empty ? 0 : facts.slot;
  *joined.is200 = facts.empty ? 0 : facts.is200;
}

bool ConnListPage::StoreDevice(std::int32_t device) {
  if (!HasList(device)) return false;
  // Nothing to write counts as success; false is kept for a device without a list.
  if (!m_bChanged || !IsJoined()) return true;
  for (int i = 0; i < kConnListRows && i < m_pList->GetItemCount(); ++i) {
    const EntryFacts facts = Facts(device, i);
    if (facts.empty) {
      StoreJoined(device, i, facts, RowTexts());
      continue;
    }
    // The texts come from the list because the joined records are being overwritten. If entry 3
    // had number 7, its address was loaded from the record numbered 7; it now goes to record 3 and
    // the entry becomes number 3, while row 7 later writes its own text to record 7.
    const RowTexts texts = ReadRowTexts(i);
    SetPlcNr(device, i, i);
    StoreJoined(device, i, facts, texts);
  }
  return true;
}

void ConnListPage::ShowPortColumns(bool show200, bool showPort) {
  m_bShowPort = showPort;
  m_bShow200 = show200;
  if (ShowTypeColumn() && m_Layout.s7200Column >= 0) {
    // Width 0 is how a column is hidden. A column is given its standard width only when it is at
    // 0, so a width the user has dragged survives.
    if (!show200)
      m_pList->SetColumnWidth(m_Layout.s7200Column, 0);
    else if (m_pList->GetColumnWidth(m_Layout.s7200Column) == 0)
      m_pList->SetColumnWidth(m_Layout.s7200Column, kS7200Width);
  }
  if (!showPort) {
    m_pList->SetColumnWidth(m_Layout.portColumn, 0);
    m_pList->SetColumnWidth(m_Layout.localIpColumn, 0);
  } else if (m_pList->GetColumnWidth(m_Layout.portColumn) == 0) {
    m_pList->SetColumnWidth(m_Layout.portColumn, kPortWidth);
    m_pList->SetColumnWidth(m_Layout.localIpColumn, kLocalIpWidth);
  }
  // The layout's widths are a minimum: every shown title and value whole.
  FitColumnsToTexts(m_pList);
}

bool ConnListPage::PortColumnsOpen() const { return TsInet(m_Data) && m_bShowPort; }

// The row is written only on success, and a result is sure to lie within the entries' range.
bool ConnListPage::SelectedRow(int* row) const {
  std::int32_t selected = -1;
  if (!GetSelectedListRow(m_pList, &selected) || selected < 0 || selected >= kConnListRows)
    return false;
  *row = selected;
  return true;
}

void ConnListPage::UpdateButtons() {
  std::int32_t row = -1;
  const bool selected = GetSelectedListRow(m_pList, &row);
  m_btEdit->Enable(selected);
  m_btDelete->Enable(selected);
}

void ConnListPage::OnSelection(wxListEvent&) { UpdateButtons(); }

void ConnListPage::OnActivated(wxListEvent&) {
  // OnEdit does not look at its event, so an empty one will do.
  wxCommandEvent none;
  OnEdit(none);
}

void ConnListPage::OnEdit(wxCommandEvent&) {
  int row = -1;
  if (SelectedRow(&row) && HasList(m_nDevice)) {
    ConnEntryEdit edit;
    edit.row = row;
    edit.showType = S7200Family(m_Data);
    edit.showPort = m_bShowPort;
    edit.ipMode = m_bS7TcpipMode || m_bPccpTcpipMode;
    edit.macMode = m_bPccpIsoMode;
    if (IsJoined()) {
      // Taken from the list, not from the device, since earlier edits may not have been stored
      // yet.
      const RowTexts texts = ReadRowTexts(row);
      edit.address = texts.address;
      edit.port = texts.port;
      edit.localIp = texts.localIp;
    }
    if (OpenEntryDialog(m_nDevice, row, edit) == kEntryDialogOk) {
      // Read again after the dialog, which may have changed the entry's number or filled an empty
      // one. A cancelled dialog skips all of this and leaves m_bChanged alone.
      const EntryFacts facts = Facts(m_nDevice, row);
      RowTexts texts;
      texts.port = edit.port;
      texts.localIp = edit.localIp;
      if (IsJoined())
        texts.address = edit.address;
      else if (!facts.empty)
        texts.address = wxString::Format("%d", facts.plcNr);
      SetRowTexts(m_nDevice, row, texts);
      FitColumnsToTexts(m_pList);
      m_bChanged = true;
    }
  }
  UpdateButtons();
}

void ConnListPage::OnDelete(wxCommandEvent&) {
  int row = -1;
  if (!SelectedRow(&row) || !HasList(m_nDevice)) return;
  // The entry is cleared first because SetRowTexts reads its other columns from it. The joined
  // record follows later, when StoreDevice finds the entry empty.
  ClearEntry(m_nDevice, row);
  SetRowTexts(m_nDevice, row, RowTexts());
  m_bChanged = true;
  UpdateButtons();
}

void ConnListPage::OnAlignColumns(wxCommandEvent&) {
  // The type, port and local address columns are sized separately below and only while open, as
  // autosizing would make a hidden one visible.
  for (int c = 0; c <= m_Layout.lastAlwaysAligned; ++c)
    m_pList->SetColumnWidth(c, wxLIST_AUTOSIZE_USEHEADER);
  if (ShowTypeColumn() && m_Layout.s7200Column >= 0 && S7200Family(m_Data))
    m_pList->SetColumnWidth(m_Layout.s7200Column, wxLIST_AUTOSIZE_USEHEADER);
  if (PortColumnsOpen()) {
    m_pList->SetColumnWidth(m_Layout.portColumn, wxLIST_AUTOSIZE_USEHEADER);
    m_pList->SetColumnWidth(m_Layout.localIpColumn, wxLIST_AUTOSIZE_USEHEADER);
  }
  // Every value still whole, the columns within the list.
  FitColumnsToTexts(m_pList);
}

void ConnListPage::OnColBeginDrag(wxListEvent& event) {
  const int column = event.GetColumn();
  // A hidden column has width 0 but its edge could still be dragged open; the veto stops the drag
  // before it begins.
  if ((column == m_Layout.portColumn || column == m_Layout.localIpColumn) && !PortColumnsOpen())
    event.Veto();
  // A hidden CPU-family column stays closed too.
  if (column == m_Layout.s7200Column && m_Layout.s7200Column >= 0 &&
      !(ShowTypeColumn() && m_bShow200))
    event.Veto();
}

}  // namespace config
