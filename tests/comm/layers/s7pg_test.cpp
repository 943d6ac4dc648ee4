// S7PG and S7PGPlus between a fake S7 connection layer above and a fake FDL
// layer 3 below: the packets the layer builds (golden bytes), the master
// protocol's connect, windows and confirmations, the slave and PPI modes'
// polls on a manual clock, disconnects, and hostile packets from below.
#include "comm/layers/s7pg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/trace.h"
#include "comm/layers/tsap_blocks.h"
#include "params/layer_para_record.h"
#include "tests/support/fake_layer.h"
#include "tests/support/layer_bytes.h"
#include "tests/support/layer_trio.h"
#include "tests/support/manual_clock.h"
#include "tests/support/trace_capture.h"

using namespace comm;

namespace {

using testkit::Bytes;
using testkit::Cat;
using testkit::TsapPair;
using testkit::Call;
using testkit::CallLog;
using testkit::Event;
using testkit::FakeLayer;

constexpr std::int32_t kDev = 9;
constexpr std::int32_t kIndex = 2;

Bytes Pattern(std::size_t n, std::uint8_t seed = 1) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 3);
  return b;
}

Bytes U32(std::uint32_t v) {
  Bytes b(4);
  bytes::StoreLE32(b.data(), v);
  return b;
}

Bytes Routing(const Bytes& a, const Bytes& b) {
  Bytes r(kRoutingTsapBlockSize, 0);
  r[0] = 1;
  r[1] = static_cast<std::uint8_t>(a.size());
  std::copy(a.begin(), a.end(), r.begin() + 2);
  r[2 + a.size()] = static_cast<std::uint8_t>(b.size());
  std::copy(b.begin(), b.end(), r.begin() + 3 + a.size());
  return r;
}

// The 0x40002 record with one connection type for every index.
params::LayerParaList S7PGRecord(std::uint32_t connType) {
  params::LayerParaList list;
  const auto entries = list.AddRecord(params::kParaIdS7PG, 4, 16);
  for (std::uint32_t i = 0; i < 16; ++i)
    bytes::StoreLE32(params::LayerParaList::Entry(entries, 4, i).data(), connType);
  return list;
}

template <class L>
class S7PGFixture : public ::testing::Test, protected testkit::LayerTrio<L> {
 protected:
  using Trio = testkit::LayerTrio<L>;
  using Trio::bottom_;
  using Trio::log_;
  using Trio::top_;

  S7PGFixture() : Trio(kDev, "l5", "fdl"), s7_(Trio::layer_) {
    top_->SetCallBackReply(eTSAPReq, Bytes(sizeof(TsapPairBlock), 0), 0);
    top_->SetCallBackReply(eFuncReq, Bytes(kRoutingTsapBlockSize, 0), 0);
  }

  std::vector<Call> Sends() const { return Trio::SendsDown(); }
  Bytes LastSend() const { return Trio::LastSentDown(); }

  testkit::Raised From(std::int32_t event, Bytes data = {}, std::int32_t index = kIndex) {
    return Trio::FromBelow(index, event, std::move(data));
  }
  void Packet(const Bytes& p, std::int32_t index = kIndex) { From(eReadOK, p, index); }
  // Layer 3 confirms the last telegram it was given.
  void Written() { From(eWriteOK, LastSend()); }

  // Connect as layer 5 does, with the mode announced before layer 3 is up.
  Bytes ConnectInMode(std::int32_t mode, std::int32_t index = kIndex) {
    EXPECT_EQ(s7_->Connect(index), kPending);
    From(eMsg, {static_cast<std::uint8_t>(mode)}, index);
    const std::size_t before = Sends().size();
    From(eConnectOK, {}, index);
    const auto s = Sends();
    return s.size() > before ? s.back().data : Bytes{};
  }
  // A whole master connect: CR, CC, our SC, the peer's SC with its credit.
  void ConnectMaster(std::uint8_t peerCredit = 7) {
    ConnectInMode(eMaster);
    Packet({0xD0});
    Packet({0x05, peerCredit});
    ASSERT_EQ(s7_->Read(kIndex).state, 2);
  }
  // Ticks the layer up to a bound of its ends and over it: `before` checks
  // what must not have happened one millisecond before it.
  void PassBound(testkit::ManualClock& clock, std::uint32_t ms,
                 const std::function<void()>& before) {
    clock.AdvanceMs(ms - 1);
    s7_->Tick(false);
    before();
    clock.AdvanceMs(1);
    s7_->Tick(false);
  }

  // Our DR out and the peer silent: the lower index is not let go while the
  // DR waits below, however long; once the layer below has written it (or
  // never, unwritten), the DR's bound lets it go. `before` checks what
  // must not have happened one millisecond before that bound.
  void PassDrBound(testkit::ManualClock& clock, bool unwritten, const std::function<void()>& before) {
    const std::size_t releases = Trio::log_->Count("Disconnect");
    if (!unwritten) {
      clock.AdvanceMs(S7PG::kReleaseWaitMs * 3);
      s7_->Tick(false);
      EXPECT_EQ(Trio::log_->Count("Disconnect"), releases) << "the DR still waits below";
      Written();
    }
    PassBound(clock, unwritten ? S7PG::kReleaseWriteWaitMs : S7PG::kReleaseWaitMs, before);
  }

  // The closing checks of a table of ends, once the end was heard: layer 3
  // got as many releases as given (one for each connection it held), the
  // index's counts and state are down to 0 with nothing left unconfirmed,
  // the tick has nothing left to bound, and a later closing event of the
  // index goes up as its own again.
  void ExpectEnded(std::size_t releases) {
    EXPECT_EQ(Trio::log_->Count("Disconnect"), releases) << "released once";
    const auto st = s7_->Read(kIndex);
    EXPECT_EQ(st.useCount, 0);
    EXPECT_EQ(st.connectCount, 0);
    EXPECT_EQ(st.state, 0);
    EXPECT_EQ(st.l4Used, 0);
    EXPECT_FALSE(s7_->WantsTick());
    const std::size_t closed = Trio::UpCount(eClosedOK);
    From(eClosedOK);
    EXPECT_EQ(Trio::UpCount(eClosedOK), closed + 1) << "a later closing event is its own again";
  }

  L* const s7_;
};

using S7PGTest = S7PGFixture<S7PG>;
using S7PGPlusTest = S7PGFixture<S7PGPlus>;

// --- the packets the layer builds ---------------------------------------------------

struct CrCase {
  const char* name;
  std::int32_t connType;     // SetConnParas value, -1 none
  std::int32_t callingTsap;  // -1 none
  Bytes tsaps;               // answer to eTSAPReq
  Bytes routing;             // answer to eFuncReq
  Bytes cr;
};

TEST_F(S7PGTest, ConnectRequestInEveryForm) {
  const Bytes noTsaps(sizeof(TsapPairBlock), 0);
  const Bytes noRouting(kRoutingTsapBlockSize, 0);
  const Bytes tsaps = TsapPair({0x10, 0x11, 0x12}, {0x20, 0x21}, 3, 2);
  const std::vector<CrCase> cases = {
      // Record entry 1 gives connection type byte 2; rack 1 slot 3 gives 0x23.
      {"short, type from the record", -1, -1, noTsaps, noRouting,
       {0xE0, 0x04, 0x00, 0x80, 0x00, 0x02, 0x00, 0x02, 0x02, 0x00, 0x02, 0x23}},
      {"short, type and calling TSAP given", 0x03, 0x0201, noTsaps, noRouting,
       {0xE0, 0x04, 0x00, 0x80, 0x00, 0x02, 0x00, 0x02, 0x01, 0x02, 0x03, 0x23}},
      {"explicit", -1, -1, tsaps, noRouting,
       {0xE0, 0x04, 0x00, 0x80, 0x00, 0x03, 0x00, 0x02, 0x10, 0x11, 0x12, 0x20, 0x21}},
      {"routing", -1, -1, noTsaps, Routing({0xA1, 0xA2}, {0xB1}),
       {0xE0, 0x04, 0x00, 0x80, 0x00, 0x02, 0x01, 0x08, 0x02, 0x00, 0x02, 0x01, 0x02, 0xA1,
        0xA2, 0xB1, 0x02, 0x23}},
      {"explicit and routing", -1, -1, tsaps, Routing({0xA1, 0xA2}, {0xB1}),
       {0xE0, 0x04, 0x00, 0x80, 0x00, 0x03, 0x01, 0x08, 0x10, 0x11, 0x12, 0x02, 0x01, 0x02,
        0xA1, 0xA2, 0xB1, 0x20, 0x21}},
  };
  const auto record = S7PGRecord(1);
  ASSERT_EQ(s7_->SetParas(record.data(), record.length()), S7PG::kRecordSize);
  for (const CrCase& c : cases) {
    SCOPED_TRACE(c.name);
    top_->SetCallBackReply(eTSAPReq, c.tsaps, 0);
    top_->SetCallBackReply(eFuncReq, c.routing, 0);
    s7_->SetConnParas(kIndex, 2, 1, 3, c.connType, c.callingTsap, 0, 0);
    EXPECT_EQ(ConnectInMode(eMaster), c.cr);
    EXPECT_EQ(Sends().back().args[2], 1) << "the CR goes with send flag 1";
    EXPECT_EQ(s7_->Read(kIndex).l4Used, 1);
    s7_->Disconnect(kIndex);
  }
}

TEST_F(S7PGTest, AConnectRequestThatCannotBeBuiltEndsTheConnect) {
  const std::vector<std::pair<const char*, std::pair<Bytes, Bytes>>> cases = {
      {"a TSAP of 17 bytes",
       {TsapPair(Pattern(16), {1, 2}, 17, 2), Bytes(kRoutingTsapBlockSize, 0)}},
      {"routing parts past the block",
       {Bytes(sizeof(TsapPairBlock), 0), [] {
          Bytes r(kRoutingTsapBlockSize, 0);
          r[0] = 1;
          r[1] = 20;
          r[22] = 20;  // b runs past the 32 bytes of parts
          return r;
        }()}},
  };
  // The layer below answers the release at once with its own closing event,
  // as ZVPro does: the layer above still sees one failure only.
  bottom_->RaiseDuring("Disconnect", Event{testkit::kCallIndex, eClosedReqOK, {}});
  for (const auto& [name, answers] : cases) {
    SCOPED_TRACE(name);
    log_->Clear();
    std::uint8_t info[16] = {};
    s7_->SetConnParas(kIndex, 2, 0, 2, -1, -1, reinterpret_cast<std::intptr_t>(info),
                      sizeof info);
    top_->SetCallBackReply(eTSAPReq, answers.first, 0);
    top_->SetCallBackReply(eFuncReq, answers.second, 0);
    EXPECT_TRUE(ConnectInMode(eMaster).empty()) << "no CR is built";
    EXPECT_EQ(UpCount(eConnectError), 1u);
    EXPECT_EQ(Ups().size(), 3u) << "eTSAPReq, eFuncReq and the failure";
    EXPECT_EQ(info[0], 0x30);
    EXPECT_EQ(log_->Count("Disconnect"), 1u);
    const auto st = s7_->Read(kIndex);
    EXPECT_EQ(st.connectCount, 0);
    EXPECT_EQ(st.l4Used, 0);
  }
}

TEST_F(S7PGTest, SlaveConnectPacketWithInformationAndRouting) {
  std::uint8_t info[16] = {0, 0, 0, 0, 0, 0, 0x61, 0x62, 0x63, 0x64};
  s7_->SetConnParas(kIndex, 2, 0, 2, -1, -1, reinterpret_cast<std::intptr_t>(info), 10);
  EXPECT_EQ(ConnectInMode(eSlave),
            (Bytes{0x57, 0x00, 0x00, 0x00, 0x05, 0x89, 0x03, 0x81, 0x62, 0x61, 0x64, 0x63, 0x00,
                   0x02, 0x00, 0x02, 0x01, 0x00, 0x01, 0x02}));
  EXPECT_EQ(s7_->Read(kIndex).state, 1);
  s7_->Disconnect(kIndex);

  top_->SetCallBackReply(eFuncReq, Routing({0xA1}, {0xB1, 0xB2}), 0);
  s7_->SetConnParas(kIndex, 2, 0, 2, -1, -1, 0, 0);
  EXPECT_EQ(ConnectInMode(eSlavePPIAdvanced),
            (Bytes{0x57, 0x00, 0x00, 0x00, 0x05, 0x89, 0x03, 0x81, 0x00, 0x01, 0x80, 0x00, 0x00,
                   0x02, 0x01, 0x05, 0x01, 0x00, 0x01, 0x02, 0xA1, 0xB1, 0xB2}));
}

// --- mode 0: the master protocol --------------------------------------------------

TEST_F(S7PGTest, MasterConnectGoesUpOnlyWithThePeersSC) {
  ConnectInMode(eMaster);
  EXPECT_EQ(UpCount(eConnectOK), 0u);
  Packet({0xD0, 0x00, 0x01});
  EXPECT_EQ(LastSend(), (Bytes{0x05, 0x07}));
  EXPECT_EQ(UpCount(eConnectOK), 0u);
  Packet({0x05, 0x07});
  EXPECT_EQ(UpCount(eConnectOK), 1u);
  const auto st = s7_->Read(kIndex);
  EXPECT_EQ(st.state, 2);
  EXPECT_EQ(st.useCount, 1);
  EXPECT_EQ(st.window, 7);
  EXPECT_EQ(st.l4Used, 0);
}

TEST_F(S7PGTest, FiveHundredBytesLeaveInThreeFragmentsAndWaitForTheB0) {
  ConnectMaster();
  const Bytes msg = Pattern(500);
  const std::size_t before = Sends().size();
  EXPECT_EQ(s7_->Send(kIndex, msg.data(), 500, 0), 0u);
  const auto sends = Sends();
  ASSERT_EQ(sends.size(), before + 3);
  EXPECT_EQ(sends[before].data, Cat({{0xF0, 0x00}, Bytes(msg.begin(), msg.begin() + 240)}));
  EXPECT_EQ(sends[before + 1].data,
            Cat({{0xF0, 0x01}, Bytes(msg.begin() + 240, msg.begin() + 480)}));
  EXPECT_EQ(sends[before + 2].data, Cat({{0xF1, 0x02}, Bytes(msg.begin() + 480, msg.end())}));
  EXPECT_EQ(s7_->Read(kIndex).l4Used, 1);
  // Layer 3's confirmations of the fragments change nothing.
  for (std::size_t i = before; i < before + 3; ++i) From(eWriteOK, sends[i].data);
  EXPECT_EQ(s7_->Read(kIndex).l4Used, 1);
  EXPECT_EQ(UpCount(eWriteOK), 0u);

  // A second message waits behind the unconfirmed one.
  EXPECT_EQ(s7_->Send(kIndex, msg.data(), 10, 0), 0u);
  EXPECT_EQ(Sends().size(), before + 3);
  Packet({0xB0, 0x07, 0x02});
  EXPECT_EQ(UpCount(eWriteOK), 1u);
  EXPECT_EQ(LastSend(), Cat({{0xF1, 0x03}, Bytes(msg.begin(), msg.begin() + 10)}));
}

TEST_F(S7PGTest, WindowOneSendsEachFragmentAfterTheLastWasConfirmed) {
  ConnectMaster(1);
  EXPECT_EQ(s7_->Read(kIndex).window, 1);
  const Bytes msg = Pattern(500);
  const std::size_t before = Sends().size();
  s7_->Send(kIndex, msg.data(), 500, 0);
  EXPECT_EQ(Sends().size(), before + 1);
  EXPECT_EQ(LastSend()[0], 0xF0);
  Packet({0x05, 0x01});
  EXPECT_EQ(Sends().size(), before + 2);
  EXPECT_EQ(LastSend()[0], 0xF0);
  EXPECT_EQ(LastSend()[1], 0x01);
  Packet({0x05, 0x01});
  EXPECT_EQ(LastSend()[0], 0xF1);
  EXPECT_EQ(UpCount(eWriteOK), 0u);
  Packet({0xB0, 0x01, 0x02});
  EXPECT_EQ(UpCount(eWriteOK), 1u);
}

TEST_F(S7PGTest, SequenceByteGoesOnWithOneAfter255) {
  ConnectMaster();
  const Bytes msg = Pattern(4);
  for (int i = 0; i < 256; ++i) {
    s7_->Send(kIndex, msg.data(), 4, 0);
    Packet({0xB0, 0x07, LastSend()[1]});
  }
  s7_->Send(kIndex, msg.data(), 4, 0);
  EXPECT_EQ(LastSend()[1], 0x01) << "sequence bytes ran 0..255, then 1";
}

TEST_F(S7PGTest, ReceivedMessageGoesUpOnlyAfterItsB0IsWritten) {
  ConnectMaster();
  const Bytes msg = Pattern(300);
  const std::size_t before = Sends().size();
  Packet(Cat({{0xF0, 0x00}, Bytes(msg.begin(), msg.begin() + 240)}));
  ASSERT_EQ(Sends().size(), before + 1);
  EXPECT_TRUE(Sends().back().data.empty()) << "own credit 7: an empty send";
  Packet(Cat({{0xF1, 0x01}, Bytes(msg.begin() + 240, msg.end())}));
  EXPECT_EQ(LastSend(), (Bytes{0xB0, 0x07, 0x01}));
  EXPECT_EQ(UpCount(eReadOK), 0u);
  Written();
  ASSERT_EQ(UpCount(eReadOK), 1u);
  EXPECT_EQ(Ups().back().data, msg);
}

// Old packets repeated by the adapter: a data packet taken before goes
// nowhere and gets no B0 (the last F1 again gets its B0 again, and nothing
// more), and a B0 confirms only the packet it names; the packets in turn go
// through, sequence 255 followed by 1.
TEST_F(S7PGTest, DataTakenBeforeAndAcknowledgementsOfOtherPacketsAreDropped) {
  ConnectMaster();
  const Bytes first = Pattern(4), second = Pattern(6);
  Packet(Cat({{0xF1, 0x00}, first}));
  Written();
  ASSERT_EQ(UpCount(eReadOK), 1u);
  s7_->Send(kIndex, first.data(), 4, 0);
  ASSERT_EQ(LastSend(), Cat({{0xF1, 0x00}, first}));
  const std::size_t sent = Sends().size();
  for (const Bytes& old : {Cat({{0xF0, 0xF0}, first}), Bytes{0xB0, 0x07, 0x05}, Bytes{0xB0, 0x07}})
    Packet(old);
  EXPECT_EQ(Sends().size(), sent) << "no B0 for a packet dropped";
  Packet(Cat({{0xF1, 0x00}, first}));
  ASSERT_EQ(Sends().size(), sent + 1);
  EXPECT_EQ(LastSend(), (Bytes{0xB0, 0x07, 0x00})) << "the last F1 again: its B0 again";
  Written();
  EXPECT_EQ(UpCount(eReadOK), 1u);
  EXPECT_EQ(UpCount(eWriteOK), 0u);
  EXPECT_EQ(s7_->Read(kIndex).l4Used, 1);
  Packet({0xB0, 0x07, 0x00});
  EXPECT_EQ(UpCount(eWriteOK), 1u);
  Packet(Cat({{0xF1, 0x01}, second}));
  Written();
  ASSERT_EQ(UpCount(eReadOK), 2u);
  EXPECT_EQ(Ups().back().data, second);
  for (int sequence = 2; sequence <= 0x100; ++sequence) {
    const std::uint8_t byte = static_cast<std::uint8_t>(sequence == 0x100 ? 1 : sequence);
    Packet(Cat({{0xF1, byte}, first}));
    Written();
  }
  EXPECT_EQ(UpCount(eReadOK), 2u + 255u);
}

// Peers number their data packets from whatever byte they start a
// connection with and go on after 255 at 0 or at 1. Every packet in turn
// goes up, past the wrap and on the next connection; the last packet again
// (its B0 lost) gets its B0 again and goes nowhere; an older one goes
// nowhere and gets no B0.
TEST_F(S7PGTest, EveryWayAPeerNumbersItsPacketsIsTakenAndRepeatsAreDropped) {
  struct Case {
    const char* name;
    std::uint8_t first;
    std::uint8_t after255;
  };
  const Case cases[] = {{"from 0, on to 1", 0, 1},     {"from 1, on to 1", 1, 1},
                        {"from 0, on to 0", 0, 0},     {"from 1, on to 0", 1, 0},
                        {"from 200, on to 0", 200, 0}, {"from 255, on to 1", 255, 1},
                        {"from 255, on to 0", 255, 0}};
  constexpr int kPackets = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectMaster();
    std::vector<std::uint8_t> taken;
    std::uint8_t byte = c.first;
    for (int i = 0; i < kPackets; ++i) {
      log_->Clear();  // each packet's calls alone: the checks stay short
      const Bytes data = Pattern(3, static_cast<std::uint8_t>(i));
      Packet(Cat({{0xF1, byte}, data}));
      ASSERT_EQ(this->SentDown(), (std::vector<Bytes>{{0xB0, 0x07, byte}})) << i;
      Written();
      ASSERT_EQ(UpCount(eReadOK), 1u) << i;
      ASSERT_EQ(Ups(eReadOK).back().data, data) << i;
      taken.push_back(byte);
      for (std::size_t back : {2u, 8u, 200u}) {
        if (back <= taken.size()) Packet(Cat({{0xF1, taken[taken.size() - back]}, data}));
      }
      ASSERT_EQ(this->SentDown().size(), 1u) << "no B0 for an older one, " << i;
      Packet(Cat({{0xF1, byte}, data}));
      ASSERT_EQ(this->SentDown(), (std::vector<Bytes>{{0xB0, 0x07, byte}, {0xB0, 0x07, byte}}))
          << "the last again: its B0 again, " << i;
      Written();
      ASSERT_EQ(UpCount(eReadOK), 1u) << i;
      ASSERT_EQ(UpCount(eReadError), 0u) << i;
      byte = byte == 0xFF ? c.after255 : static_cast<std::uint8_t>(byte + 1);
    }
    ASSERT_EQ(s7_->Disconnect(kIndex), kPending);
  }
}

// A data packet ahead of the next one (packets lost between) ends the
// connection as a lost link does: a DR to the peer on the lower index, no
// send taken from above, and on the peer's DC the lower index released and
// eReadError up; nothing of the message up. As far on as the credit we gave
// it is ahead; further on it is an old packet again, and the connection
// stays.
TEST_F(S7PGTest, ADataPacketAheadOfTheNextEndsTheConnection) {
  struct Case {
    const char* name;
    Bytes taken;         // data packets taken, in turn
    std::uint8_t byte;   // the packet that follows
    bool closes;
    const char* line;    // traced at the event level
  };
  const Case cases[] = {
      {"one lost", {0x00}, 0x02, true, "data packet 2 is ahead of 1 expected, packets lost: closing"},
      {"six lost", {0x10, 0x11}, 0x18, true, "data packet 24 is ahead of 18 expected"},
      {"seven on: an old one", {0x10, 0x11}, 0x19, false,
       "data packet 25 repeats one taken, 18 expected: dropped"},
      {"past 255, before the wrap shows", {0xFE, 0xFF}, 0x02, true,
       "data packet 2 is ahead of 0 or 1 expected"},
      {"past 255 into 0 and 1", {0xFE}, 0x00, true, "data packet 0 is ahead of 255 expected"},
      {"inside a message", {0x05}, 0x07, true, "data packet 7 is ahead of 6 expected"},
      {"the last again", {0x30, 0x31}, 0x31, false,
       "data packet 49 repeats one taken, 50 expected: dropped"},
  };
  bottom_->RaiseDuring("Disconnect", Event{testkit::kCallIndex, eClosedOK, {}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TraceCapture capture(0xFFFFFFFF, trace::kModS7PG, trace::kLevelEvent);
    ASSERT_TRUE(capture.On());
    ConnectMaster();
    const std::size_t upsBefore = UpCount(eReadOK);
    const std::size_t errorsBefore = UpCount(eReadError);
    const std::size_t releasesBefore = log_->Count("Disconnect");
    for (std::uint8_t b : c.taken) Packet(Cat({{0xF0}, {b}, Pattern(240)}));
    const std::size_t sends = Sends().size();
    Packet(Cat({{0xF1}, {c.byte}, Pattern(4)}));
    const auto after = Sends();
    for (std::size_t i = sends; i < after.size(); ++i)
      EXPECT_TRUE(after[i].data.empty() || after[i].data[0] != 0xB0) << "no B0";
    EXPECT_EQ(UpCount(eReadOK), upsBefore);
    const std::vector<std::string> lines = capture.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(c.line) != std::string::npos; }))
        << c.line;
    if (c.closes) {
      EXPECT_EQ(LastSend(), (Bytes{0x80})) << "a DR while the lower index stands";
      EXPECT_EQ(log_->Count("Disconnect"), releasesBefore);
      EXPECT_EQ(UpCount(eReadError), errorsBefore);
      EXPECT_EQ(s7_->Send(kIndex, c.taken.data(), 1, 0), trl::TRL40_NOT_CONNECTED);
      const std::size_t withDr = Sends().size();
      Packet(Cat({{0xF1, static_cast<std::uint8_t>(c.byte + 1)}, Pattern(4)}));
      EXPECT_EQ(Sends().size(), withDr) << "nothing more on the ending connection";
      Packet({0xC0});
      EXPECT_EQ(UpCount(eReadError), errorsBefore + 1);
      EXPECT_GT(log_->Count("Disconnect"), releasesBefore) << "the lower index released";
      EXPECT_EQ(s7_->Read(kIndex).useCount, 0);
      EXPECT_EQ(s7_->Read(kIndex).state, 0);
    } else {
      EXPECT_EQ(UpCount(eReadError), errorsBefore);
      EXPECT_EQ(s7_->Read(kIndex).state, 2);
      ASSERT_EQ(s7_->Disconnect(kIndex), kPending);
    }
  }
}

// A failure found here (a packet ahead of the next) ends the connection on
// both sides: a DR goes down while the lower index stands (sends from above
// are refused from then on); the peer's DC lets the lower index go, its own
// DR crossing ours is answered with a DC and the index goes once that is
// written; a DR that cannot go lets it go at once; a silent peer, 2 s after
// the DR was written, and a layer below that never writes it, 15 s after it
// was handed down. The failure goes up once the layer below has let the
// index go, so that a connect made on hearing of it finds the index free
// below: on the closing event that answers the release, at once when the
// release is not pending, and when the release stays unanswered 2 s after
// it. One failure event, no closing event besides it, one DR.
TEST_F(S7PGTest, AFailureFoundHereEndsTheConnectionOnBothSides) {
  struct Case {
    const char* name;
    Bytes answer;         // the peer's answer to our DR (none: silent)
    bool drFails;         // the DR's send raises a write error below
    trl::Result release;  // the lower Disconnect's result
    bool answersInside;   // its closing event comes during the call
    bool answersLater;    // its closing event comes afterwards
    bool drUnwritten = false;  // the layer below never confirms the DR
  };
  const Case cases[] = {
      {"DC, closing event later", {0xC0}, false, kPending, false, true},
      {"DC, closing event inside the call", {0xC0}, false, kPending, true, false},
      {"DC, nothing pending", {0xC0}, false, 0, false, false},
      {"DC, release never answered", {0xC0}, false, kPending, false, false},
      {"DR crossing ours, closing event later", {0x80}, false, kPending, false, true},
      {"DR crossing ours, nothing pending", {0x80}, false, 0, false, false},
      {"peer silent, closing event later", {}, false, kPending, false, true},
      {"peer silent, release never answered", {}, false, kPending, false, false},
      {"the DR never written, closing event later", {}, false, kPending, false, true, true},
      {"the DR cannot go", {}, true, 0, false, false},
  };
  testkit::ManualClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool crossing = c.answer == Bytes{0x80};
    const bool silent = c.answer.empty() && !c.drFails;
    const bool neverAnswered = c.release == kPending && !c.answersInside && !c.answersLater;
    bottom_->SetResult("Disconnect", c.release);
    bottom_->ClearRaiseDuring("Disconnect");
    if (c.answersInside)
      bottom_->RaiseDuring("Disconnect", Event{testkit::kCallIndex, eClosedOK, {}});
    ConnectMaster();
    const std::size_t errors = UpCount(eReadError);
    const std::size_t closed = UpCount(eClosedOK);
    const std::size_t releases = log_->Count("Disconnect");
    Packet(Cat({{0xF0, 0x00}, Pattern(240)}));
    const std::size_t sends = Sends().size();
    if (c.drFails) bottom_->RaiseDuring("Send", Event{testkit::kCallIndex, eWriteError, {}});
    Packet(Cat({{0xF1, 0x02}, Pattern(4)}));
    bottom_->ClearRaiseDuring("Send");
    ASSERT_EQ(Sends().size(), sends + 1);
    EXPECT_EQ(LastSend(), (Bytes{0x80})) << "the DR, on the index still standing";
    if (!c.drFails) {
      EXPECT_EQ(log_->Count("Disconnect"), releases) << "not released before the peer's answer";
      EXPECT_EQ(UpCount(eReadError), errors);
      const Bytes msg = Pattern(4);
      EXPECT_EQ(s7_->Send(kIndex, msg.data(), 4, 0), trl::TRL40_NOT_CONNECTED);
      EXPECT_EQ(s7_->Send(kIndex, nullptr, 0, 0), trl::TRL40_NOT_CONNECTED);
    }
    if (!c.answer.empty()) Packet(c.answer);
    if (crossing) {
      ASSERT_EQ(Sends().size(), sends + 2);
      EXPECT_EQ(LastSend(), (Bytes{0xC0})) << "the crossing DR answered";
      EXPECT_EQ(log_->Count("Disconnect"), releases) << "not released before the DC is written";
      Written();
    }
    if (silent) {
      PassDrBound(clock, c.drUnwritten, [&] {
        EXPECT_EQ(log_->Count("Disconnect"), releases) << "not before its time";
      });
    }
    EXPECT_EQ(log_->Count("Disconnect"), releases + 1) << "released";
    if (c.answersLater) {
      EXPECT_EQ(UpCount(eReadError), errors) << "not before the release is answered";
      From(eClosedOK);
    }
    if (neverAnswered) {
      PassBound(clock, S7PG::kReleaseAnswerWaitMs, [&] {
        EXPECT_EQ(UpCount(eReadError), errors) << "the release has its time";
      });
    }
    EXPECT_EQ(UpCount(eReadError), errors + 1);
    EXPECT_EQ(UpCount(eClosedOK), closed) << "one closing event for one failure";
    EXPECT_EQ(Sends().size(), sends + (crossing ? 2u : 1u)) << "one DR, a DC only for a DR";
    ExpectEnded(releases + 1);
  }
}

// After the failure went up without the release's answer, the index is
// connected anew: the old connection's DC, and the closing event of a
// layer below that keeps a released index from new connects, reach the new
// one only as what they are. A DC without a DR of ours ends nothing; a DR
// of ours still gets its DC's release.
TEST_F(S7PGTest, ALateDcEndsNoConnectionMadeSince) {
  testkit::ManualClock clock;
  bottom_->SetResult("Disconnect", kPending);
  ConnectMaster();
  Packet(Cat({{0xF0, 0x00}, Pattern(240)}));
  Packet(Cat({{0xF1, 0x02}, Pattern(4)}));
  ASSERT_EQ(LastSend(), (Bytes{0x80}));
  Written();
  clock.AdvanceMs(S7PG::kReleaseWaitMs);
  s7_->Tick(false);
  clock.AdvanceMs(S7PG::kReleaseAnswerWaitMs);
  s7_->Tick(false);
  ASSERT_EQ(UpCount(eReadError), 1u);
  const std::size_t releases = log_->Count("Disconnect");
  // The new connect, its CR out: the old DC comes.
  ConnectInMode(eMaster);
  Packet({0xC0});
  EXPECT_EQ(log_->Count("Disconnect"), releases) << "the CR's connect stands";
  Packet({0xD0});
  Packet({0x05, 0x07});
  ASSERT_EQ(s7_->Read(kIndex).state, 2);
  Packet({0xC0});
  EXPECT_EQ(log_->Count("Disconnect"), releases) << "the connection stands";
  EXPECT_EQ(s7_->Read(kIndex).state, 2);
  const Bytes msg = Pattern(4);
  EXPECT_EQ(s7_->Send(kIndex, msg.data(), 4, 0), 0u);
  // Our own DR's DC still lets the index go.
  Packet({0xB0, 0x07, 0x00});
  ASSERT_EQ(s7_->Disconnect(kIndex), kPending);
  ASSERT_EQ(LastSend(), (Bytes{0x80}));
  Packet({0xC0});
  EXPECT_EQ(log_->Count("Disconnect"), releases + 1);
  EXPECT_EQ(UpCount(eReadError), 1u);
}

// After 255 a peer goes on at 0 or at 1, and holds to that: at a later wrap
// the byte it showed is its next packet, and the other byte (where the
// packets between are not simply lost) goes against it: the connection ends
// as on a loss (DR, then eReadError on the DC), traced with both bytes;
// never dropped as a repeat, which would leave the peer waiting for its B0.
TEST_F(S7PGTest, AByteAgainstTheWrapThePeerShowedEndsTheConnection) {
  bottom_->RaiseDuring("Disconnect", Event{testkit::kCallIndex, eClosedOK, {}});
  struct Case {
    const char* name;
    std::uint8_t after255;  // shown at the first wrap
    std::uint8_t last;      // the last packet taken before the second wrap
    std::uint8_t byte;      // the packet that follows it
    const char* line;       // traced at the event level; null: taken
  };
  const Case cases[] = {
      {"on to 1, then 1", 1, 0xFF, 1, nullptr},
      {"on to 0, then 0", 0, 0xFF, 0, nullptr},
      {"on to 1, then 0", 1, 0xFF, 0,
       "data packet 0 where 1 expected, against the peer's going on at 1 after 255: closing"},
      {"on to 1, 255 lost, then 0", 1, 0xFE, 0,
       "data packet 0 where 255 expected, against the peer's going on at 1 after 255"},
      {"on to 0, then 1", 0, 0xFF, 1,
       "data packet 1 where 0 expected, against the peer's going on at 0 after 255: closing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TraceCapture capture(0xFFFFFFFF, trace::kModS7PG, trace::kLevelEvent);
    ASSERT_TRUE(capture.On());
    ConnectMaster();
    const std::size_t errors = UpCount(eReadError);
    std::uint8_t byte = 0xFF;
    for (bool wrapped = false;;) {
      Packet(Cat({{0xF1, byte}, Pattern(2)}));
      Written();
      if (wrapped && byte == c.last) break;
      wrapped = wrapped || byte == 0xFF;
      byte = byte == 0xFF ? c.after255 : static_cast<std::uint8_t>(byte + 1);
    }
    const std::size_t ups = UpCount(eReadOK);
    const std::size_t sends = Sends().size();
    Packet(Cat({{0xF1, c.byte}, Pattern(2)}));
    Written();
    if (c.line == nullptr) {
      EXPECT_EQ(UpCount(eReadOK), ups + 1);
      EXPECT_EQ(UpCount(eReadError), errors);
      ASSERT_EQ(s7_->Disconnect(kIndex), kPending);
      continue;
    }
    EXPECT_EQ(UpCount(eReadOK), ups);
    ASSERT_EQ(Sends().size(), sends + 1) << "no B0";
    EXPECT_EQ(LastSend(), (Bytes{0x80}));
    Packet({0xC0});
    EXPECT_EQ(UpCount(eReadError), errors + 1);
    EXPECT_EQ(s7_->Read(kIndex).state, 0);
    const std::vector<std::string> lines = capture.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(c.line) != std::string::npos; }))
        << c.line;
  }
}

// A read answer of n data bytes: header 12, parameters 2, data 4 + n.
Bytes ReadAnswer(std::size_t n) {
  const auto data = static_cast<std::uint16_t>(4 + n);
  const auto bits = static_cast<std::uint16_t>(8 * n);
  return Cat({{0x32, 0x03, 0x00, 0x00, 0x12, 0x34, 0x00, 0x02, static_cast<std::uint8_t>(data >> 8),
               static_cast<std::uint8_t>(data), 0x00, 0x00, 0x04, 0x01, 0xFF, 0x04,
               static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)},
              Pattern(n)});
}

// A peer's packet 1 after its first 255 reads as a wrap to 1, and so does
// the 1 of a peer going on at 0 that lost its 0. On a connection that
// carries S7 messages (ours are), the message that packet belongs to goes
// up only whole, as many bytes as its header counts; else the connection
// ends as on a loss (a DR, no B0, nothing up, eReadError on the DC) rather
// than a tail going up as an answer or a cut message waiting for ever. A
// conforming peer's whole messages there go up as they came, and so does
// what a connection of another kind carries.
TEST_F(S7PGTest, AMessageAcrossTheFirstWrapReadAsOneGoesUpOnlyWhole) {
  bottom_->RaiseDuring("Disconnect", Event{testkit::kCallIndex, eClosedOK, {}});
  struct Fragment {
    std::uint8_t code;
    std::uint8_t byte;
    Bytes data;
  };
  const Bytes a300 = ReadAnswer(300), a500 = ReadAnswer(500), a250 = ReadAnswer(250);
  const Bytes a8 = ReadAnswer(8), b8 = ReadAnswer(9);
  const Bytes job = {0x32, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0xF0, 0x00};
  const auto part = [](const Bytes& b, std::size_t from, std::size_t to) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
                 b.begin() + static_cast<std::ptrdiff_t>(std::min(to, b.size())));
  };
  struct Case {
    const char* name;
    bool s7;                       // the connection carries S7 messages
    std::vector<Fragment> packets; // after a whole message at 254
    std::vector<Bytes> up;         // the messages that go up
    bool closes;
  };
  const Case cases[] = {
      {"one packet at 1", true, {{0xF1, 0xFF, a8}, {0xF1, 0x01, b8}}, {a8, b8}, false},
      {"over the wrap to 1", true,
       {{0xF0, 0xFF, part(a300, 0, 240)}, {0xF1, 0x01, part(a300, 240, 400)}}, {a300}, false},
      {"from the wrap to 1", true,
       {{0xF1, 0xFF, a8}, {0xF0, 0x01, part(a300, 0, 240)}, {0xF1, 0x02, part(a300, 240, 400)}},
       {a8, a300}, false},
      {"over the wrap to 0", true,
       {{0xF0, 0xFF, part(a300, 0, 240)}, {0xF1, 0x00, part(a300, 240, 400)}}, {a300}, false},
      {"0 lost: a 7-byte tail", true,
       {{0xF1, 0xFF, a8}, {0xF1, 0x01, part(ReadAnswer(229), 240, 300)}}, {a8}, true},
      {"0 lost: an 11-byte tail", true,
       {{0xF1, 0xFF, a8}, {0xF1, 0x01, part(ReadAnswer(233), 240, 300)}}, {a8}, true},
      {"0 lost: the middle of three", true,
       {{0xF0, 0xFF, part(a500, 0, 240)}, {0xF1, 0x01, part(a500, 480, 600)}}, {}, true},
      {"0 lost: the last, the next message joined on", true,
       {{0xF0, 0xFF, part(a250, 0, 240)}, {0xF1, 0x01, ReadAnswer(40)}}, {}, true},
      {"0 lost: a tail on a connection of another kind", false,
       {{0xF1, 0xFF, Pattern(3)}, {0xF1, 0x01, Pattern(7)}}, {Pattern(3), Pattern(7)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectMaster();
    const Bytes ours = c.s7 ? job : Pattern(5);
    ASSERT_EQ(s7_->Send(kIndex, ours.data(), static_cast<std::int32_t>(ours.size()), 0), 0);
    Packet({0xB0, 0x07, LastSend()[1]});
    Packet(Cat({{0xF1, 0xFE}, a8}));
    Written();
    const std::size_t ups = UpCount(eReadOK);
    const std::size_t errors = UpCount(eReadError);
    for (const Fragment& f : c.packets) {
      Packet(Cat({{f.code, f.byte}, f.data}));
      if (LastSend().size() == 3 && LastSend()[0] == 0xB0) Written();
    }
    const auto got = Ups(eReadOK);
    EXPECT_EQ(got.size(), ups + c.up.size());
    for (std::size_t i = 0; i < c.up.size() && ups + i < got.size(); ++i)
      EXPECT_EQ(got[ups + i].data, c.up[i]) << i;
    if (!c.closes) {
      EXPECT_EQ(UpCount(eReadError), errors);
      EXPECT_EQ(s7_->Read(kIndex).state, 2);
      ASSERT_EQ(s7_->Disconnect(kIndex), kPending);
      continue;
    }
    EXPECT_EQ(LastSend(), (Bytes{0x80})) << "a DR, no B0";
    EXPECT_EQ(UpCount(eReadError), errors);
    Packet({0xC0});
    EXPECT_EQ(UpCount(eReadError), errors + 1);
    EXPECT_EQ(s7_->Read(kIndex).state, 0);
  }
}

// A serial line's block check passes a lost 0x00 byte: an S7 answer that
// holds fewer bytes than its header counts is not passed up as whole.
TEST_F(S7PGTest, AnS7AnswerShorterThanItsHeaderSaysDoesNotGoUp) {
  ConnectMaster();
  // Read answer: header of 12, parameter 2, data 12 (8 flag bytes).
  const Bytes whole = {0x32, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x02, 0x00, 0x0C, 0x00, 0x00,
                       0x04, 0x01, 0xFF, 0x04, 0x00, 0x40, 0x44, 0x45, 0x46, 0x00, 0x48,
                       0x49, 0x4A, 0x4B};
  Bytes cut = whole;
  cut.erase(cut.begin() + 21);  // the 0x00 among the flag bytes
  Packet(Cat({{0xF1, 0x00}, cut}));
  Written();
  EXPECT_EQ(UpCount(eReadOK), 0u);
  // A job-level header (10 bytes) cut inside its own header.
  Packet({0xF1, 0x01, 0x32, 0x01, 0x00, 0x00, 0x05, 0x00, 0x00, 0x08});
  Written();
  EXPECT_EQ(UpCount(eReadOK), 0u);
  Packet(Cat({{0xF1, 0x02}, whole}));
  Written();
  ASSERT_EQ(UpCount(eReadOK), 1u);
  EXPECT_EQ(Ups().back().data, whole);
}

// The peer ends a connection itself with its DR, on a connection that
// stands or crossing the caller's disconnect (our DR out): it gets our DC,
// the lower index goes once that DC is written, and the layer above hears
// of the end (eClosedReqOK, which also answers a disconnect of the caller's)
// only once the layer below has let the index go: on the closing event that
// answers the release, at once when the release is not pending, 2 s after
// it at the latest. A DC that cannot be written lets the index go at once;
// one that is never confirmed, 15 s after it was handed down. One release below, one
// closing event up, whatever else the peer sends after.
TEST_F(S7PGTest, APeersDrReleasesTheLowerIndexBeforeTheCallerHears) {
  struct Case {
    const char* name;
    bool crossing;        // the caller's disconnect (our DR) went first
    bool callerLater;     // the caller disconnects while the release runs
    trl::Result release;  // the lower Disconnect's result
    bool answersInside;   // its closing event comes during the call
    bool answersLater;    // its closing event comes afterwards
    bool dcFails;         // the DC's send raises a write error below
    bool dcUnconfirmed;   // the layer below never confirms the DC
  };
  const Case cases[] = {
      {"standing, closing event later", false, false, kPending, false, true, false, false},
      {"standing, closing event inside the call", false, false, kPending, true, false, false, false},
      {"standing, nothing pending", false, false, 0, false, false, false, false},
      {"standing, release never answered", false, false, kPending, false, false, false, false},
      {"standing, the caller disconnects meanwhile", false, true, kPending, false, true, false,
       false},
      {"standing, the DC cannot go", false, false, kPending, false, true, true, false},
      {"standing, the DC never confirmed", false, false, kPending, false, true, false, true},
      {"crossing ours, closing event later", true, false, kPending, false, true, false, false},
      {"crossing ours, nothing pending", true, false, 0, false, false, false, false},
      {"crossing ours, release never answered", true, false, kPending, false, false, false, false},
  };
  testkit::ManualClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool neverAnswered = c.release == kPending && !c.answersInside && !c.answersLater;
    bottom_->SetResult("Disconnect", c.release);
    bottom_->ClearRaiseDuring("Disconnect");
    if (c.answersInside)
      bottom_->RaiseDuring("Disconnect", Event{testkit::kCallIndex, eClosedOK, {}});
    ConnectMaster();
    const std::size_t ended = UpCount(eClosedReqOK);
    const std::size_t closed = UpCount(eClosedOK);
    const std::size_t releases = log_->Count("Disconnect");
    const std::size_t sends = Sends().size();
    if (c.crossing) {
      ASSERT_EQ(s7_->Disconnect(kIndex), kPending);
      ASSERT_EQ(LastSend(), (Bytes{0x80}));
    }
    if (c.dcFails) bottom_->RaiseDuring("Send", Event{testkit::kCallIndex, eWriteError, {}});
    Packet({0x80});
    bottom_->ClearRaiseDuring("Send");
    ASSERT_EQ(Sends().size(), sends + (c.crossing ? 2u : 1u));
    EXPECT_EQ(LastSend(), (Bytes{0xC0})) << "the peer's DR answered";
    if (!c.dcFails) {
      EXPECT_EQ(log_->Count("Disconnect"), releases) << "not released before the DC is written";
      EXPECT_EQ(UpCount(eClosedReqOK), ended);
      const Bytes msg = Pattern(4);
      EXPECT_EQ(s7_->Send(kIndex, msg.data(), 4, 0), trl::TRL40_NOT_CONNECTED);
      if (c.dcUnconfirmed) {
        PassBound(clock, S7PG::kReleaseWriteWaitMs, [&] {
          EXPECT_EQ(log_->Count("Disconnect"), releases) << "the DC has its time";
        });
      } else {
        Written();
      }
    }
    EXPECT_EQ(log_->Count("Disconnect"), releases + 1) << "released";
    if (c.callerLater) {
      EXPECT_EQ(s7_->Disconnect(kIndex), kPending) << "answered by the release";
      EXPECT_EQ(log_->Count("Disconnect"), releases + 1);
    }
    if (c.answersLater) {
      EXPECT_EQ(UpCount(eClosedReqOK), ended) << "not before the release is answered";
      From(eClosedOK);
    }
    if (neverAnswered) {
      PassBound(clock, S7PG::kReleaseAnswerWaitMs, [&] {
        EXPECT_EQ(UpCount(eClosedReqOK), ended) << "the release has its time";
      });
    }
    EXPECT_EQ(UpCount(eClosedReqOK), ended + 1);
    EXPECT_EQ(UpCount(eClosedOK), closed) << "one closing event for one end";
    // The peer's DC for our DR, or its DR again, ends nothing more.
    Packet({0xC0});
    Packet({0x80});
    EXPECT_EQ(UpCount(eClosedReqOK), ended + 1);
    ExpectEnded(releases + 1);
  }
}

// The caller's disconnect (our DR) on a standing master connection: the
// lower index goes on the peer's DC, or 2 s after the DR was written when
// the peer never answers it (a station that does not would hold the index
// below for good), 15 s after it was handed down when the layer below
// never writes it, at once when the DR cannot go. The caller hears (eClosedOK, its
// disconnect's answer) only once the layer below has let the index go: on
// the closing event that answers the release, at once when the release is
// not pending, 2 s after it at the latest. One DR, one release, one
// closing event; the peer's DC coming after ends nothing more.
TEST_F(S7PGTest, OurDrReleasesTheLowerIndexByItsBoundBeforeTheCallerHears) {
  struct Case {
    const char* name;
    bool peerAnswers;     // the peer's DC comes before the bound
    bool drFails;         // the DR's send raises a write error below
    trl::Result release;  // the lower Disconnect's result
    bool answersInside;   // its closing event comes during the call
    bool answersLater;    // its closing event comes afterwards
    bool drUnwritten = false;  // the layer below never confirms the DR
  };
  const Case cases[] = {
      {"DC, closing event later", true, false, kPending, false, true},
      {"DC, release never answered", true, false, kPending, false, false},
      {"peer silent, closing event later", false, false, kPending, false, true},
      {"DR never written, closing event later", false, false, kPending, false, true, true},
      {"DR never written, release never answered", false, false, kPending, false, false, true},
      {"peer silent, closing event inside the call", false, false, kPending, true, false},
      {"peer silent, nothing pending", false, false, 0, false, false},
      {"peer silent, release never answered", false, false, kPending, false, false},
      {"the DR cannot go", false, true, kPending, false, true},
  };
  testkit::ManualClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool neverAnswered = c.release == kPending && !c.answersInside && !c.answersLater;
    bottom_->SetResult("Disconnect", c.release);
    bottom_->ClearRaiseDuring("Disconnect");
    if (c.answersInside)
      bottom_->RaiseDuring("Disconnect", Event{testkit::kCallIndex, eClosedOK, {}});
    ConnectMaster();
    const std::size_t closed = UpCount(eClosedOK);
    const std::size_t releases = log_->Count("Disconnect");
    const std::size_t sends = Sends().size();
    if (c.drFails) bottom_->RaiseDuring("Send", Event{testkit::kCallIndex, eWriteError, {}});
    ASSERT_EQ(s7_->Disconnect(kIndex), kPending);
    bottom_->ClearRaiseDuring("Send");
    ASSERT_EQ(Sends().size(), sends + 1);
    EXPECT_EQ(LastSend(), (Bytes{0x80}));
    if (!c.drFails) {
      EXPECT_EQ(log_->Count("Disconnect"), releases) << "not released before the bound";
      if (c.peerAnswers) {
        Packet({0xC0});
      } else {
        PassDrBound(clock, c.drUnwritten, [&] {
          EXPECT_EQ(log_->Count("Disconnect"), releases) << "the DR has its time";
          EXPECT_EQ(UpCount(eClosedOK), closed);
        });
      }
    }
    EXPECT_EQ(log_->Count("Disconnect"), releases + 1) << "released";
    EXPECT_EQ(UpCount(eWriteError), 0u) << "the caller's end is no failure";
    if (c.answersLater) {
      EXPECT_EQ(UpCount(eClosedOK), closed) << "not before the release is answered";
      From(eClosedOK);
    }
    if (neverAnswered) {
      PassBound(clock, S7PG::kReleaseAnswerWaitMs, [&] {
        EXPECT_EQ(UpCount(eClosedOK), closed) << "the release has its time";
      });
    }
    EXPECT_EQ(UpCount(eClosedOK), closed + 1) << "the disconnect answered once";
    EXPECT_EQ(UpCount(eClosedReqOK), 0u);
    // The peer's DC, late or again, ends nothing more; nor does the tick.
    Packet({0xC0});
    clock.AdvanceMs(5000);
    s7_->Tick(false);
    EXPECT_EQ(UpCount(eClosedOK), closed + 1);
    EXPECT_EQ(Sends().size(), sends + 1) << "one DR";
    ExpectEnded(releases + 1);
  }
}

TEST_F(S7PGTest, PeerDisconnectRefusingTheConnect) {
  // A DR answering the CR is a refusal: layer 3's connection goes.
  ConnectInMode(eMaster);
  Packet({0x80});
  EXPECT_EQ(LastSend(), (Bytes{0xC0}));
  EXPECT_EQ(log_->Count("Disconnect"), 1u);
  EXPECT_EQ(s7_->Read(kIndex).l4Used, 0);
}

// A connect that ends before it is up: the station refuses a slave connect
// (0x80 for our W), the caller disconnects while layer 3 still connects or
// while the CR or W waits for its answer, or the connect times out (layer 5
// then disconnects the index, as it does after every failed connect).
// What layer 3 holds for the connect (its SAP's use) is released once,
// before the caller hears of the end (eConnectError for the refusal,
// eClosedOK for the disconnect): on the closing event that answers the
// release, at once when it is not pending, 2 s after it at the latest. An
// end that layer 3 reports itself (its connect failed, or it let the index
// go) leaves nothing held there: nothing is released. Either way the next
// connect of the index comes up and ends with its own release.
TEST_F(S7PGTest, AConnectEndedBeforeItIsUpReleasesWhatLayer3HoldsOnce) {
  enum class End { kRefused, kDisconnect, kTimeOut, kLowerFails, kLowerCloses };
  struct Case {
    const char* name;
    std::int32_t mode;
    bool lowerUp;          // layer 3 raised eConnectOK: the CR or W is out
    bool cc;               // the peer's CC came: our SC is out
    End end;
    std::int32_t event;    // what the caller hears of the end
    bool held;             // layer 3 holds something for the connect
  };
  const Case cases[] = {
      {"slave, refused", eSlave, true, false, End::kRefused, eConnectError, true},
      {"advanced slave, refused", eSlavePPIAdvanced, true, false, End::kRefused, eConnectError,
       true},
      {"master, disconnect, layer 3 connecting", eMaster, false, false, End::kDisconnect,
       eClosedOK, true},
      {"master, disconnect, CR out", eMaster, true, false, End::kDisconnect, eClosedOK, true},
      {"master, disconnect, our SC out", eMaster, true, true, End::kDisconnect, eClosedOK, true},
      {"slave, disconnect, W out", eSlave, true, false, End::kDisconnect, eClosedOK, true},
      {"master, timed out, layer 3 connecting", eMaster, false, false, End::kTimeOut, eClosedOK,
       true},
      {"master, timed out, CR out", eMaster, true, false, End::kTimeOut, eClosedOK, true},
      {"slave, timed out, W out", eSlave, true, false, End::kTimeOut, eClosedOK, true},
      {"layer 3's connect fails", eMaster, false, false, End::kLowerFails, eConnectError, false},
      {"layer 3 lets the index go, CR out", eMaster, true, false, End::kLowerCloses, eClosedOK,
       false},
  };
  struct Release {
    const char* name;
    trl::Result result;   // the lower Disconnect's result
    bool answersInside;   // its closing event comes during the call
    bool answersLater;    // its closing event comes afterwards
  };
  const Release releases[] = {
      {"closing event later", kPending, false, true},
      {"closing event inside the call", kPending, true, false},
      {"nothing pending", 0, false, false},
      {"release never answered", kPending, false, false},
  };
  testkit::ManualClock clock;
  const auto ends = [this] {
    return UpCount(eClosedOK) + UpCount(eClosedReqOK) + UpCount(eConnectError);
  };
  for (const Case& c : cases) {
    for (const Release& r : releases) {
      if (!c.held && r.result != kPending) continue;  // nothing is released
      SCOPED_TRACE(std::string(c.name) + ", " + r.name);
      const bool neverAnswered = r.result == kPending && !r.answersInside && !r.answersLater;
      bottom_->SetResult("Disconnect", r.result);
      bottom_->ClearRaiseDuring("Disconnect");
      if (r.answersInside)
        bottom_->RaiseDuring("Disconnect", Event{testkit::kCallIndex, eClosedOK, {}});
      const std::size_t connects = log_->Count("Connect");
      const std::size_t released = log_->Count("Disconnect");
      const std::size_t heard = UpCount(c.event);
      const std::size_t ended = ends();
      const std::size_t up = UpCount(eConnectOK);

      ASSERT_EQ(s7_->Connect(kIndex), kPending);
      From(eMsg, {static_cast<std::uint8_t>(c.mode)});
      if (c.lowerUp) From(eConnectOK);
      if (c.cc) Packet({0xD0});
      switch (c.end) {
        case End::kRefused:
          Packet({0x80});
          break;
        case End::kDisconnect:
          EXPECT_EQ(s7_->Disconnect(kIndex), kPending) << "answered by the closing event";
          break;
        case End::kTimeOut:
          s7_->TOF(kIndex, eTOF_Connect);
          EXPECT_EQ(s7_->Disconnect(kIndex), kPending) << "answered by the closing event";
          break;
        case End::kLowerFails:
          From(eConnectError);
          break;
        case End::kLowerCloses:
          From(eClosedOK);
          break;
      }
      EXPECT_EQ(log_->Count("Disconnect"), released + (c.held ? 1u : 0u))
          << "released at once, what layer 3 holds only";
      const Bytes msg = Pattern(4);
      EXPECT_EQ(s7_->Send(kIndex, msg.data(), 4, 0), trl::TRL40_NOT_CONNECTED);
      if (c.held && r.answersLater) {
        EXPECT_EQ(UpCount(c.event), heard) << "not before the release is answered";
        From(eClosedOK);
      }
      if (c.held && neverAnswered) {
        PassBound(clock, S7PG::kReleaseAnswerWaitMs, [&] {
          EXPECT_EQ(UpCount(c.event), heard) << "the release has its time";
        });
      }
      EXPECT_EQ(UpCount(c.event), heard + 1) << "the caller hears";
      EXPECT_EQ(ends(), ended + 1) << "once";
      // Layer 5 disconnects after a failed connect: nothing is left to end.
      if (c.end == End::kRefused || c.end == End::kLowerFails || c.end == End::kLowerCloses) {
        EXPECT_EQ(s7_->Disconnect(kIndex), 0u);
      }
      clock.AdvanceMs(5000);
      s7_->Tick(false);
      EXPECT_EQ(ends(), ended + 1);
      EXPECT_EQ(UpCount(eConnectOK), up) << "never up";
      ExpectEnded(released + (c.held ? 1u : 0u));

      // The next connect of the index comes up and ends with one release.
      bottom_->SetResult("Disconnect", 0);
      bottom_->ClearRaiseDuring("Disconnect");
      if (c.mode == eMaster) {
        ConnectMaster();
      } else {
        ConnectInMode(c.mode);
        Packet({0x57, 0x31});
      }
      ASSERT_EQ(s7_->Read(kIndex).useCount, 1);
      EXPECT_EQ(UpCount(eConnectOK), up + 1);
      const std::size_t closed = UpCount(eClosedOK);
      ASSERT_EQ(s7_->Disconnect(kIndex), kPending);
      // The release is not pending: the end goes up as it answers.
      if (c.mode == eMaster) {
        Packet({0xC0});
      } else {
        Written();
      }
      EXPECT_EQ(UpCount(eClosedOK), closed + 1);
      EXPECT_EQ(log_->Count("Connect"), connects + 2);
      ExpectEnded(released + (c.held ? 2u : 1u));
    }
  }
}

// --- S7PGPlus --------------------------------------------------------------------------

TEST_F(S7PGPlusTest, WholeMessagesWithFlagTwoOneAtATime) {
  ConnectMaster();
  const Bytes msg = Pattern(500);
  const std::size_t before = Sends().size();
  s7_->Send(kIndex, msg.data(), 500, 0);
  s7_->Send(kIndex, msg.data(), 20, 0);
  ASSERT_EQ(Sends().size(), before + 1);
  EXPECT_EQ(Sends().back().data, msg);
  EXPECT_EQ(Sends().back().args[2], 2);
  Written();
  EXPECT_EQ(UpCount(eWriteOK), 1u);
  ASSERT_EQ(Sends().size(), before + 2);
  EXPECT_EQ(Sends().back().data, Bytes(msg.begin(), msg.begin() + 20));
  // The adapter joins the answer: any packet but CC, SC, DR and DC goes up.
  Packet({0xF1, 0x00, 0x32, 0x03});
  ASSERT_EQ(UpCount(eReadOK), 1u);
  EXPECT_EQ(Ups().back().data, (Bytes{0xF1, 0x00, 0x32, 0x03}));
}

// --- the slave modes ----------------------------------------------------------------

TEST_F(S7PGTest, SlaveModeConnectsMessagesAndPolls) {
  testkit::ManualClock clock;
  std::uint8_t info[16] = {};
  s7_->SetConnParas(kIndex, 2, 0, 2, -1, -1, reinterpret_cast<std::intptr_t>(info), sizeof info);
  ConnectInMode(eSlave);
  Packet({0x57, 0x31, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
  EXPECT_EQ(UpCount(eConnectOK), 1u);
  EXPECT_EQ(Bytes(info, info + 10),
            (Bytes{0x00, 0x01, 0x00, 0x00, 0x22, 0x11, 0x44, 0x33, 0x66, 0x55}));
  EXPECT_EQ(s7_->Read(kIndex).l4Used, 0) << "the W answer confirmed our W";

  const Bytes msg = Pattern(5);
  s7_->Send(kIndex, msg.data(), 5, 0);
  EXPECT_EQ(LastSend(), Cat({{0x51, 0x00, 0x00, 0x05}, msg}));
  Written();
  Written();
  EXPECT_EQ(UpCount(eWriteOK), 1u) << "one eWriteOK per message";
  // No answer yet: 30 ms after the send the first repeat, then every 100 ms.
  const std::size_t sent = Sends().size();
  clock.AdvanceMs(29);
  s7_->Tick(false);
  EXPECT_EQ(Sends().size(), sent);
  clock.AdvanceMs(1);
  s7_->Tick(false);
  ASSERT_EQ(Sends().size(), sent + 1);
  EXPECT_TRUE(LastSend().empty());
  Packet({0x51, 0x00, 0x00, 0x02, 0xAA, 0xBB});
  EXPECT_EQ(Ups().back().data, (Bytes{0xAA, 0xBB}));
  EXPECT_EQ(s7_->Read(kIndex).l4Used, 0);

  // Idle: an H poll after the idle time; the peer's H 0A asks for an I poll.
  From(eIdleTime, U32(1000));
  clock.AdvanceMs(999);
  s7_->Tick(false);
  EXPECT_EQ(Sends().size(), sent + 1);
  clock.AdvanceMs(1);
  s7_->Tick(false);
  EXPECT_EQ(LastSend(), (Bytes{0x48}));
  Packet({0x48, 0x0A});
  s7_->Tick(false);
  EXPECT_EQ(LastSend(), (Bytes{0x49}));

  // The peer closes: the buffer was the connect's and is not written again.
  std::memset(info, 0xEE, sizeof info);
  Packet({0x58, 0x01, 0x2D, 0x00});
  EXPECT_EQ(UpCount(eClosedReqOK), 1u);
  EXPECT_EQ(info[0], 0xEE);
  EXPECT_EQ(s7_->Read(kIndex).state, 0);
}

// The adapter polls a passive station on its own and hands on what it
// answers: an idle H from before our message can arrive after we sent it and
// before layer 3 confirms it. It answers nothing of ours: the message still
// gets its eWriteOK, and the next message waits for the station's answer.
TEST_F(S7PGTest, AnIdleAnswerCrossingAMessageDoesNotSwallowItsConfirmation) {
  testkit::ManualClock clock;
  ConnectInMode(eSlave);
  Packet({0x57, 0x31, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
  ASSERT_EQ(UpCount(eConnectOK), 1u);
  const Bytes msg = Pattern(5);
  ASSERT_EQ(s7_->Send(kIndex, msg.data(), 5, 0), 0u);
  const Bytes sent = LastSend();
  Packet({0x48, 0x00});
  Packet({0x48, 0x00});
  From(eWriteOK, sent);
  EXPECT_EQ(UpCount(eWriteOK), 1u) << "the message's confirmation went up";
  EXPECT_EQ(s7_->Read(kIndex).l4Used, 1) << "the station has not answered it yet";
  Packet({0x51, 0x00, 0x00, 0x02, 0xAA, 0xBB});
  EXPECT_EQ(Ups().back().data, (Bytes{0xAA, 0xBB}));
  EXPECT_EQ(s7_->Read(kIndex).l4Used, 0);
}

// A slave peer that closes (X or 0xD8) ends the connection's use as a
// master's DR does: nothing queued goes out to the closed station, the last
// disconnect finds nothing left to close, and the next connect starts afresh.
TEST_F(S7PGTest, PeerClosingASlaveConnectionEndsItsUse) {
  for (const Bytes& close : {Bytes{0x58, 0x01, 0x2D, 0x00}, Bytes{0xD8, 0x01, 0x2D}}) {
    SCOPED_TRACE(close[0]);
    ConnectInMode(eSlave);
    Packet({0x57, 0x31});
    ASSERT_EQ(s7_->Read(kIndex).useCount, 1);
    const Bytes msg = Pattern(5);
    s7_->Send(kIndex, msg.data(), 5, 0);
    s7_->Send(kIndex, msg.data(), 5, 0);  // waits behind the first
    ASSERT_EQ(s7_->Read(kIndex).l5Used, 1);
    const std::size_t sent = Sends().size();
    Packet(close);
    const S7PG::Counters after = s7_->Read(kIndex);
    EXPECT_EQ(after.useCount, 0);
    EXPECT_EQ(after.connectCount, 0);
    EXPECT_EQ(after.l5Used, 0);
    EXPECT_EQ(Sends().size(), sent) << "nothing goes to a closed station";
    EXPECT_EQ(s7_->Disconnect(kIndex), 0u);
    EXPECT_EQ(Sends().size(), sent) << "no X for a connection the peer closed";
    EXPECT_EQ(s7_->Connect(kIndex), kPending);
    EXPECT_EQ(s7_->Read(kIndex).connectCount, 1);
    // The new connect, given up while layer 3 still connects, is let go there.
    const std::size_t releases = log_->Count("Disconnect");
    EXPECT_EQ(s7_->Disconnect(kIndex), kPending);
    EXPECT_EQ(log_->Count("Disconnect"), releases + 1);
    EXPECT_EQ(s7_->Read(kIndex).connectCount, 0);
  }
}

// A slave peer's close releases the lower index (the SAP it holds below)
// once, before the caller hears: on the closing event that answers the
// release, at once when it is not pending, 2 s after it at the latest. The
// caller's disconnect, later or meanwhile, releases nothing more and sends
// no X; a close crossing our own X leaves the release to the X's write.
TEST_F(S7PGTest, APeersCloseOfASlaveConnectionReleasesTheLowerIndexBeforeTheCallerHears) {
  struct Case {
    const char* name;
    std::int32_t mode;
    Bytes close;
    trl::Result release;  // the lower Disconnect's result
    bool answersInside;   // its closing event comes during the call
    bool answersLater;    // its closing event comes afterwards
    bool callerMeanwhile; // the caller disconnects while the release runs
  };
  const Bytes x{0x58, 0x01, 0x2D, 0x00};
  const Bytes d8{0xD8, 0x01, 0x2D};
  const Case cases[] = {
      {"X, closing event later", eSlave, x, kPending, false, true, false},
      {"X, closing event inside the call", eSlave, x, kPending, true, false, false},
      {"X, nothing pending", eSlave, x, 0, false, false, false},
      {"X, release never answered", eSlave, x, kPending, false, false, false},
      {"X, the caller disconnects meanwhile", eSlave, x, kPending, false, true, true},
      {"0xD8, closing event later", eSlave, d8, kPending, false, true, false},
      {"advanced, X, closing event later", eSlavePPIAdvanced, x, kPending, false, true, false},
      {"advanced, 0xD8, nothing pending", eSlavePPIAdvanced, d8, 0, false, false, false},
  };
  testkit::ManualClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool neverAnswered = c.release == kPending && !c.answersInside && !c.answersLater;
    bottom_->SetResult("Disconnect", c.release);
    bottom_->ClearRaiseDuring("Disconnect");
    if (c.answersInside)
      bottom_->RaiseDuring("Disconnect", Event{testkit::kCallIndex, eClosedOK, {}});
    ConnectInMode(c.mode);
    Packet({0x57, 0x31});
    ASSERT_EQ(s7_->Read(kIndex).useCount, 1);
    const std::size_t ended = UpCount(eClosedReqOK);
    const std::size_t closed = UpCount(eClosedOK);
    const std::size_t releases = log_->Count("Disconnect");
    const std::size_t sends = Sends().size();
    Packet(c.close);
    EXPECT_EQ(log_->Count("Disconnect"), releases + 1) << "released at once";
    const Bytes msg = Pattern(4);
    EXPECT_EQ(s7_->Send(kIndex, msg.data(), 4, 0), trl::TRL40_NOT_CONNECTED);
    if (c.callerMeanwhile) {
      EXPECT_EQ(s7_->Disconnect(kIndex), kPending) << "answered by the end";
    }
    Packet(c.close);  // the peer's close again ends nothing more
    if (c.answersLater) {
      EXPECT_EQ(UpCount(eClosedReqOK), ended) << "not before the release is answered";
      From(eClosedOK);
    }
    if (neverAnswered) {
      PassBound(clock, S7PG::kReleaseAnswerWaitMs, [&] {
        EXPECT_EQ(UpCount(eClosedReqOK), ended) << "the release has its time";
      });
    }
    EXPECT_EQ(UpCount(eClosedReqOK), ended + 1) << "the caller hears once";
    EXPECT_EQ(UpCount(eClosedOK), closed);
    EXPECT_EQ(s7_->Disconnect(kIndex), 0u) << "nothing left to close";
    EXPECT_EQ(Sends().size(), sends) << "no X to a closed station";
    Packet(c.close);
    EXPECT_EQ(UpCount(eClosedReqOK), ended + 1) << "a late close ends nothing more";
    ExpectEnded(releases + 1);
  }
  // Crossing our X: its write releases the index, the close does not again.
  bottom_->SetResult("Disconnect", kPending);
  bottom_->ClearRaiseDuring("Disconnect");
  ConnectInMode(eSlave);
  Packet({0x57, 0x31});
  const std::size_t releases = log_->Count("Disconnect");
  ASSERT_EQ(s7_->Disconnect(kIndex), kPending);
  ASSERT_EQ(LastSend(), x);
  const std::size_t ended = UpCount(eClosedReqOK);
  const std::size_t closed = UpCount(eClosedOK);
  Packet(x);
  EXPECT_EQ(log_->Count("Disconnect"), releases);
  Written();
  EXPECT_EQ(log_->Count("Disconnect"), releases + 1);
  From(eClosedOK);
  EXPECT_EQ(UpCount(eClosedOK), closed + 1) << "the disconnect answered once";
  EXPECT_EQ(UpCount(eClosedReqOK), ended);
}

TEST_F(S7PGTest, AdvancedSlaveModePollsWithTwoBytes) {
  testkit::ManualClock clock;
  ConnectInMode(eSlavePPIAdvanced);
  Packet({0x57, 0x00});
  From(eIdleTime, U32(50));
  EXPECT_EQ(s7_->Read(kIndex).idleTime, 100u);
  From(eIdleTime, U32(9000));
  EXPECT_EQ(s7_->Read(kIndex).idleTime, 5000u);
  Packet({0x48, 0x0A});
  s7_->Tick(false);
  EXPECT_EQ(LastSend(), (Bytes{0x49, 0x00}));
  Packet({0x5E, 0x01});
  clock.AdvanceMs(5000);
  s7_->Tick(false);
  EXPECT_EQ(LastSend(), (Bytes{0x48, 0x00}));
  EXPECT_EQ(UpCount(eReadL4OK), 1u);
}

TEST_F(S7PGTest, PPIModeIsConnectedAtOnceAndPollsForItsAnswer) {
  testkit::ManualClock clock;
  EXPECT_TRUE(ConnectInMode(eSlavePPI).empty());
  EXPECT_EQ(UpCount(eConnectOK), 1u);
  EXPECT_EQ(s7_->Read(kIndex).window, 1);
  const Bytes msg = Pattern(300);
  s7_->Send(kIndex, msg.data(), 300, 0);
  EXPECT_EQ(LastSend(), msg) << "raw, whatever its length";
  const std::size_t sent = Sends().size();
  Written();
  EXPECT_EQ(UpCount(eWriteOK), 1u);
  ASSERT_EQ(Sends().size(), sent + 1);
  EXPECT_TRUE(LastSend().empty());
  clock.AdvanceMs(199);
  s7_->Tick(false);
  EXPECT_EQ(Sends().size(), sent + 1);
  clock.AdvanceMs(1);
  s7_->Tick(false);
  EXPECT_EQ(Sends().size(), sent + 2);
  Packet({0x32, 0x03, 0x00});
  EXPECT_EQ(Ups().back().data, (Bytes{0x32, 0x03, 0x00}));
}

// --- disconnect and time-outs ------------------------------------------------------

TEST_F(S7PGTest, LastDisconnectSendsWhatTheModeSpeaks) {
  ConnectMaster();
  EXPECT_EQ(s7_->Disconnect(kIndex), kPending);
  EXPECT_EQ(LastSend(), (Bytes{0x80}));
  Packet({0xC0});
  EXPECT_EQ(log_->Count("Disconnect"), 1u);

  ConnectInMode(eSlave);
  Packet({0x57, 0x00});
  EXPECT_EQ(s7_->Disconnect(kIndex), kPending);
  EXPECT_EQ(LastSend(), (Bytes{0x58, 0x01, 0x2D, 0x00}));
  Written();
  EXPECT_EQ(log_->Count("Disconnect"), 2u);

  ConnectInMode(eSlavePPI);
  const std::size_t sent = Sends().size();
  EXPECT_EQ(s7_->Disconnect(kIndex), kPending);
  EXPECT_EQ(Sends().size(), sent);
  EXPECT_EQ(log_->Count("Disconnect"), 3u);
  // Nothing left: the variables are cleared.
  EXPECT_EQ(s7_->Disconnect(kIndex), 0u);
  const auto st = s7_->Read(kIndex);
  EXPECT_EQ(st.connectCount, 0);
  EXPECT_EQ(st.useCount, 0);
}

// An end reported from below on a connected index: a closing event means
// the layer below has let the index go (its own end of the connection), so
// nothing follows on it; after the other failures the last disconnect sends
// what the mode speaks, as a disconnect from above does; a DR lets the
// lower index go on the peer's DC, 2 s after it at the latest. The event goes
// up once either way: the release's answer adds no second end.
TEST_F(S7PGTest, AnEndFromBelowSendsTheDisconnectPacketOnlyWhereTheIndexStands) {
  struct Case {
    const char* name;
    std::int32_t mode;
    std::int32_t event;
    Bytes sent;  // the packet that follows, none when empty
  };
  const Bytes dr = {0x80}, x = {0x58, 0x01, 0x2D, 0x00};
  const Case cases[] = {
      {"closed below, master", eMaster, eClosedOK, {}},
      {"closed below, slave", eSlave, eClosedOK, {}},
      {"connect error", eMaster, eConnectError, dr},
      {"write error", eMaster, eWriteError, dr},
      {"read error", eMaster, eReadError, dr},
      {"read error, slave", eSlave, eReadError, x},
  };
  testkit::ManualClock clock;
  bottom_->SetResult("Disconnect", kPending);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.mode == eMaster) {
      ConnectMaster();
    } else {
      ConnectInMode(eSlave);
      Packet({0x57, 0x00});
    }
    ASSERT_EQ(s7_->Read(kIndex).useCount, 1);
    const std::size_t ups = UpCount(c.event), sends = Sends().size();
    const std::size_t releases = log_->Count("Disconnect");
    From(c.event);
    EXPECT_EQ(UpCount(c.event), ups + 1);
    const auto after = Sends();
    if (c.sent.empty()) {
      EXPECT_EQ(after.size(), sends) << "nothing on an index let go below";
    } else {
      ASSERT_EQ(after.size(), sends + 1);
      EXPECT_EQ(after.back().data, c.sent);
    }
    const auto st = s7_->Read(kIndex);
    EXPECT_EQ(st.useCount, 0);
    EXPECT_EQ(st.connectCount, 0);
    EXPECT_EQ(st.state, 0);
    if (c.sent != dr) continue;
    // Layer 5 disconnects the index on hearing of it: the end went up
    // already, nothing more answers the disconnect.
    EXPECT_EQ(s7_->Disconnect(kIndex), 0u);
    EXPECT_EQ(log_->Count("Disconnect"), releases) << "the DR still holds the index";
    const std::size_t closed = UpCount(eClosedOK);
    Written();
    clock.AdvanceMs(S7PG::kReleaseWaitMs);
    s7_->Tick(false);
    EXPECT_EQ(log_->Count("Disconnect"), releases + 1) << "released by the DR's bound";
    From(eClosedOK);
    clock.AdvanceMs(S7PG::kReleaseAnswerWaitMs);
    s7_->Tick(false);
    EXPECT_EQ(UpCount(eClosedOK), closed) << "no second end";
    EXPECT_EQ(UpCount(c.event), ups + 1);
    EXPECT_EQ(log_->Count("Disconnect"), releases + 1);
  }
}

// An end reported from below goes up at once, while our DR still holds the
// lower index (until the peer's DC, 2 s after the DR at the latest). A
// caller that connects the index anew on hearing of it lets that index go
// first, once, before layer 3 is asked for it again; the old connection's
// DC and the bound release nothing more. Once the index was let go, a new
// connect asks nothing more of layer 3.
TEST_F(S7PGTest, AConnectMadeWhileOurDrHoldsTheLowerIndexLetsItGoFirst) {
  testkit::ManualClock clock;
  for (const std::int32_t event : {eConnectError, eWriteError, eReadError}) {
    for (const bool dcFirst : {false, true}) {
      SCOPED_TRACE(std::to_string(event) + (dcFirst ? ", after the DC" : ", before the DC"));
      ConnectMaster();
      const std::size_t releases = log_->Count("Disconnect");
      From(event);
      ASSERT_EQ(LastSend(), (Bytes{0x80}));
      ASSERT_EQ(log_->Count("Disconnect"), releases) << "the DR holds the index";
      if (dcFirst) {
        Packet({0xC0});
        ASSERT_EQ(log_->Count("Disconnect"), releases + 1);
      }
      ASSERT_EQ(s7_->Connect(kIndex), kPending);
      EXPECT_EQ(log_->Count("Disconnect"), releases + 1) << "let go once";
      const auto path = log_->Path();
      ASSERT_GE(path.size(), 3u);
      EXPECT_EQ(path.back(), "fdl.Connect");
      if (!dcFirst) {
        // The release clears what layer 3 knew of the connection: its
        // parameters go down again before the connect.
        EXPECT_EQ(path[path.size() - 3], "fdl.Disconnect") << "let go first";
        EXPECT_EQ(path[path.size() - 2], "fdl.SetConnParas");
      }
      From(eMsg, {eMaster});
      From(eConnectOK);
      Packet({0xD0});
      Packet({0xC0});  // the old connection's DC, late
      Packet({0x05, 0x07});
      ASSERT_EQ(s7_->Read(kIndex).state, 2);
      clock.AdvanceMs(5000);
      s7_->Tick(false);
      EXPECT_EQ(log_->Count("Disconnect"), releases + 1) << "nothing more";
      EXPECT_EQ(s7_->Read(kIndex).state, 2) << "the new connection stands";
      ASSERT_EQ(s7_->Disconnect(kIndex), kPending);
      Packet({0xC0});
      EXPECT_EQ(log_->Count("Disconnect"), releases + 2);
    }
  }
}

// The caller's disconnect of a slave connection sends our X; layer 5 gives
// up waiting for its end (a slow bus, the X queued behind other telegrams)
// and connects the index anew. The lower index is let go before layer 3 is
// asked for it again, and the old X's write, confirmed late, ends nothing
// of the connection made since; neither does the bound of the old end.
TEST_F(S7PGTest, ASlavesLateXConfirmationEndsNoConnectionMadeSince) {
  testkit::ManualClock clock;
  const Bytes x{0x58, 0x01, 0x2D, 0x00};
  bottom_->SetResult("Disconnect", kPending);
  for (const std::int32_t mode : {eSlave, eSlavePPIAdvanced}) {
    SCOPED_TRACE(mode);
    ConnectInMode(mode);
    Packet({0x57, 0x31});
    ASSERT_EQ(s7_->Disconnect(kIndex), kPending);
    ASSERT_EQ(LastSend(), x);
    s7_->TOF(kIndex, eTOF_Disconnect);
    const std::size_t releases = log_->Count("Disconnect");
    const std::size_t paras = log_->Count("SetConnParas");
    ConnectInMode(mode);
    EXPECT_EQ(log_->Count("SetConnParas"), paras + 1) << "the parameters again after the release";
    Packet({0x57, 0x31});
    ASSERT_EQ(s7_->Read(kIndex).state, 2);
    const std::size_t closed = UpCount(eClosedOK);
    const std::size_t afterConnect = log_->Count("Disconnect");
    EXPECT_LE(afterConnect, releases + 1) << "the old index let go once at most";
    From(eWriteOK, x);  // the old X, written at last
    clock.AdvanceMs(S7PG::kReleaseWriteWaitMs);
    s7_->Tick(false);
    EXPECT_EQ(log_->Count("Disconnect"), afterConnect) << "the new connection is not released";
    EXPECT_EQ(s7_->Read(kIndex).state, 2) << "the new connection stands";
    EXPECT_EQ(UpCount(eClosedOK), closed);
    // Its own disconnect ends it as usual.
    ASSERT_EQ(s7_->Disconnect(kIndex), kPending);
    Written();
    EXPECT_EQ(log_->Count("Disconnect"), afterConnect + 1);
    From(eClosedOK);
    EXPECT_EQ(UpCount(eClosedOK), closed + 1);
  }
}

TEST_F(S7PGTest, TimeOutsClearTheirCountsAndTheConnection) {
  EXPECT_EQ(s7_->DialUp(), 0u);
  EXPECT_EQ(s7_->InitAdapter(), 0u);
  s7_->TOF(0, eTOF_DialUp);
  s7_->TOF(0, eTOF_InitAdapter);
  EXPECT_EQ(s7_->m_DialUp, 0);
  EXPECT_EQ(s7_->m_InitAdapter, 0);
  ConnectInMode(eMaster);
  s7_->TOF(kIndex, eTOF_Connect);
  EXPECT_EQ(s7_->Read(kIndex).l4Used, 0);
  EXPECT_EQ(log_->Count("TOF"), 3u) << "every kind goes down";
}

// --- what callers and peers must not do --------------------------------------------

TEST_F(S7PGTest, SendsThatCannotBeQueuedAreRefused) {
  const Bytes msg = Pattern(1025);
  EXPECT_EQ(s7_->Send(kIndex, msg.data(), 10, 0), trl::TRL40_NOT_CONNECTED);
  ConnectMaster();
  EXPECT_EQ(s7_->Send(kIndex, msg.data(), 1025, 0), trl::TRL_ERR_BAD_PARAM);
  // One waits for its B0, 31 queue behind it; the 33rd has no room.
  for (int i = 0; i < 32; ++i) ASSERT_EQ(s7_->Send(kIndex, msg.data(), 10, 0), 0u);
  EXPECT_EQ(s7_->Read(kIndex).l5Used, 31);
  s7_->Send(kIndex, msg.data(), 10, 0);
  EXPECT_EQ(s7_->Read(kIndex).l5Used, 32);
  EXPECT_EQ(s7_->Send(kIndex, msg.data(), 10, 0), trl::TRL40_ERROR_NO_RESOURCES);

  ConnectInMode(eSlave, 4);
  Packet({0x57, 0x00}, 4);
  EXPECT_EQ(s7_->Send(4, msg.data(), 256, 0), trl::TRL_ERR_BAD_PARAM) << "one count byte";
  EXPECT_EQ(s7_->Send(4, msg.data(), 256, 1), 0u) << "a raw message has no count";
}

TEST_F(S7PGTest, AReceivedMessageTooLongForTheBufferEndsTheConnection) {
  bottom_->RaiseDuring("Disconnect", Event{testkit::kCallIndex, eClosedOK, {}});
  ConnectMaster();
  const Bytes part = Pattern(240);
  for (int i = 0; i < 4; ++i) Packet(Cat({{0xF0, static_cast<std::uint8_t>(i)}, part}));
  EXPECT_EQ(UpCount(eReadError), 0u);
  Packet(Cat({{0xF1, 0x04}, part}));  // 1,200 bytes
  EXPECT_EQ(LastSend(), (Bytes{0x80})) << "the peer is told";
  EXPECT_EQ(UpCount(eReadError), 0u);
  Packet({0xC0});
  EXPECT_EQ(UpCount(eReadError), 1u);
  EXPECT_EQ(UpCount(eClosedOK), 0u) << "one closing event for one failure";
  EXPECT_EQ(UpCount(eReadOK), 0u);
  EXPECT_EQ(s7_->Read(kIndex).useCount, 0);
  // A closing event of a later connection of the index passes as before.
  ConnectMaster();
  From(eClosedOK);
  EXPECT_EQ(UpCount(eClosedOK), 1u);
}

TEST_F(S7PGTest, UnsolicitedPacketsNeverDriveCountsBelowZero) {
  ConnectMaster();
  for (const Bytes& p : {Bytes{0xB0, 0x07, 0x00}, Bytes{0x05, 0x07}, Bytes{0x80}, Bytes{0x80},
                         Bytes{0xC0}, Bytes{0xB0, 0x07, 0x00}})
    Packet(p);
  auto st = s7_->Read(kIndex);
  EXPECT_EQ(st.l4Used, 0);
  EXPECT_EQ(st.useCount, 0);
  EXPECT_EQ(st.connectCount, 0);
  EXPECT_EQ(UpCount(eWriteOK), 0u);

  ConnectInMode(eSlave, 5);
  for (const Bytes& p : {Bytes{0x57}, Bytes{0x57}, Bytes{0x5F}, Bytes{0x57, 0x40}}) Packet(p, 5);
  st = s7_->Read(5);
  EXPECT_EQ(st.useCount, 1) << "only the W answering ours connects";
  EXPECT_EQ(st.l4Used, 0);
}

TEST_F(S7PGTest, SCWithWindowZeroCountsAsOne) {
  ConnectMaster(0);
  EXPECT_EQ(s7_->Read(kIndex).window, 1);
}

TEST_F(S7PGTest, HostilePacketsFromBelowAreReadOnlyAsFarAsTheyGo) {
  std::uint8_t info[4] = {};
  s7_->SetConnParas(kIndex, 2, 0, 2, -1, -1, reinterpret_cast<std::intptr_t>(info), sizeof info);
  ConnectInMode(eSlave);
  // A W, X and Q shorter than their fields, a Q whose count runs past it.
  for (const Bytes& p : {Bytes{0x57}, Bytes{0x51}, Bytes{0x51, 0, 0, 9, 1, 2}, Bytes{0x58},
                         Bytes{0xD8, 0x01}, Bytes{0x48}, Bytes{0xDE}})
    Packet(p);
  EXPECT_EQ(UpCount(eReadOK), 0u);
  EXPECT_EQ(info[0], 0x00) << "a 4-byte buffer takes the connected mark";
  EXPECT_EQ(info[1], 0x01);

  // Events for indexes no connection has are ignored; mode numbers above 3
  // consume nothing.
  const std::size_t ups = Ups().size();
  EXPECT_EQ(From(eReadOK, {0xF1, 0x00}, 16).result, 0u);
  EXPECT_EQ(From(eClosedOK, {}, 99).result, 0u);
  EXPECT_EQ(From(eClosedOK, {}, -3).result, 0u);
  EXPECT_EQ(Ups().size(), ups);
  From(eMsg, {7}, 6);
  EXPECT_EQ(From(eReadOK, {0x05, 0x07}, 6).result, 0u);
  for (std::int32_t mode : {eMaster, eSlavePPI}) {
    From(eMsg, {static_cast<std::uint8_t>(mode)}, 7);
    for (const Bytes& p : {Bytes{0xF0}, Bytes{0xF1}, Bytes{0xB0}, Bytes{0x05}, Bytes{0xD0}})
      Packet(p, 7);
  }
}

TEST_F(S7PGTest, ClosedErrorEndsEveryConnectionAndTheAdapterCounts) {
  ConnectMaster();
  ConnectInMode(eSlavePPI, 3);
  From(eFuncOK, U32(1), -1);
  From(eFuncOK, U32(3), -1);
  EXPECT_EQ(s7_->m_DialUp, 1);
  EXPECT_EQ(s7_->m_InitAdapter, 1);
  From(eFuncOK, U32(2), -1);
  From(eFuncOK, U32(2), -1);
  EXPECT_EQ(s7_->m_DialUp, 0) << "never below 0";
  From(eClosedError, {}, -2);
  EXPECT_EQ(s7_->m_InitAdapter, 0);
  for (std::int32_t i : {kIndex, 3}) {
    const auto st = s7_->Read(i);
    EXPECT_EQ(st.useCount, 0);
    EXPECT_EQ(st.connectCount, 0);
    EXPECT_EQ(st.state, 0);
  }
  EXPECT_EQ(UpCount(eClosedError), 1u);
}

}  // namespace

// The FDL and DP services reach the layer 3 that carries them out, with
// its result; a layer without one below answers that it has none.
namespace {

TEST_F(S7PGTest, FdlAndDpServicesGoToTheLayerBelow) {
  bottom_->SetResult("DeactivateSAP", 0);
  bottom_->SetResult("FuncSRD", 3);
  bottom_->SetResult("ReadSlaveDiagnosis", kPending);
  bottom_->SetResult("SetSlaveAddress", trl::TRL_ERR_BAD_PARAM);
  Bytes request = Pattern(16);
  EXPECT_EQ(s7_->DeactivateSAP(kIndex, 0x22), 0u);
  EXPECT_EQ(s7_->FuncSRD(kIndex, request.data(), 16), 3u);
  EXPECT_EQ(s7_->ReadSlaveDiagnosis(5, request.data()), kPending);
  EXPECT_EQ(s7_->SetSlaveAddress(5, request.data()), trl::TRL_ERR_BAD_PARAM);
  ASSERT_EQ(log_->Calls("DeactivateSAP").size(), 1u);
  EXPECT_EQ(log_->Calls("DeactivateSAP")[0].args, (std::vector<std::int64_t>{kIndex, 0x22}));
  ASSERT_EQ(log_->Calls("FuncSRD").size(), 1u);
  EXPECT_EQ(log_->Calls("FuncSRD")[0].data, request);
  EXPECT_EQ(log_->Calls("ReadSlaveDiagnosis")[0].args[0], 5);
  EXPECT_EQ(log_->Calls("SetSlaveAddress")[0].args[0], 5);

  S7PG alone(kDev);
  EXPECT_EQ(alone.DeactivateSAP(kIndex, 0x22), trl::TRL40_FUNC_NOT_IMPLEMENTED);
  EXPECT_EQ(alone.FuncSRD(kIndex, request.data(), 16), trl::TRL40_FUNC_NOT_IMPLEMENTED);
  EXPECT_EQ(alone.ReadSlaveDiagnosis(5, nullptr), trl::TRL40_FUNC_NOT_IMPLEMENTED);
  EXPECT_EQ(alone.SetSlaveAddress(5, nullptr), trl::TRL40_FUNC_NOT_IMPLEMENTED);
}

}  // namespace
