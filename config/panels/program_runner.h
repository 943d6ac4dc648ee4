// Starting a tool program from a panel's button and waiting for it: the
// tool's full path found in the system folder or along the search path
// (never the working folder), the program's top window minimised while the
// tool runs and kept painted, then restored. Used by the Softing panel's
// applet and the PG/PC panel's settings tool; tests put a starter of their
// own in place of the platform's.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/spawn.h"

namespace config {

using ProgramStarter = bool (*)(const std::string& program, const std::vector<std::string>& args,
                                const platform::StartOptions& options);
// Null restores the platform's start.
void SetProgramStarter(ProgramStarter starter);

// The full path of the file in the system folder, else in the first folder
// of the search path (given as `searchPath`, folders split by `listSeparator`)
// that holds it; folders given relatively are skipped, so that the working
// folder is never searched. Empty when none holds it.
std::string FindToolProgram(const std::string& file, const std::string& systemFolder,
                            const std::string& searchPath, char listSeparator);
// The same over this system's folder and PATH.
std::string FindToolProgram(const std::string& file);

// Starts the program at high priority and waits for its end; the top
// window is minimised once it started, gets paint and size events but no
// input meanwhile, and is restored after `ended` ran (only when it ran).
// True when the program started and ended.
bool RunToolProgram(const std::string& program, const std::vector<std::string>& args,
                    const std::function<void()>& ended = {});

}  // namespace config
