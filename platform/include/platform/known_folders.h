// The folders the system keeps its files in. On Windows they come from the
// shell; on POSIX they lie below one root folder, which tests set.
#pragma once

#include <string>

namespace platform {

enum class KnownFolder {
  CommonDocuments,  // CSIDL_COMMON_DOCUMENTS
  CommonAppData,    // CSIDL_COMMON_APPDATA
  ModuleFolder,     // the folder of the current module
  DebugLog,         // "C:\tmp" on Windows
  RegistryStore,    // POSIX only: the files of the registry stand-in; empty on Windows
  PortLinks,        // POSIX only: links "comN" to the devices that serve as COM ports
  SystemFolder,     // the Windows system folder; POSIX: "Windows/System32" below the root
  DeviceFiles,      // POSIX only: the endpoints that serve "\\.\NAME\..." device files
};

// Full path of the folder, without a trailing separator; empty when the
// platform cannot tell. The folder is not created. Safe from any thread.
std::string GetKnownFolder(KnownFolder folder);

// POSIX only: the root below which the known folders lie ("Documents",
// "ProgramData", "tmp", "Registry", "dosdevices", "Windows/System32", "Devices"). Default: $ZUVALON_ROOT, else
// $HOME/.local/share/zuvalon, read at each call. An empty text restores the
// default. No effect on Windows.
void SetKnownFolderRoot(const std::string& root);

}  // namespace platform
