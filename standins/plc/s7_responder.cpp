/*
 * Answers S7 PDUs from byte areas held in memory. Answer is the single entry: it checks the
 * header, counts the PDU and picks a handler by PDU type and function code. A handler returns an
 * empty result for a request it cannot take, and Answer turns that into an S7 error that carries
 * the request's reference. SetArea and Answer take the same lock, so an area is not replaced in
 * the middle of a read; the handlers take no lock themselves and rely on Answer holding it.
 */
#include "standins/plc/s7_responder.h"

#include <algorithm>

#include "base/byte_order.h"

namespace plc {

namespace {

using Bytes = std::vector<std::uint8_t>;

// S7: protocol id, PDU types, functions.
constexpr std::uint8_t kS7Id = 0x32;
constexpr std::uint8_t kJob = 0x01;
constexpr std::uint8_t kAck = 0x02;
constexpr std::uint8_t kAckData = 0x03;
constexpr std::uint8_t kUserData = 0x07;
constexpr std::uint8_t kFuncSetup = 0xF0;
constexpr std::uint8_t kFuncRead = 0x04;
// Id, type, two reserved bytes, reference, parameter length and data length. Parameters start
// right behind it.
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
// Two bytes of index, 20 of order number and three words: 2 + 20 + 6. UserData must build its
// record to this length.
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
  // Reads request[4] and request[5], so the request must have at least six bytes; Answer sees to
  // that.
  Bytes b{kS7Id, type, 0x00, 0x00, request[4], request[5]};
  Put16(b, static_cast<std::uint16_t>(param.size()));
  Put16(b, static_cast<std::uint16_t>(data.size()));
  // Ack and ack-data headers are 12 bytes long, others 10. For user data the error argument is not
  // sent, and its errors go into the parameters instead.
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
      // ReadVariables turns a size of 0 into the "type not supported" code for that item.
      return 0;
  }
}

}  // namespace

S7Responder::S7Responder(std::string orderNumber, std::uint16_t maxPdu)
    : orderNumber_(std::move(orderNumber)), maxPdu_(maxPdu) {}

void S7Responder::SetArea(std::uint8_t area, std::uint16_t db, std::vector<std::uint8_t> bytes) {
  std::lock_guard<std::mutex> lk(lock_);
  // The block number is forced to 0 outside data blocks, as in ReadVariables, so both build the
  // same key. Setting an area again replaces its bytes whole.
  areas_[{area, area == kAreaDataBlock ? db : std::uint16_t{0}}] = std::move(bytes);
}

int S7Responder::Answered() {
  std::lock_guard<std::mutex> lk(lock_);
  return answered_;
}

Bytes S7Responder::Answer(const Bytes& pdu) {
  constexpr std::size_t kReferenceEnd = 6;
  // Without a full reference no answer can be built, and such a PDU is not counted. From six bytes
  // on, even a broken PDU is counted and gets an error.
  if (pdu.size() < kReferenceEnd) return {};
  std::lock_guard<std::mutex> lk(lock_);
  ++answered_;
  if (pdu.size() < kJobHeader || pdu[0] != kS7Id) return S7Error(pdu);
  const std::size_t paramLength = bytes::LoadBE16(pdu.data() + 6);
  const std::size_t dataLength = bytes::LoadBE16(pdu.data() + 8);
  // Both declared lengths must fit in the PDU; extra bytes at the end are tolerated. A parameter
  // length of at least 1 guarantees that the function code read below exists. The handlers rely on
  // this check and test only their own minimum lengths.
  if (kJobHeader + paramLength + dataLength > pdu.size() || paramLength == 0) {
    return S7Error(pdu);
  }
  Bytes answer;
  if (pdu[1] == kJob && pdu[kJobHeader] == kFuncSetup) {
    answer = SetupCommunication(pdu);
  } else if (pdu[1] == kJob && pdu[kJobHeader] == kFuncRead) {
    answer = ReadVariables(pdu);
  } else if (pdu[1] == kUserData) {
    answer = UserData(pdu);
  }
  return answer.empty() ? S7Error(pdu) : answer;
}

Bytes S7Responder::SetupCommunication(const Bytes& pdu) const {
  const std::size_t paramLength = bytes::LoadBE16(pdu.data() + 6);
  // Function, a reserved byte, two job counts and the PDU size make eight bytes.
  if (paramLength < 8) return {};
  const std::uint8_t* p = pdu.data() + kJobHeader;
  // Keeps each job count between 1 and 8: 0 becomes 1, 20 becomes 8.
  const auto clampJobs = [](std::uint16_t v) {
    return static_cast<std::uint16_t>(std::clamp<std::uint16_t>(v, 1, 8));
  };
  Bytes param{kFuncSetup, 0x00};
  Put16(param, clampJobs(bytes::LoadBE16(p + 2)));
  Put16(param, clampJobs(bytes::LoadBE16(p + 4)));
  // The smaller size wins: with a limit of 240, a request for 480 gets 240 and one for 128 gets
  // 128.
  Put16(param, std::min(bytes::LoadBE16(p + 6), maxPdu_));
  return S7Answer(kAckData, pdu, 0x0000, param, {});
}

// Answers each item in the order asked. A malformed item refuses the whole request, while an
// address or type that cannot be served gets a code in its own item and the others are still read.
Bytes S7Responder::ReadVariables(const Bytes& pdu) const {
  const std::size_t paramLength = bytes::LoadBE16(pdu.data() + 6);
  const std::uint8_t* p = pdu.data() + kJobHeader;
  if (paramLength < 2) return {};
  const std::size_t count = p[1];
  // Two bytes of head and 12 per item, so two items need 26 bytes.
  if (count == 0 || paramLength < 2 + 12 * count) return {};
  Bytes data;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* item = p + 2 + 12 * i;
    if (item[0] != 0x12 || item[1] != 0x0A || item[2] != 0x10) return {};
    const std::uint8_t transportSize = item[3];
    const std::size_t elements = bytes::LoadBE16(item + 4);
    const std::uint16_t db = bytes::LoadBE16(item + 6);
    const std::uint8_t area = item[8];
    // The 24-bit address counts bits: 83 is byte 10, bit 3.
    const std::size_t bitAddress =
        (std::size_t{item[9]} << 16) | (std::size_t{item[10]} << 8) | item[11];
    const std::size_t start = bitAddress >> 3;
    const std::size_t size = ElementSize(transportSize) * elements;

    std::uint8_t code = kItemOk;
    const auto found = areas_.find({area, area == kAreaDataBlock ? db : std::uint16_t{0}});
    // The order matters, as the range check uses the area found before it. That check compares the
    // start first so its subtraction cannot wrap: in 256 bytes, a 10-byte read at 250 finds only 6
    // left and is out of range.
    if (size == 0) {
      code = kItemTypeNotSupported;
    } else if (found == areas_.end()) {
      code = kItemNoObject;
    } else if (start > found->second.size() || found->second.size() - start < size) {
      code = kItemOutOfRange;
    }
    if (code != kItemOk) {
      // A failed item is four bytes with length 0, already even, so it needs no padding.
      data.insert(data.end(), {code, 0x00, 0x00, 0x00});
      continue;
    }
    const bool bit = transportSize == 0x01;
    data.push_back(kItemOk);
    data.push_back(bit ? kSizeBit : kSizeBytes);
    // The length is given in bits: 10 bytes are sent as 80, a single bit as 1.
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

Bytes S7Responder::UserData(const Bytes& pdu) const {
  const std::size_t paramLength = bytes::LoadBE16(pdu.data() + 6);
  const std::size_t dataLength = bytes::LoadBE16(pdu.data() + 8);
  const std::uint8_t* p = pdu.data() + kJobHeader;
  // The handler reads up to p[7], hence the minimum of eight. Another head gives an empty result
  // and so the general S7 error.
  if (paramLength < 8 || p[0] != 0x00 || p[1] != 0x01 || p[2] != 0x12) return {};
  const std::uint8_t group = p[5] & 0x0F;
  const std::uint8_t subfunction = p[6];
  const std::uint8_t sequence = p[7];
  // Answer parameters: head, length 8, response method, response type with
  // the group, subfunction, sequence, data unit reference, last unit, error.
  auto answerParam = [&](std::uint16_t error) {
    // The 0x08 counts the bytes after it, the two of the error word included.
    Bytes param{0x00, 0x01, 0x12, 0x08, 0x12, static_cast<std::uint8_t>(0x80 | group),
                subfunction, sequence, 0x00, 0x00};
    Put16(param, error);
    return param;
  };
  const std::uint8_t* d = p + paramLength;
  // The list id and index sit at data offsets 4 to 7, so shorter data is not taken as a list read.
  const bool readSzl = group == 0x04 && subfunction == 0x01 && dataLength >= 8;
  if (!readSzl) {
    return S7Answer(kUserData, pdu, 0, answerParam(0x8104), {kItemNoObject, 0x00, 0x00, 0x00});
  }
  const std::uint16_t szl = bytes::LoadBE16(d + 4);
  const std::uint16_t index = bytes::LoadBE16(d + 6);
  // An unknown list gets its own error word, distinct from that of an unserved function.
  if (szl != kSzlModuleId) {
    return S7Answer(kUserData, pdu, 0, answerParam(0xD401), {kItemNoObject, 0x00, 0x00, 0x00});
  }
  // One record: its index, the 20-character order number, module type and
  // two version words.
  Bytes record;
  Put16(record, index);
  std::string order = orderNumber_.substr(0, kOrderNumberLength);
  // Cut or padded with spaces to exactly 20: the default order number has 19 characters and gets
  // one space.
  order.resize(kOrderNumberLength, ' ');
  record.insert(record.end(), order.begin(), order.end());
  Put16(record, 0x00C0);
  Put16(record, 0x0004);
  Put16(record, 0x0001);
  Bytes data{kItemOk, kSizeOctets};
  // Four words (list id, index, record length, record count) and the 28-byte record make 36.
  Put16(data, static_cast<std::uint16_t>(8 + record.size()));
  Put16(data, szl);
  Put16(data, index);
  Put16(data, kSzlRecordLength);
  Put16(data, 1);
  data.insert(data.end(), record.begin(), record.end());
  return S7Answer(kUserData, pdu, 0, answerParam(0x0000), data);
}

}  // namespace plc
