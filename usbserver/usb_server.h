// The USB server's pipe side: keeps one instance of the server's pipe
// listening, gives each client its own connection thread with its own USB
// adapter object, and holds what all connections share (thread count, stop,
// exclusive mode, the spacing of bulk writes). The server program and the
// console host own one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/printf_format.h"
#include "platform/message_pipe.h"
#include "usbserver/server_trace.h"
#include "wire/usb_pipe_message.h"

namespace usbsvr {

class UsbPipeConnection;

// Bulk writes of the whole process are at least this far apart.
inline constexpr std::uint32_t kBulkWriteSpacingMs = 10;
// A connect waits at most this long for the connections of clients that
// have gone to give their adapters back. Why 2 s: such a connection ends as
// soon as its thread sees its pipe shut, normally within milliseconds, so
// the bound only matters on a loaded machine; and the connecting client
// waits usbpipe::kAnswerTimeoutMs (5 s) for its answer, which comes after
// this wait and the adapter's open: 2 s leaves the open the larger part.
inline constexpr std::uint32_t kGoneClientWaitMs = 2000;

struct ServerOptions {
  std::string pipeName = wire::kPipeName;
  // One trace line of the server; none: no tracing.
  std::function<void(const std::string&)> trace;
  // One data trace: the line and at most ServerTrace::kDataTraceMax bytes
  // of the frame; none: the line goes to trace alone.
  std::function<void(DataDirection, const std::uint8_t* data, std::size_t length,
                     const std::string&)>
      traceData;
  // The program's file version text; false when it cannot be read.
  std::function<bool(std::string*)> version;
  // A frame whose length word does not match its size: title, frame, the
  // length it was taken for.
  std::function<void(const char* title, const std::uint8_t* frame, std::int32_t length,
                     std::int32_t told)>
      frameError;
  std::uint32_t bulkWriteSpacingMs = kBulkWriteSpacingMs;
  // Entering exclusive mode waits this long for the other connections to
  // end; when one is still there the request is refused.
  std::uint32_t exclusiveWaitMs = 10000;
};

class ZVUsbSvr {
 public:
  static constexpr std::uint32_t kBulkWriteSpacingMs = usbsvr::kBulkWriteSpacingMs;

  explicit ZVUsbSvr(ServerOptions options = {});
  ~ZVUsbSvr();
  ZVUsbSvr(const ZVUsbSvr&) = delete;
  ZVUsbSvr& operator=(const ZVUsbSvr&) = delete;

  // Makes the pipe and its first listener; false when the pipe cannot be
  // made.
  bool Start();
  // Ends the listener and every connection and waits for their threads.
  void Stop();
  // Ends the listener and every connection without waiting: their threads
  // end on their own (PipeThreads() tells), Stop joins them.
  void RequestStop();

  int PipeThreads() const { return threads_.load(); }
  bool Exclusive() const { return exclusive_.load(); }

  // For the connections.
  void Trace(const char* format, ...) BASE_PRINTF_FORMAT(2, 3);
  void TraceData(DataDirection direction, const std::uint8_t* data, std::size_t length,
                 const char* format, ...) BASE_PRINTF_FORMAT(5, 6);
  const ServerOptions& Options() const { return options_; }
  // The server stops, or pauses while a connection becomes exclusive.
  bool Stopping() const { return stop_.load() || pause_.load(); }
  // Starts one more listener thread; false when the pipe cannot be made.
  bool StartListener();
  // Test-and-set of exclusive mode in one step; on success ends the
  // listener and every other connection and waits until only the caller's
  // thread is left. When another thread is still there after
  // exclusiveWaitMs, exclusive mode is left again and the listener
  // restarted.
  enum class ExclusiveEntry { kEntered, kAlready, kOthersRemain };
  ExclusiveEntry EnterExclusive(UsbPipeConnection* self);
  // Clears exclusive mode; false when it was not set.
  bool LeaveExclusive();
  // Ends the other connections whose clients have gone and waits, at most
  // kGoneClientWaitMs, until they have ended: a client that closed its pipe
  // holds no endpoint pair when the next one connects, even before its
  // connection's thread has seen the end.
  void EndGoneClients(const UsbPipeConnection* self);
  // Runs one bulk write at least the spacing after the last one of the
  // process; the writers of all connections take their turns in the order
  // they came, so that one client's flood delays another by one turn.
  std::int32_t SpacedWrite(const std::function<std::int32_t()>& write);

 private:
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void Listen(Worker* self);
  // Under lock_: closes the listening pipe, or, while a thread listens on
  // it, shuts it; that thread closes it as it leaves.
  void EndListener();
  void Register(UsbPipeConnection* c);
  void Unregister(UsbPipeConnection* c);
  // Joins the threads that have ended, outside the lock.
  void Reap();

  ServerOptions options_;
  std::atomic<int> threads_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> exclusive_{false};
  // Set while exclusive mode is entered; kept apart from stop_ so that a
  // stop coming meanwhile is not undone when the entry ends.
  std::atomic<bool> pause_{false};
  std::mutex lock_;  // the listening pipe, the workers, the connections
  platform::PipeHandle listener_ = nullptr;
  // Threads that listen on listener_ (0 or 1): it is freed only after they
  // have left it.
  int listening_ = 0;
  // The listening pipe was shut down while a thread listened on it; that
  // thread closes it as it leaves, and the next listener makes a new one.
  bool listenerShut_ = false;
  std::condition_variable listenerLeft_;
  // The pipe was made since Start: further instances join it.
  bool madeFirst_ = false;
  std::list<Worker> workers_;
  std::list<UsbPipeConnection*> connections_;
  std::condition_variable connectionLeft_;  // a connection was unregistered
  std::mutex spacingLock_;
  std::condition_variable spacingTurn_;
  std::uint64_t nextTurn_ = 0;  // the next writer's ticket
  std::uint64_t turn_ = 0;      // the ticket that may write now
  bool wroteBefore_ = false;
  std::uint32_t lastBulkWrite_ = 0;  // microseconds
};

}  // namespace usbsvr
