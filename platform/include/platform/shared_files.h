// Folders shared by every user of the machine: the configuration program's
// data folder, whose data file any user may rewrite. Files in it are made
// with platform::CreateNewFile and NewFileAccess::Shared.
#pragma once

#include <string>

namespace platform {

// Creates the folder when it does not exist (on POSIX its missing parents
// too, plainly, since the known folders there may not exist yet). On Windows
// its access list lets authenticated users read, write and execute and the
// administrators do everything, inherited by files and subfolders. True
// when the folder exists afterwards.
bool CreateSharedFolder(const std::string& path);

}  // namespace platform
