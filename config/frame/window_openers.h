// The dialogs that the device-type panels and their connection pages open
// from the window folders beside theirs: the connection entry dialogs and
// the adapter search and parameter dialogs. The program hands them to the panels with its data, so
// that a panel never includes another window folder.
#pragma once

#include <wx/string.h>

#include <cstdint>

#include "adapterclients/classic_adapter_protocol.h"
#include "adapterclients/pro_adapter_protocol.h"
#include "params/conn_entries.h"
#include "params/ethernet_blocks.h"
#include "params/plc_connection_blocks.h"

class wxWindow;

namespace config {

struct ConnEntryEdit;

class WindowOpeners {
 public:
  virtual ~WindowOpeners() = default;

  // Each entry dialog over the parent for the row's entry; true only after
  // OK, when the dialog has written the entry.
  virtual bool EditS7ConnIeEntry(wxWindow* parent, params::S7ConnIeEntry* entry, int row) = 0;
  virtual bool EditS7TcpipEntry(wxWindow* parent, params::S7TcpipConnEntry* entry, int row,
                                bool showType, bool showPort) = 0;
  virtual bool EditPccpTcpipPlc(wxWindow* parent, params::PccpPlcEntry* entry, int row,
                                bool showType) = 0;
  virtual bool EditPccpIsoPlc(wxWindow* parent, params::PccpPlcEntry* entry, int row) = 0;
  virtual bool EditS7TcpipTiaEntry(wxWindow* parent, params::S7TcpipTiaConnEntry* entry, int row,
                                   bool showPort) = 0;
  virtual bool EditRedConnEntry(wxWindow* parent, params::RedConnEntry* entry, int row) = 0;
  virtual bool EditRfc1006Entry(wxWindow* parent, params::Rfc1006ConnEntry* entry, int row,
                                bool showPort, bool passive) = 0;
  virtual bool EditS5TcpipEntry(wxWindow* parent, params::S5TcpipConnEntry* entry, int row) = 0;
  // The project-connection and routing entry dialogs for a row of the
  // panels' connection pages (row, modes and target in edit); the page's
  // result: OK after the dialog wrote the entry, else Cancel.
  virtual int EditProjectedConnRow(wxWindow* parent, params::ProjectedConnEntry* entry,
                                   ConnEntryEdit& edit) = 0;
  virtual int EditRouteEntryRow(wxWindow* parent, params::RouteEntry* entry,
                                ConnEntryEdit& edit) = 0;

  // The PRO adapter search over the parent; true with the chosen address.
  virtual bool SearchProAdapter(wxWindow* parent, wxString* address) = 0;
  // The PRO adapter's parameter dialog for the adapter at ipAddress
  // (network order), port; a failed read shows its error over the parent.
  // True with the record after the take-over button.
  virtual bool EditProAdapter(wxWindow* parent, std::uint32_t ipAddress, std::uint16_t port,
                              adapterclients::pro::ProAdapterRecord* record) = 0;
  // The classic adapter search, for the 50 variant or the other one.
  virtual bool SearchClassicAdapter(wxWindow* parent, bool variant50, wxString* address) = 0;
  // The classic adapter's parameter dialog; a failed read shows its error
  // over the parent. True with the parameters after the take-over button.
  virtual bool EditClassicAdapter(wxWindow* parent, std::uint32_t address, std::uint16_t port,
                                  bool variant50, adapterclients::classic::ZVAdapterParas* paras) = 0;
};

}  // namespace config
