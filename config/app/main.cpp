// The configuration program's entry point: the toolkit's main creating the
// application object.
#include <wx/app.h>

#include "config/app/tarlin_config_app.h"

namespace {
wxAppConsole* CreateApplication() {
  wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "ZuvalonPro_Config");
  return new config::TarlinConfigApp;
}
wxAppInitializer g_Initializer(CreateApplication);
}  // namespace

wxIMPLEMENT_WXWIN_MAIN
