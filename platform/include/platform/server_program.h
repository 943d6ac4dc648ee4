// Where a system program of the driver package lies, so that it is started
// by its absolute path and never found through the search order: the
// 64-bit system folder ("Sysnative" seen from a 32-bit process under
// WOW64); on POSIX the "System" folder under the platform root. The USB
// device access starts the USB server from there.
#pragma once

#include <string>

namespace platform {

// The absolute path of the program file in the native system folder;
// empty when the folder cannot be told.
std::string NativeSystemProgram(const std::string& fileName);

// The same rule over given folders, for tests: under WOW64 the Windows
// folder and "Sysnative", else the system folder.
std::string NativeSystemProgramIn(bool wow64, const std::string& windowsFolder,
                                  const std::string& systemFolder, const std::string& fileName);

// The image path that a running program of the native system folder
// reports for itself, which the check of the server's pipe compares with:
// the system folder as every process names it. A 32-bit process under
// WOW64 starts the program through "Sysnative", a name that exists only
// in its own view of the file system, while the program reports the
// system folder's real name. Empty when the folder cannot be told.
std::string NativeSystemImage(const std::string& fileName);
std::string NativeSystemImageIn(const std::string& systemFolder, const std::string& fileName);
// True when a reported image path names the expected program (case
// ignored, as Windows' file names).
bool SameImage(const std::string& reported, const std::string& expected);

// True when a process of that executable name (case ignored) runs.
bool ProgramRuns(const std::string& exeName);

}  // namespace platform
