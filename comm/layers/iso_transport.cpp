/*
 * Builds and reads the connection and data TPDUs of ISO transport, each wrapped in a TPKT. A
 * sender writes CR or CC through the shared EncodeConn, and puts an EncodeDtHeader result in front
 * of its data. A receiver first lets NextTpkt find where a frame ends in the stream, then passes
 * exactly those bytes to ParseTpdu. The functions hold no state: what was encoded is returned as a
 * length or a bool, and a decoded Tpdu points into the bytes it was parsed from.
 */
#include "comm/layers/iso_transport.h"

#include <cstring>

namespace comm {

namespace iso {

namespace {

// CR and CC up to and including the class byte: TPKT header, LI, code,
// two references, class.
constexpr std::size_t kConnFixedSize = 11;
// The fixed part behind the LI: code, DST-REF, SRC-REF, class.
constexpr std::size_t kConnFixedLi = 6;
// The DT header behind the LI: the code and the byte with the EOT bit.
constexpr std::size_t kDtFixedLi = 2;

// Writes one TSAP parameter at pos; false when it does not fit.
bool PutParam(bytes::MutableBytes out, std::size_t& pos, std::uint8_t code,
              bytes::ConstBytes value) {
  // pos must not exceed out.size(), or the unsigned difference would wrap and the room check would
  // pass.
  if (value.size() > 0xFF || out.size() - pos < 2 + value.size()) return false;
  out[pos++] = code;
  out[pos++] = static_cast<std::uint8_t>(value.size());
  if (!value.empty()) std::memcpy(out.data() + pos, value.data(), value.size());
  pos += value.size();
  return true;
}

// Writes the fixed part and the size parameter by hand, then the two TSAPs in the order the caller
// gives, which is the one thing besides code and references in which CR and CC differ.
std::size_t EncodeConn(bytes::MutableBytes out, std::uint8_t code, std::uint16_t dstRef,
                       std::uint16_t srcRef, std::uint8_t classOption, std::uint8_t sizeCode,
                       std::uint8_t firstParam, bytes::ConstBytes first, std::uint8_t secondParam,
                       bytes::ConstBytes second) {
  // Two TSAPs of 2 bytes each give 11 + 3 + 4 + 4 = 22 bytes, and an LI of 17.
  const std::size_t total = kConnFixedSize + 3 + 2 + first.size() + 2 + second.size();
  if (out.size() < total || first.size() > 0xFF || second.size() > 0xFF) return 0;
  std::uint8_t* p = out.data();
  p[0] = kTpktVersion;
  p[1] = 0;
  bytes::StoreBE16(p + 2, static_cast<std::uint16_t>(total));
  p[4] = static_cast<std::uint8_t>(total - 5);
  p[5] = code;
  bytes::StoreBE16(p + 6, dstRef);
  bytes::StoreBE16(p + 8, srcRef);
  p[10] = classOption;
  p[11] = kParamTpduSize;
  p[12] = 1;
  p[13] = sizeCode;
  std::size_t pos = 14;
  if (!PutParam(out, pos, firstParam, first) || !PutParam(out, pos, secondParam, second)) return 0;
  return pos;
}

}  // namespace

std::size_t EncodeCR(bytes::MutableBytes out, std::uint16_t srcRef, std::uint8_t classOption,
                     std::uint8_t sizeCode, bytes::ConstBytes callingTsap,
                     bytes::ConstBytes calledTsap) {
  return EncodeConn(out, kCodeCR, 0, srcRef, classOption, sizeCode, kParamCallingTsap,
                    callingTsap, kParamCalledTsap, calledTsap);
}

std::size_t EncodeCC(bytes::MutableBytes out, std::uint16_t dstRef, std::uint16_t srcRef,
                     std::uint8_t classOption, std::uint8_t sizeCode,
                     bytes::ConstBytes calledTsap, bytes::ConstBytes callingTsap) {
  return EncodeConn(out, kCodeCC, dstRef, srcRef, classOption, sizeCode, kParamCalledTsap,
                    calledTsap, kParamCallingTsap, callingTsap);
}

bool EncodeDtHeader(bytes::MutableBytes out, std::size_t dataLength, bool eot) {
  // The limit is subtracted from the maximum instead of added to dataLength, so a huge length
  // cannot wrap. The largest data is 65535 - 7 = 65528 bytes.
  if (out.size() < kDtHeaderSize || dataLength > kMaxTpktLength - kDtHeaderSize) return false;
  std::uint8_t* p = out.data();
  p[0] = kTpktVersion;
  p[1] = 0;
  bytes::StoreBE16(p + 2, static_cast<std::uint16_t>(dataLength + kDtHeaderSize));
  p[4] = static_cast<std::uint8_t>(kDtFixedLi);
  p[5] = kCodeDT;
  p[6] = eot ? kEot : 0;
  return true;
}

Frame NextTpkt(bytes::ConstBytes stream) {
  Frame f;
  if (stream.empty()) return f;
  // Judged from the first byte on, so a stream out of step is refused without waiting for a full
  // header.
  if (stream[0] != kTpktVersion || (stream.size() >= 2 && stream[1] != 0)) {
    f.status = FrameStatus::kInvalid;
    return f;
  }
  if (stream.size() < kTpktHeaderSize) return f;
  const std::size_t length = bytes::LoadBE16(stream.data() + 2);
  if (length < kMinTpktLength) {
    f.status = FrameStatus::kInvalid;
    return f;
  }
  // Still kNeedMore: the caller keeps the bytes and asks again with more behind them.
  if (length > stream.size()) return f;
  f.status = FrameStatus::kComplete;
  f.length = length;
  return f;
}

Tpdu ParseTpdu(bytes::ConstBytes tpkt) {
  Tpdu t;
  if (tpkt.size() < kMinTpktLength) return t;
  // Decided before the LI is looked at, so a DT without data also comes out as kEmpty, with only
  // its code set.
  if (tpkt.size() == kMinTpktLength) {
    t.kind = TpduKind::kEmpty;
    t.code = tpkt[5];
    return t;
  }
  const std::size_t li = tpkt[4];
  // The header (LI bytes behind the LI itself) lies inside the TPKT.
  if (li < 1 || 5 + li > tpkt.size()) return t;
  t.code = tpkt[5];
  const std::uint8_t kind = t.code & 0xF0;

  if (kind == kCodeDT) {
    if (li < kDtFixedLi) return t;
    t.eotByte = tpkt[6];
    t.data = tpkt.subspan(5 + li);
    t.kind = TpduKind::kDT;
    return t;
  }
  if (kind != kCodeCR && kind != kCodeCC) {
    t.kind = TpduKind::kOther;
    return t;
  }

  // With an LI of 6 the parameter part is 5 + 6 - 11 = 0 bytes; a smaller one would make that
  // length wrap.
  if (li < kConnFixedLi) return t;
  t.dstRef = bytes::LoadBE16(tpkt.data() + 6);
  t.srcRef = bytes::LoadBE16(tpkt.data() + 8);
  t.classOption = tpkt[10];
  // The parameters fill the rest of the header; each must lie inside it.
  bytes::Reader params(tpkt.subspan(kConnFixedSize, 5 + li - kConnFixedSize));
  while (params.remaining() > 0) {
    const std::uint8_t code = params.U8();
    const std::uint8_t length = params.U8();
    const bytes::ConstBytes value = params.Bytes(length);
    // One check covers the three reads above. Fields already filled stay set, but the kind remains
    // kInvalid.
    if (!params.ok()) return t;
    if (code == kParamTpduSize) {
      if (length != 1) return t;
      t.hasSizeCode = true;
      t.sizeCode = value[0];
    } else if (code == kParamCallingTsap) {
      t.hasCalling = true;
      t.callingTsap = value;
    } else if (code == kParamCalledTsap) {
      t.hasCalled = true;
      t.calledTsap = value;
    }
  }
  // Set last, so that the early returns above leave kInvalid. Parameters of other codes were
  // skipped, and of a repeated one the last counts.
  t.kind = kind == kCodeCR ? TpduKind::kCR : TpduKind::kCC;
  return t;
}

}  // namespace iso

}  // namespace comm
