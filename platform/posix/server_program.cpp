#include "platform/server_program.h"

#include <filesystem>

#include "platform/known_folders.h"

namespace platform {

std::string NativeSystemProgram(const std::string& fileName) {
  const std::string data = GetKnownFolder(KnownFolder::CommonAppData);
  if (data.empty()) return {};
  return NativeSystemProgramIn(false, {},
                               (std::filesystem::path(data).parent_path() / "System").string(),
                               fileName);
}

std::string NativeSystemImage(const std::string& fileName) { return NativeSystemProgram(fileName); }

}  // namespace platform
