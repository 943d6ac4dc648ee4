// One client of the USB server's pipe: chooses the adapter's driver, answers
// the client's requests, writes its frames to the adapter and sends the
// adapter's frames back. Run by a connection thread of ZVUsbSvr.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "usbaccess/kv_usb.h"
#include "platform/message_pipe.h"
#include "wire/usb_pipe_message.h"

namespace usbsvr {

class ZVUsbSvr;

class UsbPipeConnection final : public comm::UsbCompletionSink {
 public:
  // Two messages of the largest size, so that a kept partial message and a
  // whole new one always fit.
  static constexpr std::size_t kReceiveSize = 2 * wire::kPipeMessageMax;
  static constexpr std::uint32_t kPipeWriteWaitMs = 2500;
  static constexpr std::uint32_t kDataWriteWaitMs = 2500;
  static constexpr std::int32_t kAdapterReadSize = wire::kPipePayloadMax;

  UsbPipeConnection(ZVUsbSvr& server, platform::PipeHandle pipe);
  ~UsbPipeConnection();
  UsbPipeConnection(const UsbPipeConnection&) = delete;
  UsbPipeConnection& operator=(const UsbPipeConnection&) = delete;

  // Serves the client until it leaves, the server stops or the connection
  // must end.
  void Serve();
  // Ends the connection from another thread (stop, exclusive mode).
  void End();
  // Closes the adapter of this connection when it is connected.
  void CloseAdapter();

  // comm::UsbCompletionSink.
  void ReadCompleted() override;
  void WriteCompleted() override {}

 private:
  bool ChooseDriver();
  // Handles the whole messages held; false when a length is out of range.
  bool HandleHeld();
  void Handle(std::uint32_t command, const std::uint8_t* payload, std::uint32_t length);
  void Connect();
  void Disconnect();
  void Data(const std::uint8_t* payload, std::uint32_t length);
  void StartExclusive();
  void StopExclusive();
  // Writes one message: command, payload; the pipe's write lock held.
  void WritePipeMessage(std::uint32_t command, const std::uint8_t* payload, std::uint32_t length);
  void SendStatus(std::uint32_t command, std::int32_t status);
  // The adapter's side: one completed bulk read after another.
  void Pump();
  bool AdapterRead();  // false: the read could not be started

  ZVUsbSvr& server_;
  platform::PipeHandle pipe_;
  std::unique_ptr<comm::KV_USB> usb_;
  std::int32_t driver_ = 0;
  int connectCount_ = 0;
  bool endAfterRead_ = false;
  bool holdsExclusive_ = false;
  std::uint8_t receive_[kReceiveSize] = {};
  std::size_t held_ = 0;
  std::mutex sendLock_;
  std::uint8_t answer_[wire::kPipeMessageMax] = {};
  std::uint8_t adapterRead_[kAdapterReadSize] = {};
  std::uint8_t adapterWrite_[wire::kPipePayloadMax] = {};
  std::mutex adapterLock_;  // open, close and read start of the adapter
  std::mutex pumpLock_;
  std::condition_variable pumpWake_;
  int readsDone_ = 0;
  bool pumpStop_ = false;
  std::thread pump_;
};

}  // namespace usbsvr
