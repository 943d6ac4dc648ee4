// The USB transport layer: the lowest layer of the USB adapter's stack (under
// ZVPro). Carries one adapter frame per bulk transfer, or one frame per pipe
// message when the adapter is reached through the USB server, over the
// device access it owns; one worker thread turns completions into events for
// the layer above. Built by the device open.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "comm/framework/kv_thread.h"
#include "comm/framework/layer.h"
#include "usbaccess/usb_device_access.h"
#include "params/layer_para_record.h"
#include "wire/usb_pipe_message.h"

namespace comm {

// The layer's entry of record 0x20002: the adapter configured for the device.
struct UsbParaEntry {
  char usbName[64];  // zero-terminated serial number
  std::uint32_t reserved;
  std::uint32_t flags;
};
static_assert(sizeof(UsbParaEntry) == 72);

// What the layer keeps per connection index. All transfers use the block
// of index 0, the only one whose buffers are allocated. The buffers are
// shared with the device access, which keeps them until its last transfer
// has ended: a write or read may end after the layer has gone.
struct UsbIndexBlock {
  std::int32_t state = 0;  // USB::kStateClosed or USB::kStateConnected
  // The frame being sent; in remote mode behind the pipe message head.
  std::shared_ptr<std::uint8_t[]> sendBuffer;
  std::int32_t sendLength = 0;  // head included
  // The target of the read under way, and the bytes of the last one.
  std::shared_ptr<std::uint8_t[]> receiveBuffer;
  std::int32_t received = 0;
};

class USB : public Layer, public KVThread, public usbaccess::UsbCompletionSink {
 public:
  static constexpr std::int32_t kIndexCount = 1;
  // A frame of the adapter, or a pipe message in remote mode.
  static constexpr std::int32_t kBufferSize = static_cast<std::int32_t>(wire::kPipeMessageMax);
  static constexpr std::int32_t kPipeHeadSize = static_cast<std::int32_t>(wire::kPipeHead);
  static constexpr int kConnectTries = 10;
  static constexpr int kConnectTriesRemote = 1;
  static constexpr std::uint32_t kConnectRetryMs = 100;

  static constexpr std::int32_t kStateClosed = 0;
  static constexpr std::int32_t kStateConnected = 3;

  // Mailbox messages that stand for the access's read and write events.
  static constexpr std::uint32_t USB_READ_DONE = 20010;
  static constexpr std::uint32_t USB_WRITE_DONE = 20011;
  // Remote mode: room for the part of a message held from the last read
  // and a whole next read.
  static constexpr std::int32_t kJoinSize = 2 * kBufferSize;

  // Chooses the driver mode by trying remote, DriverX and WinUSB in turn;
  // without one the layer keeps no access and every connect fails. Then
  // starts the worker thread.
  USB(std::int32_t devNr, std::unique_ptr<usbaccess::UsbDeviceAccess> access);
  ~USB() override;

  trl::Result CallBack(std::int32_t index, std::int32_t event, void* data,
                       std::int32_t length) override;
  trl::Result Close() override;
  void TOF(std::int32_t index, std::int32_t kind) override;
  // 0 when the index is in use or the adapter opened and its first read
  // started; TRL40_ERROR_ADAPTER_NOT_FOUND when it cannot be opened.
  trl::Result Connect(std::int32_t index) override;
  trl::Result Disconnect(std::int32_t index) override;
  // data is a list of SendPiece, length their number; the outcome comes as
  // eWriteOK (from the thread) or eWriteError.
  trl::Result Send(std::int32_t index, const void* data, std::int32_t length,
                   std::int32_t flag) override;
  // Takes the record 0x20002 for idle indexes; the lowest layer passes the
  // list nowhere.
  trl::Result SetParas(const void* list, std::int32_t length) override;
  virtual trl::Result DisconnectIntern(std::int32_t index);

  void ReadCompleted() override;
  void WriteCompleted() override;

  // The chosen driver mode (eDV_None without access).
  std::int32_t DriverMode() const { return m_Mode; }
  std::int32_t State(std::int32_t index) const;
  // The index's entry of the layer's record copy.
  UsbParaEntry Entry(std::int32_t index) const;

 protected:
  std::uint32_t ThreadFunc() override;

 private:
  bool ValidIndex(std::int32_t index) const { return index >= 0 && index < kIndexCount; }
  // False when the read chain ends.
  bool ReadDone();
  // Passes up the complete pipe messages held; false on a length no
  // message can have.
  bool WalkPipeMessages();
  // Starts the next bulk read into the receive buffer.
  std::int32_t StartReadResult();

  std::unique_ptr<usbaccess::UsbDeviceAccess> m_Access;
  std::int32_t m_Mode = usbaccess::eDV_None;
  UsbIndexBlock m_Index[kIndexCount];
  params::LayerParaRecordHeader m_RecordHead{};
  UsbParaEntry m_Entries[kIndexCount] = {};
  // Remote mode: pipe message bytes held until their message is whole.
  // They belong to the server's byte stream, which goes on across a
  // disconnect and the next connect; only the stream's end drops them.
  std::unique_ptr<std::uint8_t[]> m_Joined;
  std::int32_t m_JoinedLength = 0;
  // The link a write's end belongs to: moved on at every open and close, so
  // that an end reported on an earlier link (or while closed) confirms
  // nothing of the link open now. Read by the access's threads unlocked.
  std::atomic<std::uint32_t> m_LinkGeneration{0};
  // The open and first read of a connect, under the device lock.
  trl::Result ConnectOpened(std::int32_t index);
};

}  // namespace comm
