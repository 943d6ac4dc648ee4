// The panel of S7 communication over TCP/IP with the TIA CPU families
// (device type 21): time-out, TIA connection type, internet remote
// maintenance and the list of 16 connections; no project-connections or
// routing page. The main window's panel host creates it.
#pragma once

#include <cstdint>

#include "config/panels/wdlg_tcpip_base.h"
#include "params/para_types.h"

namespace config {

class wDlgS7TcpipTIA : public wDlgTcpipBase {
 public:
  // Control ids: TcpipSettings::ID_*. The list's columns that may hide:
  enum { COL_CPU_TYPE = 2, COL_PORT = 3, COL_LOCAL_IP = 4 };
  static constexpr std::int32_t kDeviceType = params::kS7TcpipTia;

  wDlgS7TcpipTIA(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                 long style = wxTAB_TRAVERSAL | wxNO_BORDER);
  ~wDlgS7TcpipTIA() override;

  bool LoadDevice(std::int32_t device) override;
  bool StoreDevice(std::int32_t device) override;

 private:
  void ShowColumns(bool remoteMaintenance) override;
  void ArrangePages() override;
};

}  // namespace config
