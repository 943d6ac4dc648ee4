// The lowest layer of the CIF PROFIBUS board stack (device type 38): loads
// the board driver library "CIF32DLL", checks and opens the board on the
// first connect, and moves whole board messages between CifL3 and the
// board's mailboxes on a worker thread woken every millisecond. Built by the
// device open.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "comm/layers/board_l2.h"
#include "params/layer_para_record.h"
#include "platform/event.h"
#include "platform/periodic_timer.h"

namespace comm {

#pragma pack(push, 1)
// The entry of record 0x20004.
struct CifL2ParaEntry {
  std::uint32_t board;
  std::uint32_t flags;  // kept, not used
};
#pragma pack(pop)
static_assert(sizeof(CifL2ParaEntry) == 8);

class CifL2 : public BoardL2 {
 public:
  static constexpr std::int32_t kMessageSize = 288;
  static constexpr std::int32_t kRingSlots = 4;
  static constexpr std::int32_t kLengthAt = 2;  // the data length byte of a message
  static constexpr std::int32_t kHeadSize = 8;
  // Mailbox messages the worker thread understands.
  static constexpr std::uint32_t kMsgResetBoard = TRL_FIRST_LAYER_MESSAGE;  // a = reset mode
  static constexpr std::uint32_t kMsgWake = TRL_FIRST_LAYER_MESSAGE + 1;
  static constexpr std::uint32_t kResetTimeoutMs = 10000;
  static constexpr std::uint32_t kTickMs = 1;
  // The firmware the board must carry at least: A × 1000 + B of "VAA.BBB".
  static constexpr std::int32_t kMinFirmware = 1060;

  explicit CifL2(std::int32_t devNr);
  ~CifL2() override;

  trl::Result Connect(std::int32_t index) override;
  trl::Result Disconnect(std::int32_t index) override;
  trl::Result Send(std::int32_t index, const void* data, std::int32_t length,
                   std::int32_t flag) override;
  trl::Result SetParas(const void* list, std::int32_t length) override;

  // Read-outs for tests.
  bool HoldsDriver() const { return m_HoldsDriver; }
  std::int32_t Queued() const;
  bool TimerRunning() const;
  // Objects that hold the driver, process-wide.
  static std::int32_t DriverUseCount();

 protected:
  std::uint32_t ThreadFunc() override;

 private:
  struct IndexState {
    platform::EventHandle wake = nullptr;
    platform::TimerId timer = 0;
    std::array<std::array<std::uint8_t, kMessageSize>, kRingSlots> ring{};
    std::array<std::uint32_t, kRingSlots> lengths{};
    std::int32_t write = 0;
    std::int32_t read = 0;
    std::int32_t queued = 0;
    std::array<std::uint8_t, kMessageSize> receive{};
    std::uint32_t receiveLength = 0;
  };

  bool LoadDriver();
  void ReleaseDriver();
  // The board check of Connect; 0 or the failure.
  trl::Result CheckBoard(std::uint16_t board);
  // One poll of the board's mailboxes (worker thread).
  void Poll(std::uint16_t board);
  // Hands the oldest queued message to the board; false when it stays.
  bool PutOne(std::uint16_t board);
  void HandleMailbox(std::uint16_t board, bool& quit);
  std::uint16_t Board() const { return static_cast<std::uint16_t>(m_Entry.board & 0xFFFF); }

  params::LayerParaRecordHeader m_RecordHead{};
  CifL2ParaEntry m_Entry{};
  IndexState m_Index;
  std::array<std::uint8_t, kMessageSize> m_Written{};  // the message of the last eWriteOK
  platform::EventHandle m_MailEvent = nullptr;
  bool m_HoldsDriver = false;
};

}  // namespace comm
