#include <cctype>

#include "platform/module.h"
#include "platform/process.h"
#include "platform/server_program.h"

namespace platform {

std::string NativeSystemProgramIn(bool wow64, const std::string& windowsFolder,
                                  const std::string& systemFolder, const std::string& fileName) {
  const std::string& folder = wow64 ? windowsFolder : systemFolder;
  if (folder.empty() || fileName.empty()) return {};
  const char sep = FindPathChar(folder, "\\") != std::string::npos ? '\\' : '/';
  std::string path = folder;
  if (FindLastPathChar(path, std::string_view(&sep, 1)) != path.size() - 1) path += sep;
  if (wow64) path += std::string("Sysnative") + sep;
  return path + fileName;
}

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string NativeSystemImageIn(const std::string& systemFolder, const std::string& fileName) {
  return NativeSystemProgramIn(false, {}, systemFolder, fileName);
}

bool SameImage(const std::string& reported, const std::string& expected) {
  return !expected.empty() && Lower(reported) == Lower(expected);
}

bool ProgramRuns(const std::string& exeName) {
  const std::string wanted = Lower(exeName);
  for (const ProcessEntry& p : ListProcesses())
    if (Lower(p.exeName) == wanted) return true;
  return false;
}

}  // namespace platform
