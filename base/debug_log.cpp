#include "base/debug_log.h"

#include <cstdio>

#include "platform/debug_file.h"

namespace debuglog {

namespace {

// The files are Windows text files; the line breaks are written as CR LF on
// every platform so that the bytes do not depend on where they were written.
constexpr char kLineBreak[] = "\r\n";
constexpr std::size_t kBytesPerLine = 40;

}  // namespace

std::string FormatRecord(const std::string& timeStamp, const std::string& text,
                         const std::uint8_t* data, std::size_t length) {
  std::string out;
  out.reserve(timeStamp.size() + text.size() + 8 + (data != nullptr ? length * 4 : 0));
  out += timeStamp;
  out += "  ";
  out += text;
  out += kLineBreak;
  if (data != nullptr && length > 0) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < length; ++i) {
      if (i > 0 && i % kBytesPerLine == 0) out += kLineBreak;
      out += kHex[data[i] >> 4];
      out += kHex[data[i] & 0x0F];
      out += ' ';
    }
    out += kLineBreak;
  }
  out += kLineBreak;
  return out;
}

bool AppendRecord(const char* fileName, const std::string& text, const std::uint8_t* data,
                  std::size_t length) {
  if (fileName == nullptr) return false;
  try {
    const platform::LocalTime t = platform::NowLocal();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%02d.%02d.%04d %02d:%02d:%02d.%03d", t.day, t.month,
                  t.year, t.hour, t.minute, t.second, t.millisecond);
    return platform::AppendDebugFile(fileName, FormatRecord(stamp, text, data, length));
  } catch (...) {
    // A debug record must never take its writer down.
    return false;
  }
}

}  // namespace debuglog
