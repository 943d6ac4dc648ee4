/*
 * Sends trace text to two independent outputs, the trace library and the system-log client.
 * SvrTrace and SvrTraceData format their text and pass it to Line and DataLine, which also take
 * finished text directly; DataLine sends its text through Line before the dumps. The switches and
 * the user count are atomics, so tracing threads read them without a lock. The mutex covers
 * changes of the user count together with the opening and closing tied to them.
 */
#include "usbserver/server_trace.h"

#include <cstdarg>
#include <cstdio>

#include "base/trace.h"
#include "base/clock.h"
#include "usbserver/svr_log.h"

namespace usbsvr {

namespace {

constexpr char kTitleUp[] = "USB In ";
constexpr char kTitleDown[] = "Usb Out";
constexpr std::size_t kTimingSize = 64;

std::string Format(const char* format, va_list args) {
  // Longer text is cut to 1023 characters plus the terminator.
  char line[ServerTrace::kLineSize];
  std::vsnprintf(line, sizeof line, format, args);
  return line;
}

}  // namespace

ServerTrace::ServerTrace(std::string logPipe) : log_(std::move(logPipe)) {}

void ServerTrace::AddLogUser() {
  std::lock_guard<std::mutex> lk(usersLock_);
  // The count rises only after Open has returned, so a tracing thread that sees the first user
  // doesn't write before that.
  if (logUsers_.load() == 0) log_.Open(kLogIdentifier, kLogFacility);
  ++logUsers_;
}

void ServerTrace::DropLogUser() {
  std::lock_guard<std::mutex> lk(usersLock_);
  if (logUsers_.load() == 0) return;
  if (--logUsers_ == 0) {
    log_.Flush();
    log_.Close();
  }
}

int ServerTrace::LogUsers() const { return logUsers_.load(); }

void ServerTrace::SetTraceOn(bool on, std::uint32_t moduleMask, std::uint32_t levelMask) {
  // Masks go first, the switch last: a thread that sees tracing turned on reads the new masks too.
  moduleMask_ = moduleMask;
  levelMask_ = levelMask;
  traceOn_ = on;
}

bool ServerTrace::TraceWanted() const {
  return traceOn_.load() && (moduleMask_.load() & kModuleServer) != 0 &&
         (levelMask_.load() & kLevelLine) != 0;
}

bool ServerTrace::Wanted() const { return TraceWanted() || logUsers_.load() > 0; }

void ServerTrace::SvrTrace(const char* format, ...) {
  if (!Wanted()) return;
  va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);
  Line(text);
}

void ServerTrace::SvrTraceData(DataDirection direction, const std::uint8_t* data,
                               std::size_t length, const char* format, ...) {
  if (!Wanted()) return;
  va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);
  DataLine(direction, data, length, text);
}

void ServerTrace::Line(const std::string& text) {
  // Passing the text through "%s" keeps percent signs in it from being read as formats.
  if (TraceWanted())
    trace::TrcPrintf(trace::kAllMasks, kModuleServer, kLevelLine, "%s", text.c_str());
  if (logUsers_.load() > 0) log_.Write(kLogSeverity, text);
}

void ServerTrace::DataLine(DataDirection direction, const std::uint8_t* data, std::size_t length,
                           const std::string& text) {
  if (!Wanted()) return;
  if (data == nullptr) length = 0;
  if (length > kDataTraceMax) length = kDataTraceMax;
  const bool up = direction == DataDirection::kUp;
  Line(text);
  if (TraceWanted())
    trace::TrcPrintBuffer(trace::kAllMasks, kModuleServer, kLevelDump, up ? kTitleUp : kTitleDown,
                          data, static_cast<std::uint32_t>(length));
  if (logUsers_.load() > 0) {
    // The clock value is 32 bits wide, and unsigned subtraction stays right across one wrap: from
    // 0xFFFFFFF0 to 0x10 gives 32 microseconds.
    const std::uint32_t now = base::GetMicroSecs();
    // The first data trace counts from itself.
    const std::uint32_t since = dataTracedBefore_.exchange(true) ? now - lastDataTrace_.load() : 0;
    char timing[kTimingSize];
    std::snprintf(timing, sizeof timing, "%10d  %5d  %s", static_cast<int>(now),
                  static_cast<int>(since), up ? "Up  " : "Down");
    log_.Write(kLogSeverity, timing);
    log_.Write(kLogSeverity, HexDump("", data, length));
    lastDataTrace_ = now;
  }
}

}  // namespace usbsvr
