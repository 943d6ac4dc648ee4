// The judge of one logical-device file of the PG/PC interface: does its Unit
// name the stack DLL with a full path? Used by the folder scan of the full-
// path question (full_path_check.h).
#pragma once

#include <string>
#include <string_view>

#include "setup/setup_system.h"

namespace setup {

enum class Decision {
  Undecided,
  FullPath,    // 1: the Unit is a stack DLL named with its full path
  NoFullPath,  // 2: it is not
};

// The parts of a Windows path as the runtime's splitter gives them; each
// part has room for its limit less one characters (and the terminator).
struct PathParts {
  std::wstring drive, folder, name, extension;
};
inline constexpr std::size_t kDriveRoom = 3;
inline constexpr std::size_t kFolderRoom = 256;
inline constexpr std::size_t kNameRoom = 256;
inline constexpr std::size_t kExtensionRoom = 256;

// False when a part does not fit its room.
bool SplitPath(std::wstring_view path, PathParts& parts);

// A file name (lower case) longer than 6 characters that ends with ".dll"
// and begins with "s7" or "siemens".
bool IsStackDllName(std::wstring_view fileName);

// Judges a file's content; the folder test goes to the system.
Decision JudgeLogDeviceXml(SetupSystem& system, std::string_view content);
// Reads and judges the file; one that cannot be read is undecided.
Decision JudgeLogDeviceFile(SetupSystem& system, const std::wstring& path);

}  // namespace setup
