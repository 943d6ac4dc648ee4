/*
 * Fills the panel table that maps a device type to the function building its panel. Each entry
 * takes the type from the panel class's kDeviceType and the function from ConstructPanel
 * instantiated for that class. No panel is built here; only function addresses are handed over, so
 * the call needs no window.
 */
#include "config/panels/install_panels.h"

#include "config/frame/panel_table.h"
#include "config/panels/wdlg_cif.h"
#include "config/panels/wdlg_cifx.h"
#include "config/panels/wdlg_mpi.h"
#include "config/panels/wdlg_pccp.h"
#include "config/panels/wdlg_ppi.h"
#include "config/panels/wdlg_red_conn.h"
#include "config/panels/wdlg_rfc1006.h"
#include "config/panels/wdlg_rk512.h"
#include "config/panels/wdlg_s5_as511.h"
#include "config/panels/wdlg_s5_tcpip.h"
#include "config/panels/wdlg_s7_conn_ie.h"
#include "config/panels/wdlg_s7_tcpip.h"
#include "config/panels/wdlg_s7_tcpip_tia.h"
#include "config/panels/wdlg_softing.h"
#include "config/panels/wdlg_ts_at.h"
#include "config/panels/wdlg_ts_tapi.h"
#include "config/panels/wdlg_zv_pro.h"
#include "config/panels/wdlg_zv_usb.h"

namespace config {

// Both arguments of a call must name the same class: a mixed pair would enter one panel's
// constructor under another panel's device type.
void InstallPanels() {
  // One SetPanelConstructor per panel class, by the device type it edits.
  SetPanelConstructor(wDlgMPI::kDeviceType, &ConstructPanel<wDlgMPI>);
  SetPanelConstructor(wDlgPPI::kDeviceType, &ConstructPanel<wDlgPPI>);
  SetPanelConstructor(wDlgSofting::kDeviceType, &ConstructPanel<wDlgSofting>);
  SetPanelConstructor(wDlgCif::kDeviceType, &ConstructPanel<wDlgCif>);
  SetPanelConstructor(wDlgCifX::kDeviceType, &ConstructPanel<wDlgCifX>);
  SetPanelConstructor(wDlgTsAT::kDeviceType, &ConstructPanel<wDlgTsAT>);
  SetPanelConstructor(wDlgTsTAPI::kDeviceType, &ConstructPanel<wDlgTsTAPI>);
  SetPanelConstructor(wDlgS5As511::kDeviceType, &ConstructPanel<wDlgS5As511>);
  SetPanelConstructor(wDlgRK512::kDeviceType, &ConstructPanel<wDlgRK512>);

  // Connection-list panels.
  SetPanelConstructor(wDlgS7Tcpip::kDeviceType, &ConstructPanel<wDlgS7Tcpip>);
  // Related classes such as this one and wDlgS7Tcpip are entered separately, each under its own
  // kDeviceType.
  SetPanelConstructor(wDlgS7TcpipTIA::kDeviceType, &ConstructPanel<wDlgS7TcpipTIA>);
  SetPanelConstructor(wDlgPccp::kDeviceType, &ConstructPanel<wDlgPccp>);

  // Connection-list panels: Industrial Ethernet, S5, redundant, RFC 1006.
  SetPanelConstructor(wDlgS7ConnIe::kDeviceType, &ConstructPanel<wDlgS7ConnIe>);
  SetPanelConstructor(wDlgS5Tcpip::kDeviceType, &ConstructPanel<wDlgS5Tcpip>);
  SetPanelConstructor(wDlgRedConn::kDeviceType, &ConstructPanel<wDlgRedConn>);
  SetPanelConstructor(wDlgRfc1006::kDeviceType, &ConstructPanel<wDlgRfc1006>);

  // PRO and USB adapter panels.
  SetPanelConstructor(wDlgZVPro::kDeviceType, &ConstructPanel<wDlgZVPro>);
  // A new panel class needs its header included above and a call of its own here, since nothing in
  // this function finds classes by itself.
  SetPanelConstructor(wDlgZVUsb::kDeviceType, &ConstructPanel<wDlgZVUsb>);

  // Classic adapter panels.
}

}  // namespace config
