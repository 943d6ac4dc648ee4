// Written from the pipe protocol alone (u32 command, u32 payload length,
// payload; answers are the command + 1), not from the client's encoder.
#include "tests/support/usb_pipe_script.h"

#include <algorithm>

#include "base/byte_order.h"

namespace testkit {

namespace {

constexpr char kPipeName[] = "ZVUSB_PIPE";
constexpr std::size_t kHead = 8;
constexpr std::size_t kMessageMax = 4104;
constexpr std::uint32_t kGetDriverVer = 1, kConnect = 5, kDisconnect = 7, kData = 11,
                        kUnknownCommand = 12;
constexpr std::uint32_t kStepMs = 50;
constexpr std::uint32_t kWriteMs = 1000;

// Lays out one message, both header words little-endian. Command 6 with Word(0) gives 12 bytes: 6,
// the length 4, then the zero word.
UsbPipeScript::Bytes Message(std::uint32_t command, const UsbPipeScript::Bytes& payload) {
  UsbPipeScript::Bytes m(kHead + payload.size());
  bytes::StoreLE32(m.data(), command);
  bytes::StoreLE32(m.data() + 4, static_cast<std::uint32_t>(payload.size()));
  std::copy(payload.begin(), payload.end(), m.begin() + kHead);
  return m;
}

UsbPipeScript::Bytes Word(std::uint32_t v) {
  UsbPipeScript::Bytes b(4);
  bytes::StoreLE32(b.data(), v);
  return b;
}

void Send(platform::PipeHandle h, const UsbPipeScript::Bytes& m) {
  platform::PipeWrite(h, m.data(), m.size(), kWriteMs);
}

}  // namespace

UsbPipeScript::UsbPipeScript(Script script) : script_(std::move(script)) {
  // The pipe is created before the constructor returns, so a client need not wait for the thread
  // to run.
  listener_ = platform::CreatePipeServer(kPipeName);
  thread_ = std::thread([this] { Run(); });
}

UsbPipeScript::~UsbPipeScript() {
  stop_ = true;
  // The thread uses the listener, so it is joined before the listener is closed. Its accept and
  // read calls wait in steps of 50 ms, after which it sees stop_.
  thread_.join();
  platform::ClosePipe(listener_);
}

std::vector<std::uint32_t> UsbPipeScript::Commands() {
  std::lock_guard<std::mutex> lk(lock_);
  return commands_;
}

// Serves a single client: once that one is gone the loop ends and no other is accepted.
void UsbPipeScript::Run() {
  platform::PipeHandle client = nullptr;
  while (!stop_ && client == nullptr && listener_ != nullptr)
    client = platform::AcceptPipeClient(listener_, kStepMs);
  Bytes buffer(kMessageMax);
  while (!stop_ && client != nullptr) {
    const std::int32_t n = platform::PipeRead(client, buffer.data(), buffer.size(), kStepMs);
    if (n == platform::kPipeTimeout) continue;
    // Anything shorter than the 8-byte header ends the session.
    if (n < static_cast<std::int32_t>(kHead)) break;
    const std::uint32_t command = bytes::LoadLE32(buffer.data());
    {
      std::lock_guard<std::mutex> lk(lock_);
      // Noted before the answer goes out, so a test that has received the answer finds the command
      // in Commands().
      commands_.push_back(command);
    }
    switch (command) {
      case kGetDriverVer:
        Send(client, Message(script_.handshakeAnswer, Word(script_.driverType)));
        break;
      case kConnect:
      case kDisconnect:
        // The scripted frames arrive ahead of the answer, so the client meets data while it still
        // waits for 6 (connect) or 8 (disconnect).
        for (const Bytes& f : script_.framesBeforeAnswer) Send(client, Message(kData, f));
        Send(client, Message(command + 1, Word(0)));
        break;
      case kData:
        // Data comes back unchanged, header included, and so keeps command 11.
        Send(client, Bytes(buffer.begin(), buffer.begin() + n));
        break;
      default:
        Send(client, Message(kUnknownCommand, {}));
    }
  }
  platform::ClosePipe(client);
  done_ = true;
}

}  // namespace testkit
