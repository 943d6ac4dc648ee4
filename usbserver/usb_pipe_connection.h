// One client of the USB server's pipe: chooses the adapter's driver, answers
// the client's requests, writes its frames to the adapter and sends the
// adapter's frames back. Run by a connection thread of ZVUsbSvr.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "usbaccess/kv_usb.h"
#include "platform/message_pipe.h"
#include "wire/usb_pipe_message.h"

namespace usbsvr {

class ZVUsbSvr;

class UsbPipeConnection final : public usbaccess::UsbCompletionSink {
 public:
  // Two messages of the largest size, so that a kept partial message and a
  // whole new one always fit.
  static constexpr std::size_t kReceiveSize = 2 * wire::kPipeMessageMax;
  // How long one pipe write to the client may take before it is tried
  // again. Not wire::kDataWriteWaitMs: that one bounds the adapter's bulk
  // write of a client's frame (and the client's write of it); this one a
  // slow client's reading, a wait of its own that only happens to be as long.
  static constexpr std::uint32_t kPipeWriteWaitMs = 2500;
  static constexpr std::int32_t kAdapterReadSize = wire::kPipePayloadMax;
  // Answers and frames wait for a slow client up to this many bytes; a
  // client that lets more pile up loses its connection, with a trace.
  static constexpr std::size_t kSendQueueMax = 256 * wire::kPipeMessageMax;

  // pipe null: no client behind it (a harness); what would go to the client
  // is counted and dropped.
  UsbPipeConnection(ZVUsbSvr& server, platform::PipeHandle pipe);
  ~UsbPipeConnection();
  UsbPipeConnection(const UsbPipeConnection&) = delete;
  UsbPipeConnection& operator=(const UsbPipeConnection&) = delete;

  // Serves the client until it leaves, the server stops or the connection
  // must end.
  void Serve();
  // Serve's steps. Begin chooses the driver and starts the adapter's and
  // the client's sides (false: no driver, the connection ends unanswered);
  // Take handles the bytes of one pipe read, at most Room() of them (false:
  // the connection ends); Finish closes the adapter and gives it back.
  bool Begin();
  std::size_t Room() const { return kReceiveSize - held_; }
  bool Take(const std::uint8_t* data, std::size_t length);
  void Finish();
  // Ends the connection from another thread (stop, exclusive mode, a
  // client that has gone).
  void End();
  // The client has closed its end of the pipe (or the connection ends).
  bool ClientGone() const { return platform::PipePeerClosed(pipe_); }
  // Closes the adapter of this connection when it is connected.
  void CloseAdapter();
  // Messages handed to the client's side so far.
  std::size_t MessagesSent() const { return sent_.load(); }

  // usbaccess::UsbCompletionSink.
  void ReadCompleted() override;
  void WriteCompleted() override {}

 private:
  // The adapter's buffers, kept alive by the USB object while a transfer
  // may still use them.
  struct Buffers {
    std::uint8_t read[kAdapterReadSize] = {};
    std::uint8_t write[wire::kPipePayloadMax] = {};
  };

  bool ChooseDriver();
  // Handles the whole messages held; false when a length is out of range.
  bool HandleHeld();
  void Handle(std::uint32_t command, const std::uint8_t* payload, std::uint32_t length);
  void Connect();
  void Disconnect();
  void Data(const std::uint8_t* payload, std::uint32_t length);
  // Waits until the adapter has taken the previous frame; false on the
  // time-out or when the connection ends meanwhile.
  bool WaitAdapterWrite();
  void StartExclusive();
  void StopExclusive();
  // Queues one message for the client: command, payload.
  void WritePipeMessage(std::uint32_t command, const std::uint8_t* payload, std::uint32_t length);
  void SendStatus(std::uint32_t command, std::int32_t status);
  void Ending(const char* why);
  // The client's side: the queued messages one after the other.
  void Writer();
  // The adapter's side: one completed bulk read after another.
  void Pump();
  // Starts the next bulk read unless one is under way; the read's result.
  std::int32_t AdapterRead();

  ZVUsbSvr& server_;
  platform::PipeHandle pipe_;
  std::unique_ptr<usbaccess::KV_USB> usb_;
  std::shared_ptr<Buffers> buffers_;
  std::int32_t driver_ = 0;
  int connectCount_ = 0;
  bool endAfterRead_ = false;
  bool holdsExclusive_ = false;
  std::atomic<bool> ending_{false};
  std::uint8_t receive_[kReceiveSize] = {};
  std::size_t held_ = 0;
  // The client's side.
  std::mutex sendLock_;
  std::condition_variable sendWake_;
  std::deque<std::vector<std::uint8_t>> queue_;
  std::size_t queued_ = 0;  // bytes
  bool writerStop_ = false;
  bool writeFailed_ = false;
  std::atomic<std::size_t> sent_{0};
  std::thread writer_;
  // The adapter's side.
  std::mutex adapterLock_;  // open, close, read start and read end of the adapter
  std::mutex pumpLock_;
  std::condition_variable pumpWake_;
  int readsDone_ = 0;
  bool pumpStop_ = false;
  std::thread pump_;
};

}  // namespace usbsvr
