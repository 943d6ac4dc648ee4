// The connection list that every connection-list panel shows on its own
// page: one row per connection entry of the device's block, the edit,
// delete and align buttons, the entry dialog on edit and activate, the
// reset on delete, optional columns that can be hidden (width 0) and shown
// again, and the drag veto on hidden columns. Each panel owns one ConnList
// per list and tells it its columns and how to show, edit and reset a row.
#pragma once

#include <wx/event.h>
#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "config/model/device_entry.h"
#include "config/model/panel_rules.h"

class wxButton;
class wxListCtrl;
class wxListEvent;
class wxWindow;

namespace config {

class ProgramData;
class ProgramOptions;

// A column of a list: heading (translation key) and default width.
struct ConnColumn {
  const char* key;
  int width;
};

// The ids of a list and its three buttons on the panel's page.
struct ConnListIds {
  int list;
  int edit;
  int del;
  int align;
};

// The cells of one row; index = column. Cells that are not set stay empty.
using ConnCells = std::vector<wxString>;

// What the panel tells its list about the entries of a device.
struct ConnRows {
  int count = kConnListEntries;
  // The cells of the row's entry (column 0 included).
  std::function<void(DeviceEntry& device, int row, ConnCells& cells)> cells;
  // Opens the entry dialog on the row's entry, parent = the panel; true
  // when it ended with OK (the dialog has written the entry).
  std::function<bool(DeviceEntry& device, int row)> edit;
  // Resets the row's entry to the type's defaults.
  std::function<void(DeviceEntry& device, int row)> reset;
};

class ConnList : public wxEvtHandler {
 public:
  ConnList();
  ~ConnList() override;
  ConnList(const ConnList&) = delete;
  ConnList& operator=(const ConnList&) = delete;

  // The list (report view, single selection, both rules) and its buttons
  // on the page; the buttons' window names are "m_btEdit", "m_btDelete",
  // "m_btAlignColumns" with the suffix appended. Binds the list's and the
  // buttons' events to this object. The panel is the entry dialogs' parent.
  void Create(ProgramData& data, wxWindow* page, const ConnListIds& ids,
              const char* nameSuffix = "");
  // Clears the list and inserts the columns, all shown, at their widths.
  void InitColumns(const ConnColumn* columns, std::size_t count, ConnRows rows);
  template <std::size_t N>
  void InitColumns(const ConnColumn (&columns)[N], ConnRows rows) {
    InitColumns(columns, N, std::move(rows));
  }

  // Refills the rows from the device's entries, keeps the selected row
  // (row 0 when none was selected) and updates the buttons; false when the
  // device has no entry (the list is then left as it was).
  bool FillConnList(std::int32_t device);
  // The device whose entries the rows show (-1 before the first fill).
  std::int32_t Device() const { return m_Device; }

  // Hidden: width 0; shown again: the default width when its width is 0
  // (a visible column keeps the width the user gave it). A hidden column
  // is neither aligned nor can be dragged open.
  void ShowColumn(int column, bool shown);
  bool IsColumnShown(int column) const;
  // Gives the column another heading (translation key).
  void SetHeading(int column, const char* key);

  // Edit and delete enabled exactly when a row is selected.
  void UpdateListButtons();
  // The handlers' work, for the panels and tests: the selected row's
  // dialog (refill after OK), reset and refill, the autosize of the shown
  // columns to their headings.
  void Edit();
  void Delete();
  void Align();

  wxListCtrl* List() const { return m_List; }
  wxButton* EditButton() const { return m_Edit; }
  wxButton* DeleteButton() const { return m_Delete; }
  wxButton* AlignButton() const { return m_Align; }

 private:
  // The row of the entry at the index, its cells by the panel's rule.
  void AddConnRow(DeviceEntry& entry, int row);
  // The selected row and the device's entry; false without either.
  bool Selected(int* row, DeviceEntry** entry) const;

  void OnEdit(wxCommandEvent& event);
  void OnDelete(wxCommandEvent& event);
  void OnAlign(wxCommandEvent& event);
  void OnListSelectionChanged(wxListEvent& event);
  void OnActivated(wxListEvent& event);
  void OnColBeginDrag(wxListEvent& event);

  wxListCtrl* m_List = nullptr;
  wxButton* m_Edit = nullptr;
  wxButton* m_Delete = nullptr;
  wxButton* m_Align = nullptr;
  std::vector<ConnColumn> m_Columns;
  std::vector<bool> m_Shown;
  ConnRows m_Rows;
  std::int32_t m_Device = -1;
  ProgramData* m_Data = nullptr;
};

// The cell texts the lists share (the rules are in model/panel_rules.h).
wxString ConnNumberCell(long value);                 // "%d"
wxString ConnPortCell(std::uint16_t port);           // empty for 0 and 102
wxString ConnOwnAddressCell(std::uint32_t address);  // empty for 0 and all ones
// Rack and slot as "%d", both only when one of them is not 0.
void ConnRackSlotCells(long rack, long slot, wxString* rackCell, wxString* slotCell);
// An address field of a block as text (up to its first zero byte).
wxString ConnAddressCell(const char* address, std::size_t size);

}  // namespace config
