// The PG/PC interface settings tool's own calls into a properties DLL, for
// the stand-in program: Install, Deinstall, Settings and Diag of an
// interface type, and its registration and removal through rundll32 as the
// installer runs them. Windows only; the native build answers that it
// cannot.
#pragma once

#include <string>
#include <vector>

namespace pgpc {

// One command of the settings tool (args after the command word); the
// program's exit code: 0 when the call was made and answered success (for
// settings and diag: when it was made; the number is printed), 1 when it
// answered failure or could not be made, 2 for a usage error.
int RunSettingsToolCommand(const std::string& command, const std::vector<std::string>& args);

// Whether the word is one of the settings tool's commands.
bool IsSettingsToolCommand(const std::string& command);

}  // namespace pgpc
