// The USB server's client of the local system-log collector: opened with an
// identifier and a facility, written with a severity per record from any
// thread, flushed and closed. The server program's trace functions write
// through it; without a collector nothing is logged and nothing fails. A
// collector run by another user (not the system) gets nothing.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/message_pipe.h"

namespace usbsvr {

// The collector's pipe, and the records on it: one pipe message each, u32
// facility, u32 severity, u32 process id, u32 thread id (little-endian),
// then the identifier and the text, each ended by a zero byte.
inline constexpr char kSysLogPipe[] = "ZVSYSLOG_PIPE";
inline constexpr std::size_t kSysLogRecordMax = 4096;
inline constexpr std::size_t kSysLogHeadSize = 16;

class SysLogClient {
 public:
  // A collector that was missing is looked for again this often at most.
  static constexpr std::uint32_t kRetryMs = 1000;
  // A record not taken by the collector in this time ends the link: a
  // stuck collector must not hold the server's threads.
  static constexpr std::uint32_t kWriteWaitMs = 200;
  // A collector whose every instance is taken is waited for this long.
  static constexpr std::uint32_t kBusyWaitMs = 200;

  // writeWaitMs: kWriteWaitMs; a test on a loaded machine may wait longer.
  explicit SysLogClient(std::string pipeName = kSysLogPipe,
                        std::uint32_t writeWaitMs = kWriteWaitMs);
  ~SysLogClient();
  SysLogClient(const SysLogClient&) = delete;
  SysLogClient& operator=(const SysLogClient&) = delete;

  // Remembers identifier and facility and looks for the collector.
  void Open(const std::string& identifier, std::uint32_t facility);
  // One record; a text longer than a record allows is cut. False when the
  // client is closed or no collector took it.
  bool Write(std::uint32_t severity, const std::string& text);
  // Returns once no record is on its way.
  void Flush();
  void Close();
  bool IsOpen() const;

 private:
  // With lock_ held.
  bool Connect();

  const std::string pipeName_;
  const std::uint32_t writeWaitMs_;
  mutable std::mutex lock_;
  bool open_ = false;
  std::string identifier_;
  std::uint32_t facility_ = 0;
  platform::PipeHandle pipe_ = nullptr;
  bool triedBefore_ = false;
  std::uint32_t lastTry_ = 0;  // milliseconds
};

}  // namespace usbsvr
