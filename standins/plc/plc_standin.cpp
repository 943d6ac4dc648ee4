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
constexpr std::size_t kTpktMin = 7;
constexpr std::size_t kMaxMessage = 65536;

// S7: protocol id, PDU types, functions.
constexpr std::uint8_t kS7Id = 0x32;
constexpr std::uint8_t kJob = 0x01;
constexpr std::uint8_t kAck = 0x02;
constexpr std::uint8_t kAckData = 0x03;
constexpr std::uint8_t kUserData = 0x07;
constexpr std::uint8_t kFuncSetup = 0xF0;
constexpr std::uint8_t kFuncRead = 0x04;
constexpr std::size_t kJobHeader = 10;
// Answers: return codes of a read item, and the transport sizes.
constexpr std::uint8_t kItemOk = 0xFF;
constexpr std::uint8_t kItemOutOfRange = 0x05;
constexpr std::uint8_t kItemTypeNotSupported = 0x06;
constexpr std::uint8_t kItemNoObject = 0x0A;
constexpr std::uint8_t kSizeBit = 0x03;
constexpr std::uint8_t kSizeBytes = 0x04;
constexpr std::uint8_t kSizeOctets = 0x09;
// The SZL of the module identification (order number) and its record.
constexpr std::uint16_t kSzlModuleId = 0x0111;
constexpr std::uint16_t kSzlRecordLength = 28;
constexpr std::size_t kOrderNumberLength = 20;

void Put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}

// An S7 answer: header (with the error word for ack and ack-data), the
// parameters and the data; the reference is the request's, byte for byte.
Bytes S7Answer(std::uint8_t type, const Bytes& request, std::uint16_t error, const Bytes& param,
               const Bytes& data) {
  Bytes b{kS7Id, type, 0x00, 0x00, request[4], request[5]};
  Put16(b, static_cast<std::uint16_t>(param.size()));
  Put16(b, static_cast<std::uint16_t>(data.size()));
  if (type == kAck || type == kAckData) Put16(b, error);
  b.insert(b.end(), param.begin(), param.end());
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// The answer to what the stand-in does not serve: function not available.
Bytes S7Error(const Bytes& request) { return S7Answer(kAck, request, 0x8104, {}, {}); }

// Bytes per element of a read item's transport size; 0 when not served.
std::size_t ElementSize(std::uint8_t transportSize) {
  switch (transportSize) {
    case 0x01:  // bit
    case 0x02:  // byte
    case 0x03:  // char
      return 1;
    case 0x04:  // word
    case 0x05:  // int
      return 2;
    case 0x06:  // dword
    case 0x07:  // dint
    case 0x08:  // real
      return 4;
    default:
      return 0;
  }
}

}  // namespace

PlcStandin::PlcStandin(PlcConfig config) : config_(std::move(config)) {}

PlcStandin::~PlcStandin() { Stop(); }

bool PlcStandin::Listen() {
  listener_ = AddListener(config_.address, config_.port);
  return listener_ >= 0 && Start();
}

std::uint16_t PlcStandin::Port() { return ListenerPort(listener_); }

void PlcStandin::SetArea(std::uint8_t area, std::uint16_t db, std::vector<std::uint8_t> bytes) {
  std::lock_guard<std::mutex> lk(lock_);
  areas_[{area, area == kAreaDataBlock ? db : std::uint16_t{0}}] = std::move(bytes);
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

void PlcStandin::OnConnectionData(ConnId conn, int, std::vector<std::uint8_t>& buffer) {
  std::size_t at = 0;
  bool keep = true;
  while (keep && buffer.size() - at >= 4) {
    const std::uint8_t* p = buffer.data() + at;
    const std::size_t length = bytes::LoadBE16(p + 2);
    if (p[0] != 0x03 || p[1] != 0x00 || length < kTpktMin) {
      keep = false;  // not RFC 1006: a PLC drops such a peer
      break;
    }
    if (length > buffer.size() - at) break;
    keep = OnTpkt(conn, p, length);
    at += length;
  }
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
  if (li < 2 || 5 + li > length) return false;
  const std::uint8_t code = tpkt[5] & 0xF0;
  if (code == kTpduCR) return OnConnectRequest(conn, tpkt);
  if (code == kTpduDR) return false;
  if (code != kTpduDT) return true;

  auto it = connections_.find(conn);
  if (it == connections_.end() || !it->second.confirmed) return false;
  Connection& c = it->second;
  const bool last = (tpkt[6] & 0x80) != 0;
  c.message.insert(c.message.end(), tpkt + 5 + li, tpkt + length);
  if (c.message.size() > kMaxMessage) return false;
  if (last) {
    const Bytes pdu = std::move(c.message);
    c.message.clear();
    OnPdu(conn, pdu);
  }
  return true;
}

bool PlcStandin::OnConnectRequest(ConnId conn, const std::uint8_t* tpkt) {
  const std::size_t li = tpkt[4];
  if (li < 6) return false;
  const std::uint16_t peerRef = bytes::LoadBE16(tpkt + 8);
  std::uint8_t sizeCode = 0x07;  // 128 bytes when the request names none
  Bytes calling, called;
  for (std::size_t at = 11; at < 5 + li;) {
    if (5 + li - at < 2) return false;
    const std::uint8_t code = tpkt[at];
    const std::size_t n = tpkt[at + 1];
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
  const bool ours =
      (called.size() != 2 && called.size() != 28) || called.back() == rackSlot;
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
  c = Connection{};
  c.confirmed = true;
  c.peerRef = peerRef;
  c.ownRef = nextRef_++;
  sizeCode = std::min<std::uint8_t>(sizeCode, 0x0A);
  c.maxTpdu = std::size_t{1} << sizeCode;

  Bytes cc{0x03, 0x00, 0x00, 0x00, 0x00, kTpduCC};
  Put16(cc, c.peerRef);
  Put16(cc, c.ownRef);
  cc.insert(cc.end(), {0x00, 0xC0, 0x01, sizeCode, 0xC1, static_cast<std::uint8_t>(calling.size())});
  cc.insert(cc.end(), calling.begin(), calling.end());
  cc.insert(cc.end(), {0xC2, static_cast<std::uint8_t>(called.size())});
  cc.insert(cc.end(), called.begin(), called.end());
  cc[2] = static_cast<std::uint8_t>(cc.size() >> 8);
  cc[3] = static_cast<std::uint8_t>(cc.size());
  cc[4] = static_cast<std::uint8_t>(cc.size() - 5);
  SendTcp(conn, cc, false);
  ++confirmed_;
  return true;
}

void PlcStandin::OnPdu(ConnId conn, const Bytes& pdu) {
  if (pdu.size() < kJobHeader || pdu[0] != kS7Id) {
    if (pdu.size() >= 6) SendPdu(conn, S7Error(pdu));
    return;
  }
  const std::size_t paramLength = bytes::LoadBE16(pdu.data() + 6);
  const std::size_t dataLength = bytes::LoadBE16(pdu.data() + 8);
  if (kJobHeader + paramLength + dataLength > pdu.size() || paramLength == 0) {
    SendPdu(conn, S7Error(pdu));
    return;
  }
  Bytes answer;
  if (pdu[1] == kJob && pdu[kJobHeader] == kFuncSetup) {
    answer = SetupCommunication(pdu);
  } else if (pdu[1] == kJob && pdu[kJobHeader] == kFuncRead) {
    answer = ReadVariables(pdu);
  } else if (pdu[1] == kUserData) {
    answer = UserData(pdu);
  }
  if (answer.empty()) answer = S7Error(pdu);
  auto it = connections_.find(conn);
  if (it == connections_.end()) return;
  Connection& c = it->second;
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

Bytes PlcStandin::SetupCommunication(const Bytes& pdu) {
  const std::size_t paramLength = bytes::LoadBE16(pdu.data() + 6);
  if (paramLength < 8) return {};
  const std::uint8_t* p = pdu.data() + kJobHeader;
  const auto clampJobs = [](std::uint16_t v) {
    return static_cast<std::uint16_t>(std::clamp<std::uint16_t>(v, 1, 8));
  };
  Bytes param{kFuncSetup, 0x00};
  Put16(param, clampJobs(bytes::LoadBE16(p + 2)));
  Put16(param, clampJobs(bytes::LoadBE16(p + 4)));
  Put16(param, std::min(bytes::LoadBE16(p + 6), config_.maxPdu));
  return S7Answer(kAckData, pdu, 0x0000, param, {});
}

Bytes PlcStandin::ReadVariables(const Bytes& pdu) {
  const std::size_t paramLength = bytes::LoadBE16(pdu.data() + 6);
  const std::uint8_t* p = pdu.data() + kJobHeader;
  if (paramLength < 2) return {};
  const std::size_t count = p[1];
  if (count == 0 || paramLength < 2 + 12 * count) return {};
  Bytes data;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* item = p + 2 + 12 * i;
    if (item[0] != 0x12 || item[1] != 0x0A || item[2] != 0x10) return {};
    const std::uint8_t transportSize = item[3];
    const std::size_t elements = bytes::LoadBE16(item + 4);
    const std::uint16_t db = bytes::LoadBE16(item + 6);
    const std::uint8_t area = item[8];
    const std::size_t bitAddress =
        (std::size_t{item[9]} << 16) | (std::size_t{item[10]} << 8) | item[11];
    const std::size_t start = bitAddress >> 3;
    const std::size_t size = ElementSize(transportSize) * elements;

    std::uint8_t code = kItemOk;
    const auto found = areas_.find({area, area == kAreaDataBlock ? db : std::uint16_t{0}});
    if (size == 0) {
      code = kItemTypeNotSupported;
    } else if (found == areas_.end()) {
      code = kItemNoObject;
    } else if (start > found->second.size() || found->second.size() - start < size) {
      code = kItemOutOfRange;
    }
    if (code != kItemOk) {
      data.insert(data.end(), {code, 0x00, 0x00, 0x00});
      continue;
    }
    const bool bit = transportSize == 0x01;
    data.push_back(kItemOk);
    data.push_back(bit ? kSizeBit : kSizeBytes);
    Put16(data, static_cast<std::uint16_t>(bit ? 1 : size * 8));
    const std::uint8_t* from = found->second.data() + start;
    if (bit) {
      data.push_back(static_cast<std::uint8_t>((from[0] >> (bitAddress & 7)) & 1));
    } else {
      data.insert(data.end(), from, from + size);
    }
    // Items after the first start on an even byte.
    if (i + 1 < count && (bit || size % 2 != 0)) data.push_back(0x00);
  }
  return S7Answer(kAckData, pdu, 0x0000, {kFuncRead, static_cast<std::uint8_t>(count)}, data);
}

Bytes PlcStandin::UserData(const Bytes& pdu) {
  const std::size_t paramLength = bytes::LoadBE16(pdu.data() + 6);
  const std::size_t dataLength = bytes::LoadBE16(pdu.data() + 8);
  const std::uint8_t* p = pdu.data() + kJobHeader;
  if (paramLength < 8 || p[0] != 0x00 || p[1] != 0x01 || p[2] != 0x12) return {};
  const std::uint8_t group = p[5] & 0x0F;
  const std::uint8_t subfunction = p[6];
  const std::uint8_t sequence = p[7];
  // Answer parameters: head, length 8, response method, response type with
  // the group, subfunction, sequence, data unit reference, last unit, error.
  auto answerParam = [&](std::uint16_t error) {
    Bytes param{0x00, 0x01, 0x12, 0x08, 0x12, static_cast<std::uint8_t>(0x80 | group),
                subfunction, sequence, 0x00, 0x00};
    Put16(param, error);
    return param;
  };
  const std::uint8_t* d = p + paramLength;
  const bool readSzl = group == 0x04 && subfunction == 0x01 && dataLength >= 8;
  if (!readSzl) {
    return S7Answer(kUserData, pdu, 0, answerParam(0x8104), {kItemNoObject, 0x00, 0x00, 0x00});
  }
  const std::uint16_t szl = bytes::LoadBE16(d + 4);
  const std::uint16_t index = bytes::LoadBE16(d + 6);
  if (szl != kSzlModuleId) {
    return S7Answer(kUserData, pdu, 0, answerParam(0xD401), {kItemNoObject, 0x00, 0x00, 0x00});
  }
  // One record: its index, the 20-character order number, module type and
  // two version words.
  Bytes record;
  Put16(record, index);
  std::string order = config_.orderNumber.substr(0, kOrderNumberLength);
  order.resize(kOrderNumberLength, ' ');
  record.insert(record.end(), order.begin(), order.end());
  Put16(record, 0x00C0);
  Put16(record, 0x0004);
  Put16(record, 0x0001);
  Bytes data{kItemOk, kSizeOctets};
  Put16(data, static_cast<std::uint16_t>(8 + record.size()));
  Put16(data, szl);
  Put16(data, index);
  Put16(data, kSzlRecordLength);
  Put16(data, 1);
  data.insert(data.end(), record.begin(), record.end());
  return S7Answer(kUserData, pdu, 0, answerParam(0x0000), data);
}

void PlcStandin::SendPdu(ConnId conn, const Bytes& pdu) {
  const auto it = connections_.find(conn);
  if (it == connections_.end()) return;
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
