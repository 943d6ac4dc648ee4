/*
 * Wraps layer-4 telegrams and the layer's own board requests into driver messages, and turns the
 * driver's answers back into events for the layer above. Requests enter a ring through Queue;
 * SendBuff hands the one at m_Get down, where it keeps its place until HandleMessage has matched
 * its confirmation with AtDriver and a handler has called Release. CallBack then sends the next
 * one. Start-up runs along the same path: the connect from below queues the start-up request, its
 * confirmation the bus block, and that confirmation completes the start. Callers, Tick and
 * CallBack share the ring, its counters and the connection tables under the device lock.
 */
#include "comm/layers/softingl3.h"

#include <algorithm>
#include <cstring>

#include "base/bus_timing.h"
#include "base/byte_order.h"
#include "base/device_table.h"
#include "base/trace.h"
#include "base/clock.h"
#include "comm/layers/s7pg.h"

namespace comm {

namespace {

// Request heads: class and service at bytes 2 and 3.
constexpr std::uint8_t kStartUp[] = {0x00, 0x00, 0x05, 0x1B, 0x00, 0x00, 0x00, 0x00,
                                     0x00, 0x00, 0xFF, 0x00, 0x08, 0x00, 0x00, 0x01};
constexpr std::uint8_t kStartUpTail[] = {0x10, 0x10, 0x80, 0x10, 0x00, 0x00};
constexpr std::int32_t kStartUpZeros = 32;
constexpr std::uint8_t kWriteBusHead[] = {0x00, 0x00, 0x05, 0x16, 0x00, 0x00, 0x00, 0x00};
constexpr std::uint8_t kLifeListRequest[] = {0x00, 0x00, 0x05, 0x1A, 0x00, 0x00, 0x00, 0x00};
constexpr std::uint8_t kStopRequest[] = {0x00, 0x00, 0x05, 0x15, 0x00, 0x00, 0x00, 0x00};
constexpr std::uint8_t kSapActivateTail[] = {0xF4, 0xF4, 0xFF, 0xFF, 0x20, 0x20,
                                             0x20, 0x30, 0x00, 0x08, 0x00};
// FDL requests carry this class while their confirmations are tested against kClassFdl; AtDriver
// pairs the two.
constexpr std::uint8_t kClassRequestFdl = 0x0D;

// Offsets of a driver message.
constexpr std::int32_t kClass = 2;
constexpr std::int32_t kService = 3;
constexpr std::int32_t kKind = 4;
constexpr std::int32_t kSap = 5;
constexpr std::int32_t kResult = 6;
// HandleMessage assures just kHeadSize bytes of a message, so the handlers compare n with this
// offset or kCount before they read there.
constexpr std::int32_t kStatus = 8;
constexpr std::int32_t kCount = 9;
constexpr std::int32_t kAnswer = 10;
// An indication has its local SAP where a confirmation has its status, so kKind must be looked at
// before either layout is used.
constexpr std::int32_t kIndLocalSap = 8;
constexpr std::int32_t kIndRemoteSap = 9;
constexpr std::int32_t kIndStation = 10;
constexpr std::int32_t kIndCount = 13;
constexpr std::int32_t kIndData = 14;
constexpr std::int32_t kPairSize = 2;
constexpr std::uint8_t kPairStatusUnit = 16;

// Data requests: SSAP at 5 and 8, DSAP 9, station 10, flag 11, n 13.
constexpr std::int32_t kReqCount = 13;

// FDL results and statuses.
constexpr std::uint16_t kResultFailed = 1;
constexpr std::uint8_t kStatusFirstAnswer = 8;
constexpr std::uint8_t kStatusNoData = 9;
constexpr std::uint8_t kStatusLastAnswer = 10;
constexpr std::uint8_t kStatusNoResource = 2;
constexpr std::uint8_t kStatusRefused = 3;
constexpr std::uint8_t kStatusNoStation = 17;
constexpr std::uint8_t kStatusSapInUse = 19;

// The first bytes of layer-4 packets the layer tells apart.
constexpr std::uint8_t kCR = 0xE0;
constexpr std::uint8_t kW = 0x57;
constexpr std::uint8_t kIdle = 0x56;
constexpr std::uint8_t kH = 0x48;
constexpr std::uint32_t kIdleTimeUnitMs = 10;
// The marker byte, the SAP to use from now on and a two-byte time.
constexpr std::int32_t kIdleAnswerSize = 4;

constexpr std::uint32_t kLevelEventTracer = 0x10;

constexpr FdlTraceNames kNames{"FDLIF_SAP_ACTIVATE", "FDLIF_SAP_DEACTIVATE", "SOF_L3",
                               "L3_Softing CallBack"};

}  // namespace

SoftingL3::SoftingL3(std::int32_t devNr)
    : FdlFamily(devNr, kSapCount, trace::kModSoftingL3, kNames) {
  m_Kind = eKindSoftingL3;
  m_RecordHead = {params::kLayerParaHeaderSize + sizeof(SoftingL3ParaEntry),
                  params::kParaIdSoftingL3, sizeof(SoftingL3ParaEntry), 1, 0};
}

SoftingL3::~SoftingL3() {
  // SoftingL2's thread must not reach this layer once its members go.
  DeleteLower();
}

SoftingL3ParaEntry SoftingL3::Entry() const { return Locked(m_Entry); }

// Includes the request at the driver, since an entry leaves the ring on its confirmation and not
// when it is sent.
std::int32_t SoftingL3::RingCount() const { return L4Used(); }

std::int32_t SoftingL3::L2Used() const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return m_L2Used;
}

std::int32_t SoftingL3::L4Used() const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return m_L4Used;
}

// Length of the last telegram queued on the index. ClearOutLen sets it to 0 when it reports the
// write, and a poll, being empty, does so too.
std::int32_t SoftingL3::OutLen(std::int32_t index) const {
  if (!ValidIndex(index)) return 0;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return m_Last[static_cast<std::size_t>(index)].outLen;
}

// Not 0 while a telegram on the index waits for an answer with data: Send sets it, CheckSlave
// clears it when W, H or other non-idle data arrives.
std::uint32_t SoftingL3::PollTime(std::int32_t index) const {
  if (!ValidIndex(index)) return 0;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return m_Last[static_cast<std::size_t>(index)].pollTime;
}

FdlBusConfig SoftingL3::BusConfig() const {
  // Lifelist blocks carry the own address and HSA of the block written.
  if (m_BusWritten)
    return {m_BusBlock[0], m_BusBlock[18], m_Entry.Profil, m_Entry.Flags};
  return {m_Entry.PGAdr, m_Entry.HSA, m_Entry.Profil, m_Entry.Flags};
}

// Drops the queued requests without telling the layer above. A confirmation that still comes in
// afterwards finds m_L2Used at 0 and is refused by AtDriver.
void SoftingL3::ResetWindow() {
  m_Put = 0;
  m_Get = 0;
  m_L4Used = 0;
  m_L2Used = 0;
}

// --- parameters and synchronous blocks --------------------------------------------------

trl::Result SoftingL3::SetParas(const void* list, std::int32_t length) {
  return TakeEntry(list, length, params::kParaIdSoftingL3, m_Entry);
}

trl::Result SoftingL3::SetMode(std::int32_t mode) { return Layer::SetMode(mode); }

trl::Result SoftingL3::GetBusParas(std::int32_t, void* answer) {
  return BusParasOf(answer, m_Entry);
}

trl::Result SoftingL3::GetAdapterInfo(void*, std::int32_t*) {
  return trl::TRL40_FUNC_NOT_IMPLEMENTED;
}

trl::Result SoftingL3::FuncSRD(std::int32_t, void*, std::int32_t) {
  return trl::TRL40_FUNC_NOT_IMPLEMENTED;
}

// --- the request queue -------------------------------------------------------------------

trl::Result SoftingL3::Queue(const std::uint8_t* request, std::int32_t length,
                             std::int32_t flag, std::int32_t index) {
  // Both refusals come before the first change, so a failed call leaves the ring and its counters
  // as they were.
  if (length < 0 || length > kRequestSize) return trl::TRL_ERR_BAD_PARAM;
  if (m_L4Used >= kQueueSize) {
    // Overwriting the oldest entry would lose a request at the driver.
    Trace(trace::kLevelEvent, "Dev %d: SOF_L3::Send: queue full, request for index %d refused",
          m_DevNr, index);
    return trl::TRL40_ERROR_NO_RESOURCES;
  }
  Request& r = m_Queue[static_cast<std::size_t>(m_Put)];
  if (length > 0) std::memcpy(r.bytes, request, static_cast<std::size_t>(length));
  r.length = length;
  r.flag = flag;
  r.index = index;
  // The stamp ties the request to the connection that holds the index now; Stale compares it
  // later. Requests without a valid index get 0 and are never stale.
  r.generation = ValidIndex(index) ? m_Generation[static_cast<std::size_t>(index)] : 0;
  // The ring keeps m_Put equal to m_Get plus m_L4Used, modulo kQueueSize. The count is needed to
  // tell full from empty, as m_Put equals m_Get in both cases.
  m_Put = (m_Put + 1) % kQueueSize;
  ++m_L4Used;
  return trl::TRL40_SUCCESS;
}

// Queues a request that belongs to no connection and sends it if the driver is free. Success means
// that it was queued; the driver's verdict comes later as a confirmation. The byte count of
// SendBuff is not passed on.
trl::Result SoftingL3::QueueOwn(const std::uint8_t* request, std::int32_t length) {
  const trl::Result r = Queue(request, length, 0, kOwnRequest);
  if (trl::Failed(r)) return r;
  if (m_L2Used < kMaxCredits) SendBuff();
  return trl::TRL40_SUCCESS;
}

// Hands waiting requests to the layer below while credits last and returns the driver bytes handed
// over, request heads included. Send calls it with the device lock already held, so that lock has
// to allow nesting within one thread.
trl::Result SoftingL3::SendBuff() {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (m_L2Used > 0 && m_L4Used > 0) {
    Trace(trace::kLevelDetail,
          "Dev %d: SOF_L3::SendBuff: L2Used (%d) >= SOF_MAX_CREDITS, L4Used was %d", m_DevNr,
          m_L2Used, m_L4Used);
  }
  trl::Result sent = 0;
  // Sending does not move m_Get, so the entry there is the one at the driver. This relies on a
  // single credit: with two, a second pass would send the same entry again.
  while (m_L4Used > 0 && m_L2Used < kMaxCredits) {
    const Request& r = m_Queue[static_cast<std::size_t>(m_Get)];
    if (Stale(r)) {
      // Its connection ended while it waited: it goes nowhere, and nothing
      // of it goes up on the index, which may hold another connection.
      Trace(trace::kLevelEvent, "Dev %d: Telegram of an ended connection on Index %d dropped",
            m_DevNr, r.index);
      // A stale entry never reached the driver, so it gives up its place in the ring but no
      // credit, unlike in Release.
      m_Get = (m_Get + 1) % kQueueSize;
      --m_L4Used;
      continue;
    }
    // Counted before the hand-over, so that a callback raised from within the lower Send already
    // finds the request at the driver.
    ++m_L2Used;
    sent += static_cast<trl::Result>(r.length);
    if (pDown == nullptr) break;
    // The entry stays queued until its confirmation releases it.
    SendPiece piece{r.length, r.bytes};
    pDown->Send(0, &piece, 1, 0);
  }
  return sent;
}

// A telegram queued under generation 4 is stale once its index stands at generation 5, even if a
// new connection uses the index by then.
bool SoftingL3::Stale(const Request& r) const {
  return ValidIndex(r.index) && r.generation != m_Generation[static_cast<std::size_t>(r.index)];
}

// Puts the last telegram, its length, flag and poll time back to their initial values, so that the
// next connection on the index neither repeats nor reports the old one's data.
void SoftingL3::ReleaseIndex(std::int32_t index) {
  if (ValidIndex(index)) m_Last[static_cast<std::size_t>(index)] = LastData{};
}

// Gives back one credit and the ring entry at m_Get, and must run once for each confirmation
// accepted. The entry may be overwritten by the next Queue, so whatever is still needed of it has
// to be copied first. The tests keep both counters from falling below 0.
void SoftingL3::Release() {
  if (m_L2Used > 0) --m_L2Used;
  if (m_L4Used > 0) {
    m_Get = (m_Get + 1) % kQueueSize;
    --m_L4Used;
  }
}

// The SAP stands at byte 5, where AtDriver compares it with the confirmation, and again at byte 8.
trl::Result SoftingL3::SSapActivate(std::uint8_t sap) {
  std::uint8_t rq[kHeadSize + 1 + sizeof kSapActivateTail] = {0x00, 0x00, kClassRequestFdl,
                                                              kServiceSapActivate, 0x00, sap,
                                                              0x00, 0x00, sap};
  std::memcpy(rq + kHeadSize + 1, kSapActivateTail, sizeof kSapActivateTail);
  return QueueOwn(rq, sizeof rq);
}

trl::Result SoftingL3::SendSapDeactivate(std::uint8_t sap) {
  const std::uint8_t rq[] = {0x00, 0x00, kClassRequestFdl, kServiceSapDeactivate, 0x00,
                             sap,  0x00, 0x00,             sap,                   0x00};
  return QueueOwn(rq, sizeof rq);
}

trl::Result SoftingL3::ActivateSAP(std::int32_t, std::int32_t sap, void*) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return SendSapActivate(static_cast<std::uint8_t>(sap));
}

trl::Result SoftingL3::DeactivateSAP(std::int32_t, std::int32_t sap) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return RequestSapDeactivate(static_cast<std::uint8_t>(sap));
}

trl::Result SoftingL3::SendLifeListRequest() {
  return QueueOwn(kLifeListRequest, sizeof kLifeListRequest);
}

trl::Result SoftingL3::SendDP(std::uint8_t slave, std::uint8_t dsap, const std::uint8_t* data,
                              std::int32_t n, std::int32_t flag) {
  std::uint8_t rq[kDataHeadSize + kMaxTelegram] = {
      0x00, 0x00, kClassRequestFdl, kServiceData, 0x00, kSapDP, 0x00, 0x00, kSapDP, dsap, slave,
      static_cast<std::uint8_t>(flag & 1)};
  // A length out of range is cut to the limits, not refused. The source SAP kSapDP is what later
  // leads the confirmation to CheckDPSRDCon in OnDataConfirm.
  n = std::clamp<std::int32_t>(n, 0, kMaxTelegram);
  rq[kReqCount] = static_cast<std::uint8_t>(n);
  if (n > 0) std::memcpy(rq + kDataHeadSize, data, static_cast<std::size_t>(n));
  return QueueOwn(rq, kDataHeadSize + n);
}

// --- data requests ------------------------------------------------------------------------

trl::Result SoftingL3::Send(std::int32_t index, const void* data, std::int32_t length,
                            std::int32_t flag) {
  if (index < kOwnRequest || index >= kIndexCount) return trl::TRL_ERR_BAD_PARAM;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  // Start-up requests are queued before the layer is initialised.
  if (m_InitAdapter == 0 && m_Connect[0] == 0) return trl::TRL_ERR_NOT_INITIALISED;
  if (data == nullptr && length != 0) return trl::TRL40_SUCCESS;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Under kOwnRequest the caller hands over a complete driver message, which is queued unchanged;
  // on a connection's index the data is a layer-4 telegram that gets its head below.
  if (index == kOwnRequest) {
    if (length <= 0 || length > kRequestSize) return trl::TRL_ERR_BAD_PARAM;
    const trl::Result r = Queue(bytes, length, flag, index);
    if (trl::Failed(r)) return r;
  } else {
    if (length < 0 || length > kMaxTelegram) return trl::TRL_ERR_BAD_PARAM;
    FdlConnEntry& c = m_Conn[static_cast<std::size_t>(index)];
    LastData& last = m_Last[static_cast<std::size_t>(index)];
    const bool slave = c.type != eMaster;
    const bool poll = flag == kPollFlag;
    // An empty telegram to a slave is superfluous while a CR or W waits to be repeated, or while
    // an earlier telegram still waits for its answer. A poll passes the second test but not the
    // first. The caller sees success in both cases.
    if (length == 0 && slave && (c.repeat != 0 || (!poll && last.pollTime != 0))) {
      if (c.repeat == 0) {
        Trace(trace::kLevelDetail, "Dev %d: SOF_L3::Send: Removing poll telegramm for index %d",
              m_DevNr, index);
      }
      return trl::TRL40_SUCCESS;
    }
    // The two bytes H and 0 are dropped in the same way while an answer is outstanding, here
    // without regard to the connection's type.
    if (length == 2 && bytes[0] == kH && bytes[1] == 0x00 && !poll && last.pollTime != 0) {
      Trace(trace::kLevelDetail, "Dev %d: SOF_L3::Send: Removing idle telegramm for index %d",
            m_DevNr, index);
      return trl::TRL40_SUCCESS;
    }
    if (length == 0) {
      Trace(trace::kLevelDetail, "Dev %d: SOF_L3::Send: Sending poll telegramm for index %d",
            m_DevNr, index);
    } else {
      Dump(trace::kLevelEvent, "L3 Out", bytes, length);
    }
    // The SSAP at byte 5 is what the confirmation is matched by. The head takes just bit 0 of the
    // flag; the whole flag is kept in the ring entry and in last.flag, from where Tick repeats it.
    std::uint8_t rq[kDataHeadSize + kMaxTelegram] = {
        0x00,   0x00,   kClassRequestFdl, kServiceData, 0x00,      c.ssap, 0x00,
        0x00,   c.ssap, c.dsap,           c.station,    static_cast<std::uint8_t>(flag & 1)};
    rq[kReqCount] = static_cast<std::uint8_t>(length);
    if (length > 0) std::memcpy(rq + kDataHeadSize, bytes, static_cast<std::size_t>(length));
    const trl::Result r = Queue(rq, kDataHeadSize + length, flag, index);
    if (trl::Failed(r)) return r;
    // Stored after Queue has accepted the telegram, so a refused one does not replace the data
    // that Tick repeats and ClearOutLen reports as written.
    if (length > 0) std::memcpy(last.data, bytes, static_cast<std::size_t>(length));
    last.outLen = length;
    last.flag = flag;
    // ConfirmedConn falls back on this index when a confirmed request names no connection.
    m_LastCaller = index;
    // The value 0 means that nothing is outstanding, so a clock that reads exactly 0 is stored as
    // 1.
    if (slave || poll) last.pollTime = std::max<std::uint32_t>(base::GetMilliSecs(), 1);
  }
  // With no credit free the telegram stays queued and goes out after a confirmation. The result is
  // then plain success, whereas the path below returns SendBuff's byte count.
  if (m_L2Used >= kMaxCredits) {
    Trace(trace::kLevelDetail,
          "Dev %d: SOF_L3::Send: L2Used (%d) >= SOF_MAX_CREDITS, L4Used was %d", m_DevNr, m_L2Used,
          m_L4Used);
    return trl::TRL40_SUCCESS;
  }
  return SendBuff();
}

// Sends an empty telegram that asks the station for data. The poll flag gets it past the test in
// Send that drops empty telegrams while pollTime is set.
void SoftingL3::SendPoll(std::int32_t index) {
  static constexpr std::uint8_t kNone = 0;
  Send(index, &kNone, 0, kPollFlag);
}

void SoftingL3::Tick(bool flag) {
  {
    // The guard covers the repetitions and the restart of the queue; its block ends before
    // Layer::Tick is called.
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    const std::uint32_t now = base::GetMilliSecs();
    for (std::int32_t i = 0; i < kIndexCount; ++i) {
      FdlConnEntry& c = m_Conn[static_cast<std::size_t>(i)];
      const LastData& last = m_Last[static_cast<std::size_t>(i)];
      if (c.repeat == 0) continue;
      const bool w = last.outLen > 0 && last.data[0] == kW;
      // The unsigned difference stays right when the clock wraps: with crTime 0xFFFFFFF0 and now
      // 0x10 it gives 32 ms.
      if (now - c.crTime < (w ? kCrRepeatWMs : kCrRepeatMs)) continue;
      Trace(trace::kLevelEvent, "Dev %d: Sending CR again for Index %d  with %d Bytes", m_DevNr, i,
            last.outLen);
      c.crTime = now;
      // Cleared before sending, so one refusal leads to one repetition. If the driver lacks
      // resources again, DataStatus sets it anew.
      c.repeat = 0;
      Send(i, last.data, last.outLen, last.flag);
    }
    // Restarts a queue that has entries but nothing at the driver, as no confirmation would come
    // to move it on.
    if (m_L4Used > 0 && m_L2Used == 0) SendBuff();
  }
  Layer::Tick(flag);
}

// --- connect -----------------------------------------------------------------------------

trl::Result SoftingL3::MasterConnect(std::int32_t index) {
  return FixedMasterConnect(index, kFirstMasterSap);
}

trl::Result SoftingL3::SlaveConnect(std::int32_t index) {
  if (m_Entry.Profil == bus::kProfilePpi) {
    Trace(trace::kLevelDetail, "Dev %d: Got Flags %02x for Index %d", m_DevNr, m_Entry.Flags,
          index);
  }
  return FdlFamily::SlaveConnect(index);
}

void SoftingL3::OnSapInUse(std::int32_t entry, std::uint8_t sap) {
  // Another program of the board holds the SAP (or this one already does,
  // for another connection): never ours to use. The connections that wait
  // for it move to the next free SAP; with none left they are refused.
  Trace(trace::kLevelDetail, "Dev %d: SAP %d is in use on the board", m_DevNr, sap);
  ReplaceSapInUse(entry, sap, kLastMasterSap);
  SapUse& s = m_Sap[static_cast<std::size_t>(entry)];
  // If the entry holds another SAP by now, the replacement has succeeded and there is nobody to
  // refuse.
  if (s.sap != sap) return;
  // The slaves' second SAP has ended its connections already.
  if (sap != kSapSlaveAlt) RefuseSap(sap);
  // A later connect activates it again instead of reusing the entry.
  if (s.users == 0) s = SapUse{};
}

// --- start-up and stop --------------------------------------------------------------------

trl::Result SoftingL3::InitAdapter() { return OpenBoard(); }

trl::Result SoftingL3::ExitAdapter() { return EndBoardUse(); }

void SoftingL3::LeaveBoard() {}

// Queues the stop behind whatever already waits and returns kPending; the final result goes up as
// kFuncStop when the confirmation arrives. m_Connect[0] stays set until then.
trl::Result SoftingL3::StopBoard() {
  m_InitAdapter = 0;
  const trl::Result r = QueueOwn(kStopRequest, sizeof kStopRequest);
  return trl::Failed(r) ? r : kPending;
}

void SoftingL3::QueueStartUp() {
  // 16 head bytes, 32 zeros and 6 tail bytes make 54. The initialiser supplies the zeros, so just
  // the two ends are copied.
  std::uint8_t rq[sizeof kStartUp + kStartUpZeros + sizeof kStartUpTail] = {};
  std::memcpy(rq, kStartUp, sizeof kStartUp);
  std::memcpy(rq + sizeof kStartUp + kStartUpZeros, kStartUpTail, sizeof kStartUpTail);
  QueueOwn(rq, sizeof rq);
}

// Rearranges the adapter's bus block into the layout this driver takes. The timing values fill
// bytes 4 to 15, and bytes not set here stay 0. BusConfig reads the own address and the HSA back
// from bytes 0 and 18, so these two offsets must agree with it.
void SoftingL3::BuildBusBlock() {
  const FdlBusSettings s = SettingsOf(m_Entry);
  std::uint8_t full[bus::kAdapterBusBlockLength];
  FillBusBlock(s, full);
  const auto* b = reinterpret_cast<const bus::AdapterBusBlock*>(full);
  std::uint8_t* o = m_BusBlock.data();
  m_BusBlock.fill(0);
  o[0] = b->ownAddress;
  o[2] = b->baudIndex;
  // tslot, min and max Tsdr, tquiet, tset and ttr lie as in the adapter's block.
  std::memcpy(o + 4, full + offsetof(bus::AdapterBusBlock, tslot), 12);
  o[16] = b->gapFactor;
  o[17] = 1;
  o[18] = b->hsa;
  o[19] = b->retryLimit;
  m_BusWritten = true;
  m_AdapterHsa = b->hsa;
}

// Carries the start-up from step to step. A failure in either step goes up as an error of
// kFuncStartUp, and the error code tells which one it was.
void SoftingL3::OnManagement(const std::uint8_t* m, std::int32_t) {
  const std::uint16_t result = bytes::LoadLE16(m + kResult);
  switch (m[kService]) {
    case kServiceStartUp: {
      // Released first because QueueOwn sends at once only when a credit is free; otherwise the
      // bus block would have to wait in the ring.
      Release();
      if (result != 0) {
        UpResult(eFuncError, kFuncStartUp, trl::TRL_ERR_DRIVER_MISSING);
        return;
      }
      BuildBusBlock();
      std::uint8_t rq[sizeof kWriteBusHead + kBusBlockSize];
      std::memcpy(rq, kWriteBusHead, sizeof kWriteBusHead);
      std::memcpy(rq + sizeof kWriteBusHead, m_BusBlock.data(), kBusBlockSize);
      QueueOwn(rq, sizeof rq);
      return;
    }
    case kServiceWriteBus:
      Release();
      if (result != 0) {
        UpResult(eFuncError, kFuncStartUp, trl::TRL_ERR_L3_SETUP);
        return;
      }
      StartUpAccepted();
      return;
    case kServiceStop:
      Release();
      // The board is let go here and not in StopBoard, because the stop request and its
      // confirmation still need the open connection below.
      m_Connect[0] = 0;
      if (pDown != nullptr) pDown->Disconnect(0);
      UpResult(eFuncOK, kFuncStop, trl::TRL40_SUCCESS);
      return;
    default:
      Release();
      return;
  }
}

// --- messages in --------------------------------------------------------------------------

void SoftingL3::OnLifeListConfirm(const std::uint8_t* m, std::int32_t n) {
  Release();
  if (bytes::LoadLE16(m + kResult) != 0) {
    Trace(trace::kLevelEvent, "Dev %d: Got Lifelist", m_DevNr);
    OnLifeList(true, nullptr, 0);
    return;
  }
  const std::int32_t pairs = n > kCount ? m[kCount] : 0;
  // The count comes from the message and is checked against its real length before the pairs are
  // read: 3 pairs need 10 + 3 * 2 = 16 bytes.
  if (kAnswer + pairs * kPairSize > n) {
    Trace(trace::kLevelEvent, "Dev %d: Lifelist of %d pairs in %d bytes refused", m_DevNr, pairs,
          n);
    OnLifeList(true, nullptr, 0);
    return;
  }
  std::uint8_t list[kStations];
  // The driver lists just the stations it found, as pairs of address and status, while the list
  // passed on has one byte per address; those not named keep kNoStation.
  std::memset(list, kNoStation, sizeof list);
  for (std::int32_t i = 0; i < pairs; ++i) {
    const std::uint8_t station = m[kAnswer + i * kPairSize];
    // The address is used as an index into the list, so one beyond its end is skipped.
    if (station >= kStations) continue;
    // The status moves into the upper half of the byte: 3 becomes 0x30.
    list[station] = static_cast<std::uint8_t>(m[kAnswer + i * kPairSize + 1] * kPairStatusUnit);
  }
  Trace(trace::kLevelEvent, "Dev %d: Got Lifelist", m_DevNr);
  Dump(trace::kLevelEvent, "L3 In ", list, kStations);
  OnLifeList(false, list, kStations);
}

std::int32_t SoftingL3::ConfirmedConn(std::uint8_t sap, const Request* confirmed) const {
  // The request confirmed names its connection: slave and PPI connections
  // share their SAP, and several may send before the first is confirmed.
  // Once that connection has let the SAP go, the confirmation is nobody's
  // (another connection on the SAP, or one waiting for it, never takes it).
  if (confirmed != nullptr && ValidIndex(confirmed->index)) {
    const FdlConnEntry& c = m_Conn[static_cast<std::size_t>(confirmed->index)];
    const bool holds = c.ssap == sap && !c.waitsForSap && !c.waitsForActivation;
    return holds ? confirmed->index : -1;
  }
  // Reached when the request names no valid index. The last sender is tried before the first
  // connection on the SAP, since several connections can share one.
  if (ValidIndex(m_LastCaller) && m_Conn[static_cast<std::size_t>(m_LastCaller)].ssap == sap)
    return m_LastCaller;
  return FirstConnWithSsap(sap);
}

void SoftingL3::OnActivateConfirm(std::uint8_t sap, std::uint16_t result, std::uint8_t status) {
  // These activations bypass the SAP table handling below; the family gets the bare outcome.
  if (sap == kSapDP || (m_Entry.Flags & kFlagNoSapTables) != 0) {
    OnSapActivateConfirm(sap, result != 0, 0);
    return;
  }
  Trace(trace::kLevelDetail, "Dev %d: Got FDLIF_SAP_ACTIVATE confirm for SAP %d", m_DevNr, sap);
  if (!TakeSapActivation(sap)) return;
  const std::int32_t entry = FindSapEntry(sap);
  if (entry < 0) return;
  // Tested ahead of the result, so this status takes the same path whatever the result says.
  if (status == kStatusSapInUse) {
    // The entry that asked: one whose SAP no connection uses yet.
    std::int32_t asking = entry;
    // The table can hold a SAP twice. If entry 2 has a user and entry 5 has none, the activation
    // was asked for by entry 5. Without such an entry the first one found is taken.
    for (std::int32_t i = entry; i < m_SapCount; ++i) {
      const SapUse& s = m_Sap[static_cast<std::size_t>(i)];
      if (s.sap != sap || s.users != 0) continue;
      asking = i;
      break;
    }
    OnSapInUse(asking, sap);
    return;
  }
  // Every connect that waits for the SAP is answered, each on its own.
  if (result != kResultFailed) {
    AnswerSapWaiters(entry, sap);
    return;
  }
  RefuseSap(sap);
}

// Handles an answer without data: reports the last telegram as written, once, and polls again if
// the station had nothing to send yet. Polls and empty answers thus alternate until data arrives.
void SoftingL3::ClearOutLen(std::int32_t index, std::uint8_t status, const char* check) {
  LastData& last = m_Last[static_cast<std::size_t>(index)];
  if (last.outLen > 0) {
    Trace(trace::kLevelDetail, "Dev %d: %s: Clearing OutLen for Index %d", m_DevNr, check, index);
    const std::int32_t n = last.outLen;
    // Set to 0 before Up, because a Send made from within that call stores a new length, which
    // clearing afterwards would wipe out.
    last.outLen = 0;
    Up(index, eWriteOK, last.data, n);
  }
  if (status == kStatusNoData) {
    Trace(trace::kLevelDetail, "Dev %d: %s: Got FDL_NR for Index %d, sending poll telegramm",
          m_DevNr, check, index);
    SendPoll(index);
  }
}

void SoftingL3::CheckSlave(std::int32_t index, std::uint8_t status, const std::uint8_t* received,
                           std::int32_t n, bool ppi) {
  FdlConnEntry& c = m_Conn[static_cast<std::size_t>(index)];
  LastData& last = m_Last[static_cast<std::size_t>(index)];
  // PPI data goes up as received, without a look at its first byte; idle, W and H packets have no
  // special meaning on this path.
  if (ppi) {
    if (n > 0) {
      Up(index, eReadOK, received, n);
    } else {
      ClearOutLen(index, status, "CheckAnswerSlavePPI");
    }
    return;
  }
  if (n == 0) {
    ClearOutLen(index, status, "CheckAnswerSlave");
    return;
  }
  if (received[0] == kIdle && n >= kIdleAnswerSize) {
    // Must be set before SendPoll, which addresses the poll to c.dsap.
    c.dsap = received[1];
    // The time is sent high byte first in units of 10 ms: 0x01 0x2C is 300 units, hence 3000 ms.
    const std::uint32_t idle =
        (static_cast<std::uint32_t>(received[2]) * 256u + received[3]) * kIdleTimeUnitMs;
    Trace(trace::kLevelDetail,
          "Dev %d: CheckAnswerSlave: Got SAP from RM for Index %d, sending poll telegramm", m_DevNr,
          index);
    SendPoll(index);
    std::uint8_t value[4];
    bytes::StoreLE32(value, idle);
    Up(index, eIdleTime, value, sizeof value);
    Up(index, eWriteOK, last.data, last.outLen);
    return;
  }
  if (received[0] == kW && n >= 2) {
    // While the connection still addresses the shared second SAP, the first W names the SAP to use
    // from now on, and it also confirms the telegram that led to it. Later W packets are plain
    // data.
    if (c.dsap == kSapSlaveAlt) {
      c.dsap = received[1];
      Up(index, eWriteOK, last.data, last.outLen);
    }
    Up(index, eReadOK, received, n);
    // The answer is in, so Send no longer holds back empty telegrams and H packets on this index.
    last.pollTime = 0;
    return;
  }
  Dump(trace::kLevelEvent, "L3 In ", received, n);
  // The layer above finds the FDL status in byte 1 of an H packet. It is written into a copy, as
  // the received bytes belong to the layer below.
  if (received[0] == kH && n >= 2) {
    std::uint8_t copy[kRequestSize];
    std::memcpy(copy, received, static_cast<std::size_t>(n));
    copy[1] = status;
    Up(index, eReadOK, copy, n);
  } else {
    Up(index, eReadOK, received, n);
  }
  last.pollTime = 0;
}

void SoftingL3::OnDataConfirm(const std::uint8_t* m, std::int32_t n) {
  // The request confirmed, before its release lets the queue move on.
  Request confirmed;
  std::memcpy(&confirmed, &m_Queue[static_cast<std::size_t>(m_Get)], sizeof confirmed);
  if (m_L4Used == 0) confirmed.length = 0;
  const std::uint16_t result = bytes::LoadLE16(m + kResult);
  const std::uint8_t status = n > kStatus ? m[kStatus] : 0;
  const std::int32_t count = n > kCount ? m[kCount] : 0;
  // A message of 25 bytes can carry at most 15 data bytes after the 10 of its head. One that
  // claims more is dropped, but its request is released so that the queue does not stall.
  if (kAnswer + count > n) {
    Release();
    Trace(trace::kLevelEvent, "Dev %d: Confirmation counts %d bytes past its length %d", m_DevNr,
          count, n);
    return;
  }
  const std::uint8_t* received = m + kAnswer;
  const std::uint8_t sap = m[kSap];
  if (sap == kSapDP) {
    Release();
    const bool failed = result == kResultFailed;
    // The DP check gets one status in place of result and status: success is always 8, failures
    // keep 2 and 17, and the others become 3, so a failed 19 arrives as 3.
    CheckDPSRDCon(failed && status != kStatusNoResource && status != kStatusNoStation
                      ? kStatusRefused
                      : (failed ? status : kStatusFirstAnswer),
                  received, count);
    return;
  }
  if (m_L4Used > 0 && Stale(confirmed)) {
    // The telegram's connection ended while it was at the driver.
    Release();
    Trace(trace::kLevelEvent, "Dev %d: Confirmation for an ended connection on Index %d dropped",
          m_DevNr, confirmed.index);
    return;
  }
  // Looked up before Release, because that lowers m_L4Used: with a single request queued the count
  // would be 0 afterwards and the request's index would be ignored.
  const std::int32_t index = ConfirmedConn(sap, m_L4Used > 0 ? &confirmed : nullptr);
  Release();
  if (index < 0) {
    Trace(trace::kLevelEvent, "Dev %d: Connection not found for sap %d", m_DevNr, sap);
    return;
  }
  FdlConnEntry& c = m_Conn[static_cast<std::size_t>(index)];
  LastData& last = m_Last[static_cast<std::size_t>(index)];
  if (result != kResultFailed) {
    // Without a failed result, a status outside 8 to 10 raises no event; the request has been
    // released by then.
    if (status < kStatusFirstAnswer || status > kStatusLastAnswer) return;
    // The station took the CR but has no answer yet, so repeating it stops and the retry count
    // starts afresh.
    if (status == kStatusNoData && last.outLen > 0 && last.data[0] == kCR) {
      c.crRetries = 0;
      c.repeat = 0;
    }
    switch (c.type) {
      case eMaster: {
        // A master may have queued further telegrams since, so the bytes reported come from the
        // confirmed request and not from last.data. Its head is taken off again.
        const std::int32_t sent =
            confirmed.length > kDataHeadSize ? confirmed.length - kDataHeadSize : 0;
        Up(index, eWriteOK, confirmed.bytes + kDataHeadSize, sent);
        break;
      }
      case eSlave:
      case eSlavePPIAdvanced:
        CheckSlave(index, status, received, count, false);
        break;
      case eSlavePPI:
        CheckSlave(index, status, received, count, true);
        break;
      default:
        break;
    }
    return;
  }
  if (status == kStatusNoResource || status == kStatusRefused || status == kStatusNoStation) {
    // The family's rules over the connection's last data; status 2 on a CR
    // or W sets it up for repetition from Tick.
    DataStatus(index, status, last.data, last.outLen, 0);
    if (status == kStatusNoResource && c.repeat != 0) {
      Trace(trace::kLevelEvent, "Dev %d: Starting connection retry for Index %d", m_DevNr, index);
    }
    return;
  }
  if (c.type == eSlave) {
    Trace(trace::kLevelDetail, "Dev %d: Got status code %d for slave address %d", m_DevNr, status,
          c.station);
  }
  // A failed result with a status not handled above ends the connection.
  Disconnect(index);
}

// An indication answers no request of this layer, so nothing is released on this path.
void SoftingL3::OnIndication(const std::uint8_t* m, std::int32_t n) {
  if (m[kClass] != kClassFdl || m[kService] != kServiceData) return;
  // A message too short to hold the count gives -1 and is dropped, whereas a count of 0 is valid
  // and goes on.
  const std::int32_t count = n > kIndCount ? m[kIndCount] : -1;
  if (count < 0 || kIndData + count > n) {
    Trace(trace::kLevelEvent, "Dev %d: Indication with %d bytes counts past its length, dropped",
          m_DevNr, n);
    return;
  }
  const std::int32_t index = MatchIndication(m[kIndLocalSap], m[kIndRemoteSap], m[kIndStation]);
  if (index < 0) return;
  if (bytes::LoadLE16(m + kResult) == 0) DeliverIndication(index, m + kIndData, count);
}

// Tells whether a confirmation belongs to the request at m_Get. Service and kind of class must
// agree, and for FDL the SAP as well; management requests carry none to compare. The length test
// makes sure that the bytes compared were part of the request.
bool SoftingL3::AtDriver(const std::uint8_t* m) const {
  if (m_L2Used == 0 || m_L4Used == 0) return false;
  const Request& r = m_Queue[static_cast<std::size_t>(m_Get)];
  if (r.length <= kSap || r.bytes[kService] != m[kService]) return false;
  const bool fdl = r.bytes[kClass] == kClassRequestFdl;
  if (fdl != (m[kClass] == kClassFdl)) return false;
  return !fdl || r.bytes[kSap] == m[kSap];
}

void SoftingL3::HandleMessage(const std::uint8_t* m, std::int32_t n) {
  if (n < kHeadSize) return;
  if (m[kKind] == kIndication) {
    OnIndication(m, n);
    return;
  }
  // A repeated, late or unasked confirmation would release the request at
  // the driver and let the next leave beside it.
  if (!AtDriver(m)) {
    Trace(trace::kLevelEvent,
          "Dev %d: SOF_L3: confirmation of class %d service %X for no request at the driver, dropped",
          m_DevNr, m[kClass], m[kService]);
    return;
  }
  if (m[kClass] == kClassManagement) {
    if (m[kService] == kServiceLifeList) {
      OnLifeListConfirm(m, n);
    } else {
      OnManagement(m, n);
    }
    return;
  }
  // AtDriver lets an unknown class through when the request was not an FDL one. It still ends that
  // request, or the queue would stand still.
  if (m[kClass] != kClassFdl) {
    Release();
    return;
  }
  switch (m[kService]) {
    case kServiceData:
      OnDataConfirm(m, n);
      return;
    case kServiceSapActivate:
      // The credit is returned first, so that requests made while the confirmation is handled can
      // leave at once.
      Release();
      OnActivateConfirm(m[kSap], bytes::LoadLE16(m + kResult), n > kStatus ? m[kStatus] : 0);
      return;
    case kServiceSapDeactivate:
      Release();
      Trace(trace::kLevelDetail, "Dev %d: Got FDLIF_SAP_DEACTIVATE confirm for SAP %d", m_DevNr,
            m[kSap]);
      OnSapDeactivateConfirm(m[kSap]);
      return;
    default:
      Release();
      return;
  }
}

// Entry point for events from the layer below. Losses of the board clear the connect state or call
// ResetOnLoss before they go up, so the layer above finds the state already changed when it
// reacts.
trl::Result SoftingL3::CallBack(std::int32_t index, std::int32_t event, void* data,
                                std::int32_t length) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (Tracing(kLevelEventTracer)) TraceEvent(m_Names.callbackTag, index, event);
  switch (event) {
    case eWriteError:
      // The board is closed below: a request at the driver is never confirmed.
      ResetWindow();
      [[fallthrough]];
    case eClosedOK:
    case eConnectError:
    case eReadError:
      m_Connect[0] = 0;
      m_InitAdapter = 0;
      return Up(index, event, data, length);
    case eClosedError:
      ResetOnLoss();
      return Up(-1, event, data, length);
    case eConnectOK:
      ++m_Connect[0];
      // Nothing goes up yet: the layer above hears of the start when the start-up chain in
      // OnManagement ends or fails.
      QueueStartUp();
      return 0;
    case eReadOK: {
      if (data == nullptr || length <= 0) return 0;
      const auto* p = static_cast<const std::uint8_t*>(data);
      HandleMessage(p, length);
      // Many handlers just release their request. This call sends the next one, unless a handler
      // has already put one at the driver.
      if (m_L4Used > 0 && m_L2Used == 0) SendBuff();
      return length;
    }
    default:
      return 0;
  }
}

}  // namespace comm
