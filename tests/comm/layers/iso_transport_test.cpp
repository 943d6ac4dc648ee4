// TPKT and COTP encoding and decoding: golden bytes of CR, CC and DT, where a
// TPKT ends in a stream, and the decoding of well-formed and broken TPDUs.
#include "comm/layers/iso_transport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace comm;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies just the n bytes the encoder reported. The test buffers are larger and uninitialised, so
// nothing past n may be compared; a refused encode (n = 0) gives an empty vector and fails the
// match.
Bytes Encoded(std::size_t n, const std::uint8_t* buf) { return Bytes(buf, buf + n); }

TEST(IsoTransport, ConnectionRequestWithTwoByteTsapsIs22Bytes) {
  std::uint8_t out[64];
  const std::uint8_t calling[] = {0x01, 0x00};
  const std::uint8_t called[] = {0x01, 0x02};
  // The length byte after the TPKT header excludes itself and those four bytes: 22 - 4 - 1 = 17 =
  // 0x11. The destination reference goes out as zero, and 0x1234 lands in the source reference,
  // high byte first.
  const std::size_t n = iso::EncodeCR(out, 0x1234, 0x00, 0x0A, calling, called);
  EXPECT_EQ(Encoded(n, out), (Bytes{0x03, 0x00, 0x00, 0x16, 0x11, 0xE0, 0x00, 0x00, 0x12, 0x34,
                                    0x00, 0xC0, 0x01, 0x0A, 0xC1, 0x02, 0x01, 0x00, 0xC2, 0x02,
                                    0x01, 0x02}));
}

TEST(IsoTransport, ConnectionConfirmNamesTheCalledTsapFirst) {
  std::uint8_t out[64];
  const std::uint8_t called[] = {0x01, 0x02};
  const std::uint8_t calling[] = {0x01, 0x00};
  // Destination reference comes before source reference here, and the TSAP arguments are swapped
  // against EncodeCR: called (0xC2) is written ahead of calling (0xC1).
  const std::size_t n = iso::EncodeCC(out, 0x0007, 0x0042, 0x00, 0x09, called, calling);
  EXPECT_EQ(Encoded(n, out), (Bytes{0x03, 0x00, 0x00, 0x16, 0x11, 0xD0, 0x00, 0x07, 0x00, 0x42,
                                    0x00, 0xC0, 0x01, 0x09, 0xC2, 0x02, 0x01, 0x02, 0xC1, 0x02,
                                    0x01, 0x00}));
}

TEST(IsoTransport, EncodersRefuseWhatDoesNotFit) {
  // One byte less than the 22 that two-byte TSAPs need, so both encoders must return 0.
  std::uint8_t small[21];
  const std::uint8_t tsap[] = {0x01, 0x00};
  EXPECT_EQ(iso::EncodeCR(small, 1, 0, 0x0A, tsap, tsap), 0u);
  EXPECT_EQ(iso::EncodeCC(small, 1, 1, 0, 0x0A, tsap, tsap), 0u);
  std::uint8_t header[7];
  EXPECT_FALSE(iso::EncodeDtHeader(bytes::MutableBytes(header, 6), 1, true));
  // The 16-bit TPKT length counts the 7 header bytes too: 65529 + 7 = 65536 no longer fits, while
  // 65528 + 7 = 65535 just does. Only the payload's length is passed, so the 7-byte buffer is
  // enough.
  EXPECT_FALSE(iso::EncodeDtHeader(header, 0xFFFF - 6, true));
  EXPECT_TRUE(iso::EncodeDtHeader(header, 0xFFFF - 7, true));
}

TEST(IsoTransport, DataHeaderCarriesLengthAndEndMark) {
  std::uint8_t h[7];
  // 5 payload bytes + 7 header bytes = 12 = 0x0C. The last header byte is 0x80 with the end mark
  // and 0x00 without it.
  ASSERT_TRUE(iso::EncodeDtHeader(h, 5, true));
  EXPECT_EQ(Encoded(7, h), (Bytes{0x03, 0x00, 0x00, 0x0C, 0x02, 0xF0, 0x80}));
  ASSERT_TRUE(iso::EncodeDtHeader(h, 0, false));
  EXPECT_EQ(Encoded(7, h), (Bytes{0x03, 0x00, 0x00, 0x07, 0x02, 0xF0, 0x00}));
}

TEST(IsoTransport, WhereTheNextTpktEnds) {
  using S = iso::FrameStatus;
  struct Case {
    Bytes stream;
    S status;
    std::size_t length;
  };
  // A wrong byte is rejected as soon as it arrives, without waiting for the full header, and a
  // length below 7 is invalid. The length stays 0 unless the frame is complete; bytes after it,
  // like the trailing 0x03, belong to the next TPKT.
  const Case cases[] = {
      {{}, S::kNeedMore, 0},
      {{0x03}, S::kNeedMore, 0},
      {{0x04}, S::kInvalid, 0},
      {{0x03, 0x01}, S::kInvalid, 0},
      {{0x03, 0x00, 0x00}, S::kNeedMore, 0},
      {{0x03, 0x00, 0x00, 0x06}, S::kInvalid, 0},
      {{0x03, 0x00, 0x00, 0x00}, S::kInvalid, 0},
      {{0x03, 0x00, 0x00, 0x08, 0x02, 0xF0, 0x80}, S::kNeedMore, 0},
      {{0x03, 0x00, 0x00, 0x07, 0x02, 0xF0, 0x00}, S::kComplete, 7},
      {{0x03, 0x00, 0x00, 0x08, 0x02, 0xF0, 0x80, 0x55, 0x03}, S::kComplete, 8},
      {{0x03, 0x00, 0xFF, 0xFF, 0x02}, S::kNeedMore, 0},
  };
  for (const Case& c : cases) {
    const iso::Frame f = iso::NextTpkt(c.stream);
    EXPECT_EQ(f.status, c.status) << testing::PrintToString(c.stream);
    EXPECT_EQ(f.length, c.length) << testing::PrintToString(c.stream);
  }
}

TEST(IsoTransport, DecodesConnectionTpdus) {
  // The same bytes that EncodeCC must produce above, so encoder and decoder are held to one
  // layout.
  const Bytes cc{0x03, 0x00, 0x00, 0x16, 0x11, 0xD0, 0x00, 0x07, 0x00, 0x42, 0x00,
                 0xC0, 0x01, 0x09, 0xC2, 0x02, 0x01, 0x02, 0xC1, 0x02, 0x01, 0x00};
  const iso::Tpdu t = iso::ParseTpdu(cc);
  ASSERT_EQ(t.kind, iso::TpduKind::kCC);
  EXPECT_EQ(t.dstRef, 0x0007);
  EXPECT_EQ(t.srcRef, 0x0042);
  EXPECT_TRUE(t.hasSizeCode);
  EXPECT_EQ(t.sizeCode, 0x09);
  EXPECT_EQ(Bytes(t.calledTsap.begin(), t.calledTsap.end()), (Bytes{0x01, 0x02}));
  EXPECT_EQ(Bytes(t.callingTsap.begin(), t.callingTsap.end()), (Bytes{0x01, 0x00}));

  // A CR without parameters, and one with a parameter the layer does not know.
  const Bytes bare{0x03, 0x00, 0x00, 0x0B, 0x06, 0xE0, 0x00, 0x00, 0x00, 0x01, 0x00};
  EXPECT_EQ(iso::ParseTpdu(bare).kind, iso::TpduKind::kCR);
  // The unknown parameter 0xC6 has to be stepped over by its own length, leaving the CR valid and
  // all three presence flags unset.
  const Bytes extra{0x03, 0x00, 0x00, 0x0E, 0x09, 0xE0, 0x00, 0x00,
                    0x00, 0x01, 0x00, 0xC6, 0x01, 0x55};
  const iso::Tpdu e = iso::ParseTpdu(extra);
  EXPECT_EQ(e.kind, iso::TpduKind::kCR);
  EXPECT_FALSE(e.hasSizeCode || e.hasCalling || e.hasCalled);
}

TEST(IsoTransport, DecodesDataAndOtherTpdus) {
  const Bytes dt{0x03, 0x00, 0x00, 0x0A, 0x02, 0xF0, 0x80, 0x32, 0x01, 0x00};
  const iso::Tpdu t = iso::ParseTpdu(dt);
  ASSERT_EQ(t.kind, iso::TpduKind::kDT);
  // The byte is kept as received, not turned into a flag.
  EXPECT_EQ(t.eotByte, 0x80);
  EXPECT_EQ(Bytes(t.data.begin(), t.data.end()), (Bytes{0x32, 0x01, 0x00}));

  // A DT without payload gets its own kind, even with the end mark set.
  const Bytes empty{0x03, 0x00, 0x00, 0x07, 0x02, 0xF0, 0x80};
  EXPECT_EQ(iso::ParseTpdu(empty).kind, iso::TpduKind::kEmpty);
  // A well-formed header with TPDU code 0x80 is reported as kOther, not as invalid.
  const Bytes dr{0x03, 0x00, 0x00, 0x0B, 0x06, 0x80, 0x00, 0x01, 0x00, 0x02, 0x00};
  EXPECT_EQ(iso::ParseTpdu(dr).kind, iso::TpduKind::kOther);
}

TEST(IsoTransport, BrokenHeadersAreInvalid) {
  // Each row's TPKT length matches its byte count, so the rejection must come from the COTP header
  // inside. In the fifth row, for example, parameter 0xC1 claims 5 bytes where the header has 1
  // left.
  const Bytes cases[] = {
      // LI beyond the TPKT
      {0x03, 0x00, 0x00, 0x0B, 0x20, 0xE0, 0x00, 0x00, 0x00, 0x01, 0x00},
      // LI 0
      {0x03, 0x00, 0x00, 0x08, 0x00, 0xF0, 0x80, 0x00},
      // CR shorter than its fixed part
      {0x03, 0x00, 0x00, 0x0A, 0x05, 0xE0, 0x00, 0x00, 0x00, 0x01},
      // DT with LI 1
      {0x03, 0x00, 0x00, 0x08, 0x01, 0xF0, 0x80, 0x11},
      // a parameter running past the header
      {0x03, 0x00, 0x00, 0x0E, 0x09, 0xE0, 0x00, 0x00, 0x00, 0x01, 0x00, 0xC1, 0x05, 0x01},
      // a parameter code without its length
      {0x03, 0x00, 0x00, 0x0C, 0x07, 0xE0, 0x00, 0x00, 0x00, 0x01, 0x00, 0xC1},
      // a size parameter of two bytes
      {0x03, 0x00, 0x00, 0x0F, 0x0A, 0xD0, 0x00, 0x00, 0x00, 0x01, 0x00, 0xC0, 0x02, 0x0A, 0x00},
  };
  for (const Bytes& b : cases)
    EXPECT_EQ(iso::ParseTpdu(b).kind, iso::TpduKind::kInvalid) << testing::PrintToString(b);
}

}  // namespace
