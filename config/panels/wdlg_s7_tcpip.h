// The panel of S7 communication over TCP/IP (device type 1): time-out,
// connection type and internet remote maintenance, the list of 16
// connections, or instead the project-connections or routing page for
// their connection types. The main window's panel host creates it.
#pragma once

#include <cstdint>

#include "config/panels/wdlg_tcpip_base.h"
#include "params/para_types.h"

namespace config {

class wDlgS7Tcpip : public wDlgTcpipBase {
 public:
  // Control ids: TcpipSettings::ID_*. The list's optional columns:
  enum { COL_CPU_FAMILY = 4, COL_PORT = 5, COL_LOCAL_IP = 6 };
  static constexpr std::int32_t kDeviceType = params::kS7Tcpip;

  wDlgS7Tcpip(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = wxTAB_TRAVERSAL | wxNO_BORDER);
  ~wDlgS7Tcpip() override;

  bool LoadDevice(std::int32_t device) override;
  bool StoreDevice(std::int32_t device) override;

 private:
  void ShowColumns(bool remoteMaintenance) override;
  void ArrangePages() override;
};

}  // namespace config
