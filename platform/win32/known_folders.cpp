/*
 * Gives the Windows path for each KnownFolder, from the shell, the system, the module or a fixed
 * text. An empty string means that the folder has no path here or that the lookup failed.
 */
#include "platform/known_folders.h"

#include <windows.h>
#include <shlobj.h>

#include "platform/module.h"

namespace platform {

namespace {

std::string ShellFolder(int csidl) {
  char buf[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf))) return {};
  std::string path(buf);
  // Keep the separator of a drive root ("C:\"), which without it would name
  // the drive's current folder.
  while (path.size() > 3 && EndsWithPathSeparator(path)) path.pop_back();
  return path;
}

}  // namespace

std::string GetKnownFolder(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::CommonDocuments: return ShellFolder(CSIDL_COMMON_DOCUMENTS);
    case KnownFolder::CommonAppData: return ShellFolder(CSIDL_COMMON_APPDATA);
    case KnownFolder::ModuleFolder: return CurrentModuleFolder();
    case KnownFolder::DebugLog: return "C:\\tmp";
    case KnownFolder::RegistryStore: return {};
    case KnownFolder::PortLinks: return {};
    case KnownFolder::DeviceFiles: return {};
    case KnownFolder::SystemFolder: {
      char buf[MAX_PATH];
      const UINT n = ::GetSystemDirectoryA(buf, MAX_PATH);
      // On success n leaves out the terminator; for a buffer too small it is the size needed,
      // which the upper bound rejects.
      return n > 0 && n < MAX_PATH ? std::string(buf, n) : std::string();
    }
  }
  return {};
}

// Has no effect here: GetKnownFolder uses no root that could be moved.
void SetKnownFolderRoot(const std::string&) {}

}  // namespace platform
