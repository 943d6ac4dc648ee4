// Layer 3 of the CIF PROFIBUS board stack (device type 38): the FDL layer of
// the bus, spoken as CIF board messages through CifL2 (bus parameters read,
// the board reset and written when they differ, SAPs, lifelist, data
// telegrams with a window of eight and the order of their answers checked).
// Built by the device open.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "comm/framework/mailbox.h"
#include "comm/layers/fdl_board.h"
#include "params/layer_para_record.h"

namespace comm {

#pragma pack(push, 1)
// The entry of record 0x30006, little-endian.
struct CifL3ParaEntry {
  std::uint32_t UseFlashParas;
  std::uint32_t HSA;
  std::uint32_t PGAdr;
  std::uint32_t reserved12;
  std::uint32_t reserved16;
  std::uint32_t MPIBaud;
  std::uint32_t Profil;
  std::uint32_t ttr;
  std::uint16_t tslot;
  std::uint16_t tmin;
  std::uint16_t tmax;
  std::uint16_t reserved38;
  std::uint8_t tset;
  std::uint8_t tquiet;
  std::uint8_t tgap;
  std::uint8_t retries;
  std::uint32_t Flags;
};
#pragma pack(pop)
static_assert(sizeof(CifL3ParaEntry) == 48);
static_assert(offsetof(CifL3ParaEntry, MPIBaud) == 20);
static_assert(offsetof(CifL3ParaEntry, tslot) == 32);
static_assert(offsetof(CifL3ParaEntry, tset) == 40);
static_assert(offsetof(CifL3ParaEntry, Flags) == 44);

class CifL3 : public FdlBoard {
 public:
  static constexpr std::int32_t kMessageSize = 288;
  static constexpr std::int32_t kDataSlots = 16;
  static constexpr std::int32_t kOtherSlot = 16;
  static constexpr std::int32_t kWindow = 8;
  // The mailbox message to CifL2 that resets the board: {20002, mode, 0, 0}.
  static constexpr std::uint32_t kMsgResetBoard = TRL_FIRST_LAYER_MESSAGE;
  static constexpr std::uint32_t kResetThenRead = 1;
  static constexpr std::uint32_t kResetThenWrite = 2;
  // Error of a bus parameter read that asks for the parameters to be written.
  static constexpr std::uint8_t kErrorWriteParas = 20;

  explicit CifL3(std::int32_t devNr);
  ~CifL3() override;

  trl::Result CallBack(std::int32_t index, std::int32_t event, void* data,
                       std::int32_t length) override;
  trl::Result InitAdapter() override;
  trl::Result ExitAdapter() override;
  trl::Result GetBusParas(std::int32_t index, void* answer) override;
  trl::Result SetParas(const void* list, std::int32_t length) override;

  // Read-out for tests; device lock inside.
  CifL3ParaEntry Entry() const;

 protected:
  trl::Result SSapActivate(std::uint8_t sap) override;
  trl::Result SendSapDeactivate(std::uint8_t sap) override;
  trl::Result SendLifeListRequest() override;
  trl::Result SendDP(std::uint8_t slave, std::uint8_t dsap, const std::uint8_t* data,
                     std::int32_t n, std::int32_t flag) override;
  std::uint8_t LifeListCode(std::uint8_t code) const override;
  FdlBusConfig BusConfig() const override;
  trl::Result SendSlot(std::int32_t slot) override;
  void BuildData(std::int32_t slot, const FdlConnEntry& conn, const RingEntry& entry) override;
  std::span<const std::uint8_t> SentData(std::int32_t slot) const override;
  void EmptySend() override { DrainRule(); }

 private:
  struct Slot {
    std::array<std::uint8_t, kMessageSize> msg{};
    std::int32_t length = 0;
  };

  void Build(std::int32_t slot, std::uint8_t receiver, std::uint8_t transmitter,
             std::uint8_t command, const std::uint8_t* data, std::int32_t n);
  void DrainRule();
  void ReadBusParas();
  void WriteBusParas();
  void ResetBoard(std::uint32_t mode);
  FdlBusSettings Settings() const;
  void HandleMessage(const std::uint8_t* m, std::int32_t n);
  void OnReadBusAnswer(const std::uint8_t* m, std::int32_t n);
  void OnDataAnswer(const std::uint8_t* m, std::int32_t n);
  void OnIndication(const std::uint8_t* m, std::int32_t n);
  void OnBoardReset(const void* data, std::int32_t length);

  params::LayerParaRecordHeader m_RecordHead{};
  CifL3ParaEntry m_Entry{};
  std::uint8_t m_MsgNr = 0;
  // The command of the request sent under each message number from slot 16
  // (0: the number went out last on a data slot): an answer counts when it
  // answers one of them, so a request sent behind another loses it no
  // confirmation.
  std::array<std::uint8_t, 256> m_Asked{};
  std::int32_t m_Reads = 0;
  std::array<std::uint8_t, kL2BusSize> m_BoardBus{};
  std::array<Slot, kDataSlots + 1> m_Slots{};
};

}  // namespace comm
