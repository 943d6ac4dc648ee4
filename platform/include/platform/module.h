// Where the running code lives: the module (DLL, shared library or program)
// that contains the caller, and the process that hosts it.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Full path of the module that contains the platform layer, i.e. the DLL or
// program this copy of the code was linked into. Empty when unknown.
std::string CurrentModulePath();

// Folder of CurrentModulePath(), without a trailing separator (a root keeps
// it: "/", "C:\").
std::string CurrentModuleFolder();

// File name without folder and its last extension ("Tarlin40" for
// "C:\x\Tarlin40.dll"); empty for an empty path. Folders end at '/', and on
// Windows at '\' too. A leading dot (".profile") starts no extension.
std::string ModuleBaseName(const std::string& path);

// Full path of the program file of this process.
std::string ProcessImagePath();

// The command line of this process as one text.
std::string ProcessCommandLine();

std::uint32_t ProcessId();

// The platform's folder separator.
char PathSeparator();

// a + separator + b, without doubling a separator at the end of a (on
// Windows '/' counts there too); b alone when a is empty.
std::string JoinPath(const std::string& a, const std::string& b);

}  // namespace platform
