// The S7 connection layer: the concrete layer 5 at the top of every device
// stack. Keeps the table of PLC connections, starts every job, finishes jobs
// from the events of the layer below, buffers early answers and follows the
// S7 PDU references. Built by the device open; the SCP requests use its
// connection table.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>
#include <mutex>

#include "comm/jobs/layer5.h"
#include "comm/layers/pdu_check.h"
#include "comm/layers/tsap_blocks.h"
#include "params/para_types.h"

namespace comm {

// The connection entry of one index.
struct ConnParas {
  std::int32_t PLCNr = -1;  // -1: entry free
  std::int32_t RackNr = -1;
  std::int32_t SlotNr = -1;
  std::uint8_t ConnBlock[32] = {};  // length byte n, then n bytes
  std::intptr_t ValueA = 0;
  std::int32_t ValueB = 0;
  std::int32_t UseCount = 0;
  TsapPairBlock Tsaps{};  // handed down as it is on eTSAPReq
  // A caller's connection id names the entry (taken by GetIndex4Conn or
  // described by SetConnParas4Index): an end of its connection leaves it
  // taken, and only the caller's release (SetConnParas4Index with PLC
  // number -1, FreeConn) frees it, so that the index is never given to a
  // second connection while the first caller still addresses it.
  bool Held = false;
};

// Answer frames of one index that arrived while no receive job waited.
// Holds kSlots answers; full and empty are told apart by the count. Answers
// beyond them wait behind, in their order, up to kMaxWaiting more, rather
// than being lost: the caller's interface keeps one receive open per area,
// so a caller slower than its peer for a moment finds more than eight.
// Each answer carries the generation of the connection it came on: a close
// does not empty the ring, but an answer of an ended connection never goes
// to a receive of a later one (DropStale, before each look at the front).
class ResultRing {
 public:
  static constexpr std::int32_t kSlots = 8;
  static constexpr std::int32_t kSlotSize = 1024;
  static constexpr std::size_t kMaxWaiting = 248;

  // Take's answer for a slot that holds the mark of a dropped frame.
  static constexpr std::int32_t kDropped = -2;

  bool Empty() const { return m_Count == 0; }
  bool Full() const { return m_Count == kSlots && m_Waiting.size() >= kMaxWaiting; }
  std::int32_t Count() const { return m_Count + static_cast<std::int32_t>(m_Waiting.size()); }
  // False when full or the frame is larger than a slot.
  bool Put(const std::uint8_t* data, std::int32_t length, std::uint32_t generation = 0);
  // Holds the place of a frame too large for a slot, so that the receive
  // job it was due to ends with a failure; false when full.
  bool PutDropped(std::uint32_t generation = 0);
  // Copies the oldest answer (cut to size) and drops it; its copied length,
  // kDropped for a dropped frame's place, -1 when empty.
  std::int32_t Take(std::uint8_t* out, std::int32_t size);
  // Drops the answers of other connections than `generation` from the
  // front (they are older than its own); answers how many.
  std::int32_t DropStale(std::uint32_t generation);

 private:
  struct Waiting {
    std::vector<std::uint8_t> bytes;
    bool dropped = false;  // the mark of a frame too large for a slot
    std::uint32_t generation = 0;
  };
  std::uint8_t m_Buffer[kSlots][kSlotSize] = {};
  std::int32_t m_Length[kSlots] = {};
  std::uint32_t m_Generation[kSlots] = {};
  std::int32_t m_Write = 0;
  std::int32_t m_Read = 0;
  std::int32_t m_Count = 0;
  // Behind the slots, in their order.
  std::deque<Waiting> m_Waiting;
  bool Wait(const std::uint8_t* data, std::int32_t length, bool dropped,
            std::uint32_t generation);
  // Moves the oldest answer waiting behind into the free slot.
  void Refill();
};

class Z7Orozad : public Layer5 {
 public:
  static constexpr std::int32_t kIndexCount = 16;
  static constexpr std::int32_t kDevTimeoutMs = 30000;
  // The lifelist, direct-PLC and bus-parameter answers a job's data takes.
  static constexpr std::int32_t kLifeListSize = 136;
  static constexpr std::int32_t kDirectPLCSize = 9;
  static constexpr std::int32_t kBusParasSize = 37;

  // What a receive job ends with when the answer due to it was too large
  // to buffer: the layer-4 read failure.
  static constexpr trl::Result kReceiveError = trl::TRL_ERR_L4;

  explicit Z7Orozad(std::int32_t devNr);
  ~Z7Orozad() override;

  void SetDevNotification(const JobNotification& n);

  // Layer
  trl::Result CallBack(std::int32_t index, std::int32_t event, void* data,
                       std::int32_t length) override;
  trl::Result ActivateSAP(std::int32_t index, std::int32_t sap, void* data) override;
  trl::Result DeactivateSAP(std::int32_t index, std::int32_t sap) override;
  trl::Result FuncSRD(std::int32_t index, void* data, std::int32_t length) override;
  trl::Result Disconnect(std::int32_t index) override;
  // A direct TCP/IP device has no bus: these answer locally for it and go
  // down the stack for every other type.
  trl::Result GetDirectPLC(std::int32_t index, void* answer) override;
  trl::Result GetLifeList(std::int32_t index, void* answer) override;
  trl::Result GetBusParas(std::int32_t index, void* answer) override;
  // Takes record 0x50001 (time-out, credits and PDU size of each index)
  // for the idle indexes, then passes the list down.
  trl::Result SetParas(const void* list, std::int32_t length) override;

  // Layer5: the connection table, under a leaf lock of its own (the SCP
  // block lock is held around these calls, and the job callback takes that
  // lock with the device lock held, so the device lock cannot guard them).
  void SetConnParas4Index(std::int32_t index, std::int32_t plcNr, std::int32_t rackNr,
                          std::int32_t slotNr, std::int32_t localTsapLength,
                          const std::uint8_t* localTsap, std::int32_t remoteTsapLength,
                          const std::uint8_t* remoteTsap, const std::uint8_t* connBlock,
                          std::intptr_t valueA, std::int32_t valueB) override;
  trl::Result AllocConn(std::int32_t plcNr, std::int32_t rackNr, std::int32_t slotNr) override;
  trl::Result FindConn(std::int32_t plcNr, std::int32_t rackNr, std::int32_t slotNr) override;
  trl::Result FreeConn(std::int32_t plcNr, std::int32_t rackNr, std::int32_t slotNr) override;
  trl::Result GetIndex4Conn(std::int32_t plcNr, std::int32_t rackNr,
                            std::int32_t slotNr) override;
  trl::Result FuncResult(std::int32_t index, std::int32_t event, const void* block,
                         std::int32_t length) override;
  trl::Result ProcessFunc(JobNr jobNr) override;

  // Ends the index's receive jobs as RemoveJobs would.
  trl::Result RemoveAsyncJobs(std::int32_t index, std::int32_t event, void* data,
                              std::int32_t length);

  // A copy of an index's connection entry (a free one for a bad index).
  ConnParas Conn(std::int32_t index) const;
  // Answers buffered for an index (0 for a bad index). Device lock inside.
  std::int32_t BufferedAnswers(std::int32_t index);
  PDUCheck* Check(std::int32_t index);

 private:
  bool ValidConnIndex(std::int32_t index) const { return index >= 0 && index < kIndexCount; }
  // On a direct TCP/IP device each connection entry names one PLC: before
  // a connect the index takes the parameters of the station's entry, so
  // that it dials the PLC the connect names. TRL_ERR_NO_INDEX when no entry
  // names the station (the connect is refused); 0 otherwise.
  trl::Result DialStation(std::int32_t index, std::int32_t station);
  bool NoBus() const { return m_DevType == params::kS7Tcpip; }
  trl::Result FindConnLocked(std::int32_t plcNr, std::int32_t rackNr,
                             std::int32_t slotNr) const;
  trl::Result TakeFreeLocked(const char* caller, std::int32_t plcNr, std::int32_t rackNr,
                             std::int32_t slotNr, bool advance);
  // Frees the entry whatever holds it (the caller's own release).
  void FreeEntryLocked(std::int32_t index);
  // The end of the index's connection: frees an entry that no caller's
  // connection id holds.
  void FreeEntry(std::int32_t index);

  trl::Result ProcessReceive(JobNr jobNr, std::int32_t index);
  trl::Result ProcessDeviceFunc(JobNr jobNr, const JobRecord& job, std::int32_t index);
  trl::Result ProcessConnFunc(JobNr jobNr, const JobRecord& job, std::int32_t index);
  void SendWatch(std::int32_t index, const std::uint8_t* data, std::int32_t length);

  // The answering half.
  trl::Result OnConnectionLost(std::int32_t index, std::int32_t event, void* data,
                               std::int32_t length);
  trl::Result OnClosedError(std::int32_t index);
  // Frees an index's entry and clears its counts; under the device lock.
  void DropConnection(std::int32_t index, std::int32_t tracedIndex, const char* cause);
  void OnReadOK(std::int32_t index, const std::uint8_t* data, std::int32_t length);
  void OnDataSetAnswer(std::int32_t index, std::int32_t event, const std::uint8_t* data,
                       std::int32_t length);
  // Brings the index's result ring and PDU watch to its current connection:
  // answers of an ended connection go, the watch starts empty with each
  // connection. Under the device lock; answers the connection's generation.
  std::uint32_t FollowConnection(std::int32_t index);
  // The caller's disconnect ends the connection: its receive jobs and the
  // data jobs it started (sent, or waiting below for room or for their
  // confirmation) end with TRL40_CONNECTION_CLOSED, before the end's own
  // answer. Jobs queued behind the disconnect are not the connection's.
  void EndStartedJobs(std::int32_t index);
  // Whether a connect outcome from below (eConnectOK, eConnectError) comes
  // for no connect under way on the index; such an outcome counts nothing
  // and answers no job, and the link it reports is ended below.
  bool LateConnectOutcome(std::int32_t index, std::int32_t event);
  // Finishes the oldest started job of queue 0 with that index and function.
  void FinishStarted(std::int32_t index, std::int32_t func, std::int32_t subFunc,
                     std::int32_t state, trl::Result result);
  static std::int32_t SrdAnswer(const JobRecord& job, const std::uint8_t* block,
                                std::int32_t length);
  // Copies at most the job's area; answers the bytes copied.
  static std::int32_t CopyToJobRecord(const JobRecord& job, const std::uint8_t* from,
                                      std::int32_t length);

  std::int32_t m_DevType = -1;  // bit 0x20 cleared; read at construction
  mutable std::mutex m_ConnLock;  // leaf: guards m_NextFree and m_Conn
  std::int32_t m_NextFree = 0;
  ConnParas m_Conn[kIndexCount];
  ResultRing m_Ring[kIndexCount];  // device lock
  PDUCheck m_Check[kIndexCount];
  // The connection whose PDUs each watch follows (device lock).
  std::uint32_t m_CheckGeneration[kIndexCount] = {};
};

}  // namespace comm
