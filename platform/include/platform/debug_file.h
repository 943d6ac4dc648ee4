// Appending records to the fixed debug log files ("C:\tmp\*.LOG"). A record
// is written only when the folder already exists (it is never created), the
// file is no link, and the file stays within its size cap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::size_t kDebugFileCap = 1024 * 1024;

// Appends the bytes to the file of that name in the debug log folder
// (KnownFolder::DebugLog), creating the file but never the folder. Opens,
// appends and closes per call. Returns true when the record was written whole;
// false, writing nothing, when the name is no plain file name (no folder part),
// the folder is missing, the file is a link or no regular file, or the record
// would take the file past the cap; false also when a write fails. Never
// throws.
bool AppendDebugFile(const std::string& fileName, std::string_view record);

// Local wall-clock time with milliseconds, for the records' time stamps.
struct LocalTime {
  int year, month, day, hour, minute, second, millisecond;
};
LocalTime NowLocal();

}  // namespace platform
