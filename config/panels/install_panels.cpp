#include "config/panels/install_panels.h"

#include "config/frame/panel_table.h"
#include "config/panels/wdlg_cif.h"
#include "config/panels/wdlg_cifx.h"
#include "config/panels/wdlg_mpi.h"
#include "config/panels/wdlg_ppi.h"
#include "config/panels/wdlg_softing.h"

namespace config {

void InstallPanels() {
  // One SetPanelConstructor per panel class, by the device type it edits.
  SetPanelConstructor(wDlgMPI::kDeviceType, &ConstructPanel<wDlgMPI>);
  SetPanelConstructor(wDlgPPI::kDeviceType, &ConstructPanel<wDlgPPI>);
  SetPanelConstructor(wDlgSofting::kDeviceType, &ConstructPanel<wDlgSofting>);
  SetPanelConstructor(wDlgCif::kDeviceType, &ConstructPanel<wDlgCif>);
  SetPanelConstructor(wDlgCifX::kDeviceType, &ConstructPanel<wDlgCifX>);
}

}  // namespace config
