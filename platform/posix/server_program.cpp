/*
 * Builds a system program's path in the folder System beside the common application data folder,
 * so /x/Data leads to /x/System, and returns an empty string when that folder is unknown.
 */
#include "platform/server_program.h"

#include <filesystem>

#include "platform/known_folders.h"
#include "platform/narrow_text.h"

namespace platform {

std::string NativeSystemProgram(const std::string& fileName) {
  const std::string data = GetKnownFolder(KnownFolder::CommonAppData);
  if (data.empty()) return {};
  return NativeSystemProgramIn(false, {},
                               NarrowPath(PathFromNarrow(data).parent_path() / "System"),
                               fileName);
}

std::string NativeSystemImage(const std::string& fileName) { return NativeSystemProgram(fileName); }

}  // namespace platform
