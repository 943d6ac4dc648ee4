/*
 * Turns four bytes into an address and gives a built dialog its size, title, icons and help state;
 * the controls must exist first, since their labels are fitted here.
 */
#include "config/adapters/classic_dialog_frame.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/toplevel.h>

#include <cstring>

#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"

namespace config {

std::uint32_t ClassicIpOfBytes(const std::uint8_t (&bytes)[4]) {
  std::uint32_t address = 0;
  std::memcpy(&address, bytes, sizeof address);
  return address;
}

void FinishClassicDialog(wxDialog& dialog, wxWindow& panel, const wxSize& client, wxButton& help,
                         bool hasHelp,
                         int helpId) {
  panel.SetSize(client);
  dialog.SetClientSize(client);
  dialog.SetTitle(Tr("zuvalon_eigenschaften"));
  // Without an application or a top-level top window the dialog keeps its own icons.
  if (auto* top = dynamic_cast<wxTopLevelWindow*>(wxTheApp != nullptr ? wxTheApp->GetTopWindow()
                                                                      : nullptr))
    dialog.SetIcons(top->GetIcons());
  FitLabelsToText(&dialog);
  AddHelpAccelerator(&dialog, helpId, hasHelp);
  help.Enable(hasHelp);
}

}  // namespace config
