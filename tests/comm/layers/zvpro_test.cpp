// ZVPro between a fake S7 layer above and a fake link (TCPIP or USB) below:
// the frames it builds (golden bytes), the login, the ring with its one
// credit, the receive framing (split and joined frames, framing errors), the
// lifelist-driven connect, routing of received telegrams, the slave
// telegrams, the result blocks of the FDL and DP services, and time-outs.
#include "comm/layers/zvpro.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/bus_timing.h"
#include "base/byte_order.h"
#include "comm/layers/s7pg.h"
#include "comm/layers/tsap_blocks.h"
#include "params/layer_para_record.h"
#include "platform/known_folders.h"
#include "tests/support/fake_layer.h"
#include "tests/support/layer_bytes.h"
#include "tests/support/layer_trio.h"
#include "tests/support/scratch_root.h"

using namespace comm;

namespace {

using testkit::Bytes;
using testkit::Call;
using testkit::CallLog;
using testkit::Cat;
using testkit::Event;
using testkit::FakeLayer;

constexpr std::int32_t kDev = 11;
constexpr std::uint8_t kOwn = 0;

ZVProParaEntry MpiEntry() {
  ZVProParaEntry e{};
  e.hsa = 31;
  e.ownAddress = kOwn;
  e.singleMaster = 0;
  e.bitRate = 187500;
  e.profile = bus::kProfileMpi;
  e.ttr = 0x12345;
  e.tslot = 415;
  e.tmin = 22;
  e.tmax = 400;
  e.tset = 60;
  e.tquiet = 0;
  e.gap = 10;
  e.retries = 1;
  e.flags = 1;
  return e;
}

params::LayerParaList Record(const ZVProParaEntry& e) {
  params::LayerParaList list;
  const auto entry = list.AddRecord(params::kParaIdZvPro, sizeof e, 1);
  std::memcpy(entry.data(), &e, sizeof e);
  return list;
}

Bytes Frame(std::uint8_t type, const Bytes& rest) {
  Bytes f(2, 0);
  bytes::StoreBE16(f.data(), static_cast<std::uint16_t>(rest.size() + 1));
  f.push_back(type);
  f.insert(f.end(), rest.begin(), rest.end());
  return f;
}

// A telegram from a station: 04, station, own, FC, DSAP, SSAP, data.
Bytes Telegram(std::uint8_t station, std::uint8_t dsap, std::uint8_t ssap, const Bytes& data,
               std::uint8_t fc = 0x08, std::uint8_t type = 0x04) {
  return Frame(type, Cat({{static_cast<std::uint8_t>(0x80 | station), 0x80 | kOwn, fc, dsap, ssap},
                          data}));
}

Bytes LifeListAnswer(const std::vector<std::pair<int, std::uint8_t>>& stations,
                     std::size_t count = 128) {
  Bytes list(count, 0x10);
  for (const auto& [s, v] : stations) list[static_cast<std::size_t>(s)] = v;
  return Frame(0x01, Cat({{0x07, 0x20, 0x00, kOwn, 31}, list}));
}

std::uint16_t Kind(const Bytes& block) { return bytes::LoadLE16(block.data()); }
trl::Result BlockResult(const Bytes& block) { return bytes::LoadLE32(block.data() + 2); }

class ZVProTest : public ::testing::Test, protected testkit::LayerTrio<ZVPro> {
 protected:
  ZVProTest() : LayerTrio(kDev, "s7", "link"), zv_(layer_), link_(bottom_) {
    link_->SetSendTakesPieces(true);
    top_->SetCallBackReply(eFuncReq, Bytes(kRoutingTsapBlockSize, 0), 0);
  }

  void Configure(const ZVProParaEntry& e) {
    const auto list = Record(e);
    EXPECT_EQ(zv_->SetParas(list.data(), list.length()),
              static_cast<trl::Result>(ZVPro::kRecordSize));
  }

  std::vector<Bytes> Sent() const { return SentDown(); }
  Bytes LastSent() const { return LastSentDown(); }
  std::vector<std::string> UpPath() const {
    std::vector<std::string> out;
    for (const Call& c : log_->Calls("CallBack"))
      if (c.layer == "s7")
        out.push_back(std::to_string(c.args[0]) + ":" + CallBackEventName(
                                                             static_cast<std::int32_t>(c.args[1])));
    return out;
  }

  trl::Result From(std::int32_t event, Bytes data = {}) {
    return link_->Raise(Event{0, event, std::move(data)}).result;
  }
  trl::Result Feed(const Bytes& bytes) { return From(eReadOK, bytes); }
  // The link confirms the last frame it was given.
  void Written() { From(eWriteOK, LastSent()); }

  // Link up, login sent and confirmed, accepted.
  void LogIn(const ZVProParaEntry& e = MpiEntry()) {
    if (zv_->Read().linkUse > 0) From(eClosedError);  // a test's next round starts afresh
    Configure(e);
    ASSERT_EQ(zv_->InitAdapter(), kPending);
    From(eConnectOK);
    Written();
    Feed(Frame(0x01, {0x03, 0x20, 'V'}));
    ASSERT_EQ(zv_->Read().loggedIn, 1);
    log_->Clear();
  }

  // A connection index bound to a station through a lifelist.
  void ConnectVia(std::int32_t index, std::uint8_t station, std::uint8_t status) {
    zv_->SetConnParas(index, station, 0, 2, 0, -1, 0, 0);
    ASSERT_EQ(zv_->Connect(index), kPending);
    Written();
    Feed(LifeListAnswer({{station, status}}));
  }

  ZVPro* const zv_;
  FakeLayer* const link_;
};

// --- the codec: golden frames ---------------------------------------------------------

TEST(ZVProFrameTest, CommandsAndTheLoginOfEachProfileAreTheGoldenBytes) {
  std::uint8_t out[64];
  ASSERT_EQ(ZVProFrame::EncodeCommand(ZVProFrame::kCmdExit, out), 5u);
  EXPECT_EQ(Bytes(out, out + 5), (Bytes{0x00, 0x03, 0x01, 0x04, 0x02}));
  ZVProFrame::EncodeCommand(ZVProFrame::kCmdLifeList, out);
  EXPECT_EQ(Bytes(out, out + 5), (Bytes{0x00, 0x03, 0x01, 0x07, 0x02}));

  ASSERT_EQ(ZVProFrame::EncodeLogin(MpiEntry(), out), 25u);
  EXPECT_EQ(Bytes(out, out + 25),
            (Bytes{0x00, 0x17, 0x01, 0x03, 0x02, 0x27, 0x00, 0x9F, 0x01, 0x16, 0x00, 0x90, 0x01,
                   0x3C, 0x00, 0x00, 0x0A, 0x02, 0x00, 0x1F, 0x01, 0x01, 0x01, 0x00, 0x81}));

  ZVProParaEntry dp{};
  dp.hsa = 126;
  dp.ownAddress = 2;
  dp.singleMaster = 1;
  dp.bitRate = 1500000;
  dp.profile = bus::kProfileDp;
  dp.ttr = 0x12345;
  dp.tslot = 300;
  dp.tmin = 11;
  dp.tmax = 150;
  dp.tset = 1;
  dp.gap = 10;
  dp.retries = 1;
  ASSERT_EQ(ZVProFrame::EncodeLogin(dp, out), 37u);
  EXPECT_EQ(Bytes(out, out + 37),
            (Bytes{0x00, 0x23, 0x01, 0x03, 0x02, 0x23, 0x01, 0x2C, 0x01, 0x0B, 0x00, 0x96, 0x00,
                   0x01, 0x00, 0x00, 0x0A, 0x04, 0x02, 0x7E, 0x01, 0x01, 0x01, 0x00, 0x82,
                   0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x0B, 0x00, 0x96, 0x00, 0x00, 0x00}));
}

TEST(ZVProFrameTest, LoginFlagsAndBaudCodesFollowProfileAndRate) {
  struct Case {
    std::uint32_t profile, singleMaster;
    std::uint8_t flags;
  };
  for (const Case& c : {Case{bus::kProfileMpi, 0, 0x81}, Case{bus::kProfileMpi, 1, 0x80},
                        Case{bus::kProfileUserDefined, 0, 0x81}, Case{bus::kProfileDp, 0, 0x83},
                        Case{bus::kProfileStandard, 1, 0x82}, Case{bus::kProfilePpi, 0, 0x83}}) {
    ZVProParaEntry e = MpiEntry();
    e.profile = c.profile;
    e.singleMaster = c.singleMaster;
    std::uint8_t out[64];
    ZVProFrame::EncodeLogin(e, out);
    EXPECT_EQ(out[24], c.flags) << c.profile << "/" << c.singleMaster;
    if (c.profile != bus::kProfileMpi) {
      EXPECT_EQ(bytes::LoadLE16(out + 25), c.profile - 1);
    }
  }
  const std::pair<std::uint32_t, std::uint8_t> rates[] = {
      {9600, 0},   {19200, 1},   {500000, 3},  {1500000, 4},  {45450, 5},   {93750, 6},
      {750000, 8}, {3000000, 9}, {6000000, 10}, {12000000, 11}, {187500, 2}, {31250, 2}};
  for (const auto& [rate, code] : rates) {
    for (std::uint32_t profile : {bus::kProfileMpi, bus::kProfileDp}) {
      ZVProParaEntry e = MpiEntry();
      e.bitRate = rate;
      e.profile = profile;
      std::uint8_t out[64];
      ZVProFrame::EncodeLogin(e, out);
      EXPECT_EQ(out[17], code) << rate;
    }
  }
}

TEST(ZVProFrameTest, LoginErrorReadsFourHexDigitsWithinTheFrame) {
  EXPECT_EQ(ZVProFrame::LoginError(Frame(0x01, {0x03, 0x21, 0x00, 0x00, '0', '0', '1', '3'})),
            trl::Result{0xFFF20013});
  EXPECT_EQ(ZVProFrame::LoginError(Frame(0x11, {0x03, 0x21, 0x00, 0x00, 'a', 'B', 'c', 'D'})),
            trl::Result{0xFFF2ABCD});
  EXPECT_FALSE(ZVProFrame::LoginError(Frame(0x01, {0x03, 0x21, 0x00, 0x00, '0', '0', '1'})));
  EXPECT_FALSE(ZVProFrame::LoginError(Frame(0x01, {0x03, 0x21, 0x00, 0x00, '0', 'x', '1', '3'})));
}

TEST(ZVProFrameTest, BusParaResultTakesTheAnswersValuesExceptTheMarkedOnes) {
  const ZVProParaEntry e = MpiEntry();
  // From the entry alone (an error answer, or one too short).
  const auto fromEntry = [&](const Bytes& answer) {
    const auto r = ZVProFrame::BusParaResult(e, answer);
    EXPECT_EQ(Bytes(r.begin(), r.end()),
              (Bytes{0x07, 0x00, 0, 0, 0, 0, 31, kOwn, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00,
                     0x01, 0x00, 0xFF, 0x00, 0x9F, 0x01, 0x00, 0x00, 0x3C, 0x00, 0x16, 0x00,
                     0x90, 0x01, 0x45, 0x23, 0x01, 0x00, 0x0A, 0x01, 0x00, 0x00, 0x00}));
  };
  Bytes answer(37, 0);
  bytes::StoreBE16(answer.data(), 35);
  answer[2] = 0x01;
  answer[3] = 0x0E;
  answer[4] = 0x20;
  answer[14] = 5;     // own
  answer[15] = 7;     // baud code
  bytes::StoreLE16(answer.data() + 16, 0x0111);
  bytes::StoreLE16(answer.data() + 18, 0xFFFF);  // tmin stays
  bytes::StoreLE16(answer.data() + 20, 0x0222);
  answer[22] = 0xFF;  // tquiet stays
  answer[23] = 9;
  bytes::StoreLE32(answer.data() + 24, 0xFFFFFFFF);  // ttr stays
  answer[28] = 0x33;
  answer[29] = 0;     // highest station: 0 keeps the entry's
  answer[30] = 4;
  const auto r = ZVProFrame::BusParaResult(e, answer);
  EXPECT_EQ(Bytes(r.begin(), r.end()),
            (Bytes{0x07, 0x00, 0, 0, 0, 0, 31, 5, 0x01, 0x00, 0x07, 0x00, 0x00, 0x00, 0x04, 0x00,
                   0xFF, 0x00, 0x11, 0x01, 0x00, 0x00, 0x09, 0x00, 0x16, 0x00, 0x22, 0x02,
                   0x45, 0x23, 0x01, 0x00, 0x33, 0x01, 0x00, 0x00, 0x00}));
  answer[29] = 0x7E;
  EXPECT_EQ(ZVProFrame::BusParaResult(e, answer)[6], 0x7E);
  answer[29] = 0xFF;
  EXPECT_EQ(ZVProFrame::BusParaResult(e, answer)[6], 31);

  Bytes refused = answer;
  refused[4] = 0x21;
  fromEntry(refused);
  Bytes shortOne(answer.begin(), answer.begin() + 36);
  bytes::StoreBE16(shortOne.data(), 34);
  fromEntry(shortOne);
  ZVProParaEntry noHsa = e;
  noHsa.hsa = 0;
  EXPECT_EQ(ZVProFrame::BusParaResult(noHsa, {})[6], 31);
}

// --- login, exit and the adapter commands -------------------------------------------------

TEST_F(ZVProTest, LoginFollowsTheLinkAndItsAnswerGoesUpAsBlock3) {
  Configure(MpiEntry());
  EXPECT_EQ(zv_->GetLifeList(-1, nullptr), trl::TRL_ERR_NOT_INITIALISED);
  EXPECT_EQ(zv_->Send(0, "x", 1, 0), trl::TRL_ERR_NOT_INITIALISED);
  ASSERT_EQ(zv_->InitAdapter(), kPending);
  ASSERT_EQ(log_->Calls("Connect").size(), 1u);
  EXPECT_EQ(log_->Calls("Connect")[0].args[0], 0);
  From(eConnectOK);
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0].size(), 25u);
  Written();
  EXPECT_EQ(Feed(Frame(0x01, {0x03, 0x20, 'V'})), 6u);
  const auto ok = Ups(eFuncOK);
  ASSERT_EQ(ok.size(), 1u);
  EXPECT_EQ(ok[0].args[0], -1);
  EXPECT_EQ(ok[0].data, (Bytes{3, 0, 0, 0, 0, 0}));
  EXPECT_EQ(zv_->Read().loggedIn, 1);

  // Exit: the command, then on its answer block 4 and the link's end.
  log_->Clear();
  EXPECT_EQ(zv_->ExitAdapter(), kPending);
  EXPECT_EQ(LastSent(), (Bytes{0x00, 0x03, 0x01, 0x04, 0x02}));
  Written();
  Feed(Frame(0x11, {0x04, 0x20}));
  ASSERT_EQ(Ups(eFuncOK).size(), 1u);
  EXPECT_EQ(Ups(eFuncOK)[0].data, (Bytes{4, 0, 0, 0, 0, 0}));
  ASSERT_EQ(log_->Calls("Disconnect").size(), 1u);
  EXPECT_EQ(log_->Calls("Disconnect")[0].args[0], 0);
  EXPECT_EQ(zv_->Read().linkUse, 0);
  EXPECT_EQ(zv_->ExitAdapter(), 0u);
}

// Every refusal ends the open at once; a code that is not four hex digits
// (cut short, other characters, none) gives the adapter range's base.
TEST_F(ZVProTest, RefusedLoginGoesUpWithTheAdaptersCode) {
  struct Case {
    const char* name;
    Bytes answer;
    trl::Result result;
  };
  const Case cases[] = {
      {"code", {0x03, 0x21, 0x00, 0x00, '0', '0', '1', '3'}, 0xFFF20013},
      {"code cut short", {0x03, 0x21, 0x00, 0x00, '0', '0'}, trl::TRL_ERR_L2_LOGIN_BASE},
      {"code not hex", {0x03, 0x21, 0x00, 0x00, '0', 'x', '1', '3'}, trl::TRL_ERR_L2_LOGIN_BASE},
      {"no code", {0x03, 0x21}, trl::TRL_ERR_L2_LOGIN_BASE},
      {"success status without V", {0x03, 0x20, 'X'}, trl::TRL_ERR_L2_LOGIN_BASE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (zv_->Read().linkUse > 0) From(eClosedError);
    log_->Clear();
    Configure(MpiEntry());
    zv_->InitAdapter();
    From(eConnectOK);
    Written();
    Feed(Frame(0x01, c.answer));
    const auto e = Ups(eFuncError);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(Kind(e[0].data), 3);
    EXPECT_EQ(BlockResult(e[0].data), c.result);
    EXPECT_EQ(zv_->Read().loggedIn, 0);
  }
}

// The adapter logs out without being asked: the link is closed and every
// connection and job on it ends now, not at its time-out.
TEST_F(ZVProTest, AnExitAnswerNobodyAskedForEndsTheLinkForAll) {
  LogIn();
  zv_->SetConnParas(3, 2, 0, 2, 0, -1, 0, 0);
  ASSERT_EQ(zv_->Connect(3), kPending);  // waits for the lifelist
  Written();
  log_->Clear();
  Feed(Frame(0x11, {0x04, 0x20}));
  ASSERT_EQ(log_->Calls("Disconnect").size(), 1u);
  EXPECT_TRUE(Ups(eFuncOK).empty()) << "no exit was asked for";
  const auto closed = Ups(eClosedError);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].args[0], -1);
  const auto counters = zv_->Read();
  EXPECT_EQ(counters.linkUse, 0);
  EXPECT_EQ(counters.loggedIn, 0);
  EXPECT_FALSE(zv_->Conn(3).waiting);
}

TEST_F(ZVProTest, DirectPlcAndBusParametersAnswerWithTheirBlocks) {
  LogIn();
  EXPECT_EQ(zv_->GetDirectPLC(-1, nullptr), kPending);
  EXPECT_EQ(LastSent(), (Bytes{0x00, 0x03, 0x01, 0x08, 0x02}));
  Written();
  Feed(Frame(0x01, {0x08, 0x20, 0x00, 0x0A, 0x0B, 0x07}));
  ASSERT_EQ(Ups(eFuncOK).size(), 1u);
  EXPECT_EQ(Ups(eFuncOK)[0].data, (Bytes{6, 0, 0, 0, 0, 0, 0x0A, 0x0B, 0x07}));
  EXPECT_EQ(zv_->Entry().ownAddress, 7u);
  Feed(Frame(0x01, {0x08, 0x20, 0x05}));
  ASSERT_EQ(Ups(eFuncError).size(), 1u);
  EXPECT_EQ(BlockResult(Ups(eFuncError)[0].data), trl::Result{0xFFFF0005});
  // Too short for the three bytes: dropped.
  Feed(Frame(0x01, {0x08, 0x20, 0x00, 0x0A}));
  EXPECT_EQ(Ups(eFuncOK).size() + Ups(eFuncError).size(), 2u);

  log_->Clear();
  EXPECT_EQ(zv_->GetBusParas(-1, nullptr), kPending);
  EXPECT_EQ(LastSent(), (Bytes{0x00, 0x03, 0x01, 0x0E, 0x02}));
  Written();
  Feed(Frame(0x01, {0x0E, 0x20}));
  ASSERT_EQ(Ups(eFuncOK).size(), 1u);
  EXPECT_EQ(Ups(eFuncOK)[0].data.size(), ZVProFrame::kBusParaResultSize);
  EXPECT_EQ(Kind(Ups(eFuncOK)[0].data), 7);
}

// --- the send ring --------------------------------------------------------------------------

TEST_F(ZVProTest, OneFrameIsOutstandingAndTheNextLeavesOnItsConfirmation) {
  LogIn();
  ConnectVia(3, 2, 0x30);
  log_->Clear();
  EXPECT_EQ(zv_->Send(3, "\x11\x22", 2, 0), 2u);
  EXPECT_EQ(zv_->Send(3, "\x33", 1, 2), 0u);
  EXPECT_EQ(zv_->Read().l2Used, 1);
  ASSERT_EQ(Sent().size(), 1u);
  // FC 0x0C, DSAP the remote SAP (0 until learnt), SSAP 20 + index.
  EXPECT_EQ(Sent()[0], (Bytes{0x00, 0x08, 0x04, 0x82, 0x80, 0x0C, 0x00, 23, 0x11, 0x22}));
  Written();
  ASSERT_EQ(Sent().size(), 2u);
  EXPECT_EQ(Sent()[1], (Bytes{0x00, 0x07, 0x14, 0x82, 0x80, 0x0C, 0x00, 23, 0x33}));
  const auto w = Ups(eWriteOK);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].args[0], 3);
  EXPECT_EQ(w[0].data, (Bytes{0x11, 0x22}));
  Written();
  EXPECT_EQ(Ups(eWriteOK).size(), 2u);
  EXPECT_EQ(zv_->Read().l2Used, 0);
  EXPECT_EQ(zv_->Read().waiting, 0);

  // High priority: FC 0x0D; a single 0x80 with it leaves from SAP 0.
  zv_->Send(3, "\x80", 1, 1);
  EXPECT_EQ(LastSent(), (Bytes{0x00, 0x07, 0x04, 0x82, 0x80, 0x0D, 0x00, 0x00, 0x80}));
  Written();
  zv_->Send(3, "\x81", 1, 1);
  EXPECT_EQ(LastSent(), (Bytes{0x00, 0x07, 0x04, 0x82, 0x80, 0x0D, 0x00, 23, 0x81}));
  Written();

  EXPECT_EQ(zv_->Send(3, nullptr, 0, 0), 0u);
  const Bytes big(1025, 0);
  EXPECT_EQ(zv_->Send(3, big.data(), 1025, 0), trl::TRL_ERR_BAD_PARAM);
}

// A connection's frames still waiting in the ring when it ends do not go
// out on the next connection of the index, and no confirmation of them goes
// up for it: its data frames are dropped, its disconnect (a single 0x80)
// still leaves for the station it was meant for. Both ways: the next
// connection's own frames leave and are confirmed.
TEST_F(ZVProTest, FramesOfAnEndedConnectionNeverGoOutOrUpForTheNextOne) {
  LogIn();
  ConnectVia(3, 2, 0x30);
  // The station's SAP, learnt from its telegram.
  Feed(Bytes{0x00, 0x07, 0x04, 0x82, 0x80, 0x0C, 23, 0x11, 0x01});
  log_->Clear();
  EXPECT_EQ(zv_->Send(3, "\x11\x22", 2, 0), 2u);  // out, not confirmed yet
  EXPECT_EQ(zv_->Send(3, "\x33", 1, 0), 0u);      // waits in the ring
  EXPECT_EQ(zv_->Send(3, "\x80", 1, 1), 0u);      // the disconnect, waiting
  zv_->Disconnect(3);
  // The next connection on the index, to station 4: its lifelist request
  // waits behind them.
  zv_->SetConnParas(3, 4, 0, 2, 0, -1, 0, 0);
  ASSERT_EQ(zv_->Connect(3), kPending);
  log_->Clear();
  Written();  // the ended connection's frame that was out
  EXPECT_TRUE(Ups(eWriteOK).empty()) << "a confirmation of the ended connection went up";
  // Its disconnect went to station 2, from SAP 0 to its SAP; its data did not go.
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0], (Bytes{0x00, 0x07, 0x04, 0x82, 0x80, 0x0D, 0x11, 0x00, 0x80}));
  Written();
  EXPECT_TRUE(Ups(eWriteOK).empty());
  ASSERT_EQ(Sent().size(), 2u);
  EXPECT_EQ(Sent()[1], (Bytes{0x00, 0x03, 0x01, 0x07, 0x02}));  // the lifelist request
  Written();
  Feed(LifeListAnswer({{4, 0x30}}));
  ASSERT_EQ(zv_->Send(3, "\x44", 1, 0), 1u);
  EXPECT_EQ(LastSent(), (Bytes{0x00, 0x07, 0x04, 0x84, 0x80, 0x0C, 0x00, 23, 0x44}));
  Written();
  const auto w = Ups(eWriteOK);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].data, (Bytes{0x44}));
  EXPECT_EQ(zv_->Read().waiting, 0);
  EXPECT_EQ(zv_->Read().l2Used, 0);
}

TEST_F(ZVProTest, DPAndSRDFramesAndTheDPServicesRaiseNoWriteOK) {
  LogIn();
  ConnectVia(1, 2, 0x30);
  log_->Clear();
  zv_->Send(1, "\x44", 1, 0);
  zv_->ReadSlaveDiagnosis(9, nullptr);
  const Bytes built = Telegram(9, 0x10, 0x11, {0x55});
  zv_->Send(1, built.data(), static_cast<std::int32_t>(built.size()), 8);
  Written();
  Written();
  EXPECT_EQ(Sent()[1], (Bytes{0x00, 0x06, 0x04, 0x89, 0x80, 0x0D, 0x3C, 0x3E}));
  Written();
  EXPECT_EQ(Sent()[2], built);
  // Only the connection's own telegram is confirmed upwards.
  EXPECT_EQ(Ups(eWriteOK).size(), 1u);
  EXPECT_EQ(zv_->Read().waiting, 0);
}

TEST_F(ZVProTest, TheSixtyFifthWaitingFrameIsRefused) {
  LogIn();
  ConnectVia(1, 2, 0x30);
  log_->Clear();
  for (int i = 0; i < ZVPro::kRingSlots; ++i) {
    const std::uint8_t b = static_cast<std::uint8_t>(i);
    EXPECT_GE(static_cast<std::int32_t>(zv_->Send(1, &b, 1, 0)), 0) << i;
  }
  const std::uint8_t b = 0xEE;
  EXPECT_EQ(zv_->Send(1, &b, 1, 0), trl::TRL40_ERROR_NO_RESOURCES);
  // None was overwritten: all 64 leave in order.
  for (int i = 0; i < ZVPro::kRingSlots; ++i) Written();
  const auto s = Sent();
  ASSERT_EQ(s.size(), 64u);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(s[static_cast<std::size_t>(i)].back(), i);
}

// --- receive framing ----------------------------------------------------------------------

TEST_F(ZVProTest, FramesAreTakenJoinedAndSplitAtEveryByte) {
  LogIn();
  ConnectVia(5, 4, 0x30);
  log_->Clear();
  const Bytes a = Telegram(4, 25, 0x12, {0xF1, 0x00, 0x01});
  const Bytes b = Telegram(4, 25, 0x12, {0x32, 0x07});
  const Bytes both = Cat({a, b});
  EXPECT_EQ(Feed(both), both.size());
  ASSERT_EQ(Ups(eReadOK).size(), 2u);
  EXPECT_EQ(Ups(eReadOK)[1].data, (Bytes{0x32, 0x07}));

  // As the link delivers: what is held so far, less what was taken.
  for (std::size_t cut = 1; cut < both.size(); ++cut) {
    log_->Clear();
    Bytes held(both.begin(), both.begin() + static_cast<std::ptrdiff_t>(cut));
    const auto used = Feed(held);
    held.erase(held.begin(), held.begin() + used);
    held.insert(held.end(), both.begin() + static_cast<std::ptrdiff_t>(cut), both.end());
    EXPECT_EQ(Feed(held), held.size()) << cut;
    EXPECT_EQ(Ups(eReadOK).size(), 2u) << cut;
  }
  EXPECT_EQ(zv_->Read().loggedIn, 1);
}

TEST_F(ZVProTest, ALengthOfTwoOrLessOrAnOversizedFrameDropsTheLink) {
  for (const Bytes& bad : {Bytes{0x00, 0x02, 0x01, 0x02}, Bytes{0x00, 0x00},
                           Bytes{0x10, 0x00, 0x04}}) {
    LogIn();
    ConnectVia(1, 2, 0x30);
    log_->Clear();
    Feed(bad);
    ASSERT_EQ(log_->Calls("Disconnect").size(), 1u);
    EXPECT_EQ(log_->Calls("Disconnect")[0].args[0], 0);
    const auto closed = Ups(eClosedError);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].args[0], -1);
    EXPECT_EQ(zv_->Read().loggedIn, 0);
    EXPECT_EQ(zv_->Read().linkUse, 0);
    EXPECT_EQ(zv_->Conn(1).localSap, 0);
    EXPECT_EQ(zv_->LifeListEntry(2), ZVPro::kStationUnknown);
    EXPECT_EQ(zv_->Send(1, "x", 1, 0), trl::TRL_ERR_NOT_INITIALISED);
  }
}

// The framing error is written to the frame-error log once, with the bytes
// that caused it; the link starts afresh, so they are not logged again.
TEST_F(ZVProTest, AFramingErrorIsLoggedOnce) {
  testkit::ScratchRoot root("zvpro-frame-log");
  root.PointKnownFolders();
  const std::filesystem::path folder = platform::GetKnownFolder(platform::KnownFolder::DebugLog);
  if (folder.string().rfind(root.str(), 0) != 0) GTEST_SKIP() << "the debug folder is the system's";
  std::filesystem::create_directories(folder);
  LogIn();
  Feed({0x00, 0x02, 0x01, 0x02});
  LogIn();
  const std::filesystem::path log = folder / "PlexonFrameError.LOG";
  std::ifstream in(log, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string line = "Dev 11: ZVPro::CheckPacket with PacketLen <= 2 and BuffLen = 4";
  const std::size_t at = text.find(line);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find(line, at + 1), std::string::npos);
  EXPECT_NE(text.find("00 02 01 02 "), std::string::npos);
}

TEST_F(ZVProTest, ShortTelegramsAreDroppedNotRead) {
  LogIn();
  ConnectVia(1, 2, 0x30);
  log_->Clear();
  Feed(Frame(0x04, {0x82, 0x80, 0x0C, 21}));  // no SSAP
  Feed(Frame(0x01, {0x07, 0x20}));           // lifelist without addresses
  EXPECT_TRUE(Ups(eReadOK).empty());
  EXPECT_TRUE(Ups(eFuncOK).empty());
  EXPECT_EQ(zv_->Read().loggedIn, 1);
}

// --- lifelist-driven connect ----------------------------------------------------------------

TEST_F(ZVProTest, OneLifelistRequestServesEveryIndexWaitingForIt) {
  LogIn();
  zv_->SetConnParas(3, 2, 0, 2, 0, -1, 0, 0);
  zv_->SetConnParas(4, 6, 0, 2, 0, -1, 0, 0);
  EXPECT_EQ(zv_->Connect(3), kPending);
  EXPECT_EQ(LastSent(), (Bytes{0x00, 0x03, 0x01, 0x07, 0x02}));
  Written();
  EXPECT_EQ(zv_->Connect(4), kPending);
  EXPECT_EQ(Sent().size(), 1u);
  EXPECT_TRUE(zv_->Conn(4).waiting);
  Feed(LifeListAnswer({{2, 0x30}, {6, 0x00}}));
  EXPECT_EQ(UpPath(), (std::vector<std::string>{"3:eMsg", "3:eConnectOK", "4:eMsg",
                                                "4:eConnectOK"}));
  EXPECT_EQ(Ups(eMsg)[0].data[0], eMaster);
  EXPECT_EQ(Ups(eMsg)[1].data[0], eSlave);
  EXPECT_EQ(zv_->Conn(3).localSap, 23);
  EXPECT_EQ(zv_->Conn(4).localSap, 0x32);
  EXPECT_EQ(zv_->Conn(4).remoteSap, 0x31);
  EXPECT_EQ(zv_->Read().llCounter, 0);
  // No job asked and connects were waiting: no lifelist block went up.
  EXPECT_TRUE(Ups(eFuncOK).empty());
}

TEST_F(ZVProTest, AStationAbsentFromEveryLifelistFailsAfterTheProfilesTries) {
  struct Case {
    std::uint32_t profile, flags;
    std::size_t requests;
  };
  for (const Case& c : {Case{bus::kProfileMpi, 1, 8}, Case{bus::kProfilePpi, 1, 2}}) {
    ZVProParaEntry e = MpiEntry();
    e.profile = c.profile;
    e.flags = c.flags;
    LogIn(e);
    zv_->SetConnParas(2, 9, 0, 2, 0, -1, 0, 0);
    ASSERT_EQ(zv_->Connect(2), kPending);
    for (std::size_t i = 0; i < 20 && !LastSent().empty(); ++i) {
      if (Ups(eConnectError).size() == 1) break;
      Written();
      Feed(LifeListAnswer({}));
    }
    const auto failed = Ups(eConnectError);
    ASSERT_EQ(failed.size(), 1u) << c.profile;
    EXPECT_EQ(static_cast<trl::Result>(failed[0].args[2]), trl::TRL_ERR_CONNECT_FAILED);
    EXPECT_EQ(Sent().size(), c.requests) << c.profile;
    EXPECT_FALSE(zv_->Conn(2).waiting);
    EXPECT_EQ(zv_->Read().llCounter, 0);
  }
}

TEST_F(ZVProTest, ConnectResultsByLifelistEntry) {
  LogIn();
  Feed(LifeListAnswer({{1, 0x20}, {2, 0x30}, {3, 0x00}, {4, 0x44}}));
  EXPECT_EQ(Ups(eFuncOK).size(), 1u);  // nobody waited, nobody counted: it goes up
  struct Case {
    std::int32_t station;
    trl::Result result;
  };
  for (const Case& c : {Case{1, trl::TRL_ERR_L2_STATION}, Case{2, 0}, Case{3, 0},
                        Case{4, trl::TRL40_ERROR_NO_RESOURCES},
                        Case{128, trl::TRL40_ERROR_NO_RESOURCES}}) {
    zv_->SetConnParas(6, c.station, 0, 2, 0, -1, 0, 0);
    EXPECT_EQ(zv_->Connect(6), c.result) << c.station;
  }
  EXPECT_EQ(zv_->Connect(16), trl::TRL40_ERROR_NO_RESOURCES);

  // A PPI bus reaches no active master, and takes passive stations in PPI mode.
  ZVProParaEntry ppi = MpiEntry();
  ppi.profile = bus::kProfilePpi;
  ppi.flags = 1;
  LogIn(ppi);
  Feed(LifeListAnswer({{2, 0x30}, {3, 0x00}}));
  log_->Clear();
  zv_->SetConnParas(6, 2, 0, 2, 0, -1, 0, 0);
  EXPECT_EQ(zv_->Connect(6), trl::TRL40_CONNECTION_CLOSED);
  zv_->SetConnParas(6, 3, 0, 2, 0, -1, 0, 0);
  EXPECT_EQ(zv_->Connect(6), 0u);
  EXPECT_EQ(Ups(eMsg)[0].data[0], eSlavePPI);
  EXPECT_EQ(zv_->Conn(6).localSap, 0x40);
  // Advanced PPI connects an unknown station at once, as a slave.
  ppi.flags = 3;
  LogIn(ppi);
  zv_->SetConnParas(7, 9, 0, 2, 0, -1, 0, 0);
  EXPECT_EQ(zv_->Connect(7), 0u);
  EXPECT_EQ(Ups(eMsg)[0].data[0], eSlavePPIAdvanced);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(ZVProTest, LifelistJobsAndFailures) {
  LogIn();
  // An answer with more status bytes than stations: the first 128 count.
  EXPECT_EQ(zv_->GetLifeList(-1, nullptr), kPending);
  Written();
  Feed(LifeListAnswer({{2, 0x30}, {127, 0x00}, {128, 0x30}}, 140));
  ASSERT_EQ(Ups(eFuncOK).size(), 1u);
  EXPECT_EQ(Ups(eFuncOK)[0].data.size(), 8u + 128u);
  EXPECT_EQ(zv_->LifeListEntry(2), 0x30);
  EXPECT_EQ(zv_->LifeListEntry(127), 0x00);
  log_->Clear();

  EXPECT_EQ(zv_->GetLifeList(-1, nullptr), kPending);
  Written();
  Feed(LifeListAnswer({{2, 0x30}}, 3));
  const auto ok = Ups(eFuncOK);
  ASSERT_EQ(ok.size(), 1u);
  EXPECT_EQ(ok[0].data, (Bytes{5, 0, 0, 0, 0, 0, kOwn, 31, 0x10, 0x10, 0x30}));

  // An error answer fails the waiting connect and reaches a job.
  log_->Clear();
  zv_->SetConnParas(2, 9, 0, 2, 0, -1, 0, 0);
  zv_->Connect(2);
  Written();
  EXPECT_EQ(zv_->GetLifeList(-1, nullptr), kPending);
  EXPECT_EQ(Sent().size(), 1u);  // the connect's request serves the job
  Feed(Frame(0x01, {0x07, 0x21, 0x00}));
  ASSERT_EQ(Ups(eConnectError).size(), 1u);
  EXPECT_EQ(static_cast<trl::Result>(Ups(eConnectError)[0].args[2]), trl::TRL_ERR_L2_FDL);
  ASSERT_EQ(Ups(eFuncError).size(), 1u);
  EXPECT_EQ(Ups(eFuncError)[0].data, (Bytes{5, 0, 0x06, 0x00, 0xF2, 0xFF, kOwn, 31}));
}

// --- received telegrams -------------------------------------------------------------------

TEST_F(ZVProTest, TelegramsFindTheirIndexByDSAP) {
  LogIn();
  ConnectVia(5, 4, 0x30);
  ConnectVia(6, 7, 0x00);
  log_->Clear();
  // DSAP 25: index 5 whatever the station; the first telegram gives the remote SAP.
  Feed(Telegram(9, 25, 0x12, {0xD0}));
  ASSERT_EQ(Ups(eReadOK).size(), 1u);
  EXPECT_EQ(Ups(eReadOK)[0].args[0], 5);
  EXPECT_EQ(zv_->Conn(5).remoteSap, 0x12);
  Feed(Telegram(9, 25, 0x13, {0xD1}));
  EXPECT_EQ(zv_->Conn(5).remoteSap, 0x12);
  // DSAP 0x32: station and SSAP must match the slave connection.
  Feed(Telegram(7, 0x32, 0x31, {'Q', 0, 0, 1, 0x42}));
  ASSERT_EQ(Ups(eReadOK).size(), 3u);
  EXPECT_EQ(Ups(eReadOK)[2].args[0], 6);
  Feed(Telegram(8, 0x32, 0x31, {'Q'}));
  Feed(Telegram(7, 0x32, 0x30, {'Q'}));
  // An index without a connection gets nothing.
  Feed(Telegram(4, 27, 0x12, {0xD0}));
  EXPECT_EQ(Ups(eReadOK).size(), 3u);
}

TEST_F(ZVProTest, ADisconnectFromTheStationRemovesItFromTheLifelist) {
  LogIn();
  ConnectVia(5, 4, 0x30);
  log_->Clear();
  Feed(Telegram(4, 25, 0x12, {0x80}));
  EXPECT_EQ(UpPath(), (std::vector<std::string>{"5:eFuncReq", "5:eReadOK"}));
  EXPECT_EQ(zv_->LifeListEntry(4), ZVPro::kStationUnknown);
  // With routing the station stays.
  Feed(LifeListAnswer({{4, 0x30}}));
  Bytes routing(kRoutingTsapBlockSize, 0);
  routing[0] = 1;
  top_->SetCallBackReply(eFuncReq, routing, 0);
  Feed(Telegram(4, 25, 0x12, {0x80}));
  EXPECT_EQ(zv_->LifeListEntry(4), ZVPro::kStationMaster);
}

TEST_F(ZVProTest, SlaveTelegramsVWH) {
  LogIn();
  ConnectVia(6, 7, 0x00);
  log_->Clear();
  // W while the remote SAP is 0x31: it takes the new SAP, confirms, then reads.
  Feed(Telegram(7, 0x32, 0x31, {'W', 0x35, 0x01}));
  EXPECT_EQ(UpPath(), (std::vector<std::string>{"6:eWriteOK", "6:eReadOK"}));
  EXPECT_EQ(zv_->Conn(6).remoteSap, 0x35);
  log_->Clear();
  Feed(Telegram(7, 0x32, 0x35, {'H', 0x00, 0x09}, 0x18));
  ASSERT_EQ(Ups(eReadOK).size(), 1u);
  EXPECT_EQ(Ups(eReadOK)[0].data, (Bytes{'H', 0x18, 0x09}));
  Feed(Telegram(7, 0x32, 0x35, {'H'}));  // too short for its FC byte
  Feed(Telegram(7, 0x32, 0x35, {}));
  EXPECT_EQ(UpPath(), (std::vector<std::string>{"6:eReadOK", "6:eWriteOK"}));
}

// The idle time of 'V' and its reduction by the bus load of each profile.
TEST_F(ZVProTest, IdleTimeOfVIsReducedByTheBusLoadPerProfile) {
  struct Case {
    std::uint32_t profile, bitRate;
    std::uint16_t idle10ms;
    std::uint32_t expected;
  };
  // Bus: own station 0, masters at 1 and 2 (one ready), passive 3 to 5.
  // MPI: ((3 + 1) / 2) * (31 + 8) * 2560 / 1875 = 106
  // DP: (3 + 6 * 3) * 40000 / 15000 = 56
  // standard: 3 * 35000 / 15000 = 7; other: 3 * 240000 / 1875 = 384
  const Case cases[] = {
      {bus::kProfileMpi, 187500, 0x01F4, 106},    {bus::kProfileMpi, 187500, 5, 50},
      {bus::kProfilePpi, 187500, 0x01F4, 106},    {bus::kProfileDp, 1500000, 0x01F4, 56},
      {bus::kProfileStandard, 1500000, 0x01F4, 7}, {bus::kProfileUniversal, 1500000, 100, 7},
      {bus::kProfileUserDefined, 1500000, 100, 7}, {7, 187500, 0x01F4, 384},
      {bus::kProfileMpi, 99, 0x01F4, 5000},  // bit rate / 100 is 0: no reduction
  };
  for (const Case& c : cases) {
    ZVProParaEntry e = MpiEntry();
    e.profile = c.profile;
    e.bitRate = c.bitRate;
    if (c.profile == bus::kProfilePpi) e.flags = 3;  // advanced PPI reads 'V'
    LogIn(e);
    zv_->GetLifeList(-1, nullptr);
    Written();
    Feed(LifeListAnswer({{1, 0x30}, {2, 0x20}, {3, 0x00}, {4, 0x00}, {5, 0x00}}));
    zv_->SetConnParas(6, 3, 0, 2, 0, -1, 0, 0);
    ASSERT_EQ(zv_->Connect(6), 0u);
    log_->Clear();
    const auto idle = static_cast<std::uint8_t>(c.idle10ms >> 8);
    Feed(Telegram(3, 0x32, 0x31, {'V', 0x36, idle, static_cast<std::uint8_t>(c.idle10ms)}));
    const auto t = Ups(eIdleTime);
    ASSERT_EQ(t.size(), 1u) << c.profile << "/" << c.bitRate;
    EXPECT_EQ(bytes::LoadLE32(t[0].data.data()), c.expected) << c.profile << "/" << c.bitRate;
    EXPECT_EQ(UpPath(), (std::vector<std::string>{"6:eIdleTime", "6:eWriteOK"}));
    EXPECT_EQ(zv_->Conn(6).remoteSap, 0x36);
  }
}

// --- FDL and DP services ----------------------------------------------------------------

TEST_F(ZVProTest, SrdWithAnActivatedSapAndItsResultBlocks) {
  LogIn();
  EXPECT_EQ(zv_->ActivateSAP(2, 0x30, nullptr), 0u);
  EXPECT_EQ(zv_->ActivateSAP(2, 0x31, nullptr), 0u);
  EXPECT_EQ(zv_->Conn(2).localSap, 0x30);
  EXPECT_EQ(zv_->Conn(2).activations, 2);
  // Request: length 3 at offset 16, where a byte 2 places the data 2 further.
  Bytes rq(64, 0);
  rq[1] = 3;
  bytes::StoreLE16(rq.data() + 2, 16);
  rq[6] = 9;
  rq[7] = 0x30;
  rq[8] = 0x22;
  rq[9] = 1;
  rq[16] = 2;
  rq[18] = 0xA1;
  rq[19] = 0xA2;
  rq[20] = 0xA3;
  EXPECT_EQ(zv_->FuncSRD(2, rq.data(), 64), 3u);
  EXPECT_EQ(LastSent(), (Bytes{0x00, 0x09, 0x04, 0x89, 0x80, 0x0D, 0x22, 0x30, 0xA1, 0xA2, 0xA3}));
  Written();
  EXPECT_TRUE(Ups(eWriteOK).empty());

  Feed(Telegram(9, 0x30, 0x22, {0x01, 0x02}, 0x08));
  Feed(Telegram(9, 0x30, 0x22, {0xD7}, 0x08));
  Feed(Telegram(9, 0x30, 0x22, {0x05}, 0x08));
  Feed(Telegram(9, 0x30, 0x22, {0x02}, 0x8D));
  ASSERT_EQ(Ups(eFuncOK).size(), 1u);
  EXPECT_EQ(Ups(eFuncOK)[0].args[0], 2);
  EXPECT_EQ(Ups(eFuncOK)[0].data, (Bytes{12, 0, 0, 0, 0, 0, 0x30, 0x22, 9, 0, 0x01, 0x02}));
  const auto e = Ups(eFuncError);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].data, (Bytes{12, 0, 0x11, 0x10, 0xF2, 0xFF, 0x30, 0x22, 9, 0, 0xD7}));
  EXPECT_EQ(BlockResult(e[1].data), trl::Result{0xFFF21003});
  EXPECT_EQ(BlockResult(e[2].data), trl::Result{0xFFF21002});

  EXPECT_EQ(zv_->DeactivateSAP(2, 0x30), 0u);
  EXPECT_EQ(zv_->Conn(2).localSap, 0x30);
  EXPECT_EQ(zv_->DeactivateSAP(2, 0x30), 0u);
  EXPECT_EQ(zv_->Conn(2).localSap, 0);
  EXPECT_EQ(zv_->DeactivateSAP(2, 0x30), 0u);
  EXPECT_EQ(zv_->Conn(2).activations, 0);
}

TEST_F(ZVProTest, SrdRefusesDataOutsideTheRequestOrTheSlot) {
  LogIn();
  zv_->ActivateSAP(2, 0x30, nullptr);
  struct Case {
    std::size_t requestLength;
    std::uint8_t length;
    std::uint16_t offset;
    std::uint8_t skip;
  };
  for (const Case& c : {Case{64, 3, 64, 0}, Case{64, 3, 62, 0}, Case{64, 3, 60, 2},
                        Case{64, 10, 200, 0}, Case{8, 0, 0, 0}}) {
    Bytes rq(std::max<std::size_t>(c.requestLength, 16), 0);
    rq[1] = c.length;
    bytes::StoreLE16(rq.data() + 2, c.offset);
    if (c.offset < rq.size()) rq[c.offset] = c.skip;
    EXPECT_EQ(zv_->FuncSRD(2, rq.data(), static_cast<std::int32_t>(c.requestLength)),
              trl::TRL_ERR_BAD_PARAM)
        << c.offset;
  }
  EXPECT_TRUE(Sent().empty());
}

TEST_F(ZVProTest, SlaveDiagnosisAndSetAddressAnswers) {
  LogIn();
  EXPECT_EQ(zv_->ReadSlaveDiagnosis(9, nullptr), kPending);
  EXPECT_EQ(LastSent(), (Bytes{0x00, 0x06, 0x04, 0x89, 0x80, 0x0D, 0x3C, 0x3E}));
  Written();
  Feed(Telegram(9, 0x3E, 0x3C, {0x01, 0x02, 0x03}));
  Feed(Telegram(9, 0x3E, 0x3C, {0xD7}));
  const Bytes rq = {0, 0, 0, 0, 0, 12, 0x61, 0x62, 0x63};
  EXPECT_EQ(zv_->SetSlaveAddress(9, const_cast<std::uint8_t*>(rq.data())), kPending);
  EXPECT_EQ(LastSent(),
            (Bytes{0x00, 0x0A, 0x04, 0x89, 0x80, 0x0C, 0x37, 0x3E, 12, 0x63, 0x62, 0x61}));
  Written();
  Feed(Telegram(9, 0x3E, 0x37, {0x80}));
  Feed(Telegram(9, 0x3E, 0x37, {0x81}));
  Feed(Telegram(9, 0x3E, 0x37, {}));  // no status: dropped
  const auto ok = Ups(eFuncOK);
  ASSERT_EQ(ok.size(), 2u);
  EXPECT_EQ(ok[0].data, (Bytes{8, 0, 0, 0, 0, 0, 0x01, 0x02, 0x03}));
  EXPECT_EQ(ok[1].data, (Bytes{9, 0, 0, 0, 0, 0}));
  const auto err = Ups(eFuncError);
  ASSERT_EQ(err.size(), 2u);
  EXPECT_EQ(err[0].data, (Bytes{8, 0, 0x1B, 0x00, 0xF5, 0xFF, 0xD7}));
  EXPECT_EQ(err[1].data, (Bytes{9, 0, 0x03, 0x00, 0xF3, 0xFF}));
}

// --- events and time-outs -----------------------------------------------------------------

TEST_F(ZVProTest, TimeOutsReleaseWhatTheyConcern) {
  LogIn();
  ConnectVia(5, 4, 0x30);
  ConnectVia(6, 7, 0x00);
  zv_->TOF(5, eTOF_Connect);
  EXPECT_EQ(zv_->Conn(5).localSap, 0);
  EXPECT_EQ(zv_->Conn(5).station, 0);
  zv_->TOF(6, eTOF_Disconnect);
  EXPECT_EQ(zv_->Conn(6).localSap, 0);
  EXPECT_EQ(zv_->Conn(6).station, 7);
  log_->Clear();
  zv_->TOF(0, eTOF_InitAdapter);
  ASSERT_EQ(log_->Calls("TOF").size(), 1u);
  EXPECT_EQ(log_->Calls("TOF")[0].args, (std::vector<std::int64_t>{0, eTOF_Connect}));
  EXPECT_EQ(zv_->Read().loggedIn, 0);
  EXPECT_TRUE(Ups(eClosedError).empty());
  LogIn();
  zv_->TOF(0, eTOF_ExitAdapter);
  EXPECT_EQ(log_->Calls("TOF")[0].args, (std::vector<std::int64_t>{0, eTOF_Disconnect}));
  EXPECT_EQ(zv_->Read().linkUse, 0);
}

TEST_F(ZVProTest, LostLinkResetsEverythingAndGoesUpForTheAdapter) {
  LogIn();
  ConnectVia(5, 4, 0x30);
  zv_->Send(5, "\x01", 1, 0);
  zv_->Send(5, "\x02", 1, 0);
  log_->Clear();
  From(eClosedError);
  EXPECT_EQ(UpPath(), (std::vector<std::string>{"-1:eClosedError"}));
  const auto c = zv_->Read();
  EXPECT_EQ(c.l2Used, 0);
  EXPECT_EQ(c.waiting, 0);
  EXPECT_EQ(c.loggedIn, 0);
  EXPECT_EQ(zv_->Conn(5).localSap, 0);
  // The peer closing a link that is up is a lost adapter too; before the
  // link was up the event goes up as it came.
  for (const std::int32_t event : {eClosedOK, eReadError, eWriteError}) {
    LogIn();
    From(event);
    EXPECT_EQ(UpPath(), (std::vector<std::string>{"-1:eClosedError"})) << event;
    EXPECT_EQ(zv_->Read().loggedIn, 0);
  }
  log_->Clear();
  From(eConnectError);
  From(eClosedOK);
  EXPECT_EQ(UpPath(),
            (std::vector<std::string>{"-1:eFuncError", "-1:eConnectError", "-1:eClosedOK"}));
}

// A link refused after InitAdapter returned (on the lower layer's thread)
// ends the waiting initialisation at once, as a login that failed for want
// of the adapter; one refused inside InitAdapter is its result alone.
TEST_F(ZVProTest, ARefusedLinkEndsTheInitialisationOnce) {
  Configure(MpiEntry());
  ASSERT_EQ(zv_->InitAdapter(), kPending);
  log_->Clear();
  From(eConnectError);
  EXPECT_EQ(UpPath(), (std::vector<std::string>{"-1:eFuncError", "-1:eConnectError"}));
  const auto ended = Ups(eFuncError);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(Kind(ended[0].data), ZVProFrame::kBlockLogin);
  EXPECT_EQ(BlockResult(ended[0].data), trl::TRL_ERR_NO_DEVICE);
  EXPECT_EQ(zv_->Read().linkUse, 0);

  log_->Clear();
  link_->SetResult("Connect", trl::TRL_ERR_BAD_PARAM);
  link_->RaiseDuring("Connect", Event{0, eConnectError, {}});
  EXPECT_EQ(zv_->InitAdapter(), trl::TRL_ERR_BAD_PARAM);
  EXPECT_EQ(UpPath(), (std::vector<std::string>{"-1:eConnectError"}));
}

}  // namespace
