#include "usbserver/usb_server.h"

#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <vector>

#include "base/clock.h"
#include "usbserver/usb_pipe_connection.h"

namespace usbsvr {

namespace {

// A listener looks at the stop request this often while it waits.
constexpr std::uint32_t kAcceptStepMs = 50;
// Entering exclusive mode polls the thread count this often.
constexpr std::uint32_t kExclusivePollMs = 10;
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
  std::unique_lock<std::mutex> lk(lock_);
  // A shut listening pipe is closed by its thread as it leaves, at once.
  listenerLeft_.wait(lk, [this] { return !listenerShut_; });
  if (Stopping()) return false;
  if (listener_ == nullptr) {
    // The first instance only when none of ours exists: later ones are made
    // while a connection's instance still holds the name.
    listener_ = platform::CreatePipeServer(
        options_.pipeName, madeFirst_ ? platform::PipeGuard::kOwn : platform::PipeGuard::kOwnFirst);
    if (listener_ != nullptr) madeFirst_ = true;
  }
  if (listener_ == nullptr) return false;
  // One thread listens at a time.
  if (listening_ > 0) return true;
  // Counted before the thread runs, so that a count asked right after a
  // connection includes the next listener.
  ++threads_;
  ++listening_;
  Worker& w = workers_.emplace_back();
  w.thread = std::thread([this, &w] { Listen(&w); });
  return true;
}

void ZVUsbSvr::EndListener() {
  if (listener_ == nullptr) return;
  if (listening_ > 0) {
    platform::ShutdownPipe(listener_);
    listenerShut_ = true;
    return;
  }
  platform::ClosePipe(listener_);
  listener_ = nullptr;
}

void ZVUsbSvr::Listen(Worker* self) {
  Trace("Starting new PipeThread");
  Trace("Waiting for connection");
  platform::PipeHandle client = nullptr;
  for (;;) {
    platform::PipeHandle listener = nullptr;
    {
      // The pipe stays open while this thread counts as its listener.
      std::lock_guard<std::mutex> lk(lock_);
      if (!listenerShut_) listener = listener_;
    }
    if (Stopping() || listener == nullptr) break;
    client = platform::AcceptPipeClient(listener, kAcceptStepMs);
    if (client != nullptr) break;
  }
  {
    std::lock_guard<std::mutex> lk(lock_);
    --listening_;
    // No instance stays open while nobody listens: clients find no pipe.
    if (listenerShut_ && listening_ == 0) {
      platform::ClosePipe(listener_);
      listener_ = nullptr;
      listenerShut_ = false;
    }
  }
  listenerLeft_.notify_all();
  if (client == nullptr) {
    Trace("Got exit command");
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
  {
    std::lock_guard<std::mutex> lk(lock_);
    connections_.remove(c);
  }
  connectionLeft_.notify_all();
}

// The connecting client must still get its answer after the wait.
static_assert(kGoneClientWaitMs < usbaccess::usbpipe::kAnswerTimeoutMs);

void ZVUsbSvr::EndGoneClients(const UsbPipeConnection* self) {
  std::unique_lock<std::mutex> lk(lock_);
  const auto gone = [&] {
    int n = 0;
    for (UsbPipeConnection* c : connections_)
      if (c != self && c->ClientGone()) ++n;
    return n;
  };
  const int n = gone();
  if (n == 0) return;
  for (UsbPipeConnection* c : connections_)
    if (c != self && c->ClientGone()) c->End();
  // Nobody waits for a connection whose own client has gone too.
  const auto done = [&] {
    return stop_.load() || gone() == 0 || (self != nullptr && self->ClientGone());
  };
  const bool ended =
      connectionLeft_.wait_for(lk, std::chrono::milliseconds(kGoneClientWaitMs), done);
  lk.unlock();
  Trace(ended ? "Ended %d connection(s) of clients that have gone"
              : "Connections of %d client(s) that have gone did not end in time",
        n);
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

void ZVUsbSvr::RequestStop() {
  {
    std::lock_guard<std::mutex> lk(lock_);
    stop_ = true;
    EndListener();
    for (UsbPipeConnection* c : connections_) c->End();
  }
  connectionLeft_.notify_all();
}

void ZVUsbSvr::Stop() {
  RequestStop();
  std::list<Worker> all;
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
  EndListener();
}

ZVUsbSvr::ExclusiveEntry ZVUsbSvr::EnterExclusive(UsbPipeConnection* self) {
  bool expected = false;
  if (!exclusive_.compare_exchange_strong(expected, true)) return ExclusiveEntry::kAlready;
  {
    std::lock_guard<std::mutex> lk(lock_);
    pause_ = true;
    EndListener();
    for (UsbPipeConnection* c : connections_)
      if (c != self) c->End();
  }
  self->CloseAdapter();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.exclusiveWaitMs);
  while (threads_.load() > 1 && !stop_.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(kExclusivePollMs));
  const bool alone = threads_.load() <= 1;
  {
    // A listener that had just taken a client may have ended without
    // closing its next instance; on Windows a client could still open that
    // one.
    std::lock_guard<std::mutex> lk(lock_);
    if (alone) EndListener();
  }
  pause_ = false;
  if (alone) return ExclusiveEntry::kEntered;
  // Exclusive mode with someone else still at the adapter would be none:
  // it is left again and clients are admitted as before.
  exclusive_ = false;
  StartListener();
  return ExclusiveEntry::kOthersRemain;
}

bool ZVUsbSvr::LeaveExclusive() {
  bool expected = true;
  return exclusive_.compare_exchange_strong(expected, false);
}

std::int32_t ZVUsbSvr::SpacedWrite(const std::function<std::int32_t()>& write) {
  std::unique_lock<std::mutex> lk(spacingLock_);
  const std::uint64_t ticket = nextTurn_++;
  spacingTurn_.wait(lk, [&] { return turn_ == ticket; });
  // Microseconds, and the time taken when the write has gone out: with
  // milliseconds taken before the write, two writes could reach the adapter
  // a millisecond or more short of the spacing.
  const std::uint32_t spacingUs = options_.bulkWriteSpacingMs * 1000;
  const std::uint32_t last = lastBulkWrite_;
  const bool wait = wroteBefore_;
  // Later writers take their tickets meanwhile; only this one writes.
  lk.unlock();
  // A sleep can end early where the system sleeps in whole milliseconds
  // (seen by up to 0.6 ms): sleep again until the spacing has passed.
  for (std::uint32_t since = base::GetMicroSecs() - last; wait && since < spacingUs;
       since = base::GetMicroSecs() - last)
    std::this_thread::sleep_for(std::chrono::microseconds(spacingUs - since));
  const std::int32_t r = write();
  lk.lock();
  lastBulkWrite_ = base::GetMicroSecs();
  wroteBefore_ = true;
  ++turn_;
  spacingTurn_.notify_all();
  return r;
}

}  // namespace usbsvr
