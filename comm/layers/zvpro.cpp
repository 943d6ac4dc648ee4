// The adapter half of the PRO adapters' layer 3: parameters, the adapter
// commands and their answers, the send ring with its one credit towards the
// lower layer, the receive framing and the lower layer's events.
#include "comm/layers/zvpro.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/debug_log.h"
#include "base/device_table.h"
#include "base/trace.h"
#include "base/bus_timing.h"
#include "comm/layers/s7pg.h"

namespace comm {

namespace {

// Shares one logged-in link to the adapter among many connection indexes. InitAdapter opens the
// link, its eConnectOK sends the login, and until that is accepted Send refuses the frames of
// connections. Outgoing frames go through Send into the ring, DrainRing hands them down, and
// OnWriteOK retires them and starts the next. Incoming bytes run from CallBack through Receive and
// CheckPacket to OnAnswer or OnFdl. Ring, counters and connection states are guarded by the device
// lock, which has to nest because these methods call each other while holding it.
constexpr std::uint32_t kLevelDump = 4;
constexpr std::int32_t kLinkIndex = 0;    // the lower layer's one connection
constexpr std::int32_t kAdapterIndex = -1;  // adapter commands and layer-wide events
// A direct-PLC refusal: the adapter's code below the u16 range.
constexpr trl::Result kDirectPLCErrorBase = 0xFFFF0000;
constexpr std::size_t kDirectPLCAnswer = 9;  // bytes 6 to 8 are passed up
constexpr std::size_t kAnswerHead = 5;       // length, type, command, status
constexpr std::size_t kMinLengthField = 2;   // a length field this small is no frame

bool IsFdlType(std::uint8_t t) { return t == ZVProFrame::kTypeFdl || t == ZVProFrame::kTypeFdlWhole; }

}  // namespace

ZVPro::ZVPro(std::int32_t devNr)
    : Layer(devNr), m_Conn(new ConnState[kIndexCount]), m_Ring(new RingSlot[kRingSlots]) {
  m_Kind = eKindZVPro;
  SetTraceModule(trace::kModZVPro);
  m_IndexCount = kIndexCount;
  m_RecordHead = params::LayerParaRecordHeader{kRecordSize, params::kParaIdZvPro,
                                               sizeof(ZVProParaEntry), 1, 0};
  // Stations start as unknown, the same state that InitAdapter and ResetAll restore, so entries of
  // an earlier link are not taken for current ones.
  std::memset(m_LifeList, kStationUnknown, sizeof m_LifeList);
}

// The lower layer calls back from its own thread until it is gone: it goes
// before this layer's state does.
ZVPro::~ZVPro() {
  delete pDown;
  pDown = nullptr;
}

trl::Result ZVPro::Up(std::int32_t index, std::int32_t event, void* data, std::int32_t length) {
  return pUp != nullptr ? pUp->CallBack(index, event, data, length) : 0;
}

// Puts kind and result in front of the payload and passes both up as one block. The block lives on
// this stack frame, so its pointer ends with the call. A payload beyond kMaxFrame is cut to that
// size, and with length 0 the data pointer is not touched.
trl::Result ZVPro::UpBlock(std::int32_t index, std::int32_t event, std::uint16_t kind,
                           trl::Result result, const std::uint8_t* data, std::size_t length) {
  std::uint8_t block[ZVProFrame::kBlockHead + ZVProFrame::kMaxFrame];
  const std::size_t n = std::min(length, ZVProFrame::kMaxFrame);
  ZVProFrame::PutBlockHead(block, kind, result);
  if (n > 0) std::memcpy(block + ZVProFrame::kBlockHead, data, n);
  return Up(index, event, block, static_cast<std::int32_t>(ZVProFrame::kBlockHead + n));
}

// 0 stands for any profile other than PPI; the advanced flag counts only within the PPI profile.
std::int32_t ZVPro::Ppi() const {
  if (m_Entry.profile != bus::kProfilePpi) return 0;
  return (m_Entry.flags & kEntryFlagAdvancedPPI) != 0 ? eSlavePPIAdvanced : eSlavePPI;
}

// Takes all five counters under one lock, so they belong to the same moment.
ZVPro::Counters ZVPro::Read() const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return Counters{m_LinkUse, m_LoggedIn, m_RingWaiting, m_L2Used, m_LLCounter};
}

ZVPro::ConnView ZVPro::Conn(std::int32_t index) const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  // An index out of range shows the state of index 0 instead of reading past the array.
  const ConnState& c = m_Conn[ValidIndex(index) ? index : 0];
  return ConnView{c.station, c.mode, c.localSap, c.remoteSap, c.waiting, c.activations};
}

std::uint8_t ZVPro::LifeListEntry(std::int32_t station) const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return station >= 0 && station < kStations ? m_LifeList[station] : kStationUnknown;
}

ZVProParaEntry ZVPro::Entry() const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return m_Entry;
}

void ZVPro::LogFrame(const char* what, const std::uint8_t* p, std::size_t n) const {
  char text[160];
  std::snprintf(text, sizeof text, "Dev %d: %s", m_DevNr, what);
  debuglog::AppendRecord(debuglog::kFrameErrorLog, text, p, n);
}

void ZVPro::LogReceiveError(const std::uint8_t* p, std::int32_t n) const {
  char what[96];
  std::snprintf(what, sizeof what, "ZVPro::CheckPacket with PacketLen <= 2 and BuffLen = %d", n);
  LogFrame(what, p, static_cast<std::size_t>(n));
}

// --- parameters and the adapter link ----------------------------------------------

trl::Result ZVPro::SetParas(const void* list, std::int32_t length) {
  trl::Result own;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    // The first callback holds only while no link is in use: m_Entry supplies the login and the
    // own address in FDL heads, so it should not change under a running link.
    own = params::TakeLayerParas(
        list, length, params::kParaIdZvPro, 1, sizeof(ZVProParaEntry),
        [&](std::uint32_t) { return m_LinkUse == 0; },
        [&](std::uint32_t, std::span<const std::uint8_t> entry) {
          std::memcpy(&m_Entry, entry.data(), sizeof m_Entry);
        });
  }
  // The lock is released before the list goes down; the result of this layer's own part goes along
  // with it.
  return params::PassLayerParasDown(own, pDown, list, length);
}

// Success here means only that the connect was started. The end of the initialisation comes later,
// as a login block that OnAnswer sends up, or as an error event from CallBack.
trl::Result ZVPro::InitAdapter() {
  if (pDown == nullptr) return 0;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  std::memset(m_LifeList, kStationUnknown, sizeof m_LifeList);
  // Connect may report a refusal from inside the call. With this flag set, CallBack sends no login
  // error block for it, because the caller gets the refusal as the return value.
  m_OpeningLink = true;
  const trl::Result r = pDown->Connect(kLinkIndex);
  m_OpeningLink = false;
  return r == 0 ? kPending : r;
}

// With several users each call just gives up one use: at m_LinkUse 2 the first call leaves 1 and
// returns 0, the second sends the exit command. That last use is dropped in OnAnswer when the
// adapter answers, so the link still counts as used until then.
trl::Result ZVPro::ExitAdapter() {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (m_LinkUse <= 0) return 0;
  if (m_LinkUse > 1) {
    --m_LinkUse;
    return 0;
  }
  const trl::Result r = SendCommand(ZVProFrame::kCmdExit);
  // Tells OnAnswer that the next exit answer was asked for. Without it that answer is taken for a
  // logout by the adapter and every connection is reported closed.
  m_ExitPending = !trl::Failed(r);
  return r;
}

// Commands travel through the same ring as data and keep their place in the order. Send returns 0
// for a queued frame and the length for one tried at once; both become kPending, as the real
// result is the adapter's answer.
trl::Result ZVPro::SendCommand(std::uint8_t command) {
  std::uint8_t frame[ZVProFrame::kCommandSize];
  const std::size_t n = ZVProFrame::EncodeCommand(command, frame);
  const trl::Result r = Send(kAdapterIndex, frame, static_cast<std::int32_t>(n), 0);
  return trl::Failed(r) ? r : kPending;
}

// Index and buffer are not used: the answer arrives in OnAnswer and goes up as a block for the
// adapter index.
trl::Result ZVPro::GetDirectPLC(std::int32_t, void*) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (m_LoggedIn <= 0) return trl::TRL_ERR_NOT_INITIALISED;
  return SendCommand(ZVProFrame::kCmdDirectPLC);
}

trl::Result ZVPro::GetBusParas(std::int32_t, void*) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (m_LoggedIn <= 0) return trl::TRL_ERR_NOT_INITIALISED;
  return SendCommand(ZVProFrame::kCmdBusParas);
}

trl::Result ZVPro::GetLifeList(std::int32_t, void*) { return SendLifeList(false); }

// A job is noted in m_JobWantsLifeList before anything is sent, so that an answer already on its
// way to a connect can serve it. A connect skips this step and always sends its own request.
trl::Result ZVPro::SendLifeList(bool fromConnect) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (m_LoggedIn <= 0) return trl::TRL_ERR_NOT_INITIALISED;
  if (!fromConnect) {
    m_JobWantsLifeList = true;
    // The answer to the running request of a connect serves the job too.
    if (m_LLCounter > 0) return kPending;
  }
  return SendCommand(ZVProFrame::kCmdLifeList);
}

// --- the send ring ------------------------------------------------------------------

trl::Result ZVPro::Send(std::int32_t index, const void* data, std::int32_t length,
                        std::int32_t flag) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  // Adapter frames pass without a login, since the login itself is sent this way.
  if (ValidIndex(index) && m_LoggedIn <= 0) return trl::TRL_ERR_NOT_INITIALISED;
  if (data == nullptr || length == 0) return 0;
  if (length < 0 || static_cast<std::size_t>(length) > ZVProFrame::kMaxData)
    return trl::TRL_ERR_BAD_PARAM;
  if (m_RingWaiting >= kRingSlots) {
    // Every slot holds a frame not yet confirmed: none may be overwritten.
    Trace(trace::kLevelEvent, "Dev %d: ZVPro::Send() ring full with %d frames for Index %d",
          m_DevNr, m_RingWaiting, index);
    return trl::TRL40_ERROR_NO_RESOURCES;
  }
  RingSlot& slot = m_Ring[m_RingWrite];
  slot.index = index;
  slot.flags = flag;
  // Whole frames are stored from the first byte and leave as they are. Other data get an FDL head
  // when they are sent.
  slot.whole = !ValidIndex(index) || (flag & kFlagsBuilt) != 0;
  slot.length = length;
  // The connection's generation and address are frozen here. DrainRing compares the generation
  // later and, if the connection has ended, uses this address for its disconnect.
  slot.generation = ValidIndex(index) ? m_Conn[index].generation : 0;
  slot.station = ValidIndex(index) ? static_cast<std::uint8_t>(m_Conn[index].station) : 0;
  slot.localSap = ValidIndex(index) ? m_Conn[index].localSap : 0;
  slot.remoteSap = ValidIndex(index) ? m_Conn[index].remoteSap : 0;
  // The payload is placed behind room for the head, so DrainRing can build the head in the same
  // slot and send both as one piece without another copy.
  std::memcpy(slot.bytes + (slot.whole ? 0 : ZVProFrame::kFdlHead), data,
              static_cast<std::size_t>(length));
  m_RingWrite = (m_RingWrite + 1) % kRingSlots;
  ++m_RingWaiting;
  // With a frame still unconfirmed the new one stays in the ring, and OnWriteOK starts it once the
  // credit is back.
  if (m_L2Used == 0) {
    DrainRing();
    return length;
  }
  Trace(trace::kLevelDetail, "Dev %d: ZVPro::Send() pPI->L2Used=%d (>= ZVPRO_MAX_L2_CREDITS)",
        m_DevNr, m_L2Used);
  Dump(kLevelDump, "L3 out", static_cast<const std::uint8_t*>(data), length);
  return 0;
}

// The generation rises when an index is given up, so a slot stamped 3 on an index now at 4 belongs
// to an earlier connection. Adapter frames have no connection and never count as ended.
bool ZVPro::Ended(const RingSlot& slot) const {
  return ValidIndex(slot.index) && slot.generation != m_Conn[slot.index].generation;
}

// Sends from the read position while credit lasts. The slot stays in place until OnWriteOK
// confirms it, because its bytes and index are still needed then. With one credit and three frames
// waiting, the first goes down and the other two follow one by one, each after a confirmation.
void ZVPro::DrainRing() {
  // A confirmation that arrives inside SendBuff lowers L2Used and leaves the
  // next frame to this loop.
  if (m_Draining) return;
  m_Draining = true;
  // The bound of kRingSlots keeps one call finite even when frames are confirmed or dropped at
  // once and new ones keep arriving.
  for (std::int32_t pass = 0; pass < kRingSlots && m_RingWaiting > 0 && m_L2Used < ZVPRO_MAX_L2_CREDITS;
       ++pass) {
    RingSlot& slot = m_Ring[m_RingRead];
    std::int32_t n = slot.length;
    if (!slot.whole) {
      const std::uint8_t* data = slot.bytes + ZVProFrame::kFdlHead;
      const bool high = (slot.flags & kFlagHigh) != 0;
      // A high-priority single 0x80 (the disconnect) leaves from SAP 0.
      const bool single80 = high && slot.length == 1 && data[0] == kDisconnectByte;
      // A frame of a connection that has ended meanwhile goes nowhere but to
      // that connection's station: its disconnect still leaves, addressed
      // as when it was sent; its data would reach the index's next
      // connection, and are dropped.
      const bool ended = Ended(slot);
      if (ended && !single80) {
        Trace(trace::kLevelEvent,
              "Dev %d: ZVPro: frame of %d bytes of an ended connection of Index %d dropped",
              m_DevNr, slot.length, slot.index);
        m_RingRead = (m_RingRead + 1) % kRingSlots;
        --m_RingWaiting;
        continue;
      }
      const ConnState& c = m_Conn[slot.index];
      const std::uint8_t station = ended ? slot.station : static_cast<std::uint8_t>(c.station);
      // The head is built now rather than in Send, so a frame of a live connection carries the
      // SAPs and station valid at sending time. An ended connection's slot reaches this point only
      // as the single disconnect byte and takes its stored address.
      ZVProFrame::EncodeFdlHead(
          slot.bytes, static_cast<std::size_t>(slot.length),
          (slot.flags & kFlagWhole) != 0 ? ZVProFrame::kTypeFdlWhole : ZVProFrame::kTypeFdl,
          station, static_cast<std::uint8_t>(m_Entry.ownAddress),
          high ? ZVProFrame::kFcHigh : ZVProFrame::kFcLow, ended ? slot.remoteSap : c.remoteSap,
          single80 ? std::uint8_t{0} : c.localSap);
      n += static_cast<std::int32_t>(ZVProFrame::kFdlHead);
    }
    // The credit is taken before the call, because the confirmation may arrive inside SendBuff and
    // has to find it in use.
    ++m_L2Used;
    Trace(trace::kLevelDetail, "Dev %d: Set L2Used to %d", m_DevNr, m_L2Used);
    if (trl::Failed(SendBuff(slot.bytes, n))) {
      // The link refused the frame: nothing will confirm it.
      m_RingRead = (m_RingRead + 1) % kRingSlots;
      --m_RingWaiting;
      if (m_L2Used > 0) --m_L2Used;
    }
  }
  m_Draining = false;
}

// Compares the length field with the actual length and logs a mismatch; the frame is handed down
// either way. The check needs two bytes, the width of that field.
trl::Result ZVPro::SendBuff(const std::uint8_t* frame, std::int32_t length) {
  Dump(kLevelDump, "L3 out", frame, length);
  if (length > 1) {
    const auto size = ZVProFrame::FrameSize(bytes::ConstBytes(frame, static_cast<std::size_t>(length)));
    if (size && *size != static_cast<std::size_t>(length))
      LogFrame("ZVPro::SendBuff", frame, static_cast<std::size_t>(length));
  }
  if (pDown == nullptr) return trl::TRL_ERR_BAD_PARAM;
  const SendPiece piece{length, frame};
  const trl::Result r = pDown->Send(kLinkIndex, &piece, 1, 0);
  return trl::Failed(r) ? r : kPending;
}

// Retires the confirmed frames and reports them to their connections. The event may carry several
// frames back to back, and each of them releases one slot in ring order; the credit is given back
// once per event.
void ZVPro::OnWriteOK(const std::uint8_t* data, std::int32_t length) {
  const auto confirm = [&](const std::uint8_t* p, std::size_t n) {
    if (m_RingWaiting <= 0) return;
    const RingSlot& slot = m_Ring[m_RingRead];
    const std::int32_t index = slot.index;
    // The confirmation of a connection that has ended goes nowhere: the
    // index may serve the next one by now.
    const bool report = p != nullptr && n > ZVProFrame::kFdlHead && IsFdlType(p[2]) &&
                        p[ZVProFrame::kAtDsap] != kDpSap && (slot.flags & kFlagsBuilt) == 0 &&
                        ValidIndex(index) && !Ended(slot);
    m_RingRead = (m_RingRead + 1) % kRingSlots;
    --m_RingWaiting;
    if (!report) return;
    const auto dataLength = static_cast<std::int32_t>(n - ZVProFrame::kFdlHead);
    Trace(trace::kLevelDetail,
          "Dev %d: L3 CallBack: Before eWriteOK-CallBack for Index %d with Len %d", m_DevNr, index,
          dataLength);
    // The layer above gets its own data without the head, with the length it handed in. If it
    // sends again from inside this call, the frame is queued, since the credit is still taken.
    Up(index, eWriteOK, const_cast<std::uint8_t*>(p + ZVProFrame::kFdlHead), dataLength);
  };
  std::size_t frames = 0;
  if (data != nullptr && length > 0) {
    std::size_t at = 0;
    const auto total = static_cast<std::size_t>(length);
    while (at < total) {
      const auto size = ZVProFrame::FrameSize(bytes::ConstBytes(data + at, total - at));
      // A size that cannot be read or exceeds the remaining bytes ends the walk; frames confirmed
      // before it stay confirmed.
      if (!size || *size > total - at) break;
      confirm(data + at, *size);
      at += *size;
      ++frames;
    }
  }
  if (frames == 0) {
    // Confirmed without its bytes: the frame at the read position.
    const RingSlot& slot = m_Ring[m_RingRead];
    const std::size_t n =
        static_cast<std::size_t>(slot.length) + (slot.whole ? 0 : ZVProFrame::kFdlHead);
    confirm(slot.bytes, n);
  }
  // After a reset the count is already 0 and a late confirmation must not push it below.
  if (m_L2Used > 0) --m_L2Used;
  Trace(trace::kLevelDetail, "Dev %d: Set L2Used to %d", m_DevNr, m_L2Used);
  if (m_L2Used == 0 && m_RingWaiting > 0) DrainRing();
}

// --- receiving ------------------------------------------------------------------------

std::int32_t ZVPro::Receive(const std::uint8_t* p, std::int32_t n) {
  Dump(kLevelDump, "L3 In ", p, n);
  std::int32_t used = 0;
  while (used < n) {
    const std::int32_t r = CheckPacket(p + used, n - used);
    if (r < 0) return n;  // the link is gone, and its bytes with it
    if (r == 0) break;
    used += r;
  }
  return used;
}

void ZVPro::FramingError(const std::uint8_t* p, std::int32_t n, std::int32_t frame) {
  Trace(trace::kLevelEvent,
        "Dev %d: L3 CheckPaket error: Got %d bytes to check, bufflen is %d bytes", m_DevNr, frame,
        n);
  Dump(kLevelDump, "L3 In ", p, n);
  LogReceiveError(p, n);
  // Nothing after such a length can be told apart: the link starts afresh.
  if (pDown != nullptr) pDown->Disconnect(kLinkIndex);
  // The state is cleared before the event goes up, so a call made from inside that event finds the
  // link closed and nobody logged in.
  ResetAll();
  Up(kAdapterIndex, eClosedError, nullptr, 0);
}

// Handles at most one frame and returns its size, 0 when more bytes are needed, or -1 after the
// link was closed.
std::int32_t ZVPro::CheckPacket(const std::uint8_t* p, std::int32_t n) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (p == nullptr || n < 2) return 0;
  // The length field does not count itself. A field value of 2 is refused and 3 is the smallest
  // accepted.
  const std::size_t size = bytes::LoadBE16(p) + ZVProFrame::kLengthField;
  if (size - ZVProFrame::kLengthField <= kMinLengthField || size > ZVProFrame::kMaxFrame) {
    FramingError(p, n, static_cast<std::int32_t>(size));
    return -1;
  }
  if (static_cast<std::size_t>(n) < size) {
    Trace(trace::kLevelDetail,
          "Dev %d: L3 CheckPaket error: Got %d bytes to check, bufflen is %d bytes", m_DevNr, n,
          static_cast<int>(size));
    Dump(kLevelDump, "L3 In ", p, n);
    LogReceiveError(p, n);
    return 0;
  }
  Trace(trace::kLevelDetail, "Dev %d: L3 CheckPaket: Got %d bytes to check, bufflen is %d bytes",
        m_DevNr, n, static_cast<int>(size));
  const std::uint8_t type = p[ZVProFrame::kAtType];
  if (type == ZVProFrame::kTypeCommand || type == ZVProFrame::kTypeAnswer) {
    OnAnswer(p, size);
  } else if (IsFdlType(type) && m_LoggedIn > 0) {
    OnFdl(p, size);
  }
  // Frames of other types, and FDL frames before the login, are skipped at full size so that the
  // next frame is found at its start.
  return static_cast<std::int32_t>(size);
}

void ZVPro::OnAnswer(const std::uint8_t* p, std::size_t n) {
  if (n < kAnswerHead) {
    Trace(trace::kLevelEvent, "Dev %d: L3 CheckPaket: answer of %d bytes dropped", m_DevNr,
          static_cast<int>(n));
    return;
  }
  const std::uint8_t status = p[ZVProFrame::kAtStatus];
  const auto tooShort = [&] {
    Trace(trace::kLevelEvent, "Dev %d: L3 CheckPaket: answer 0x%02X of %d bytes too short, dropped",
          m_DevNr, p[ZVProFrame::kAtCommand], static_cast<int>(n));
    Dump(kLevelDump, "L3 In ", p, static_cast<std::int32_t>(n));
  };
  switch (p[ZVProFrame::kAtCommand]) {
    case ZVProFrame::kCmdLogin: {
      if (status == ZVProFrame::kStatusOk && n > kAnswerHead &&
          p[kAnswerHead] == ZVProFrame::kLoginAccepted) {
        Trace(trace::kLevelEvent, "Dev %d: L3 CheckPaket (ADAPTER_LOGIN): Got success", m_DevNr);
        // From here on connections may send and adapter queries are accepted; the block sent up
        // next reports the end of the initialisation.
        ++m_LoggedIn;
        UpBlock(kAdapterIndex, eFuncOK, ZVProFrame::kBlockLogin, 0);
        return;
      }
      // A refusal whose code is cut short or not four hex digits still
      // refuses: the open ends now, not at its time-out.
      const trl::Result code = ZVProFrame::LoginError(bytes::ConstBytes(p, n))
                                   .value_or(trl::TRL_ERR_L2_LOGIN_BASE);
      Trace(trace::kLevelEvent, "Dev %d: L3 CheckPaket (ADAPTER_LOGIN): Got error %04X", m_DevNr,
            static_cast<unsigned>(code & 0xFFFF));
      UpBlock(kAdapterIndex, eFuncError, ZVProFrame::kBlockLogin, code);
      return;
    }
    case ZVProFrame::kCmdExit:
      // With no use left the link was already given up, by a reset or an earlier answer, and there
      // is nothing to end.
      if (m_LinkUse <= 0) return;
      if (!m_ExitPending) {
        // The adapter logged out on its own: the link is gone for every
        // connection and job on it, which end now.
        Trace(trace::kLevelEvent, "Dev %d: L3 CheckPaket: exit answer without an exit, link closed",
              m_DevNr);
        if (pDown != nullptr) pDown->Disconnect(kLinkIndex);
        ResetAll();
        Up(kAdapterIndex, eClosedError, nullptr, 0);
        return;
      }
      // The flag is cleared first, so one exit command excuses exactly one answer. The exit is
      // reported before the link is closed, with the login count already at 0.
      m_ExitPending = false;
      if (--m_LinkUse == 0) {
        m_LoggedIn = 0;
        UpBlock(kAdapterIndex, eFuncOK, ZVProFrame::kBlockExit, 0);
      }
      if (pDown != nullptr) pDown->Disconnect(kLinkIndex);
      return;
    case ZVProFrame::kCmdLifeList:
      if (m_LoggedIn > 0) OnLifeList(p, n);
      return;
    case ZVProFrame::kCmdDirectPLC: {
      if (m_LoggedIn <= 0) return;
      if (n <= kAnswerHead) {
        tooShort();
        return;
      }
      // A nonzero byte here is the adapter's refusal code. Code 5 goes up as 0xFFFF0005, followed
      // by three detail bytes; those missing from a short answer stay 0.
      if (p[kAnswerHead] != 0) {
        std::uint8_t bytes3[3] = {};
        for (std::size_t i = 0; i < 3 && kAnswerHead + 1 + i < n; ++i)
          bytes3[i] = p[kAnswerHead + 1 + i];
        UpBlock(kAdapterIndex, eFuncError, ZVProFrame::kBlockDirectPLC,
                kDirectPLCErrorBase + p[kAnswerHead], bytes3, sizeof bytes3);
        return;
      }
      if (n < kDirectPLCAnswer) {
        tooShort();
        return;
      }
      // The adapter's answer replaces the configured own address, and FDL heads built after this
      // carry the new one as their source.
      m_Entry.ownAddress = p[8];
      UpBlock(kAdapterIndex, eFuncOK, ZVProFrame::kBlockDirectPLC, 0, p + 6, 3);
      return;
    }
    case ZVProFrame::kCmdBusParas: {
      if (m_LoggedIn <= 0) return;
      Trace(trace::kLevelDetail, "Dev %d: Empfangenes Busparametertelegramm:", m_DevNr);
      Dump(kLevelDump, "L3 In ", p, static_cast<std::int32_t>(n));
      auto block = ZVProFrame::BusParaResult(m_Entry, bytes::ConstBytes(p, n));
      Up(kAdapterIndex, eFuncOK, block.data(), static_cast<std::int32_t>(block.size()));
      return;
    }
    default:
      return;
  }
}

// --- events of the lower layer ----------------------------------------------------------

void ZVPro::ResetAll() {
  for (std::int32_t i = 0; i < kIndexCount; ++i) {
    DisconnectIntern(i);
    m_Conn[i].activations = 0;
  }
  std::memset(m_LifeList, kStationUnknown, sizeof m_LifeList);
  m_RingWrite = m_RingRead = m_RingWaiting = 0;
  m_L2Used = 0;
  m_LLCounter = 0;
  m_JobWantsLifeList = false;
  m_LinkUse = 0;
  m_LoggedIn = 0;
  m_ExitPending = false;
}

// Entry point of the lower layer's events. For eReadOK the return value is the number of bytes
// used up; empty reads and events not listed return 0.
trl::Result ZVPro::CallBack(std::int32_t index, std::int32_t event, void* data,
                            std::int32_t length) {
  if (Tracing(trace::kLevelDetail)) TraceEvent("L3_ZVPro CallBack", index, event);
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  const auto* in = static_cast<const std::uint8_t*>(data);
  switch (event) {
    case eClosedOK:
    case eConnectError:
    case eWriteError:
    case eReadError: {
      // The link is gone: whatever waited for it cannot be confirmed now.
      // A link that was up takes every connection with it, as a lost
      // adapter does.
      const bool wasUp = m_LinkUse > 0;
      ResetAll();
      if (wasUp && event != eConnectError) return Up(kAdapterIndex, eClosedError, nullptr, 0);
      // Only InitAdapter opens the link. Refused later, on the lower layer's
      // thread, it ends the initialisation that waits for the login now, not
      // at its time-out: the adapter counts as not there.
      if (event == eConnectError && !m_OpeningLink)
        UpBlock(kAdapterIndex, eFuncError, ZVProFrame::kBlockLogin, trl::TRL_ERR_NO_DEVICE);
      return Up(kAdapterIndex, event, data, length);
    }
    case eClosedError:
      ResetAll();
      return Up(kAdapterIndex, eClosedError, nullptr, 0);
    case eConnectOK: {
      // The link counts as used before the login is accepted, so a failure during the login is
      // still treated as the loss of a link.
      ++m_LinkUse;
      std::uint8_t login[ZVProFrame::kLoginSize];
      const std::size_t n = ZVProFrame::EncodeLogin(m_Entry, login);
      Send(kAdapterIndex, login, static_cast<std::int32_t>(n), 0);
      return 0;
    }
    case eWriteOK:
      OnWriteOK(in, length);
      return 0;
    case eReadOK:
      if (in == nullptr || length <= 0) return 0;
      return Receive(in, length);
    default:
      return 0;
  }
}

// Cleans up after an operation that ran into its time-out. For the adapter itself the lower layer
// is told first and then everything here is reset; for a connection only its own index is touched.
void ZVPro::TOF(std::int32_t index, std::int32_t kind) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  switch (kind) {
    case eTOF_InitAdapter:
    case eTOF_ExitAdapter:
      if (kind == eTOF_InitAdapter) {
        Trace(trace::kLevelEvent, "Dev %d: ZVPro_L3::TOF: Calling pDown->TOF( 0, eTOF_Connect )",
              m_DevNr);
      } else {
        Trace(trace::kLevelEvent, "Dev %d: ZVPro_L3::TOF: Calling pDown->TOF( 0, eTOF_Disconnect )",
              m_DevNr);
      }
      if (pDown != nullptr)
        pDown->TOF(kLinkIndex, kind == eTOF_InitAdapter ? eTOF_Connect : eTOF_Disconnect);
      ResetAll();
      return;
    case eTOF_Connect:
      Trace(trace::kLevelEvent, "Dev %d: ZVPro_L3::TOF with eTOF_Connect for Index %d", m_DevNr,
            index);
      if (ValidIndex(index)) DisconnectIntern(index);
      return;
    case eTOF_Disconnect:
      Trace(trace::kLevelEvent, "Dev %d: ZVPro_L3::TOF with eTOF_Disconnect for Index %d", m_DevNr,
            index);
      if (ValidIndex(index)) {
        m_Conn[index].waiting = false;
        m_Conn[index].localSap = m_Conn[index].remoteSap = 0;
        // Marks frames of this connection still in the ring as ended: DrainRing drops its data but
        // still sends its disconnect, to the address stored in the slot, since the SAPs here are
        // now 0.
        ++m_Conn[index].generation;
      }
      return;
    default:
      return;
  }
}

}  // namespace comm
