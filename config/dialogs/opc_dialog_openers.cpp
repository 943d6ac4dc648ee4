/*
 * Ties five button ids of a page to five modal dialogs through one template, whose handler builds
 * the dialog on the stack at each click, so that it is gone when the handler returns.
 */
#include "config/dialogs/opc_dialog_openers.h"

#include <wx/window.h>

#include "config/dialogs/wdlg_opc_inat_import.h"
#include "config/dialogs/wdlg_opc_opt.h"
#include "config/dialogs/wdlg_opc_s7_import.h"
#include "config/dialogs/wdlg_opc_tunnel.h"
#include "config/dialogs/wdlg_opc_web.h"

namespace config {
namespace {

// The title both imports are opened with (each sets its own).
constexpr const char* kImportTitle = "aliasdatei_aus_s7_programm";

template <typename Dialog>
void BindDialog(ProgramData& data, wxWindow* page, int id, const char* title) {
  // The handler outlives this call and holds data by reference and title by pointer: both must
  // live as long as the page.
  page->Bind(
      wxEVT_BUTTON,
      [&data, page, title](wxCommandEvent&) {
        // Looked up at the click, not when binding.
        Dialog dialog(data, wxGetTopLevelParent(page), kOpcDialogId, title);
        dialog.ShowModal();
      },
      id);
}

}  // namespace

void BindOpcDialogButtons(ProgramData& data, wxWindow* page, const OpcDialogButtons& ids) {
  if (page == nullptr) return;
  BindDialog<wDlgOpcS7Import>(data, page, ids.step7Import, kImportTitle);
  BindDialog<wDlgOpcInatImport>(data, page, ids.inatImport, kImportTitle);
  BindDialog<wDlgOpcOpt>(data, page, ids.options, kOpcDialogTitle);
  BindDialog<wDlgOpcWeb>(data, page, ids.webServer, kOpcDialogTitle);
  BindDialog<wDlgOpcTunnel>(data, page, ids.tunnel, kOpcDialogTitle);
}

}  // namespace config
