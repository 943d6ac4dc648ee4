/*
 * Builds the rundll32 command that opens a control-panel applet from the system folder and runs it
 * through the tool starter shared by the panels. The call blocks until the applet ends, and only a
 * failed run brings up the error box.
 */
#include "config/panels/softing_applet.h"

#include "config/frame/control_functions.h"
#include "config/frame/wx_texts.h"
#include "platform/known_folders.h"
#include "platform/module.h"

namespace config {
namespace {

constexpr const char* kRundllFile = "rundll32.exe";
constexpr const char* kRundllEntry = "shell32.dll,Control_RunDLL";
constexpr const char* kAppletFile = "PBcpl.cpl";

}  // namespace

AppletCommand SoftingAppletCommand(const std::string& systemFolder, char separator) {
  std::string folder = systemFolder;
  // The empty case is tested first because size() - 1 would wrap round there.
  if (folder.empty() || platform::FindLastPathChar(folder, "\\/") != folder.size() - 1) folder += separator;
  return {folder + kRundllFile, {kRundllEntry, folder + kAppletFile}};
}

void SetAppletStarter(ProgramStarter starter) { SetProgramStarter(starter); }

bool RunSoftingApplet(wxWindow* parent) {
  const AppletCommand command = SoftingAppletCommand(
      platform::GetKnownFolder(platform::KnownFolder::SystemFolder), platform::PathSeparator());
  const bool ran = RunToolProgram(command.program, command.args);
  if (!ran) ShowErrorBox(Tr("err_executing_softing_cpl_applet"), Tr("msg_caption_error"), parent);
  return ran;
}

}  // namespace config
