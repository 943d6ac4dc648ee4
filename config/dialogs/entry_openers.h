// How the panels and the connection pages open an entry dialog: the row is
// checked against the list, the dialog is built with id 1 and the title
// "Verbindung", given the entry, the row and its flags, run modally and
// destroyed; true only when it ended with OK (the entry has been written).
#pragma once

#include <wx/defs.h>
#include <wx/string.h>

#include <cstdint>
#include <utility>

#include "config/frame/conn_entry_dialog.h"
#include "params/conn_entries.h"
#include "params/ethernet_blocks.h"
#include "params/plc_connection_blocks.h"

class wxWindow;

namespace config {

class ProgramData;
struct ConnEntryEdit;

inline constexpr int kEntryListRows = 16;
inline constexpr int kS5EntryListRows = 8;
// The style the PG/PC and RFC 1006 panels give their dialogs.
inline constexpr long kEntryCloseBoxStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;

// setup(dialog) before the run; takeOver(dialog) after OK, before the
// dialog goes.
template <typename Dialog, typename Setup, typename TakeOver>
bool OpenEntryDialog(ProgramData& data, wxWindow* parent, int row, int rowCount, Setup&& setup, TakeOver&& takeOver,
                     long style = wxDEFAULT_DIALOG_STYLE) {
  if (row < 0 || row >= rowCount) return false;
  Dialog dialog(data, parent, kEntryDialogId, kEntryDialogTitle, wxDefaultPosition, wxDefaultSize, style);
  dialog.m_nRow = row;
  std::forward<Setup>(setup)(dialog);
  if (dialog.ShowModal() != kEntryResultOk) return false;
  std::forward<TakeOver>(takeOver)(dialog);
  return true;
}

template <typename Dialog, typename Setup>
bool OpenEntryDialog(ProgramData& data, wxWindow* parent, int row, int rowCount, Setup&& setup) {
  return OpenEntryDialog<Dialog>(data, parent, row, rowCount, std::forward<Setup>(setup), [](Dialog&) {});
}

// The target of a project connection or routing entry as the page shows it
// in its IP or MAC mode: handed to the dialog and, after OK, back.
struct EntryTarget {
  wxString address;
  std::uint16_t port = 102;
  wxString localIp;
};

struct EntryModes {
  bool showType = true;
  bool showPort = false;
  bool ipMode = false;
  bool macMode = false;
};

bool EditProjectedConn(ProgramData& data, wxWindow* parent, params::ProjectedConnEntry* entry, int row,
                       const EntryModes& modes, EntryTarget* target);
bool EditS7ConnIeEntry(ProgramData& data, wxWindow* parent, params::S7ConnIeEntry* entry, int row);
bool EditRouteEntry(ProgramData& data, wxWindow* parent, params::RouteEntry* entry, int row, const EntryModes& modes,
                    EntryTarget* target);
bool EditS7TcpipEntry(ProgramData& data, wxWindow* parent, params::S7TcpipConnEntry* entry, int row, bool showType,
                      bool showPort);
bool EditPccpTcpipPlc(ProgramData& data, wxWindow* parent, params::PccpPlcEntry* entry, int row, bool showType);
bool EditPccpIsoPlc(ProgramData& data, wxWindow* parent, params::PccpPlcEntry* entry, int row);
bool EditS7TcpipTiaEntry(ProgramData& data, wxWindow* parent, params::S7TcpipTiaConnEntry* entry, int row,
                         bool showPort);
bool EditRedConnEntry(ProgramData& data, wxWindow* parent, params::RedConnEntry* entry, int row);
bool EditRfc1006Entry(ProgramData& data, wxWindow* parent, params::Rfc1006ConnEntry* entry, int row, bool showPort,
                      bool passive);
bool EditS5TcpipEntry(ProgramData& data, wxWindow* parent, params::S5TcpipConnEntry* entry, int row);

// The two dialogs above for a row of the connection pages (row, modes and
// target in edit, the target taken back after OK); the page's result.
int EditProjectedConnRow(ProgramData& data, wxWindow* parent, params::ProjectedConnEntry* entry,
                         ConnEntryEdit& edit);
int EditRouteEntryRow(ProgramData& data, wxWindow* parent, params::RouteEntry* entry,
                      ConnEntryEdit& edit);

}  // namespace config
