#include <cctype>

#include "platform/process.h"
#include "platform/server_program.h"

namespace platform {

std::string NativeSystemProgramIn(bool wow64, const std::string& windowsFolder,
                                  const std::string& systemFolder, const std::string& fileName) {
  const std::string& folder = wow64 ? windowsFolder : systemFolder;
  if (folder.empty() || fileName.empty()) return {};
  const char sep = folder.find('\\') != std::string::npos ? '\\' : '/';
  std::string path = folder;
  if (path.back() != sep) path += sep;
  if (wow64) path += std::string("Sysnative") + sep;
  return path + fileName;
}

bool ProgramRuns(const std::string& exeName) {
  const auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string wanted = lower(exeName);
  for (const ProcessEntry& p : ListProcesses())
    if (lower(p.exeName) == wanted) return true;
  return false;
}

}  // namespace platform
