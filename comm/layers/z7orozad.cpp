/*
 * Runs the jobs of the layer-5 job engine on the layers below and keeps the table that gives each
 * PLC, rack and slot a connection index. ProcessFunc is the way in: it sends a job to the receive,
 * device or connection branch. A job that comes back as kPending stays open until its answer or
 * the end of its connection closes it. m_Connect and m_ConnectTry count the users and attempts of
 * an index under the device lock. The table m_Conn has its own lock, m_ConnLock, which may be
 * taken while the device lock is held but not the other way round.
 */
#include "comm/layers/z7orozad.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>
#include <vector>

#include "base/byte_order.h"
#include "base/trace.h"
#include "base/clock.h"
#include "comm/framework/pass_scope.h"
#include "comm/layers/s7tcpip_lifelist.h"
#include "params/layer_para_record.h"
#include "params/para_types.h"
#include "params/param_store.h"

namespace comm {

namespace {

// GetIndex4Conn searches the table only up to this number. It compares unsigned, so -1 becomes a
// huge value and skips the search too.
constexpr std::int32_t kMaxPlcNrForLookup = 126;
// Error word of a bus function that the stack refused.
constexpr std::uint32_t kBusFuncErrorWord = 0x11;
// Fills the station bytes of a life list that the stack refused.
constexpr std::uint8_t kNoStation = 0x10;

// What record 0x50001 may set; anything else takes the default.
constexpr std::int32_t kPDUSizes[] = {112, 240, 480, 960};
// Also taken for values between the listed ones: 480 is kept, 500 becomes 960.
constexpr std::int32_t kDefaultPDUSize = 960;
constexpr std::int32_t kMaxCreditCount = 32;

// Splits the jobs in ProcessFunc: 1 to 20 go to ProcessDeviceFunc, the rest to ProcessConnFunc. A
// number in this range without a case there ends as not implemented.
constexpr bool IsDeviceFunc(std::int32_t func) { return func >= 1 && func <= 20; }

// Copies at most the job's area; a missing area takes nothing.
std::int32_t CopyToJob(const JobRecord& job, const void* from, std::int32_t length) {
  // The length tests come before the cast to size_t below, where a negative length would turn into
  // a huge copy.
  if (job.Data == nullptr || job.Length <= 0 || from == nullptr || length <= 0) return 0;
  const std::int32_t n = std::min(length, job.Length);
  std::memcpy(job.Data, from, static_cast<std::size_t>(n));
  return n;
}

// The word lies in bytes 2 to 5, low byte first, hence the minimum of 6 bytes. For 0x11 these
// bytes become 11 00 00 00. A shorter area is left as it is.
void SetErrorWord(const JobRecord& job, std::uint32_t word) {
  if (job.Data != nullptr && job.Length >= 6) {
    bytes::StoreLE32(static_cast<std::uint8_t*>(job.Data) + 2, word);
  }
}

}  // namespace

Z7Orozad::Z7Orozad(std::int32_t devNr) : Layer5(devNr) {
  m_Kind = eKindZ7Orozad;
  SetTraceModule(kL5TraceModule);
  m_DevTimeout = kDevTimeoutMs;
  // The type cannot change while a stack is open. Read once here: the
  // lookup needs it under the SCP block lock, where the device lock (which
  // the store takes) must not be taken.
  const std::int32_t type = TRL_GetDevType(devNr);
  // A negative value is an error from the lookup and is stored as it came; the bit is removed only
  // from a real type.
  m_DevType = type >= 0 ? params::WithoutInMemoryBit(type) : type;
  // Comes last, because jobs read m_DevType through DialStation.
  StartJobEngine(kIndexCount);
}

// Both calls are made here and not left to a base destructor, because virtual calls reach this
// class's overrides only while its own destructor runs.
Z7Orozad::~Z7Orozad() {
  Shutdown();
  // The layers below call back into the connection table and the result
  // rings until their threads end: they go before those members do.
  DeleteLower();
}

namespace {

// Function 8, error word 0xFFFF0011: no PLC directly attached.
constexpr std::uint8_t kLocalDirectPLC[9] = {0x08, 0x00, 0x11, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00};
// GetBusParas copies the table whole, so its caller must offer at least 37 bytes.
constexpr std::uint8_t kLocalBusParas[37] = {
    0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7E, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00,
    0x00, 0x02, 0x00, 0xFF, 0x00, 0x9F, 0x01, 0x00, 0x00, 0x0C, 0x00, 0x14, 0x00,
    0x90, 0x01, 0x00, 0x86, 0x00, 0x00, 0x05, 0x01, 0x00, 0x00, 0x00};
// The station bytes follow at offset 8, the same offset from which ProcessDeviceFunc fills a
// refused life list.
constexpr std::uint8_t kLocalLifeListHead[8] = {0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7E};

}  // namespace

// Without a bus the answer comes from the fixed table and nothing goes down. A null answer is
// allowed and still gives 0; the same holds for GetLifeList and GetBusParas.
trl::Result Z7Orozad::GetDirectPLC(std::int32_t index, void* answer) {
  if (!NoBus()) return Layer5::GetDirectPLC(index, answer);
  if (answer != nullptr) std::memcpy(answer, kLocalDirectPLC, sizeof kLocalDirectPLC);
  return 0;
}

trl::Result Z7Orozad::GetLifeList(std::int32_t index, void* answer) {
  if (!NoBus()) return Layer5::GetLifeList(index, answer);
  if (answer != nullptr) {
    auto* out = static_cast<std::uint8_t*>(answer);
    std::memcpy(out, kLocalLifeListHead, sizeof kLocalLifeListHead);
    std::uint8_t* stations = out + sizeof kLocalLifeListHead;
    // All stations are cleared first and the known ones marked afterwards; the other order would
    // wipe the marks.
    std::memset(stations, kLifeListNoStation, kLifeListStations);
    MarkS7TcpipLifeListStations(m_DevNr, kIndexCount, stations);
  }
  return 0;
}

trl::Result Z7Orozad::GetBusParas(std::int32_t index, void* answer) {
  if (!NoBus()) return Layer5::GetBusParas(index, answer);
  if (answer != nullptr) std::memcpy(answer, kLocalBusParas, sizeof kLocalBusParas);
  return 0;
}

trl::Result Z7Orozad::SetParas(const void* list, std::int32_t length) {
  // The lock covers both callbacks, since they read m_ConnectTry and write the connection states.
  L5LockGuard lock(*this, "SetParas");
  const trl::Result own = params::TakeLayerParas(
      list, length, params::kParaIdZ7Orozad, static_cast<std::uint32_t>(kIndexCount),
      params::kZ7OrozadEntrySize,
      [&](std::uint32_t i) { return m_ConnectTry[i] == 0; },
      [&](std::uint32_t i, std::span<const std::uint8_t> entry) {
        ConnState* s = State(static_cast<std::int32_t>(i));
        if (s == nullptr) return;
        const auto at = [&](std::size_t off) {
          // The entry consists of little-endian 32-bit words, read here at offsets 0, 8, 12 and
          // 16.
          return static_cast<std::int32_t>(bytes::LoadLE32(entry.data() + off));
        };
        s->RecordValue = at(0);
        s->DefaultTimeout = at(8);
        const std::int32_t credits = at(12);
        // Out-of-range credits go to the maximum, not to the nearest limit: 8 stays 8, while 0 and
        // 40 both become 32.
        s->ConfiguredCredits = credits >= 1 && credits <= kMaxCreditCount ? credits
                                                                           : kMaxCreditCount;
        const std::int32_t pdu = at(16);
        s->PDUSize = std::find(std::begin(kPDUSizes), std::end(kPDUSizes), pdu) !=
                             std::end(kPDUSizes)
                         ? pdu
                         : kDefaultPDUSize;
      });
  // Released before the list is passed on, so that this call does not carry its hold into the
  // layers below. The result of this layer's own record goes along as the first argument.
  lock.Unlock("SetParas");
  return params::PassLayerParasDown(own, pDown, list, length);
}

void Z7Orozad::SetDevNotification(const JobNotification& n) {
  // The structure is replaced in one hold, so a reader under the same lock sees the old or the new
  // one, never a mixture.
  L5LockGuard lock(*this, "SetDevNotification");
  m_DevNotification = n;
  lock.Unlock("SetDevNotification");
}

// This function and the two after it only hand the call down, and ProcessDeviceFunc uses them for
// the FDL jobs. With no layer below they report the function as not implemented.
trl::Result Z7Orozad::ActivateSAP(std::int32_t index, std::int32_t sap, void* data) {
  return pDown != nullptr ? pDown->ActivateSAP(index, sap, data)
                          : trl::TRL40_FUNC_NOT_IMPLEMENTED;
}

trl::Result Z7Orozad::DeactivateSAP(std::int32_t index, std::int32_t sap) {
  return pDown != nullptr ? pDown->DeactivateSAP(index, sap) : trl::TRL40_FUNC_NOT_IMPLEMENTED;
}

trl::Result Z7Orozad::FuncSRD(std::int32_t index, void* data, std::int32_t length) {
  return pDown != nullptr ? pDown->FuncSRD(index, data, length)
                          : trl::TRL40_FUNC_NOT_IMPLEMENTED;
}

// --- connection table ----------------------------------------------------------------

trl::Result Z7Orozad::FindConnLocked(std::int32_t plcNr, std::int32_t rackNr,
                                     std::int32_t slotNr) const {
  // The caller must hold m_ConnLock. All three numbers have to match, so two slots of the same PLC
  // have separate entries.
  for (std::int32_t i = 0; i < kIndexCount; ++i) {
    const ConnParas& c = m_Conn[i];
    if (c.PLCNr == plcNr && c.RackNr == rackNr && c.SlotNr == slotNr) {
      return static_cast<trl::Result>(i);
    }
  }
  return trl::TRL_ERR_NO_INDEX;
}

// Claims the first free entry, searching once around the table from m_NextFree. The caller must
// hold m_ConnLock and set UseCount or Held in the same hold, as neither is touched here. If
// entries 3 and 4 are taken and m_NextFree is 3, entry 5 is claimed, and with advance the next
// search starts at 6.
trl::Result Z7Orozad::TakeFreeLocked(const char* caller, std::int32_t plcNr,
                                     std::int32_t rackNr, std::int32_t slotNr, bool advance) {
  Trace(kL5TraceLevel, "%s: DevNr: %d, PLCNr %d, RackNr %d, SlotNr % d", caller, m_DevNr, plcNr,
        rackNr, slotNr);
  for (std::int32_t i = 0; i < kIndexCount; ++i) {
    Trace(kL5TraceLevel, "ConnInd %2d, PLCNr %d, RackNr %d, SlotNr % d", i, m_Conn[i].PLCNr,
          m_Conn[i].RackNr, m_Conn[i].SlotNr);
  }
  for (std::int32_t n = 0; n < kIndexCount; ++n) {
    const std::int32_t i = (m_NextFree + n) % kIndexCount;
    ConnParas& c = m_Conn[i];
    // A PLCNr of -1 is the only mark of a free entry; UseCount and Held are not looked at.
    if (c.PLCNr != -1) continue;
    c.PLCNr = plcNr;
    c.RackNr = rackNr;
    c.SlotNr = slotNr;
    // Moving on keeps an entry that was just freed from being handed out again while others are
    // free.
    if (advance) m_NextFree = (i + 1) % kIndexCount;
    return static_cast<trl::Result>(i);
  }
  return trl::TRL_ERR_NO_INDEX;
}

trl::Result Z7Orozad::FindConn(std::int32_t plcNr, std::int32_t rackNr, std::int32_t slotNr) {
  std::lock_guard<std::mutex> lk(m_ConnLock);
  return FindConnLocked(plcNr, rackNr, slotNr);
}

trl::Result Z7Orozad::AllocConn(std::int32_t plcNr, std::int32_t rackNr, std::int32_t slotNr) {
  trl::Result r = 0;
  {
    // Search and claim share one hold; otherwise two threads asking for the same PLC could each
    // claim an entry for it.
    std::lock_guard<std::mutex> lk(m_ConnLock);
    r = FindConnLocked(plcNr, rackNr, slotNr);
    if (!trl::Failed(r)) {
      // Callers with the same PLC, rack and slot share the entry, and each needs its own FreeConn.
      // An entry claimed by GetIndex4Conn starts from 0 here, so its first AllocConn makes the
      // count 1.
      ++m_Conn[r].UseCount;
      return r;
    }
    r = TakeFreeLocked("AllocConn", plcNr, rackNr, slotNr, true);
    if (trl::Failed(r)) return r;
    m_Conn[r].UseCount = 1;
  }
  return r;
}

trl::Result Z7Orozad::GetIndex4Conn(std::int32_t plcNr, std::int32_t rackNr,
                                    std::int32_t slotNr) {
  trl::Result r = 0;
  {
    std::lock_guard<std::mutex> lk(m_ConnLock);
    // Besides large numbers this keeps -1 out of the search, which would otherwise match an entry
    // that FreeEntryLocked has set to -1.
    if (static_cast<std::uint32_t>(plcNr) <= kMaxPlcNrForLookup) {
      r = FindConnLocked(plcNr, rackNr, slotNr);
      if (!trl::Failed(r)) return r;
    }
    // On a direct TCP/IP device the free entry is offered again until it is used.
    r = TakeFreeLocked("GetIndex4Conn", plcNr, rackNr, slotNr, m_DevType != params::kS7Tcpip);
    if (trl::Failed(r)) return r;
    // Held stands for the index given out here: FreeEntry leaves such an entry taken when its
    // connection ends, so the index stays valid for a later connect. UseCount is not raised.
    m_Conn[r].Held = true;
  }
  return r;
}

trl::Result Z7Orozad::FreeConn(std::int32_t plcNr, std::int32_t rackNr, std::int32_t slotNr) {
  trl::Result r = 0;
  {
    std::lock_guard<std::mutex> lk(m_ConnLock);
    r = FindConnLocked(plcNr, rackNr, slotNr);
    if (trl::Failed(r)) return r;
    ConnParas& c = m_Conn[r];
    // The last user frees the entry, and this path does not look at Held. A count of 2 only drops
    // to 1, and an entry with count 0, claimed by GetIndex4Conn alone, is left alone. The index is
    // returned in all three cases.
    if (c.UseCount == 1) {
      Trace(kL5TraceLevel,
            "Dev %d: Disconnecting ConnIndex %d because of FreeConn with PlcNr %d, RackNr "
            "%d, SlotNr %d",
            m_DevNr, static_cast<int>(r), c.PLCNr, c.RackNr, c.SlotNr);
      FreeEntryLocked(static_cast<std::int32_t>(r));
    } else if (c.UseCount > 1) {
      --c.UseCount;
    }
  }
  return r;
}

void Z7Orozad::SetConnParas4Index(std::int32_t index, std::int32_t plcNr, std::int32_t rackNr,
                                  std::int32_t slotNr, std::int32_t localTsapLength,
                                  const std::uint8_t* localTsap, std::int32_t remoteTsapLength,
                                  const std::uint8_t* remoteTsap, const std::uint8_t* connBlock,
                                  std::intptr_t valueA, std::int32_t valueB) {
  if (!ValidConnIndex(index)) return;
  Trace(kL5TraceLevel,
        "Dev %d: SetConnParas4Index for ConnIndex %d with PlcNr %d, RackNr %d, SlotNr %d", m_DevNr,
        index, plcNr, rackNr, slotNr);
  // The address, TSAPs, block and values change in one hold, so Conn never copies a half-written
  // entry. They are all rewritten, so nothing of them remains from an earlier connection; UseCount
  // is kept.
  std::lock_guard<std::mutex> lk(m_ConnLock);
  ConnParas& c = m_Conn[index];
  c.PLCNr = plcNr;
  c.RackNr = rackNr;
  c.SlotNr = slotNr;
  // A PLC number of -1 gives the entry back: TakeFreeLocked then sees it as free, so it must not
  // stay held.
  c.Held = plcNr != -1;
  // Cleared first, so that a TSAP that is null, empty or too long is left with length 0.
  // ProcessConnFunc then passes -1 in its place.
  c.Tsaps = TsapPairBlock{};
  constexpr std::int32_t kTsapSize = sizeof c.Tsaps.localTsap;
  if (localTsap != nullptr && localTsapLength >= 1 && localTsapLength <= kTsapSize) {
    c.Tsaps.localTsapLength = static_cast<std::uint32_t>(localTsapLength);
    std::memcpy(c.Tsaps.localTsap, localTsap, static_cast<std::size_t>(localTsapLength));
  }
  if (remoteTsap != nullptr && remoteTsapLength >= 1 && remoteTsapLength <= kTsapSize) {
    c.Tsaps.remoteTsapLength = static_cast<std::uint32_t>(remoteTsapLength);
    std::memcpy(c.Tsaps.remoteTsap, remoteTsap, static_cast<std::size_t>(remoteTsapLength));
  }
  std::memset(c.ConnBlock, 0, sizeof c.ConnBlock);
  if (connBlock != nullptr) {
    // The first byte counts the bytes after it. A count above the room behind that byte is cut,
    // and the cut count is what gets stored, so the stored block always describes itself
    // correctly.
    const std::size_t n = std::min<std::size_t>(connBlock[0], sizeof c.ConnBlock - 1);
    c.ConnBlock[0] = static_cast<std::uint8_t>(n);
    std::memcpy(c.ConnBlock + 1, connBlock + 1, n);
  }
  c.ValueA = valueA;
  c.ValueB = valueB;
}

ConnParas Z7Orozad::Conn(std::int32_t index) const {
  if (!ValidConnIndex(index)) return {};
  // Returns a copy, so the caller can go on using it after the lock is gone. An invalid index
  // gives a default entry.
  std::lock_guard<std::mutex> lk(m_ConnLock);
  return m_Conn[index];
}

void Z7Orozad::FreeEntryLocked(std::int32_t index) {
  // The caller must hold m_ConnLock.
  ConnParas& c = m_Conn[index];
  c.PLCNr = c.RackNr = c.SlotNr = -1;
  c.UseCount = 0;
  c.Held = false;
}

void Z7Orozad::FreeEntry(std::int32_t index) {
  if (!ValidConnIndex(index)) return;
  std::lock_guard<std::mutex> lk(m_ConnLock);
  // Disconnect comes here when a connection has ended. An entry given out by GetIndex4Conn keeps
  // its numbers, and only SetConnParas4Index with PLC number -1 or the last FreeConn releases it.
  if (m_Conn[index].Held) {
    Trace(kL5TraceLevel, "Dev %d: ConnIndex %d stays taken for its connection id", m_DevNr,
          index);
    return;
  }
  FreeEntryLocked(index);
}

// --- starting jobs ---------------------------------------------------------------------

trl::Result Z7Orozad::ProcessFunc(JobNr jobNr) {
  // A job number holds both queue and slot, and either may be stale or wrong, so both are resolved
  // before use. A result of kPending, kNoRoom or TRL_ERR_JOB_FINISHED means that this call did not
  // end the job.
  if (jobNr < 0) return trl::TRL_ERR_NO_JOB;
  Queue* queue = JobQueue(JobNrQueue(jobNr));
  JobRecord* record = queue != nullptr ? queue->Record(JobNrSlot(jobNr)) : nullptr;
  if (record == nullptr) return trl::TRL_ERR_NO_JOB;
  // Receive jobs branch off before the state change below: they are not marked started but wait
  // for an answer in the ring of their index.
  if (JobNrQueue(jobNr) == kJobQueueReceive) {
    return ProcessReceive(jobNr, ConnNrIndex(queue->Snapshot(JobNrSlot(jobNr)).ConnNr));
  }
  // The start pass may hand over a job whose answer finished it meanwhile:
  // test and start it in one hold of the device lock, so that a finished
  // job is never started (and handed down) a second time.
  L5LockGuard lock(*this, "ProcessFunc");
  // The branches work on this copy, so they need no queue lock to read the job's function,
  // addresses and data pointer.
  const JobRecord job = queue->Snapshot(JobNrSlot(jobNr));
  if (JobFinished(job.State)) {
    lock.Unlock("ProcessFunc");
    Trace(kL5TraceLevel, "Dev %d: Got finished job entry %X for Index %d", m_DevNr,
          static_cast<unsigned>(jobNr), ConnNrIndex(job.ConnNr));
    return trl::TRL_ERR_JOB_FINISHED;
  }
  queue->Change(record, kJobStarted, 0);
  lock.Unlock("ProcessFunc");
  const std::int32_t index = ConnNrIndex(job.ConnNr);
  if (IsDeviceFunc(job.Func)) return ProcessDeviceFunc(jobNr, job, index);
  return ProcessConnFunc(jobNr, job, index);
}

trl::Result Z7Orozad::ProcessReceive(JobNr jobNr, std::int32_t index) {
  if (!ValidConnIndex(index)) {
    RemoveAndStop(index, jobNr, kJobFailed, trl::TRL_ERR_BAD_PARAM);
    return trl::TRL_ERR_BAD_PARAM;
  }
  L5LockGuard lock(*this, "ProcessFunc: Async");
  const std::int32_t connect = m_Connect[index];
  const std::int32_t connectTry = m_ConnectTry[index];
  FollowConnection(index);
  const bool empty = m_Ring[index].Empty();
  lock.Unlock("ProcessFunc: Async 0");
  // One positive count is enough to wait: a connect under way has only connectTry above 0, a
  // closing connection only connect.
  if (connectTry <= 0 && connect <= 0) {
    Trace(kL5TraceLevel, "Dev %d: Failed in Process Func (ASYNC PART) Connect: %d, ConnectTry %d",
          m_DevNr, connect, connectTry);
    RemoveAndStop(index, jobNr, kJobFailed, trl::TRL40_NOT_CONNECTED);
    return trl::TRL40_NOT_CONNECTED;
  }
  // The job stays in progress for a later pass. If the connection ends first, RemoveAsyncJobs
  // finishes it.
  if (empty) return kPending;
  Queue* queue = JobQueue(kJobQueueReceive);
  if (queue == nullptr) return trl::TRL_ERR_NO_JOB;
  if (JobFinished(queue->Snapshot(JobNrSlot(jobNr)).State)) {
    Trace(kL5TraceLevel, "Dev %d: Got finished job entry %X for Index %d", m_DevNr,
          static_cast<unsigned>(jobNr), index);
    return trl::TRL_ERR_JOB_FINISHED;
  }
  lock.Lock("ProcessFunc: Async");
  FollowConnection(index);
  // The lock was released in between, so another pass may have taken the answer; the ring is
  // tested again before Take.
  if (m_Ring[index].Empty()) {
    lock.Unlock("ProcessFunc: Async 1");
    return kPending;
  }
  QueueLockGuard queueLock(*queue, "ProcessFunc: Async");
  JobRecord* record = queue->Record(JobNrSlot(jobNr));
  // A job without an area offers 0 bytes whatever its Length says, so nothing is written through a
  // null pointer.
  const std::int32_t size = record->Data != nullptr && record->Length > 0 ? record->Length : 0;
  const std::int32_t n = m_Ring[index].Take(static_cast<std::uint8_t*>(record->Data), size);
  if (n >= 0) record->AnswerLength = n;
  // The queue lock ends here, but the device lock is kept until the job has ended. RemoveAsyncJobs
  // needs that lock too, so it cannot fail the job after its answer has left the ring.
  queueLock.Unlock("ProcessFunc: Async");
  if (n == ResultRing::kDropped) {
    // The answer due to this job was too large to buffer: it ends with a
    // read failure in the answer's place, keeping the later answers in order.
    Trace(kL5TraceLevel, "Dev %d: Dropped answer for job entry %X for Index %d", m_DevNr,
          static_cast<unsigned>(jobNr), index);
    RemoveAndStop(index, jobNr, kJobFailed, kReceiveError);
  } else {
    Trace(kL5TraceLevel, "Dev %d: Got buffered job entry %X for Index %d", m_DevNr,
          static_cast<unsigned>(jobNr), index);
    RemoveAndStop(index, jobNr, kJobDone, 0);
  }
  lock.Unlock("ProcessFunc: Async 2");
  // Also returned after a dropped answer: the pass itself worked, and the failure is recorded in
  // the job.
  return 0;
}

trl::Result Z7Orozad::ProcessDeviceFunc(JobNr jobNr, const JobRecord& job, std::int32_t index) {
  // Counted busy before the call goes down: an answer from a lower layer's
  // thread may arrive before the call returns, and its decrement must find
  // the count raised.
  L5LockGuard lock(*this, "ProcessFunc");
  const bool busy = m_L2FuncBusy != 0;
  if (!busy) ++m_L2FuncBusy;
  lock.Unlock("ProcessFunc");
  // One device function runs at a time. A job that finds another one running sends nothing down.
  if (busy) return kPending;
  Trace(kL5TraceLevel, "Dev %d: L5_Z7Orozad: Executing L2Func %d", m_DevNr, job.Func);
  const auto station = static_cast<std::int32_t>(ConnNrStation(job.ConnNr));
  trl::Result r = trl::TRL40_FUNC_NOT_IMPLEMENTED;
  // Room for any local or lower answer of the bus functions.
  std::uint8_t answer[256] = {};
  switch (job.Func) {
    case kFuncDialUp:
      r = DialUp();
      break;
    case kFuncHangUp:
      r = HangUp();
      break;
    case kFuncInitAdapter:
      r = InitAdapter();
      break;
    case kFuncExitAdapter:
      r = ExitAdapter();
      break;
    case kFuncLifeList:
      // Bus functions belong to the device and not to a connection, hence index -1.
      r = GetLifeList(-1, answer);
      if (r == 0) {
        CopyToJob(job, answer, kLifeListSize);
      } else if (trl::Failed(r)) {
        // Keeps the 8 head bytes and marks the rest as without a station, up to the end of the
        // area or of the list, whichever is nearer. With Length 9 that is one byte. The test for
        // more than 8 keeps the size from going negative.
        if (job.Data != nullptr && job.Length > 8) {
          std::memset(static_cast<std::uint8_t*>(job.Data) + 8, kNoStation,
                      static_cast<std::size_t>(std::min(job.Length, kLifeListSize) - 8));
        }
        SetErrorWord(job, kBusFuncErrorWord);
      }
      break;
    case kFuncDirectPLC:
    case kFuncBusParas:
      r = job.Func == kFuncDirectPLC ? GetDirectPLC(-1, answer) : GetBusParas(-1, answer);
      if (r == 0) {
        CopyToJob(job, answer, job.Func == kFuncDirectPLC ? kDirectPLCSize : kBusParasSize);
      } else if (trl::Failed(r)) {
        SetErrorWord(job, kBusFuncErrorWord);
      }
      break;
    case kFuncSlaveDiagnosis:
      r = ReadSlaveDiagnosis(station, job.Data);
      break;
    case kFuncSetSlaveAddress:
      r = SetSlaveAddress(station, job.Data);
      break;
    case kFuncFdl:
      if (!ValidConnIndex(index)) {
        r = trl::TRL_ERR_BAD_PARAM;
      } else if (job.SubFunc == kSubFuncFdlSRD) {
        Trace(kL5TraceLevel, "Dev %d: L5_Z7Orozad: Executing L2Func SRD", m_DevNr);
        Queue* queue = JobQueue(kJobQueueMain);
        QueueLockGuard queueLock(*queue, "ProcessFunc: SRD");
        // Stored before the call goes down, because the answer may arrive on another thread before
        // FuncSRD returns.
        queue->Record(JobNrSlot(jobNr))->Tag = station;
        queueLock.Unlock("ProcessFunc: SRD");
        r = FuncSRD(index, job.Data, job.Length);
        // A result of 0 or more means only that the request was accepted. As kPending it leaves
        // the job open and the busy count raised until the answer comes.
        if (static_cast<std::int32_t>(r) >= 0) r = kPending;
      } else if (job.SubFunc == kSubFuncFdlActivateSAP) {
        Trace(kL5TraceLevel, "Dev %d: L5_Z7Orozad: Executing L2Func Activate SAP", m_DevNr);
        r = ActivateSAP(index, job.SAP, job.Data);
      } else if (job.SubFunc == kSubFuncFdlDeactivateSAP) {
        Trace(kL5TraceLevel, "Dev %d: L5_Z7Orozad: Executing L2Func Deactivate SAP", m_DevNr);
        r = DeactivateSAP(index, job.SAP);
      }
      break;
    default:
      break;
  }
  if (r == kPending) return kPending;
  lock.Lock("ProcessFunc");
  // The count must not fall below 0: any value other than 0 reads as busy and would hold up later
  // device functions.
  if (m_L2FuncBusy > 0) --m_L2FuncBusy;
  lock.Unlock("ProcessFunc");
  // Functions up to kFuncSetSlaveAddress are not tied to a connection and end with index -1. The
  // comparison goes by number, so a new device function must be numbered on the proper side of it.
  const std::int32_t stopIndex = job.Func <= kFuncSetSlaveAddress ? -1 : index;
  RemoveAndStop(stopIndex, jobNr, r != 0 ? kJobFailed : kJobDone, r);
  return r;
}

trl::Result Z7Orozad::ProcessConnFunc(JobNr jobNr, const JobRecord& job, std::int32_t index) {
  Trace(kL5TraceLevel, "Dev %d: L5_Z7Orozad: Executing L4Func %d, SubFunc %d", m_DevNr, job.Func,
        job.SubFunc);
  trl::Result r = trl::TRL40_FUNC_NOT_IMPLEMENTED;
  if (!ValidConnIndex(index)) {
    r = trl::TRL_ERR_BAD_PARAM;
  } else if (IsConnectFunc(job.Func)) {
    const auto station = static_cast<std::int32_t>(ConnNrStation(job.ConnNr));
    r = DialStation(index, station);
    // The only refusal is a missing table entry. Connect is then skipped and the job fails with
    // that result.
    if (r != trl::TRL40_SUCCESS) {
      Trace(kL5TraceLevel, "Dev %d: Connect on Index %d refused: no entry for station %d", m_DevNr,
            index, station);
    } else {
      const ConnParas c = Conn(index);
      const auto s8 = [](std::uint8_t b) {
        return static_cast<std::int32_t>(static_cast<std::int8_t>(b));
      };
      // The first byte is the low one and both are taken as signed: 01 02 gives 1 + 2 * 256 = 513,
      // and a first byte of 80 hex counts as -128. Any length other than 2 gives -1.
      const std::int32_t callingTsap =
          c.Tsaps.localTsapLength == 2
              ? s8(c.Tsaps.localTsap[0]) + 256 * s8(c.Tsaps.localTsap[1])
              : -1;
      // Only the first byte of a two-byte remote TSAP is used.
      const std::int32_t connType =
          c.Tsaps.remoteTsapLength == 2 ? s8(c.Tsaps.remoteTsap[0]) : -1;
      SetConnParas(index, station, static_cast<std::int32_t>(ConnNrRack(job.ConnNr)),
                   static_cast<std::int32_t>(ConnNrSlot(job.ConnNr)), connType, callingTsap,
                   c.ValueA, c.ValueB);
      r = Connect(index);
    }
  } else if (job.Func == kFuncDisconnect) {
    if (job.SubFunc == kSubFuncDisconnectAll) {
      // Every user the index counts goes: the last user's disconnect below.
      L5LockGuard lock(*this, "ProcessFunc: DisconnectAll");
      // With three users both counts are 3, and a plain Disconnect would only lower them to 2. Set
      // to 1, they make the call below close the connection for all.
      if (m_Connect[index] > 1 && m_ConnectTry[index] > 1) m_Connect[index] = m_ConnectTry[index] = 1;
      lock.Unlock("ProcessFunc: DisconnectAll");
    }
    r = Disconnect(index);
  } else if (job.Func == kFuncData) {
    // The job's data belongs to its caller again once the job has ended (a
    // lost connection may end it from another thread): the check that it
    // still runs and the hand-over of its data share one hold of the device
    // lock. The bytes themselves leave after that hold.
    const PassScope pass;
    // Declared after pass and therefore destroyed before it, so the lock is gone on every way out
    // before pass ends.
    L5LockGuard lock(*this, "ProcessFunc");
    const std::int32_t connect = m_Connect[index];
    const std::int32_t connectTry = m_ConnectTry[index];
    Queue* queue = JobQueue(JobNrQueue(jobNr));
    const bool ended =
        queue == nullptr || JobFinished(queue->Snapshot(JobNrSlot(jobNr)).State);
    // Returns without RemoveAndStop, because whoever finished the job has already ended it.
    if (ended) {
      lock.Unlock("ProcessFunc");
      return trl::TRL_ERR_JOB_FINISHED;
    }
    // connectTry 0 with connect 1 is a connection whose last Disconnect still waits for its
    // confirmation; it takes no new data. connect 0 with a positive connectTry is left to the next
    // branch, where the job waits.
    if ((connect == 0 && connectTry <= 0) || connectTry == 0) {
      r = trl::TRL40_NOT_CONNECTED;
    } else if (connect == 0) {
      lock.Unlock("ProcessFunc");
      return kPending;  // the connect is still in flight
    } else if (job.Length < 0 || (job.Data == nullptr && job.Length > 0)) {
      r = trl::TRL_ERR_BAD_PARAM;
    } else if (job.SubFunc == kSubFuncDataSet || job.SubFunc == kSubFuncDataSend) {
      if (job.SubFunc == kSubFuncDataSet) {
        r = Send(index, job.Data,
                 DataSetSendLength(static_cast<const std::uint8_t*>(job.Data), job.Length), 1);
      } else {
        r = Send(index, job.Data, job.Length, 0);
      }
      if (r == kNoRoom) {
        // The send ring below is full and its room comes free only once this
        // hold ends: the job waits, queued again, and the layer-5 thread
        // starts it anew on a later pass. Nothing of it went down.
        Trace(kL5TraceLevel, "Dev %d: Job %X for Index %d waits for room to send", m_DevNr,
              static_cast<unsigned>(jobNr), index);
        // Back to queued, so EndStartedJobs passes the job over. If the connection goes meanwhile,
        // the next start finds both counts at 0 and fails the job as not connected.
        queue->Change(queue->Record(JobNrSlot(jobNr)), kJobQueued, 0);
        RequeueSync(index, jobNr);
        lock.Unlock("ProcessFunc");
        return kNoRoom;
      }
      // Noted once the bytes are handed down, under the same hold: their
      // answer is read only after it.
      if (job.SubFunc == kSubFuncDataSend) {
        SendWatch(index, static_cast<const std::uint8_t*>(job.Data), job.Length);
      }
      // Handing the bytes down does not finish the job; it stays open for the answer. Only a
      // negative result ends it here.
      if (static_cast<std::int32_t>(r) >= 0) r = kPending;
    }
    lock.Unlock("ProcessFunc");
  }
  if (r == kPending) return kPending;
  // Every branch that has not returned by now ends its job here, once, and any result other than 0
  // counts as failed.
  RemoveAndStop(index, jobNr, r != 0 ? kJobFailed : kJobDone, r);
  return r;
}

trl::Result Z7Orozad::DialStation(std::int32_t index, std::int32_t station) {
  // Other device types need no station parameters and go straight on to Connect.
  if (m_DevType != params::kS7Tcpip) return trl::TRL40_SUCCESS;
  const trl::Result r = Paras_S7TcpipSendStationParas(m_DevNr, index, station, this);
  // Only a missing entry stops the connect; every other result counts as success here.
  return r == trl::TRL_ERR_NO_INDEX ? r : trl::TRL40_SUCCESS;
}

// --- ending connections ------------------------------------------------------------------

trl::Result Z7Orozad::Disconnect(std::int32_t index) {
  if (!ValidConnIndex(index)) return trl::TRL_ERR_BAD_PARAM;
  // Held to the end, so the two counts and the table entry change together. EndStartedJobs takes
  // the device lock again on the same thread, which works only with a lock that one thread may
  // take repeatedly.
  L5LockGuard lock(*this, "Disconnect");
  std::int32_t& c = m_Connect[index];
  std::int32_t& t = m_ConnectTry[index];
  trl::Result r = trl::TRL40_CONNECTION_CLOSED;
  if (c > 0 && t > 0) {
    --t;
    // Only the last user closes the connection. With both counts at 2 they drop to 1, the result
    // is 0 and the connection stays up for the other user.
    if (c == 1) {
      // Done before the disconnect goes down, so the open jobs end with TRL40_CONNECTION_CLOSED
      // and their callers get their data areas back.
      EndStartedJobs(index);
      r = pDown != nullptr ? pDown->Disconnect(index) : 0;
      // On kPending the connection is still closing: c stays 1 while t is already 0, and the entry
      // stays taken.
      if (r != kPending) {
        c = 0;
        const ConnParas p = Conn(index);
        Trace(kL5TraceLevel,
              "Dev %d: Disconnecting ConnIndex %d with PlcNr %d, RackNr %d, SlotNr %d", m_DevNr,
              index, p.PLCNr, p.RackNr, p.SlotNr);
        if (ConnState* s = State(index)) s->Connected = 0;
        FreeEntry(index);
      }
    } else {
      --c;
      r = 0;
    }
  } else if (c == 0 && t > 0) {
    // The connect is still under way: it ends here, below too, so that its
    // outcome finds no connection to count.
    Trace(kL5TraceLevel, "Dev %d: Disconnecting ConnIndex %d while its connect is under way",
          m_DevNr, index);
    // Drops all attempts on the index at once, even when t is above 1.
    t = 0;
    FinishStarted(index, kFuncConnect, 0, kJobFailed, trl::TRL40_CONNECTION_CLOSED);
    if (pDown != nullptr) pDown->Disconnect(index);
    if (ConnState* s = State(index)) s->Connected = 0;
    FreeEntry(index);
  } else if (!(c > 0 && t == 0)) {
    // Reached only when neither count is positive, which brings a negative one back to 0. With c
    // above 0 and t at 0 a close is already under way, and its counts are left for that to finish.
    c = 0;
    t = 0;
  }
  lock.Unlock("Disconnect");
  return r;
}

void Z7Orozad::EndStartedJobs(std::int32_t index) {
  // Receive jobs lie in a queue of their own, so they are ended separately from the data jobs
  // below.
  RemoveAsyncJobs(index, eClosedOK, nullptr, 0);
  L5LockGuard lock(*this, "EndStartedJobs");
  // Collected first and ended after the queue lock is released, so that no job leaves the queue
  // while its slots are being walked.
  std::vector<JobNr> endings;
  if (Queue* queue = JobQueue(kJobQueueMain)) {
    QueueLockGuard queueLock(*queue, "L5 EndStartedJobs");
    // A connection's data jobs all started before its disconnect did (an
    // index's jobs start in their order).
    for (std::int32_t slot = 0; slot < queue->Capacity(); ++slot) {
      const JobRecord* r = queue->Record(slot);
      // Testing for kFuncData spares the disconnect job itself, which is also started and has the
      // same index.
      if (r->State == kJobStarted && r->Func == kFuncData && ConnNrIndex(r->ConnNr) == index) {
        endings.push_back(MakeJobNr(slot, kJobQueueMain));
      }
    }
    queueLock.Unlock("L5 EndStartedJobs");
  }
  for (const JobNr jobNr : endings) {
    RemoveAndStop(index, jobNr, kJobFailed, trl::TRL40_CONNECTION_CLOSED);
  }
  lock.Unlock("EndStartedJobs");
}

trl::Result Z7Orozad::RemoveAsyncJobs(std::int32_t index, std::int32_t event, void*,
                                      std::int32_t) {
  Trace(kL5TraceLevel, "Z7Orozad::RemoveAsyncJobs: m_ConnectTry[Index] = %d, m_Connect[Index] = %d",
        ValidConnIndex(index) ? m_ConnectTry[index] : 0,
        ValidConnIndex(index) ? m_Connect[index] : 0);
  if (!ValidConnIndex(index)) return 0;
  L5LockGuard lock(*this, "RemoveAsyncJobs");
  std::vector<std::pair<JobNr, trl::Result>> endings;
  if (Queue* queue = JobQueue(kJobQueueReceive)) {
    QueueLockGuard queueLock(*queue, "L5 RemoveAsyncJobs");
    for (std::int32_t slot = 0; slot < queue->Capacity(); ++slot) {
      const JobRecord* r = queue->Record(slot);
      // Takes jobs that are waiting as well as those at work, but none that have already finished.
      if (!JobInProgress(r->State) || ConnNrIndex(r->ConnNr) != index) continue;
      // The event decides what the callers learn: eClosedOK reports a closed connection,
      // eClosedReqOK a disconnect request, anything else that there is no connection.
      trl::Result result = trl::TRL40_NOT_CONNECTED;
      if (event == eClosedOK) result = trl::TRL40_CONNECTION_CLOSED;
      if (event == eClosedReqOK) result = trl::TRL40_DISCONNECT_REQUEST;
      endings.emplace_back(MakeJobNr(slot, kJobQueueReceive), result);
    }
    queueLock.Unlock("L5 RemoveAsyncJobs");
  }
  // Still under the device lock, so ProcessReceive cannot give one of these jobs an answer between
  // the collecting and its end.
  for (const auto& e : endings) RemoveAndStop(index, e.first, kJobFailed, e.second);
  lock.Unlock("RemoveAsyncJobs");
  return 0;
}

}  // namespace comm
