// The USB server's trace functions: each line goes to the trace library
// (when it was loaded and registered the program) and to the system-log
// collector (while the log client has users), data traces with a dump.
// The server program owns one; its pipe threads call it at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/printf_format.h"
#include "usbserver/sys_log_client.h"

namespace usbsvr {

enum class DataDirection { kUp, kDown };  // adapter to pipe, pipe to adapter

class ServerTrace {
 public:
  static constexpr char kLogIdentifier[] = "ZVUSBSvr.EXE";
  static constexpr std::uint32_t kLogFacility = 0x50;
  static constexpr std::uint32_t kLogSeverity = 0x60;
  static constexpr std::size_t kLineSize = 1024;
  // Data traces dump at most this many bytes.
  static constexpr std::size_t kDataTraceMax = 128;
  static constexpr std::uint32_t kModuleServer = 0x1;
  static constexpr std::uint32_t kLevelLine = 0x1;
  static constexpr std::uint32_t kLevelDump = 0x4;

  explicit ServerTrace(std::string logPipe = kSysLogPipe);
  ServerTrace(const ServerTrace&) = delete;
  ServerTrace& operator=(const ServerTrace&) = delete;

  // One more user of the log client; the first opens it.
  void AddLogUser();
  // One user less; the last flushes and closes the client.
  void DropLogUser();
  int LogUsers() const;

  // Tracing through the trace library, with the settings it reported at
  // the start; off: nothing goes there.
  void SetTraceOn(bool on, std::uint32_t moduleMask = 0, std::uint32_t levelMask = 0);

  void SvrTrace(const char* format, ...) BASE_PRINTF_FORMAT(2, 3);
  // A line and a dump of at most kDataTraceMax bytes of the data.
  void SvrTraceData(DataDirection direction, const std::uint8_t* data, std::size_t length,
                    const char* format, ...) BASE_PRINTF_FORMAT(5, 6);
  // The same with the line formatted already (the server core's form).
  void Line(const std::string& text);
  void DataLine(DataDirection direction, const std::uint8_t* data, std::size_t length,
                const std::string& text);

 private:
  bool TraceWanted() const;
  bool Wanted() const;

  SysLogClient log_;
  mutable std::mutex usersLock_;
  std::atomic<int> logUsers_{0};
  std::atomic<bool> traceOn_{false};
  std::atomic<std::uint32_t> moduleMask_{0};
  std::atomic<std::uint32_t> levelMask_{0};
  std::atomic<bool> dataTracedBefore_{false};
  std::atomic<std::uint32_t> lastDataTrace_{0};  // microseconds
};

}  // namespace usbsvr
