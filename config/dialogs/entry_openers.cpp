/*
 * Opens the edit dialogs for connection list entries. Each opener gives OpenEntryDialog a callback
 * that puts the entry pointer and display switches into the dialog, and some add a second callback
 * that reads address data back. The pointer member that is set tells a shared dialog class which
 * kind of entry it edits. The two row functions at the end adapt this to the pages, turning the
 * bool result into OK or Cancel and copying the address data back only on success.
 */
#include "config/dialogs/entry_openers.h"

#include "config/dialogs/wpage_red_conn.h"
#include "config/dialogs/wpage_rfc1006.h"
#include "config/dialogs/wpage_s5_tcpip.h"
#include "config/dialogs/wpage_s7_proj.h"
#include "config/dialogs/wpage_s7_route.h"
#include "config/dialogs/wpage_s7_tcpip.h"
#include "config/dialogs/wpage_s7_tcpip_tia.h"
#include "config/frame/conn_list_page.h"

namespace config {
namespace {

constexpr std::uint16_t kDefaultPort = 102;

// The page's modes and texts into a project-connection or routing dialog.
template <typename Dialog>
void SetTarget(Dialog& d, const EntryModes& modes, const EntryTarget* target) {
  // The switches are set even without a target, since they control the dialog and not the address
  // data.
  d.m_bShowPort = modes.showPort;
  d.m_bIpMode = modes.ipMode;
  d.m_bMacMode = modes.macMode;
  if (target != nullptr && (modes.ipMode || modes.macMode || modes.showPort)) {
    d.m_strAddress = target->address;
    // A stored port of 0 means none was set, so the dialog starts with 102, while a port of 2000
    // stays 2000.
    d.m_nPortNr = target->port == 0 ? kDefaultPort : target->port;
    d.m_strLocalIP = target->localIp;
  }
}

// Counterpart of SetTarget for the way back. The port is copied as it stands, so a 102 put in for
// 0 is not turned back into 0.
template <typename Dialog>
void TakeTarget(const Dialog& d, EntryTarget* target) {
  if (target == nullptr) return;
  target->address = d.m_strAddress;
  target->port = d.m_nPortNr;
  target->localIp = d.m_strLocalIP;
}

}  // namespace

bool EditProjectedConn(ProgramData& data, wxWindow* parent, params::ProjectedConnEntry* entry, int row,
                       const EntryModes& modes, EntryTarget* target) {
  // Both callbacks capture the parameters by reference, so they must not be kept beyond this call.
  return OpenEntryDialog<wPageS7Proj>(
      data, parent, row, kEntryListRows,
      [&](wPageS7Proj& d) {
        d.m_pProjected = entry;
        d.m_bShowType = modes.showType;
        SetTarget(d, modes, target);
      },
      [&](wPageS7Proj& d) { TakeTarget(d, target); });
}

bool EditS7ConnIeEntry(ProgramData& data, wxWindow* parent, params::S7ConnIeEntry* entry, int row) {
  // Same dialog class as for projected connections, but m_pConnIe is set instead of m_pProjected,
  // and the mode switches keep the dialog's own defaults.
  return OpenEntryDialog<wPageS7Proj>(
data, parent, row, kEntryListRows,
                                      [&](wPageS7Proj& d) { d.m_pConnIe = entry; });
}

bool EditRouteEntry(ProgramData& data, wxWindow* parent, params::RouteEntry* entry, int row, const EntryModes& modes,
                    EntryTarget* target) {
  // modes.showType is not passed on here; only the port, IP and MAC switches reach this dialog.
  return OpenEntryDialog<wPageS7Route>(
      data, parent, row, kEntryListRows,
      [&](wPageS7Route& d) {
        d.m_pRoute = entry;
        SetTarget(d, modes, target);
      },
      [&](wPageS7Route& d) { TakeTarget(d, target); });
}

bool EditS7TcpipEntry(ProgramData& data, wxWindow* parent, params::S7TcpipConnEntry* entry, int row, bool showType,
                      bool showPort) {
  return OpenEntryDialog<wPageS7Tcpip>(
data, parent, row, kEntryListRows, [&](wPageS7Tcpip& d) {
    d.m_pS7Tcpip = entry;
    d.m_bShowType = showType;
    d.m_bShowPort = showPort;
  });
}

bool EditPccpTcpipPlc(ProgramData& data, wxWindow* parent, params::PccpPlcEntry* entry, int row, bool showType) {
  return OpenEntryDialog<wPageS7Tcpip>(
      data, parent, row, kEntryListRows,
      [&](wPageS7Tcpip& d) {
        // This and the ISO variant take the same entry type, so the choice between m_pPlcTcpip and
        // m_pPlcIso is what tells the dialog them apart.
        d.m_pPlcTcpip = entry;
        d.m_bShowType = showType;
        d.m_bShowPort = false;
      },
      [](auto&) {}, kEntryCloseBoxStyle);
}

bool EditPccpIsoPlc(ProgramData& data, wxWindow* parent, params::PccpPlcEntry* entry, int row) {
  return OpenEntryDialog<wPageS7Tcpip>(
      data, parent, row, kEntryListRows,
      [&](wPageS7Tcpip& d) {
        d.m_pPlcIso = entry;
        d.m_bShowType = false;
        d.m_bShowPort = false;
      },
      [](auto&) {}, kEntryCloseBoxStyle);
}

bool EditS7TcpipTiaEntry(ProgramData& data, wxWindow* parent, params::S7TcpipTiaConnEntry* entry, int row,
                         bool showPort) {
  return OpenEntryDialog<wPageS7TcpipTIA>(
data, parent, row, kEntryListRows, [&](wPageS7TcpipTIA& d) {
    d.m_pTia = entry;
    d.m_bShowPort = showPort;
  });
}

bool EditRedConnEntry(ProgramData& data, wxWindow* parent, params::RedConnEntry* entry, int row) {
  return OpenEntryDialog<wPageRedConn>(
data, parent, row, kEntryListRows,
                                       [&](wPageRedConn& d) { d.m_pRedConn = entry; });
}

bool EditRfc1006Entry(ProgramData& data, wxWindow* parent, params::Rfc1006ConnEntry* entry, int row, bool showPort,
                      bool passive) {
  return OpenEntryDialog<wPageRfc1006>(
      data, parent, row, kEntryListRows,
      [&](wPageRfc1006& d) {
        d.m_pRfc1006 = entry;
        d.m_bShowPort = showPort;
        d.m_bPassive = passive;
      },
      [](auto&) {}, kEntryCloseBoxStyle);
}

bool EditS5TcpipEntry(ProgramData& data, wxWindow* parent, params::S5TcpipConnEntry* entry, int row) {
  // The S5 list passes its own row constant, not the kEntryListRows used by the other openers.
  return OpenEntryDialog<wPageS5Tcpip>(
data, parent, row, kS5EntryListRows,
                                       [&](wPageS5Tcpip& d) { d.m_pS5Tcpip = entry; });
}

namespace {

// A page's edit (row, modes, target) through one of the two dialogs above;
// the page's result: OK, or Cancel for everything else.
template <typename Entry, typename Edit>
int OpenForPage(ProgramData& data, wxWindow* parent, Entry* entry, ConnEntryEdit& edit,
                Edit&& open) {
  // Filled by position: four bools in a row, so a swapped pair would still compile and switch the
  // wrong fields.
  const EntryModes modes{edit.showType, edit.showPort, edit.ipMode, edit.macMode};
  // The dialog works on this copy, so after a cancel the address, port and local IP in edit are
  // still the old ones.
  EntryTarget target{edit.address, edit.port, edit.localIp};
  if (!open(data, parent, entry, edit.row, modes, &target)) return kEntryResultCancel;
  edit.address = target.address;
  edit.port = target.port;
  edit.localIp = target.localIp;
  return kEntryResultOk;
}

}  // namespace

int EditProjectedConnRow(ProgramData& data, wxWindow* parent, params::ProjectedConnEntry* entry,
                         ConnEntryEdit& edit) {
  // The opener is passed as a function, so its parameters must keep the order in which OpenForPage
  // calls it.
  return OpenForPage(data, parent, entry, edit, EditProjectedConn);
}

int EditRouteEntryRow(ProgramData& data, wxWindow* parent, params::RouteEntry* entry,
                      ConnEntryEdit& edit) {
  return OpenForPage(data, parent, entry, edit, EditRouteEntry);
}

}  // namespace config
