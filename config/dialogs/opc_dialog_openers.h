// How the main window's OPC options page opens its five OPC dialogs (STEP 7
// and INAT alias file imports, extended options, web server, tunnel): each
// built with the main window as parent, window id 1 and its opening title,
// run modally and destroyed; the result is not used.
#pragma once

class wxWindow;

namespace config {

class ProgramData;

struct OpcDialogButtons {
  int step7Import;
  int inatImport;
  int options;
  int webServer;
  int tunnel;
};

// Binds the page's buttons of those ids to their dialogs.
void BindOpcDialogButtons(ProgramData& data, wxWindow* page, const OpcDialogButtons& ids);

}  // namespace config
