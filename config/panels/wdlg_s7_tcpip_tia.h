// The panel of S7 communication over TCP/IP with the TIA CPU families (device
// type 21): time-out, TIA connection type, internet remote maintenance and
// the list of 16 connections; no project-connections or routing page.
// The main window's panel host creates it.
#pragma once

#include <cstdint>

#include "config/frame/wdlg_base.h"
#include "config/panels/conn_list.h"
#include "config/panels/tcpip_settings.h"

namespace config {

class wDlgS7TcpipTIA : public wDlgBase {
 public:
  // Control ids: TcpipSettings::ID_*.
  // The list's optional columns.
  enum { COL_CPU_TYPE = 2, COL_PORT = 3, COL_LOCAL_IP = 4 };
  static constexpr std::int32_t kDeviceType = 21;

  wDlgS7TcpipTIA(wxWindow* parent, wxWindowID id, const wxString& title,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = wxTAB_TRAVERSAL | wxNO_BORDER);
  ~wDlgS7TcpipTIA() override;

  bool LoadDevice(std::int32_t device) override;
  bool StoreDevice(std::int32_t device) override;

  ConnList& Conns() { return m_Conns; }

 private:
  void ApplyRemoteMaintenance(bool on);
  void ReorderPages();

  void OnSize(wxSizeEvent& event);
  void OnRemoteMaintenance(wxCommandEvent& event);
  void OnConnType(wxCommandEvent& event);

  TcpipSettings m_Settings;
  ConnList m_Conns;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
