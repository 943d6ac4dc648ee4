/*
 * Serves a named pipe and turns the messages its clients write into LogRecords that callers can
 * copy out or wait for. Start makes the pipe and one acceptor thread; Accept gives each client a
 * Link with a thread running Serve, which parses each message and stores or counts it. Everything
 * the threads share is guarded by lock_, and no thread waits on a pipe or a join while holding it.
 * Stop shuts the pipes down to end the waits, joins the threads and only then closes the client
 * handles.
 */
#include "standins/syslog/sys_log_collector.h"

#include <cstring>

namespace sim {

namespace {

// Bounds the time until Accept looks at stop_ again.
constexpr std::uint32_t kAcceptStepMs = 50;
constexpr std::size_t kRecordMax = 4096;
// Four 32-bit fields of four bytes each come before the texts.
constexpr std::size_t kHead = 16;
constexpr auto kPollStep = std::chrono::milliseconds(10);

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

SysLogCollector::SysLogCollector(std::string pipeName) : pipeName_(std::move(pipeName)) {}

SysLogCollector::~SysLogCollector() { Stop(); }

// The shortest record has 18 bytes: the head and two empty zero-ended texts. Identifier "ab" with
// text "c" takes 16 + 3 + 2 = 21. The output is written only after every check has passed, so a
// failure leaves it as it was.
bool SysLogCollector::Parse(const std::uint8_t* data, std::size_t length, LogRecord* record) {
  if (data == nullptr || length < kHead + 2 || length > kRecordMax) return false;
  const auto* end = data + length;
  const auto* id = data + kHead;
  const auto* idEnd = static_cast<const std::uint8_t*>(std::memchr(id, 0, static_cast<std::size_t>(end - id)));
  // A zero in the last byte would leave no room for the text's own zero.
  if (idEnd == nullptr || idEnd + 1 >= end) return false;
  const auto* text = idEnd + 1;
  // The text's zero is the record's last byte.
  if (end[-1] != 0 || std::memchr(text, 0, static_cast<std::size_t>(end - text)) != end - 1)
    return false;
  record->facility = Le32(data);
  record->severity = Le32(data + 4);
  record->processId = Le32(data + 8);
  record->threadId = Le32(data + 12);
  record->identifier.assign(reinterpret_cast<const char*>(id), static_cast<std::size_t>(idEnd - id));
  record->text.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(end - 1 - text));
  return true;
}

// A second call while running changes nothing. Starting again after Stop keeps the earlier records
// and the count.
bool SysLogCollector::Start() {
  std::lock_guard<std::mutex> lk(lock_);
  if (listener_ != nullptr) return true;
  listener_ = platform::CreatePipeServer(pipeName_);
  if (listener_ == nullptr) return false;
  stop_ = false;
  acceptor_ = std::thread([this] { Accept(); });
  return true;
}

void SysLogCollector::Accept() {
  for (;;) {
    platform::PipeHandle listener = nullptr;
    {
      std::lock_guard<std::mutex> lk(lock_);
      if (stop_) return;
      listener = listener_;
    }
    platform::PipeHandle client = platform::AcceptPipeClient(listener, kAcceptStepMs);
    if (client == nullptr) continue;
    std::lock_guard<std::mutex> lk(lock_);
    // Stop may have run during the wait; this client is not in links_ yet, so it must be closed
    // here.
    if (stop_) {
      platform::ClosePipe(client);
      return;
    }
    Link& link = links_.emplace_back();
    link.pipe = client;
    link.thread = std::thread([this, client] { Serve(client); });
  }
}

void SysLogCollector::Serve(platform::PipeHandle pipe) {
  // One byte more than a record may have, so that a longer one shows.
  std::vector<std::uint8_t> buffer(kRecordMax + 1);
  for (;;) {
    const std::int32_t n = platform::PipeRead(pipe, buffer.data(), buffer.size(), platform::kWaitForever);
    if (n <= 0) return;
    LogRecord r;
    // Parsed before the lock is taken, so other clients are held up only while the result is
    // stored.
    const bool ok = Parse(buffer.data(), static_cast<std::size_t>(n), &r);
    std::lock_guard<std::mutex> lk(lock_);
    if (ok) {
      records_.push_back(std::move(r));
    } else {
      ++malformed_;
    }
  }
}

void SysLogCollector::Stop() {
  std::list<Link> links;
  {
    std::lock_guard<std::mutex> lk(lock_);
    stop_ = true;
    platform::ShutdownPipe(listener_);
    for (Link& l : links_) platform::ShutdownPipe(l.pipe);
  }
  // Joined without the lock, which Accept needs to see stop_. After this no link can be added, so
  // the splice below gets them all.
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard<std::mutex> lk(lock_);
    links.splice(links.end(), links_);
  }
  for (Link& l : links) {
    platform::ShutdownPipe(l.pipe);
    // Serve may still need lock_ to store its last record, so the links were moved out first and
    // are joined unlocked.
    if (l.thread.joinable()) l.thread.join();
    platform::ClosePipe(l.pipe);
  }
  std::lock_guard<std::mutex> lk(lock_);
  platform::ClosePipe(listener_);
  listener_ = nullptr;
}

std::vector<LogRecord> SysLogCollector::Records() const {
  std::lock_guard<std::mutex> lk(lock_);
  return records_;
}

int SysLogCollector::Malformed() const {
  std::lock_guard<std::mutex> lk(lock_);
  return malformed_;
}

// The test runs on a copy without the lock, and at least once even with a zero timeout.
bool SysLogCollector::WaitFor(const std::function<bool(const std::vector<LogRecord>&)>& test,
                              std::chrono::milliseconds timeout) const {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (test(Records())) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(kPollStep);
  }
}

}  // namespace sim
