// Layer 2 of the serial PC adapter's stack: carries the adapter frames of
// PCA as blocks of the 3964R point-to-point procedure (or 3964 without block
// check) over the COM port layer V24, and finds the adapter's bit rate.
// Built by the device open; driven by Send, V24's events and Tick.
#pragma once

#include <cstdint>

#include "comm/framework/layer.h"
#include "params/layer_para_record.h"

namespace comm {

class V24Common;

// The entry of record 0x20003; bytes 32 to 699 are not used.
struct SeriellParaEntry {
  std::uint32_t lineHandlingOff;
  std::int32_t startRate;
  std::int32_t lowestRate;
  std::uint32_t autoRate;
  std::uint32_t priority;
  std::int32_t currentRate;
  std::uint32_t flags;
  std::uint32_t procedure;
};
static_assert(sizeof(SeriellParaEntry) == 32);

// The states of the procedure, in the order the traces number them.
enum ProcessState : std::int32_t {
  ePS_Idle = 0,
  ePS_DLE1Send = 1,
  ePS_ReceivePacket = 2,
  ePS_DLE2Send = 3,
  ePS_WaitForDLE1 = 4,
  ePS_WaitForDLE2 = 5,
  ePS_DelayBeforeNAK = 6,
};

// The state and the two block buffers of one connection index.
struct SeriellIndexBlock {
  static constexpr std::int32_t kBufferSize = 4096;
  std::int32_t state;  // 0 closed, 3 connected
  std::uint8_t sendBuffer[kBufferSize];
  std::int32_t sendLength;
  std::uint8_t receiveBuffer[kBufferSize];
  std::int32_t receiveCount;
};

class Seriell : public Layer {
 public:
  static constexpr std::int32_t kIndexCount = 1;
  static constexpr std::int32_t kBlockSize = SeriellIndexBlock::kBufferSize;  // and the stuffed frame
  static constexpr std::uint32_t kEntrySize = 700;
  static constexpr std::uint32_t kRecordSize = params::kLayerParaHeaderSize + kEntrySize;
  static constexpr std::uint32_t kAnswerWaitMs = 4000;
  static constexpr std::uint32_t kCharWaitMs = 500;
  static constexpr std::uint32_t kSearchWaitMs = 500;
  static constexpr std::uint32_t kDelayBeforeNakMs = 500;
  static constexpr std::int32_t kAttempts = 6;
  static constexpr std::uint32_t kFlagHighPriority = 0x4000;
  // The length argument of the eWriteError that refuses a block because one
  // is still under way (its data is null): the block was not taken, the
  // sender may offer it again once the block under way has ended.
  static constexpr std::int32_t kSendRefused =
      static_cast<std::int32_t>(trl::TRL40_ERROR_NO_RESOURCES);

  static constexpr std::uint8_t kSTX = 0x02;
  static constexpr std::uint8_t kETX = 0x03;
  static constexpr std::uint8_t kDLE = 0x10;
  static constexpr std::uint8_t kNAK = 0x15;

  explicit Seriell(std::int32_t devNr);
  ~Seriell() override;

  trl::Result CallBack(std::int32_t index, std::int32_t event, void* data,
                       std::int32_t length) override;
  void Tick(bool flag) override;
  trl::Result Open() override;
  trl::Result Close() override;
  trl::Result DialUp() override;
  trl::Result HangUp() override;
  trl::Result Connect(std::int32_t index) override;
  trl::Result Disconnect(std::int32_t index) override;
  // data: a list of SendPiece, length: their number.
  trl::Result Send(std::int32_t index, const void* data, std::int32_t length,
                   std::int32_t flag) override;
  trl::Result SetParas(const void* list, std::int32_t length) override;

  // Read-outs for tests and traces; device lock inside.
  struct Snapshot {
    std::int32_t state;
    bool sendReq, receiving, searching;
    std::int32_t retries, currentRate, dialState;
    std::uint32_t timeout;
    SeriellParaEntry entry;
  };
  Snapshot Read() const;

 private:
  struct Input {
    std::int32_t event;
    const std::uint8_t* p;
    std::int32_t n;
    std::int32_t pos;
    bool Bytes() const { return event == eReadOK && p != nullptr && pos < n; }
  };

  void Process3964R(std::int32_t index, std::int32_t event, const std::uint8_t* data,
                    std::int32_t length);
  // Each handles input in its state; false when the rest of the input is done with.
  bool Idle(Input& in);
  bool DLE1Send(Input& in);
  bool ReceivePacket(Input& in);
  bool DLE2Send(Input& in);
  bool WaitForDLE1(Input& in);
  bool WaitForDLE2(Input& in);
  bool DelayBeforeNAK(Input& in);
  void DetectRate(std::uint8_t byte);
  void CheckTimeout();

  void StartBlock();       // STX for the own block
  void SendFrame();        // the stuffed block after the partner's DLE
  void RefuseReceived();   // NAK, idle
  void RetryOrFail(bool nakOnFail);
  void FailSend();         // eWriteError up with the block
  void SendChar(std::uint8_t c);
  void Arm(std::uint32_t ms);
  void Disarm();
  void SetRate(std::int32_t rate);
  void PurgePort();
  trl::Result Up(std::int32_t index, std::int32_t event, void* data, std::int32_t length);
  bool Highpriority() const;
  V24Common* Port() const;
  static std::int32_t StuffedSize(const std::uint8_t* p, std::int32_t n);

  params::LayerParaRecordHeader m_RecordHead{};
  SeriellParaEntry m_Entry{};

  SeriellIndexBlock m_Index[kIndexCount] = {};
  std::uint8_t m_Frame[kBlockSize] = {};

  bool m_boSendReq = false;
  bool m_Receiving = false;
  bool m_DleFlag = false;
  bool m_EtxFlag = false;
  std::uint8_t m_Bcc = 0;
  std::int32_t m_State = ePS_Idle;
  std::uint32_t m_TimerStart = 0;
  std::uint32_t m_Timeout = 0;
  std::int32_t m_Retries = 0;
  bool m_Searching = false;
  std::int32_t m_DialState = 0;
};

}  // namespace comm
