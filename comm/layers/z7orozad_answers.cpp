// The answering half of the S7 connection layer: the events of the layer
// below turned into finished jobs, the result rings and the PDU watch.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/debug_log.h"
#include "base/trace.h"
#include "base/clock.h"
#include "comm/layers/z7orozad.h"

namespace comm {

namespace {

// FuncResult refuses blocks shorter than this, because it reads the error word from bytes 2 to 5.
// Slave diagnosis data begins right behind it.
constexpr std::int32_t kBlockHeader = 6;  // function code, 0, u32 error word
// The SRD payload starts here. FuncResult checks this length before it reads the station at byte
// 8, and SrdAnswer relies on that check when it reads the status at byte 9.
constexpr std::int32_t kSrdHeader = 10;   // ... station at 8, status at 9

// Function codes of the device-function result blocks.
enum FuncCode : std::uint8_t {
  // FuncResult translates these codes into the kFunc numbers under which the jobs are queued. A
  // block with a code not listed here is ignored there, so a new code needs a case in that switch
  // as well.
  kCodeDialUp = 1,
  kCodeHangUp = 2,
  kCodeInitAdapter = 3,
  kCodeExitAdapter = 4,
  kCodeLifeList = 5,
  kCodeDirectPLC = 6,
  kCodeBusParas = 7,          // FUNC_GET_BUSPARAMETER
  kCodeSlaveDiagnosis = 8,    // FUNC_READ_SLAVE_DIAGNOSIS
  kCodeSetSlaveAddress = 9,   // FUNC_SET_SLAVE_ADDRESS
  kCodeSrd = 12,              // FUNC_SRD_PACKET
};

// One PDU-check record for the error log.
void LogPduCheck(std::int32_t devNr, const char* what, std::uint16_t reference,
                 PDUCheck::Result_t result, const PDUCheck& check, const std::uint8_t* data,
                 std::int32_t length) {
  char info[96];
  const char* text = PDUCheckResultText(result, check.Expected(), info, sizeof info);
  char line[256];
  std::snprintf(line, sizeof line, "Dev %d: %s( 0x%04X%s ) \nErrorInfo: %s", devNr, what,
                static_cast<unsigned>(reference),
                std::strcmp(what, "Check.Remove") == 0 ? ", false" : "", text);
  // A null buffer or a length that is not positive is logged as zero bytes, so a negative length
  // never turns into a huge unsigned size.
  debuglog::AppendRecord(debuglog::kErrorLog, line, data,
                         data != nullptr && length > 0 ? static_cast<std::size_t>(length) : 0);
}

}  // namespace

// --- result ring ----------------------------------------------------------------------

bool ResultRing::Wait(const std::uint8_t* data, std::int32_t length, bool dropped,
                      std::uint32_t generation) {
  // With all 8 slots taken and 248 frames waiting, the index holds 256 answers, and the next one
  // is refused.
  if (m_Waiting.size() >= kMaxWaiting) return false;
  // A dropped mark arrives with null data. Its range is then empty, so the entry holds no bytes
  // and only the flag and the generation count.
  m_Waiting.push_back(
      Waiting{std::vector<std::uint8_t>(data, data + (dropped ? 0 : length)), dropped, generation});
  return true;
}

bool ResultRing::Put(const std::uint8_t* data, std::int32_t length, std::uint32_t generation) {
  if (length < 0 || length > kSlotSize || (data == nullptr && length > 0)) return false;
  // A new frame must not overtake those waiting behind, so it joins them as soon as there are any,
  // and not only when the slots are full.
  if (m_Count == kSlots || !m_Waiting.empty()) return Wait(data, length, false, generation);
  if (length > 0) std::memcpy(m_Buffer[m_Write], data, static_cast<std::size_t>(length));
  m_Length[m_Write] = length;
  m_Generation[m_Write] = generation;
  // The positions wrap, so after slot 7 comes slot 0. Equal read and write positions mean either
  // empty or full, which is why m_Count has to move with each of them.
  m_Write = (m_Write + 1) % kSlots;
  ++m_Count;
  return true;
}

bool ResultRing::PutDropped(std::uint32_t generation) {
  if (m_Count == kSlots || !m_Waiting.empty()) return Wait(nullptr, 0, true, generation);
  // The mark stands in the length field as a negative value. Take recognises it by its sign and
  // never looks at the slot's buffer, which still holds older bytes.
  m_Length[m_Write] = kDropped;
  m_Generation[m_Write] = generation;
  m_Write = (m_Write + 1) % kSlots;
  ++m_Count;
  return true;
}

// Take calls this right after it has freed a slot. While frames wait behind, the slots are thereby
// kept full, and the order of arrival survives the move from the deque into the ring.
void ResultRing::Refill() {
  if (m_Waiting.empty() || m_Count == kSlots) return;
  // The entry is moved out first, because pop_front destroys the element at the front.
  const Waiting next = std::move(m_Waiting.front());
  m_Waiting.pop_front();
  const auto length = static_cast<std::int32_t>(next.bytes.size());
  if (!next.dropped && length > 0) {
    // The size fits the slot because Put checks it against kSlotSize before it lets a frame wait.
    std::memcpy(m_Buffer[m_Write], next.bytes.data(), next.bytes.size());
  }
  m_Length[m_Write] = next.dropped ? kDropped : length;
  m_Generation[m_Write] = next.generation;
  m_Write = (m_Write + 1) % kSlots;
  ++m_Count;
}

// The answer leaves the ring even when only part of it was copied. A 300-byte answer taken with
// size 100 yields 100 bytes, and the other 200 are gone.
std::int32_t ResultRing::Take(std::uint8_t* out, std::int32_t size) {
  if (Empty()) return -1;
  std::int32_t n = m_Length[m_Read];
  if (n >= 0) {
    // A null target or a negative size copies nothing and answers 0, which differs from the -1 of
    // an empty ring. DropStale uses this to discard answers.
    n = out != nullptr ? std::clamp(n, 0, std::max(size, 0)) : 0;
    if (n > 0) std::memcpy(out, m_Buffer[m_Read], static_cast<std::size_t>(n));
  }
  m_Read = (m_Read + 1) % kSlots;
  --m_Count;
  Refill();
  return n;
}

std::int32_t ResultRing::DropStale(std::uint32_t generation) {
  std::int32_t dropped = 0;
  // Only the front is examined, and the loop ends at the first answer of the given generation.
  // With generations 4, 4, 5 in the ring, a call with 5 drops two and leaves one. Take refills the
  // slots on each pass, so stale frames waiting behind are reached too.
  while (!Empty() && m_Generation[m_Read] != generation) {
    Take(nullptr, 0);
    ++dropped;
  }
  return dropped;
}

// The index goes straight into the arrays, so it must already be in the range 0 to 15. Without a
// connection state the generation counts as 0. Calling this repeatedly during one connection
// changes nothing, so each user of the ring or the watch can call it first.
std::uint32_t Z7Orozad::FollowConnection(std::int32_t index) {
  const ConnState* s = State(index);
  const std::uint32_t generation = s != nullptr ? s->Generation : 0;
  if (const std::int32_t n = m_Ring[index].DropStale(generation); n > 0) {
    Trace(kL5TraceLevel, "Dev %d: Dropped %d answers of an ended connection for Index %d", m_DevNr,
          n, index);
  }
  // The watch is cleared only when the generation changes. Clearing it on each call would forget
  // the references of requests still open on the current connection.
  if (m_CheckGeneration[index] != generation) {
    m_Check[index].Clear();
    m_CheckGeneration[index] = generation;
  }
  return generation;
}

std::int32_t Z7Orozad::BufferedAnswers(std::int32_t index) {
  if (!ValidConnIndex(index)) return 0;
  L5LockGuard lock(*this, "BufferedAnswers");
  // Stale answers go before the count is taken, so that the caller is not told of answers that no
  // receive job could get.
  FollowConnection(index);
  const std::int32_t n = m_Ring[index].Count();
  lock.Unlock("BufferedAnswers");
  return n;
}

PDUCheck* Z7Orozad::Check(std::int32_t index) {
  // The pointer refers to the layer's own object, which stays owned by the layer. No lock is held
  // once it is returned, while SendWatch and OnReadOK change the same object under the device
  // lock.
  return ValidConnIndex(index) ? &m_Check[index] : nullptr;
}

// --- send watch -------------------------------------------------------------------------

void Z7Orozad::SendWatch(std::int32_t index, const std::uint8_t* data, std::int32_t length) {
  L5LockGuard lock(*this, "IncOpenSendCount");
  std::uint32_t start = 0;
  std::int32_t sends = 0;
  if (ConnState* s = State(index)) {
    s->StartTime = base::GetMilliSecs();
    ++s->OpenSendCount;
    // The values are copied out under the lock, because the trace is written after the lock is
    // released.
    start = s->StartTime;
    sends = s->OpenSendCount;
  }
  // This must come before Add. If the watch still belonged to an earlier connection, the next
  // FollowConnection would clear it and lose the reference just entered.
  FollowConnection(index);
  std::uint8_t type = 0;
  std::uint16_t reference = 0;
  // OnReadOK treats type 3 as an answer, so a sent PDU of that type opens no request. Reference 0
  // is skipped on both sides, since it cannot tell one request from another.
  if (S7PduHeader(data, length, type, reference) && reference != 0 && type != 3) {
    // A failed Add is only logged; nothing is reported back to the sender.
    const PDUCheck::Result_t r = m_Check[index].Add(reference);
    if (r != PDUCheck::eSuccess) {
      LogPduCheck(m_DevNr, "Check.Add", reference, r, m_Check[index], data, length);
    }
  }
  lock.Unlock("IncOpenSendCount");
  Trace(kL5TraceLevel, "Dev %d, Index %d: StartTime set to %d with SendCount %d", m_DevNr, index,
        static_cast<int>(start), sends);
}

// --- events from below --------------------------------------------------------------------

trl::Result Z7Orozad::CallBack(std::int32_t index, std::int32_t event, void* data,
                               std::int32_t length) {
  if (trace::Wanted(m_DevNr, kL5TraceModule, kL5TraceLevel)) {
    TraceEvent("L5_Z7Orozad CallBack", index, event);
  }
  auto* bytes = static_cast<std::uint8_t*>(data);
  switch (event) {
    case eConnectError:
      // This check has to come first, because OnConnectionLost would end the index's jobs and
      // clear its counts on account of a connect that is already over.
      if (LateConnectOutcome(index, event)) return 0;
      return OnConnectionLost(index, event, data, length);
    case eClosedOK:
    case eClosedReqOK:
    case eWriteError:
    case eReadError:
      return OnConnectionLost(index, event, data, length);
    case eClosedError:
      return OnClosedError(index);
    case eConnectOK: {
      if (!ValidConnIndex(index)) return 0;
      // The check and the count in one hold: no end comes between them.
      L5LockGuard lock(*this, "CallBack: eConnectOK");
      // LateConnectOutcome takes the device lock again while it is held here, so this nesting
      // needs a lock that the same thread can enter twice.
      if (LateConnectOutcome(index, event)) {
        lock.Unlock("CallBack: eConnectOK");
        return 0;
      }
      if (ConnState* s = State(index)) s->m_UsedCredits = 0;
      // From here on the index counts as connected: OnReadOK, OnDataSetAnswer and the eWriteOK
      // case drop whatever arrives while this count is zero. It is raised before the connect job
      // ends, so a caller woken by that end finds the connection usable.
      ++m_Connect[index];
      lock.Unlock("CallBack: eConnectOK");
      FinishStarted(index, kFuncConnect, 0, kJobDone, 0);
      return 0;
    }
    case eWriteOK: {
      if (!ValidConnIndex(index)) return 0;
      L5LockGuard lock(*this, "CallBack: eWriteOK");
      const ConnState* s = State(index);
      const std::uint32_t start = s != nullptr ? s->StartTime : 0;
      // No data job goes down before its connection is confirmed (a
      // connection request's own confirmation finishes nothing).
      const bool connected = m_Connect[index] > 0;
      lock.Unlock("CallBack: eWriteOK");
      if (!connected) return 0;
      Trace(kL5TraceLevel, "Dev %d, Index %d: StartTime reset to %d", m_DevNr, index,
            static_cast<int>(start));
      FinishStarted(index, kFuncData, kSubFuncDataSend, kJobDone, 0);
      return 0;
    }
    case eReadOK:
      OnReadOK(index, bytes, length);
      return 0;
    case eReadL4OK:
    case eWriteL4OK:
    case eReadL4Error:
    case eWriteL4Error:
      OnDataSetAnswer(index, event, bytes, length);
      return 0;
    case eFuncOK:
    case eFuncError:
      return FuncResult(index, event, data, length);
    case eFuncReq:
      // The request is answered in place, in the buffer of the layer below. At most the 32 bytes
      // of ConnBlock are copied: a buffer of 8 gets the first 8, and one of 64 keeps its last 32
      // bytes as they were.
      if (bytes != nullptr && length > 0 && bytes[0] == 0 && ValidConnIndex(index)) {
        const ConnParas c = Conn(index);
        std::memcpy(bytes, c.ConnBlock,
                    std::min<std::size_t>(static_cast<std::size_t>(length), sizeof c.ConnBlock));
      }
      return 0;
    case eTSAPReq:
      // A buffer too small for the whole pair block is left untouched, and the event still answers
      // 0.
      if (bytes != nullptr && length >= static_cast<std::int32_t>(sizeof(TsapPairBlock)) &&
          ValidConnIndex(index)) {
        const ConnParas c = Conn(index);
        std::memcpy(bytes, &c.Tsaps, sizeof c.Tsaps);
      }
      return 0;
    default:
      return 0;
  }
}

bool Z7Orozad::LateConnectOutcome(std::int32_t index, std::int32_t event) {
  // A bad index is not called late, so the caller's normal path deals with it.
  if (!ValidConnIndex(index)) return false;
  L5LockGuard lock(*this, "CallBack: connect outcome");
  // A connect is under way while it has a user and no completed one. A
  // refusal also ends a connection that is up (the layer below says so).
  const bool underWay = m_ConnectTry[index] > 0 && m_Connect[index] == 0;
  // The two outcomes differ once a connection is up. With one try and one completed connect,
  // eConnectOK is late because nothing is pending, while eConnectError is not, as it ends the live
  // connection. With both counts at zero, either one is late.
  const bool late = event == eConnectOK ? !underWay : m_ConnectTry[index] <= 0 && m_Connect[index] <= 0;
  if (late) {
    Trace(kL5TraceLevel,
          "Dev %d: ConnIndex %d: %s of a connect that has ended, its link ended below", m_DevNr,
          index, event == eConnectOK ? "eConnectOK" : "eConnectError");
    // The counts stay as they are, so nobody up here would ever close this link; it has to be
    // ended at once.
    if (pDown != nullptr) pDown->Disconnect(index);
  }
  lock.Unlock("CallBack: connect outcome");
  return late;
}

void Z7Orozad::FinishStarted(std::int32_t index, std::int32_t func, std::int32_t subFunc,
                             std::int32_t state, trl::Result result) {
  Queue* queue = JobQueue(kJobQueueMain);
  if (queue == nullptr) return;
  const trl::Result slot = queue->Find(index, func, subFunc, 0);
  // Find answers either a slot or an error code that is negative as a signed number. Having no
  // matching job is normal here, for instance when the job has already been ended, and is passed
  // over silently.
  if (static_cast<std::int32_t>(slot) < 0) return;
  RemoveAndStop(index, MakeJobNr(static_cast<std::int32_t>(slot), kJobQueueMain), state, result);
}

trl::Result Z7Orozad::OnConnectionLost(std::int32_t index, std::int32_t event, void* data,
                                       std::int32_t length) {
  // The jobs end before the entry is freed and the counts are cleared. Their result is kept and
  // becomes the answer to the layer below.
  const trl::Result r = RemoveJobs(index, event, data, length);
  if (index >= 0 && index < m_IndexCount) {
    L5LockGuard lock(*this, "CallBack: Disconnect");
    DropConnection(index, index, "e???Error");
    lock.Unlock("CallBack: Disconnect");
  }
  return r;
}

void Z7Orozad::DropConnection(std::int32_t index, std::int32_t tracedIndex, const char* cause) {
  // The copy is taken before FreeEntry, so that the trace can still name the PLC of an entry that
  // is about to be freed.
  const ConnParas c = Conn(index);
  Trace(kL5TraceLevel,
        "Dev %d: Disconnecting ConnIndex %d because of %s with PlcNr %d, RackNr %d, "
        "SlotNr %d",
        m_DevNr, tracedIndex, cause, c.PLCNr, c.RackNr, c.SlotNr);
  if (ConnState* s = State(index)) s->Connected = 0;
  FreeEntry(index);
  // With both counts at zero, a connect outcome still on its way is recognised as late, and
  // answers still arriving are dropped by OnReadOK and OnDataSetAnswer.
  m_Connect[index] = 0;
  m_ConnectTry[index] = 0;
}

// Ends everything on the device, whatever index is given; the index only tells how much was lost.
// At -2 or below, the dial-up and adapter counts are cleared; at -1 only the adapter counts; at 0
// or above neither. In each case all 16 connections are dropped and the jobs in progress in both
// queues end.
trl::Result Z7Orozad::OnClosedError(std::int32_t index) {
  Trace(kL5TraceLevel, "Dev %d: L5 Callback: eClosedError with Index %d", m_DevNr, index);
  L5LockGuard lock(*this, "CallBack: eClosedError");
  if (index <= -2) m_DialUp = m_DialUpTry = 0;
  if (index <= -1) m_InitAdapter = m_InitAdapterTry = 0;
  // The trace names the event's index for every entry, as the adapter's
  // loss concerns them all.
  for (std::int32_t i = 0; i < kIndexCount; ++i) DropConnection(i, index, "eClosedError");
  m_L2FuncBusy = 0;
  struct Ending {
    std::int32_t index;
    JobNr jobNr;
    std::int32_t state;
    trl::Result result;
  };
  const trl::Result failure =
      index <= -2 ? trl::TRL_ERR_LINE_REMOVED : trl::TRL40_ERROR_ADAPTER_REMOVED;
  // Endings are collected under the queue lock and carried out after it is released, so that no
  // job is removed from a queue while its slots are being walked.
  std::vector<Ending> endings;
  for (const std::int32_t q : {kJobQueueReceive, kJobQueueMain}) {
    Queue* queue = JobQueue(q);
    if (queue == nullptr) continue;
    QueueLockGuard queueLock(*queue, "CallBack: eClosedError");
    for (std::int32_t slot = 0; slot < queue->Capacity(); ++slot) {
      const JobRecord* r = queue->Record(slot);
      if (!JobInProgress(r->State)) continue;
      // Each job ends on its own index, so that its open request goes with it.
      const std::int32_t own = JobIndex(r->Func, r->ConnNr);
      // The loss gives a disconnect job what it asked for, so it ends as done with result 0, while
      // the others fail.
      if (r->Func == kFuncDisconnect) {
        endings.push_back({own, MakeJobNr(slot, q), kJobDone, 0});
      } else {
        endings.push_back({own, MakeJobNr(slot, q), kJobFailed, failure});
      }
    }
    queueLock.Unlock("CallBack: eClosedError");
  }
  for (const Ending& e : endings) RemoveAndStop(e.index, e.jobNr, e.state, e.result);
  lock.Unlock("CallBack: eClosedError");
  return 0;
}

// Gives a frame to the oldest fitting receive job, or buffers it when there is none. The device
// lock is held from the connection check until the frame is delivered or stored, so the connection
// cannot be dropped under that lock in between.
void Z7Orozad::OnReadOK(std::int32_t index, const std::uint8_t* data, std::int32_t length) {
  if (length < 0 || (data == nullptr && length > 0)) {
    Trace(kL5TraceLevel, "Dev %d: Refused answer of length %d for Index %d", m_DevNr, length,
          index);
    return;
  }
  Dump(kL5TraceLevel, "L5 IN ", data, length);
  if (!ValidConnIndex(index)) return;
  L5LockGuard lock(*this, "CallBack: eReadOK");
  if (m_Connect[index] <= 0) {
    // No connection of the index is confirmed: a late answer of one that
    // ended, which no receive of the next one may take.
    lock.Unlock("CallBack: eReadOK 0");
    Trace(kL5TraceLevel, "Dev %d: Dropped answer for Index %d without a connection", m_DevNr,
          index);
    return;
  }
  const std::uint32_t generation = FollowConnection(index);
  std::uint8_t type = 0;
  std::uint16_t reference = 0;
  const bool pdu = S7PduHeader(data, length, type, reference);
  // Only these types close an open request. A type 1 PDU is a request from the peer: it is
  // delivered like the others but touches neither the open-send count nor the watch. A frame
  // without an S7 header lowers the count, as it may be an answer, but has no reference to remove.
  const bool answer = pdu && reference != 0 && (type == 2 || type == 3 || type == 7);
  if (!pdu || answer) {
    if (ConnState* s = State(index)) {
      // The floor at zero keeps frames that no send asked for from driving the count negative.
      if (s->OpenSendCount > 0) --s->OpenSendCount;
    }
  }
  if (answer) {
    // A reference that does not match is logged, and the frame still goes on to the receive job or
    // the ring.
    const PDUCheck::Result_t r = m_Check[index].Remove(reference, true);
    if (r != PDUCheck::eSuccess) {
      LogPduCheck(m_DevNr, "Check.Remove", reference, r, m_Check[index], data, length);
    }
  }
  Queue* queue = JobQueue(kJobQueueReceive);
  // A frame may pass directly to a job only when the ring is empty. Otherwise it would overtake
  // older answers, which must be received first.
  if (m_Ring[index].Empty() && queue != nullptr) {
    const trl::Result slot = queue->Find(index, kFuncData, kSubFuncDataReceive, 1);
    const JobNr jobNr = static_cast<std::int32_t>(slot) >= 0
                            ? MakeJobNr(static_cast<std::int32_t>(slot), kJobQueueReceive)
                            : static_cast<JobNr>(slot);
    Trace(kL5TraceLevel, "Dev %d: L5_Z7Orozad CallBack: Got JobNr 0x%X for Index %d", m_DevNr,
          static_cast<unsigned>(jobNr), index);
    if (jobNr >= 0) {
      // A frame too large to buffer fails the waiting job as it fails a job
      // that finds it buffered: nothing of it is copied, nor reported whole.
      const bool tooLarge = length > ResultRing::kSlotSize;
      QueueLockGuard queueLock(*queue, "CallBack: eReadOK");
      JobRecord* record = queue->Record(JobNrSlot(jobNr));
      // The length is written while the job still owns its record, because RemoveAndStop below
      // ends the job and reports it. A frame longer than the job's area is cut, and the cut length
      // is what the job sees.
      record->AnswerLength = tooLarge ? 0 : CopyToJobRecord(*record, data, length);
      queueLock.Unlock("CallBack: eReadOK");
      if (tooLarge) {
        Trace(kL5TraceLevel, "Dev %d: Refused result of %d bytes for Index %d", m_DevNr, length,
              index);
        RemoveAndStop(index, jobNr, kJobFailed, kReceiveError);
      } else {
        RemoveAndStop(index, jobNr, kJobDone, 0);
      }
      lock.Unlock("CallBack: eReadOK");
      return;
    }
  }
  // A frame of 1024 bytes still fits a slot; one of 1025 leaves only a mark in its place. If the
  // ring is full, even the mark is lost, and the trace says so.
  if (length > ResultRing::kSlotSize) {
    // Too large to buffer: the frame goes, and the receive job it is due to
    // ends with a read failure when its turn comes.
    const bool marked = m_Ring[index].PutDropped(generation);
    lock.Unlock("CallBack: eReadOK 1");
    Trace(kL5TraceLevel, "Dev %d: Dropped result of %d bytes for Index %d%s", m_DevNr, length,
          index, marked ? "" : " (buffer full)");
    return;
  }
  const bool stored = m_Ring[index].Put(data, length, generation);
  lock.Unlock("CallBack: eReadOK 1");
  if (stored) {
    Trace(kL5TraceLevel, "Dev %d: Buffering result for Index %d", m_DevNr, index);
  } else {
    Trace(kL5TraceLevel, "Dev %d: Dropped result for Index %d (buffer full)", m_DevNr, index);
  }
}

void Z7Orozad::OnDataSetAnswer(std::int32_t index, std::int32_t event, const std::uint8_t* data,
                               std::int32_t length) {
  const bool read = event == eReadL4OK || event == eReadL4Error;
  const bool failed = event == eReadL4Error || event == eWriteL4Error;
  const char* name = event == eReadL4OK     ? "eReadL4OK"
                     : event == eWriteL4OK  ? "eWriteL4OK"
                     : event == eReadL4Error ? "eReadL4Error"
                                             : "eWriteL4Error";
  if (length < 0 || (data == nullptr && length > 0)) {
    Trace(kL5TraceLevel, "Dev %d: Refused %s of length %d for Index %d", m_DevNr, name, length,
          index);
    return;
  }
  Dump(kL5TraceLevel, read ? "L5 In " : "L5 Out", data, length);
  if (ValidConnIndex(index)) {
    L5LockGuard lock(*this, "CallBack: L4 answer");
    const bool connected = m_Connect[index] > 0;
    lock.Unlock("CallBack: L4 answer");
    if (!connected) {
      // A late answer of an ended connection: no job of the next one is its.
      Trace(kL5TraceLevel, "Dev %d: Dropped %s for Index %d without a connection", m_DevNr, name,
            index);
      return;
    }
  }
  Queue* queue = JobQueue(kJobQueueMain);
  // A bad index takes the same way out as a missing job: both give a negative slot and end in the
  // trace below.
  const trl::Result slot = ValidConnIndex(index) && queue != nullptr
                               ? queue->Find(index, kFuncData, kSubFuncDataSet, 0)
                               : trl::TRL_ERR_NO_JOB;
  if (static_cast<std::int32_t>(slot) < 0) {
    Trace(kL5TraceLevel, "Dev %d: Job not fount for %s", m_DevNr, name);
    return;
  }
  const JobNr jobNr = MakeJobNr(static_cast<std::int32_t>(slot), kJobQueueMain);
  QueueLockGuard queueLock(*queue, "CallBack: L4 answer");
  JobRecord* record = queue->Record(JobNrSlot(jobNr));
  record->AnswerLength = CopyToJobRecord(*record, data, length);
  queueLock.Unlock("CallBack: L4 answer");
  // Failed answers also end the job in the state done; the failure shows only in the result,
  // TRL_ERR_L4. Any data that came with the error has been copied by then.
  RemoveAndStop(index, jobNr, kJobDone, failed ? trl::TRL_ERR_L4 : 0);
}

// --- device-function results -----------------------------------------------------------

trl::Result Z7Orozad::FuncResult(std::int32_t index, std::int32_t event, const void* block,
                                 std::int32_t length) {
  if (block == nullptr || length == 0) return 0;
  const auto* b = static_cast<const std::uint8_t*>(block);
  // Negative lengths are caught here as well, since the test above only lets null and zero pass
  // silently.
  if (length < kBlockHeader) {
    Trace(kL5TraceLevel, "Dev %d: Refused result block of length %d", m_DevNr, length);
    return 0;
  }
  const bool ok = event == eFuncOK;
  const trl::Result failure = bytes::LoadLE32(b + 2);
  std::int32_t func = 0;
  switch (b[0]) {
    case kCodeDialUp: func = kFuncDialUp; break;
    case kCodeHangUp: func = kFuncHangUp; break;
    case kCodeInitAdapter: func = kFuncInitAdapter; break;
    case kCodeExitAdapter: func = kFuncExitAdapter; break;
    case kCodeLifeList: func = kFuncLifeList; break;
    case kCodeDirectPLC: func = kFuncDirectPLC; break;
    case kCodeBusParas: func = kFuncBusParas; break;
    case kCodeSlaveDiagnosis: func = kFuncSlaveDiagnosis; break;
    case kCodeSetSlaveAddress: func = kFuncSetSlaveAddress; break;
    case kCodeSrd: func = kFuncFdl; break;
    default: return 0;
  }
  Queue* queue = JobQueue(kJobQueueMain);
  if (queue == nullptr) return 0;
  const bool srd = func == kFuncFdl;
  if (srd && length < kSrdHeader) {
    Trace(kL5TraceLevel, "Dev %d: Refused SRD block of length %d", m_DevNr, length);
    return 0;
  }
  // SRD jobs are told apart by index and by the station in byte 8, as several may be open at once.
  // The other functions concern the whole device and are queued under index -1, which is also the
  // index they end on.
  const trl::Result slot = srd ? queue->Find(index, kFuncFdl, kSubFuncFdlSRD, 0, b[8])
                               : queue->Find(-1, func, 0, 0);
  const JobNr jobNr = static_cast<std::int32_t>(slot) >= 0
                          ? MakeJobNr(static_cast<std::int32_t>(slot), kJobQueueMain)
                          : static_cast<JobNr>(-1);

  // The use counts move whether or not the job is still there; a failed
  // first user never had its count raised, so it stays at zero.
  if (func == kFuncDialUp || func == kFuncHangUp || func == kFuncInitAdapter ||
      func == kFuncExitAdapter) {
    L5LockGuard lock(*this, "FuncResult");
    std::int32_t& count =
        func == kFuncDialUp || func == kFuncHangUp ? m_DialUp : m_InitAdapter;
    if (ok && (func == kFuncDialUp || func == kFuncInitAdapter)) {
      ++count;
    } else if (count > 0) {
      --count;
    }
    lock.Unlock("FuncResult");
  }
  if (jobNr < 0) return 0;

  QueueLockGuard queueLock(*queue, "FuncResult");
  JobRecord* record = queue->Record(JobNrSlot(jobNr));
  // The copy supplies the job's data pointer and length. Anything meant to reach the job, such as
  // AnswerLength, must be written through record, because changes to the copy are lost.
  const JobRecord job = *record;
  switch (func) {
    case kFuncLifeList:
      if (ok) {
        // The block is copied whole, its 6-byte header included, and so are the direct-PLC and
        // bus-parameter blocks below. Only slave diagnosis strips the header.
        CopyToJobRecord(job, b, length);
      } else if (job.Data != nullptr && job.Length > 8) {
        // On failure the first 8 bytes are left alone and the rest of the list is filled. A job
        // area of 200 bytes gets bytes 8 to 135, as the list ends at 136; an area of 20 gets bytes
        // 8 to 19.
        std::memset(static_cast<std::uint8_t*>(job.Data) + 8, 0x10,
                    static_cast<std::size_t>(std::min(job.Length, kLifeListSize) - 8));
      }
      break;
    case kFuncDirectPLC:
      CopyToJobRecord(job, b, length);
      break;
    case kFuncBusParas:
      Trace(kL5TraceLevel, "Dev %d: Got FUNC_GET_BUSPARAMETER with JobNr %d, got %d Bytes data",
            m_DevNr, jobNr, length);
      CopyToJobRecord(job, b, length);
      break;
    case kFuncSlaveDiagnosis:
      Trace(kL5TraceLevel, "Dev %d: Got FUNC_READ_SLAVE_DIAGNOSIS with JobNr %d, got %d Bytes data",
            m_DevNr, jobNr, length);
      // The reported length excludes the header: a block of 46 bytes gives at most 40 bytes of
      // diagnosis data.
      record->AnswerLength = CopyToJobRecord(job, b + kBlockHeader, length - kBlockHeader);
      break;
    case kFuncSetSlaveAddress:
      Trace(kL5TraceLevel, "Dev %d: Got FUNC_SET_SLAVE_ADDRESS with JobNr %d", m_DevNr, jobNr);
      break;
    case kFuncFdl:
      Trace(kL5TraceLevel, "Dev %d: Got FUNC_SRD_PACKET with JobNr %d", m_DevNr, jobNr);
      record->AnswerLength = SrdAnswer(job, b, length);
      break;
    default:
      break;
  }
  queueLock.Unlock("FuncResult");
  // The queue lock is released before the job ends, as in the other answer paths. The error word
  // from the block becomes the result only when the event reports a failure.
  RemoveAndStop(srd ? index : -1, jobNr, ok ? kJobDone : kJobFailed, ok ? 0 : failure);
  L5LockGuard lock(*this, "FuncResult");
  // OnClosedError may have reset the count to zero in the meantime, so it is lowered only while
  // positive.
  if (m_L2FuncBusy > 0) --m_L2FuncBusy;
  lock.Unlock("FuncResult");
  return 0;
}

// The SRD job's data: a header whose u16 at byte 4 places the answer area;
// the area's byte 0 places the answer bytes in it and its u16 at byte 2 is
// its size. Every position is checked against the job's data. Result: the
// answer length.
std::int32_t Z7Orozad::SrdAnswer(const JobRecord& job, const std::uint8_t* block,
                                 std::int32_t length) {
  if (job.Data == nullptr || job.Length < kBlockHeader) return 0;
  auto* data = static_cast<std::uint8_t*>(job.Data);
  const std::int32_t areaAt = bytes::LoadLE16(data + 4);
  // The area's first five bytes, up to the status at byte 4, must lie within the job's data before
  // any of them is read or written.
  if (areaAt + 5 > job.Length) return 0;
  std::uint8_t* area = data + areaAt;
  const std::int32_t pos = area[0];
  const std::int32_t size = bytes::LoadLE16(area + 2);
  // The answer is limited by what arrived, by the room in the area and, in the next line, by the
  // job's data. With a 60-byte block, size 100, position 5, area at 20 and a job length of 300,
  // the limits are 50, 95 and 275, so 50 bytes are copied.
  std::int32_t n = std::min(length - kSrdHeader, size - pos);
  n = std::min(n, job.Length - areaAt - pos);
  // A position beyond the area's size gives a negative count, for example size 4 with position 5.
  // It becomes zero: the status is still stored, but no payload is.
  if (n < 0) n = 0;
  area[1] = static_cast<std::uint8_t>(n);
  area[4] = block[9];
  if (n > 0) std::memcpy(area + pos, block + kSrdHeader, static_cast<std::size_t>(n));
  return n;
}

std::int32_t Z7Orozad::CopyToJobRecord(const JobRecord& job, const std::uint8_t* from,
                                       std::int32_t length) {
  // A job without a data area is allowed and simply receives 0 bytes. The check also keeps a
  // negative length from reaching memcpy as a huge size.
  if (job.Data == nullptr || job.Length <= 0 || from == nullptr || length <= 0) return 0;
  const std::int32_t n = std::min(length, job.Length);
  std::memcpy(job.Data, from, static_cast<std::size_t>(n));
  return n;
}

}  // namespace comm
