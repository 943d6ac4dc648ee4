/*
 * Turns bytes into hex dump text and appends frame errors to a debug log, where LogFrameError
 * heads the record with FrameErrorText and passes the raw bytes on without using HexDump.
 */
#include "usbserver/svr_log.h"

#include <cstdio>

#include "base/debug_log.h"

namespace usbsvr {

namespace {

constexpr std::size_t kDumpBytesPerLine = 32;
// Offset and hex part of a dump line are padded to this width.
constexpr std::size_t kDumpHexWidth = 103;
constexpr std::uint8_t kFirstPrintable = 32;
constexpr std::size_t kFieldSize = 16;

}  // namespace

std::string HexDump(const std::string& prefix, const std::uint8_t* data, std::size_t length) {
  std::string out;
  if (data == nullptr || length == 0) return out;
  // Newlines only separate lines: 33 bytes give offsets 0000 and 0020, with none at the end.
  for (std::size_t line = 0; line < length; line += kDumpBytesPerLine) {
    if (line > 0) out += '\n';
    out += prefix;
    std::string hex;
    char field[kFieldSize];
    std::snprintf(field, sizeof field, "%04X:  ", static_cast<unsigned>(line));
    hex += field;
    const std::size_t end = line + kDumpBytesPerLine < length ? line + kDumpBytesPerLine : length;
    for (std::size_t i = line; i < end; ++i) {
      std::snprintf(field, sizeof field, "%02X ", data[i]);
      hex += field;
    }
    // A four-digit offset takes 7 characters and 32 bytes take 96, so a full line is exactly 103
    // wide; a shorter one is padded to align the text column.
    if (hex.size() < kDumpHexWidth) hex.append(kDumpHexWidth - hex.size(), ' ');
    out += hex;
    for (std::size_t i = line; i < end; ++i)
      out += data[i] < kFirstPrintable ? '.' : static_cast<char>(data[i]);
  }
  return out;
}

std::string FrameErrorText(const char* title, std::int32_t length, std::int32_t l3Len) {
  return std::string(title != nullptr ? title : "") + " BuffLen = " + std::to_string(length) +
         " and L3Len = " + std::to_string(l3Len);
}

bool LogFrameError(const std::uint8_t* data, std::int32_t length, std::int32_t l3Len,
                   const char* title) {
  // A null pointer or a length of zero or less passes no bytes, but the text still reports the
  // length as given.
  const std::size_t n = data != nullptr && length > 0 ? static_cast<std::size_t>(length) : 0;
  return debuglog::AppendRecord(kFrameErrorLog, FrameErrorText(title, length, l3Len), data, n);
}

}  // namespace usbsvr
