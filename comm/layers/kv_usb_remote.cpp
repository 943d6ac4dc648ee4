// The remote mode of the USB device access: the client of the USB server's
// pipe. The server is started by its absolute path only when none runs, a
// busy pipe is waited for, and a server end that is not the server program
// is refused. While the owner's read chain reads the pipe, a request's
// answer is handed over by the owner (message 20009) instead of being read
// here.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "comm/layers/kv_usb_trace.h"
#include "comm/layers/kv_usb.h"
#include "comm/layers/usb_pipe_walk.h"
#include "platform/server_program.h"
#include "platform/spawn.h"

namespace comm {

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


constexpr std::int32_t kStatusSize = 4;

}  // namespace

std::int32_t KV_USB::OpenPipe(platform::PipeOpen* how) {
  platform::PipeHandle h = platform::OpenPipeClient(usbpipe::kPipeName, how);
  if (h == nullptr) return KV_USB_ERR_NOT_AVAILABLE;
  // Whoever offers the pipe must be the server program itself.
  if (!platform::PipeServerIs(h, platform::NativeSystemProgram(usbpipe::kServerProgram))) {
    platform::ClosePipe(h);
    *how = platform::PipeOpen::kFailed;
    return KV_USB_ERR_NOT_AVAILABLE;
  }
  pipe_ = h;
  pipeOpen_ = true;
  return KV_USB_OK;
}

std::int32_t KV_USB::InitRemote() {
  if (pipe_ != nullptr) {
    ClosePipeNow();
    if (!reader_.joinable()) {
      platform::ClosePipe(pipe_);
      pipe_ = nullptr;
    }
  }
  if (pipe_ != nullptr) return KV_USB_ERR_NOT_AVAILABLE;  // a reader still owns the last one
  serverDriverType_ = 0;
  platform::PipeOpen how = platform::PipeOpen::kFailed;
  bool opened = OpenPipe(&how) == KV_USB_OK;
  if (!opened && how == platform::PipeOpen::kBusy) {
    platform::WaitForPipe(usbpipe::kPipeName, usbpipe::kBusyWaitMs);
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
  std::int32_t driverType = 0;
  const std::int32_t r = Request(usbpipe::eCMD_GetDriverVer, usbpipe::eCMD_GetDriverVerResp,
                                 "eCMD_GetDriverVer", &driverType);
  if (r != KV_USB_OK) {
    platform::ClosePipe(pipe_);
    pipe_ = nullptr;
    pipeOpen_ = false;
    return r;
  }
  mode_ = eDV_Remote;
  serverDriverType_ = driverType;
  readerStop_ = false;
  reader_ = std::thread([this] { ReaderLoop(); });
  return KV_USB_OK;
}

std::int32_t KV_USB::Request(std::uint32_t command, std::uint32_t answerCommand,
                             const char* name, std::int32_t* value) {
  std::vector<std::uint8_t> m(usbpipe::kMessageMax, 0);
  bytes::StoreLE32(m.data(), command);
  const std::int32_t r = Usb_SendAndReceiveRemote(m.data());
  if (r != KV_USB_OK) {
    KV_USB_LINE("Got error %X from Usb_SendAndReceiveRemote for %s with PendingBulkRead %d",
         static_cast<unsigned>(r), name, static_cast<int>(pendingReads_.load()));
    return r;
  }
  if (bytes::LoadLE32(m.data()) != answerCommand ||
      bytes::LoadLE32(m.data() + 4) < static_cast<std::uint32_t>(kStatusSize))
    return KV_USB_ERR_NOT_AVAILABLE;
  *value = static_cast<std::int32_t>(bytes::LoadLE32(m.data() + usbpipe::kHeadSize));
  return KV_USB_OK;
}

void KV_USB::ClosePipeNow() {
  pipeOpen_ = false;
  platform::ShutdownPipe(pipe_);
}

std::int32_t KV_USB::ReadAnswer(std::uint8_t* message) {
  // The client reads bytes: a message may come in pieces, or behind frames
  // that no read chain takes yet (they are dropped).
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(usbpipe::kAnswerTimeoutMs);
  std::vector<std::uint8_t> held(2 * static_cast<std::size_t>(usbpipe::kMessageMax));
  std::size_t have = 0;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return KV_USB_ERR_NOT_AVAILABLE;
    const std::int32_t n = platform::PipeRead(pipe_, held.data() + have, held.size() - have,
                                              static_cast<std::uint32_t>(left.count()));
    if (n <= 0) return KV_USB_ERR_NOT_AVAILABLE;
    have += static_cast<std::size_t>(n);
    bool found = false;
    const usb::PipeWalk w = usb::WalkPipeMessages(
        std::span<const std::uint8_t>(held.data(), have),
        [&](std::uint32_t command, std::span<const std::uint8_t> m) {
          if (found || command == usbpipe::eCMD_Data) return;
          std::memcpy(message, m.data(), m.size());
          found = true;
        });
    if (found) return KV_USB_OK;
    if (w.bad) return KV_USB_ERR_NOT_AVAILABLE;
    std::memmove(held.data(), held.data() + w.consumed, have - w.consumed);
    have -= w.consumed;
  }
}

std::int32_t KV_USB::Usb_SendAndReceiveRemote(std::uint8_t* message) {
  if (message == nullptr || !pipeOpen_) return KV_USB_ERR_ARGUMENT;
  std::lock_guard<std::mutex> one(requestLock_);
  KV_USB_LINE("In Usb_SendAndReceiveRemote with PendingBulkRead %d",
       static_cast<int>(pendingReads_.load()));
  const std::uint32_t length = bytes::LoadLE32(message + 4);
  if (length > static_cast<std::uint32_t>(usbpipe::kPayloadMax)) return KV_USB_ERR_ARGUMENT;
  UsbCompletionSink* sink = sink_.load();
  // Between two reads of the chain nobody may read the pipe but the chain.
  const bool handOver = chainReads_.load() && sink != nullptr;
  std::uint32_t ticket = 0;
  if (handOver) {
    // Registered before the request leaves, so that no answer can pass it.
    std::lock_guard<std::mutex> lk(answerLock_);
    if (++lastTicket_ == 0) ++lastTicket_;
    ticket = ticket_ = lastTicket_;
    answerBuffer_ = message;
    answerIn_ = false;
  }
  if (handOver) sink->HandOver(ticket);
  const auto withdraw = [&] {
    // A late hand-over finds no request and no buffer.
    std::lock_guard<std::mutex> lk(answerLock_);
    const bool in = answerIn_;
    ticket_ = 0;
    answerBuffer_ = nullptr;
    answerIn_ = false;
    return in;
  };
  // The answer may be handed into message while the write is still under
  // way: the request leaves from a copy.
  std::uint8_t request[usbpipe::kMessageMax];
  std::memcpy(request, message, usbpipe::kHeadSize + length);
  if (!platform::PipeWrite(pipe_, request, usbpipe::kHeadSize + length, usbpipe::kWriteTimeoutMs)) {
    if (handOver) withdraw();
    ClosePipeNow();
    return KV_USB_ERR_NOT_AVAILABLE;
  }
  if (!handOver) {
    const std::int32_t r = ReadAnswer(message);
    if (r != KV_USB_OK) ClosePipeNow();
    return r;
  }
  bool in = false;
  {
    std::unique_lock<std::mutex> lk(answerLock_);
    answered_.wait_for(lk, std::chrono::milliseconds(usbpipe::kAnswerTimeoutMs),
                       [this] { return answerIn_; });
  }
  in = withdraw();
  if (!in) {
    ClosePipeNow();
    return KV_USB_ERR_NOT_AVAILABLE;
  }
  return KV_USB_OK;
}

bool KV_USB::TakeAnswer(std::uint32_t ticket, const std::uint8_t* message, std::int32_t length) {
  if (message == nullptr || length <= 0) return false;
  {
    std::lock_guard<std::mutex> lk(answerLock_);
    if (ticket == 0 || ticket != ticket_ || answerBuffer_ == nullptr || answerIn_) return false;
    const std::int32_t n = std::min(length, usbpipe::kMessageMax);
    std::memcpy(answerBuffer_, message, static_cast<std::size_t>(n));
    answerIn_ = true;
  }
  answered_.notify_all();
  return true;
}

void KV_USB::ReaderLoop() {
  for (;;) {
    std::uint8_t* buffer = nullptr;
    std::uint32_t length = 0;
    {
      std::unique_lock<std::mutex> lk(readerLock_);
      readerWake_.wait(lk, [this] { return readerStop_ || readerBuffer_ != nullptr; });
      if (readerStop_) {
        if (readerBuffer_ != nullptr) TransferEnded();  // a read that never ran
        return;
      }
      buffer = readerBuffer_;
      length = readerLength_;
      readerBuffer_ = nullptr;
    }
    const std::int32_t n = platform::PipeRead(pipe_, buffer, length, platform::kWaitForever);
    if (n <= 0) chainReads_ = false;  // the chain ends with this read
    readDone_.Completed(n > 0 ? static_cast<std::uint32_t>(n) : 0);
  }
}

}  // namespace comm
