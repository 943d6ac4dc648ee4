// Layer 3 of the PRO adapters (device types 35 and 36): logs in to the
// adapter with the bus parameters, asks it for the lifelist, the directly
// attached PLC and the bus parameters, and carries the FDL telegrams of the
// S7 layer above between its connection indexes and the stations on the bus
// behind the adapter. Its lower layer (TCPIP or USB) delivers whole or split
// frames; nothing here depends on which. Built by the device open.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/framework/layer.h"
#include "comm/layers/zvpro_frame.h"
#include "params/layer_para_record.h"

namespace comm {

class ZVPro : public Layer {
 public:
  static constexpr std::int32_t kIndexCount = 16;
  static constexpr std::int32_t kRingSlots = 64;
  static constexpr std::int32_t ZVPRO_MAX_L2_CREDITS = 1;
  static constexpr std::uint32_t kRecordSize =
      params::kLayerParaHeaderSize + sizeof(ZVProParaEntry);
  static constexpr std::int32_t kStations = 128;
  // Lifelist status bytes.
  static constexpr std::uint8_t kStationUnknown = 0x10;
  static constexpr std::uint8_t kStationPassive = 0x00;
  static constexpr std::uint8_t kStationReady = 0x20;  // master, not yet in the ring
  static constexpr std::uint8_t kStationMaster = 0x30;
  // Send flags: bit 0 high priority, bit 1 the adapter runs the transport;
  // 4, 8 and 9 mark frames built whole (DP and SRD).
  static constexpr std::int32_t kFlagHigh = 0x01;
  static constexpr std::int32_t kFlagWhole = 0x02;
  static constexpr std::int32_t kFlagDP = 0x04;
  static constexpr std::int32_t kFlagSRD = 0x08;
  static constexpr std::int32_t kFlagsBuilt = 0x0C;
  // Connect tries: lifelist requests for a station not yet seen.
  static constexpr std::int32_t kLifeListTries = 8;
  static constexpr std::int32_t kLifeListTriesPPI = 2;
  static constexpr std::uint32_t kLifeListPauseMs = 50;

  explicit ZVPro(std::int32_t devNr);
  ~ZVPro() override;

  trl::Result CallBack(std::int32_t index, std::int32_t event, void* data,
                       std::int32_t length) override;
  trl::Result InitAdapter() override;
  trl::Result ExitAdapter() override;
  void TOF(std::int32_t index, std::int32_t kind) override;
  trl::Result GetDirectPLC(std::int32_t index, void* answer) override;
  trl::Result GetLifeList(std::int32_t index, void* answer) override;
  trl::Result GetBusParas(std::int32_t index, void* answer) override;
  trl::Result ReadSlaveDiagnosis(std::int32_t station, void* data) override;
  trl::Result SetSlaveAddress(std::int32_t station, void* data) override;
  trl::Result ActivateSAP(std::int32_t index, std::int32_t sap, void* data) override;
  trl::Result DeactivateSAP(std::int32_t index, std::int32_t sap) override;
  trl::Result FuncSRD(std::int32_t index, void* data, std::int32_t length) override;
  trl::Result Connect(std::int32_t index) override;
  trl::Result SetConnParas(std::int32_t index, std::int32_t station, std::int32_t rack,
                           std::int32_t slot, std::int32_t connType, std::int32_t callingTsap,
                           std::intptr_t valueA, std::int32_t valueB) override;
  trl::Result Disconnect(std::int32_t index) override;
  trl::Result Send(std::int32_t index, const void* data, std::int32_t length,
                   std::int32_t flag) override;
  trl::Result SetParas(const void* list, std::int32_t length) override;
  virtual trl::Result DisconnectIntern(std::int32_t index);

  // Takes one frame from the front of the bytes: the bytes consumed (0 while
  // the frame is not whole), or a negative result when the link was dropped
  // for a framing error. Device lock inside.
  std::int32_t CheckPacket(const std::uint8_t* p, std::int32_t n);

  // Read-outs for tests; device lock inside.
  struct Counters {
    std::int32_t linkUse, loggedIn, waiting, l2Used, llCounter;
  };
  Counters Read() const;
  struct ConnView {
    std::int32_t station, mode;
    std::uint8_t localSap, remoteSap;
    bool waiting;
    std::int32_t activations;
  };
  ConnView Conn(std::int32_t index) const;
  std::uint8_t LifeListEntry(std::int32_t station) const;
  ZVProParaEntry Entry() const;

 private:
  static constexpr std::uint32_t kEntryFlagAdvancedPPI = 0x02;
  static constexpr std::uint8_t kDisconnectByte = 0x80;  // S7PG's DR, and a refusal
  static constexpr std::uint8_t kDpSap = 0x3E;           // the DP services' own SAP

  struct ConnState {
    std::int32_t station = 0;
    std::int32_t rack = 0;
    std::int32_t slot = 0;
    std::uint8_t localSap = 0;
    std::uint8_t remoteSap = 0;  // 0xFF: a SAP activated for SRD
    std::int32_t mode = 0;
    bool waiting = false;  // boConnectIndex: the connect waits for a lifelist
    // The SAP table entry: the SAP in use and its activation count.
    std::uint8_t tableSap = 0;
    std::int32_t activations = 0;
    // Counted up whenever the index's connection ends (DisconnectIntern),
    // so that the frames it left in the ring are told from the next one's.
    std::uint32_t generation = 0;
  };
  struct RingSlot {
    std::uint8_t bytes[ZVProFrame::kFdlHead + ZVProFrame::kMaxData];
    std::int32_t length;  // of the data (whole: of the frame)
    std::int32_t index;   // connection index, or outside 0..15 for adapter commands
    std::int32_t flags;
    bool whole;  // built whole: no FDL head goes in front
    // The connection the frame was sent on, and where it was addressed then.
    std::uint32_t generation;
    std::uint8_t station, localSap, remoteSap;
  };

  bool ValidIndex(std::int32_t index) const { return index >= 0 && index < kIndexCount; }
  trl::Result Up(std::int32_t index, std::int32_t event, void* data, std::int32_t length);
  trl::Result UpBlock(std::int32_t index, std::int32_t event, std::uint16_t kind,
                      trl::Result result, const std::uint8_t* data = nullptr,
                      std::size_t length = 0);
  std::int32_t Ppi() const;  // 0, or 2 (PPI) / 3 (advanced PPI)

  // Frames.
  trl::Result SendCommand(std::uint8_t command);
  trl::Result SendLifeList(bool fromConnect);
  void DrainRing();
  // Whether a ring slot's frame belongs to a connection that has ended.
  bool Ended(const RingSlot& slot) const;
  trl::Result SendBuff(const std::uint8_t* frame, std::int32_t length);
  void OnWriteOK(const std::uint8_t* data, std::int32_t length);
  std::int32_t Receive(const std::uint8_t* p, std::int32_t n);
  void OnAnswer(const std::uint8_t* p, std::size_t n);
  void FramingError(const std::uint8_t* p, std::int32_t n, std::int32_t frame);
  void ResetAll();
  void LogFrame(const char* what, const std::uint8_t* p, std::size_t n) const;
  void LogReceiveError(const std::uint8_t* p, std::int32_t n) const;

  // Connections and FDL services.
  trl::Result MasterConnect(std::int32_t index);
  trl::Result SlaveConnect(std::int32_t index);
  void ClearWaiting(std::int32_t index);
  bool AnyWaiting() const;
  void OnLifeList(const std::uint8_t* p, std::size_t n);
  trl::Result AskLifeList(std::int32_t index, std::int32_t tries, trl::Result failure);
  void OnFdl(const std::uint8_t* p, std::size_t n);
  // A telegram for an activated SAP or a DP answer.
  void OnServiceTelegram(const std::uint8_t* p, std::size_t n);
  void CheckDataMaster(std::int32_t index, const std::uint8_t* p, std::size_t n);
  void CheckDataSlave(std::int32_t index, const std::uint8_t* p, std::size_t n);
  void CheckDataSlavePPI(std::int32_t index, const std::uint8_t* data, std::size_t n);
  std::uint32_t BusIdleTime() const;
  trl::Result SendDPBuff(std::int32_t slave, std::uint8_t dsap, const std::uint8_t* data,
                         std::int32_t length, std::int32_t flags);

  params::LayerParaRecordHeader m_RecordHead{};
  ZVProParaEntry m_Entry{};
  std::uint8_t m_LifeList[kStations] = {};
  std::int32_t m_LLCounter = 0;
  bool m_JobWantsLifeList = false;
  std::int32_t m_LinkUse = 0;
  std::int32_t m_LoggedIn = 0;
  // ExitAdapter sent the exit command: its answer ends the link as asked.
  bool m_ExitPending = false;
  // Set while InitAdapter opens the link: a refusal then is its own result.
  bool m_OpeningLink = false;
  std::unique_ptr<ConnState[]> m_Conn;
  std::unique_ptr<RingSlot[]> m_Ring;
  std::int32_t m_RingWrite = 0;
  std::int32_t m_RingRead = 0;
  std::int32_t m_RingWaiting = 0;
  std::int32_t m_L2Used = 0;
  bool m_Draining = false;
};

}  // namespace comm
