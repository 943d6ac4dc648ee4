#include "usbserver/usb_server.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "base/clock.h"
#include "usbserver/usb_pipe_connection.h"

namespace usbsvr {

namespace {

// A listener looks at the stop request this often while it waits.
constexpr std::uint32_t kAcceptStepMs = 50;
// Entering exclusive mode polls the thread count this often, at most this
// many times.
constexpr std::uint32_t kExclusivePollMs = 10;
constexpr int kExclusivePolls = 1000;
constexpr std::size_t kTraceSize = 512;

}  // namespace

ZVUsbSvr::ZVUsbSvr(ServerOptions options) : options_(std::move(options)) {}

ZVUsbSvr::~ZVUsbSvr() { Stop(); }

void ZVUsbSvr::Trace(const char* format, ...) {
  if (!options_.trace) return;
  char line[kTraceSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  options_.trace(line);
}

void ZVUsbSvr::TraceData(DataDirection direction, const std::uint8_t* data, std::size_t length,
                         const char* format, ...) {
  if (!options_.trace && !options_.traceData) return;
  char line[kTraceSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (!options_.traceData) {
    options_.trace(line);
    return;
  }
  options_.traceData(direction, data,
                     length < ServerTrace::kDataTraceMax ? length : ServerTrace::kDataTraceMax, line);
}

bool ZVUsbSvr::Start() {
  madeFirst_ = false;
  stop_ = false;
  pause_ = false;
  return StartListener();
}

bool ZVUsbSvr::StartListener() {
  Reap();
  std::lock_guard<std::mutex> lk(lock_);
  if (Stopping()) return false;
  if (listenerShut_) {
    // Only one listener runs at a time and it has ended: nobody uses it.
    platform::ClosePipe(listener_);
    listener_ = nullptr;
    listenerShut_ = false;
  }
  if (listener_ == nullptr) {
    // The first instance only when none of ours exists: later ones are made
    // while a connection's instance still holds the name.
    listener_ = platform::CreatePipeServer(
        options_.pipeName, madeFirst_ ? platform::PipeGuard::kOwn : platform::PipeGuard::kOwnFirst);
    if (listener_ != nullptr) madeFirst_ = true;
  }
  if (listener_ == nullptr) return false;
  // Counted before the thread runs, so that a count asked right after a
  // connection includes the next listener.
  ++threads_;
  Worker& w = workers_.emplace_back();
  w.thread = std::thread([this, &w] { Listen(&w); });
  return true;
}

void ZVUsbSvr::Listen(Worker* self) {
  Trace("Starting new PipeThread");
  Trace("Waiting for connection");
  platform::PipeHandle client = nullptr;
  for (;;) {
    platform::PipeHandle listener = nullptr;
    {
      std::lock_guard<std::mutex> lk(lock_);
      listener = listener_;
    }
    if (Stopping() || listener == nullptr) break;
    client = platform::AcceptPipeClient(listener, kAcceptStepMs);
    if (client != nullptr) break;
  }
  if (client == nullptr) {
    Trace("Got exit command");
    {
      // No instance stays open while nobody listens: clients find no pipe.
      std::lock_guard<std::mutex> lk(lock_);
      platform::ClosePipe(listener_);
      listener_ = nullptr;
      listenerShut_ = false;
    }
    --threads_;
    self->done = true;
    return;
  }
  Trace("Got a connection");
  StartListener();
  auto connection = std::make_unique<UsbPipeConnection>(*this, client);
  Register(connection.get());
  if (!Stopping()) connection->Serve();
  Unregister(connection.get());
  connection.reset();
  --threads_;
  self->done = true;
}

void ZVUsbSvr::Register(UsbPipeConnection* c) {
  std::lock_guard<std::mutex> lk(lock_);
  connections_.push_back(c);
}

void ZVUsbSvr::Unregister(UsbPipeConnection* c) {
  std::lock_guard<std::mutex> lk(lock_);
  connections_.remove(c);
}

void ZVUsbSvr::Reap() {
  std::list<Worker> ended;
  {
    std::lock_guard<std::mutex> lk(lock_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      auto next = std::next(it);
      if (it->done) ended.splice(ended.end(), workers_, it);
      it = next;
    }
  }
  for (Worker& w : ended) w.thread.join();
}

void ZVUsbSvr::Stop() {
  std::list<Worker> all;
  {
    std::lock_guard<std::mutex> lk(lock_);
    stop_ = true;
    platform::ShutdownPipe(listener_);
    listenerShut_ = listener_ != nullptr;
    for (UsbPipeConnection* c : connections_) c->End();
  }
  // Threads started meanwhile are joined in later rounds.
  for (;;) {
    {
      std::lock_guard<std::mutex> lk(lock_);
      if (workers_.empty()) break;
      all.splice(all.end(), workers_);
    }
    for (Worker& w : all) w.thread.join();
    all.clear();
  }
  std::lock_guard<std::mutex> lk(lock_);
  platform::ClosePipe(listener_);
  listener_ = nullptr;
  listenerShut_ = false;
}

bool ZVUsbSvr::EnterExclusive(UsbPipeConnection* self) {
  bool expected = false;
  if (!exclusive_.compare_exchange_strong(expected, true)) return false;
  {
    std::lock_guard<std::mutex> lk(lock_);
    pause_ = true;
    platform::ShutdownPipe(listener_);
    listenerShut_ = listener_ != nullptr;
    for (UsbPipeConnection* c : connections_)
      if (c != self) c->End();
  }
  self->CloseAdapter();
  for (int i = 0; i < kExclusivePolls && threads_.load() > 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(kExclusivePollMs));
  {
    // A listener that had just taken a client may have ended without
    // closing its next instance; on Windows a client could still open that
    // one. With only this thread left nobody else uses it.
    std::lock_guard<std::mutex> lk(lock_);
    if (listenerShut_ && threads_.load() <= 1) {
      platform::ClosePipe(listener_);
      listener_ = nullptr;
      listenerShut_ = false;
    }
  }
  pause_ = false;
  return true;
}

bool ZVUsbSvr::LeaveExclusive() {
  bool expected = true;
  return exclusive_.compare_exchange_strong(expected, false);
}

std::int32_t ZVUsbSvr::SpacedWrite(const std::function<std::int32_t()>& write) {
  std::lock_guard<std::mutex> lk(spacingLock_);
  // Microseconds, and the time taken when the write has gone out: with
  // milliseconds taken before the write, two writes could reach the adapter
  // a millisecond or more short of the spacing.
  constexpr std::uint32_t kSpacingUs = kBulkWriteSpacingMs * 1000;
  if (wroteBefore_) {
    const std::uint32_t since = comm::GetMicroSecs() - lastBulkWrite_;
    if (since < kSpacingUs) std::this_thread::sleep_for(std::chrono::microseconds(kSpacingUs - since));
  }
  const std::int32_t r = write();
  lastBulkWrite_ = comm::GetMicroSecs();
  wroteBefore_ = true;
  return r;
}

}  // namespace usbsvr
