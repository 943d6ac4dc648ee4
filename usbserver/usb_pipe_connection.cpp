#include "usbserver/usb_pipe_connection.h"

#include <chrono>
#include <cstring>

#include "base/byte_order.h"
#include "wire/usb_pipe_message.h"
#include "usbserver/usb_server.h"

namespace usbsvr {

namespace {

constexpr std::int32_t kStatusOk = 0;
constexpr std::int32_t kStatusWrongState = -7;
constexpr std::int32_t kStatusNoVersion = -8;
constexpr std::int32_t kStatusStatusSize = 4;
constexpr std::size_t kFrameLengthSize = 2;  // the big-endian length word of a frame
// The data step looks this often whether its connection is ending.
constexpr std::uint32_t kDataWaitStepMs = 50;

// The length a frame's first two bytes tell for the whole frame.
std::int32_t ToldLength(const std::uint8_t* frame) {
  return static_cast<std::int32_t>(bytes::LoadBE16(frame)) + static_cast<std::int32_t>(kFrameLengthSize);
}

}  // namespace

UsbPipeConnection::UsbPipeConnection(ZVUsbSvr& server, platform::PipeHandle pipe)
    : server_(server), pipe_(pipe), buffers_(std::make_shared<Buffers>()) {}

UsbPipeConnection::~UsbPipeConnection() {
  Finish();
  platform::ClosePipe(pipe_);
}

void UsbPipeConnection::End() {
  ending_ = true;
  platform::ShutdownPipe(pipe_);
}

void UsbPipeConnection::Ending(const char* why) {
  server_.Trace("Ending connection: %s", why);
  End();
}

bool UsbPipeConnection::ChooseDriver() {
  usb_ = std::make_unique<usbaccess::KV_USB>(usbaccess::KvUsbBuild::kServer);
  usb_->KeepWhileTransfers(buffers_);
  if (usb_->Usb_Init(usbaccess::eDV_WinUSB) == usbaccess::KV_USB_OK) {
    driver_ = usbaccess::eDV_WinUSB;
    server_.Trace("Found WinUSB-driver");
    return true;
  }
  usb_->Usb_Exit();
  if (usb_->Usb_Init(usbaccess::eDV_DriverX) == usbaccess::KV_USB_OK) {
    driver_ = usbaccess::eDV_DriverX;
    server_.Trace("Found DriverX-driver");
    return true;
  }
  driver_ = usbaccess::eDV_None;
  usb_->Usb_Exit();
  usb_.reset();
  server_.Trace("No driver found!");
  return false;
}

bool UsbPipeConnection::Begin() {
  if (!ChooseDriver()) return false;
  usb_->SetSink(this);
  pump_ = std::thread([this] { Pump(); });
  if (pipe_ != nullptr) writer_ = std::thread([this] { Writer(); });
  return true;
}

void UsbPipeConnection::Serve() {
  if (!Begin()) return;
  for (;;) {
    const std::int32_t n = platform::PipeRead(pipe_, receive_ + held_, Room(), platform::kWaitForever);
    if (server_.Stopping()) {
      server_.Trace("Got exit command");
      break;
    }
    if (n <= 0) {
      server_.Trace("Exiting because of PipeBytesRead == 0");
      break;
    }
    if (!Take(receive_ + held_, static_cast<std::size_t>(n))) break;
  }
  Finish();
  server_.Trace("Ending PipeThread %d", server_.PipeThreads());
  if (holdsExclusive_ && server_.LeaveExclusive()) {
    // The holder is gone: the adapter is served again.
    server_.StartListener();
  }
}

bool UsbPipeConnection::Take(const std::uint8_t* data, std::size_t length) {
  if (length > Room()) return false;
  if (data != receive_ + held_) std::memmove(receive_ + held_, data, length);
  held_ += length;
  return HandleHeld() && !endAfterRead_ && !ending_;
}

void UsbPipeConnection::Finish() {
  if (usb_ == nullptr) return;
  {
    std::lock_guard<std::mutex> lk(pumpLock_);
    pumpStop_ = true;
  }
  pumpWake_.notify_all();
  if (pump_.joinable()) pump_.join();
  // The endpoints go back first, so that the next client finds them free
  // while this one's last answers still go out.
  CloseAdapter();
  usb_->SetSink(nullptr);
  usb_->Usb_CloseDriver();  // gives back endpoints kept after a disconnect
  usb_->Usb_Exit();
  usb_.reset();  // transfers still under way keep the buffers alive
  {
    // What is queued still goes out, each message once, without waiting
    // again for a client that does not read.
    std::lock_guard<std::mutex> lk(sendLock_);
    ending_ = true;
    writerStop_ = true;
  }
  sendWake_.notify_all();
  if (writer_.joinable()) writer_.join();
}

void UsbPipeConnection::CloseAdapter() {
  std::lock_guard<std::mutex> lk(adapterLock_);
  if (usb_ != nullptr && connectCount_ > 0) usb_->Usb_CloseDriver();
  connectCount_ = 0;
}

bool UsbPipeConnection::HandleHeld() {
  const wire::PipeWalk w = wire::WalkPipeMessages(
      std::span<const std::uint8_t>(receive_, held_), [this](const wire::UsbPipeMessage& m) {
        Handle(m.command, m.payload.data(), static_cast<std::uint32_t>(m.payload.size()));
      });
  if (w.bad) {
    server_.Trace("Got a message with a length above %d", static_cast<int>(wire::kPipePayloadMax));
    return false;
  }
  held_ -= w.consumed;
  if (held_ > 0) std::memmove(receive_, receive_ + w.consumed, held_);
  return true;
}

void UsbPipeConnection::Handle(std::uint32_t command, const std::uint8_t* payload,
                               std::uint32_t length) {
  // What follows a request that ended the connection is not served.
  if (ending_) return;
  switch (command) {
    case wire::eCMD_Data:
      Data(payload, length);
      return;
    case wire::eCMD_GetDriverVer: {
      server_.Trace("Got eCMD_GetDriverVer");
      std::uint8_t v[4];
      bytes::StoreLE32(v, static_cast<std::uint32_t>(driver_));
      WritePipeMessage(wire::eCMD_GetDriverVerResp, v, sizeof v);
      return;
    }
    case wire::eCMD_Connect:
      server_.Trace("Got eCMD_Connect with ConnectCount %d", connectCount_);
      Connect();
      return;
    case wire::eCMD_Disconnect:
      server_.Trace("Got eCMD_Disconnect with ConnectCount %d", connectCount_);
      Disconnect();
      return;
    case wire::eCMD_GetServerVersion: {
      server_.Trace("Got eCMD_GetServerVersion");
      std::string text;
      if (!server_.Options().version || !server_.Options().version(&text) ||
          text.size() + 1 + kStatusStatusSize > wire::kPipePayloadMax) {
        SendStatus(wire::eCMD_GetServerVersionResp, kStatusNoVersion);
        return;
      }
      std::uint8_t v[wire::kPipePayloadMax] = {};
      bytes::StoreLE32(v, static_cast<std::uint32_t>(kStatusOk));
      std::memcpy(v + kStatusStatusSize, text.c_str(), text.size() + 1);
      WritePipeMessage(wire::eCMD_GetServerVersionResp, v,
           static_cast<std::uint32_t>(kStatusStatusSize + text.size() + 1));
      return;
    }
    case wire::eCMD_GetUserCount: {
      const int users = server_.PipeThreads() - 1;
      server_.Trace("Got eCMD_GetUserCount (%d)", users);
      std::uint8_t v[8];
      bytes::StoreLE32(v, static_cast<std::uint32_t>(kStatusOk));
      bytes::StoreLE32(v + 4, static_cast<std::uint32_t>(users));
      WritePipeMessage(wire::eCMD_GetUserCountResp, v, sizeof v);
      return;
    }
    case wire::eCMD_StartExclusiveMode:
      server_.Trace("Got eCMD_StartExclusiveMode");
      StartExclusive();
      return;
    case wire::eCMD_StoppExclusiveMode:
      server_.Trace("Got eCMD_StoppExclusiveMode");
      StopExclusive();
      return;
    default:
      server_.Trace("Got unknown command %u", command);
      WritePipeMessage(wire::eCMD_UnknownCommand, nullptr, 0);
  }
}

void UsbPipeConnection::Connect() {
  std::int32_t status = kStatusOk;
  bool mustOpen;
  {
    std::lock_guard<std::mutex> lk(adapterLock_);
    mustOpen = connectCount_ == 0 && (usb_->InEndpointIndex() < 0 || usb_->OutEndpointIndex() < 0);
  }
  // A client that closed its pipe right before this one connected may still
  // hold an endpoint pair until its connection's thread sees the end: that
  // connection ends first.
  if (mustOpen) server_.EndGoneClients(this);
  {
    std::lock_guard<std::mutex> lk(adapterLock_);
    bool opened = false;
    if (connectCount_ > 0) {
      server_.Trace("Connection allready established");
      status = kStatusWrongState;
    } else if (usb_->InEndpointIndex() < 0 || usb_->OutEndpointIndex() < 0) {
      if (driver_ == usbaccess::eDV_DriverX || driver_ == usbaccess::eDV_WinUSB) {
        status = usb_->Usb_OpenDriver();
      } else {
        status = usbaccess::KV_USB_ERR_NOT_AVAILABLE;
      }
      if (status != kStatusOk) server_.Trace("Got no connection with error code %d", status);
      opened = status == kStatusOk;
    }
    if (status == kStatusOk) {
      // A connection whose frames cannot be read is no connection: the
      // read's failure is the answer, and an adapter opened for it is
      // closed again.
      const std::int32_t r = AdapterRead();
      if (r != usbaccess::KV_USB_OK && r != usbaccess::KV_USB_PENDING) {
        status = r;
        if (opened) usb_->Usb_CloseDriver();
      }
    }
    if (status == kStatusOk) {
      connectCount_ = 1;
      server_.Trace(opened ? "Got connection with EPIn %d and EPOut %d"
                           : "Got connection with reused EPIn %d and EPOut %d",
                    usb_->InEndpointIndex(), usb_->OutEndpointIndex());
    }
  }
  SendStatus(wire::eCMD_ConnectResp, status);
}

void UsbPipeConnection::Disconnect() {
  std::int32_t status = kStatusOk;
  if (connectCount_ == 0) {
    server_.Trace("Connection not established, can't disconnect");
    status = kStatusWrongState;
  } else {
    if (driver_ == usbaccess::eDV_DriverX || driver_ == usbaccess::eDV_WinUSB) {
      server_.Trace("Must disconnect from USB with EPIn %d and EPOut %d", usb_->InEndpointIndex(),
                    usb_->OutEndpointIndex());
    } else {
      server_.Trace("Invalid driver type, can't disconnect");
      status = usbaccess::KV_USB_ERR_NOT_AVAILABLE;
    }
    // The adapter stays open with its read armed for the next connect.
    connectCount_ = 0;
  }
  SendStatus(wire::eCMD_DisconnectResp, status);
}

bool UsbPipeConnection::WaitAdapterWrite() {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(wire::kDataWriteWaitMs);
  while (!usb_->WaitWriteIdle(kDataWaitStepMs)) {
    if (ending_ || server_.Stopping()) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      server_.Trace("Timeout in WaitForSingleObject with osWrite.hEvent in eCmdData");
      return false;
    }
  }
  return true;
}

void UsbPipeConnection::Data(const std::uint8_t* payload, std::uint32_t length) {
  if (connectCount_ == 0 || length == 0) return;
  if (platform::PipePeerClosed(pipe_)) {
    // Frames of a client that has left go nowhere: its endpoints are freed
    // now, not after its queued frames have been spaced out to the adapter.
    Ending("the client has left");
    return;
  }
  if (!WaitAdapterWrite()) {
    // The frame in flight still owns the write buffer and the transfer:
    // this one cannot go out without destroying it.
    if (!ending_) Ending("the adapter has not taken the previous frame");
    return;
  }
  std::uint8_t* frame = buffers_->write;
  std::memcpy(frame, payload, length);  // length is at most the payload maximum
  const auto n = static_cast<std::int32_t>(length);
  if (length >= kFrameLengthSize && ToldLength(frame) != n && server_.Options().frameError) {
    server_.Options().frameError("ZVUsbSvr: eCMD_Data from pipe", frame, n,
                                 ToldLength(frame) - static_cast<std::int32_t>(kFrameLengthSize));
  }
  const std::int32_t r = server_.SpacedWrite([&] { return usb_->Usb_BulkWriteServer(frame, n); });
  if (r != usbaccess::KV_USB_OK && r != usbaccess::KV_USB_PENDING)
    server_.Trace("Got error %d from Usb_BulkWrite, frame of %d bytes lost", r, n);
  server_.TraceData(DataDirection::kDown, frame, length, "Got %d bytes from pipe for EPOut %d", n,
                    usb_->OutEndpointIndex());
}

void UsbPipeConnection::StartExclusive() {
  switch (server_.EnterExclusive(this)) {
    case ZVUsbSvr::ExclusiveEntry::kEntered:
      holdsExclusive_ = true;
      SendStatus(wire::eCMD_StartExclusiveModeResp, kStatusOk);
      return;
    case ZVUsbSvr::ExclusiveEntry::kOthersRemain:
      server_.Trace("Other connections did not end, exclusive mode refused");
      [[fallthrough]];
    case ZVUsbSvr::ExclusiveEntry::kAlready:
      SendStatus(wire::eCMD_StartExclusiveModeResp, kStatusWrongState);
      return;
  }
}

void UsbPipeConnection::StopExclusive() {
  if (!server_.LeaveExclusive()) {
    SendStatus(wire::eCMD_StoppExclusiveModeResp, kStatusWrongState);
    return;
  }
  holdsExclusive_ = false;
  server_.StartListener();
  endAfterRead_ = true;
  SendStatus(wire::eCMD_StoppExclusiveModeResp, kStatusOk);
}

void UsbPipeConnection::SendStatus(std::uint32_t command, std::int32_t status) {
  std::uint8_t v[kStatusStatusSize];
  bytes::StoreLE32(v, static_cast<std::uint32_t>(status));
  WritePipeMessage(command, v, sizeof v);
}

void UsbPipeConnection::WritePipeMessage(std::uint32_t command, const std::uint8_t* payload,
                                         std::uint32_t length) {
  const std::size_t size = wire::kPipeHead + length;
  server_.Trace("Sending %s with %d bytes to pipe", wire::UsbPipeCommandName(command),
                static_cast<int>(size));
  std::vector<std::uint8_t> m(size);
  wire::EncodeUsbPipeHead(m, command, length);
  if (length > 0) std::memcpy(m.data() + wire::kPipeHead, payload, length);
  {
    std::lock_guard<std::mutex> lk(sendLock_);
    ++sent_;
    // Nobody takes it: no client, or one that has gone.
    if (pipe_ == nullptr || writeFailed_ || writerStop_) return;
    if (queued_ + size <= kSendQueueMax) {
      queued_ += size;
      queue_.push_back(std::move(m));
      sendWake_.notify_all();
      return;
    }
  }
  Ending("the client does not take its messages");
}

void UsbPipeConnection::Writer() {
  std::unique_lock<std::mutex> lk(sendLock_);
  for (;;) {
    sendWake_.wait(lk, [this] { return writerStop_ || !queue_.empty(); });
    if (queue_.empty()) return;
    const std::vector<std::uint8_t> m = std::move(queue_.front());
    queue_.pop_front();
    queued_ -= m.size();
    lk.unlock();
    bool written = false;
    for (;;) {
      const auto start = std::chrono::steady_clock::now();
      written = platform::PipeWrite(pipe_, m.data(), m.size(), kPipeWriteWaitMs);
      if (written) break;
      const auto took = std::chrono::steady_clock::now() - start;
      // A write that fails before its time is up has a broken pipe; one
      // that timed out is tried again, so that nothing is lost to a slow
      // client, unless the connection is ending.
      if (took < std::chrono::milliseconds(kPipeWriteWaitMs / 2) || ending_) break;
      server_.Trace("CheckWritePipe got Timeout in waiting for WriteEvent");
    }
    lk.lock();
    if (!written && !writeFailed_) {
      writeFailed_ = true;
      queue_.clear();
      queued_ = 0;
      lk.unlock();
      server_.Trace("Got an error from WriteFile for pipe");
      End();
      lk.lock();
    }
  }
}

std::int32_t UsbPipeConnection::AdapterRead() {
  std::int32_t got = 0;
  if (usb_->PendingReads() > 0) return usbaccess::KV_USB_PENDING;
  const std::int32_t r = usb_->Usb_BulkRead(buffers_->read, kAdapterReadSize, &got);
  if (r != usbaccess::KV_USB_OK && r != usbaccess::KV_USB_PENDING)
    server_.Trace("Got error %d from Usb_BulkRead", r);
  return r;
}

void UsbPipeConnection::ReadCompleted() {
  {
    std::lock_guard<std::mutex> lk(pumpLock_);
    ++readsDone_;
  }
  pumpWake_.notify_all();
}

void UsbPipeConnection::Pump() {
  std::unique_lock<std::mutex> lk(pumpLock_);
  for (;;) {
    pumpWake_.wait(lk, [this] { return pumpStop_ || readsDone_ > 0; });
    if (pumpStop_) return;
    --readsDone_;
    lk.unlock();
    const bool exclusive = server_.Exclusive();
    std::int32_t n = 0;
    std::vector<std::uint8_t> frame;
    {
      // Count and bytes are taken before the read counts as ended: from
      // then on a connect may start the next read into the same buffer.
      std::lock_guard<std::mutex> a(adapterLock_);
      n = usb_->ReadTransferred();
      if (!exclusive && n > 0 && n <= kAdapterReadSize)
        frame.assign(buffers_->read, buffers_->read + n);
      usb_->ReadTaken();
    }
    bool end = false;
    if (!exclusive) {
      if (frame.empty()) {
        server_.Trace("Got %d bytes from Usb_BulkRead", n);
        end = true;
      } else {
        if (n >= static_cast<std::int32_t>(kFrameLengthSize) && ToldLength(frame.data()) < n) {
          if (server_.Options().frameError)
            server_.Options().frameError(
                "ZVUsbSvr: eCMD_Data for pipe (correcting UsbBytesRead to L3Len)", frame.data(),
                n, ToldLength(frame.data()));
          n = ToldLength(frame.data());
        }
        WritePipeMessage(wire::eCMD_Data, frame.data(), static_cast<std::uint32_t>(n));
        server_.TraceData(DataDirection::kUp, frame.data(), static_cast<std::size_t>(n),
                          "Got %d bytes for pipe from EPIn %d", n, usb_->InEndpointIndex());
        if (n >= static_cast<std::int32_t>(kFrameLengthSize) && ToldLength(frame.data()) != n &&
            server_.Options().frameError)
          server_.Options().frameError("ZVUsbSvr: eCMD_Data for pipe", frame.data(), n,
                                       ToldLength(frame.data()) -
                                           static_cast<std::int32_t>(kFrameLengthSize));
        std::lock_guard<std::mutex> a(adapterLock_);
        const std::int32_t r = AdapterRead();
        end = r != usbaccess::KV_USB_OK && r != usbaccess::KV_USB_PENDING;
      }
    }
    // The pipe's reader ends the connection; its adapter is closed there.
    if (end) End();
    lk.lock();
  }
}

}  // namespace usbsvr
