// The settings tool's calls need the Windows properties DLL and rundll32.
#include <cstdio>

#include "standins/pgpc/settings_tool.h"

namespace pgpc {

bool IsSettingsToolCommand(const std::string& command) {
  return command == "install" || command == "deinstall" || command == "settings" || command == "diag" ||
         command == "register" || command == "unregister";
}

int RunSettingsToolCommand(const std::string& command, const std::vector<std::string>&) {
  std::fprintf(stderr, "pgpc_standin: %s needs the Windows build and its properties DLL\n", command.c_str());
  return 1;
}

}  // namespace pgpc
