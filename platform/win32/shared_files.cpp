/*
 * Makes a folder with the shared access list; a folder already there is left as it is, its access
 * included.
 */
#include "platform/shared_files.h"

#include <windows.h>

#include "shared_access.h"

namespace platform {
namespace {

bool IsFolder(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

bool CreateSharedFolder(const std::string& path) {
  if (IsFolder(path)) return true;
  detail::SharedDescriptor sd;
  if (!sd.Valid()) return false;
  // The second look covers a folder that another process made after the first check.
  return CreateDirectoryA(path.c_str(), sd.Attributes()) != 0 || IsFolder(path);
}

}  // namespace platform
