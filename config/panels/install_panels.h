// Enters every built panel class in the main window's panel table; the
// program calls it once at its start, tests before they build a main window.
#pragma once

namespace config {

void InstallPanels();

}  // namespace config
