// Records appended to the fixed debug files under "C:\tmp" (answer failures,
// layer-5 time-outs, adapter frame errors), independent of the trace library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace debuglog {

inline constexpr char kErrorLog[] = "PlexonL4Error.LOG";
inline constexpr char kTimeoutLog[] = "PlexonL4TimeoutError.LOG";
inline constexpr char kFrameErrorLog[] = "PlexonFrameError.LOG";

// Formats one record: "dd.mm.yyyy hh:mm:ss.mmm" + two blanks + the text, the
// bytes as "%02X " with a line break before every 40th byte, then an empty
// line. Pure, for the writers and the tests.
std::string FormatRecord(const std::string& timeStamp, const std::string& text,
                         const std::uint8_t* data, std::size_t length);

// Appends a record stamped with the local time to the file of that name in
// the debug folder; nothing happens when the folder is missing or the file
// cannot be appended. Returns whether it was written.
bool AppendRecord(const char* fileName, const std::string& text,
                  const std::uint8_t* data = nullptr, std::size_t length = 0);

}  // namespace debuglog
