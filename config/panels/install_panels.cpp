#include "config/panels/install_panels.h"

#include "config/frame/panel_table.h"
#include "config/panels/wdlg_mpi.h"
#include "config/panels/wdlg_ppi.h"

namespace config {

void InstallPanels() {
  // One SetPanelConstructor per panel class, by the device type it edits.
  SetPanelConstructor(wDlgMPI::kDeviceType, &ConstructPanel<wDlgMPI>);
  SetPanelConstructor(wDlgPPI::kDeviceType, &ConstructPanel<wDlgPPI>);
}

}  // namespace config
