// Layer 3 of the Softing PROFIBUS board stack (device type 37): the FDL layer
// of the bus, spoken as the board driver's FDL interface requests through
// SoftingL2, one request at the driver at a time. Built by the device open.
#pragma once

#include <array>
#include <cstdint>

#include "comm/layers/fdl_family.h"
#include "params/layer_para_record.h"

namespace comm {

#pragma pack(push, 1)
// The entry of record 0x30007, little-endian.
struct SoftingL3ParaEntry {
  std::uint32_t HSA;
  std::uint32_t PGAdr;
  std::uint32_t MPIBaud;
  std::uint32_t Profil;
  std::uint32_t ttr;
  std::uint16_t tslot;
  std::uint16_t tmin;
  std::uint16_t tmax;
  std::uint16_t reserved26;
  std::uint8_t tset;
  std::uint8_t tquiet;
  std::uint8_t tgap;
  std::uint8_t retries;
  std::uint32_t Flags;
};
#pragma pack(pop)
static_assert(sizeof(SoftingL3ParaEntry) == 36);
static_assert(offsetof(SoftingL3ParaEntry, ttr) == 16);
static_assert(offsetof(SoftingL3ParaEntry, tslot) == 20);
static_assert(offsetof(SoftingL3ParaEntry, tset) == 28);
static_assert(offsetof(SoftingL3ParaEntry, Flags) == 32);

class SoftingL3 : public FdlFamily {
 public:
  static constexpr std::int32_t kSapCount = 16;
  static constexpr std::int32_t kQueueSize = 64;
  static constexpr std::int32_t kRequestSize = 264;
  // Requests at the driver at a time.
  static constexpr std::int32_t kMaxCredits = 1;
  static constexpr std::int32_t kFirstMasterSap = 20;
  // The highest SAP a master connection moves to when its own is in use.
  static constexpr std::int32_t kLastMasterSap = 47;
  static constexpr std::uint8_t kPpiSap = 64;
  static constexpr std::int32_t kCrRetryLimit = 500;
  static constexpr std::uint32_t kCrRepeatMs = 50;
  static constexpr std::uint32_t kCrRepeatWMs = 10;
  // The send flag of a poll telegram (an empty request on a slave connection).
  static constexpr std::int32_t kPollFlag = 123456;
  // Index of the layer's own requests in Send and the queue.
  static constexpr std::int32_t kOwnRequest = -1;
  static constexpr std::int32_t kBusBlockSize = 20;
  static constexpr std::int32_t kHeadSize = 8;
  static constexpr std::int32_t kDataHeadSize = 14;

  // Driver message classes, services and kinds.
  static constexpr std::uint8_t kClassManagement = 8;
  static constexpr std::uint8_t kClassFdl = 14;
  static constexpr std::uint8_t kServiceData = 0x02;
  static constexpr std::uint8_t kServiceSapActivate = 0x07;
  static constexpr std::uint8_t kServiceSapDeactivate = 0x0A;
  static constexpr std::uint8_t kServiceStop = 0x15;
  static constexpr std::uint8_t kServiceWriteBus = 0x16;
  static constexpr std::uint8_t kServiceLifeList = 0x1A;
  static constexpr std::uint8_t kServiceStartUp = 0x1B;
  static constexpr std::uint8_t kConfirmation = 1;
  static constexpr std::uint8_t kIndication = 2;

  explicit SoftingL3(std::int32_t devNr);
  ~SoftingL3() override;

  trl::Result CallBack(std::int32_t index, std::int32_t event, void* data,
                       std::int32_t length) override;
  void Tick(bool flag) override;
  trl::Result InitAdapter() override;
  trl::Result ExitAdapter() override;
  trl::Result GetBusParas(std::int32_t index, void* answer) override;
  trl::Result GetAdapterInfo(void* buffer, std::int32_t* length) override;
  trl::Result ActivateSAP(std::int32_t index, std::int32_t sap, void* data) override;
  trl::Result DeactivateSAP(std::int32_t index, std::int32_t sap) override;
  trl::Result FuncSRD(std::int32_t index, void* data, std::int32_t length) override;
  trl::Result Send(std::int32_t index, const void* data, std::int32_t length,
                   std::int32_t flag) override;
  trl::Result SetParas(const void* list, std::int32_t length) override;
  // The framework's: stored and passed down.
  trl::Result SetMode(std::int32_t mode) override;

  // Read-outs for tests; device lock inside.
  SoftingL3ParaEntry Entry() const;
  std::int32_t RingCount() const override;
  std::int32_t L2Used() const;
  std::int32_t L4Used() const;
  std::int32_t OutLen(std::int32_t index) const;
  std::uint32_t PollTime(std::int32_t index) const;

 protected:
  trl::Result SSapActivate(std::uint8_t sap) override;
  trl::Result SendSapDeactivate(std::uint8_t sap) override;
  trl::Result SendLifeListRequest() override;
  trl::Result SendDP(std::uint8_t slave, std::uint8_t dsap, const std::uint8_t* data,
                     std::int32_t n, std::int32_t flag) override;
  trl::Result MasterConnect(std::int32_t index) override;
  trl::Result SlaveConnect(std::int32_t index) override;
  std::uint8_t PpiSap() const override { return kPpiSap; }
  void OnSapInUse(std::int32_t entry, std::uint8_t sap) override;
  std::uint8_t LifeListCode(std::uint8_t code) const override { return code; }
  FdlBusConfig BusConfig() const override;
  bool MarksAbsentOn17() const override { return m_ModeSet2 == 0; }
  void ResetWindow() override;
  // The index's last data and pending poll belong to the connection that ended.
  void ReleaseIndex(std::int32_t index) override;
  std::int32_t CrRetryLimit() const override { return kCrRetryLimit; }
  // The board stays open for the stop request, which only an open board's
  // queue takes; the stop's confirmation closes it (kPending).
  void LeaveBoard() override;
  trl::Result StopBoard() override;

 private:
  struct Request {
    std::uint8_t bytes[kRequestSize];
    std::int32_t length;
    std::int32_t flag;
    std::int32_t index;
    std::uint32_t generation;  // of a connection's index when queued
  };
  // The request is a telegram of a connection that has ended since.
  bool Stale(const Request& r) const;
  // What the layer keeps of the last data sent on a connection.
  struct LastData {
    std::uint8_t data[kMaxTelegram];
    std::int32_t outLen;
    std::int32_t flag;
    std::uint32_t pollTime;  // 0: no poll pending
  };

  // Puts a request into the queue; refuses when the queue is full.
  trl::Result Queue(const std::uint8_t* request, std::int32_t length, std::int32_t flag,
                    std::int32_t index);
  trl::Result QueueOwn(const std::uint8_t* request, std::int32_t length);
  trl::Result SendBuff();
  void Release();
  // The confirmation belongs to the request at the driver: one is there and
  // the confirmation's class, service and SAP are the request's.
  bool AtDriver(const std::uint8_t* m) const;
  void SendPoll(std::int32_t index);
  void QueueStartUp();
  void BuildBusBlock();
  void HandleMessage(const std::uint8_t* m, std::int32_t n);
  void OnManagement(const std::uint8_t* m, std::int32_t n);
  void OnDataConfirm(const std::uint8_t* m, std::int32_t n);
  void OnIndication(const std::uint8_t* m, std::int32_t n);
  void OnActivateConfirm(std::uint8_t sap, std::uint16_t result, std::uint8_t status);
  void OnLifeListConfirm(const std::uint8_t* m, std::int32_t n);
  void CheckSlave(std::int32_t index, std::uint8_t status, const std::uint8_t* received,
                  std::int32_t n, bool ppi);
  void ClearOutLen(std::int32_t index, std::uint8_t status, const char* check);
  // The connection a data confirmation belongs to: that of the request
  // confirmed while it holds the SAP (null: none queued; else the last Send
  // caller with the SAP, else the first connection with it); -1 when none.
  std::int32_t ConfirmedConn(std::uint8_t sap, const Request* confirmed) const;

  params::LayerParaRecordHeader m_RecordHead{};
  SoftingL3ParaEntry m_Entry{};
  std::array<std::uint8_t, kBusBlockSize> m_BusBlock{};
  bool m_BusWritten = false;
  std::array<LastData, kIndexCount> m_Last{};
  std::int32_t m_LastCaller = 0;
  std::array<Request, kQueueSize> m_Queue{};
  std::int32_t m_Put = 0;
  std::int32_t m_Get = 0;
  std::int32_t m_L4Used = 0;
  std::int32_t m_L2Used = 0;
};

}  // namespace comm
