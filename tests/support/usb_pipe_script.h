// A pipe server playing the USB server for one client, for the tests of the
// USB device access's remote mode: the handshake, connect and disconnect
// with their answers (frames may go out first), each frame echoed back.
// Runs in a test's process or as the usb_pipe_script program.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/message_pipe.h"

namespace testkit {

class UsbPipeScript {
 public:
  using Bytes = std::vector<std::uint8_t>;
  static constexpr std::uint32_t kGetDriverVerResp = 2;
  struct Script {
    std::uint32_t handshakeAnswer = kGetDriverVerResp;
    std::uint32_t driverType = 2;
    std::vector<Bytes> framesBeforeAnswer;  // sent before each connect / disconnect answer
  };
  explicit UsbPipeScript(Script script);
  ~UsbPipeScript();
  UsbPipeScript(const UsbPipeScript&) = delete;
  UsbPipeScript& operator=(const UsbPipeScript&) = delete;

  bool Listening() const { return listener_ != nullptr; }
  // Whether its one client has come and gone.
  bool Done() const { return done_; }
  std::vector<std::uint32_t> Commands();

 private:
  void Run();

  Script script_;
  platform::PipeHandle listener_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::mutex lock_;
  std::vector<std::uint32_t> commands_;
};

}  // namespace testkit
