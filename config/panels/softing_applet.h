// The Softing board driver's control-panel applet, started from the Softing
// panel's button: its command (rundll32 by full path from the system
// folder, the applet's path as one argument) and the start that minimises
// the program's window while the applet runs. Tests put a starter of their
// own in place of the platform's.
#pragma once

#include <string>
#include <vector>

#include "config/panels/program_runner.h"

class wxWindow;

namespace config {

struct AppletCommand {
  std::string program;
  std::vector<std::string> args;
};

// The command for the system folder given; a separator is put between the
// folder and the file names unless the folder ends in one ('\' or '/').
AppletCommand SoftingAppletCommand(const std::string& systemFolder, char separator);

// The program starter of every tool (SetProgramStarter); null restores the
// platform's start.
void SetAppletStarter(ProgramStarter starter);

// Starts the applet from the system folder at high priority and waits for
// its end: the program's top window is minimised meanwhile and restored
// afterwards, and keeps painting without taking input. A failed start shows
// the error box over `parent`. True when the applet ran.
bool RunSoftingApplet(wxWindow* parent);

}  // namespace config
