/*
 * Keeps a report list in step with one device's entries and sends the user's edits back through
 * the callbacks in m_Rows. Create makes the controls and stores the data pointer, InitColumns sets
 * columns and callbacks, and FillConnList picks the device and builds the rows, so they are called
 * in that order. The event handlers forward to the public methods, and those look the device up
 * again by m_Device before they touch an entry. Edit and Delete end in a refill, so the rows show
 * what the callbacks wrote. m_Shown decides which columns Align widens and which ones can be
 * dragged.
 */
#include "config/panels/conn_list.h"

#include <wx/button.h>
#include <wx/listctrl.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "config/frame/control_functions.h"
#include "config/model/program_options.h"
#include "config/model/device_table.h"
#include "config/frame/program_data.h"
#include "config/model/text_parsers.h"
#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"
#include "config/frame/panel_build.h"

namespace config {
namespace {

// Where the list and its buttons lie on their page.
constexpr int kListX = 6;
constexpr int kListY = 6;
constexpr int kListWidth = 470;
constexpr int kListHeight = 320;
// The list ends at 6 + 320 = 326, which leaves a gap of 10 above the buttons.
constexpr int kButtonY = 336;
constexpr int kButtonHeight = 25;
constexpr int kEditX = 5;
constexpr int kEditWidth = 90;
constexpr int kDeleteX = 105;
constexpr int kDeleteWidth = 75;
// 325 + 150 = 475 puts the button's right edge one pixel inside the list's, which is at 6 + 470 =
// 476.
constexpr int kAlignX = 325;
constexpr int kAlignWidth = 150;

// Folds missing data, a missing table and an unknown device into one null result, so callers test
// a single pointer.
DeviceEntry* EntryOf(ProgramData* data, std::int32_t device) {
  DeviceTable* devices = data != nullptr ? data->Devices() : nullptr;
  return devices != nullptr ? devices->GetDeviceEntry(device) : nullptr;
}

}  // namespace

ConnList::ConnList() = default;

// The list and the buttons are children of the page, which destroys them, so nothing is deleted
// here.
ConnList::~ConnList() = default;

void ConnList::Create(ProgramData& data, wxWindow* page, const ConnListIds& ids,
                      const char* nameSuffix) {
  // Only the pointer is kept, so the data must outlive this object's use of it.
  m_Data = &data;
  const wxString suffix = wxString::FromUTF8(nameSuffix != nullptr ? nameSuffix : "");
  m_List = new wxListCtrl(page, ids.list, wxPoint(kListX, kListY), wxSize(kListWidth, kListHeight),
                          wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES);
  m_Edit =
      new wxButton(page, ids.edit, Tr("bearbeiten"), wxPoint(kEditX, kButtonY),
                   wxSize(kEditWidth, kButtonHeight), 0, wxDefaultValidator, "m_btEdit" + suffix);
  m_Delete = new wxButton(page, ids.del, Tr("loeschen"), wxPoint(kDeleteX, kButtonY),
                          wxSize(kDeleteWidth, kButtonHeight), 0, wxDefaultValidator,
                          "m_btDelete" + suffix);
  m_Align = new wxButton(page, ids.align, Tr("spalten_anordnen"), wxPoint(kAlignX, kButtonY),
                         wxSize(kAlignWidth, kButtonHeight), 0, wxDefaultValidator,
                         "m_btAlignColumns" + suffix);
  // Bound to this object, so the bindings go with it.
  m_Edit->Bind(wxEVT_BUTTON, &ConnList::OnEdit, this);
  m_Delete->Bind(wxEVT_BUTTON, &ConnList::OnDelete, this);
  m_Align->Bind(wxEVT_BUTTON, &ConnList::OnAlign, this);
  m_List->Bind(wxEVT_LIST_ITEM_SELECTED, &ConnList::OnListSelectionChanged, this);
  m_List->Bind(wxEVT_LIST_ITEM_DESELECTED, &ConnList::OnListSelectionChanged, this);
  m_List->Bind(wxEVT_LIST_ITEM_ACTIVATED, &ConnList::OnActivated, this);
  m_List->Bind(wxEVT_LIST_COL_BEGIN_DRAG, &ConnList::OnColBeginDrag, this);
}

// The columns are copied, but each key still points to the caller's text. Columns, flags and
// callbacks are stored even without a list; only the control's part is skipped then.
void ConnList::InitColumns(const ConnColumn* columns, std::size_t count, ConnRows rows) {
  m_Columns.assign(columns, columns + count);
  m_Shown.assign(count, true);
  m_Rows = std::move(rows);
  if (m_List == nullptr) return;
  m_List->ClearAll();
  // A column's index in the control equals its index in m_Columns, m_Shown and a row's cells; the
  // other methods rely on this.
  for (std::size_t i = 0; i < count; ++i)
    m_List->InsertColumn(static_cast<long>(i), Tr(columns[i].key), wxLIST_FORMAT_LEFT,
                         ColumnWidthForTitle(m_List, Tr(columns[i].key), columns[i].width));
}

bool ConnList::FillConnList(std::int32_t device) {
  DeviceEntry* entry = EntryOf(m_Data, device);
  if (entry == nullptr || m_List == nullptr) return false;
  // Set only once the entry is found, so a failed fill leaves m_Device naming the device whose
  // rows are still shown.
  m_Device = device;
  std::int32_t remembered = -1;
  // Frozen while the rows are replaced, so the list does not repaint for each one; both early
  // returns lie before this, so Thaw is always reached.
  m_List->Freeze();
  ClearListRemember(m_List, &remembered);
  for (int row = 0; row < m_Rows.count; ++row) AddConnRow(*entry, row);
  // The layout's widths are a minimum: the list opens with every value whole.
  FitColumnsToTexts(m_List);
  m_List->Thaw();
  // Has to follow the loop, since the row to select must exist again.
  ReselectListRow(m_List, remembered);
  UpdateListButtons();
  return true;
}

void ConnList::ShowColumn(int column, bool shown) {
  if (column < 0 || column >= static_cast<int>(m_Columns.size()) || m_List == nullptr) return;
  // The flag is kept apart from the width because Align and the drag veto go by the flag.
  m_Shown[static_cast<std::size_t>(column)] = shown;
  if (!shown) {
    m_List->SetColumnWidth(column, 0);
  } else if (m_List->GetColumnWidth(column) == 0) {
    // The width from before hiding is not remembered: a column with default 80 that the user
    // dragged to 120 starts from 80 again after hiding and showing.
    m_List->SetColumnWidth(column, m_Columns[static_cast<std::size_t>(column)].width);
    FitColumnsToTexts(m_List);
  }
}

bool ConnList::IsColumnShown(int column) const {
  return column >= 0 && column < static_cast<int>(m_Shown.size()) &&
         m_Shown[static_cast<std::size_t>(column)];
}

void ConnList::SetHeading(int column, const char* key) {
  if (m_List == nullptr || column < 0 || column >= m_List->GetColumnCount()) return;
  wxListItem item;
  // With only the text in the mask, the column's width and alignment stay as they are.
  item.SetMask(wxLIST_MASK_TEXT);
  item.SetText(Tr(key));
  m_List->SetColumn(column, item);
  FitColumnsToTexts(m_List);
}

void ConnList::AddConnRow(DeviceEntry& entry, int row) {
  const long item = m_List->InsertItem(row, wxString());
  // The row index, never an address into the device table: the handlers
  // fetch the device again, so a rebuilt table is never written through
  // an old address.
  m_List->SetItemData(item, row);
  ConnCells cells;
  if (m_Rows.cells) m_Rows.cells(entry, row, cells);
  // Either side may be shorter: with 5 columns and 3 cells, columns 0 to 2 are filled and the rest
  // stay empty, while cells beyond the last column are dropped.
  const int filled = std::min(static_cast<int>(m_Columns.size()), static_cast<int>(cells.size()));
  for (int c = 0; c < filled; ++c)
    if (!cells[static_cast<std::size_t>(c)].empty())
      m_List->SetItem(item, c, cells[static_cast<std::size_t>(c)]);
}

void ConnList::UpdateListButtons() {
  if (m_List == nullptr) return;
  std::int32_t row = -1;
  const bool selected = GetSelectedListRow(m_List, &row);
  // Create makes the buttons along with the list, so the null test on the list covers them too.
  m_Edit->Enable(selected);
  m_Delete->Enable(selected);
}

// Writes the outputs only when all tests pass; on false the caller's values are untouched. The row
// is checked against m_Rows.count because the callbacks use it as an entry index.
bool ConnList::Selected(int* row, DeviceEntry** entry) const {
  if (m_List == nullptr) return false;
  DeviceEntry* device = EntryOf(m_Data, m_Device);
  std::int32_t selected = -1;
  if (device == nullptr || !GetSelectedListRow(m_List, &selected)) return false;
  if (selected < 0 || selected >= m_Rows.count) return false;
  *row = selected;
  *entry = device;
  return true;
}

void ConnList::Edit() {
  int row = -1;
  DeviceEntry* entry = nullptr;
  if (!Selected(&row, &entry) || !m_Rows.edit) return;
  // A dialog that did not end with OK leaves the rows alone.
  if (m_Rows.edit(*entry, row)) FillConnList(m_Device);
}

// The entry is reset, not removed: the refill again adds m_Rows.count rows.
void ConnList::Delete() {
  int row = -1;
  DeviceEntry* entry = nullptr;
  if (!Selected(&row, &entry) || !m_Rows.reset) return;
  m_Rows.reset(*entry, row);
  FillConnList(m_Device);
  UpdateListButtons();
}

// Hidden columns are skipped, since autosizing would give them a width and bring them back into
// view.
void ConnList::Align() {
  if (m_List == nullptr) return;
  for (int c = 0; c < static_cast<int>(m_Shown.size()); ++c)
    if (m_Shown[static_cast<std::size_t>(c)]) m_List->SetColumnWidth(c, wxLIST_AUTOSIZE_USEHEADER);
  // Every value still whole, the columns within the list.
  FitColumnsToTexts(m_List);
}

void ConnList::OnEdit(wxCommandEvent&) { Edit(); }
void ConnList::OnDelete(wxCommandEvent&) { Delete(); }
void ConnList::OnAlign(wxCommandEvent&) { Align(); }
void ConnList::OnListSelectionChanged(wxListEvent&) { UpdateListButtons(); }
void ConnList::OnActivated(wxListEvent&) { Edit(); }

void ConnList::OnColBeginDrag(wxListEvent& event) {
  const int column = event.GetColumn();
  // IsColumnShown is also false for an index out of range, so the range is tested first and only a
  // known hidden column is vetoed.
  if (column >= 0 && column < static_cast<int>(m_Shown.size()) && !IsColumnShown(column))
    event.Veto();
}

wxString ConnNumberCell(long value) { return wxString::Format("%ld", value); }

wxString ConnPortCell(std::uint16_t port) { return FromUtf8(ConnPortText(port)); }

wxString ConnOwnAddressCell(std::uint32_t address) { return FromUtf8(ConnOwnAddressText(address)); }

// With both values 0 the caller's cells are left untouched. Rack 0 and slot 2 give "0" and "2", so
// a zero is shown when the other value is set.
void ConnRackSlotCells(long rack, long slot, wxString* rackCell, wxString* slotCell) {
  if (rack == 0 && slot == 0) return;
  *rackCell = ConnNumberCell(rack);
  *slotCell = ConnNumberCell(slot);
}

wxString ConnAddressCell(const char* address, std::size_t size) {
  return FromCodePage(address, size);
}


}  // namespace config
