/*
 * Builds the paths of Windows system programs and recognises programs by image path or by name.
 * The path functions get the folders and the WOW64 answer as arguments, so only ProgramRuns asks
 * the system anything.
 */
#include "platform/module.h"
#include "platform/process.h"
#include "platform/server_program.h"

namespace platform {

std::string NativeSystemProgramIn(bool wow64, const std::string& windowsFolder,
                                  const std::string& systemFolder, const std::string& fileName) {
  // For example, wow64 with "C:\Windows" and "cmd.exe" gives "C:\Windows\Sysnative\cmd.exe", the
  // alias through which a 32-bit process reaches the 64-bit system folder.
  const std::string& folder = wow64 ? windowsFolder : systemFolder;
  if (folder.empty() || fileName.empty()) return {};
  const char sep = FindPathChar(folder, "\\") != std::string::npos ? '\\' : '/';
  std::string path = folder;
  if (FindLastPathChar(path, std::string_view(&sep, 1)) != path.size() - 1) path += sep;
  if (wow64) path += std::string("Sysnative") + sep;
  return path + fileName;
}

std::string NativeSystemImageIn(const std::string& systemFolder, const std::string& fileName) {
  return NativeSystemProgramIn(false, {}, systemFolder, fileName);
}

bool SameImage(const std::string& reported, const std::string& expected) {
  // An empty expected path matches nothing, not even an empty reported one, so a failed path
  // lookup never counts as a match.
  return !expected.empty() && LowerPathLetters(reported) == LowerPathLetters(expected);
}

bool ProgramRuns(const std::string& exeName) {
  const std::string wanted = LowerPathLetters(exeName);
  for (const ProcessEntry& p : ListProcesses())
    if (LowerPathLetters(p.exeName) == wanted) return true;
  return false;
}

}  // namespace platform
