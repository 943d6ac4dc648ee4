/*
 * Carries the messages of the layer above over a byte-stream transport as ISO transport TPDUs,
 * each in a TPKT. A transport connect from below triggers a connection request, and the layer
 * above hears of success only when the peer's confirmation arrives; an incoming request goes up
 * instead and is answered through DoFunc. Sent data is split into DT TPDUs of the agreed size, and
 * received ones are joined again before they go up. The state of each index is shared by both
 * directions under the device lock, and its epoch moves on with each reset so that a receive loop
 * notices that its connection has ended.
 */
#include "comm/layers/rfc1006.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/device_table.h"
#include "base/network_lock.h"
#include "base/trace.h"
#include "comm/jobs/job.h"

namespace comm {

namespace {

constexpr std::uint32_t kLevelDump = 4;
constexpr std::size_t kTsapSize = params::kRfc1006TsapSize;
// The TSAPs of the routing form.
constexpr std::size_t kRoutingTsapSize = 28;
// The largest CR the layer builds: the routing form.
constexpr std::size_t kMaxCrSize = 74;
// 18 bytes for everything but the two TSAPs; the same sum gives the CR's 74 bytes with two TSAPs
// of 28.
constexpr std::size_t kMaxCcSize = 18 + 2 * kTsapSize;

// The rack goes into the upper three bits and the slot into the lower five: rack 1, slot 3 gives
// 35, or 0x23. This holds for racks 0 to 7 and slots 0 to 31; a larger slot would run into the
// rack bits. HandleCR takes the byte apart the same way.
std::uint8_t RackSlotByte(std::int32_t rack, std::int32_t slot) {
  return static_cast<std::uint8_t>(rack * 32 + slot);
}

}  // namespace

RFC1006::RFC1006(std::int32_t devNr) : Layer(devNr) {
  m_Kind = eKindRFC1006;
  SetTraceModule(trace::kModRfc1006);
  m_IndexCount = kIndexCount;
  m_RecordHead = params::LayerParaRecordHeader{kRecordSize, params::kParaIdRfc1006,
                                               sizeof(params::Rfc1006ParaEntry), 0, 0};
}

RFC1006::~RFC1006() {
  // The lower layer's worker calls CallBack until it has stopped: it goes
  // first, while everything CallBack touches is still here.
  DeleteLower();
}

trl::Result RFC1006::Up(std::int32_t index, std::int32_t event, void* data, std::int32_t length) {
  return pUp != nullptr ? pUp->CallBack(index, event, data, length) : 0;
}

std::uint16_t RFC1006::NextSourceReference() {
  // One counter for every device of the process.
  static std::uint32_t counter = 0;
  // The counter is shared by all devices, so a device lock would not protect it. The callers
  // already hold their device lock, which makes the order device lock first, network lock second.
  // The reference is the counter's low 16 bits and wraps to 0 after 0xFFFF.
  std::lock_guard<std::mutex> lk(base::NetworkLock());
  return static_cast<std::uint16_t>(++counter);
}

// --- parameters ---------------------------------------------------------------

trl::Result RFC1006::SetParas(const void* list, std::int32_t length) {
  trl::Result own;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    own = params::TakeLayerParas(
        list, length, params::kParaIdRfc1006, kIndexCount, sizeof(params::Rfc1006ParaEntry),
        [&](std::uint32_t i) { return m_Connect[i] == 0 && !m_Index[i].settingUp; },
        [&](std::uint32_t i, std::span<const std::uint8_t> entry) {
          params::Rfc1006ParaEntry& e = m_Entries[i];
          const std::uint8_t* p = entry.data();
          // The fields are loaded byte by byte at their offsets, so the list needs no alignment.
          // The TSAP lengths are stored unchecked here: SendConnectRequest refuses those that are
          // too long, and SendCC limits them.
          e.localTsapLength = bytes::LoadLE32(p + offsetof(params::Rfc1006ParaEntry,
                                                           localTsapLength));
          std::memcpy(e.localTsap, p + offsetof(params::Rfc1006ParaEntry, localTsap), kTsapSize);
          e.remoteTsapLength = bytes::LoadLE32(p + offsetof(params::Rfc1006ParaEntry,
                                                            remoteTsapLength));
          std::memcpy(e.remoteTsap, p + offsetof(params::Rfc1006ParaEntry, remoteTsap),
                      kTsapSize);
          e.flags = bytes::LoadLE32(p + offsetof(params::Rfc1006ParaEntry, flags));
        });
  }
  // The device lock is released by now; the list goes on to the layers below with this layer's own
  // result.
  return params::PassLayerParasDown(own, pDown, list, length);
}

trl::Result RFC1006::SetConnParas(std::int32_t index, std::int32_t station, std::int32_t rack,
                                  std::int32_t slot, std::int32_t connType,
                                  std::int32_t callingTsap, std::intptr_t valueA,
                                  std::int32_t valueB) {
  // The values are only kept here; SendConnectRequest builds the TSAPs from them once the
  // transport is connected.
  if (ValidIndex(index)) {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    IndexState& st = m_Index[index];
    st.station = station;
    st.rack = rack;
    st.slot = slot;
    st.connType = connType;
    st.callingTsap = callingTsap;
  }
  return Layer::SetConnParas(index, station, rack, slot, connType, callingTsap, valueA, valueB);
}

// --- connections ---------------------------------------------------------------

void RFC1006::ResetConnection(IndexState& st) {
  // Drops a half-joined message and ends any setup, but leaves m_Connect to the caller. The new
  // epoch makes a Receive loop further up the call stack stop after the current TPDU.
  st.held = 0;
  st.settingUp = false;
  st.awaitingCC = false;
  st.transportConnecting = false;
  ++st.epoch;
}

trl::Result RFC1006::Connect(std::int32_t index) {
  if (pDown == nullptr) return trl::TRL_ERR_BAD_PARAM;
  if (ValidIndex(index)) {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    // Set before the call down: if eConnectOK came in before that call returned, its reset would
    // clear the flag, and setting it afterwards would leave a finished connect marked as still
    // going.
    m_Index[index].transportConnecting = true;
  }
  const trl::Result r = pDown->Connect(index);
  if (trl::Failed(r) && ValidIndex(index)) {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    // Nothing is under way after a failed start, so a later Disconnect must not find a setup to
    // end.
    m_Index[index].transportConnecting = false;
  }
  return r;
}

trl::Result RFC1006::Disconnect(std::int32_t index) {
  // m_Connect is a count, not a flag. With a count of 2 the first call only lowers it to 1 and
  // keeps the state, and the second resets the index; both go on to the layer below. CallBack also
  // calls this with the device lock already held, so the guard here can nest.
  if (!ValidIndex(index)) return trl::TRL_ERR_BAD_PARAM;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    if (m_Connect[index] <= 0) {
      // A connection still being set up (the transport's connect, which the
      // layer below ends, or our CR under way) ends too: its late
      // confirmation finds nothing. Without one there is nothing to end.
      IndexState& st = m_Index[index];
      if (!st.settingUp && !st.transportConnecting) return trl::TRL_ERR_BAD_PARAM;
      ResetConnection(st);
    } else if (--m_Connect[index] == 0) {
      ResetConnection(m_Index[index]);
    }
  }
  return pDown != nullptr ? pDown->Disconnect(index) : trl::TRL40_SUCCESS;
}

void RFC1006::ConnectFailed(std::int32_t index, const char* why) {
  Trace(trace::kLevelEvent, "Dev %d Index %d: RFC1006: connection request refused: %s", m_DevNr,
        index, why);
  // The state is cleared before the calls down and up, so that whatever they call back finds the
  // attempt already ended. The layer below is called directly because this layer's own Disconnect
  // would reject an index without a count or a setup.
  ResetConnection(m_Index[index]);
  if (pDown != nullptr) pDown->Disconnect(index);
  Up(index, eConnectError, nullptr, 0);
}

void RFC1006::ProtocolError(std::int32_t index, const char* why) {
  Trace(trace::kLevelEvent, "Dev %d Index %d: RFC1006: protocol error, closing: %s", m_DevNr, index,
        why);
  // The first event is for a confirmed connection, the second for one still being set up.
  CloseWithEvent(index, eClosedError, eConnectError);
}

void RFC1006::PeerDisconnected(std::int32_t index) {
  Trace(trace::kLevelEvent, "Dev %d Index %d: RFC1006: the peer sent a DR, closing", m_DevNr,
        index);
  CloseWithEvent(index, eClosedOK, eConnectError);
}

void RFC1006::CloseWithEvent(std::int32_t index, std::int32_t eventConnected,
                             std::int32_t eventSettingUp) {
  // Read before the count is cleared, because it decides which event goes up. Unlike Disconnect,
  // this drops the whole count at once, whatever its value.
  const bool connected = m_Connect[index] > 0;
  m_Connect[index] = 0;
  ResetConnection(m_Index[index]);
  if (pDown != nullptr) pDown->Disconnect(index);
  Up(index, connected ? eventConnected : eventSettingUp, nullptr, 0);
}

void RFC1006::SendConnectRequest(std::int32_t index) {
  IndexState& st = m_Index[index];
  params::Rfc1006ParaEntry& e = m_Entries[index];

  // The layer above fills the block in place during the call. It starts zeroed, so without an
  // answer both lengths stay 0 and the next source of TSAPs is tried: the entry for a station with
  // bit 7 set, then the routing form, then the short form.
  TsapPairBlock asked{};
  Up(index, eTSAPReq, &asked, sizeof asked);

  std::uint8_t calling[kRoutingTsapSize] = {};
  std::uint8_t called[kRoutingTsapSize] = {};
  std::size_t callingLength = 0;
  std::size_t calledLength = 0;
  bool isExplicit = false;
  if (asked.localTsapLength >= 2 || asked.remoteTsapLength >= 2) {
    if (asked.localTsapLength > kTsapSize || asked.remoteTsapLength > kTsapSize) {
      ConnectFailed(index, "a TSAP from the layer above is longer than 16 bytes");
      return;
    }
    // The pair replaces the one in the entry, and the explicit branch further down copies it from
    // there.
    e.localTsapLength = asked.localTsapLength;
    std::memcpy(e.localTsap, asked.localTsap, kTsapSize);
    e.remoteTsapLength = asked.remoteTsapLength;
    std::memcpy(e.remoteTsap, asked.remoteTsap, kTsapSize);
    isExplicit = true;
  } else if ((st.station & 0x80) != 0) {
    isExplicit = true;
  } else {
    RoutingTsapBlock block{};
    Up(index, eFuncReq, &block, sizeof block);
    if (block.routing != 0) {
      // Routing form: the two parts come from the caller's connect data.
      const std::uint8_t* parts = block.parts;
      // The parts lie one after the other, each behind its length byte. With a = 4, the first part
      // is at bytes 1 to 4, b is read from byte 5 and the second part starts at byte 6. The range
      // test in the next line keeps a large a from reading b beyond the block.
      const std::size_t a = parts[0];
      const std::size_t b = 1 + a < sizeof block.parts ? parts[1 + a] : 0;
      if (1 + a >= sizeof block.parts || 2 + a + b > sizeof block.parts ||
          a + b > kMaxRoutingParts) {
        // Both parts must end inside the block, and together they must fit bytes 4 to 25 of the
        // called TSAP, as its last two bytes are taken.
        ConnectFailed(index, "the routing parts do not fit the routing TSAP");
        return;
      }
      calling[0] = 0x01;
      calling[3] = 0x02;
      // Low byte first: a calling TSAP of 0x0102 is stored as 02 01.
      calling[26] = static_cast<std::uint8_t>(st.callingTsap);
      calling[27] = static_cast<std::uint8_t>(st.callingTsap >> 8);
      called[0] = 0x01;
      called[1] = static_cast<std::uint8_t>(a);
      called[2] = static_cast<std::uint8_t>(b);
      called[3] = 0x02;
      std::memcpy(called + 4, parts + 1, a);
      std::memcpy(called + 4 + a, parts + 2 + a, b);
      called[26] = static_cast<std::uint8_t>(st.connType);
      called[27] = RackSlotByte(st.rack, st.slot);
      callingLength = calledLength = kRoutingTsapSize;
    } else {
      // Short form: two bytes each, from the connection parameters where
      // they were given, else from the entry.
      calling[0] = st.callingTsap > 0 ? static_cast<std::uint8_t>(st.callingTsap) : e.localTsap[0];
      calling[1] =
          st.callingTsap > 0 ? static_cast<std::uint8_t>(st.callingTsap >> 8) : e.localTsap[1];
      called[0] = st.connType > 0 ? static_cast<std::uint8_t>(st.connType) : e.remoteTsap[0];
      // Rack 0 with slot 0 counts as not given and takes the entry's byte. A connection type of 3
      // with rack 0 and slot 2 gives the called TSAP 03 02.
      called[1] = st.rack != 0 || st.slot != 0 ? RackSlotByte(st.rack, st.slot) : e.remoteTsap[1];
      callingLength = calledLength = 2;
    }
  }
  if (isExplicit) {
    // The lengths can come straight from the parameter record, and the copies below rely on this
    // check to stay inside both the entry's fields and the local arrays.
    if (e.localTsapLength > kTsapSize || e.remoteTsapLength > kTsapSize) {
      ConnectFailed(index, "a TSAP of the parameters is longer than 16 bytes");
      return;
    }
    callingLength = e.localTsapLength;
    std::memcpy(calling, e.localTsap, callingLength);
    calledLength = e.remoteTsapLength;
    std::memcpy(called, e.remoteTsap, calledLength);
  }

  st.ownRef = NextSourceReference();
  std::uint8_t cr[kMaxCrSize];
  const std::size_t n = iso::EncodeCR(cr, st.ownRef, st.classOption, st.sizeCode,
                                      bytes::ConstBytes(calling, callingLength),
                                      bytes::ConstBytes(called, calledLength));
  // Both are set before the CR leaves: HandleCC treats a CC without awaitingCC as a protocol
  // error, and Disconnect needs settingUp to end the attempt.
  st.settingUp = true;
  st.awaitingCC = true;
  Dump(kLevelDump, "L4 Out", cr, static_cast<std::int32_t>(n));
  const SendPiece piece{static_cast<std::int32_t>(n), cr};
  if (pDown != nullptr) pDown->Send(index, &piece, 1, 0);
}

void RFC1006::SendCC(std::int32_t index) {
  const IndexState& st = m_Index[index];
  const params::Rfc1006ParaEntry& e = m_Entries[index];
  std::uint8_t cc[kMaxCcSize];
  const std::size_t n =
      iso::EncodeCC(cc, st.remoteRef, st.ownRef, st.classOption, st.sizeCode,
                    bytes::ConstBytes(e.localTsap, std::min<std::size_t>(e.localTsapLength,
                                                                         kTsapSize)),
                    bytes::ConstBytes(e.remoteTsap, std::min<std::size_t>(e.remoteTsapLength,
                                                                          kTsapSize)));
  const SendPiece piece{static_cast<std::int32_t>(n), cc};
  if (pDown != nullptr) pDown->Send(index, &piece, 1, 0);
}

trl::Result RFC1006::DoFunc(std::int32_t index, std::int32_t kind, void* data,
                            std::int32_t length) {
  // Only the answer to an incoming connection and kFuncNone end in this layer; other kinds, and
  // indexes outside its range, go down. Success is reported as the length passed in.
  if (!ValidIndex(index) || (kind != kFuncConnectAnswer && kind != kFuncNone)) {
    return pDown != nullptr ? pDown->DoFunc(index, kind, data, length)
                            : static_cast<trl::Result>(length);
  }
  if (kind == kFuncNone) return static_cast<trl::Result>(length);
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  IndexState& st = m_Index[index];
  // Only a single byte equal to kRefuse refuses; other data, or none, accepts. A refusal sends no
  // event up, since the layer above made the decision, and there is no count to undo yet.
  if (length == 1 && data != nullptr && *static_cast<const std::uint8_t*>(data) == kRefuse) {
    ResetConnection(st);
    if (pDown != nullptr) pDown->Disconnect(index);
    return static_cast<trl::Result>(length);
  }
  // Counted before the CC leaves, so that a failing write finds the count
  // it has to undo.
  st.settingUp = false;
  ++m_Connect[index];
  SendCC(index);
  return static_cast<trl::Result>(length);
}

// --- sending -----------------------------------------------------------------

trl::Result RFC1006::Send(std::int32_t index, const void* data, std::int32_t length,
                          std::int32_t flag) {
  if (!ValidIndex(index) || length < 0 || (length > 0 && data == nullptr))
    return trl::TRL_ERR_BAD_PARAM;
  std::uint32_t maxTpdu;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    // Copied under the lock, which is then released, so that the splitting and the call down work
    // with one fixed size.
    maxTpdu = m_Index[index].maxTpdu;
  }
  const std::int32_t pieceSize = static_cast<std::int32_t>(maxTpdu - iso::kDtHeaderSize);
  // Rounded up: 2500 bytes in pieces of 1000 need (2500 + 999) / 1000 = 3 TPDUs, the last with 500
  // bytes. The header counts towards the TPDU size, so it is taken off first. An empty message
  // still needs one TPDU.
  const std::int32_t count = length == 0 ? 1 : (length + pieceSize - 1) / pieceSize;
  if (count > kMaxPieces) {
    Trace(trace::kLevelEvent,
          "Dev %d Index %d: RFC1006::Send: %d bytes need %d TPDUs of %u bytes, more than %d",
          m_DevNr, index, length, count, maxTpdu, kMaxPieces);
    return trl::TRL_ERR_BAD_PARAM;
  }
  Dump(kLevelDump, "L5 Out", data, static_cast<std::int32_t>(length));
  // The headers live here until the lower layer has copied them during its
  // Send; no other sender can reach them.
  std::uint8_t headers[kMaxPieces][iso::kDtHeaderSize];
  // Two pieces for each TPDU, header and data; the data pieces point into the caller's buffer and
  // are not copied here.
  SendPiece pieces[2 * kMaxPieces];
  std::int32_t n = 0;
  if (length == 0) {
    // The last argument marks the final TPDU of a message in the loop below; the empty one goes
    // out without that mark.
    iso::EncodeDtHeader(headers[0], 0, false);
    pieces[n++] = SendPiece{static_cast<std::int32_t>(iso::kDtHeaderSize), headers[0]};
  } else {
    const auto* bytesOut = static_cast<const std::uint8_t*>(data);
    for (std::int32_t k = 0, at = 0; k < count; ++k) {
      const std::int32_t size = std::min(pieceSize, length - at);
      iso::EncodeDtHeader(headers[k], static_cast<std::size_t>(size), k == count - 1);
      pieces[n++] = SendPiece{static_cast<std::int32_t>(iso::kDtHeaderSize), headers[k]};
      pieces[n++] = SendPiece{size, bytesOut + at};
      at += size;
    }
  }
  // Layer 5 is the only caller and sends a job's data again later when the
  // ring below has no room now.
  if (pDown != nullptr && pDown->Send(index, pieces, n, flag | kSendMayRetry) == kNoRoom) {
    // The one result of the layer below that is handed back, so that the caller can repeat the
    // whole message. Write errors arrive as the eWriteError event in CallBack.
    return kNoRoom;
  }
  return trl::TRL40_SUCCESS;
}

// --- events and receiving --------------------------------------------------------

trl::Result RFC1006::CallBack(std::int32_t index, std::int32_t event, void* data,
                              std::int32_t length) {
  if (Tracing(trace::kLevelDetail)) TraceEvent("L4_RFC1006 CallBack", index, event);
  // Held for the whole event, calls up and down included, so the handlers reached from here take
  // no lock of their own for the index state.
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  const bool valid = ValidIndex(index);
  switch (event) {
    case eClosedOK:
    case eConnectError:
    case eWriteError:
    case eReadError:
      // Each Disconnect lowers the count by one and goes down as well, so the loop releases every
      // counted use. The reset after it also covers an index that was only being set up.
      if (valid) {
        while (m_Connect[index] > 0) Disconnect(index);
        ResetConnection(m_Index[index]);
      }
      return Up(index, event, data, length);
    case eClosedReqOK:
      return 0;
    case eClosedError: {
      // Read before the count is cleared: a transport that closes before the CC arrived is
      // reported as a failed connect, not as a closed connection.
      const bool connected = valid && m_Connect[index] > 0;
      if (valid) {
        m_Connect[index] = 0;
        ResetConnection(m_Index[index]);
      }
      return Up(index, connected ? eClosedError : eConnectError, data, length);
    }
    case eConnectOK:
      if (valid) {
        // Only the transport is up at this point, so nothing goes up yet; HandleCC reports
        // eConnectOK. The reset comes first because it would clear the flags that the request
        // sets.
        ResetConnection(m_Index[index]);
        SendConnectRequest(index);
      }
      return 0;
    case eConnectReq:
      if (valid) {
        IndexState& st = m_Index[index];
        ResetConnection(st);
        // Set after the reset, which clears it. The layer above hears of the connection only when
        // the CR arrives.
        st.settingUp = true;
        std::memset(st.peerAddress, 0, sizeof st.peerAddress);
        if (data != nullptr && length > 0) {
          const auto* text = static_cast<const char*>(data);
          std::size_t n = 0;
          // The address may come without a terminator, so the copy stops at a zero byte, at the
          // given length or one short of the field, whose last byte stays zero from the memset.
          while (n < sizeof st.peerAddress - 1 && n < static_cast<std::size_t>(length) &&
                 text[n] != '\0')
            ++n;
          std::memcpy(st.peerAddress, text, n);
        }
      }
      return 0;
    case eWriteOK:
      return Up(index, event, data, length);
    case eReadOK:
      if (!valid || data == nullptr || length <= 0) return 0;
      return Receive(index, static_cast<std::uint8_t*>(data), length);
    default:
      return 0;
  }
}

// Answers the bytes used up. If 100 bytes hold TPKTs of 22 and 50 bytes and the start of a third,
// the answer is 72, and the remaining 28 must be presented again with what follows them. Once the
// connection has ended, the full length is answered so that nothing of it is kept.
trl::Result RFC1006::Receive(std::int32_t index, std::uint8_t* data, std::int32_t length) {
  const bytes::ConstBytes all(data, static_cast<std::size_t>(length));
  // Handlers can return true although the connection ended during their call up, so the loop
  // compares this value after each TPDU.
  const std::uint32_t epoch = m_Index[index].epoch;
  std::size_t consumed = 0;
  while (consumed < all.size()) {
    const bytes::ConstBytes rest = all.subspan(consumed);
    const iso::Frame frame = iso::NextTpkt(rest);
    if (frame.status == iso::FrameStatus::kNeedMore) break;
    if (frame.status == iso::FrameStatus::kInvalid) {
      ProtocolError(index, "the bytes cannot begin a TPKT");
      return static_cast<trl::Result>(length);
    }
    const bytes::ConstBytes tpkt = rest.first(frame.length);
    consumed += frame.length;
    const iso::Tpdu t = iso::ParseTpdu(tpkt);
    if (t.kind == iso::TpduKind::kEmpty) continue;
    Dump(kLevelDump, "L4 In ", tpkt.data(), static_cast<std::int32_t>(tpkt.size()));
    bool ok = true;
    switch (t.kind) {
      case iso::TpduKind::kCC: ok = HandleCC(index, t); break;
      case iso::TpduKind::kCR: ok = HandleCR(index, t, tpkt); break;
      case iso::TpduKind::kDT: ok = HandleDT(index, t); break;
      case iso::TpduKind::kInvalid:
        ProtocolError(index, "a TPDU header does not fit its TPKT");
        ok = false;
        break;
      case iso::TpduKind::kOther:
        if (t.code == iso::kCodeDR) {
          PeerDisconnected(index);
          ok = false;
        }
        break;  // DC, ER and the rest: consumed
      default: break;
    }
    // A protocol error, or the layer above closed the connection: what
    // follows belongs to no connection.
    if (!ok || m_Index[index].epoch != epoch) return static_cast<trl::Result>(length);
  }
  return static_cast<trl::Result>(consumed);
}

bool RFC1006::HandleCC(std::int32_t index, const iso::Tpdu& t) {
  IndexState& st = m_Index[index];
  // A CC that answers no CR of ours (repeated, or on an index that is not
  // connecting) would count a connection that does not exist.
  if (!st.awaitingCC) {
    ProtocolError(index, "a CC that answers no connection request");
    return false;
  }
  if (t.hasSizeCode) {
    // The answer may lower the size proposed, never raise it.
    if (!iso::ValidSizeCode(t.sizeCode) || t.sizeCode > st.sizeCode) {
      ProtocolError(index, "the CC's TPDU size code is outside 7 to 13 or above the one proposed");
      return false;
    }
    // Code 9 in answer to a proposed 10 lowers the TPDU size from 1024 to 512 bytes, and Send
    // splits by the new size. Without a size code in the CC the current size stays.
    st.sizeCode = t.sizeCode;
    st.maxTpdu = iso::TpduSizeBytes(t.sizeCode);
  }
  st.remoteRef = t.srcRef;
  st.classOption = t.classOption;
  st.settingUp = false;
  st.awaitingCC = false;
  // Counted before the event goes up, so that the layer above can send or disconnect from within
  // its callback.
  ++m_Connect[index];
  Up(index, eConnectOK, nullptr, 0);
  return true;
}

bool RFC1006::HandleCR(std::int32_t index, const iso::Tpdu& t, bytes::ConstBytes tpkt) {
  IndexState& st = m_Index[index];
  params::Rfc1006ParaEntry& e = m_Entries[index];
  if (t.hasSizeCode && !iso::ValidSizeCode(t.sizeCode)) {
    ProtocolError(index, "the CR's TPDU size code is outside 7 to 13");
    return false;
  }
  if ((t.hasCalling && t.callingTsap.size() > kTsapSize) ||
      (t.hasCalled && t.calledTsap.size() > kTsapSize)) {
    Trace(trace::kLevelEvent, "Dev %d Index %d: RFC1006: CR with a TSAP above 16 bytes", m_DevNr,
          index);
    // The layer above has not heard of this connection, so it gets no event. Returning true does
    // no harm: the new epoch makes Receive stop.
    ResetConnection(st);
    if (pDown != nullptr) pDown->Disconnect(index);
    return true;
  }
  st.ownRef = NextSourceReference();
  st.remoteRef = t.srcRef;
  st.classOption = t.classOption;
  // The smaller size wins: a CR with code 13 against our 10 leaves 10, one with 9 lowers it to 9.
  // SendCC later answers with this code.
  if (t.hasSizeCode && t.sizeCode < st.sizeCode) st.sizeCode = t.sizeCode;
  st.maxTpdu = iso::TpduSizeBytes(st.sizeCode);
  if (t.hasCalling) {
    // The two sides swap: the peer's calling TSAP is our remote one, its called TSAP our local
    // one. One that is absent from the CR leaves the entry unchanged.
    e.remoteTsapLength = static_cast<std::uint32_t>(t.callingTsap.size());
    std::memset(e.remoteTsap, 0, kTsapSize);
    std::memcpy(e.remoteTsap, t.callingTsap.data(), t.callingTsap.size());
  }
  if (t.hasCalled) {
    e.localTsapLength = static_cast<std::uint32_t>(t.calledTsap.size());
    std::memset(e.localTsap, 0, kTsapSize);
    std::memcpy(e.localTsap, t.calledTsap.data(), t.calledTsap.size());
  }
  st.settingUp = true;

  Rfc1006ConnReq req{};
  req.index = static_cast<std::uint8_t>(index);
  std::memcpy(req.peerAddress, st.peerAddress, sizeof req.peerAddress);
  req.localTsapLength = e.localTsapLength;
  std::memcpy(req.localTsap, e.localTsap, kTsapSize);
  req.remoteTsapLength = e.remoteTsapLength;
  std::memcpy(req.remoteTsap, e.remoteTsap, kTsapSize);
  // A CR longer than the field is cut, and crLength gives the bytes actually stored.
  const std::size_t crLength = std::min(tpkt.size(), sizeof req.cr);
  req.crLength = static_cast<std::uint32_t>(crLength);
  std::memcpy(req.cr, tpkt.data(), crLength);
  std::uint32_t rack = 0, slot = 0;
  if (e.localTsapLength == 2) {
    // The reverse of RackSlotByte: 0x23 gives rack 1 and slot 3. TSAPs of other lengths leave both
    // at 0.
    rack = e.localTsap[1] >> 5;
    slot = e.localTsap[1] & 0x1F;
  }
  req.connNr = MakeConnNr(static_cast<std::uint32_t>(m_DevNr), static_cast<std::uint32_t>(index),
                          rack, slot, static_cast<std::uint32_t>(index));
  // The answer comes back through DoFunc. Until it accepts, the index has no count, and HandleDT
  // rejects data.
  Up(index, eConnectReq, &req, sizeof req);
  return true;
}

bool RFC1006::HandleDT(std::int32_t index, const iso::Tpdu& t) {
  IndexState& st = m_Index[index];
  // Data belong to a transport connection: before its CC (or before an
  // incoming CR is accepted) they answer nothing.
  if (m_Connect[index] <= 0) {
    ProtocolError(index, "a DT before the connection is confirmed");
    return false;
  }
  std::uint8_t* buffer = m_Reassembly[index];
  const auto size = static_cast<std::int32_t>(t.data.size());
  const bool eot = t.eotByte == iso::kEot;
  if (eot && st.held == 0) {
    // A message that fits one TPDU goes up straight from the receive buffer without a copy; the
    // pointer is good only during the call.
    Up(index, eReadOK, const_cast<std::uint8_t*>(t.data.data()), size);
    return true;
  }
  // Written as a subtraction from the free space; held never exceeds the buffer size, so the right
  // side cannot become negative.
  if (size > kReassemblySize - st.held) {
    ProtocolError(index, "a message grows beyond the reassembly buffer");
    return false;
  }
  if (size > 0) std::memcpy(buffer + st.held, t.data.data(), static_cast<std::size_t>(size));
  st.held += size;
  if (eot) {
    const std::int32_t whole = st.held;
    // Cleared before the call up, so that the next message starts at the beginning of the buffer
    // whatever the callback does. Pieces of 1000, 1000 and 500 bytes go up as one message of 2500.
    st.held = 0;
    Up(index, eReadOK, buffer, whole);
  }
  return true;
}

}  // namespace comm
