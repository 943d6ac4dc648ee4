/*
 * Serves ISO-on-TCP clients by turning the byte stream of each connection into S7 PDUs and the
 * responder's answers back into packets. OnConnectionData cuts the stream into TPKTs and OnTpkt
 * sorts them: a connect request creates the entry in connections_, and data is gathered there
 * until its end mark, then goes through OnPdu to SendPdu. A false result from the lower steps
 * travels back up to OnConnectionData, the one place that closes the connection and drops its
 * entry. Data is accepted only after a connect request has been taken on the same connection.
 */
#include "standins/plc/plc_standin.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/byte_order.h"

namespace plc {

namespace {

using Bytes = std::vector<std::uint8_t>;

// RFC 1006 and ISO 8073 class 0.
constexpr std::uint8_t kTpduCR = 0xE0;
constexpr std::uint8_t kTpduCC = 0xD0;
constexpr std::uint8_t kTpduDR = 0x80;
constexpr std::uint8_t kTpduDT = 0xF0;
// Four TPKT bytes plus the three of a DT header. SendPdu also uses it as the overhead of each
// packet it sends.
constexpr std::size_t kTpktMin = 7;
constexpr std::size_t kMaxMessage = 65536;

void Put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace

// config_ is declared before responder_, so it is already filled when the fallback responder reads
// the order number and PDU size from it. Swapping the two members would break this.
PlcStandin::PlcStandin(PlcConfig config, std::shared_ptr<S7Responder> responder)
    : config_(std::move(config)),
      responder_(responder ? std::move(responder)
                           : std::make_shared<S7Responder>(config_.orderNumber, config_.maxPdu)) {
  if (config_.readBytes > 0 || config_.receiveWindow > 0) {
    PaceReading(config_.readBytes, std::chrono::milliseconds(config_.readPauseMs),
                config_.receiveWindow);
  }
}

// Stops the loop while the members and overrides its callbacks use still exist; the base
// destructor runs only after they are gone.
PlcStandin::~PlcStandin() { Stop(); }

bool PlcStandin::Listen() {
  listener_ = AddListener(config_.address, config_.port);
  return listener_ >= 0 && Start();
}

std::uint16_t PlcStandin::Port() { return ListenerPort(listener_); }

void PlcStandin::SetArea(std::uint8_t area, std::uint16_t db, std::vector<std::uint8_t> bytes) {
  responder_->SetArea(area, db, std::move(bytes));
}

int PlcStandin::Confirmed() {
  std::lock_guard<std::mutex> lk(lock_);
  return confirmed_;
}

int PlcStandin::Refused() {
  std::lock_guard<std::mutex> lk(lock_);
  return refused_;
}

void PlcStandin::OnDatagram(bytes::ConstBytes, std::uint32_t, std::uint16_t) {}

// Handles as many whole packets as the buffer holds and leaves a partial one for the next call.
// With 30 bytes holding packets of 22 bytes, the first is handled and 8 bytes stay.
void PlcStandin::OnConnectionData(ConnId conn, int, std::vector<std::uint8_t>& buffer) {
  std::size_t at = 0;
  bool keep = true;
  while (keep && buffer.size() - at >= 4) {
    const std::uint8_t* p = buffer.data() + at;
    // The length counts the four TPKT header bytes too.
    const std::size_t length = bytes::LoadBE16(p + 2);
    if (p[0] != 0x03 || p[1] != 0x00 || length < kTpktMin) {
      keep = false;  // not RFC 1006: a PLC drops such a peer
      break;
    }
    if (length > buffer.size() - at) break;
    keep = OnTpkt(conn, p, length);
    at += length;
  }
  // Clearing the buffer drops whatever followed the refused packet, so none of it is parsed later.
  if (!keep) {
    CloseConnection(conn);
    connections_.erase(conn);
    buffer.clear();
    return;
  }
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
}

bool PlcStandin::OnTpkt(ConnId conn, const std::uint8_t* tpkt, std::size_t length) {
  const std::size_t li = tpkt[4];
  // The length indicator does not count itself, so the header ends at 5 + li. At least 2 is needed
  // for the end mark in tpkt[6]; a DT has li 2 and its data starts at offset 7.
  if (li < 2 || 5 + li > length) return false;
  const std::uint8_t code = tpkt[5] & 0xF0;
  if (code == kTpduCR) return OnConnectRequest(conn, tpkt);
  if (code == kTpduDR) return false;
  // Other TPDU types are ignored and the connection stays open.
  if (code != kTpduDT) return true;

  auto it = connections_.find(conn);
  if (it == connections_.end() || !it->second.confirmed) return false;
  Connection& c = it->second;
  const bool last = (tpkt[6] & 0x80) != 0;
  c.message.insert(c.message.end(), tpkt + 5 + li, tpkt + length);
  if (c.message.size() > kMaxMessage) return false;
  if (last) {
    // The message is taken out and cleared before it is answered, so the next DT starts a new one.
    const Bytes pdu = std::move(c.message);
    c.message.clear();
    OnPdu(conn, pdu);
  }
  return true;
}

bool PlcStandin::OnConnectRequest(ConnId conn, const std::uint8_t* tpkt) {
  const std::size_t li = tpkt[4];
  // The fixed part is six bytes: code, two references of two bytes and the class. The peer's
  // reference is therefore at offset 8 and the parameters start at 11.
  if (li < 6) return false;
  const std::uint16_t peerRef = bytes::LoadBE16(tpkt + 8);
  std::uint8_t sizeCode = 0x07;  // 128 bytes when the request names none
  Bytes calling, called;
  for (std::size_t at = 11; at < 5 + li;) {
    if (5 + li - at < 2) return false;
    const std::uint8_t code = tpkt[at];
    const std::size_t n = tpkt[at + 1];
    // The two-byte parameter head was checked just above, so this subtraction cannot wrap.
    if (5 + li - at - 2 < n) return false;
    const std::uint8_t* v = tpkt + at + 2;
    if (code == 0xC0 && n == 1) sizeCode = v[0];
    if (code == 0xC1) calling.assign(v, v + n);
    if (code == 0xC2) called.assign(v, v + n);
    at += 2 + n;
  }

  // The called TSAP names rack and slot in its last byte (short and routing
  // forms); any other TSAP is taken as it is.
  const std::uint8_t rackSlot = static_cast<std::uint8_t>(config_.rack * 32 + config_.slot);
  // Rack 0 slot 2 gives 0x02, rack 1 slot 3 gives 0x23. back() is reached only for 2 or 28 bytes,
  // never for a missing TSAP.
  const bool ours =
      (called.size() != 2 && called.size() != 28) || called.back() == rackSlot;
  // Codes 7 to 13 stand for 128 to 8192 bytes. The lower bound also keeps SendPdu's piece size
  // positive.
  if (!ours || sizeCode < 7 || sizeCode > 13) {
    ++refused_;
    Bytes dr{0x03, 0x00, 0x00, 0x0B, 0x06, kTpduDR};
    Put16(dr, peerRef);
    Put16(dr, 0x0000);
    dr.push_back(0x00);
    SendTcp(conn, dr, false);
    return false;
  }

  Connection& c = connections_[conn];
  // A second connect request on the same connection starts afresh, dropping a partial message and
  // a held answer.
  c = Connection{};
  c.confirmed = true;
  c.peerRef = peerRef;
  c.ownRef = nextRef_++;
  // Larger sizes are accepted but answered with 1024 bytes.
  sizeCode = std::min<std::uint8_t>(sizeCode, 0x0A);
  c.maxTpdu = std::size_t{1} << sizeCode;

  Bytes cc{0x03, 0x00, 0x00, 0x00, 0x00, kTpduCC};
  Put16(cc, c.peerRef);
  Put16(cc, c.ownRef);
  cc.insert(cc.end(), {0x00, 0xC0, 0x01, sizeCode, 0xC1, static_cast<std::uint8_t>(calling.size())});
  cc.insert(cc.end(), calling.begin(), calling.end());
  cc.insert(cc.end(), {0xC2, static_cast<std::uint8_t>(called.size())});
  cc.insert(cc.end(), called.begin(), called.end());
  // The lengths are known only now. With two-byte TSAPs the packet is 22 bytes and the length
  // indicator 17.
  cc[2] = static_cast<std::uint8_t>(cc.size() >> 8);
  cc[3] = static_cast<std::uint8_t>(cc.size());
  cc[4] = static_cast<std::uint8_t>(cc.size() - 5);
  // The connection entry already exists; only the confirmation waits, and it counts as confirmed
  // once OnTurn sends it.
  if (holdConnects_) {
    ++connectsHeld_;
    heldConfirms_.emplace_back(conn, std::move(cc));
    return true;
  }
  SendTcp(conn, cc, false);
  ++confirmed_;
  return true;
}

void PlcStandin::HoldConnects(bool hold) {
  std::lock_guard<std::mutex> lk(lock_);
  holdConnects_ = hold;
}

int PlcStandin::ConnectsHeld() {
  std::lock_guard<std::mutex> lk(lock_);
  return connectsHeld_;
}

void PlcStandin::OnTurn() {
  if (holdConnects_ || heldConfirms_.empty()) return;
  for (const auto& [conn, cc] : heldConfirms_) {
    if (!ConnectionOpen(conn)) continue;
    SendTcp(conn, cc, false);
    ++confirmed_;
  }
  heldConfirms_.clear();
}

void PlcStandin::OnPdu(ConnId conn, const Bytes& pdu) {
  Bytes answer = responder_->Answer(pdu);
  // Only a PDU under six bytes has no answer, so the reference at offset 4 can be read below.
  if (answer.empty()) return;
  auto it = connections_.find(conn);
  if (it == connections_.end()) return;
  Connection& c = it->second;
  // The reference is compared in little-endian order: bytes 34 12 match 0x1234. The first match on
  // any connection uses it up.
  if (lateReference_ >= 0 && bytes::LoadLE16(pdu.data() + 4) == lateReference_) {
    lateReference_ = -1;
    c.late = std::move(answer);
    return;
  }
  if (!c.late.empty()) {
    const Bytes late = std::move(c.late);
    c.late.clear();
    SendPdu(conn, late);
  }
  SendPdu(conn, answer);
}

void PlcStandin::AnswerLate(std::uint16_t reference) {
  std::lock_guard<std::mutex> lk(lock_);
  lateReference_ = reference;
}

void PlcStandin::SendPdu(ConnId conn, const Bytes& pdu) {
  const auto it = connections_.find(conn);
  if (it == connections_.end()) return;
  // The TPKT header counts towards the agreed size too: at 128 bytes a piece is 121, so a 240-byte
  // answer leaves as 121 and 119 bytes, the second with the end mark.
  const std::size_t piece = it->second.maxTpdu - kTpktMin;
  std::size_t at = 0;
  do {
    const std::size_t n = std::min(piece, pdu.size() - at);
    const bool last = at + n == pdu.size();
    Bytes dt{0x03, 0x00, 0x00, 0x00, 0x02, kTpduDT, static_cast<std::uint8_t>(last ? 0x80 : 0x00)};
    dt.insert(dt.end(), pdu.begin() + static_cast<std::ptrdiff_t>(at),
              pdu.begin() + static_cast<std::ptrdiff_t>(at + n));
    dt[2] = static_cast<std::uint8_t>(dt.size() >> 8);
    dt[3] = static_cast<std::uint8_t>(dt.size());
    SendTcp(conn, dt, false);
    at += n;
  } while (at < pdu.size());
}

}  // namespace plc
