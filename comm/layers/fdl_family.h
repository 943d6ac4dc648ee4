// The rules shared by the FDL layer-3 classes (the first-generation adapter's
// ZV and the PROFIBUS board layers): connection table, lifelist-driven
// connect, SAP table, slave telegrams, the data-answer status rules, DP
// services, result blocks and the send ring. A class adds what it exchanges
// with its layer 2 and its own window, SAP policy and limits.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/device_table.h"
#include "comm/framework/layer.h"
#include "params/layer_para_record.h"

namespace comm {

// One connection index's FDL connection.
struct FdlConnEntry {
  std::uint8_t station = 0;
  std::uint8_t rack = 0;
  std::uint8_t slot = 0;
  std::uint8_t ssap = 0;  // own SAP
  std::uint8_t dsap = 0;  // remote SAP
  std::int32_t type = 0;  // S7PGMode
  std::int32_t crRetries = 0;
  std::uint32_t crTime = 0;  // ms of the last CR
  std::uint8_t repeat = 0;   // a CR waits for its repetition in Tick
  std::int32_t frameSlot = 0;
  // The connect waits for the release of its SAP, which a connection before
  // holds still: the SAP is activated again once the release is confirmed.
  bool waitsForSap = false;
  // The connect waits for the confirmation of its SAP's activation, which
  // brings up every connect that waits for that SAP.
  bool waitsForActivation = false;
};

// One own SAP in use by the adapter or board.
struct SapUse {
  std::int32_t sap = 0;  // 0: free
  std::int32_t users = 0;
};

// The bus settings of the class's parameter record that the family reads.
struct FdlBusConfig {
  std::uint32_t ownAddress = 0;
  std::uint32_t hsa = 0;
  std::uint32_t profile = 0;
  std::uint32_t flags = 0;
};

// The bus settings of a class's record, for the bus parameter block it
// writes and the compare with what layer 2 reports.
struct FdlBusSettings {
  std::uint32_t ownAddress = 0;
  std::uint32_t hsa = 0;
  std::uint32_t bitRate = 0;
  std::uint32_t profile = 0;
  std::uint32_t ttr = 0;
  std::uint16_t tslot = 0;
  std::uint16_t tmin = 0;
  std::uint16_t tmax = 0;
  std::uint8_t tset = 0;
  std::uint8_t tquiet = 0;
  std::uint8_t tgap = 0;
  std::uint8_t retries = 0;
};

// The data window of the board classes: data slots used in rotation, a
// number of them outstanding at most, answers matched by the tag each slot
// was sent with (message number or packet id) and freed in order.
class FdlWindow {
 public:
  static constexpr std::int32_t kMaxSlots = 32;

  FdlWindow(std::int32_t slots, std::int32_t window) : m_Slots(slots), m_Window(window) {}

  // Room while fewer than the window are outstanding and the head slot is
  // not still waiting (slots freed out of order leave the tail behind).
  bool HasRoom() const {
    return m_Outstanding < m_Window && !m_Live[static_cast<std::size_t>(m_Head)];
  }
  std::int32_t Outstanding() const { return m_Outstanding; }
  std::int32_t Head() const { return m_Head; }
  std::int32_t Tail() const { return m_Tail; }
  std::int32_t Owner(std::int32_t slot) const { return m_Owner[static_cast<std::size_t>(slot)]; }
  std::uint32_t Tag(std::int32_t slot) const { return m_Tag[static_cast<std::size_t>(slot)]; }
  void SetTag(std::int32_t slot, std::uint32_t tag) { m_Tag[static_cast<std::size_t>(slot)] = tag; }

  // The head slot for a new message of the owner; the head moves on.
  std::int32_t Take(std::int32_t owner);
  // The unanswered outstanding slot sent with the tag, searched from the
  // tail towards the head; -1 when none. The slot is marked answered.
  std::int32_t Answer(std::uint32_t tag);
  // The slot waits for another answer (it was sent again).
  void Unanswer(std::int32_t slot) { m_Answered[static_cast<std::size_t>(slot)] = false; }
  // The slot's place is free; at the tail, the tail moves over every freed
  // slot. A slot freed already stays as it is.
  void Free(std::int32_t slot);
  // Frees every outstanding slot of the owner: its answers, should they
  // still come, find no slot.
  void FreeOwner(std::int32_t owner);
  // Gives back the slot Take gave last (its message never left).
  void Untake(std::int32_t slot);
  void Reset();

 private:
  const std::int32_t m_Slots;
  const std::int32_t m_Window;
  std::array<std::int32_t, kMaxSlots> m_Owner{};
  std::array<std::uint32_t, kMaxSlots> m_Tag{};
  std::array<bool, kMaxSlots> m_Answered{};
  std::array<bool, kMaxSlots> m_Live{};  // taken and not yet freed
  std::int32_t m_Head = 0;
  std::int32_t m_Tail = 0;
  std::int32_t m_Outstanding = 0;
};

// The texts that name the class in its trace lines.
struct FdlTraceNames {
  const char* sapActivate;    // "ZV_FDL_SSAP_ACTIVATE"
  const char* sapDeactivate;  // "ZV_FDL_SSAP_DEACTIVATE"
  const char* tofName;        // "ZV_L3"
  const char* callbackTag;    // "L3_ZV CallBack"
};

class FdlFamily : public Layer {
 public:
  static constexpr std::int32_t kIndexCount = 16;
  static constexpr std::int32_t kStations = 128;
  static constexpr std::int32_t kMaxSapCount = 16;
  static constexpr std::int32_t kMaxLifeListTries = 8;
  static constexpr std::int32_t kRingSize = 32;
  static constexpr std::int32_t kMaxTelegram = 244;

  // Lifelist status bytes.
  static constexpr std::uint8_t kStationPassive = 0x00;
  static constexpr std::uint8_t kNoStation = 0x10;
  static constexpr std::uint8_t kStationNotInRing = 0x20;
  static constexpr std::uint8_t kStationInRing = 0x30;

  // SAPs of the family.
  static constexpr std::uint8_t kSapSlave = 0x32;
  static constexpr std::uint8_t kSapSlaveAlt = 0x31;
  static constexpr std::uint8_t kSapPPI = 0xFF;
  static constexpr std::uint8_t kSapDP = 62;
  static constexpr std::uint8_t kDsapSlaveDiag = 60;
  static constexpr std::uint8_t kDsapSetSlaveAdd = 55;

  // Result block function codes.
  static constexpr std::uint16_t kFuncStartUp = 3;
  static constexpr std::uint16_t kFuncStop = 4;
  static constexpr std::uint16_t kFuncLifeList = 5;
  static constexpr std::uint16_t kFuncReadSlaveDiag = 8;
  static constexpr std::uint16_t kFuncSetSlaveAddress = 9;
  static constexpr std::int32_t kResultBlockSize = 6;

  // Flags of the parameter entries.
  static constexpr std::uint32_t kFlagAdvancedPPI = 0x2;
  static constexpr std::uint32_t kFlagAutoDetect = 0x100;
  static constexpr std::uint32_t kFlagNoSapTables = 0x8000;

  // Pending commands of the DP services.
  static constexpr std::int32_t kCmdReadSlaveDiag = 10;
  static constexpr std::int32_t kCmdSetSlaveAddress = 11;

  // Sizes of the synchronous blocks.
  static constexpr std::int32_t kDirectPLCBlockSize = 9;
  static constexpr std::int32_t kBusParasBlockSize = 37;
  static constexpr std::int32_t kLifeListBlockHead = 8;
  static constexpr std::int32_t kSetSlaveAddressRequest = 32;

  // The pause after a SAP 0 request of flag bit 15.
  static constexpr std::uint32_t kSapZeroWaitMs = 10;

  FdlFamily(std::int32_t devNr, std::int32_t sapCount, std::uint32_t traceModule,
            const FdlTraceNames& names);

  void TOF(std::int32_t index, std::int32_t kind) override;
  trl::Result GetDirectPLC(std::int32_t index, void* answer) override;
  trl::Result GetLifeList(std::int32_t index, void* answer) override;
  trl::Result ReadSlaveDiagnosis(std::int32_t station, void* data) override;
  trl::Result SetSlaveAddress(std::int32_t station, void* data) override;
  trl::Result Connect(std::int32_t index) override;
  trl::Result SetConnParas(std::int32_t index, std::int32_t station, std::int32_t rack,
                           std::int32_t slot, std::int32_t connType, std::int32_t callingTsap,
                           std::intptr_t valueA, std::int32_t valueB) override;
  trl::Result Disconnect(std::int32_t index) override;
  // Stores the mode; not passed down.
  trl::Result SetMode(std::int32_t mode) override;
  // A telegram of a connection: refused before the start-up is done and
  // above 244 bytes, else queued in the ring and sent at once while the
  // class's window has room. Without data the class's EmptySend rule runs.
  trl::Result Send(std::int32_t index, const void* data, std::int32_t length,
                   std::int32_t flag) override;
  virtual trl::Result DisconnectIntern(std::int32_t index);

  // Read-outs for tests; device lock inside.
  FdlConnEntry Conn(std::int32_t index) const;
  SapUse Sap(std::int32_t entry) const;
  std::uint8_t LifeListStatus(std::int32_t station) const;
  std::int32_t LLCounter() const;
  bool WaitsForLifeList(std::int32_t index) const;
  // Telegrams waiting for the layer 2; device lock inside.
  virtual std::int32_t RingCount() const;

 protected:
  // --- what each class exchanges with its layer 2 ---
  // The activation request itself; the family's SendSapActivate counts it.
  virtual trl::Result SSapActivate(std::uint8_t sap) = 0;
  virtual trl::Result SendSapDeactivate(std::uint8_t sap) = 0;
  virtual trl::Result SendLifeListRequest() = 0;
  virtual trl::Result SendDP(std::uint8_t slave, std::uint8_t dsap, const std::uint8_t* data,
                             std::int32_t n, std::int32_t flag) = 0;
  // The class's master SAP policy; result as Connect's.
  virtual trl::Result MasterConnect(std::int32_t index) = 0;
  // A SAP activation confirmed with status 19 (SAP in use).
  virtual void OnSapInUse(std::int32_t entry, std::uint8_t sap) = 0;
  // The lifelist byte the layer keeps for one byte of layer 2's lifelist.
  virtual std::uint8_t LifeListCode(std::uint8_t code) const = 0;
  // The class's settings from its record.
  virtual FdlBusConfig BusConfig() const = 0;
  // A confirmation with status 17 marks the station absent.
  virtual bool MarksAbsentOn17() const { return true; }
  // A station active but not yet in the ring (0x20) is connected as a master.
  virtual bool ReadyCountsAsInRing() const { return false; }
  // A lifelist request of layer 2 is under way: a connect to an absent
  // station only waits for its answer.
  virtual bool LifeListInFlight() const { return false; }
  // A slave answer beginning with 0x48 carries the FDL status in its byte 1.
  virtual bool PatchesHStatus() const { return true; }
  // The class's window and slots after a start-up or stop time-out.
  virtual void ResetWindow() = 0;
  // The index was cleared: what the class still holds for it goes.
  virtual void ReleaseIndex(std::int32_t) {}
  // The class's own state when layer 2 is lost (ResetOnLoss).
  virtual void ResetClassState() {}
  // The one rule of Send that differs by class: what a send without data
  // does (ZV's Fast ACK rule, CifL3's drain rule; nothing by default).
  virtual void EmptySend() {}
  // The class's data path: room for one more telegram in its window, and
  // the sending of ring telegrams while there is (the data bytes taken).
  virtual bool WindowHasRoom() const { return false; }
  virtual trl::Result SendL4Buff() { return 0; }
  // The most CR repetitions after status 2.
  virtual std::int32_t CrRetryLimit() const = 0;

  // --- family rules the classes call (device lock held) ---
  bool ValidIndex(std::int32_t index) const { return index >= 0 && index < kIndexCount; }
  trl::Result Up(std::int32_t index, std::int32_t event, const void* data, std::int32_t length);
  void UpResult(std::int32_t event, std::uint16_t func, trl::Result result);
  // Status 2 on a CR or W: true when the CR waits for its repetition
  // (processing ends), false when the connection was disconnected.
  bool RepeatConnectRequest(std::int32_t index, std::int32_t frameSlot);
  // The status rules of a status-only data answer (L = 5); true when the
  // answer check follows.
  bool DataStatus(std::int32_t index, std::uint8_t status, const std::uint8_t* sent,
                  std::int32_t sentLength, std::int32_t frameSlot);
  // The answer check by connection type. received may be null (status only).
  void CheckAnswer(std::int32_t index, std::uint8_t status, bool statusOnly,
                   const std::uint8_t* sent, std::int32_t sentLength,
                   const std::uint8_t* received, std::int32_t receivedLength);
  void CheckAnswerMaster(std::int32_t index, const std::uint8_t* sent, std::int32_t sentLength);
  void CheckAnswerSlave(std::int32_t index, std::uint8_t status, bool statusOnly,
                        const std::uint8_t* sent, std::int32_t sentLength,
                        const std::uint8_t* received, std::int32_t receivedLength);
  void CheckAnswerSlavePPI(std::int32_t index, bool statusOnly, const std::uint8_t* sent,
                           std::int32_t sentLength, const std::uint8_t* received,
                           std::int32_t receivedLength);
  // The connection an indication belongs to, or -1.
  std::int32_t MatchIndication(std::uint8_t localSap, std::uint8_t remoteSap,
                               std::uint8_t station);
  void DeliverIndication(std::int32_t index, const std::uint8_t* data, std::int32_t n);
  // Requests the activation of a SAP and counts it as pending: only a
  // pending activation takes a confirmation.
  trl::Result SendSapActivate(std::uint8_t sap);
  // True when an activation of the SAP waits for its confirmation, which
  // then takes it; a repeated, late or unasked one is traced and false.
  bool TakeSapActivation(std::uint8_t sap);
  // The same for deactivations: a confirmation of one that came before
  // would close the connection that took the SAP since.
  trl::Result RequestSapDeactivate(std::uint8_t sap);
  // everyEntry: a refusal reaches every SAP table entry holding the SAP,
  // not only the first.
  void OnSapActivateConfirm(std::uint8_t sap, bool error, std::uint8_t status,
                            bool everyEntry = false);
  void OnSapDeactivateConfirm(std::uint8_t sap);
  // Layer 2's lifelist: n status bytes, or an error.
  void OnLifeList(bool error, const std::uint8_t* status, std::int32_t n);
  // A DP answer (SAP 62): status and the received data.
  void CheckDPSRDCon(std::uint8_t status, const std::uint8_t* data, std::int32_t n);
  // The master connect of the board classes: SAP firstSap + index in SAP
  // table entry number index, activated; no reuse and no search.
  trl::Result FixedMasterConnect(std::int32_t index, std::int32_t firstSap);
  // The slave and PPI connect over the class's SAP table.
  virtual trl::Result SlaveConnect(std::int32_t index);
  // The own and remote SAP of a PPI slave connection.
  virtual std::uint8_t PpiSap() const { return kSapPPI; }
  // The classes' InitAdapter: a further user of an adapter or board that is
  // up only counts (0); otherwise the lifelist starts empty and layer 2
  // opens the link or board (its failure, else kPending).
  trl::Result OpenBoard();
  // Their ExitAdapter, one user's end, device lock inside (the board closes
  // with the last user only): without a user 0; a further user
  // leaves the open and the initialised count (0); the last one leaves as
  // LeaveBoard says, deactivates SAP 0 (flag bit 15), and StopBoard's
  // result is the result.
  trl::Result EndBoardUse();
  // The last user's counts before SAP 0 goes: by default the open count
  // drops to 0 and the initialised count by one.
  virtual void LeaveBoard();
  // The last user's stop after SAP 0 went: by default the initialised count
  // is 0 and layer 2 closes the board (its result).
  virtual trl::Result StopBoard();
  // The end of the start-up once the bus parameters are accepted: SAP 0
  // (flag bit 15), the initialised count + 1 and eFuncOK {3, 0}.
  void StartUpAccepted();
  // Flag bit 15 (no SAP tables): SAP 0 is activated at the start-up's end
  // and deactivated before the board closes, each followed by SapZeroWait.
  void ActivateSapZero();
  void DeactivateSapZero();
  virtual void SapZeroWait();
  // Layer 2 lost: every connection, the SAP table, the lifelist, the ring,
  // the class's window and the open and initialised counts start afresh.
  void ResetOnLoss();
  // The reuse of a SAP table entry: SSAP, users + 1, eConnectOK; while the
  // entry's SAP is still being released or activated, the connect waits for
  // it (kPending) and comes up with the other waiters.
  trl::Result ReuseSap(std::int32_t index, std::int32_t entry);
  // The SAP's deactivation is requested and not yet confirmed: no new
  // connect may take it, or that confirmation would close it.
  bool SapReleasing(std::int32_t sap) const;
  // The index takes the SAP once its release is confirmed (kPending).
  trl::Result WaitForSapRelease(std::int32_t index, std::uint8_t sap);
  // An activation of the SAP is out and not yet confirmed.
  bool SapActivating(std::int32_t sap) const;
  // The index comes up with the confirmation of its SAP's activation
  // (kPending).
  trl::Result WaitForSapActivation(std::int32_t index, std::uint8_t sap);
  // A good activation confirmation: every connect that waits for the SAP
  // counts as a user of the table entry and comes up. One that no connect
  // waits for counts one user, as before.
  void AnswerSapWaiters(std::int32_t entry, std::uint8_t sap);
  // A refused activation: the entry has no user, and every connection with
  // the SAP (each waiter among them) ends.
  void RefuseSap(std::uint8_t sap);
  // The end of a connect that waits for its SAP (index cleared already).
  trl::Result EndSapWait(std::int32_t index, std::uint8_t sap, std::int32_t entry);
  std::int32_t FindSapEntry(std::int32_t sap) const;
  std::int32_t FirstConnWithSsap(std::int32_t sap) const;
  // Clears the SAP table and the activations waiting for their confirmation.
  void ResetSapTable();
  // Refuses a telegram when the ring is full; else queues it with the
  // index's generation.
  trl::Result QueueTelegram(std::int32_t index, const std::uint8_t* data, std::int32_t length,
                            std::int32_t flag);
  struct RingEntry;
  // The oldest queued telegram whose connection still stands, taken from the
  // ring; null when none is left. A telegram of a connection cleared while
  // it waited (its index's generation moved on) is dropped without a word:
  // the index may hold another connection by now. One queued for an index
  // that holds no connection ends with eWriteError.
  const RingEntry* NextTelegram();
  // Puts the telegram NextTelegram gave last back at the ring's head:
  // layer 2 did not take it.
  void UnsendTelegram();
  void ResetRing();
 public:
  // The bus parameters layer 2 reports: 27 bytes, frame bytes 12 to 38 of
  // its answer; offsets from the first. The classes' codecs read them too.
  static constexpr std::int32_t kL2BusSize = 27;
  static constexpr std::int32_t kL2BusHsa = 0;
  static constexpr std::int32_t kL2BusOwn = 1;
  static constexpr std::int32_t kL2BusBaud = 4;
  static constexpr std::int32_t kL2BusRetries = 8;
  static constexpr std::int32_t kL2BusTslot = 12;
  static constexpr std::int32_t kL2BusTquiet = 14;
  static constexpr std::int32_t kL2BusTset = 16;
  static constexpr std::int32_t kL2BusMinTsdr = 18;
  static constexpr std::int32_t kL2BusMaxTsdr = 20;
  static constexpr std::int32_t kL2BusTtr = 22;
  static constexpr std::int32_t kL2BusGap = 26;

 protected:
  // The 32-byte bus parameter block (AdapterBusBlock) of the settings:
  // profile 4 from the settings, the others from the timing table.
  static void FillBusBlock(const FdlBusSettings& s, std::uint8_t* out);
  // Layer 2's bus parameters equal the settings; baud is the code layer 2
  // must report for them.
  static bool BusMatches(const std::uint8_t* bus, const FdlBusSettings& s, std::uint16_t baud);
  // Layer 2's bus parameters as settings (bit rate and profile as given).
  static FdlBusSettings BusFrom(const std::uint8_t* bus, std::uint32_t bitRate,
                                std::uint32_t profile);
  // The status-19 rule (SAP in use) over the SAP table: a slave SAP 0x32
  // moves to 0x31 (0x31 itself disconnects), a master SAP to the next free
  // one up to lastSap; the new SAP is activated.
  void ReplaceSapInUse(std::int32_t entry, std::uint8_t sap, std::int32_t lastSap);
  // A copy taken under the device lock, for the classes' read-outs.
  template <typename T>
  T Locked(const T& value) const {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    return value;
  }
  // The config, settings, GetBusParas block and SetParas of a record entry
  // with the members of ZVParaEntry (the classes' entries share their names).
  template <typename Entry>
  static FdlBusConfig ConfigOf(const Entry& e) {
    return {e.PGAdr, e.HSA, e.Profil, e.Flags};
  }
  template <typename Entry>
  static FdlBusSettings SettingsOf(const Entry& e) {
    FdlBusSettings s;
    s.ownAddress = e.PGAdr;
    s.hsa = e.HSA;
    s.bitRate = e.MPIBaud;
    s.profile = e.Profil;
    s.ttr = e.ttr;
    s.tslot = e.tslot;
    s.tmin = e.tmin;
    s.tmax = e.tmax;
    s.tset = e.tset;
    s.tquiet = e.tquiet;
    s.tgap = e.tgap;
    s.retries = e.retries;
    return s;
  }
  template <typename Entry>
  trl::Result BusParasOf(void* answer, const Entry& e) const {
    if (answer == nullptr) return trl::TRL_ERR_BAD_PARAM;
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    WriteBusParasBlock(static_cast<std::uint8_t*>(answer), static_cast<std::uint8_t>(e.HSA),
                       static_cast<std::uint8_t>(e.PGAdr), e.MPIBaud, e.retries, e.tslot, e.tquiet,
                       e.tset, e.tmin, e.tmax, e.ttr, e.tgap);
    return trl::TRL40_SUCCESS;
  }
  // Takes the class's record (while no board or adapter connection is open)
  // and passes the list down.
  template <typename Entry>
  trl::Result TakeEntry(const void* list, std::int32_t length, std::uint32_t id, Entry& entry) {
    trl::Result own;
    {
      base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
      own = params::TakeLayerParas(
          list, length, id, 1, sizeof(Entry), [&](std::uint32_t) { return m_Connect[0] == 0; },
          [&](std::uint32_t, std::span<const std::uint8_t> bytes) {
            std::memcpy(&entry, bytes.data(), sizeof entry);
          });
    }
    return params::PassLayerParasDown(own, pDown, list, length);
  }
  // The 37-byte bus parameter block of GetBusParas.
  static void WriteBusParasBlock(std::uint8_t* out, std::uint8_t hsa, std::uint8_t ownAddress,
                                 std::uint32_t bitRate, std::uint16_t retries,
                                 std::uint16_t tslot, std::uint16_t tquiet, std::uint16_t tset,
                                 std::uint16_t minTsdr, std::uint16_t maxTsdr,
                                 std::uint32_t ttr, std::uint8_t gapFactor);

  struct RingEntry {
    std::uint8_t data[kMaxTelegram];
    std::int32_t length;
    std::int32_t flag;
    std::int32_t index;
    std::uint32_t generation;  // of the index when queued
  };

  const FdlTraceNames m_Names;
  // Send dumps each telegram it takes ("L3 Out").
  bool m_TraceSend = true;
  const std::int32_t m_SapCount;
  std::array<FdlConnEntry, kIndexCount> m_Conn{};
  std::array<SapUse, kMaxSapCount> m_Sap{};
  std::array<std::uint8_t, kStations> m_LifeList{};
  std::array<bool, kIndexCount> m_boConnectIndex{};
  std::int32_t m_LLCounter = 0;
  bool m_LifeListCaller = false;
  bool m_LifeListFromConnect = false;
  std::int32_t m_PendingCmd = 0;
  std::int32_t m_DPSlave = 0;
  // Set_Slave_Add's data (new address, ident number), copied at the call:
  // the caller's request may be gone when the SAP confirmation comes.
  std::array<std::uint8_t, 4> m_DPSetAddress{};
  std::uint8_t m_AdapterHsa = 126;             // the HSA layer 2 reported
  std::array<RingEntry, kRingSize> m_Ring{};
  std::int32_t m_RingPut = 0;
  std::int32_t m_RingGet = 0;
  std::int32_t m_RingCount = 0;
  // Moves on each time an index is cleared, so that telegrams queued for
  // the connection before never reach the next one (or station 0).
  std::array<std::uint32_t, kIndexCount> m_Generation{};
  // Activations and deactivations sent per SAP and not yet confirmed.
  std::array<std::uint8_t, 256> m_SapActivating{};
  std::array<std::uint8_t, 256> m_SapDeactivating{};

 private:
  trl::Result LifeListTry(std::int32_t index, trl::Result failure);
  void ClearConnectWait(std::int32_t index);
  void SendLifeListBlock(std::int32_t event, trl::Result result, const std::uint8_t* status,
                         std::int32_t n);
};

}  // namespace comm
