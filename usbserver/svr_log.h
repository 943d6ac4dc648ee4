// The USB server's log texts: the hex dump of its data traces and the
// frame-error records. The pipe connections and the server program call
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace usbsvr {

inline constexpr char kFrameErrorLog[] = "PlexonUSBServerFrameError.LOG";

// One line per 32 bytes, joined by line feeds: the prefix, the offset as
// "%04X:  ", each byte as "%02X ", blanks up to 103 characters of offset and
// hex part, then the bytes as characters (below 32 shown as '.'). Empty for
// no data.
std::string HexDump(const std::string& prefix, const std::uint8_t* data, std::size_t length);

// The text of a frame-error record after its time stamp.
std::string FrameErrorText(const char* title, std::int32_t length, std::int32_t l3Len);

// Appends one frame-error record to the server's frame-error file in the
// debug folder; nothing when the folder is missing. Returns whether written.
bool LogFrameError(const std::uint8_t* data, std::int32_t length, std::int32_t l3Len,
                   const char* title);

}  // namespace usbsvr
