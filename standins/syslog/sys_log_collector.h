// Stand-in for a local system-log collector: serves the collector pipe that
// the USB server's log client writes to, takes each client's records on a
// thread of its own and keeps them for tests to read. Records it cannot
// take apart are counted, not kept.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_pipe.h"

namespace sim {

struct LogRecord {
  std::uint32_t facility = 0;
  std::uint32_t severity = 0;
  std::uint32_t processId = 0;
  std::uint32_t threadId = 0;
  std::string identifier;
  std::string text;
};

class SysLogCollector {
 public:
  static constexpr char kDefaultPipe[] = "ZVSYSLOG_PIPE";

  explicit SysLogCollector(std::string pipeName = kDefaultPipe);
  ~SysLogCollector();
  SysLogCollector(const SysLogCollector&) = delete;
  SysLogCollector& operator=(const SysLogCollector&) = delete;

  // Makes the pipe and waits for clients; false when it cannot be made.
  bool Start();
  // Ends every client link and waits for the threads.
  void Stop();

  std::vector<LogRecord> Records() const;
  int Malformed() const;
  // Waits (at most the time) until the records satisfy the test.
  bool WaitFor(const std::function<bool(const std::vector<LogRecord>&)>& test,
               std::chrono::milliseconds timeout) const;

  // Takes one record apart; false when it is not one.
  static bool Parse(const std::uint8_t* data, std::size_t length, LogRecord* record);

 private:
  struct Link {
    platform::PipeHandle pipe = nullptr;
    std::thread thread;
  };
  void Accept();
  void Serve(platform::PipeHandle pipe);

  const std::string pipeName_;
  mutable std::mutex lock_;
  platform::PipeHandle listener_ = nullptr;
  bool stop_ = false;
  std::thread acceptor_;
  std::list<Link> links_;
  std::vector<LogRecord> records_;
  int malformed_ = 0;
};

}  // namespace sim
