// The lowest layer of the Softing PROFIBUS board stack (device type 37): the
// board driver's device file "\\.\PROFIBUS\Board<n>\Pb0\Service", opened
// twice, configured with one control request and read with one overlapped
// read at a time on a worker thread; each read is one driver message for
// SoftingL3, each Send one write. Built by the device open.
#pragma once

#include <array>
#include <cstdint>

#include "comm/layers/board_l2.h"
#include "params/layer_para_record.h"
#include "platform/device_file.h"
#include "platform/event.h"

namespace comm {

#pragma pack(push, 1)
// The entry of record 0x20005.
struct SoftingL2ParaEntry {
  std::uint32_t board;
  std::uint32_t flags;  // kept, not used
};
#pragma pack(pop)
static_assert(sizeof(SoftingL2ParaEntry) == 8);

class SoftingL2 : public BoardL2 {
 public:
  static constexpr std::int32_t kBufferSize = 264;
  static constexpr std::uint32_t kControlCode = 0x80006020;
  static constexpr std::uint32_t kControlAll = 0xFFFFFFFF;
  static constexpr std::uint32_t kControlTimeoutMs = 2000;
  static constexpr std::uint32_t kControlWaitMs = 2000;
  static constexpr std::uint32_t kWriteWaitMs = 2000;
  // The driver takes no parallel request yet: the write is repeated.
  static constexpr std::uint32_t kStatusNoParallel = 0xE0000016;
  static constexpr std::uint32_t kRetryMs = 1;
  // How long a write is repeated before it fails and the board is closed.
  static constexpr std::uint32_t kRetryLimitMs = 2000;
  static constexpr std::uint32_t kOpenWaitMs = 10000;

  explicit SoftingL2(std::int32_t devNr);
  ~SoftingL2() override;

  trl::Result Connect(std::int32_t index) override;
  trl::Result Disconnect(std::int32_t index) override;
  trl::Result Send(std::int32_t index, const void* data, std::int32_t length,
                   std::int32_t flag) override;
  trl::Result SetParas(const void* list, std::int32_t length) override;

  // Read-outs for tests; device lock inside.
  bool BoardOpen() const;
  std::uint32_t BoardNumber() const;

 protected:
  std::uint32_t ThreadFunc() override;
  void TraceRead(const void* data, std::int32_t length) override;

 private:
  struct IndexState {
    platform::DeviceFileHandle read = nullptr;
    platform::DeviceFileHandle write = nullptr;
    platform::DeviceOp writeOp;
    platform::DeviceOp controlOp;
    platform::EventHandle writeEvent = nullptr;
    platform::EventHandle controlEvent = nullptr;
    platform::DeviceOp readOp;
    platform::EventHandle readEvent = nullptr;
    std::array<std::uint8_t, kBufferSize> buffer{};
    std::uint32_t bytesRead = 0;
    bool reading = false;  // a read is under way
  };

  // Cancels and closes both device file handles at once, whatever the
  // users (device lock held).
  void CloseDeviceFiles();
  // Starts the next read (device lock held): kDeviceOk with bytes read at
  // once, kDevicePending, or the error.
  std::uint32_t StartRead();
  // Delivers completed reads and starts the next ones until one is pending
  // or the reading ends (worker thread).
  void Deliver();
  void Closed(const char* text, std::uint32_t error);
  std::uint32_t Micros() const;

  params::LayerParaRecordHeader m_RecordHead{};
  SoftingL2ParaEntry m_Entry{};
  IndexState m_Index;
  std::array<std::uint8_t, kBufferSize> m_Join{};  // several pieces of one Send
  platform::EventHandle m_MailEvent = nullptr;
};

}  // namespace comm
