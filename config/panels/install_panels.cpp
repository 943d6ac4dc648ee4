#include "config/panels/install_panels.h"

#include "config/frame/panel_table.h"
#include "config/panels/wdlg_mpi.h"
#include "config/panels/wdlg_ppi.h"
#include "config/panels/wdlg_rk512.h"
#include "config/panels/wdlg_s5_as511.h"
#include "config/panels/wdlg_ts_at.h"
#include "config/panels/wdlg_ts_tapi.h"

namespace config {

void InstallPanels() {
  // One SetPanelConstructor per panel class, by the device type it edits.
  SetPanelConstructor(wDlgMPI::kDeviceType, &ConstructPanel<wDlgMPI>);
  SetPanelConstructor(wDlgPPI::kDeviceType, &ConstructPanel<wDlgPPI>);
  SetPanelConstructor(wDlgTsAT::kDeviceType, &ConstructPanel<wDlgTsAT>);
  SetPanelConstructor(wDlgTsTAPI::kDeviceType, &ConstructPanel<wDlgTsTAPI>);
  SetPanelConstructor(wDlgS5As511::kDeviceType, &ConstructPanel<wDlgS5As511>);
  SetPanelConstructor(wDlgRK512::kDeviceType, &ConstructPanel<wDlgRK512>);
}

}  // namespace config
