// The remote mode of the USB device access: the client of the USB server's
// pipe. The server is started by its absolute path only when none runs, a
// busy pipe is waited for, and a server end that is not the server program
// is refused. One reader thread reads the pipe, as bytes that may join or
// cut messages: it gives each answer to the waiting request itself and the
// frames to the owner's read chain.
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "usbaccess/kv_usb_trace.h"
#include "usbaccess/kv_usb.h"
#include "platform/server_program.h"
#include "platform/spawn.h"

namespace usbaccess {

namespace usbpipe {

StartDecision Decide(platform::PipeOpen opened, bool serverRuns) {
  switch (opened) {
    case platform::PipeOpen::kOpened: return StartDecision::kUse;
    case platform::PipeOpen::kBusy: return StartDecision::kWaitBusy;
    default: return serverRuns ? StartDecision::kRefuse : StartDecision::kStart;
  }
}

}  // namespace usbpipe

namespace {


constexpr std::size_t kStatusSize = 4;

}  // namespace

std::int32_t KV_USB::OpenPipe(platform::PipeOpen* how) {
  platform::PipeHandle h = platform::OpenPipeClient(wire::kPipeName, how);
  if (h == nullptr) return KV_USB_ERR_NOT_AVAILABLE;
  // Whoever offers the pipe must be the server program itself.
  if (!platform::PipeServerIs(h, platform::NativeSystemImage(usbpipe::kServerProgram))) {
    platform::ClosePipe(h);
    *how = platform::PipeOpen::kFailed;
    return KV_USB_ERR_NOT_AVAILABLE;
  }
  pipe_ = h;
  pipeOpen_ = true;
  return KV_USB_OK;
}

std::int32_t KV_USB::InitRemote() {
  if (pipe_ != nullptr) StopReader();
  serverDriverType_ = 0;
  platform::PipeOpen how = platform::PipeOpen::kFailed;
  bool opened = OpenPipe(&how) == KV_USB_OK;
  if (!opened && how == platform::PipeOpen::kBusy) {
    platform::WaitForPipe(wire::kPipeName, usbpipe::kBusyWaitMs);
    opened = OpenPipe(&how) == KV_USB_OK;
    if (!opened && how == platform::PipeOpen::kBusy) return KV_USB_ERR_NOT_AVAILABLE;
  }
  if (opened) {
    KV_USB_LINE("KV_USB::Usb_Init() Pipe successfull opened");
  } else {
    if (usbpipe::Decide(how, platform::ProgramRuns(usbpipe::kServerProgram)) !=
        usbpipe::StartDecision::kStart)
      return KV_USB_ERR_NOT_AVAILABLE;
    const std::string program = platform::NativeSystemProgram(usbpipe::kServerProgram);
    if (program.empty()) return KV_USB_ERR_NOT_AVAILABLE;
    KV_USB_LINE("KV_USB::Usb_Init() try to start %s", program.c_str());
    if (!platform::StartDetached(program, {})) {
      KV_USB_LINE("KV_USB::Usb_Init() try to start %s ==> failed", program.c_str());
      return KV_USB_ERR_NOT_AVAILABLE;
    }
    KV_USB_LINE("KV_USB::Usb_Init() try to start %s ==> successfull", program.c_str());
    for (int step = 0; step < usbpipe::kStartSteps && !opened; ++step) {
      std::this_thread::sleep_for(std::chrono::milliseconds(usbpipe::kStartStepMs));
      opened = OpenPipe(&how) == KV_USB_OK;
    }
    if (!opened) return KV_USB_ERR_NOT_AVAILABLE;
    KV_USB_LINE("KV_USB::Usb_Init() Server started and Pipe successfull opened");
  }
  {
    std::lock_guard<std::mutex> lk(readerLock_);
    readerStop_ = false;
    streamEnded_ = false;
    frames_.clear();
  }
  reader_ = std::thread([this] { ReaderLoop(); });
  std::int32_t driverType = 0;
  const std::int32_t r = Request(wire::eCMD_GetDriverVer, wire::eCMD_GetDriverVerResp, &driverType);
  if (r != KV_USB_OK) {
    StopReader();
    return r;
  }
  mode_ = eDV_Remote;
  serverDriverType_ = driverType;
  return KV_USB_OK;
}

std::int32_t KV_USB::Request(std::uint32_t command, std::uint32_t answerCommand,
                             std::int32_t* value) {
  std::vector<std::uint8_t> m(wire::kPipeMessageMax, 0);
  wire::EncodeUsbPipeHead(m, command, 0);
  const std::int32_t r = Usb_SendAndReceiveRemote(m.data());
  if (r != KV_USB_OK) {
    KV_USB_LINE("Got error %X from Usb_SendAndReceiveRemote for %s with PendingBulkRead %d",
         static_cast<unsigned>(r), wire::UsbPipeCommandName(command),
         static_cast<int>(pendingReads_.load()));
    return r;
  }
  // The answer is one whole message: its head and status lie in the buffer.
  bool fits = false;
  wire::WalkPipeMessages(m, [&](const wire::UsbPipeMessage& a) {
    if (fits) return;
    fits = a.command == answerCommand && a.payload.size() >= kStatusSize;
    if (fits) *value = static_cast<std::int32_t>(bytes::LoadLE32(a.payload.data()));
  });
  return fits ? KV_USB_OK : KV_USB_ERR_NOT_AVAILABLE;
}

void KV_USB::ClosePipeNow() {
  pipeOpen_ = false;
  platform::ShutdownPipe(pipe_);
}

void KV_USB::StopReader() {
  ClosePipeNow();
  {
    std::lock_guard<std::mutex> lk(readerLock_);
    readerStop_ = true;
  }
  readerWake_.notify_all();
  if (reader_.joinable()) reader_.join();
  platform::ClosePipe(pipe_);
  pipe_ = nullptr;
  std::lock_guard<std::mutex> lk(readerLock_);
  frames_.clear();
}

std::int32_t KV_USB::Usb_SendAndReceiveRemote(std::uint8_t* message) {
  if (message == nullptr || !pipeOpen_) return KV_USB_ERR_ARGUMENT;
  std::lock_guard<std::mutex> one(requestLock_);
  KV_USB_LINE("In Usb_SendAndReceiveRemote with PendingBulkRead %d",
       static_cast<int>(pendingReads_.load()));
  const std::uint32_t length = bytes::LoadLE32(message + 4);
  if (length > wire::kPipePayloadMax) return KV_USB_ERR_ARGUMENT;
  // The answer is copied into message by the reader, possibly while the
  // write is still under way: the request leaves from a copy.
  std::uint8_t request[wire::kPipeMessageMax];
  std::memcpy(request, message, wire::kPipeHead + length);
  {
    // Waiting before the request leaves, so that no answer can pass it.
    std::lock_guard<std::mutex> lk(readerLock_);
    answerBuffer_ = message;
    answerIn_ = false;
    waiting_ = true;
  }
  readerWake_.notify_all();
  const auto withdraw = [&] {
    // A late answer finds no request and no buffer.
    std::lock_guard<std::mutex> lk(readerLock_);
    const bool in = answerIn_;
    waiting_ = false;
    answerBuffer_ = nullptr;
    answerIn_ = false;
    return in;
  };
  if (!platform::PipeWrite(pipe_, request, wire::kPipeHead + length, usbpipe::kWriteTimeoutMs)) {
    withdraw();
    ClosePipeNow();
    return KV_USB_ERR_NOT_AVAILABLE;
  }
  {
    std::unique_lock<std::mutex> lk(readerLock_);
    answered_.wait_for(lk, std::chrono::milliseconds(usbpipe::kAnswerTimeoutMs),
                       [this] { return answerIn_ || streamEnded_; });
  }
  if (!withdraw()) {
    ClosePipeNow();
    return KV_USB_ERR_NOT_AVAILABLE;
  }
  return KV_USB_OK;
}

bool KV_USB::Route(std::span<const std::uint8_t> bytes, std::size_t* consumed) {
  const wire::PipeWalk w =
      wire::WalkPipeMessages(bytes, [this](const wire::UsbPipeMessage& m) {
        if (m.command == wire::eCMD_Data) {
          // Frames beyond those kept come while a request reads its answer
          // and nobody reads the chain: nobody asked for them.
          if (frames_.size() < usbpipe::kFramesKeptMax) {
            frames_.emplace_back(m.bytes.begin(), m.bytes.end());
          } else {
            KV_USB_LINE("Dropping a frame of %d bytes: %d kept for the read chain",
                        static_cast<int>(m.payload.size()), static_cast<int>(frames_.size()));
          }
        } else if (waiting_ && !answerIn_ && answerBuffer_ != nullptr) {
          std::memcpy(answerBuffer_, m.bytes.data(), m.bytes.size());
          answerIn_ = true;
          answered_.notify_all();
        } else {
          KV_USB_LINE("Found packet with Command %d and Len %d", static_cast<int>(m.command),
                      static_cast<int>(m.payload.size()));
        }
      });
  *consumed = w.consumed;
  return !w.bad;
}

std::uint32_t KV_USB::FillChainRead() {
  std::uint32_t n = 0;
  while (!frames_.empty() && frames_.front().size() <= chainRoom_ - n) {
    std::memcpy(chainBuffer_ + n, frames_.front().data(), frames_.front().size());
    n += static_cast<std::uint32_t>(frames_.front().size());
    frames_.pop_front();
  }
  if (n == 0 && !frames_.empty()) {
    // A read smaller than the message takes its start; the rest follows.
    std::vector<std::uint8_t>& f = frames_.front();
    n = chainRoom_;
    std::memcpy(chainBuffer_, f.data(), n);
    f.erase(f.begin(), f.begin() + n);
  }
  return n;
}

void KV_USB::ReaderLoop() {
  // Room for a message cut by the last read and a whole next one.
  std::vector<std::uint8_t> held(2 * wire::kPipeMessageMax);
  std::size_t have = 0;
  std::unique_lock<std::mutex> lk(readerLock_);
  for (;;) {
    // A read is started only for a read of the chain or an answer still
    // missing: a read under way keeps what the chain could take waiting
    // until the pipe brings bytes. An answer is read whatever number of
    // frames lies ahead of it.
    readerWake_.wait(lk, [this] {
      return readerStop_ || (chainBuffer_ != nullptr && (!frames_.empty() || streamEnded_)) ||
             (!streamEnded_ && (chainBuffer_ != nullptr || (waiting_ && !answerIn_)));
    });
    if (readerStop_) {
      if (chainBuffer_ != nullptr) {
        chainBuffer_ = nullptr;
        TransferEnded();  // a read that never ended
      }
      return;
    }
    if (chainBuffer_ != nullptr && (!frames_.empty() || streamEnded_)) {
      // The chain's read ends with the frames kept, or with 0 bytes once
      // the pipe is gone.
      const std::uint32_t n = FillChainRead();
      chainBuffer_ = nullptr;
      lk.unlock();
      readDone_.Completed(n);
      lk.lock();
      continue;
    }
    lk.unlock();
    const std::int32_t n = platform::PipeRead(pipe_, held.data() + have, held.size() - have,
                                              platform::kWaitForever);
    lk.lock();
    bool ok = n > 0;
    if (ok) {
      have += static_cast<std::size_t>(n);
      std::size_t used = 0;
      ok = Route(std::span<const std::uint8_t>(held.data(), have), &used);
      std::memmove(held.data(), held.data() + used, have - used);
      have -= used;
    }
    if (!ok) {
      streamEnded_ = true;
      answered_.notify_all();
      lk.unlock();
      ClosePipeNow();
      lk.lock();
    }
  }
}

}  // namespace usbaccess
