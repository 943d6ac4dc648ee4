// The RFC1006 layer between two fake layers: the connection request in its
// three TSAP forms, the confirm, data cut into DT TPDUs and joined again,
// incoming connection requests, and hostile input that must close the
// connection cleanly.
#include "comm/layers/rfc1006.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "base/byte_order.h"
#include "params/layer_para_record.h"
#include "tests/support/fake_layer.h"
#include "tests/support/layer_bytes.h"
#include "tests/support/layer_trio.h"

using namespace comm;

namespace {

using testkit::Bytes;
using testkit::Cat;
using testkit::TsapPair;
using testkit::Call;
using testkit::CallLog;
using testkit::Event;
using testkit::FakeLayer;

constexpr std::int32_t kDev = 7;
constexpr std::int32_t kIndex = 3;

Bytes Tpkt(const Bytes& tpdu) {
  const auto n = static_cast<std::uint16_t>(tpdu.size() + 4);
  return Cat({{0x03, 0x00, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)}, tpdu});
}

Bytes Dt(const Bytes& data, bool eot) {
  return Tpkt(Cat({{0x02, 0xF0, static_cast<std::uint8_t>(eot ? 0x80 : 0x00)}, data}));
}

Bytes Cc(std::uint8_t sizeCode) {
  return Tpkt({0x11, 0xD0, 0x00, 0x01, 0x00, 0x44, 0x00, 0xC0, 0x01, sizeCode, 0xC2, 0x02, 0x01,
               0x02, 0xC1, 0x02, 0x01, 0x00});
}

Bytes Cr(std::uint8_t sizeCode, const Bytes& calling, const Bytes& called) {
  return Tpkt(Cat({{static_cast<std::uint8_t>(6 + 3 + 2 + calling.size() + 2 + called.size()),
                    0xE0, 0x00, 0x00, 0x00, 0x2A, 0x00, 0xC0, 0x01, sizeCode, 0xC1,
                    static_cast<std::uint8_t>(calling.size())},
                   calling,
                   {0xC2, static_cast<std::uint8_t>(called.size())},
                   called}));
}

Bytes Pattern(std::size_t n, std::uint8_t seed = 0) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

// A 0x40001 record with the same TSAPs for every index.
params::LayerParaList RfcRecord(const Bytes& local, const Bytes& remote) {
  params::LayerParaList list;
  const auto entries = list.AddRecord(params::kParaIdRfc1006, 44, 16);
  for (std::uint32_t i = 0; i < 16; ++i) {
    auto e = params::LayerParaList::Entry(entries, 44, i);
    bytes::StoreLE32(e.data(), static_cast<std::uint32_t>(local.size()));
    std::copy(local.begin(), local.end(), e.begin() + 4);
    bytes::StoreLE32(e.data() + 20, static_cast<std::uint32_t>(remote.size()));
    std::copy(remote.begin(), remote.end(), e.begin() + 24);
  }
  return list;
}

// RFC1006 between a fake S7 connection layer above and a fake TCPIP below.
class Rfc1006Test : public ::testing::Test, protected testkit::LayerTrio<RFC1006> {
 protected:
  Rfc1006Test() : LayerTrio(kDev, "l5", "tcp"), rfc_(layer_) {
    bottom_->SetSendTakesPieces(true);
    // By default the layer above gives no TSAPs and no routing.
    top_->SetCallBackReply(eTSAPReq, Bytes(sizeof(TsapPairBlock), 0), 0);
    top_->SetCallBackReply(eFuncReq, Bytes(kRoutingTsapBlockSize, 0), 0);
  }

  // TCP comes up: the bytes of the CR sent down, if any.
  Bytes TcpUp(std::int32_t index = kIndex) {
    const std::size_t before = SendsOf("tcp").size();
    bottom_->Raise(Event{index, eConnectOK, {}});
    const std::vector<Call> sends = SendsOf("tcp");
    return sends.size() > before ? sends.back().data : Bytes{};
  }

  // TCPIP's receive buffer: every eReadOK carries all bytes held, the bytes
  // the layer consumed leave the front.
  trl::Result Feed(const Bytes& segment, std::int32_t index = kIndex) {
    held_.insert(held_.end(), segment.begin(), segment.end());
    const testkit::Raised r = bottom_->Raise(Event{index, eReadOK, held_});
    if (r.result >= held_.size()) {
      held_.clear();
    } else {
      held_.erase(held_.begin(), held_.begin() + r.result);
    }
    return r.result;
  }

  // Brings the index to the connected state with the given CC.
  void Connected(std::uint8_t sizeCode = 0x0A) {
    ASSERT_FALSE(TcpUp().empty());
    Feed(Cc(sizeCode));
    ASSERT_EQ(UpEvents(eConnectOK), 1u);
  }

  std::vector<Call> SendsOf(const std::string& layer) const {
    std::vector<Call> out;
    for (const Call& c : log_->Calls("Send"))
      if (c.layer == layer) out.push_back(c);
    return out;
  }
  std::vector<Call> UpCalls(std::int32_t event) const {
    std::vector<Call> out;
    for (const Call& c : log_->Calls("CallBack"))
      if (c.layer == "l5" && c.args[1] == event) out.push_back(c);
    return out;
  }
  std::size_t UpEvents(std::int32_t event) const { return UpCalls(event).size(); }
  std::size_t Disconnects() const {
    std::size_t n = 0;
    for (const Call& c : log_->Calls("Disconnect")) n += c.layer == "tcp" ? 1 : 0;
    return n;
  }
  std::vector<Bytes> Messages() const {
    std::vector<Bytes> out;
    for (const Call& c : UpCalls(eReadOK)) out.push_back(c.data);
    return out;
  }

  RFC1006* const rfc_;
  Bytes held_;
};

// --- the connection request -----------------------------------------------------

TEST_F(Rfc1006Test, ExplicitFormFromTheLayerAbove) {
  top_->SetCallBackReply(eTSAPReq, TsapPair({0x01, 0x00}, {0x01, 0x02}), 0);
  const Bytes cr = TcpUp();
  ASSERT_EQ(cr.size(), 22u);
  EXPECT_EQ(Bytes(cr.begin(), cr.begin() + 8), (Bytes{0x03, 0x00, 0x00, 0x16, 0x11, 0xE0, 0x00, 0x00}));
  EXPECT_EQ(Bytes(cr.begin() + 10, cr.end()),
            (Bytes{0x00, 0xC0, 0x01, 0x0A, 0xC1, 0x02, 0x01, 0x00, 0xC2, 0x02, 0x01, 0x02}));
  // Every CR takes the next source reference.
  const std::uint16_t first = bytes::LoadBE16(cr.data() + 8);
  const Bytes again = TcpUp(kIndex + 1);
  EXPECT_EQ(bytes::LoadBE16(again.data() + 8), static_cast<std::uint16_t>(first + 1));
  EXPECT_EQ(UpEvents(eTSAPReq), 2u);
  EXPECT_EQ(UpEvents(eFuncReq), 0u);
}

TEST_F(Rfc1006Test, ExplicitFormFromTheParametersWhenNoConnectionParametersWereSet) {
  const Bytes local{'L', 'O', 'C', 'A', 'L', '0', '1'};
  const Bytes remote{'R', 'E', 'M', 'O', 'T', 'E', '0', '0', '2'};
  const params::LayerParaList list = RfcRecord(local, remote);
  EXPECT_EQ(rfc_->SetParas(list.data(), list.length()), 724u);
  ASSERT_EQ(log_->Calls("SetParas").size(), 1u);  // the list went down whole
  EXPECT_EQ(log_->Calls("SetParas")[0].data.size(), 724u);

  const Bytes cr = TcpUp();
  ASSERT_EQ(cr.size(), 18u + local.size() + remote.size());
  EXPECT_EQ(bytes::LoadBE16(cr.data() + 2), cr.size());
  EXPECT_EQ(cr[4], cr.size() - 5);
  EXPECT_EQ(Bytes(cr.begin() + 14, cr.end()),
            Cat({{0xC1, 7}, local, {0xC2, 9}, remote}));
  EXPECT_EQ(UpEvents(eFuncReq), 0u);
}

TEST_F(Rfc1006Test, ShortFormFromTheConnectionParameters) {
  const params::LayerParaList list = RfcRecord({0x4D, 0x57}, {0x4D, 0x57});
  rfc_->SetParas(list.data(), list.length());
  struct Case {
    std::int32_t rack, slot, connType, callingTsap;
    Bytes tsaps;
  };
  const Case cases[] = {
      // Both values given: calling low byte first, called = type, rack x 32 + slot.
      {0, 2, 3, 0x0201, {0xC1, 0x02, 0x01, 0x02, 0xC2, 0x02, 0x03, 0x02}},
      {1, 3, 1, 0x0100, {0xC1, 0x02, 0x00, 0x01, 0xC2, 0x02, 0x01, 0x23}},
      // Nothing given: the entry's bytes.
      {0, 0, -1, -1, {0xC1, 0x02, 0x4D, 0x57, 0xC2, 0x02, 0x4D, 0x57}},
  };
  std::int32_t index = 0;
  for (const Case& c : cases) {
    rfc_->SetConnParas(index, 2, c.rack, c.slot, c.connType, c.callingTsap, 0, 0);
    const Bytes cr = TcpUp(index);
    ASSERT_EQ(cr.size(), 22u);
    EXPECT_EQ(Bytes(cr.begin(), cr.begin() + 6), (Bytes{0x03, 0x00, 0x00, 0x16, 0x11, 0xE0}));
    EXPECT_EQ(Bytes(cr.begin() + 14, cr.end()), c.tsaps) << "case " << index;
    ++index;
  }
  // SetConnParas reached the layer below unchanged.
  const std::vector<Call> passed = log_->Calls("SetConnParas");
  ASSERT_EQ(passed.size(), 3u);
  EXPECT_EQ(passed[0].args, (std::vector<std::int64_t>{0, 2, 0, 2, 3, 0x0201, 0, 0}));
}

TEST_F(Rfc1006Test, ShortFormLengthMatchesItsBytesWithoutParameters) {
  // No record was given: the entry's TSAP lengths are 0, yet the CR always
  // carries two 2-byte TSAPs and says so in its length.
  rfc_->SetConnParas(kIndex, 2, 0, 2, 3, 0x0201, 0, 0);
  const Bytes cr = TcpUp();
  ASSERT_EQ(cr.size(), 22u);
  EXPECT_EQ(bytes::LoadBE16(cr.data() + 2), 22u);
  EXPECT_EQ(cr[4], 0x11);
}

TEST_F(Rfc1006Test, RoutingForm) {
  rfc_->SetConnParas(kIndex, 2, 1, 4, 3, 0x0201, 0, 0);
  top_->SetCallBackReply(eFuncReq,
                         {0x07, 0x02, 0x11, 0x22, 0x03, 0x33, 0x44, 0x55, 0, 0, 0, 0, 0, 0, 0, 0,
                          0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0},
                         0);
  const Bytes cr = TcpUp();
  ASSERT_EQ(cr.size(), 74u);
  EXPECT_EQ(Bytes(cr.begin(), cr.begin() + 6), (Bytes{0x03, 0x00, 0x00, 0x4A, 0x45, 0xE0}));
  Bytes calling(28, 0);
  calling[0] = 0x01;
  calling[3] = 0x02;
  calling[26] = 0x01;
  calling[27] = 0x02;
  Bytes called(28, 0);
  const Bytes head{0x01, 0x02, 0x03, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::copy(head.begin(), head.end(), called.begin());
  called[26] = 0x03;
  called[27] = 0x24;
  EXPECT_EQ(Bytes(cr.begin() + 14, cr.end()), Cat({{0xC1, 0x1C}, calling, {0xC2, 0x1C}, called}));
}

TEST_F(Rfc1006Test, ConnectDataThatCannotBeEncodedEndTheConnect) {
  struct Case {
    Bytes tsapReply;
    Bytes routingReply;
  };
  Bytes overlong(kRoutingTsapBlockSize, 0);
  overlong[0] = 1;
  overlong[1] = 12;  // a = 12
  overlong[14] = 11;  // b = 11: together 23 of the 22 bytes
  Bytes pastBlock(kRoutingTsapBlockSize, 0);
  pastBlock[0] = 1;
  pastBlock[1] = 31;  // the second length byte would lie outside the block
  Bytes longTsap = TsapPair({0x01, 0x00}, {0x01, 0x02});
  bytes::StoreLE32(longTsap.data() + 20, 17);
  const Case cases[] = {
      {Bytes(sizeof(TsapPairBlock), 0), overlong},
      {Bytes(sizeof(TsapPairBlock), 0), pastBlock},
      {longTsap, Bytes(kRoutingTsapBlockSize, 0)},
  };
  std::int32_t index = 0;
  for (const Case& c : cases) {
    top_->SetCallBackReply(eTSAPReq, c.tsapReply, 0);
    top_->SetCallBackReply(eFuncReq, c.routingReply, 0);
    rfc_->SetConnParas(index, 2, 0, 2, 3, 0x0201, 0, 0);
    EXPECT_TRUE(TcpUp(index).empty()) << "case " << index;
    ++index;
    EXPECT_EQ(Disconnects(), static_cast<std::size_t>(index));
    EXPECT_EQ(UpEvents(eConnectError), static_cast<std::size_t>(index));
  }
  EXPECT_EQ(log_->Calls("Disconnect").back().args[0], 2);
  EXPECT_EQ(UpCalls(eConnectError).back().args[0], 2);
}

// --- the confirm and the TPDU size -------------------------------------------------

TEST_F(Rfc1006Test, ConfirmConnectsAndSetsTheTpduSize) {
  struct Case {
    std::uint8_t sizeCode;
    std::size_t largestSingle;  // the maximum TPDU size minus 7
  };
  const Case cases[] = {{0x0A, 1017}, {0x09, 505}, {0x07, 121}};
  std::int32_t index = 0;
  for (const Case& c : cases) {
    ASSERT_FALSE(TcpUp(index).empty());
    EXPECT_EQ(Feed(Cc(c.sizeCode), index), 22u);
    const std::size_t sendsBefore = SendsOf("tcp").size();
    // Exactly the payload of one TPDU leaves in one DT with its end mark.
    const Bytes whole = Pattern(c.largestSingle);
    EXPECT_EQ(rfc_->Send(index, whole.data(), static_cast<std::int32_t>(whole.size()), 0), 0u);
    Call sent = SendsOf("tcp").back();
    EXPECT_EQ(sent.args[1], 2);  // header and data
    EXPECT_EQ(sent.data, Cat({{0x03, 0x00, static_cast<std::uint8_t>((c.largestSingle + 7) >> 8),
                               static_cast<std::uint8_t>(c.largestSingle + 7), 0x02, 0xF0, 0x80},
                              whole}));
    // One byte more: two DTs, the first without the end mark.
    const Bytes more = Pattern(c.largestSingle + 1);
    rfc_->Send(index, more.data(), static_cast<std::int32_t>(more.size()), 0);
    sent = SendsOf("tcp").back();
    EXPECT_EQ(sent.args[1], 4);
    EXPECT_EQ(sent.data, Cat({Dt(Bytes(more.begin(), more.end() - 1), false), Dt({more.back()}, true)}));
    EXPECT_EQ(SendsOf("tcp").size(), sendsBefore + 2);
    ++index;
  }
  EXPECT_EQ(UpEvents(eConnectOK), 3u);
}

TEST_F(Rfc1006Test, ConfirmWithABadSizeCodeClosesTheConnection) {
  // Outside 7 to 13, or above the 0x0A the CR proposed.
  const std::uint8_t codes[] = {0x06, 0x0E, 0x0B, 0xFF};
  std::int32_t index = 0;
  for (std::uint8_t code : codes) {
    ASSERT_FALSE(TcpUp(index).empty());
    Feed(Cc(code), index);
    held_.clear();
    ++index;
    EXPECT_EQ(UpEvents(eConnectOK), 0u);
    EXPECT_EQ(UpEvents(eConnectError), static_cast<std::size_t>(index));
    EXPECT_EQ(Disconnects(), static_cast<std::size_t>(index));
  }
}

TEST_F(Rfc1006Test, EmptySendIsOneDtWithoutEndMark) {
  Connected();
  EXPECT_EQ(rfc_->Send(kIndex, nullptr, 0, 0), 0u);
  EXPECT_EQ(SendsOf("tcp").back().data, (Bytes{0x03, 0x00, 0x00, 0x07, 0x02, 0xF0, 0x00}));
}

TEST_F(Rfc1006Test, SendRefusesWhatItCannotCut) {
  Connected(0x07);  // 121 bytes per DT: 112 DTs carry 13,552 bytes
  const Bytes fits = Pattern(112 * 121);
  EXPECT_EQ(rfc_->Send(kIndex, fits.data(), static_cast<std::int32_t>(fits.size()), 0), 0u);
  EXPECT_EQ(SendsOf("tcp").back().args[1], 224);
  const std::size_t sends = SendsOf("tcp").size();
  const Bytes tooMany = Pattern(112 * 121 + 1);
  EXPECT_EQ(rfc_->Send(kIndex, tooMany.data(), static_cast<std::int32_t>(tooMany.size()), 0),
            trl::TRL_ERR_BAD_PARAM);
  EXPECT_EQ(rfc_->Send(kIndex, nullptr, 5, 0), trl::TRL_ERR_BAD_PARAM);
  EXPECT_EQ(rfc_->Send(kIndex, fits.data(), -1, 0), trl::TRL_ERR_BAD_PARAM);
  EXPECT_EQ(SendsOf("tcp").size(), sends);
}

// --- receiving -------------------------------------------------------------------

TEST_F(Rfc1006Test, TpktsSplitAndJoinedOverSegments) {
  Connected();
  const Bytes a = Dt(Pattern(10, 1), true);
  const Bytes b = Dt(Pattern(300, 2), true);
  const Bytes c = Dt(Pattern(3, 3), true);

  // Two TPKTs in one segment: both in one eReadOK.
  EXPECT_EQ(Feed(Cat({a, b})), a.size() + b.size());
  // One TPKT over two segments, the cut inside its header, then the rest
  // joined with the next TPKT.
  EXPECT_EQ(Feed(Bytes(b.begin(), b.begin() + 2)), 0u);
  EXPECT_EQ(Feed(Bytes(b.begin() + 2, b.begin() + 50)), 0u);
  EXPECT_EQ(Feed(Cat({Bytes(b.begin() + 50, b.end()), Bytes(c.begin(), c.begin() + 5)})),
            b.size());
  // Byte by byte.
  for (std::size_t i = 5; i < c.size(); ++i) Feed({c[i]});
  EXPECT_TRUE(held_.empty());
  EXPECT_EQ(Messages(), (std::vector<Bytes>{Pattern(10, 1), Pattern(300, 2), Pattern(300, 2),
                                            Pattern(3, 3)}));
}

TEST_F(Rfc1006Test, ThreeDtsReachTheLayerAboveOnceJoined) {
  Connected();
  const Bytes whole = Pattern(1500, 9);
  Feed(Dt(Bytes(whole.begin(), whole.begin() + 500), false));
  Feed(Dt(Bytes(whole.begin() + 500, whole.begin() + 1000), false));
  EXPECT_TRUE(Messages().empty());
  Feed(Dt(Bytes(whole.begin() + 1000, whole.end()), true));
  EXPECT_EQ(Messages(), (std::vector<Bytes>{whole}));
  // The buffer is empty again: the next message stands alone.
  Feed(Dt({0x42}, true));
  EXPECT_EQ(Messages().back(), (Bytes{0x42}));
}

TEST_F(Rfc1006Test, OtherTpdusAndEmptyTpktsAreConsumed) {
  Connected();
  const Bytes dc = Tpkt({0x06, 0xC0, 0x00, 0x01, 0x00, 0x44, 0x00});
  const Bytes er = Tpkt({0x04, 0x70, 0x00, 0x01, 0x00});
  const Bytes empty{0x03, 0x00, 0x00, 0x07, 0x02, 0xF0, 0x80};
  const Bytes dt = Dt({0x01}, true);
  EXPECT_EQ(Feed(Cat({dc, er, empty, dt})), dc.size() + er.size() + empty.size() + dt.size());
  EXPECT_EQ(Messages(), (std::vector<Bytes>{{0x01}}));
  EXPECT_EQ(Disconnects(), 0u);
}

TEST_F(Rfc1006Test, PeerTpdusOutOfTurnEndTheConnection) {
  const Bytes dr = Tpkt({0x06, 0x80, 0x00, 0x01, 0x00, 0x44, 0x00});
  enum Stage { kNoCr, kCrSent, kConnected };
  struct Case {
    const char* what;
    Stage stage;
    Bytes tpdu;
    std::int32_t event;  // what goes up
  };
  const Case cases[] = {
      // A repeated CC must not count a second connection.
      {"a second CC", kConnected, Cc(0x0A), eClosedError},
      {"a CC that answers no CR", kNoCr, Cc(0x0A), eConnectError},
      {"a DT before the CC", kCrSent, Dt({0x01}, true), eConnectError},
      {"a DT on an idle index", kNoCr, Dt({0x01}, true), eConnectError},
      // The peer refused the connection or closed it.
      {"a DR before the CC", kCrSent, dr, eConnectError},
      {"a DR after the CC", kConnected, dr, eClosedOK},
  };
  std::int32_t index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    held_.clear();
    if (c.stage != kNoCr) {
      ASSERT_FALSE(TcpUp(index).empty());
    }
    if (c.stage == kConnected) Feed(Cc(0x0A), index);
    const std::size_t eventsBefore = UpEvents(c.event);
    const std::size_t connectsBefore = UpEvents(eConnectOK);
    const std::size_t messagesBefore = Messages().size();
    const std::size_t disconnectsBefore = Disconnects();
    // What follows the TPDU in the same segment belongs to no connection.
    Feed(Cat({c.tpdu, Dt({0x02}, true)}), index);
    EXPECT_TRUE(held_.empty());
    EXPECT_EQ(UpEvents(c.event), eventsBefore + 1);
    EXPECT_EQ(UpEvents(eConnectOK), connectsBefore);
    EXPECT_EQ(Messages().size(), messagesBefore);
    EXPECT_EQ(Disconnects(), disconnectsBefore + 1);
    EXPECT_EQ(rfc_->Disconnect(index), trl::TRL_ERR_BAD_PARAM);  // no use left
    // The index connects again afterwards.
    ASSERT_FALSE(TcpUp(index).empty());
    Feed(Cc(0x0A), index);
    EXPECT_EQ(UpEvents(eConnectOK), connectsBefore + 1);
    ++index;
  }
}

TEST_F(Rfc1006Test, ReceiveFailureBeforeAndAfterTheConfirm) {
  // Before the CC: the connect failed.
  ASSERT_FALSE(TcpUp(1).empty());
  bottom_->Raise(Event{1, eClosedError, {}});
  EXPECT_EQ(UpEvents(eConnectError), 1u);
  EXPECT_EQ(UpEvents(eClosedError), 0u);
  // After the CC: the connection was lost.
  Connected();
  bottom_->Raise(Event{kIndex, eClosedError, {}});
  EXPECT_EQ(UpEvents(eClosedError), 1u);
  EXPECT_EQ(rfc_->Disconnect(kIndex), trl::TRL_ERR_BAD_PARAM);  // nothing left to drop
  // An orderly close before the CC stays eClosedOK.
  ASSERT_FALSE(TcpUp(2).empty());
  bottom_->Raise(Event{2, eClosedOK, {}});
  EXPECT_EQ(UpEvents(eClosedOK), 1u);
}

TEST_F(Rfc1006Test, DisconnectDropsOneUseAndTheTransport) {
  EXPECT_EQ(rfc_->Disconnect(kIndex), trl::TRL_ERR_BAD_PARAM);
  Connected();
  EXPECT_EQ(rfc_->Disconnect(kIndex), 0u);
  EXPECT_EQ(Disconnects(), 1u);
  EXPECT_EQ(rfc_->Disconnect(kIndex), trl::TRL_ERR_BAD_PARAM);
  EXPECT_EQ(Disconnects(), 1u);
}

// A disconnect while the connection is still being set up (the transport
// connecting, or our CR waiting for its CC) ends it below; after that, and
// on an idle index, there is nothing to drop.
TEST_F(Rfc1006Test, ADisconnectWhileTheConnectIsUnderWayEndsItBelow) {
  for (const bool crOut : {false, true}) {
    SCOPED_TRACE(crOut ? "the CR waits for its CC" : "the transport connects");
    const std::size_t before = Disconnects();
    ASSERT_EQ(trl::Failed(rfc_->Connect(kIndex)), false);
    if (crOut) {
      ASSERT_FALSE(TcpUp().empty());
    }
    EXPECT_EQ(rfc_->Disconnect(kIndex), 0u);
    EXPECT_EQ(Disconnects(), before + 1) << "the connect under way was left below";
    EXPECT_EQ(rfc_->Disconnect(kIndex), trl::TRL_ERR_BAD_PARAM);
    EXPECT_EQ(Disconnects(), before + 1);
    EXPECT_EQ(UpEvents(eConnectOK), 0u);
  }
}

TEST_F(Rfc1006Test, HostileInputClosesTheConnection) {
  struct Case {
    const char* what;
    std::vector<Bytes> segments;
    bool connected;  // after the CC: eClosedError, else eConnectError
  };
  Bytes oversize;
  for (int i = 0; i < 3; ++i) oversize = Cat({oversize, Dt(Pattern(700), false)});
  const Case cases[] = {
      {"garbage", {{'G', 'E', 'T', ' ', '/'}}, true},
      {"a wrong reserved byte", {{0x03, 0x01, 0x00, 0x07}}, true},
      {"a TPKT length below 7", {{0x03, 0x00, 0x00, 0x05, 0x02}}, true},
      {"a TPKT length of 0", {{0x03, 0x00, 0x00, 0x00}}, true},
      {"a header beyond its TPKT", {{0x03, 0x00, 0x00, 0x08, 0x30, 0xF0, 0x80, 0x00}}, true},
      {"reassembly beyond its buffer", {oversize}, true},
      {"garbage behind a good DT", {Cat({Dt({0x01}, true), {0x99}})}, true},
      {"garbage before the CC", {{0xFF, 0xFF}}, false},
  };
  std::int32_t index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    held_.clear();
    ASSERT_FALSE(TcpUp(index).empty());
    if (c.connected) Feed(Cc(0x0A), index);
    const std::size_t closedBefore = UpEvents(eClosedError);
    const std::size_t failedBefore = UpEvents(eConnectError);
    const std::size_t disconnectsBefore = Disconnects();
    for (const Bytes& s : c.segments) Feed(s, index);
    EXPECT_TRUE(held_.empty());
    EXPECT_EQ(Disconnects(), disconnectsBefore + 1);
    EXPECT_EQ(UpEvents(eClosedError), closedBefore + (c.connected ? 1 : 0));
    EXPECT_EQ(UpEvents(eConnectError), failedBefore + (c.connected ? 0 : 1));
    EXPECT_EQ(rfc_->Disconnect(index), trl::TRL_ERR_BAD_PARAM);
    ++index;
  }
}

TEST_F(Rfc1006Test, LongTpktWaitsForItsBytes) {
  Connected();
  // A length that the bytes present do not reach yet is no error.
  EXPECT_EQ(Feed({0x03, 0x00, 0x10, 0x00, 0x02, 0xF0, 0x80}), 0u);
  EXPECT_EQ(Disconnects(), 0u);
  EXPECT_EQ(held_.size(), 7u);
}

// --- a peer's connection request ------------------------------------------------------

TEST_F(Rfc1006Test, IncomingRequestIsReportedAndAccepted) {
  bottom_->Raise(Event{kIndex, eConnectReq, {'1', '2', '7', '.', '0', '.', '0', '.', '1'}});
  EXPECT_TRUE(log_->Calls("CallBack").empty());  // nothing went up
  const Bytes cr = Cr(0x09, {0x01, 0x00}, {0x01, 0x22});
  EXPECT_EQ(Feed(cr), cr.size());

  const std::vector<Call> reqs = UpCalls(eConnectReq);
  ASSERT_EQ(reqs.size(), 1u);
  ASSERT_EQ(reqs[0].data.size(), sizeof(Rfc1006ConnReq));
  Rfc1006ConnReq req;
  std::memcpy(&req, reqs[0].data.data(), sizeof req);
  EXPECT_EQ(req.index, kIndex);
  EXPECT_STREQ(req.peerAddress, "127.0.0.1");
  EXPECT_EQ(req.localTsapLength, 2u);
  EXPECT_EQ(Bytes(req.localTsap, req.localTsap + 2), (Bytes{0x01, 0x22}));
  EXPECT_EQ(req.remoteTsapLength, 2u);
  EXPECT_EQ(Bytes(req.remoteTsap, req.remoteTsap + 2), (Bytes{0x01, 0x00}));
  EXPECT_EQ(req.crLength, 22u);
  EXPECT_EQ(Bytes(req.cr, req.cr + 22), cr);
  // Device, the index as station and connection index, rack 1 slot 2.
  const std::uint32_t expected = kDev | (kIndex << 10) | (1u << 17) | (2u << 20) | (kIndex << 25);
  EXPECT_EQ(req.connNr, expected);

  EXPECT_EQ(rfc_->DoFunc(kIndex, RFC1006::kFuncConnectAnswer, nullptr, 0), 0u);
  const Bytes cc = SendsOf("tcp").back().data;
  ASSERT_EQ(cc.size(), 22u);
  EXPECT_EQ(Bytes(cc.begin(), cc.begin() + 8), (Bytes{0x03, 0x00, 0x00, 0x16, 0x11, 0xD0, 0x00, 0x2A}));
  EXPECT_EQ(Bytes(cc.begin() + 10, cc.end()),
            (Bytes{0x00, 0xC0, 0x01, 0x09, 0xC2, 0x02, 0x01, 0x22, 0xC1, 0x02, 0x01, 0x00}));
  // Connected with the smaller TPDU size of the peer.
  const Bytes msg = Pattern(506);
  rfc_->Send(kIndex, msg.data(), static_cast<std::int32_t>(msg.size()), 0);
  EXPECT_EQ(SendsOf("tcp").back().args[1], 4);
  EXPECT_EQ(rfc_->Disconnect(kIndex), 0u);
}

TEST_F(Rfc1006Test, IncomingRequestRefused) {
  bottom_->Raise(Event{kIndex, eConnectReq, {'1', '0', '.', '0', '.', '0', '.', '9'}});
  Feed(Cr(0x0A, {0x01, 0x00}, {0x01, 0x02}));
  ASSERT_EQ(UpEvents(eConnectReq), 1u);
  std::uint8_t refuse = RFC1006::kRefuse;
  EXPECT_EQ(rfc_->DoFunc(kIndex, RFC1006::kFuncConnectAnswer, &refuse, 1), 1u);
  EXPECT_EQ(Disconnects(), 1u);
  EXPECT_TRUE(SendsOf("tcp").empty());
  EXPECT_EQ(rfc_->Disconnect(kIndex), trl::TRL_ERR_BAD_PARAM);
}

TEST_F(Rfc1006Test, IncomingRequestWithAnOverlongTsapIsDropped) {
  bottom_->Raise(Event{kIndex, eConnectReq, {'1'}});
  Feed(Cr(0x0A, Pattern(17), {0x01, 0x02}));
  EXPECT_EQ(UpEvents(eConnectReq), 0u);
  EXPECT_EQ(Disconnects(), 1u);
  // A size code outside 7 to 13 is a protocol error.
  bottom_->Raise(Event{kIndex + 1, eConnectReq, {'1'}});
  held_.clear();
  Feed(Cr(0x0F, {0x01, 0x00}, {0x01, 0x02}), kIndex + 1);
  EXPECT_EQ(UpEvents(eConnectReq), 0u);
  EXPECT_EQ(UpEvents(eConnectError), 1u);
}

TEST_F(Rfc1006Test, DoFuncPassesOtherKindsDown) {
  std::uint8_t b[9] = {};
  EXPECT_EQ(rfc_->DoFunc(kIndex, RFC1006::kFuncNone, b, 9), 9u);
  EXPECT_EQ(rfc_->DoFunc(-1, RFC1006::kFuncConnectAnswer, b, 5), 5u);
  EXPECT_EQ(rfc_->DoFunc(kIndex, 7, b, 6), 6u);
  const std::vector<Call> down = log_->Calls("DoFunc");
  ASSERT_EQ(down.size(), 2u);
  EXPECT_EQ(down[0].args, (std::vector<std::int64_t>{-1, 2, 5}));
  EXPECT_EQ(down[1].args, (std::vector<std::int64_t>{kIndex, 7, 6}));
}

// A lower layer whose worker delivers one last frame while it stops, as
// TCPIP's thread does when the close meets it inside a receive.
class LastFrameLayer : public FakeLayer {
 public:
  using FakeLayer::FakeLayer;
  ~LastFrameLayer() override { Raise(Event{kIndex, eReadOK, Dt({0x42}, true)}); }
};

// The layer above, outside the stack, so that it outlives it.
class Receiver : public CallBackBase {
 public:
  trl::Result CallBack(std::int32_t, std::int32_t event, void* data,
                       std::int32_t length) override {
    if (event != eReadOK) return 0;
    const auto* p = static_cast<const std::uint8_t*>(data);
    messages.emplace_back(p, p + length);
    return length;
  }
  std::vector<Bytes> messages;
};

TEST(Rfc1006Teardown, TheLowerLayersLastCallbackFindsTheLayerWhole) {
  testkit::DeviceTableScope table;
  Receiver above;
  auto* rfc = new RFC1006(kDev);
  auto* below = new LastFrameLayer(kDev, "tcp");
  below->SetSendTakesPieces(true);
  std::unique_ptr<Layer> stack = testkit::LinkStack({rfc, below});
  rfc->pUp = &above;
  below->Raise(Event{kIndex, eConnectOK, {}});
  below->Raise(Event{kIndex, eReadOK, Cc(0x0A)});
  // The layer below ends while RFC1006 is still whole: its last frame is
  // taken and goes up.
  stack.reset();
  EXPECT_EQ(above.messages, (std::vector<Bytes>{{0x42}}));
}

TEST(Rfc1006Alone, WithoutALowerLayer) {
  testkit::DeviceTableScope table;
  RFC1006 rfc(kDev);
  EXPECT_EQ(rfc.m_Kind, eKindRFC1006);
  EXPECT_EQ(rfc.m_IndexCount, 16);
  EXPECT_EQ(rfc.Connect(0), trl::TRL_ERR_BAD_PARAM);
  EXPECT_EQ(rfc.Disconnect(0), trl::TRL_ERR_BAD_PARAM);
  const params::LayerParaList list = RfcRecord({1, 2}, {3, 4});
  EXPECT_EQ(rfc.SetParas(list.data(), list.length()), 724u);
  EXPECT_EQ(rfc.SetParas(list.data(), 0), 0u);
}

}  // namespace
