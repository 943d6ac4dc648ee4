// The installer's question whether new logical-device files must name the
// stack DLL with its full path: the folder of the existing files decides,
// else the engineering software's version. Called by the export
// check_if_log_device_needs_full_path.
#pragma once

#include <string>

#include "setup/log_device_file.h"
#include "setup/setup_system.h"

namespace setup {

// The registry key of the engineering software's version, under the local
// machine, and its value.
inline constexpr char kVersionKey[] =
    "SOFTWARE\\Wow6432Node\\Siemens\\Automation\\_InstalledSW\\TIAP13\\EditionMain";
inline constexpr char kVersionValueName[] = "TechnVersion";
// The most the version value may take, terminator included.
inline constexpr std::size_t kVersionValueBytes = 256;

// The first file of the folder's "*.xml" files that decides.
Decision ScanLogDeviceFolder(SetupSystem& system, const std::wstring& folder);

// True unless the version text is "V13.x.y.z" with y >= 2, or y == 1 and
// z >= 4 (those versions find the stack DLL without its folder).
bool VersionNeedsFullPath(std::wstring_view version);
// The same for the registry value; true when it is no text or too long.
bool VersionValueNeedsFullPath(const platform::RegValue& value);

bool LogDeviceNeedsFullPath(SetupSystem& system, const std::wstring& folder);

}  // namespace setup
