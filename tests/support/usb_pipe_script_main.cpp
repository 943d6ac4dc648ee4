// usb_pipe_script: the scripted USB server as a program, which tests put
// where the real one would lie so that the device access starts it itself.
// Serves one client (one frame goes out before each connect and disconnect
// answer), then ends; ends anyway when no client comes in time.
#include <chrono>
#include <thread>

#include "tests/support/usb_pipe_script.h"

int main() {
  constexpr auto kNoClient = std::chrono::seconds(30);
  constexpr auto kStep = std::chrono::milliseconds(20);
  testkit::UsbPipeScript server(testkit::UsbPipeScript::Script{
      testkit::UsbPipeScript::kGetDriverVerResp, 2, {{0x00, 0x03, 0x01, 0x07, 0x20}}});
  if (!server.Listening()) return 1;
  const auto until = std::chrono::steady_clock::now() + kNoClient;
  while (!server.Done() && (std::chrono::steady_clock::now() < until || !server.Commands().empty()))
    std::this_thread::sleep_for(kStep);
  return 0;
}
