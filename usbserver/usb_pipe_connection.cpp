#include "usbserver/usb_pipe_connection.h"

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

// The length a frame's first two bytes tell for the whole frame.
std::int32_t ToldLength(const std::uint8_t* frame) {
  return static_cast<std::int32_t>(bytes::LoadBE16(frame)) + static_cast<std::int32_t>(kFrameLengthSize);
}

}  // namespace

UsbPipeConnection::UsbPipeConnection(ZVUsbSvr& server, platform::PipeHandle pipe)
    : server_(server), pipe_(pipe) {}

UsbPipeConnection::~UsbPipeConnection() { platform::ClosePipe(pipe_); }

void UsbPipeConnection::End() { platform::ShutdownPipe(pipe_); }

bool UsbPipeConnection::ChooseDriver() {
  usb_ = std::make_unique<comm::KV_USB>(comm::KvUsbBuild::kServer);
  if (usb_->Usb_Init(comm::eDV_WinUSB) == comm::KV_USB_OK) {
    driver_ = comm::eDV_WinUSB;
    server_.Trace("Found WinUSB-driver");
    return true;
  }
  usb_->Usb_Exit();
  if (usb_->Usb_Init(comm::eDV_DriverX) == comm::KV_USB_OK) {
    driver_ = comm::eDV_DriverX;
    server_.Trace("Found DriverX-driver");
    return true;
  }
  driver_ = comm::eDV_None;
  usb_->Usb_Exit();
  usb_.reset();
  server_.Trace("No driver found!");
  return false;
}

void UsbPipeConnection::Serve() {
  if (!ChooseDriver()) return;
  usb_->SetSink(this);
  pump_ = std::thread([this] { Pump(); });
  for (;;) {
    const std::int32_t n =
        platform::PipeRead(pipe_, receive_ + held_, kReceiveSize - held_, platform::kWaitForever);
    if (server_.Stopping()) {
      server_.Trace("Got exit command");
      break;
    }
    if (n <= 0) {
      server_.Trace("Exiting because of PipeBytesRead == 0");
      break;
    }
    held_ += static_cast<std::size_t>(n);
    if (!HandleHeld() || endAfterRead_) break;
  }
  {
    std::lock_guard<std::mutex> lk(pumpLock_);
    pumpStop_ = true;
  }
  pumpWake_.notify_all();
  pump_.join();
  CloseAdapter();
  usb_->SetSink(nullptr);
  usb_->Usb_CloseDriver();  // gives back endpoints kept after a disconnect
  usb_->Usb_Exit();
  usb_.reset();  // waits for the ends of its transfers
  server_.Trace("Ending PipeThread %d", server_.PipeThreads());
  if (holdsExclusive_ && server_.LeaveExclusive()) {
    // The holder is gone: the adapter is served again.
    server_.StartListener();
  }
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
  {
    std::lock_guard<std::mutex> lk(adapterLock_);
    if (connectCount_ > 0) {
      server_.Trace("Connection allready established");
      status = kStatusWrongState;
    } else if (usb_->InEndpointIndex() < 0 || usb_->OutEndpointIndex() < 0) {
      if (driver_ == comm::eDV_DriverX || driver_ == comm::eDV_WinUSB) {
        status = usb_->Usb_OpenDriver();
      } else {
        status = comm::KV_USB_ERR_NOT_AVAILABLE;
      }
      if (status != kStatusOk) {
        server_.Trace("Got no connection with error code %d", status);
      } else {
        connectCount_ = 1;
        server_.Trace("Got connection with EPIn %d and EPOut %d", usb_->InEndpointIndex(),
                      usb_->OutEndpointIndex());
      }
    } else {
      connectCount_ = 1;
      server_.Trace("Got connection with reused EPIn %d and EPOut %d", usb_->InEndpointIndex(),
                    usb_->OutEndpointIndex());
    }
  }
  if (status == kStatusOk && usb_->PendingReads() == 0 && !AdapterRead()) {
    server_.Trace("Got error from Usb_BulkRead");
  }
  SendStatus(wire::eCMD_ConnectResp, status);
}

void UsbPipeConnection::Disconnect() {
  std::int32_t status = kStatusOk;
  if (connectCount_ == 0) {
    server_.Trace("Connection not established, can't disconnect");
    status = kStatusWrongState;
  } else {
    if (driver_ == comm::eDV_DriverX || driver_ == comm::eDV_WinUSB) {
      server_.Trace("Must disconnect from USB with EPIn %d and EPOut %d", usb_->InEndpointIndex(),
                    usb_->OutEndpointIndex());
    } else {
      server_.Trace("Invalid driver type, can't disconnect");
      status = comm::KV_USB_ERR_NOT_AVAILABLE;
    }
    // The adapter stays open with its read armed for the next connect.
    connectCount_ = 0;
  }
  SendStatus(wire::eCMD_DisconnectResp, status);
}

void UsbPipeConnection::Data(const std::uint8_t* payload, std::uint32_t length) {
  if (connectCount_ == 0 || length == 0) return;
  if (!usb_->WaitWriteIdle(kDataWriteWaitMs))
    server_.Trace("Timeout in WaitForSingleObject with osWrite.hEvent in eCmdData");
  std::memcpy(adapterWrite_, payload, length);  // length is at most the payload maximum
  const auto n = static_cast<std::int32_t>(length);
  if (length >= kFrameLengthSize && ToldLength(adapterWrite_) != n &&
      server_.Options().frameError) {
    server_.Options().frameError("ZVUsbSvr: eCMD_Data from pipe", adapterWrite_, n,
                                 ToldLength(adapterWrite_) - static_cast<std::int32_t>(kFrameLengthSize));
  }
  server_.SpacedWrite([&] { return usb_->Usb_BulkWriteServer(adapterWrite_, n); });
  server_.TraceData(DataDirection::kDown, adapterWrite_, length, "Got %d bytes from pipe for EPOut %d",
                    n, usb_->OutEndpointIndex());
}

void UsbPipeConnection::StartExclusive() {
  if (!server_.EnterExclusive(this)) {
    SendStatus(wire::eCMD_StartExclusiveModeResp, kStatusWrongState);
    return;
  }
  holdsExclusive_ = true;
  SendStatus(wire::eCMD_StartExclusiveModeResp, kStatusOk);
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
  std::lock_guard<std::mutex> lk(sendLock_);
  const std::size_t size = wire::kPipeHead + length;
  wire::EncodeUsbPipeHead(answer_, command, length);
  if (length > 0) std::memcpy(answer_ + wire::kPipeHead, payload, length);
  server_.Trace("Sending %s with %d bytes to pipe", wire::UsbPipeCommandName(command),
                static_cast<int>(size));
  if (!platform::PipeWrite(pipe_, answer_, size, kPipeWriteWaitMs))
    server_.Trace("CheckWritePipe got Timeout in waiting for WriteEvent");
}

bool UsbPipeConnection::AdapterRead() {
  std::lock_guard<std::mutex> lk(adapterLock_);
  std::int32_t got = 0;
  const std::int32_t r = usb_->Usb_BulkRead(adapterRead_, kAdapterReadSize, &got);
  if (r != comm::KV_USB_OK && r != comm::KV_USB_PENDING) {
    server_.Trace("Got error %d from Usb_BulkRead", r);
    return false;
  }
  return true;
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
    usb_->ReadTaken();
    bool end = false;
    if (!server_.Exclusive()) {
      std::int32_t n = usb_->ReadTransferred();
      if (n <= 0 || n > kAdapterReadSize) {
        server_.Trace("Got %d bytes from Usb_BulkRead", n);
        end = true;
      } else {
        if (n >= static_cast<std::int32_t>(kFrameLengthSize) && ToldLength(adapterRead_) < n) {
          if (server_.Options().frameError)
            server_.Options().frameError(
                "ZVUsbSvr: eCMD_Data for pipe (correcting UsbBytesRead to L3Len)", adapterRead_,
                n, ToldLength(adapterRead_));
          n = ToldLength(adapterRead_);
        }
        WritePipeMessage(wire::eCMD_Data, adapterRead_, static_cast<std::uint32_t>(n));
        server_.TraceData(DataDirection::kUp, adapterRead_, static_cast<std::size_t>(n),
                          "Got %d bytes for pipe from EPIn %d", n, usb_->InEndpointIndex());
        if (n >= static_cast<std::int32_t>(kFrameLengthSize) && ToldLength(adapterRead_) != n &&
            server_.Options().frameError)
          server_.Options().frameError("ZVUsbSvr: eCMD_Data for pipe", adapterRead_, n,
                                       ToldLength(adapterRead_) -
                                           static_cast<std::int32_t>(kFrameLengthSize));
        end = !AdapterRead();
      }
    }
    // The pipe's reader ends the connection; its adapter is closed there.
    if (end) End();
    lk.lock();
  }
}

}  // namespace usbsvr
