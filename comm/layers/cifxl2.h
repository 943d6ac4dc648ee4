// The lowest layer of the cifX PROFIBUS board stack (device type 50): loads
// the board driver library "CIFX32DLL", opens and checks the board's channel
// on the first connect, and moves whole cifX packets between CifxL3 and the
// channel's mailboxes on a worker thread woken by the driver's receive
// notification, by Send and by a periodic timer. Built by the device open.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "comm/layers/board_l2.h"
#include "params/layer_para_record.h"
#include "platform/event.h"
#include "platform/periodic_timer.h"

namespace comm {

#pragma pack(push, 1)
// The entry of record 0x20007.
struct CifxL2ParaEntry {
  std::uint32_t board;
  std::uint32_t channel;
  std::uint32_t flags;  // kept, not used
};
#pragma pack(pop)
static_assert(sizeof(CifxL2ParaEntry) == 12);

// What CifxL3 asks of its layer 2 beyond the Layer operations; a test's
// fake layer 2 implements it too.
class CifxChannelReset {
 public:
  virtual ~CifxChannelReset() = default;
  // Resets the board's channel (mode 2); the worker leaves the channel alone meanwhile.
  virtual trl::Result ResetChannel() = 0;
};

class CifxL2 : public BoardL2, public CifxChannelReset {
 public:
  static constexpr std::int32_t kPacketSize = 1596;
  static constexpr std::int32_t kHeaderSize = 40;
  static constexpr std::int32_t kLenAt = 16;  // ulLen in the header
  static constexpr std::int32_t kRingSlots = 16;
  static constexpr std::int32_t kChannelInfoSize = 164;
  static constexpr std::uint32_t kNoPacket = 0x800C0019;
  static constexpr std::uint32_t kNotifyRxFull = 1;
  static constexpr std::uint32_t kNotifyTxEmpty = 2;
  static constexpr std::uint32_t kResetMode = 2;
  static constexpr std::uint32_t kResetTimeoutMs = 10000;
  static constexpr std::uint32_t kPutTimeoutMs = 500;
  static constexpr std::uint32_t kTimerMs = 10;      // with the notification
  static constexpr std::uint32_t kFallbackMs = 1;    // without it
  static constexpr std::int32_t kTicksPerPoll = 5;   // with the notification

  explicit CifxL2(std::int32_t devNr);
  ~CifxL2() override;

  trl::Result Connect(std::int32_t index) override;
  trl::Result Disconnect(std::int32_t index) override;
  trl::Result Send(std::int32_t index, const void* data, std::int32_t length,
                   std::int32_t flag) override;
  trl::Result SetParas(const void* list, std::int32_t length) override;
  trl::Result ResetChannel() override;

  // Read-outs for tests.
  bool HoldsDriver() const { return m_HoldsDriver; }
  std::int32_t Queued() const { return m_Queued.load(); }
  bool NotificationOn() const;
  std::uint32_t TimerPeriod() const;  // 0 while none runs
  static std::int32_t DriverUseCount();

  // Called by the driver on its own thread.
  void OnNotification(std::uint32_t notification);

 protected:
  std::uint32_t ThreadFunc() override;

 private:
  struct IndexState {
    platform::EventHandle timerEvent = nullptr;
    platform::EventHandle receiveEvent = nullptr;
    platform::EventHandle sendEvent = nullptr;
    platform::TimerId timer = 0;
    std::uint32_t timerPeriod = 0;
    std::array<std::array<std::uint8_t, kPacketSize>, kRingSlots> ring{};
    std::array<std::uint32_t, kRingSlots> lengths{};
    std::int32_t write = 0;
    std::int32_t read = 0;
    std::array<std::uint8_t, kPacketSize> receive{};
    std::uint32_t receiveLength = 0;
    std::uint32_t receiveCount = 0;
    std::uint32_t sendCount = 0;
    bool notificationOn = false;
  };

  bool LoadDriver();
  void ReleaseDriver();
  // Closes the channel of a connection that ends: timer (handed back to be
  // stopped outside the lock), notification, channel.
  platform::TimerId CloseChannel();
  // The receive pass over the channel the worker saw open.
  void Receive(void* chan);
  void HandOver();
  const char* ErrorText(std::uint32_t error, char* buffer, std::size_t size) const;
  void TracePacket(const std::uint8_t* packet, std::uint32_t length, bool in) const;
  void TraceFlags(void* chan);

  void* m_Driver = nullptr;
  void* m_Channel = nullptr;
  char m_BoardName[32] = {};
  std::atomic<bool> m_ResetRunning{false};
  params::LayerParaRecordHeader m_RecordHead{};
  CifxL2ParaEntry m_Entry{};
  std::unique_ptr<IndexState> m_Index;
  std::atomic<std::int32_t> m_Queued{0};
  platform::EventHandle m_MailEvent = nullptr;
  bool m_HoldsDriver = false;
};

}  // namespace comm
