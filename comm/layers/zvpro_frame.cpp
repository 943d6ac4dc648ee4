/*
 * Builds the byte frames sent to the adapter and turns its answers into results for the layer
 * above. The encoders write into the caller's buffer: the length in front is big-endian and leaves
 * itself out, while multi-byte values inside a frame and in result blocks are little-endian. The
 * readers check sizes before touching a byte and fall back to nullopt, or to the record entry's
 * values, when an answer is short or refused. No state is kept between calls, so the caller must
 * supply a large enough buffer and cut the byte stream into frames with FrameSize.
 */
#include "comm/layers/zvpro_frame.h"

#include <cstring>
#include <type_traits>

#include "base/bus_timing.h"
#include "base/rate_codes.h"

namespace comm {

namespace {

// The MPI login gives the highest station address + 8 in place of ttr / 256.
constexpr std::uint32_t kMpiTtrAdd = 8;
constexpr std::uint32_t kTtrScale = 256;
constexpr std::uint8_t kLoginFlags = 0x80;
constexpr std::uint8_t kLoginFlagsBus = 0x82;  // profiles other than MPI and user
constexpr std::uint8_t kLoginFlagNotSingle = 0x01;
constexpr std::uint8_t kLoginFixed[] = {0x01, 0x01, 0x00};  // bytes 21 to 23
constexpr std::size_t kLoginErrorAt = 7;
constexpr std::size_t kLoginErrorDigits = 4;
// The adapter's own codes go up in the layer-2 range.
constexpr trl::Result kAdapterCodeBase = 0xFFF20000;

constexpr std::uint32_t kDefaultHsa = 31;
constexpr std::uint16_t kOneWord = 1;
constexpr std::uint16_t kFFWord = 0xFF;
constexpr std::uint32_t kOneLong = 1;

// Where a bus-parameter answer carries its values.
constexpr std::size_t kBusAnswerMinLength = 35;  // length field
// Offsets count from the start of the frame, length field included. The highest byte read is 30,
// so the 37 bytes that BusParaResult asks for cover them all.
constexpr std::size_t kAnsOwn = 14, kAnsBaud = 15, kAnsTslot = 16, kAnsTmin = 18, kAnsTmax = 20,
                      kAnsTquiet = 22, kAnsTset = 23, kAnsTtr = 24, kAnsGap = 28, kAnsHsa = 29,
                      kAnsRetries = 30;

// Accepts both letter cases; -1 lets the caller refuse a character instead of reading it as 0.
int HexDigit(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Gives the size the frame claims, not what has arrived: 00 03 yields 5 even if b holds just those
// two bytes. The caller still has to compare it with b.size().
std::optional<std::size_t> ZVProFrame::FrameSize(bytes::ConstBytes b) {
  if (b.size() < kLengthField) return std::nullopt;
  return bytes::LoadBE16(b.data()) + kLengthField;
}

std::size_t ZVProFrame::EncodeCommand(std::uint8_t command, std::uint8_t* out) {
  bytes::StoreBE16(out, static_cast<std::uint16_t>(kCommandSize - kLengthField));
  out[2] = kTypeCommand;
  out[3] = command;
  out[4] = kCommandMark;
  return kCommandSize;
}

std::size_t ZVProFrame::EncodeLogin(const ZVProParaEntry& e, std::uint8_t* out) {
  const bool mpi = e.profile == bus::kProfileMpi;
  const std::size_t size = mpi ? kLoginMpiSize : kLoginSize;
  // Bytes 35 and 36 of the long form are never set below, so this clearing is what makes them
  // zero.
  std::memset(out, 0, size);
  bytes::StoreBE16(out, static_cast<std::uint16_t>(size - kLengthField));
  out[2] = kTypeCommand;
  out[3] = kCmdLogin;
  out[4] = kCommandMark;
  // For MPI an hsa of 31 gives 39; for another profile a ttr of 10000 also gives 39, as the
  // division drops the remainder.
  bytes::StoreLE16(out + 5, static_cast<std::uint16_t>(mpi ? e.hsa + kMpiTtrAdd : e.ttr / kTtrScale));
  bytes::StoreLE16(out + 7, e.tslot);
  bytes::StoreLE16(out + 9, e.tmin);
  bytes::StoreLE16(out + 11, e.tmax);
  bytes::StoreLE16(out + 13, e.tset);
  out[15] = e.tquiet;
  out[16] = e.gap;
  out[17] = static_cast<std::uint8_t>(bus::RateToAdapterBaudCode(static_cast<std::int32_t>(e.bitRate)));
  out[18] = static_cast<std::uint8_t>(e.ownAddress);
  out[19] = static_cast<std::uint8_t>(e.hsa);
  out[20] = e.retries;
  std::memcpy(out + 21, kLoginFixed, sizeof kLoginFixed);
  const bool plainFlags = mpi || e.profile == bus::kProfileUserDefined;
  // With singleMaster 0 the byte becomes 0x81 for MPI and 0x83 for a bus profile; with any other
  // value it stays 0x80 or 0x82.
  out[24] = static_cast<std::uint8_t>((plainFlags ? kLoginFlags : kLoginFlagsBus) |
                                      (e.singleMaster == 0 ? kLoginFlagNotSingle : 0));
  if (!mpi) {
    bytes::StoreLE16(out + 25, static_cast<std::uint16_t>(e.profile - 1));
    bytes::StoreLE16(out + 27, kOneWord);
    // The three times are sent a second time in the long form, now with tset first.
    bytes::StoreLE16(out + 29, e.tset);
    bytes::StoreLE16(out + 31, e.tmin);
    bytes::StoreLE16(out + 33, e.tmax);
  }
  return size;
}

void ZVProFrame::EncodeFdlHead(std::uint8_t* out, std::size_t dataLength, std::uint8_t type,
                               std::uint8_t remote, std::uint8_t own, std::uint8_t fc,
                               std::uint8_t dsap, std::uint8_t ssap) {
  // The count covers the data and the six head bytes after the length field: 10 data bytes give
  // 16. The data itself is not written here.
  bytes::StoreBE16(out, static_cast<std::uint16_t>(dataLength + kFdlHead - kLengthField));
  out[kAtType] = type;
  out[kAtRemote] = static_cast<std::uint8_t>(kStationBit | remote);
  out[kAtOwn] = static_cast<std::uint8_t>(kStationBit | own);
  out[kAtFc] = fc;
  out[kAtDsap] = dsap;
  out[kAtSsap] = ssap;
}

// The code is sent as text: the characters "0305" become 0xFFF20305. One character that is not a
// hex digit voids the whole code.
std::optional<trl::Result> ZVProFrame::LoginError(bytes::ConstBytes frame) {
  if (frame.size() < kLoginErrorAt + kLoginErrorDigits) return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < kLoginErrorDigits; ++i) {
    const int d = HexDigit(frame[kLoginErrorAt + i]);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return kAdapterCodeBase + v;
}

std::array<std::uint8_t, ZVProFrame::kBusParaResultSize> ZVProFrame::BusParaResult(
    const ZVProParaEntry& e, bytes::ConstBytes a) {
  // The entry's values come first, so each one stands unless the answer replaces it. An hsa of 0
  // counts as not set and becomes 31.
  std::uint8_t hsa = static_cast<std::uint8_t>(e.hsa != 0 ? e.hsa : kDefaultHsa);
  std::uint8_t own = static_cast<std::uint8_t>(e.ownAddress);
  std::uint16_t baud =
      static_cast<std::uint16_t>(bus::RateToFdlBaudCode(static_cast<std::int32_t>(e.bitRate)));
  std::uint16_t retries = e.retries;
  std::uint16_t tslot = e.tslot;
  std::uint16_t tquiet = e.tquiet;
  std::uint16_t tset = e.tset;
  std::uint16_t tmin = e.tmin;
  std::uint16_t tmax = e.tmax;
  std::uint32_t ttr = e.ttr;
  std::uint8_t gap = e.gap;

  const auto frame = FrameSize(a);
  // Both the claimed and the received size must reach 37 bytes, since a frame may arrive cut. The
  // size test before the status byte keeps that read inside the span.
  const bool useAnswer = frame && a.size() > kAtStatus && a[kAtStatus] == kStatusOk &&
                         *frame >= kBusAnswerMinLength + kLengthField &&
                         a.size() >= kBusAnswerMinLength + kLengthField;
  if (useAnswer) {
    const std::uint8_t* p = a.data();
    // A value of all one bits means the adapter gives none, and the entry's value stays. The field
    // type is generic because both 8-bit and 16-bit fields are filled from single bytes.
    const auto byte = [&](std::size_t at, auto& field) {
      if (p[at] != 0xFF) field = static_cast<std::remove_reference_t<decltype(field)>>(p[at]);
    };
    const auto word = [&](std::size_t at, std::uint16_t& field) {
      const std::uint16_t v = bytes::LoadLE16(p + at);
      if (v != 0xFFFF) field = v;
    };
    // The hsa has its own test because 0 must not replace the default either.
    if (p[kAnsHsa] != 0 && p[kAnsHsa] != 0xFF) hsa = p[kAnsHsa];
    byte(kAnsOwn, own);
    byte(kAnsBaud, baud);
    byte(kAnsRetries, retries);
    word(kAnsTslot, tslot);
    byte(kAnsTquiet, tquiet);
    byte(kAnsTset, tset);
    word(kAnsTmin, tmin);
    word(kAnsTmax, tmax);
    const std::uint32_t t = bytes::LoadLE32(p + kAnsTtr);
    if (t != 0xFFFFFFFF) ttr = t;
    byte(kAnsGap, gap);
  }

  // The fields fill all 37 bytes without gaps, the last long taking 33 to 36. The result in the
  // head is 0 whether or not the answer was used.
  std::array<std::uint8_t, kBusParaResultSize> r{};
  std::uint8_t* o = r.data();
  PutBlockHead(o, kBlockBusParas, 0);
  o[6] = hsa;
  o[7] = own;
  bytes::StoreLE16(o + 8, kOneWord);
  bytes::StoreLE16(o + 10, baud);
  bytes::StoreLE16(o + 12, 0);
  bytes::StoreLE16(o + 14, retries);
  bytes::StoreLE16(o + 16, kFFWord);
  bytes::StoreLE16(o + 18, tslot);
  bytes::StoreLE16(o + 20, tquiet);
  bytes::StoreLE16(o + 22, tset);
  bytes::StoreLE16(o + 24, tmin);
  bytes::StoreLE16(o + 26, tmax);
  bytes::StoreLE32(o + 28, ttr);
  o[32] = gap;
  bytes::StoreLE32(o + 33, kOneLong);
  return r;
}

// The result follows the kind without padding, so a block's own data begins at byte 6.
void ZVProFrame::PutBlockHead(std::uint8_t* out, std::uint16_t kind, trl::Result result) {
  bytes::StoreLE16(out, kind);
  bytes::StoreLE32(out + 2, result);
}

}  // namespace comm
