#include "config/panels/softing_applet.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/toplevel.h>

#include "config/frame/control_functions.h"
#include "config/frame/wx_texts.h"
#include "platform/known_folders.h"
#include "platform/module.h"

namespace config {
namespace {

constexpr const char* kRundllFile = "rundll32.exe";
constexpr const char* kRundllEntry = "shell32.dll,Control_RunDLL";
constexpr const char* kAppletFile = "PBcpl.cpl";

ProgramStarter g_Starter = nullptr;

}  // namespace

AppletCommand SoftingAppletCommand(const std::string& systemFolder, char separator) {
  std::string folder = systemFolder;
  if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder += separator;
  return {folder + kRundllFile, {kRundllEntry, folder + kAppletFile}};
}

void SetAppletStarter(ProgramStarter starter) { g_Starter = starter; }

bool RunSoftingApplet(wxWindow* parent) {
  const AppletCommand command = SoftingAppletCommand(
      platform::GetKnownFolder(platform::KnownFolder::SystemFolder), platform::PathSeparator());
  auto* top = dynamic_cast<wxTopLevelWindow*>(wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr);
  bool minimised = false;
  platform::StartOptions options;
  options.highPriority = true;
  options.wait = true;
  options.started = [&] {
    if (top != nullptr && !top->IsIconized()) {
      top->Iconize(true);
      minimised = true;
    }
  };
  // Paint and size events only: the program shows its windows but takes no
  // input until the applet has ended.
  options.whileWaiting = [] {
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_UI);
  };
  const ProgramStarter start = g_Starter != nullptr ? g_Starter : &platform::StartProgram;
  const bool ran = start(command.program, command.args, options);
  if (minimised) top->Iconize(false);
  if (!ran) ShowErrorBox(Tr("err_executing_softing_cpl_applet"), Tr("msg_caption_error"), parent);
  return ran;
}

}  // namespace config
