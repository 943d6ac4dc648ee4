// Layer 3 of the first-generation Ethernet adapter's stacks (device types 34
// and 49): the FDL layer of the bus, spoken as ZV frames over one TCP
// connection to the adapter (identify, firmware and bus-parameter start-up,
// SAPs, lifelist, data frames with a window of one). Built by the device open.
#pragma once

#include <array>
#include <cstdint>

#include "comm/layers/fdl_family.h"
#include "params/layer_para_record.h"
#include "wire/zv_frame_header.h"

namespace comm {

#pragma pack(push, 1)
// The entry of record 0x30001, little-endian.
struct ZVParaEntry {
  std::uint32_t UseFlashParas;
  std::uint32_t HSA;
  std::uint32_t PGAdr;
  std::uint32_t SingleMaster;
  std::uint32_t MPIBaud;
  std::uint32_t Profil;
  std::uint32_t ttr;
  std::uint16_t tslot;
  std::uint16_t tmin;
  std::uint16_t tmax;
  std::uint16_t reserved34;
  std::uint8_t tset;
  std::uint8_t tquiet;
  std::uint8_t tgap;
  std::uint8_t retries;
  std::uint32_t Flags;
};
#pragma pack(pop)
static_assert(sizeof(ZVParaEntry) == 44);
static_assert(offsetof(ZVParaEntry, Profil) == 20);
static_assert(offsetof(ZVParaEntry, tslot) == 28);
static_assert(offsetof(ZVParaEntry, tset) == 36);
static_assert(offsetof(ZVParaEntry, retries) == 39);
static_assert(offsetof(ZVParaEntry, Flags) == 40);

// The frames on the adapter's TCP connection (ZVFrame): the 8-byte head of
// wire/zv_frame_header.h, then per command the bytes below.
struct ZVFrame {
  // Commands of the FDL task and of the adapter's system task.
  static constexpr std::uint8_t kCmdData = 0x82;
  static constexpr std::uint8_t kCmdLifeList = 0x96;
  static constexpr std::uint8_t kCmdSapActivate = 0x97;
  static constexpr std::uint8_t kCmdSapDeactivate = 0x9A;
  static constexpr std::uint8_t kCmdWriteBusParas = 0xF2;
  static constexpr std::uint8_t kCmdSystem = 0x01;
  static constexpr std::uint8_t kCmdReadBusParas = 0x04;
  static constexpr std::uint8_t kIndication = 0x00;
  static constexpr std::uint8_t kIndicationData = 0xC2;
  static constexpr std::uint8_t kSapAll = 0xFF;

  // Offsets inside frames (from the head's first byte).
  static constexpr std::int32_t kHead = static_cast<std::int32_t>(wire::kZVHeaderSize);
  static constexpr std::int32_t kDataCount = 12;
  static constexpr std::int32_t kDataBytes = 13;
  static constexpr std::int32_t kDataHead = 5;  // SSAP, DSAP, station, flag, n
  static constexpr std::int32_t kAnswerSap = 8;
  static constexpr std::int32_t kAnswerStatus = 12;
  static constexpr std::int32_t kAnswerCount = 13;
  static constexpr std::int32_t kAnswerBytes = 14;
  static constexpr std::int32_t kStatusOnlyLength = 5;
  static constexpr std::int32_t kIndLocalSap = 8;
  static constexpr std::int32_t kIndRemoteSap = 9;
  static constexpr std::int32_t kIndStation = 10;
  static constexpr std::int32_t kIndCount = 14;
  static constexpr std::int32_t kIndBytes = 15;
  static constexpr std::int32_t kLifeListBytes = 16;
  static constexpr std::int32_t kLifeListHead = 8;
  static constexpr std::int32_t kSapConfirmStatus = 9;
};

class ZV : public FdlFamily {
 public:
  static constexpr std::uint32_t kRecordSize = params::kLayerParaHeaderSize + sizeof(ZVParaEntry);
  static constexpr std::int32_t kFrameSize = 288;
  static constexpr std::int32_t kSlotData = 0;
  static constexpr std::int32_t kSlotSystem = 1;
  static constexpr std::int32_t kSlotFastAck = 2;
  static constexpr std::int32_t kSlots = 3;
  static constexpr std::int32_t kCrRetryLimit = 500;
  static constexpr std::uint32_t kCrRepeatMs = 100;
  static constexpr std::uint32_t kWRepeatMs = 20;
  static constexpr std::int32_t kAdapterInfoSize = 16;
  static constexpr std::int32_t kFirstMasterSap = 20;
  static constexpr std::int32_t kLastMasterSap = 47;
  static constexpr std::int32_t kSapCount = 4;
  // System requests that may wait for their answers at once (several
  // connects activate SAPs while a lifelist request is out).
  static constexpr std::int32_t kSystemInFlight = 16;
  // Frames handed down during one receive pass leave together, up to this
  // many bytes at a time.
  static constexpr std::int32_t kBatchSize = 4 * kFrameSize;

  // Start-up waits of the Part, in ms; tests shorten them.
  struct Waits {
    std::uint32_t reconnect = 1000;  // after sub-command 1, before reopening
    std::uint32_t afterWrite = 100;  // after the bus parameters were written
    std::uint32_t sapZero = 10;      // after SAP 0 (flag bit 15)
  };

  // Pending system sub-commands of the start-up.
  static constexpr std::int32_t kSubIdentify = 15;
  static constexpr std::int32_t kSubVariant = 5;
  static constexpr std::int32_t kSubVersion = 4;
  static constexpr std::int32_t kSubRestart = 1;

  explicit ZV(std::int32_t devNr);
  ~ZV() override;

  trl::Result CallBack(std::int32_t index, std::int32_t event, void* data,
                       std::int32_t length) override;
  void Tick(bool flag) override;
  trl::Result InitAdapter() override;
  trl::Result ExitAdapter() override;
  trl::Result GetBusParas(std::int32_t index, void* answer) override;
  trl::Result GetAdapterInfo(void* buffer, std::int32_t* length) override;
  trl::Result SetParas(const void* list, std::int32_t length) override;
  void TOF(std::int32_t index, std::int32_t kind) override;

  void SetWaits(const Waits& waits);
  // Read-outs for tests; device lock inside.
  ZVParaEntry Entry() const;
  std::uint8_t MessageNumber() const;
  std::int32_t Outstanding() const;
  bool Variant50() const;
  bool NewFirmware() const;

 protected:
  trl::Result SSapActivate(std::uint8_t sap) override;
  trl::Result SendSapDeactivate(std::uint8_t sap) override;
  trl::Result SendLifeListRequest() override;
  trl::Result SendDP(std::uint8_t slave, std::uint8_t dsap, const std::uint8_t* data,
                     std::int32_t n, std::int32_t flag) override;
  trl::Result MasterConnect(std::int32_t index) override;
  void OnSapInUse(std::int32_t entry, std::uint8_t sap) override;
  std::uint8_t LifeListCode(std::uint8_t code) const override;
  FdlBusConfig BusConfig() const override;
  void ResetWindow() override;
  std::int32_t CrRetryLimit() const override { return kCrRetryLimit; }
  void EmptySend() override { FastAckRule(); }
  bool WindowHasRoom() const override { return m_Outstanding == 0; }
  trl::Result SendL4Buff() override;

 private:
  struct FrameSlot {
    std::int32_t owner = -1;
    std::uint32_t generation = 0;  // of the owner's index when it was sent
    std::array<std::uint8_t, kFrameSize> frame{};
    std::int32_t length = 0;
  };
  // A system request sent and not yet answered: its number and command.
  struct SystemRequest {
    std::uint8_t number = 0;
    std::uint8_t command = 0;
    bool waiting = false;
  };

  // One frame in a slot: head, command and payload; the number is stamped
  // when it leaves.
  void BuildFrame(std::int32_t slot, std::uint8_t receiver, std::uint8_t command,
                  const std::uint8_t* data, std::int32_t n);
  trl::Result SendFrame(std::int32_t slot);
  // True (and forgotten) when a system request with this number and
  // command waits for its answer.
  bool TakeSystemAnswer(std::uint8_t number, std::uint8_t command);
  // Hands a frame down, or gathers it for the end of the receive pass. A
  // frame that nothing waits for (the Fast ACK: it gets no answer) may leave
  // after the callers that the pass woke.
  trl::Result Down(const std::uint8_t* frame, std::int32_t length, bool awaited = true);
  // Hands the frames gathered so far down as one message (device lock held).
  void FlushBatch();
  // The end of a receive pass: Fast ACKs alone leave once the pass's
  // wake-ups are made, anything else at once.
  void EndBatch();
  // The Fast ACKs deferred past the pass, handed down after its wake-ups.
  static void FlushDeferred(void* layer, std::uintptr_t, std::uintptr_t);
  trl::Result SendSystem(std::uint8_t sub);
  void FastAckRule();
  // Frames, one by one; true when the pass must stop (the connection was
  // renewed under it).
  bool HandleFrame(const std::uint8_t* f, std::int32_t total);
  bool OnSystemAnswer(const std::uint8_t* f, std::int32_t n);
  void OnBusParasAnswer(const std::uint8_t* f, std::int32_t n);
  void OnDataAnswer(const std::uint8_t* f, std::int32_t n);
  void OnIndication(const std::uint8_t* f, std::int32_t n);
  void OnWriteConfirm(const std::uint8_t* f);
  // Start-up steps.
  void AdoptBusParas(std::uint16_t baudCode);
  bool BusParasEqual() const;
  FdlBusSettings Settings() const;
  void WriteBusParas();
  void StartUpDone(trl::Result result);
  // The last user's stop also ends a pending restart and sends what is
  // gathered before the link closes.
  trl::Result StopBoard() override;
  void SapZeroWait() override;
  void Wait(std::uint32_t ms);
  void ResetClassState() override;
  // The link is gone with the adapter up: closes it, resets, eClosedError up.
  trl::Result LinkLost(void* data, std::int32_t length);
  std::int32_t AdapterType() const;

  params::LayerParaRecordHeader m_RecordHead{};
  ZVParaEntry m_Entry{};
  std::uint8_t m_MsgNr = 0;
  bool m_ReconnectPending = false;
  // Set while InitAdapter opens the link: a refusal then is its own result.
  bool m_OpeningLink = false;
  bool m_NewFirmware = false;
  bool m_Variant50 = false;
  std::array<std::uint8_t, 32> m_Ident{};
  std::array<std::uint8_t, 6> m_Sub5{};
  std::array<std::uint8_t, 32> m_Version{};
  // The adapter's bus parameters: frame bytes 12 to 38 of its answer.
  std::array<std::uint8_t, 27> m_AdapterBus{};
  std::array<FrameSlot, kSlots> m_Slots{};
  // The system slot's frames in flight; when more are sent than it holds,
  // the oldest is forgotten.
  std::array<SystemRequest, kSystemInFlight> m_SystemInFlight{};
  std::int32_t m_SystemNext = 0;
  std::int32_t m_Outstanding = 0;
  Waits m_Waits{};
  // While a receive pass runs, the frames it and the layers above send (Fast
  // ACKs, a confirmation, the next data frame) wait here in their order and
  // leave in one write when it ends: one system call and one segment for the
  // adapter instead of one each. Anything that must follow them on the wire
  // or in time (a close, a connect, a pause) sends them first.
  std::array<std::uint8_t, kBatchSize> m_Batch{};
  std::int32_t m_BatchLength = 0;
  bool m_Batching = false;
  // The batch holds a frame that an answer or a caller waits for.
  bool m_BatchAwaited = false;
  // A batch of Fast ACKs waits for the end of the pass's wake-ups (see
  // EndBatch); whatever goes down before that sends it first.
  bool m_FlushDeferred = false;
};

}  // namespace comm
