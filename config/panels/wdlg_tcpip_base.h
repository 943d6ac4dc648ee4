// What the two S7 TCP/IP panels (wDlgS7Tcpip, wDlgS7TcpipTIA) share: the
// settings page with time-out, connection type and remote-maintenance box
// kept in connection entry 0, the connection list, the size rule and the
// handlers of the box and the connection type, and what a store derives
// for the remote-maintenance bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/frame/wdlg_base.h"
#include "config/panels/conn_list.h"
#include "config/panels/tcpip_settings.h"

namespace config {

class wDlgTcpipBase : public wDlgBase {
 public:
  ~wDlgTcpipBase() override;

  ConnList& Conns() { return m_Conns; }

 protected:
  wDlgTcpipBase(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                const wxSize& size, long style);

  // The list's optional columns for the box's state (false without UseTSInet).
  virtual void ShowColumns(bool remoteMaintenance) = 0;
  // The notebook's pages after the connection type.
  virtual void ArrangePages() = 0;

  // Entry 0's values into the settings page, then columns and pages.
  template <typename Entry>
  void LoadSettings(const Entry& first, std::uint8_t connType, ChoiceSelect select,
                    ChoiceRead read) {
    m_Settings.Load(first, connType, select, read);
    ApplyRemoteMaintenance((first.Flags & kConnFlagRemoteMaintenance) != 0);
    ArrangePages();
  }
  // Time-out and connection type into entry 0 and the remote-maintenance
  // bits of every entry; the connection type's code.
  template <typename Entry, std::size_t N>
  std::int32_t StoreSettings(Entry (&conns)[N], std::uint8_t& connType, ChoiceRead read) {
    const std::int32_t code = m_Settings.StoreTimeoutAndType(conns[0].lTimeOut, connType, read);
    bool ticked = false;
    m_Settings.ReadBox(&ticked);
    StoreRemoteMaintenanceBits(conns, ConnRemoteMaintenanceOffered(m_Data.Options()), ticked);
    return code;
  }
  void ApplyRemoteMaintenance(bool on);

  TcpipSettings m_Settings;
  ConnList m_Conns;

 private:
  void OnSize(wxSizeEvent& event);
  void OnRemoteMaintenance(wxCommandEvent& event);
  void OnConnType(wxCommandEvent& event);

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
