#include "comm/layers/s7pg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/byte_order.h"
#include "base/device_table.h"
#include "base/trace.h"
#include "base/clock.h"
#include "comm/layers/pdu_check.h"
#include "comm/layers/tsap_blocks.h"

namespace comm {

namespace {

// Our data packets count their sequence bytes 0 to 255, then on from 1.
std::uint8_t NextSequence(std::uint8_t s) {
  return s == 0xFF ? 1 : static_cast<std::uint8_t>(s + 1);
}

// Where a received data packet's sequence byte lies against the last one
// taken. A peer counts on by one from whatever byte it starts a connection
// with and goes on after 255 at 0 or at 1; which one, it shows at its first
// wrap and keeps. It sends no more packets unconfirmed than the credit we
// gave, so a byte up to that many steps on is the next packet or one ahead
// of packets lost on the way. A byte that only the other way after 255
// would reach goes against the wrap the peer showed: it cannot be its next
// packet nor one taken before. Every other byte is the last packet, or an
// older one, again.
enum class SequencePlace { kNext, kAhead, kAgainstWrap, kRepeat };
struct SequenceStep {
  SequencePlace place;
  std::int32_t wrap;  // the byte after 255 as known now: 0, 1, or -1 not yet shown
};
SequenceStep FollowSequence(std::uint8_t last, std::int32_t wrap, std::uint8_t byte,
                            std::int32_t window) {
  // While the peer has not wrapped yet, both ways are followed: they part at
  // 255 and then lie one apart, so the nearer match decides.
  std::uint8_t onToZero = last;
  std::uint8_t onToOne = last;
  bool wrapped = false;
  for (std::int32_t step = 1; step <= window; ++step) {
    wrapped = wrapped || onToOne == 0xFF;
    onToZero = onToZero == 0xFF ? 0 : static_cast<std::uint8_t>(onToZero + 1);
    onToOne = onToOne == 0xFF ? 1 : static_cast<std::uint8_t>(onToOne + 1);
    const bool viaOne = wrap != 0 && byte == onToOne;
    const bool viaZero = wrap != 1 && byte == onToZero;
    if (!viaOne && !viaZero) continue;
    const std::int32_t shown = wrap >= 0 || !wrapped ? wrap : (viaOne ? 1 : 0);
    return {step == 1 ? SequencePlace::kNext : SequencePlace::kAhead, shown};
  }
  return {SequencePlace::kRepeat, wrap};
}
SequenceStep PlaceSequence(std::uint8_t last, std::int32_t wrap, std::uint8_t byte,
                           std::int32_t window) {
  const SequenceStep held = FollowSequence(last, wrap, byte, window);
  if (wrap < 0 || held.place == SequencePlace::kNext) return held;
  // The other way reaches it first: 0 after 255 where the peer went on at
  // 1 before, or 1 where it went on at 0.
  const SequenceStep other = FollowSequence(last, 1 - wrap, byte, window);
  const bool otherNearer =
      other.place == SequencePlace::kNext ||
      (other.place == SequencePlace::kAhead && held.place == SequencePlace::kRepeat);
  return otherNearer ? SequenceStep{SequencePlace::kAgainstWrap, wrap} : held;
}

constexpr std::uint8_t kConnectRequestHead[] = {0xE0, 0x04, 0x00, 0x80, 0x00};
constexpr std::uint8_t kWPacket[] = {0x57, 0x00, 0x00, 0x00, 0x05, 0x89, 0x03, 0x81,
                                     0x00, 0x01, 0x80, 0x00, 0x00, 0x02, 0x00, 0x02};
constexpr std::int32_t kWSize = 20;
constexpr std::uint8_t kXPacket[] = {0x58, 0x01, 0x2D, 0x00};

// Send flags of the layer below.
constexpr std::int32_t kFlagPlain = 0;
constexpr std::int32_t kFlagConnect = 1;  // the CR; for a queued message: send it raw
constexpr std::int32_t kFlagWhole = 2;    // the adapter fragments and confirms

// The first repeat of a slave or PPI message comes this long after it.
constexpr std::uint32_t kSlaveFirstPollBack = 70;
constexpr std::uint32_t kPPIFirstPollBack = 170;

constexpr std::uint8_t kConnInfoConnected[] = {0x00, 0x01, 0x00, 0x00};
constexpr std::uint8_t kConnInfoClosed[] = {0x00, 0x08, 0x00, 0x00};
constexpr std::uint8_t kConnInfoRefused = 0x30;  // the digit 0
constexpr std::int32_t kConnInfoReadFrom = 10;   // W takes bytes 6 to 9 of the buffer

constexpr std::uint32_t kLevelDump = 4;


bool IsSlaveMode(std::int32_t mode) { return mode == eSlave || mode == eSlavePPIAdvanced; }

bool IsCC(std::uint8_t code) { return code >= S7PGPacket::kCCFirst && code <= S7PGPacket::kCCLast; }

// The letters and codes of the slave packet table.
bool IsSlavePacket(std::uint8_t c) {
  switch (c) {
    case S7PGPacket::kW:
    case S7PGPacket::kQ:
    case S7PGPacket::kX:
    case S7PGPacket::kH:
    case S7PGPacket::kI:
    case S7PGPacket::kReadConfirm:
    case S7PGPacket::kWriteConfirm:
    case S7PGPacket::kRefused:
    case S7PGPacket::kRejected:
    case S7PGPacket::kClose:
    case S7PGPacket::kClosed:
    case S7PGPacket::kReadL4Error:
    case S7PGPacket::kWriteL4Error:
      return true;
    default:
      return false;
  }
}

// A time stamp of 0 means none, so a clock reading of 0 counts as 1.
std::uint32_t Now() {
  const std::uint32_t now = base::GetMilliSecs();
  return now == 0 ? 1 : now;
}

bool Passed(std::uint32_t since, std::uint32_t ms) { return since != 0 && Now() - since >= ms; }

// The two routing parts of the layer above's answer, when they lie inside
// their block.
struct RoutingParts {
  const std::uint8_t* a;
  std::uint32_t aLength;
  const std::uint8_t* b;
  std::uint32_t bLength;
};
bool ReadRoutingParts(const RoutingTsapBlock& block, RoutingParts& out) {
  const std::uint32_t a = block.parts[0];
  if (1 + a >= sizeof block.parts || 2 + a + block.parts[1 + a] > sizeof block.parts) return false;
  out = RoutingParts{block.parts + 1, a, block.parts + 2 + a, block.parts[1 + a]};
  return true;
}

}  // namespace

struct S7PG::IndexState {
  // From SetConnParas.
  std::int32_t station = 0;
  std::int32_t rack = 0;
  std::int32_t slot = 0;
  std::int32_t connType = -1;
  std::int32_t callingTsap = -1;
  // The caller's connection-information buffer: it lies in a request buffer
  // that is reused once the connect is answered, so it is dropped then.
  std::uint8_t* info = nullptr;
  std::int32_t infoLength = 0;

  std::int32_t state = 0;  // 0 none, 1 connect sent (slave modes), 2 connected
  std::int32_t connectCount = 0;
  std::int32_t mode = eMaster;
  std::uint8_t sequence = 0;
  // The peer's numbering of its data packets: the first after a connect
  // sets it; the last byte taken, whether that packet ended a message, and
  // the byte the peer shows after 255.
  bool rxNumbered = false;
  std::uint8_t rxLast = 0;
  bool rxLastEnded = false;
  std::int32_t rxWrap = -1;
  // The message being joined holds the packet that followed the peer's
  // first 255 as 1: a peer going on at 0 that lost its 0 shows the same,
  // so the message goes up only whole.
  bool rxOverFirstWrap = false;
  // The connection carries S7 messages (ours are): their header counts
  // their bytes.
  bool carriesS7 = false;
  std::uint32_t idleTime = kIdleDefaultMs;
  std::uint32_t activity = 0;
  std::uint32_t poll = 0;
  bool reqNextAsync = false;
  // The end under way (BeginEnd starts it, ClearEnd clears it; the table
  // of ends in the header): its event (0 none), which goes up in place of
  // the closing event that answers the release of the lower index, so that
  // a connect made on hearing of it finds that index let go. endedAt: when
  // our DR, DC or X was handed down; writtenAt: when the layer below wrote
  // it (0 not yet); released and releasedAt: the lower index let go.
  std::int32_t heldFailure = 0;
  bool released = false;
  std::uint32_t endedAt = 0;
  std::uint32_t writtenAt = 0;
  std::uint32_t releasedAt = 0;
  // A DR of ours is out on this connection: only then is a DC its answer.
  // A DC that comes after a new connect belongs to the old connection.
  bool drOut = false;
  // Our DC to the peer's DR, or our X closing a slave connection, is out:
  // the lower index goes once it is written.
  bool answerOut = false;
  // The end's event went up already (an error from below, whose DR the
  // held end carries): the release's answer only ends the hold.
  bool heldGoneUp = false;

  std::uint8_t rx[kReceiveSize] = {};
  std::int32_t rxCount = 0;
  bool rxComplete = false;

  struct L5Slot {
    std::uint8_t data[kMessageSize];
    std::int32_t length;
    std::int32_t sent;
    std::int32_t flag;
  };
  L5Slot l5[kL5Slots] = {};
  std::int32_t l5Write = 0;
  std::int32_t l5Read = 0;
  std::int32_t l5Used = 0;

  struct L4Slot {
    std::uint8_t data[kMessageSize];
    std::int32_t length;
    bool message;  // a queued message (slave modes): its eWriteOK goes up once
    bool reported;
  };
  L4Slot l4[kL4Slots] = {};
  std::int32_t l4Write = 0;
  std::int32_t l4Read = 0;
  std::int32_t l4Used = 0;

  std::int32_t credit = 7;
  std::int32_t window = 7;

  const L4Slot* Oldest() const { return l4Used > 0 ? &l4[l4Read] : nullptr; }
  bool OldestIs(std::uint8_t code) const {
    const L4Slot* s = Oldest();
    return s != nullptr && s->length > 0 && s->data[0] == code;
  }
  // The joined message is whole as far as its kind tells: an S7 message
  // holds the bytes its header counts; others say no length.
  bool JoinedWhole() const { return !carriesS7 || S7PduWhole(rx, rxCount); }
  // The oldest packet kept is the data packet of this sequence byte.
  bool OldestIsData(std::uint8_t seq) const {
    const L4Slot* s = Oldest();
    return s != nullptr && s->length >= S7PGPacket::kFragmentHead &&
           (s->data[0] == S7PGPacket::kDataMore || s->data[0] == S7PGPacket::kDataLast) &&
           s->data[1] == seq;
  }
};

S7PG::S7PG(std::int32_t devNr) : Layer(devNr), m_Index(new IndexState[kIndexCount]) {
  m_Kind = eKindS7PG;
  SetTraceModule(trace::kModS7PG);
  m_IndexCount = kIndexCount;
  m_RecordHead =
      params::LayerParaRecordHeader{kRecordSize, params::kParaIdS7PG, sizeof(S7PGParaEntry), 0, 0};
}

// The layers below call back from their own threads until they are gone:
// they go before this layer's state does.
S7PG::~S7PG() {
  delete pDown;
  pDown = nullptr;
}

trl::Result S7PG::Up(std::int32_t index, std::int32_t event, void* data, std::int32_t length) {
  // A message whose S7 header counts more bytes than came is not whole: it
  // goes nowhere rather than up as complete.
  if (event == eReadOK && S7PduCut(static_cast<const std::uint8_t*>(data), length)) {
    Trace(trace::kLevelEvent,
          "Dev %d: L4 Index %d: S7 message of %d bytes shorter than its header says, dropped",
          m_DevNr, index, length);
    return 0;
  }
  return pUp != nullptr ? pUp->CallBack(index, event, data, length) : 0;
}

S7PG::Counters S7PG::Read(std::int32_t index) const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  const IndexState& st = m_Index[ValidIndex(index) ? index : 0];
  return Counters{
      st.mode,     st.state,   st.connectCount, m_Connect[ValidIndex(index) ? index : 0],
      st.l5Used,   st.l4Used,  st.credit,       st.window,
      st.sequence, st.idleTime};
}

// --- parameters ------------------------------------------------------------------

trl::Result S7PG::SetParas(const void* list, std::int32_t length) {
  trl::Result own;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    own = params::TakeLayerParas(
        list, length, params::kParaIdS7PG, kIndexCount, sizeof(S7PGParaEntry),
        [&](std::uint32_t i) { return m_Index[i].state == 0; },
        [&](std::uint32_t i, std::span<const std::uint8_t> entry) {
          m_Entries[i].connType = bytes::LoadLE32(entry.data());
        });
  }
  return params::PassLayerParasDown(own, pDown, list, length);
}

trl::Result S7PG::SetConnParas(std::int32_t index, std::int32_t station, std::int32_t rack,
                               std::int32_t slot, std::int32_t connType, std::int32_t callingTsap,
                               std::intptr_t valueA, std::int32_t valueB) {
  if (ValidIndex(index)) {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    IndexState& st = m_Index[index];
    st.station = station;
    st.rack = rack;
    st.slot = slot;
    st.connType = connType;
    st.callingTsap = callingTsap;
    st.info = valueB > 0 ? reinterpret_cast<std::uint8_t*>(valueA) : nullptr;
    st.infoLength = st.info != nullptr ? valueB : 0;
  }
  return Layer::SetConnParas(index, station, rack, slot, connType, callingTsap, valueA, valueB);
}

void S7PG::WriteConnInfo(IndexState& st, std::int32_t at, const std::uint8_t* from,
                         std::int32_t n) {
  // Only what lies within the buffer's given length.
  if (st.info == nullptr || at < 0 || at >= st.infoLength || n <= 0) return;
  std::memcpy(st.info + at, from, static_cast<std::size_t>(std::min(n, st.infoLength - at)));
}

// --- the bus functions go to the layer below ------------------------------------

trl::Result S7PG::GetDirectPLC(std::int32_t index, void* answer) {
  return pDown != nullptr ? pDown->GetDirectPLC(index, answer) : trl::TRL_ERR_BAD_PARAM;
}

trl::Result S7PG::GetLifeList(std::int32_t index, void* answer) {
  return pDown != nullptr ? pDown->GetLifeList(index, answer) : trl::TRL_ERR_BAD_PARAM;
}

trl::Result S7PG::GetBusParas(std::int32_t index, void* answer) {
  return pDown != nullptr ? pDown->GetBusParas(index, answer) : trl::TRL_ERR_BAD_PARAM;
}

trl::Result S7PG::ActivateSAP(std::int32_t index, std::int32_t sap, void* data) {
  return pDown != nullptr ? pDown->ActivateSAP(index, sap, data) : trl::TRL40_FUNC_NOT_IMPLEMENTED;
}

trl::Result S7PG::DeactivateSAP(std::int32_t index, std::int32_t sap) {
  return pDown != nullptr ? pDown->DeactivateSAP(index, sap) : trl::TRL40_FUNC_NOT_IMPLEMENTED;
}

trl::Result S7PG::FuncSRD(std::int32_t index, void* data, std::int32_t length) {
  return pDown != nullptr ? pDown->FuncSRD(index, data, length) : trl::TRL40_FUNC_NOT_IMPLEMENTED;
}

trl::Result S7PG::ReadSlaveDiagnosis(std::int32_t station, void* data) {
  return pDown != nullptr ? pDown->ReadSlaveDiagnosis(station, data)
                          : trl::TRL40_FUNC_NOT_IMPLEMENTED;
}

trl::Result S7PG::SetSlaveAddress(std::int32_t station, void* data) {
  return pDown != nullptr ? pDown->SetSlaveAddress(station, data)
                          : trl::TRL40_FUNC_NOT_IMPLEMENTED;
}

// --- connections -------------------------------------------------------------------

void S7PG::ResetTransfer(IndexState& st) {
  st.rxCount = 0;
  st.rxComplete = false;
  st.l5Write = st.l5Read = st.l5Used = 0;
  st.l4Write = st.l4Read = st.l4Used = 0;
  st.credit = st.window = 7;
  st.idleTime = kIdleDefaultMs;
  st.activity = st.poll = 0;
  st.reqNextAsync = false;
}

trl::Result S7PG::Connect(std::int32_t index) {
  if (pDown == nullptr || !ValidIndex(index)) return trl::TRL_ERR_BAD_PARAM;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    IndexState& st = m_Index[index];
    // The end before went up while our DR still held its lower index (an
    // end reported from below), or the caller gave up waiting for it: that
    // index goes now, before layer 3 is asked for it again, rather than
    // never. Its release clears what layer 3 was told of the connection,
    // so the new connect's parameters go down again.
    if (st.heldFailure != 0 && !st.released) {
      ReleaseBelow(index);
      Layer::SetConnParas(index, st.station, st.rack, st.slot, st.connType, st.callingTsap,
                          reinterpret_cast<std::intptr_t>(st.info), st.infoLength);
    }
    if (st.connectCount == 0) ResetTransfer(st);
    ++st.connectCount;
    ClearEnd(st);
    st.mode = eMaster;
    st.sequence = 0;
    st.rxNumbered = false;
    st.rxLastEnded = false;
    st.rxWrap = -1;
    st.rxOverFirstWrap = false;
    st.carriesS7 = false;
  }
  const trl::Result r = pDown->Connect(index);
  if (trl::Failed(r)) {
    // The connect never started: it does not count.
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    IndexState& st = m_Index[index];
    if (st.connectCount > 0) --st.connectCount;
    return r;
  }
  return kPending;
}

trl::Result S7PG::DisconnectIntern(std::int32_t index) {
  if (!ValidIndex(index)) return trl::TRL_ERR_BAD_PARAM;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  IndexState& st = m_Index[index];
  st.l5Write = st.l5Read = st.l5Used = 0;
  st.l4Write = st.l4Read = st.l4Used = 0;
  st.state = 0;
  st.activity = st.poll = 0;
  st.reqNextAsync = false;
  return 0;
}

trl::Result S7PG::Disconnect(std::int32_t index) {
  if (!ValidIndex(index)) return trl::TRL_ERR_BAD_PARAM;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  IndexState& st = m_Index[index];
  st.info = nullptr;
  if (m_Connect[index] <= 0 && st.heldFailure != 0) {
    // Ending already: the held event answers as the closing event, unless
    // it went up before (an end from below), when nothing more comes.
    m_Connect[index] = 0;
    st.connectCount = 0;
    return st.heldGoneUp ? 0 : kPending;
  }
  if (m_Connect[index] <= 0 && st.connectCount > 0) {
    // A connect not yet up (layer 3 still connects the index, or the CR or
    // W waits for its answer, or its time ran out): what layer 3 holds for
    // it goes as for an end found here, and the caller hears once it is let
    // go. No DR: the peer holds no connection before it is up.
    Trace(trace::kLevelEvent, "Dev %d: L4 Disconnect: Ending the connect on Index %d", m_DevNr,
          index);
    m_Connect[index] = 0;
    st.connectCount = 0;
    EndFromHere(index, eClosedOK);
    return kPending;
  }
  if (m_Connect[index] <= 0) {
    Trace(trace::kLevelEvent, "Dev %d: L4 Disconnect: Clearing variables on Index %d", m_DevNr,
          index);
    m_Connect[index] = 0;
    st.connectCount = 0;
    DisconnectIntern(index);
    st.mode = eMaster;
    return 0;
  }
  if (st.connectCount > 0) --st.connectCount;
  if (--m_Connect[index] > 0) return 0;
  const std::int32_t mode = st.mode;
  DisconnectIntern(index);
  // Ended already (our DR, or our DC to the peer's DR, is out): the held
  // event answers as the closing event.
  if (st.heldFailure != 0) return kPending;
  Trace(trace::kLevelEvent, "Dev %d: L4 Disconnect: Sending DR on Index %d", m_DevNr, index);
  if (mode == eMaster) {
    BeginEnd(index, eClosedOK, EndPacket::kDR);
  } else if (IsSlaveMode(mode)) {
    BeginEnd(index, eClosedOK, EndPacket::kX);
  } else if (pDown != nullptr) {
    pDown->Disconnect(index);
  }
  return kPending;
}

void S7PG::TOF(std::int32_t index, std::int32_t kind) {
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    if (kind == eTOF_DialUp || kind == eTOF_HangUp) m_DialUp = 0;
    if (kind == eTOF_InitAdapter || kind == eTOF_ExitAdapter) m_InitAdapter = 0;
  }
  Layer::TOF(index, kind);
  if ((kind == eTOF_Connect || kind == eTOF_Disconnect) && ValidIndex(index)) {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    m_Index[index].info = nullptr;
    DisconnectIntern(index);
  }
}

// --- sending ------------------------------------------------------------------------

void S7PG::Keep(IndexState& st, const std::uint8_t* p, std::int32_t n) {
  if (st.l4Used >= kL4Slots) return;  // never: at most one packet waits at a time
  IndexState::L4Slot& slot = st.l4[st.l4Write];
  const std::int32_t length = std::clamp(n, 0, kMessageSize);
  if (length > 0) std::memcpy(slot.data, p, static_cast<std::size_t>(length));
  slot.length = length;
  slot.message = false;
  slot.reported = false;
  st.l4Write = (st.l4Write + 1) % kL4Slots;
  ++st.l4Used;
}

void S7PG::ConfirmOldest(IndexState& st) {
  if (st.l4Used <= 0) return;
  st.l4Read = (st.l4Read + 1) % kL4Slots;
  --st.l4Used;
}

trl::Result S7PG::SendDown(std::int32_t index, const std::uint8_t* p, std::int32_t n,
                           std::int32_t flag) {
  if (pDown == nullptr) return trl::TRL_ERR_BAD_PARAM;
  // Layer 3 may confirm inside its Send and so re-enter this layer: a copy
  // keeps the bytes stable whatever the re-entry does to the rings.
  std::uint8_t copy[kMessageSize];
  const std::int32_t length = std::clamp(n, 0, kMessageSize);
  if (length > 0) std::memcpy(copy, p, static_cast<std::size_t>(length));
  return pDown->Send(index, length > 0 ? copy : nullptr, length, flag);
}

trl::Result S7PG::Send(std::int32_t index, const void* data, std::int32_t length,
                       std::int32_t flag) {
  if (!ValidIndex(index)) return trl::TRL_ERR_BAD_PARAM;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  IndexState& st = m_Index[index];
  if (st.state == 0) return trl::TRL40_NOT_CONNECTED;
  if (data == nullptr || length == 0) {
    return pDown != nullptr ? pDown->Send(index, data, length, flag) : trl::TRL_ERR_BAD_PARAM;
  }
  if (length < 0 || length > kMessageSize) return trl::TRL_ERR_BAD_PARAM;
  if (IsSlaveMode(st.mode) && flag != kFlagConnect && length > kMaxQData)
    return trl::TRL_ERR_BAD_PARAM;
  if (st.l5Used >= kL5Slots) {
    Trace(trace::kLevelEvent, "Dev %d: L5Used %d exceeds limits for index %d", m_DevNr,
          st.l5Used + 1, index);
    return trl::TRL40_ERROR_NO_RESOURCES;
  }
  std::uint8_t pduType = 0;
  std::uint16_t reference = 0;
  if (S7PduHeader(static_cast<const std::uint8_t*>(data), length, pduType, reference))
    st.carriesS7 = true;
  IndexState::L5Slot& slot = st.l5[st.l5Write];
  std::memcpy(slot.data, data, static_cast<std::size_t>(length));
  slot.length = length;
  slot.sent = 0;
  slot.flag = flag;
  st.l5Write = (st.l5Write + 1) % kL5Slots;
  ++st.l5Used;
  if (st.l4Used != 0) {
    Trace(trace::kLevelDetail, "Dev %d: L4 Send: L4Used %d for Index %d", m_DevNr, st.l4Used,
          index);
    return 0;
  }
  SendL5Buff(index);
  return 0;
}

void S7PG::SendMessageSlave(std::int32_t index, IndexState& st) {
  IndexState::L5Slot& m = st.l5[st.l5Read];
  std::uint8_t packet[kMessageSize];
  std::int32_t n = 0;
  if (m.flag == kFlagConnect || st.mode == eSlavePPI) {
    std::memcpy(packet, m.data, static_cast<std::size_t>(m.length));
    n = m.length;
  } else {
    // Send refused longer messages: the count fits its byte.
    packet[0] = S7PGPacket::kQ;
    packet[1] = 0;
    packet[2] = 0;
    packet[3] = static_cast<std::uint8_t>(m.length);
    std::memcpy(packet + S7PGPacket::kQHead, m.data, static_cast<std::size_t>(m.length));
    n = S7PGPacket::kQHead + m.length;
  }
  st.l5Read = (st.l5Read + 1) % kL5Slots;
  --st.l5Used;
  Keep(st, packet, n);
  st.l4[(st.l4Write + kL4Slots - 1) % kL4Slots].message = true;
  const std::uint32_t now = Now();
  if (st.mode == eSlavePPI) {
    st.activity = 0;
    st.poll = now - kPPIFirstPollBack;
  } else {
    st.activity = now;
    st.poll = now - kSlaveFirstPollBack;
  }
  SendDown(index, packet, n, kFlagPlain);
}

void S7PG::SendL5Buff(std::int32_t index) {
  if (!ValidIndex(index)) return;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  IndexState& st = m_Index[index];
  std::int32_t fragments = 0;
  // Each pass sends one packet; a re-entry from below may change the rings,
  // so every pass reads them afresh. The bound covers a whole queue.
  for (std::int32_t pass = 0; pass < kL5Slots * 8 && st.l4Used == 0 && st.l5Used > 0; ++pass) {
    if (st.mode == eMaster) {
      IndexState::L5Slot& m = st.l5[st.l5Read];
      const std::int32_t rest = m.length - m.sent;
      const bool last = rest <= kFragmentData;
      const std::int32_t n = last ? rest : kFragmentData;
      std::uint8_t packet[S7PGPacket::kFragmentHead + kFragmentData];
      packet[0] = last ? S7PGPacket::kDataLast : S7PGPacket::kDataMore;
      packet[1] = st.sequence;
      std::memcpy(packet + S7PGPacket::kFragmentHead, m.data + m.sent, static_cast<std::size_t>(n));
      st.sequence = NextSequence(st.sequence);
      m.sent += n;
      if (last) {
        st.l5Read = (st.l5Read + 1) % kL5Slots;
        --st.l5Used;
      }
      ++fragments;
      if (last || fragments >= st.window) Keep(st, packet, S7PGPacket::kFragmentHead + n);
      Dump(kLevelDump, "L4 out", packet, S7PGPacket::kFragmentHead + n);
      SendDown(index, packet, S7PGPacket::kFragmentHead + n, kFlagPlain);
    } else if (IsSlaveMode(st.mode) || st.mode == eSlavePPI) {
      SendMessageSlave(index, st);
    } else {
      return;
    }
  }
}

S7PGPlus::S7PGPlus(std::int32_t devNr) : S7PG(devNr) { m_Advanced = true; }

void S7PGPlus::SendL5Buff(std::int32_t index) {
  if (!ValidIndex(index)) return;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  IndexState& st = m_Index[index];
  if (st.mode != eMaster) {
    S7PG::SendL5Buff(index);
    return;
  }
  for (std::int32_t pass = 0; pass < kL5Slots && st.l4Used == 0 && st.l5Used > 0; ++pass) {
    const IndexState::L5Slot& m = st.l5[st.l5Read];
    st.l5Read = (st.l5Read + 1) % kL5Slots;
    --st.l5Used;
    if (m.length == 0) continue;
    Keep(st, m.data, m.length);
    Dump(kLevelDump, "L4 out", m.data, m.length);
    SendDown(index, m.data, m.length, kFlagWhole);
  }
}

void S7PG::SendPoll(std::int32_t index, IndexState& st, std::uint8_t letter) {
  const std::uint8_t poll[] = {letter, 0x00};
  const std::int32_t n = st.mode == eSlavePPIAdvanced ? 2 : 1;
  Keep(st, poll, n);
  st.poll = Now();
  SendDown(index, poll, n, kFlagPlain);
}

// --- connect --------------------------------------------------------------------------

void S7PG::ConnectFailed(std::int32_t index, const char* why) {
  Trace(trace::kLevelEvent, "Dev %d: L4 Connect on Index %d refused: %s", m_DevNr, index, why);
  EndFromHere(index, eConnectError);
}

S7PG::TsapBytes S7PG::ConnTsaps(std::int32_t index) const {
  const IndexState& st = m_Index[index];
  const auto connType = static_cast<std::uint8_t>(
      st.connType != -1 ? st.connType : static_cast<std::int32_t>(m_Entries[index].connType + 1));
  TsapBytes t{{connType, 0x00},
              {connType, static_cast<std::uint8_t>(st.rack * 32 + (st.slot & 0x1F))}};
  if (st.callingTsap != -1) {
    t.calling[0] = static_cast<std::uint8_t>(st.callingTsap);
    t.calling[1] = static_cast<std::uint8_t>(st.callingTsap >> 8);
  }
  return t;
}

void S7PG::SendConnectRequest(std::int32_t index) {
  IndexState& st = m_Index[index];
  TsapPairBlock asked{};
  Up(index, eTSAPReq, &asked, sizeof asked);
  RoutingTsapBlock routing{};
  Up(index, eFuncReq, &routing, sizeof routing);

  const TsapBytes tsaps = ConnTsaps(index);
  const std::uint8_t* calling = tsaps.calling;
  const std::uint8_t* called = tsaps.called;

  const bool isExplicit = asked.localTsapLength >= 2 || asked.remoteTsapLength >= 2;
  if (isExplicit && (asked.localTsapLength > sizeof asked.localTsap ||
                     asked.remoteTsapLength > sizeof asked.remoteTsap)) {
    ConnectFailed(index, "a TSAP is longer than 16 bytes");
    return;
  }
  const bool isRouting = routing.routing != 0;
  RoutingParts parts{routing.parts, 0, routing.parts, 0};
  if (isRouting && !ReadRoutingParts(routing, parts)) {
    ConnectFailed(index, "the routing parts run past their block");
    return;
  }
  const std::uint32_t a = parts.aLength;
  const std::uint32_t b = parts.bLength;
  const std::uint8_t* partA = parts.a;
  const std::uint8_t* partB = parts.b;

  std::uint8_t cr[kMessageSize];
  std::int32_t n = 0;
  const auto put = [&](const std::uint8_t* from, std::uint32_t count) {
    std::memcpy(cr + n, from, count);
    n += static_cast<std::int32_t>(count);
  };
  const auto put1 = [&](std::uint32_t byte) { cr[n++] = static_cast<std::uint8_t>(byte); };
  put(kConnectRequestHead, sizeof kConnectRequestHead);
  if (isExplicit) {
    const std::uint32_t L = asked.localTsapLength;
    const std::uint32_t R = asked.remoteTsapLength;
    Trace(trace::kLevelDetail, "Dev %d: Got TSAPs", m_DevNr);
    Dump(kLevelDump, "TSAPs ", &asked, sizeof asked);
    put1(L);
    if (isRouting) {
      put1(1);
      put1(a + b + R + 3);
      put(asked.localTsap, L);
      put1(a);
      put1(b);
      put1(R);
      put(partA, a);
      put(partB, b);
    } else {
      put1(0);
      put1(R);
      put(asked.localTsap, L);
    }
    put(asked.remoteTsap, R);
  } else if (isRouting) {
    put1(2);
    put1(1);
    put1(a + b + 5);
    put(calling, 2);
    put1(a);
    put1(b);
    put1(2);
    put(partA, a);
    put(partB, b);
    put(called, 2);
  } else {
    put1(2);
    put1(0);
    put1(2);
    put(calling, 2);
    put(called, 2);
  }
  Keep(st, cr, n);
  Dump(kLevelDump, "L4 out", cr, n);
  SendDown(index, cr, n, kFlagConnect);
}

void S7PG::SendW(std::int32_t index) {
  IndexState& st = m_Index[index];
  RoutingTsapBlock routing{};
  Up(index, eFuncReq, &routing, sizeof routing);
  const TsapBytes tsaps = ConnTsaps(index);

  std::uint8_t w[kWSize + sizeof routing.parts] = {};
  std::memcpy(w, kWPacket, sizeof kWPacket);
  std::memcpy(w + 16, tsaps.calling, sizeof tsaps.calling);
  std::memcpy(w + 18, tsaps.called, sizeof tsaps.called);
  if (st.info != nullptr && st.infoLength >= kConnInfoReadFrom) {
    w[8] = st.info[7];
    w[9] = st.info[6];
    w[10] = st.info[9];
    w[11] = st.info[8];
  }
  std::int32_t n = kWSize;
  if (routing.routing != 0) {
    RoutingParts parts{};
    if (!ReadRoutingParts(routing, parts)) {
      ConnectFailed(index, "the routing parts run past their block");
      return;
    }
    w[14] = 0x01;
    w[15] = static_cast<std::uint8_t>(parts.aLength + parts.bLength + 2);
    std::memcpy(w + kWSize, parts.a, parts.aLength);
    std::memcpy(w + kWSize + parts.aLength, parts.b, parts.bLength);
    n += static_cast<std::int32_t>(parts.aLength + parts.bLength);
  }
  Keep(st, w, n);
  st.activity = Now();
  st.poll = 0;
  st.state = 1;
  Dump(kLevelDump, "L4 out", w, n);
  SendDown(index, w, n, kFlagPlain);
}

void S7PG::OnConnectOK(std::int32_t index) {
  IndexState& st = m_Index[index];
  switch (st.mode) {
    case eMaster:
      SendConnectRequest(index);
      break;
    case eSlave:
    case eSlavePPIAdvanced:
      SendW(index);
      break;
    case eSlavePPI:
      ++m_Connect[index];
      st.credit = st.window = 1;
      st.state = 2;
      st.info = nullptr;
      Up(index, eConnectOK, nullptr, 0);
      break;
    default:
      break;
  }
}

// --- events from below ------------------------------------------------------------------

void S7PG::OnLost(std::int32_t index, std::int32_t event, void* data, std::int32_t length,
                  bool releasedBelow) {
  IndexState& st = m_Index[index];
  if (releasedBelow) {
    // No DR: the lower index that would carry it is gone.
    m_Connect[index] = 0;
    DisconnectIntern(index);
  }
  for (std::int32_t i = 0; i <= kIndexCount && m_Connect[index] > 0; ++i) Disconnect(index);
  if (event == eConnectError) {
    const std::uint8_t refused = kConnInfoRefused;
    WriteConnInfo(st, 0, &refused, 1);
  }
  // The connection is gone, and with it a connect still under way.
  st.info = nullptr;
  st.connectCount = 0;
  st.state = 0;
  // A DR that the disconnects above sent holds the lower index until its
  // bound; this event is the connection's end for the layer above.
  if (st.heldFailure != 0) st.heldGoneUp = true;
  Up(index, event, data, length);
  st.l4Write = st.l4Read = st.l4Used = 0;
}

void S7PG::ReceiveOverflow(std::int32_t index) {
  Trace(trace::kLevelEvent, "Dev %d: L4 Index %d: received message exceeds %d bytes, closing",
        m_DevNr, index, kReceiveSize);
  CloseForReceive(index);
}

void S7PG::CloseForReceive(std::int32_t index) {
  IndexState& st = m_Index[index];
  st.rxCount = 0;
  st.rxComplete = false;
  EndFromHere(index, eReadError);
}

S7PG::SequenceTake S7PG::TakeSequence(std::int32_t index, std::uint8_t code,
                                       std::uint8_t byte) {
  IndexState& st = m_Index[index];
  const bool ends = code == S7PGPacket::kDataLast;
  if (!st.rxNumbered) {
    st.rxNumbered = true;
    st.rxLast = byte;
    st.rxLastEnded = ends;
    return SequenceTake::kTake;
  }
  const SequenceStep step = PlaceSequence(st.rxLast, st.rxWrap, byte, std::max(1, st.credit));
  if (step.place == SequencePlace::kNext) {
    if (st.rxWrap < 0 && step.wrap == 1) st.rxOverFirstWrap = true;
    st.rxLast = byte;
    st.rxLastEnded = ends;
    st.rxWrap = step.wrap;
    return SequenceTake::kTake;
  }
  char expected[16];
  if (st.rxLast == 0xFF && st.rxWrap < 0) {
    std::snprintf(expected, sizeof expected, "0 or 1");
  } else {
    std::snprintf(expected, sizeof expected, "%d",
                  st.rxLast == 0xFF ? static_cast<int>(st.rxWrap) : st.rxLast + 1);
  }
  switch (step.place) {
    case SequencePlace::kRepeat:
      if (byte == st.rxLast && ends && st.rxLastEnded) {
        Trace(trace::kLevelEvent,
              "Dev %d: L4 Index %d: data packet %d, the last taken, again: confirmed again",
              m_DevNr, index, byte);
        return SequenceTake::kConfirmAgain;
      }
      Trace(trace::kLevelEvent,
            "Dev %d: L4 Index %d: data packet %d repeats one taken, %s expected: dropped", m_DevNr,
            index, byte, expected);
      return SequenceTake::kDrop;
    case SequencePlace::kAgainstWrap:
      // Packets lost, or a peer that changed its count: either way the
      // message cannot be trusted whole.
      Trace(trace::kLevelEvent,
            "Dev %d: L4 Index %d: data packet %d where %s expected, against the peer's going on "
            "at %d after 255: closing",
            m_DevNr, index, byte, expected, static_cast<int>(st.rxWrap));
      break;
    default:
      // A receive must not wait for a message with a hole in it.
      Trace(trace::kLevelEvent,
            "Dev %d: L4 Index %d: data packet %d is ahead of %s expected, packets lost: closing",
            m_DevNr, index, byte, expected);
      break;
  }
  CloseForReceive(index);
  return SequenceTake::kDrop;
}

void S7PG::EndFromHere(std::int32_t index, std::int32_t event) {
  IndexState& st = m_Index[index];
  // The peer holds a connection only once it has confirmed it.
  const bool peerHolds = st.mode == eMaster && st.state == 2 && m_Connect[index] > 0;
  if (pDown == nullptr) {
    DisconnectIntern(index);
    OnLost(index, event, nullptr, 0, true);
    return;
  }
  // The peer frees its side on our DR; the lower index goes on its DC.
  if (peerHolds) Trace(trace::kLevelEvent, "Dev %d: L4 Index %d: Sending DR", m_DevNr, index);
  BeginEnd(index, event, peerHolds ? EndPacket::kDR : EndPacket::kNone);
}

void S7PG::BeginEnd(std::int32_t index, std::int32_t event, EndPacket packet) {
  IndexState& st = m_Index[index];
  // From here the index takes no sends: the connection is ending.
  DisconnectIntern(index);
  ClearEnd(st);
  st.heldFailure = event;
  st.endedAt = Now();
  trl::Result r = 0;
  switch (packet) {
    case EndPacket::kDR:
      r = SendDR(index);
      break;
    case EndPacket::kDC:
      st.answerOut = true;
      r = SendDC(index);
      break;
    case EndPacket::kX:
      st.answerOut = true;
      r = SendDown(index, kXPacket, sizeof kXPacket, kFlagPlain);
      break;
    case EndPacket::kNone:
      ReleaseBelow(index);
      return;
  }
  // Reported inside already, or released inside (its write confirmed or
  // failed at once), or the answer, the write or the bound releases it.
  if (st.heldFailure == 0 || st.released || !trl::Failed(r)) return;
  ReleaseBelow(index);
}

void S7PG::ClearEnd(IndexState& st) {
  st.heldFailure = 0;
  st.released = false;
  st.endedAt = st.writtenAt = st.releasedAt = 0;
  st.drOut = false;  // a DC still to come ends nothing more
  st.answerOut = false;
  st.heldGoneUp = false;
}

trl::Result S7PG::SendDC(std::int32_t index) {
  const std::uint8_t dc[] = {S7PGPacket::kDC};
  return SendDown(index, dc, sizeof dc, kFlagPlain);
}

trl::Result S7PG::SendDR(std::int32_t index) {
  m_Index[index].drOut = true;
  const std::uint8_t dr[] = {S7PGPacket::kDR};
  return SendDown(index, dr, sizeof dr, kFlagPlain);
}

void S7PG::ReleaseBelow(std::int32_t index) {
  IndexState& st = m_Index[index];
  if (st.heldFailure == 0 || st.released) return;
  st.released = true;
  st.releasedAt = Now();
  const trl::Result r = pDown != nullptr ? pDown->Disconnect(index) : 0;
  // Reported already by a closing event inside the call, or one follows.
  if (st.heldFailure == 0 || r == kPending) return;
  ReportHeldFailure(index);
}

void S7PG::BoundHeldFailure(std::int32_t index) {
  IndexState& st = m_Index[index];
  if (!st.released) {
    // The peer answers only what reached it: the bound counts from our
    // packet written, not from its queueing behind other telegrams below.
    if (st.writtenAt != 0) {
      if (Now() - st.writtenAt < kReleaseWaitMs) return;
      Trace(trace::kLevelEvent, "Dev %d: L4 Index %d: DR not answered in %u ms, releasing below",
            m_DevNr, index, kReleaseWaitMs);
    } else {
      if (Now() - st.endedAt < kReleaseWriteWaitMs) return;
      Trace(trace::kLevelEvent,
            "Dev %d: L4 Index %d: closing packet not written below in %u ms, releasing below",
            m_DevNr, index, kReleaseWriteWaitMs);
    }
    ReleaseBelow(index);
    return;
  }
  if (Now() - st.releasedAt < kReleaseAnswerWaitMs) return;
  Trace(trace::kLevelEvent,
        "Dev %d: L4 Index %d: release not answered below in %u ms, failure goes up", m_DevNr,
        index, kReleaseAnswerWaitMs);
  ReportHeldFailure(index);
}

void S7PG::OnPacketWhileEnding(std::int32_t index, std::uint8_t code, std::int32_t n) {
  IndexState& st = m_Index[index];
  if (n != 1 || st.released) return;
  if (code == S7PGPacket::kDC) {
    Trace(trace::kLevelDetail, "Dev %d: L4 Index %d: DC for our DR, releasing below", m_DevNr,
          index);
    ReleaseBelow(index);
    return;
  }
  if (code != S7PGPacket::kDR || st.answerOut) return;
  // The peer's DR crossed ours: it is answered with a DC as any DR is (a
  // peer may free its side only on it), and the lower index goes once the
  // DC is written, at once when it cannot go. Crossing the caller's
  // disconnect, the end is the peer's as well.
  Trace(trace::kLevelDetail, "Dev %d: L4 Index %d: DR crossing ours, answering DC", m_DevNr,
        index);
  if (st.heldFailure == eClosedOK) st.heldFailure = eClosedReqOK;
  st.answerOut = true;
  if (trl::Failed(SendDC(index))) ReleaseBelow(index);
}

void S7PG::ReportHeldFailure(std::int32_t index) {
  IndexState& st = m_Index[index];
  const std::int32_t event = st.heldFailure;
  const bool goneUp = st.heldGoneUp;
  ClearEnd(st);
  if (goneUp) return;
  OnLost(index, event, nullptr, 0, true);
}

void S7PG::OnWriteOK(std::int32_t index, const std::uint8_t* data, std::int32_t length) {
  IndexState& st = m_Index[index];
  const IndexState::L4Slot* oldest = st.Oldest();
  const std::uint8_t* p = data;
  std::int32_t n = length;
  if (p == nullptr || n <= 0) {
    p = oldest != nullptr ? oldest->data : nullptr;
    n = oldest != nullptr ? oldest->length : 0;
  }
  if (p == nullptr || n <= 0) return;
  const std::uint8_t code = p[0];
  // Our DR is written: from now on the peer can answer it.
  if (code == S7PGPacket::kDR && n == 1 && st.heldFailure != 0 && st.drOut && st.writtenAt == 0)
    st.writtenAt = Now();

  const auto confirm = [&] {
    // Nothing waits for a confirmation: an eWriteOK up would end a job
    // that is not done.
    if (st.l4Used <= 0) return;
    ConfirmOldest(st);
    Trace(trace::kLevelDetail, "Dev %d: L4 CallBack: eWriteOK L4Used %d", m_DevNr, st.l4Used);
    Up(index, eWriteOK, nullptr, 0);
    if (st.l5Used > 0) SendL5Buff(index);
  };

  switch (st.mode) {
    case eMaster: {
      if (code == S7PGPacket::kDC && n == 1) {
        if (st.heldFailure != 0) {
          // Our DC to the peer's DR is written: the lower index goes.
          if (st.answerOut) ReleaseBelow(index);
          return;
        }
        Trace(trace::kLevelDetail, "Dev %d: Got eWriteOK for DC. Sending eClosedReqOK to L5",
              m_DevNr);
        Up(index, eClosedReqOK, nullptr, 0);
        return;
      }
      if (code == S7PGPacket::kDR && n == 1) return;
      if (m_Advanced) {
        const bool setup =
            (code == S7PGPacket::kSC && n < 3) || IsCC(code) || code == S7PGPacket::kCR;
        if (setup && m_Connect[index] == 0) return;
        confirm();
        return;
      }
      if ((code == S7PGPacket::kSC && n < 3) || code == S7PGPacket::kCR || IsCC(code) ||
          code == S7PGPacket::kDataMore || code == S7PGPacket::kDataLast)
        return;
      if (code == S7PGPacket::kDataConfirm && n == 3) {
        if (st.rxComplete) {
          const std::int32_t count = st.rxCount;
          std::uint8_t message[kReceiveSize];
          std::memcpy(message, st.rx, static_cast<std::size_t>(count));
          st.rxCount = 0;
          st.rxComplete = false;
          Up(index, eReadOK, message, count);
        }
        return;
      }
      confirm();
      return;
    }
    case eSlave:
    case eSlavePPIAdvanced: {
      IndexState::L4Slot* front = st.l4Used > 0 ? &st.l4[st.l4Read] : nullptr;
      const bool isFront =
          front != nullptr && (data == nullptr || length <= 0 ||
                               (front->length == n && std::memcmp(front->data, p, n) == 0));
      if (isFront && front->message) {
        if (!front->reported) {
          front->reported = true;
          Up(index, eWriteOK, nullptr, 0);
        }
        return;
      }
      if (code == S7PGPacket::kW) {
        st.poll = Now();
      } else if (code == S7PGPacket::kX) {
        Trace(trace::kLevelDetail, "Dev %d: L4 Callback: Got Send DR for Index %d", m_DevNr, index);
        st.poll = 0;
        // Only the X of the end under way lets the lower index go: one of a
        // connection before, confirmed late, ends nothing made since.
        if (st.heldFailure == 0 || !st.answerOut) {
          Trace(trace::kLevelEvent, "Dev %d: L4 Index %d: X written for no end, dropped", m_DevNr,
                index);
          return;
        }
        Trace(trace::kLevelDetail, "Dev %d: L4 Callback: Calling pDown->Disconnect( %d )", m_DevNr,
              index);
        ReleaseBelow(index);
      }
      return;
    }
    case eSlavePPI:
      if (st.l4Used <= 0) return;
      ConfirmOldest(st);
      Up(index, eWriteOK, nullptr, 0);
      st.poll = Now();
      if (pDown != nullptr) pDown->Send(index, nullptr, 0, kFlagPlain);
      return;
    default:
      return;
  }
}

// --- the master protocol's packets ---------------------------------------------------

std::int32_t S7PG::CheckPacketMaster(std::int32_t index, const std::uint8_t* p, std::int32_t n) {
  IndexState& st = m_Index[index];
  const std::uint8_t code = p[0];
  const bool isSC = code == S7PGPacket::kSC && n <= 2;
  if (m_Advanced && !(IsCC(code) || isSC || (code == S7PGPacket::kDR && n == 1) ||
                      (code == S7PGPacket::kDC && n == 1))) {
    // The adapter has joined the fragments: the message goes up as it came.
    Up(index, eReadOK, const_cast<std::uint8_t*>(p), n);
    return n;
  }
  if (st.heldFailure != 0) {
    // Our DR is out: the peer's DC, or its own DR crossing ours, ends the
    // connection on both sides; everything else belongs to the connection
    // that ends.
    OnPacketWhileEnding(index, code, n);
    return n;
  }
  if (IsCC(code)) {
    OnConnectConfirm(index);
  } else if (isSC) {
    OnPeerCredit(index, p, n);
  } else {
    switch (code) {
      case S7PGPacket::kCR:
        break;
      case S7PGPacket::kDR:
        OnPeerDisconnectRequest(index);
        break;
      case S7PGPacket::kDC:
        OnPeerDisconnectConfirm(index);
        break;
      case S7PGPacket::kDataMore:
      case S7PGPacket::kDataLast:
        OnDataPacket(index, p, n);
        break;
      case S7PGPacket::kDataConfirm:
        OnDataConfirm(index, p, n);
        break;
      default:
        Up(index, eReadOK, const_cast<std::uint8_t*>(p), n);
        break;
    }
  }
  return n;
}

void S7PG::SendCredit(std::int32_t index) {
  const std::uint8_t sc[] = {S7PGPacket::kSC, static_cast<std::uint8_t>(m_Index[index].credit)};
  SendDown(index, sc, sizeof sc, kFlagPlain);
}

void S7PG::SendDataConfirm(std::int32_t index, std::uint8_t sequence) {
  const std::uint8_t b0[] = {S7PGPacket::kDataConfirm,
                             static_cast<std::uint8_t>(m_Index[index].credit), sequence};
  SendDown(index, b0, sizeof b0, kFlagPlain);
}

void S7PG::OnConnectConfirm(std::int32_t index) {
  IndexState& st = m_Index[index];
  if (!st.OldestIs(S7PGPacket::kCR)) return;
  st.credit = st.window = 7;
  SendCredit(index);
}

void S7PG::OnPeerCredit(std::int32_t index, const std::uint8_t* p, std::int32_t n) {
  IndexState& st = m_Index[index];
  if (st.OldestIs(S7PGPacket::kCR)) {
    ++m_Connect[index];
    st.window = n >= 2 && p[1] != 0 ? p[1] : 1;
    ConfirmOldest(st);
    st.state = 2;
    st.info = nullptr;
    Up(index, eConnectOK, nullptr, 0);
    if (st.l5Used > 0) SendL5Buff(index);
  } else if (st.OldestIs(S7PGPacket::kDataMore)) {
    // The window is full: the credit lets the next fragments go.
    ConfirmOldest(st);
    if (st.l5Used > 0) SendL5Buff(index);
  }
}

void S7PG::OnPeerDisconnectRequest(std::int32_t index) {
  IndexState& st = m_Index[index];
  const bool refused = st.OldestIs(S7PGPacket::kCR);
  if (!refused && pDown != nullptr && (m_Connect[index] > 0 || st.drOut)) {
    EndOnPeerRequest(index);
    return;
  }
  SendDC(index);
  if (st.connectCount > 0) --st.connectCount;
  if (m_Connect[index] > 0) --m_Connect[index];
  if (m_Connect[index] == 0) st.l4Write = st.l4Read = st.l4Used = 0;
  if (refused && pDown != nullptr) pDown->Disconnect(index);
}

void S7PG::EndOnPeerRequest(std::int32_t index) {
  Trace(trace::kLevelEvent, "Dev %d: L4 Index %d: DR of the peer, answering DC", m_DevNr, index);
  // The connection ends as one ended here does, with the peer's end as the
  // event: no sends from now, the lower index goes once our DC is written
  // (at once when it cannot go, kReleaseWriteWaitMs after it was handed
  // down at the latest), and the end
  // goes up once the layer below has let the index go, so that a connect
  // made on hearing of it finds the index free below. A disconnect of the
  // caller's meanwhile is answered by it.
  BeginEnd(index, eClosedReqOK, EndPacket::kDC);
}

void S7PG::OnPeerDisconnectConfirm(std::int32_t index) {
  IndexState& st = m_Index[index];
  // Only the answer to a DR of ours lets the lower index go: a DC that comes
  // once a new connect has begun answers the DR of the one before.
  if (!st.drOut) {
    Trace(trace::kLevelEvent, "Dev %d: L4 Index %d: DC without a DR of ours, dropped", m_DevNr,
          index);
    return;
  }
  st.drOut = false;
  if (pDown != nullptr) pDown->Disconnect(index);
}

void S7PG::OnDataPacket(std::int32_t index, const std::uint8_t* p, std::int32_t n) {
  IndexState& st = m_Index[index];
  const std::uint8_t code = p[0];
  if (n < S7PGPacket::kFragmentHead) {
    Trace(trace::kLevelEvent, "Dev %d: L4 Index %d: data packet without a sequence byte dropped",
          m_DevNr, index);
    return;
  }
  // A packet taken before goes nowhere and is not confirmed; one ahead of
  // the next ends the connection.
  switch (TakeSequence(index, code, p[1])) {
    case SequenceTake::kDrop:
      return;
    case SequenceTake::kConfirmAgain:
      // Our B0 for it was lost: the peer waits for it.
      SendDataConfirm(index, p[1]);
      return;
    case SequenceTake::kTake:
      break;
  }
  const std::int32_t bytes = n - S7PGPacket::kFragmentHead;
  if (st.rxCount + bytes > kReceiveSize) {
    ReceiveOverflow(index);
    return;
  }
  if (bytes > 0) {
    std::memcpy(st.rx + st.rxCount, p + S7PGPacket::kFragmentHead, static_cast<std::size_t>(bytes));
    st.rxCount += bytes;
  }
  if (code == S7PGPacket::kDataMore) {
    if (st.credit < 2) {
      SendCredit(index);
    } else if (pDown != nullptr) {
      pDown->Send(index, nullptr, 0, kFlagPlain);
    }
    return;
  }
  if (st.rxOverFirstWrap && !st.JoinedWhole()) {
    Trace(trace::kLevelEvent,
          "Dev %d: L4 Index %d: message of %d bytes over the peer's first wrap is not whole, "
          "a packet lost: closing",
          m_DevNr, index, st.rxCount);
    CloseForReceive(index);
    return;
  }
  st.rxOverFirstWrap = false;
  st.rxComplete = true;
  SendDataConfirm(index, p[1]);
}

void S7PG::OnDataConfirm(std::int32_t index, const std::uint8_t* p, std::int32_t n) {
  IndexState& st = m_Index[index];
  // A B0 confirms the data packet it names; one of another, or of none, is
  // an old one repeated.
  if (n < 3 || !st.OldestIsData(p[2])) {
    Trace(trace::kLevelDetail, "Dev %d: L4 Index %d: B0 without a packet to confirm", m_DevNr,
          index);
    return;
  }
  ConfirmOldest(st);
  Up(index, eWriteOK, nullptr, 0);
  if (st.l5Used > 0) {
    SendL5Buff(index);
  } else if (pDown != nullptr) {
    pDown->Send(index, nullptr, 0, kFlagPlain);
  }
}

std::int32_t S7PG::CheckPacketSlave(std::int32_t index, const std::uint8_t* p, std::int32_t n) {
  IndexState& st = m_Index[index];
  // A packet answers the oldest one kept. An idle H does not answer a
  // message layer 3 has not confirmed yet: it answered an earlier poll of the
  // adapter's and was handed on after the message went out.
  const IndexState::L4Slot* oldest = st.Oldest();
  const bool crossed =
      p[0] == S7PGPacket::kH && oldest != nullptr && oldest->message && !oldest->reported;
  if (!crossed) ConfirmOldest(st);
  const std::uint8_t c = p[0];
  if (c == S7PGPacket::kH) {
    if (n >= 2 && p[1] == S7PGPacket::kReqNextAsync) {
      Trace(trace::kLevelDetail, "Dev %d: Setting ReqNextAsync", m_DevNr);
      st.reqNextAsync = true;
    }
  } else if (c != S7PGPacket::kX && c != S7PGPacket::kClosed && IsSlavePacket(c)) {
    st.activity = Now();
    st.poll = 0;
  }
  switch (c) {
    case S7PGPacket::kQ:
      if (n >= S7PGPacket::kQHead && S7PGPacket::kQHead + p[3] <= n) {
        Up(index, eReadOK, const_cast<std::uint8_t*>(p + S7PGPacket::kQHead), p[3]);
      } else {
        Trace(trace::kLevelEvent, "Dev %d: L4 Index %d: Q packet shorter than its count", m_DevNr,
              index);
      }
      break;
    case S7PGPacket::kW:
      if (st.state == 1) {
        ++m_Connect[index];
        st.credit = st.window = 1;
        st.state = 2;
        std::uint8_t info[kConnInfoReadFrom] = {};
        std::memcpy(info, kConnInfoConnected, sizeof kConnInfoConnected);
        if (n >= 4 && p[1] > 0x30) {
          info[4] = p[3];
          info[5] = p[2];
        }
        if (n >= 8) {
          info[6] = p[5];
          info[7] = p[4];
          info[8] = p[7];
          info[9] = p[6];
        }
        WriteConnInfo(st, 0, info, sizeof info);
        st.info = nullptr;
        Up(index, eConnectOK, nullptr, 0);
      }
      break;
    case S7PGPacket::kX:
    case S7PGPacket::kClosed: {
      // Ending already: the lower index is on its way.
      if (st.heldFailure != 0) break;
      st.state = 0;
      st.l4Write = st.l4Read = st.l4Used = 0;
      WriteConnInfo(st, 0, kConnInfoClosed, sizeof kConnInfoClosed);
      if (n >= 3) WriteConnInfo(st, 13, p + 1, 2);
      st.info = nullptr;
      if (st.connectCount <= 0 && m_Connect[index] <= 0) {
        // Nothing stands to end: our X is out (its write lets the lower
        // index go, the closing event below answers the caller), or the
        // close repeats one taken already.
        Trace(trace::kLevelDetail, "Dev %d: L4 Index %d: close of the peer, nothing to end",
              m_DevNr, index);
        break;
      }
      // The peer has closed: as with a master's DR the connection ends on
      // both sides. No sends from now (what waits has nowhere to go), the
      // lower index goes at once (no X answers the peer's), and the end
      // goes up once the layer below has let it go, so that the next
      // connect finds it free below and the caller's disconnect finds
      // nothing left to close; a disconnect meanwhile is answered by it.
      Trace(trace::kLevelEvent, "Dev %d: L4 Index %d: closed by the peer, releasing below",
            m_DevNr, index);
      BeginEnd(index, eClosedReqOK, EndPacket::kNone);
      return n;
    }
    case S7PGPacket::kRefused:
      // Ending already: the lower index is on its way.
      if (st.heldFailure != 0) break;
      if (st.state == 1) {
        // Our W refused: the connect ends as an end found here does, so
        // that the lower index is let go once before the caller hears.
        st.info = nullptr;
        st.connectCount = 0;
        EndFromHere(index, eConnectError);
        return n;
      }
      st.state = 0;
      st.connectCount = 0;
      st.info = nullptr;
      Up(index, eConnectError, nullptr, 0);
      break;
    case S7PGPacket::kRejected:
      Trace(trace::kLevelDetail, "Dev %d: Got Data Request Reject", m_DevNr);
      st.activity = st.poll = 0;
      st.reqNextAsync = false;
      Up(index, eReadError, nullptr, 0);
      break;
    case S7PGPacket::kClose:
      if (pDown != nullptr) pDown->Disconnect(index);
      break;
    case S7PGPacket::kReadConfirm:
      Up(index, eReadL4OK, const_cast<std::uint8_t*>(p), n);
      break;
    case S7PGPacket::kWriteConfirm:
      Up(index, eWriteL4OK, const_cast<std::uint8_t*>(p), n);
      break;
    case S7PGPacket::kReadL4Error:
      Up(index, eReadL4Error, const_cast<std::uint8_t*>(p), n);
      break;
    case S7PGPacket::kWriteL4Error:
      Up(index, eWriteL4Error, const_cast<std::uint8_t*>(p), n);
      break;
    default:
      break;
  }
  if (st.l5Used > 0 && st.l4Used == 0) SendL5Buff(index);
  return n;
}

std::int32_t S7PG::CheckPacketSlavePPI(std::int32_t index, const std::uint8_t* p, std::int32_t n) {
  IndexState& st = m_Index[index];
  Trace(trace::kLevelDetail, "Dev %d: L4 CheckPacketSlavePPI with Index %d", m_DevNr, index);
  st.activity = st.poll = Now();
  Up(index, eReadOK, const_cast<std::uint8_t*>(p), n);
  st.rxCount = 0;
  return n;
}

trl::Result S7PG::CallBack(std::int32_t index, std::int32_t event, void* data,
                           std::int32_t length) {
  if (Tracing(trace::kLevelDetail)) TraceEvent("L4_S7PG CallBack", index, event);
  const bool valid = ValidIndex(index);
  // Only the layer-wide indexes -1 and -2 stand beside the connections.
  if (!valid && index != -1 && index != -2) return 0;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  const auto* in = static_cast<const std::uint8_t*>(data);
  const bool hasData = in != nullptr && length > 0;
  const bool lowerEnds = event == eClosedOK || event == eClosedReqOK || event == eConnectError ||
                         event == eWriteError || event == eReadError;
  if (valid && m_Index[index].heldFailure != 0 && lowerEnds) {
    OnLowerEndWhileEnding(index, event);
    return 0;
  }
  switch (event) {
    case eClosedOK:
    case eConnectError:
    case eWriteError:
    case eReadError:
      if (!valid) return Up(index, event, data, length);
      // A closing event says the layer below has let the index go already
      // (its own end of the connection, on an FDL status or a SAP
      // deactivated): no DR can leave on it.
      OnLost(index, event, data, length, event == eClosedOK);
      return 0;
    case eClosedReqOK:
    case eFuncError:
    case eFuncReq:
      return Up(index, event, data, length);
    case eClosedError:
      OnAllClosed(index);
      return Up(index, event, data, length);
    case eConnectOK:
      if (valid && pUp != nullptr && pDown != nullptr) OnConnectOK(index);
      return 0;
    case eWriteOK:
      if (valid) OnWriteOK(index, in, length);
      return 0;
    case eReadOK:
      return valid && hasData ? OnPacket(index, in, length) : 0;
    case eFuncOK:
      if (hasData && length >= 4) CountFunc(bytes::LoadLE32(in));
      return Up(index, event, data, length);
    case eMsg:
      if (valid && hasData) m_Index[index].mode = in[0];
      return 0;
    case eIdleTime:
      if (valid && hasData && length >= 4) SetIdleTime(index, bytes::LoadLE32(in));
      return 0;
    default:
      return 0;
  }
}

void S7PG::OnLowerEndWhileEnding(std::int32_t index, std::int32_t event) {
  IndexState& st = m_Index[index];
  if (!st.released && event != eClosedOK && event != eClosedReqOK) {
    // The DR (or our DC) could not go: the lower index is let go without
    // waiting for the peer.
    ReleaseBelow(index);
    return;
  }
  // One failure, one closing event: the layer above gets the failure's,
  // now that the lower index is let go.
  Trace(trace::kLevelDetail, "Dev %d: L4 Index %d released below, its failure goes up", m_DevNr,
        index);
  ReportHeldFailure(index);
}

void S7PG::OnAllClosed(std::int32_t index) {
  for (std::int32_t i = 0; i < kIndexCount; ++i) {
    IndexState& st = m_Index[i];
    if (st.connectCount <= 0 && m_Connect[i] <= 0) continue;
    DisconnectIntern(i);
    ClearEnd(st);
    st.connectCount = 0;
    st.info = nullptr;
    m_Connect[i] = 0;
  }
  if (index < -1) m_DialUp = 0;
  if (index < 0) m_InitAdapter = 0;
}

std::int32_t S7PG::OnPacket(std::int32_t index, const std::uint8_t* p, std::int32_t n) {
  Dump(kLevelDump, "L4 In ", p, n);
  switch (m_Index[index].mode) {
    case eMaster:
      return CheckPacketMaster(index, p, n);
    case eSlave:
    case eSlavePPIAdvanced:
      return CheckPacketSlave(index, p, n);
    case eSlavePPI:
      return CheckPacketSlavePPI(index, p, n);
    default:
      return 0;
  }
}

void S7PG::CountFunc(std::uint32_t code) {
  switch (code) {
    case 1:
      ++m_DialUp;
      break;
    case 2:
      if (m_DialUp > 0) --m_DialUp;
      break;
    case 3:
      ++m_InitAdapter;
      break;
    case 4:
      if (m_InitAdapter > 0) --m_InitAdapter;
      break;
    default:
      break;
  }
}

void S7PG::SetIdleTime(std::int32_t index, std::uint32_t ms) {
  const std::uint32_t idle = std::clamp(ms, kIdleMinMs, kIdleDefaultMs);
  m_Index[index].idleTime = idle;
  Trace(trace::kLevelDetail, "Dev %d: got eIdleTime for Index %d with Idle Time %d", m_DevNr,
        index, static_cast<int>(idle));
}

// --- the tick --------------------------------------------------------------------------

void S7PG::Tick(bool flag) {
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    for (std::int32_t index = 0; index < kIndexCount; ++index) {
      IndexState& st = m_Index[index];
      if (st.heldFailure != 0) BoundHeldFailure(index);
      if (st.connectCount < 1) continue;
      if (IsSlaveMode(st.mode)) {
        if (st.l4Used == 0 && st.state == 2) {
          if (st.reqNextAsync) {
            st.reqNextAsync = false;
            SendPoll(index, st, S7PGPacket::kI);
          } else if (Passed(st.activity, st.idleTime)) {
            SendPoll(index, st, S7PGPacket::kH);
            st.activity = st.poll = Now();
          }
        } else if (st.l4Used > 0 && Passed(st.poll, kSlaveRepeatMs)) {
          st.poll = Now();
          if (st.mode == eSlave) {
            Trace(trace::kLevelDetail, "Dev %d: L4_S7PG eSlave Sending Poll again for Index %d",
                  m_DevNr, index);
          } else {
            Trace(trace::kLevelDetail,
                  "Dev %d: L4_S7PG eSlavePPIAdvanced: Sending Poll again for Index %d", m_DevNr,
                  index);
          }
          if (pDown != nullptr) pDown->Send(index, nullptr, 0, kFlagPlain);
        }
      } else if (st.mode == eSlavePPI && Passed(st.poll, kPPIRepeatMs)) {
        st.poll = Now();
        Trace(trace::kLevelDetail, "Dev %d: L4_S7PG eSlavePPI: Sending Poll again for Index %d",
              m_DevNr, index);
        if (pDown != nullptr) pDown->Send(index, nullptr, 0, kFlagPlain);
      }
    }
  }
  Layer::Tick(flag);
}

bool S7PG::WantsTick() {
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    for (std::int32_t index = 0; index < kIndexCount; ++index) {
      if (m_Index[index].heldFailure != 0) return true;
    }
  }
  return Layer::WantsTick();
}

}  // namespace comm
