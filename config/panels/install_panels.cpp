#include "config/panels/install_panels.h"

#include "config/frame/panel_table.h"

namespace config {

void InstallPanels() {
  // One SetPanelConstructor per panel class, by the device type it edits.
}

}  // namespace config
