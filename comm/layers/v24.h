// Layer 1 of the serial PC adapter's stack: one COM port. Opens and sets up
// the port, writes blocks through a ring of eight send slots, passes up what
// arrives as it comes, watches the modem lines, and offers the line-control
// operations of V24Common. One worker thread completes reads, writes and
// line events. Built by the device open below Seriell.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/framework/kv_thread.h"
#include "comm/layers/v24_common.h"
#include "params/layer_para_record.h"
#include "platform/event.h"
#include "platform/serial_port.h"

namespace comm {

// The entry of record 0x10001.
struct V24ParaEntry {
  std::uint32_t portIndex;  // COM number minus 1
  std::uint32_t bitRate;
  std::uint32_t parity;     // Windows codes
  std::uint32_t byteSize;
  std::uint32_t stopBits;   // Windows codes
  std::uint32_t handshake;  // 0 or 4 none, 1 RTS/CTS, 2 XON/XOFF, 5 DTR/DSR and RTS/CTS
  std::uint32_t flags;
};
static_assert(sizeof(V24ParaEntry) == 28);

// What the layer keeps of one port besides the port itself: its settings,
// the ring of blocks to write and the buffer of the read under way.
struct V24Port {
  static constexpr std::int32_t kRingSlots = 8;
  static constexpr std::int32_t kBlockSize = 4096;
  platform::SerialSettings settings;
  std::int32_t lineFlags;   // bit 0 DTR on, bit 1 RTS on
  std::uint32_t errorBits;  // the last ClearCommError result, masked
  std::uint32_t lastError;  // the last system error of an open or settings call
  std::uint8_t ring[kRingSlots][kBlockSize];
  std::int32_t ringLength[kRingSlots];
  std::int32_t state;  // 0 closed, 3 connected
  std::int32_t m_Head;
  std::int32_t m_Tail;
  std::int32_t used;  // blocks in the ring, so that a full ring differs from an empty one
  std::uint8_t receiveBuffer[kBlockSize];
};

class V24 : public V24Common, public KVThread {
 public:
  static constexpr std::int32_t kIndexCount = 1;
  static constexpr std::int32_t kBlockSize = V24Port::kBlockSize;
  static constexpr std::int32_t kRingSlots = V24Port::kRingSlots;
  static constexpr std::uint32_t kRecordSize = params::kLayerParaHeaderSize + sizeof(V24ParaEntry);
  static constexpr std::uint32_t kLineEvents = 0x1F0;
  static constexpr std::uint32_t kErrorMask = 0x11F;

  explicit V24(std::int32_t devNr);
  ~V24() override;

  trl::Result CallBack(std::int32_t index, std::int32_t event, void* data,
                       std::int32_t length) override;
  trl::Result Open() override;
  trl::Result Close() override;
  void TOF(std::int32_t index, std::int32_t kind) override;
  trl::Result Connect(std::int32_t index) override;
  trl::Result Disconnect(std::int32_t index) override;
  trl::Result Send(std::int32_t index, const void* data, std::int32_t length,
                   std::int32_t flag) override;
  trl::Result SetParas(const void* list, std::int32_t length) override;
  trl::Result DisconnectIntern(std::int32_t index) override;

  std::int32_t SetBaudRate(std::int32_t bitRate) override;
  std::int32_t Purge() override;
  std::int32_t SetSyncMode(std::int32_t on) override;
  std::int32_t GetSyncMode() override;
  std::int32_t ReadSync(void* buffer, std::int32_t length, std::int32_t timeoutMs) override;
  std::int32_t SetBreak() override;
  std::int32_t ClearBreak() override;
  std::int32_t SendBreak(std::int32_t ms) override;
  std::int32_t WaitForCarrier(std::int32_t timeoutMs) override;
  std::int32_t HangUpModem(std::int32_t count) override;
  std::int32_t SetHandshake() override;
  std::int32_t ClearError() override;
  std::uint32_t GetError() override;
  std::int32_t SetLineParams(std::int32_t bitRate, std::int32_t byteSize, std::int32_t parity,
                             std::int32_t stopBits) override;
  std::int32_t SetHandshakeType(std::int32_t type) override;
  std::uint32_t GetModemStatus() override;
  std::int32_t IsDsrOn() override;
  std::int32_t IsDcdOn() override;
  std::int32_t IsCtsOn() override;
  std::int32_t IsCtsDsrOn() override;
  std::int32_t SetDtr(std::int32_t on) override;
  std::int32_t SetRts(std::int32_t on) override;

  // Read-outs for tests and traces; device lock inside.
  struct Snapshot {
    V24ParaEntry entry;
    platform::SerialSettings settings;
    std::int32_t state, head, tail, used, lineFlags;
    std::uint32_t lastError;
    bool open;
  };
  Snapshot Read() const;

 protected:
  // The port behind the layer; tests put a fake in before Open.
  explicit V24(std::int32_t devNr, std::unique_ptr<platform::SerialPort> port);
  std::uint32_t ThreadFunc() override;

 private:
  void StopThread();
  void ClosePort();
  void ResetRing();
  void ApplyDtrRts();
  // Starts the write of the slot at the tail; false when it failed at once.
  bool WriteTail();
  void OnRead();
  void OnLine();
  void OnWrite();
  trl::Result Up(std::int32_t index, std::int32_t event, void* data, std::int32_t length);

  std::unique_ptr<platform::SerialPort> m_Port;

  std::uint8_t m_Collect[kBlockSize] = {};
  std::int32_t m_CollectCount = 0;
  bool m_SyncMode = false;
  platform::EventHandle m_SyncEvent = nullptr;

  params::LayerParaRecordHeader m_RecordHead{};
  V24ParaEntry m_Entry{};

  V24Port m_Ports[kIndexCount] = {};
};

}  // namespace comm
