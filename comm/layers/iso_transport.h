// ISO transport class 0 (ISO 8073) over TCP as RFC 1006 carries it: the TPKT
// frame around every TPDU, and the CR, CC and DT TPDUs, encoded into and
// decoded from byte spans. Used by the RFC1006 layer; every read is checked
// against the bytes present.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_order.h"

namespace comm {

namespace iso {

inline constexpr std::uint8_t kTpktVersion = 0x03;
inline constexpr std::size_t kTpktHeaderSize = 4;
// The smallest TPKT: its header, the length indicator, the TPDU code and one
// byte more.
inline constexpr std::size_t kMinTpktLength = 7;
inline constexpr std::size_t kMaxTpktLength = 0xFFFF;

// TPDU codes (the high nibble; CR and CC carry the credit in the low one).
inline constexpr std::uint8_t kCodeCR = 0xE0;
inline constexpr std::uint8_t kCodeCC = 0xD0;
inline constexpr std::uint8_t kCodeDR = 0x80;
inline constexpr std::uint8_t kCodeDT = 0xF0;

// Parameters of CR and CC.
inline constexpr std::uint8_t kParamTpduSize = 0xC0;
inline constexpr std::uint8_t kParamCallingTsap = 0xC1;
inline constexpr std::uint8_t kParamCalledTsap = 0xC2;

// The DT header: TPKT header, LI 2, code, EOT and number byte.
inline constexpr std::size_t kDtHeaderSize = 7;
inline constexpr std::uint8_t kEot = 0x80;

// TPDU size codes: the size in bytes is 2 to the power of the code.
inline constexpr std::uint8_t kMinSizeCode = 7;   // 128 bytes
inline constexpr std::uint8_t kMaxSizeCode = 13;  // 8192 bytes
inline constexpr std::uint8_t kDefaultSizeCode = 0x0A;
constexpr std::uint32_t TpduSizeBytes(std::uint8_t code) { return 1u << code; }
constexpr bool ValidSizeCode(std::uint8_t code) {
  return code >= kMinSizeCode && code <= kMaxSizeCode;
}

// CR as sent: DST-REF 0, the source reference, class and option, C0 with the
// size code, C1 calling TSAP, C2 called TSAP. Result: the bytes written, or 0
// when they do not fit into out (or a TSAP is longer than a parameter holds).
std::size_t EncodeCR(bytes::MutableBytes out, std::uint16_t srcRef, std::uint8_t classOption,
                     std::uint8_t sizeCode, bytes::ConstBytes callingTsap,
                     bytes::ConstBytes calledTsap);

// CC as sent: the peer's reference as DST-REF, the own as SRC-REF, class and
// option, C0, then C2 called TSAP before C1 calling TSAP. Result as EncodeCR.
std::size_t EncodeCC(bytes::MutableBytes out, std::uint16_t dstRef, std::uint16_t srcRef,
                     std::uint8_t classOption, std::uint8_t sizeCode,
                     bytes::ConstBytes calledTsap, bytes::ConstBytes callingTsap);

// The 7-byte header of a DT carrying dataLength bytes; false when out is
// shorter than 7 bytes or the TPKT would exceed its 16-bit length.
bool EncodeDtHeader(bytes::MutableBytes out, std::size_t dataLength, bool eot);

// Where the next TPKT of a byte stream ends.
enum class FrameStatus {
  kNeedMore,  // a valid beginning; more bytes must arrive
  kComplete,  // a whole TPKT of length bytes is present
  kInvalid,   // the bytes cannot begin a TPKT (version, reserved byte, length below 7)
};
struct Frame {
  FrameStatus status = FrameStatus::kNeedMore;
  std::size_t length = 0;
};
Frame NextTpkt(bytes::ConstBytes stream);

// One whole TPKT, decoded.
enum class TpduKind {
  kEmpty,    // a TPKT of 7 bytes
  kCR,
  kCC,
  kDT,
  kOther,    // a well-formed TPDU of another code (DR, DC, ER, ...)
  kInvalid,  // the header does not fit the TPKT, or a parameter runs past it
};
struct Tpdu {
  TpduKind kind = TpduKind::kInvalid;
  std::uint8_t code = 0;
  // CR and CC.
  std::uint16_t dstRef = 0;
  std::uint16_t srcRef = 0;
  std::uint8_t classOption = 0;
  bool hasSizeCode = false;
  std::uint8_t sizeCode = 0;
  bool hasCalling = false;
  bytes::ConstBytes callingTsap;  // C1
  bool hasCalled = false;
  bytes::ConstBytes calledTsap;   // C2
  // DT.
  std::uint8_t eotByte = 0;
  bytes::ConstBytes data;
};
// tpkt holds exactly one TPKT whose length NextTpkt accepted.
Tpdu ParseTpdu(bytes::ConstBytes tpkt);

}  // namespace iso

}  // namespace comm
