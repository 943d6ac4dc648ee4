#include "platform/server_program.h"

#include <windows.h>

#include "platform/wow64.h"

namespace platform {

std::string NativeSystemProgram(const std::string& fileName) {
  char windows[MAX_PATH];
  char system[MAX_PATH];
  const UINT w = ::GetWindowsDirectoryA(windows, MAX_PATH);
  const UINT s = ::GetSystemDirectoryA(system, MAX_PATH);
  const bool wow64 = IsWow64();
  if ((wow64 && (w == 0 || w >= MAX_PATH)) || (!wow64 && (s == 0 || s >= MAX_PATH))) return {};
  return NativeSystemProgramIn(wow64, wow64 ? std::string(windows, w) : std::string(),
                               wow64 ? std::string() : std::string(system, s), fileName);
}

std::string NativeSystemImage(const std::string& fileName) {
  // Also under WOW64 this is the name of the native folder (System32), only
  // the process's own access to it is redirected.
  char system[MAX_PATH];
  const UINT s = ::GetSystemDirectoryA(system, MAX_PATH);
  if (s == 0 || s >= MAX_PATH) return {};
  return NativeSystemImageIn(std::string(system, s), fileName);
}

}  // namespace platform
