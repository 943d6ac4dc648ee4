// What the project-connection and routing pages share: the list of a
// device's 16 entries with its edit, delete and align buttons, the join
// with the panel's own connection list (the PLC's address lives there for
// the S7 TCP/IP and PG/PC interface types) and the port columns. The two
// pages derive from it with their own columns, entries and dialog.
#pragma once

#include <wx/panel.h>

#include <cstddef>
#include <cstdint>

class wxButton;
class wxListCtrl;
class wxListEvent;

namespace config {

class DeviceTable;
class ProgramData;

inline constexpr int kConnListRows = 16;
inline constexpr std::uint16_t kIsoTcpPort = 102;
// The entry dialogs' result after OK.
inline constexpr int kEntryDialogOk = 5100;

// What a list page hands its entry dialog and takes back after OK.
struct ConnEntryEdit {
  int row = -1;
  bool showType = false;
  bool showPort = false;
  bool ipMode = false;
  bool macMode = false;
  wxString address;
  std::uint16_t port = kIsoTcpPort;
  wxString localIp;
};

class ConnListPage : public wxPanel {
 public:
  enum {
    ID_PANEL = 1007,
    ID_LIST = 1014,
    ID_EDIT = 1015,
    ID_DELETE = 1016,
    ID_ALIGN_COLUMNS = 1017,
  };

  ~ConnListPage() override;

  // False when the device's type has no such list.
  bool LoadDevice(std::int32_t device);
  bool FillList(std::int32_t device);
  // Brings the joined list in line with the rows; only after a change and
  // in a join mode.
  bool StoreDevice(std::int32_t device);
  void ShowPortColumns(bool show200, bool showPort);

  wxListCtrl* List() const { return m_pList; }
  bool IsChanged() const { return m_bChanged; }
  bool IsShowPort() const { return m_bShowPort; }

  // The join mode; the panel that owns the page sets at most one.
  bool m_bS7TcpipMode = false;
  bool m_bPccpTcpipMode = false;
  bool m_bPccpIsoMode = false;

 protected:
  // Where the shared columns lie; -1 for none.
  struct Layout {
    int s7200Column;
    int portColumn;
    int localIpColumn;
    int lastAlwaysAligned;  // columns 0 to this one align always
  };
  // What a row's entry tells the join.
  struct EntryFacts {
    bool empty = true;
    std::int32_t plcNr = 0;
    std::uint8_t rack = 0, slot = 0, is200 = 0;
  };

  ConnListPage(ProgramData& data, wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
               long style, const Layout& layout);
  void CreateControls();

  virtual void CreateColumns() = 0;
  virtual bool HasList(std::int32_t device) const = 0;
  virtual EntryFacts Facts(std::int32_t device, int row) const = 0;
  // The entry's own columns (empty texts for an empty entry).
  virtual void SetEntryColumns(std::int32_t device, long row) = 0;
  virtual void SetPlcNr(std::int32_t device, int row, std::int32_t plcNr) = 0;
  virtual void ClearEntry(std::int32_t device, int row) = 0;
  // Opens the entry dialog; its result (kEntryDialogOk after OK).
  virtual int OpenEntryDialog(std::int32_t device, int row, ConnEntryEdit& edit) = 0;
  virtual bool ShowTypeColumn() const { return false; }

  struct Column {
    const char* key;
    int width;
  };
  template <std::size_t N>
  void InsertColumns(const Column (&columns)[N]) {
    for (std::size_t i = 0; i < N; ++i) InsertColumn(static_cast<int>(i), columns[i].key, columns[i].width);
  }
  // Row's entry of the device's list that the table hands out; null for a
  // device without that list or a row outside it.
  template <typename Entry>
  Entry* EntryOfList(Entry* (DeviceTable::*list)(std::int32_t), std::int32_t device, int row) const {
    DeviceTable* devices = Devices();
    Entry* entries = devices != nullptr ? (devices->*list)(device) : nullptr;
    if (entries == nullptr || row < 0 || row >= kConnListRows) return nullptr;
    return &entries[row];
  }

  ProgramData& Data() const { return m_Data; }
  bool IsJoined() const { return m_bS7TcpipMode || m_bPccpTcpipMode || m_bPccpIsoMode; }

 private:
  struct RowTexts {
    wxString address;
    std::uint16_t port = kIsoTcpPort;
    wxString localIp;
  };

  DeviceTable* Devices() const;
  void InsertColumn(int column, const char* key, int width);
  RowTexts Joined(std::int32_t device, const EntryFacts& facts) const;
  RowTexts ReadRowTexts(long row) const;
  void SetRowTexts(std::int32_t device, long row, const RowTexts& texts);
  void StoreJoined(std::int32_t device, int row, const EntryFacts& facts, const RowTexts& texts);
  bool PortColumnsOpen() const;
  bool SelectedRow(int* row) const;

  void OnAlignColumns(wxCommandEvent& event);
  void OnDelete(wxCommandEvent& event);
  void OnEdit(wxCommandEvent& event);
  void OnActivated(wxListEvent& event);
  void OnSelection(wxListEvent& event);
  void OnColBeginDrag(wxListEvent& event);
  void UpdateButtons();

  ProgramData& m_Data;
  const Layout m_Layout;
  wxButton* m_btAlignColumns = nullptr;
  wxButton* m_btDelete = nullptr;
  wxButton* m_btEdit = nullptr;
  wxListCtrl* m_pList = nullptr;
  wxPanel* m_pPanel = nullptr;
  bool m_bChanged = false;
  bool m_bShowPort = false;
  bool m_bShow200 = false;  // the CPU-family column is open
  // The device the rows show; handlers fetch its entries again, so that a
  // reloaded device table is never written through an old address.
  std::int32_t m_nDevice = -1;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
