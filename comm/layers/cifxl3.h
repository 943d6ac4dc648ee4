// Layer 3 of the cifX PROFIBUS board stack (device type 50): the FDL layer of
// the bus, spoken as cifX packets of the board's PROFIBUS data-link protocol
// through CifxL2 (channel reset, bus parameters written, data-link task
// started and stopped, SAPs, lifelist, data requests with a window of
// sixteen and the order of their confirmations checked). Built by the
// device open.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "comm/layers/fdl_board.h"
#include "comm/layers/zv.h"
#include "params/layer_para_record.h"

namespace comm {

// The entry of record 0x30008 has the layout of ZV's (offset 12 unused).
using CifxL3ParaEntry = ZVParaEntry;

class CifxL3 : public FdlBoard {
 public:
  static constexpr std::int32_t kPacketSize = 1596;
  static constexpr std::int32_t kHeaderSize = 40;
  static constexpr std::int32_t kDataSlots = 32;
  static constexpr std::int32_t kOtherSlot = 32;
  static constexpr std::int32_t kWindow = 16;
  static constexpr std::int32_t kLifeListRetries = 100;
  static constexpr std::uint32_t kLifeListRetryMs = 1;

  // Commands (requests; confirmations are request + 1).
  static constexpr std::uint32_t kStartDle = 258;
  static constexpr std::uint32_t kStopDle = 260;
  static constexpr std::uint32_t kDataReply = 270;
  static constexpr std::uint32_t kDataReplyInd = 272;
  static constexpr std::uint32_t kSapActivate = 288;
  static constexpr std::uint32_t kBusParameterSet = 294;
  static constexpr std::uint32_t kSapDeactivate = 296;
  static constexpr std::uint32_t kGetLifeList = 304;

  // States of confirmations.
  static constexpr std::uint32_t kStateNoResource = 0xC0060081;
  static constexpr std::uint32_t kStateNoSap = 0xC0060082;
  static constexpr std::uint32_t kStateNoReplyData = 0xC0060083;
  static constexpr std::uint32_t kStateNoStation = 0xC0060088;
  static constexpr std::uint32_t kStateSapAlreadyActive = 0xC006008E;
  static constexpr std::uint32_t kStateSapInUse = 0xC0060048;
  static constexpr std::uint32_t kStateLifeListBusy = 0xC006008C;

  explicit CifxL3(std::int32_t devNr);
  ~CifxL3() override;

  trl::Result CallBack(std::int32_t index, std::int32_t event, void* data,
                       std::int32_t length) override;
  trl::Result InitAdapter() override;
  trl::Result ExitAdapter() override;
  trl::Result GetLifeList(std::int32_t index, void* answer) override;
  trl::Result GetBusParas(std::int32_t index, void* answer) override;
  trl::Result SetParas(const void* list, std::int32_t length) override;

  // Read-out for tests; device lock inside.
  CifxL3ParaEntry Entry() const;

 protected:
  trl::Result SSapActivate(std::uint8_t sap) override;
  trl::Result SendSapDeactivate(std::uint8_t sap) override;
  trl::Result SendLifeListRequest() override;
  trl::Result SendDP(std::uint8_t slave, std::uint8_t dsap, const std::uint8_t* data,
                     std::int32_t n, std::int32_t flag) override;
  std::uint8_t LifeListCode(std::uint8_t code) const override;
  FdlBusConfig BusConfig() const override;
  bool ReadyCountsAsInRing() const override { return true; }
  bool LifeListInFlight() const override { return m_LifeListInFlight; }
  bool PatchesHStatus() const override { return false; }
  trl::Result SendSlot(std::int32_t slot) override;
  void BuildData(std::int32_t slot, const FdlConnEntry& conn, const RingEntry& entry) override;
  std::span<const std::uint8_t> SentData(std::int32_t slot) const override;
  void OnCrResend(std::int32_t index) override;

 private:
  struct Slot {
    std::array<std::uint8_t, kPacketSize> packet{};
    std::int32_t length = 0;
  };

  // A request in a slot: head, command and data; the id is stamped when it leaves.
  void Build(std::int32_t slot, std::uint32_t cmd, const std::uint8_t* data, std::uint32_t n);
  void FastAck(std::int32_t index);
  void WriteBusParas();
  void StartDLTask();
  void StopDLTask();
  void HandlePacket(const std::uint8_t* p, std::uint32_t dataLength);
  void OnDataConfirm(const std::uint8_t* p, std::uint32_t len, std::uint32_t state);
  void OnIndication(const std::uint8_t* p, std::uint32_t len, std::uint32_t state);
  void OnLifeListConfirm(const std::uint8_t* p, std::uint32_t len, std::uint32_t state);
  void ResetClassState() override;
  void LeaveBoard() override;
  // With flash parameters layer 2 closes the channel; else the data-link
  // task stops first (kPending; its confirmation closes the channel).
  trl::Result StopBoard() override;
  FdlBusSettings Settings() const;

  params::LayerParaRecordHeader m_RecordHead{};
  CifxL3ParaEntry m_Entry{};
  std::uint32_t m_PacketId = 0;
  bool m_LifeListInFlight = false;
  std::unique_ptr<std::array<Slot, kDataSlots + 1>> m_Slots;
};

}  // namespace comm
