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
void BindDialog(wxWindow* page, int id, const char* title) {
  page->Bind(
      wxEVT_BUTTON,
      [page, title](wxCommandEvent&) {
        Dialog dialog(wxGetTopLevelParent(page), kOpcDialogId, title);
        dialog.ShowModal();
      },
      id);
}

}  // namespace

void BindOpcDialogButtons(wxWindow* page, const OpcDialogButtons& ids) {
  if (page == nullptr) return;
  BindDialog<wDlgOpcS7Import>(page, ids.step7Import, kImportTitle);
  BindDialog<wDlgOpcInatImport>(page, ids.inatImport, kImportTitle);
  BindDialog<wDlgOpcOpt>(page, ids.options, kOpcDialogTitle);
  BindDialog<wDlgOpcWeb>(page, ids.webServer, kOpcDialogTitle);
  BindDialog<wDlgOpcTunnel>(page, ids.tunnel, kOpcDialogTitle);
}

}  // namespace config
