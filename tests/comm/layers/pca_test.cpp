// PCA between a fake S7PG above and a fake 3964R layer below: the login
// frames (golden bytes), the adapter's answers and versions, the lifelist
// rounds of a connect, SAP routing of received telegrams, the send queue with
// one frame under way, and blocks that end too early.
#include "comm/layers/pca.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/byte_order.h"
#include "comm/layers/seriell.h"
#include "params/layer_para_record.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_layer.h"
#include "tests/support/layer_bytes.h"
#include "tests/support/layer_trio.h"

namespace {

using namespace comm;
using testkit::Bytes;
using testkit::Event;
using testkit::FakeLayer;

constexpr std::int32_t kDev = 12;

PcaParaEntry MpiEntry() {
  PcaParaEntry e{};
  e.hsa = 31;
  e.ownAddress = 0;
  e.singleMaster = 0;
  e.busRate = 187500;
  e.profile = 0;
  e.ttr = 0x2A00;
  e.tslot = 415;
  e.tmin = 11;
  e.tmax = 60;
  e.tset = 1;
  e.tquiet = 0;
  e.tgap = 5;
  e.retries = 1;
  return e;
}

Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

class PcaTest : public ::testing::Test, protected testkit::LayerTrio<PCA> {
 protected:
  PcaTest() : LayerTrio(kDev, "s7", "seriell"), pca_(layer_) {
    bottom_->SetSendTakesPieces(true);
  }
  void Build(const PcaParaEntry& e) {
    params::LayerParaList list;
    auto entry = list.AddRecord(params::kParaIdPca, sizeof(PcaParaEntry), 1);
    std::memcpy(entry.data(), &e, sizeof e);
    pca_->SetParas(list.data(), list.length());
  }
  // The blocks sent down since the last call.
  std::vector<Bytes> Sent() {
    std::vector<Bytes> out;
    const auto calls = SendsDown();
    for (std::size_t i = sentSeen_; i < calls.size(); ++i) out.push_back(calls[i].data);
    sentSeen_ = calls.size();
    return out;
  }
  // The events that reached the layer above since the last call.
  std::vector<testkit::Call> Up() {
    std::vector<testkit::Call> out;
    const auto calls = Ups();
    for (std::size_t i = upSeen_; i < calls.size(); ++i) out.push_back(calls[i]);
    upSeen_ = calls.size();
    return out;
  }
  // A block of the adapter. The 3964R layer has confirmed the frame under
  // way by then: the adapter answers a block only after taking it.
  void FromAdapter(const Bytes& b) {
    if (pca_->Read().underway > 0) Confirm(SendsDown().back().data);
    Arrives(b);
  }
  // A block of the adapter while the frame under way is still being sent.
  void Arrives(const Bytes& b) { bottom_->Raise(Event{0, eReadOK, b}); }
  void Confirm(const Bytes& b) { bottom_->Raise(Event{0, eWriteOK, b}); }
  // InitAdapter and a login answer with the version text.
  void LogIn(const char* version) {
    ASSERT_EQ(pca_->InitAdapter(), kPending);
    Sent();
    FromAdapter(testkit::Cat({{0x01, 0x03, 0x20, 'V'}, Text(version)}));
    Up();
  }
  // A lifelist answer with these stations present, every other one absent.
  void Lifelist(std::initializer_list<std::pair<std::int32_t, std::uint8_t>> present) {
    Bytes answer = {0x01, 0x07, 0x20, 0x00, 0x00, 31};
    answer.resize(6 + 128, 0x10);
    for (const auto& [station, status] : present) answer[6 + static_cast<std::size_t>(station)] = status;
    FromAdapter(answer);
  }
  void Lifelist(std::int32_t station, std::uint8_t status) { Lifelist({{station, status}}); }
  // Logged in with a master connection of index 0 to station 2; what that
  // sent and raised is forgotten.
  void MasterAt0() {
    Build(MpiEntry());
    LogIn("1.20");
    pca_->SetConnParas(0, 2, 0, 2, 0, 0, 0, 0);
    Lifelist(2, 0x30);
    ASSERT_EQ(pca_->Connect(0), 0);
    Up();
    Sent();
  }

  PCA* const pca_;
  std::size_t sentSeen_ = 0, upSeen_ = 0;
};

TEST_F(PcaTest, LoginFrameOfTheMpiProfile) {
  Build(MpiEntry());
  EXPECT_EQ(pca_->InitAdapter(), kPending);
  const Bytes golden = {0x01, 0x03, 0x02, 39, 0x00, 0x9F, 0x01, 37, 0x00, 60, 0x00, 11, 0x00,
                        0x00, 0x05, 0x02, 0x00, 31, 0x01, 0x01, 0x01, 0x03, 0x81};
  EXPECT_EQ(Sent(), std::vector<Bytes>{golden});
}

TEST_F(PcaTest, LoginFrameOfOtherProfiles) {
  PcaParaEntry e = MpiEntry();
  e.profile = 5;
  e.singleMaster = 1;
  e.busRate = 9600;
  Build(e);
  EXPECT_EQ(pca_->InitAdapter(), kPending);
  const Bytes golden = {0x01, 0x03, 0x02, 0x2A, 0x00, 0x9F, 0x01, 37,   0x00, 60,   0x00, 11,
                        0x00, 0x00, 0x05, 0x00, 0x00, 31,   0x01, 0x01, 0x01, 0x03, 0x82, 0x04,
                        0x00, 0x01, 0x00, 0x01, 0x00, 11,   0x00, 60,   0x00, 0x00, 0x00};
  EXPECT_EQ(Sent(), std::vector<Bytes>{golden});
}

TEST_F(PcaTest, ShortLoginFromTheEntry) {
  PcaParaEntry e = MpiEntry();
  e.shortLogin = 1;
  Build(e);
  pca_->InitAdapter();
  EXPECT_EQ(Sent(), std::vector<Bytes>{(Bytes{0x01, 0x0C, 0x02})});
}

// The telegram format by the version the login answer gave.
struct VersionRow {
  const char* text;
  std::int32_t version;
  Bytes frame;
};

class PcaVersion : public PcaTest, public ::testing::WithParamInterface<VersionRow> {};

TEST_P(PcaVersion, SelectsTheTelegramFormat) {
  Build(MpiEntry());
  LogIn(GetParam().text);
  EXPECT_EQ(pca_->Read().version, GetParam().version);
  pca_->SetConnParas(2, 5, 0, 2, 0, 0, 0, 0);
  Lifelist(5, 0x30);
  ASSERT_EQ(pca_->Connect(2), 0);
  EXPECT_EQ(pca_->Send(2, Bytes{0xAA, 0xBB}.data(), 2, 0), 2);
  EXPECT_EQ(Sent(), std::vector<Bytes>{GetParam().frame});
}

INSTANTIATE_TEST_SUITE_P(
    Versions, PcaVersion,
    ::testing::Values(VersionRow{"1.20", 120, {0x04, 0x85, 0x80, 0x0C, 0x00, 22, 0xAA, 0xBB}},
                      VersionRow{"0.75", 75, {0x00, 0x0C, 0x00, 22, 0xAA, 0xBB}}));

TEST_F(PcaTest, LoginAnswerRaisesFuncOkAndCountsTheLogin) {
  Build(MpiEntry());
  pca_->InitAdapter();
  FromAdapter(testkit::Cat({{0x01, 0x03, 0x20, 'V'}, Text("1.20")}));
  const auto up = Up();
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].args[1], eFuncOK);
  EXPECT_EQ(up[0].data, (Bytes{3, 0, 0, 0, 0, 0}));
  EXPECT_EQ(pca_->Read().loggedIn, 1);
}

TEST_F(PcaTest, AfterDialUpTelegramsUseTheOldFormat) {
  PcaParaEntry e = MpiEntry();
  e.noAdapterCommands = 1;
  Build(e);
  ASSERT_EQ(pca_->InitAdapter(), 0);
  pca_->DialUp();
  EXPECT_EQ(pca_->Read().version, 0);
  pca_->SetConnParas(0, 5, 0, 2, 0, 0, 0, 0);
  Lifelist(5, 0x30);  // no connect waits: the list is taken as it comes
  ASSERT_EQ(pca_->Connect(0), 0);
  pca_->Send(0, Bytes{0x01}.data(), 1, 0);
  EXPECT_EQ(Sent().back(), (Bytes{0x00, 0x0C, 0x00, 20, 0x01}));
}

TEST_F(PcaTest, LoginError0330TakesTheShortLoginPath) {
  Build(MpiEntry());
  pca_->InitAdapter();
  Sent();
  FromAdapter(testkit::Cat({{0x01, 0x03, 0x20, 'E', ' '}, Text("0330")}));
  EXPECT_EQ(Sent(), std::vector<Bytes>{(Bytes{0x01, 0x0C, 0x02})});
  EXPECT_TRUE(Up().empty());
  FromAdapter(testkit::Cat({{0x01, 0x0C, 0x20, 'V'}, Text("1.20")}));
  EXPECT_EQ(Sent(), std::vector<Bytes>{(Bytes{0x01, 0x0B, 0x02})});
  Bytes bus(23, 0);
  bus[0] = 0x01;
  bus[1] = 0x0B;
  bus[2] = 0x20;
  bus[15] = 1;   // 19200
  bus[16] = 3;   // own address
  bus[17] = 15;  // highest address
  bus[22] = 0x80;
  FromAdapter(bus);
  const auto up = Up();
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].args[1], eFuncOK);
  EXPECT_EQ(up[0].data[0], 3);
  const auto snap = pca_->Read();
  EXPECT_EQ(snap.entry.ownAddress, 3u);
  EXPECT_EQ(snap.entry.hsa, 15u);
  EXPECT_EQ(snap.entry.busRate, 19200u);
  EXPECT_EQ(snap.entry.singleMaster, 1u);
}

TEST_F(PcaTest, OtherLoginErrorsEndTheLogin) {
  Build(MpiEntry());
  pca_->InitAdapter();
  FromAdapter(testkit::Cat({{0x01, 0x03, 0x20, 'E', ' '}, Text("0123")}));
  auto up = Up();
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].args[1], eFuncError);
  EXPECT_EQ(bytes::LoadLE32(up[0].data.data() + 2), 0xFFF20123u);
  FromAdapter({0x01, 0x03, 0x21});
  up = Up();
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(bytes::LoadLE32(up[0].data.data() + 2), trl::TRL_ERR_L3_LOGIN);
}

TEST_F(PcaTest, AbsentStationEndsAfterEightLifelistRounds) {
  Build(MpiEntry());
  LogIn("1.20");
  pca_->SetConnParas(1, 9, 0, 2, 0, 0, 0, 0);
  EXPECT_EQ(pca_->Connect(1), kPending);
  for (int round = 1; round < 8; ++round) Lifelist(9, 0x10);
  EXPECT_TRUE(Up().empty());
  Lifelist(9, 0x10);
  const auto sent = Sent();
  EXPECT_EQ(sent.size(), 8u);
  for (const Bytes& b : sent) EXPECT_EQ(b, (Bytes{0x01, 0x07, 0x02}));
  const auto up = Up();
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].args[0], 1);
  EXPECT_EQ(up[0].args[1], eConnectError);
}

TEST_F(PcaTest, StationInTheRingGetsAMasterConnection) {
  Build(MpiEntry());
  LogIn("1.20");
  pca_->SetConnParas(3, 2, 0, 2, 0, 0, 0, 0);
  EXPECT_EQ(pca_->Connect(3), kPending);
  Lifelist(2, 0x30);
  auto up = Up();
  ASSERT_EQ(up.size(), 2u);
  EXPECT_EQ(up[0].args[1], eMsg);
  EXPECT_EQ(up[0].data, Bytes{0});
  EXPECT_EQ(up[1].args[1], eConnectOK);
  EXPECT_EQ(pca_->Conn(3).ownSap, 0x17);
  EXPECT_EQ(pca_->Conn(3).remoteSap, 0);
  FromAdapter({0x04, 0x80, 0x82, 0x08, 0x17, 0x06, 0x32, 0x01});
  up = Up();
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].args[0], 3);
  EXPECT_EQ(up[0].args[1], eReadOK);
  EXPECT_EQ(up[0].data, (Bytes{0x32, 0x01}));
  EXPECT_EQ(pca_->Conn(3).remoteSap, 0x06);
}

TEST_F(PcaTest, PassiveStationsBySlaveKindAndProfile) {
  PcaParaEntry e = MpiEntry();
  e.profile = 5;
  Build(e);
  LogIn("1.20");
  pca_->SetConnParas(0, 4, 0, 0, 0, 0, 0, 0);
  Lifelist(4, 0x00);
  Up();
  ASSERT_EQ(pca_->Connect(0), 0);
  const auto up = Up();
  ASSERT_GE(up.size(), 1u);
  EXPECT_EQ(up[0].data, Bytes{2});
  EXPECT_EQ(pca_->Conn(0).ownSap, 0xFF);
  EXPECT_EQ(pca_->Conn(0).remoteSap, 0xFF);
}

TEST_F(PcaTest, ActiveStationNotInRingIsCheckedAgainstHighestAddress) {
  Build(MpiEntry());
  LogIn("1.20");
  pca_->SetConnParas(0, 40, 0, 0, 0, 0, 0, 0);
  Lifelist(40, 0x20);
  EXPECT_EQ(pca_->Connect(0), trl::TRL_ERR_L2_STATION);
  pca_->SetConnParas(1, 7, 0, 0, 0, 0, 0, 0);
  Lifelist(7, 0x20);
  Sent();
  EXPECT_EQ(pca_->Connect(1), kPending);
  EXPECT_EQ(Sent(), std::vector<Bytes>{(Bytes{0x01, 0x07, 0x02})});
  EXPECT_TRUE(pca_->Conn(1).waiting);
}

TEST_F(PcaTest, SlaveTelegramsRouteBySap) {
  Build(MpiEntry());
  LogIn("1.20");
  pca_->SetConnParas(5, 4, 0, 0, 0, 0, 0, 0);
  Lifelist(4, 0x00);
  ASSERT_EQ(pca_->Connect(5), 0);
  Up();
  // A 'V' answer names the remote SAP and the idle time.
  FromAdapter({0x04, 0x80, 0x84, 0x08, 0x32, 0x31, 'V', 0x12, 0x00, 0x05});
  auto up = Up();
  ASSERT_EQ(up.size(), 2u);
  EXPECT_EQ(up[0].args[0], 5);
  EXPECT_EQ(up[0].args[1], eIdleTime);
  EXPECT_EQ(bytes::LoadLE32(up[0].data.data()), 50u);
  EXPECT_EQ(up[1].args[1], eWriteOK);
  EXPECT_EQ(pca_->Conn(5).remoteSap, 0x12);
  // A SAP no index holds is dropped.
  FromAdapter({0x04, 0x80, 0x84, 0x08, 0x40, 0x31, 0x01});
  EXPECT_TRUE(Up().empty());
}

TEST_F(PcaTest, QueueHoldsOneFrameUnderWay) {
  MasterAt0();
  const Bytes big(1025, 0x11);
  EXPECT_EQ(pca_->Send(0, big.data(), 1025, 0), trl::TRL_ERR_BAD_PARAM);
  EXPECT_EQ(pca_->Send(0, Bytes{0x01}.data(), 1, 0), 1);
  EXPECT_EQ(pca_->Send(0, Bytes{0x02}.data(), 1, 1), 0);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  Confirm(sent[0]);
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (Bytes{0x04, 0x82, 0x80, 0x0D, 0x00, 20, 0x02}));
  const auto up = Up();
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].args[1], eWriteOK);
  EXPECT_EQ(up[0].data, Bytes{0x01});
  // 32 wait behind the frame under way; the 33rd is refused.
  for (int i = 0; i < PCA::kQueueSlots; ++i)
    EXPECT_EQ(pca_->Send(0, Bytes{0x03}.data(), 1, 0), 0);
  EXPECT_EQ(pca_->Send(0, Bytes{0x03}.data(), 1, 0), trl::TRL40_ERROR_NO_RESOURCES);
}

// The index is disconnected while a telegram of its connection is under
// way and two wait behind it, and connected again at once: the frame's
// confirmation goes up on no one, the waiting telegrams never leave for the
// new connection, and its own telegram is confirmed as its own.
TEST_F(PcaTest, NothingOfAnEndedConnectionReachesTheNextOnItsIndex) {
  MasterAt0();
  ASSERT_EQ(pca_->Send(0, Bytes{0x01}.data(), 1, 0), 1);
  ASSERT_EQ(pca_->Send(0, Bytes{0x02}.data(), 1, 0), 0);
  ASSERT_EQ(pca_->Send(0, Bytes{0x03}.data(), 1, 0), 0);
  const auto underWay = Sent();
  ASSERT_EQ(underWay.size(), 1u);
  EXPECT_EQ(pca_->Disconnect(0), 0);
  pca_->SetConnParas(0, 2, 0, 2, 0, 0, 0, 0);
  ASSERT_EQ(pca_->Connect(0), 0);
  Up();
  Confirm(underWay[0]);
  EXPECT_TRUE(Sent().empty()) << "the old telegrams stay unsent";
  EXPECT_TRUE(Up().empty()) << "nothing of the old connection goes up";
  ASSERT_EQ(pca_->Send(0, Bytes{0x04}.data(), 1, 0), 1);
  const auto mine = Sent();
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].back(), 0x04);
  Confirm(mine[0]);
  const auto up = Up();
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].args[1], eWriteOK);
  EXPECT_EQ(up[0].data, Bytes{0x04});
}

// A master connection's SAP is its index's (20 + index), the same for the
// next connection on it. What the ended connection's station still sends to
// it goes up on no one while the index holds no connection, or holds one to
// another station; the new connection's station is heard, and from the same
// station the telegram is the new connection's (nothing on the wire tells
// them apart).
TEST_F(PcaTest, AnEndedMasterConnectionsLateTelegramReachesNotTheIndexsNext) {
  const auto from = [](std::uint8_t station, std::uint8_t data) {
    return Bytes{0x04, 0x80, static_cast<std::uint8_t>(0x80 | station), 0x08, 20, 0x06, 0x32,
                 data};
  };
  MasterAt0();
  FromAdapter(from(2, 0x01));
  ASSERT_EQ(Up().size(), 1u);
  EXPECT_EQ(pca_->Disconnect(0), 0);
  Up();
  FromAdapter(from(2, 0x02));
  EXPECT_TRUE(Up().empty()) << "the index holds no connection";
  pca_->SetConnParas(0, 3, 0, 2, 0, 0, 0, 0);
  Lifelist({{2, 0x30}, {3, 0x30}});
  ASSERT_EQ(pca_->Connect(0), 0);
  Up();
  FromAdapter(from(2, 0x03));
  EXPECT_TRUE(Up().empty()) << "the index's connection is another station's";
  EXPECT_EQ(pca_->Conn(0).remoteSap, 0);
  FromAdapter(from(3, 0x04));
  auto up = Up();
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].args[0], 0);
  EXPECT_EQ(up[0].args[1], eReadOK);
  EXPECT_EQ(up[0].data, (Bytes{0x32, 0x04}));
  EXPECT_EQ(pca_->Conn(0).remoteSap, 0x06);
  // Connected again to the first station: its telegram is the connection's.
  EXPECT_EQ(pca_->Disconnect(0), 0);
  pca_->SetConnParas(0, 2, 0, 2, 0, 0, 0, 0);
  ASSERT_EQ(pca_->Connect(0), 0);
  Up();
  FromAdapter(from(2, 0x05));
  up = Up();
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].data, (Bytes{0x32, 0x05}));
}

TEST_F(PcaTest, OldFormatReplyTelegramHasFixedLayout) {
  PcaParaEntry e = MpiEntry();
  e.noAdapterCommands = 1;
  Build(e);
  pca_->InitAdapter();
  pca_->DialUp();
  pca_->SetConnParas(0, 6, 0, 2, 0, 0, 0, 0);
  Lifelist(6, 0x30);
  ASSERT_EQ(pca_->Connect(0), 0);
  Sent();
  const Bytes eleven(11, 0x44);
  EXPECT_EQ(pca_->Send(0, eleven.data(), 11, 1), trl::TRL_ERR_BAD_PARAM);
  const Bytes d = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB};
  pca_->Send(0, d.data(), 12, 1);
  const Bytes golden = {0x00, 0x0D, 0x00, 20,   0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5,
                        0x01, 0x06, 0x00, 0x00, 0x00, 0x01, 0x02, 6,    0xAA, 0xAB};
  EXPECT_EQ(Sent(), std::vector<Bytes>{golden});
}

TEST_F(PcaTest, WithoutAdapterCommandsAnswersAreMadeUp) {
  PcaParaEntry e = MpiEntry();
  e.noAdapterCommands = 1;
  Build(e);
  EXPECT_EQ(pca_->GetLifeList(0, nullptr), trl::TRL_ERR_NOT_INITIALISED);
  ASSERT_EQ(pca_->InitAdapter(), 0);
  Bytes answer(PCA::kLocalLifeListSize, 0);
  EXPECT_EQ(pca_->GetLifeList(0, answer.data()), 0);
  EXPECT_EQ(answer[0], 5);
  EXPECT_EQ(answer[7], 126);
  EXPECT_EQ(answer[8 + 127], 0x10);
  Bytes direct(PCA::kLocalDirectSize, 0);
  EXPECT_EQ(pca_->GetDirectPLC(0, direct.data()), 0);
  EXPECT_EQ(bytes::LoadLE32(direct.data() + 2), trl::TRL_DIRECT_PLC_LOCAL_ERROR);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(PcaTest, BusParasFromTheRecord) {
  Build(MpiEntry());
  Bytes a(PCA::kBusParasSize, 0xEE);
  EXPECT_EQ(pca_->GetBusParas(0, a.data()), 0);
  EXPECT_EQ(a[0], 9);
  EXPECT_EQ(a[6], 31);
  EXPECT_EQ(bytes::LoadLE16(a.data() + 10), 3);  // 187500
  EXPECT_EQ(bytes::LoadLE16(a.data() + 18), 415);
  EXPECT_EQ(bytes::LoadLE32(a.data() + 28), 0x2A00u);
  EXPECT_EQ(a[32], 5);
  EXPECT_EQ(bytes::LoadLE32(a.data() + 33), 1u);
}

// Every frame waits for the one under way, the adapter's commands as well:
// the 3964R layer takes one block at a time.
TEST_F(PcaTest, CommandsWaitBehindTheDataFrameUnderWay) {
  Build(MpiEntry());
  LogIn("1.20");
  pca_->SetConnParas(4, 2, 0, 2, 0, 0, 0, 0);
  Lifelist(2, 0x30);
  Up();
  ASSERT_EQ(pca_->Connect(4), 0);
  Up();
  Sent();
  EXPECT_EQ(pca_->Send(4, Bytes{0x31, 0x32}.data(), 2, 0), 2);
  EXPECT_EQ(pca_->GetLifeList(0, nullptr), kPending);
  EXPECT_EQ(pca_->GetDirectPLC(0, nullptr), kPending);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][0], 0x04);
  Confirm(sent[0]);
  EXPECT_EQ(Sent(), std::vector<Bytes>{(Bytes{0x01, 0x07, 0x02})});
  // A command's confirmation raises nothing; the next frame follows it.
  Confirm({0x01, 0x07, 0x02});
  EXPECT_EQ(Sent(), std::vector<Bytes>{(Bytes{0x01, 0x08, 0x02})});
  const auto up = Up();
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].args[0], 4);
  EXPECT_EQ(up[0].args[1], eWriteOK);
  EXPECT_EQ(up[0].data, (Bytes{0x31, 0x32}));
  // The exit command as well.
  Confirm({0x01, 0x08, 0x02});
  EXPECT_EQ(pca_->Send(4, Bytes{0x33}.data(), 1, 0), 1);
  EXPECT_EQ(pca_->ExitAdapter(), kPending);
  EXPECT_EQ(Sent().size(), 1u);
  Confirm(SendsDown().back().data);
  EXPECT_EQ(Sent(), std::vector<Bytes>{(Bytes{0x01, 0x04, 0x02})});
}

// A full data queue refuses no command: login, lifelist, direct PLC and
// exit each leave right after the frame under way, ahead of the data
// queued; the exit answer ends the link.
TEST_F(PcaTest, CommandsGoAheadOfAFullDataQueue) {
  Build(MpiEntry());
  LogIn("1.20");
  pca_->SetConnParas(4, 2, 0, 2, 0, 0, 0, 0);
  Lifelist(2, 0x30);
  ASSERT_EQ(pca_->Connect(4), 0);
  Up();
  Sent();
  EXPECT_EQ(pca_->Send(4, Bytes{0x30}.data(), 1, 0), 1);
  for (int i = 0; i < PCA::kQueueSlots; ++i)
    ASSERT_EQ(pca_->Send(4, Bytes{0x31}.data(), 1, 0), 0) << i;
  ASSERT_EQ(pca_->Send(4, Bytes{0x31}.data(), 1, 0), trl::TRL40_ERROR_NO_RESOURCES);
  EXPECT_EQ(pca_->GetLifeList(0, nullptr), kPending);
  EXPECT_EQ(pca_->GetDirectPLC(0, nullptr), kPending);
  EXPECT_EQ(pca_->ExitAdapter(), kPending);
  ASSERT_EQ(Sent().size(), 1u);  // the data frame under way
  for (const Bytes& command :
       {Bytes{0x01, 0x07, 0x02}, Bytes{0x01, 0x08, 0x02}, Bytes{0x01, 0x04, 0x02}}) {
    Confirm(SendsDown().back().data);
    EXPECT_EQ(Sent(), std::vector<Bytes>{command});
  }
  Confirm(SendsDown().back().data);
  EXPECT_EQ(Sent(), std::vector<Bytes>{(Bytes{0x04, 0x82, 0x80, 0x0C, 0x00, 24, 0x31})});
  Arrives({0x01, 0x04, 0x20});
  const auto up = Up();
  ASSERT_FALSE(up.empty());
  EXPECT_EQ(up.back().args[1], eFuncOK);
  EXPECT_EQ(bytes::LoadLE16(up.back().data.data()), PCA::kKindExit);
  EXPECT_EQ(pca_->Read().linkUse, 0);
  // The link has ended: the frame under way is confirmed, and the data
  // still queued goes nowhere.
  Confirm(SendsDown().back().data);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(pca_->Read().queued, 0);
  const auto last = Up();
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].args[1], eWriteOK);
}

// A link stuck with a command under way: the 32 command slots fill and a
// further command is refused, but the exit still finds room (asked twice,
// it goes out once) and goes out after the commands ahead of it.
TEST_F(PcaTest, ExitFindsRoomInAFullCommandQueue) {
  Build(MpiEntry());
  LogIn("1.20");
  Sent();
  EXPECT_EQ(pca_->GetDirectPLC(0, nullptr), kPending);  // under way, never confirmed
  for (int i = 0; i < PCA::kQueueSlots; ++i)
    ASSERT_EQ(pca_->GetDirectPLC(0, nullptr), kPending) << i;
  EXPECT_EQ(pca_->GetDirectPLC(0, nullptr), trl::TRL40_ERROR_NO_RESOURCES);
  EXPECT_EQ(pca_->ExitAdapter(), kPending);
  EXPECT_EQ(pca_->ExitAdapter(), kPending);
  EXPECT_EQ(pca_->GetLifeList(0, nullptr), trl::TRL40_ERROR_NO_RESOURCES);
  EXPECT_EQ(pca_->Read().linkUse, 1);
  std::vector<Bytes> sent = Sent();
  for (int i = 0; i < 2 * PCA::kQueueSlots && !SendsDown().empty(); ++i) {
    Confirm(SendsDown().back().data);
    const auto more = Sent();
    sent.insert(sent.end(), more.begin(), more.end());
  }
  std::vector<Bytes> expected(PCA::kQueueSlots + 1, Bytes{0x01, 0x08, 0x02});
  expected.push_back({0x01, 0x04, 0x02});
  EXPECT_EQ(sent, expected);
  Arrives({0x01, 0x04, 0x20});
  EXPECT_EQ(pca_->Read().linkUse, 0);
}

// A lifelist asked on a link that is lost (or ended) before its answer
// goes with that link: after the next login, an answer nobody asked for on
// the new link goes nowhere.
TEST_F(PcaTest, LifelistAskedOnALostLinkIsForgottenWithIt) {
  Build(MpiEntry());
  struct Case {
    const char* name;
    std::function<void()> end;
  };
  const Case cases[] = {
      {"write error", [&] { bottom_->Raise(Event{0, eWriteError, {}}); }},
      {"read error", [&] { bottom_->Raise(Event{0, eReadError, {}}); }},
      {"closed", [&] { bottom_->Raise(Event{0, eClosedOK, {}}); }},
      {"closed with error", [&] { bottom_->Raise(Event{0, eClosedError, {}}); }},
      {"exit",
       [&] {
         ASSERT_EQ(pca_->ExitAdapter(), kPending);
         FromAdapter({0x01, 0x04, 0x20});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogIn("1.20");
    ASSERT_EQ(pca_->GetLifeList(0, nullptr), kPending);
    c.end();
    ASSERT_EQ(pca_->Read().linkUse, 0);
    Up();
    LogIn("1.20");
    Lifelist({{2, 0x30}});
    EXPECT_TRUE(Up().empty());
    // Asked on this link, it goes up.
    ASSERT_EQ(pca_->GetLifeList(0, nullptr), kPending);
    Lifelist({{2, 0x30}});
    const auto up = Up();
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].args[1], eFuncOK);
    ASSERT_EQ(pca_->ExitAdapter(), kPending);
    FromAdapter({0x01, 0x04, 0x20});
    Up();
    Sent();
  }
}

// The 3964R layer refuses a block while one of its own is still going: the
// frame is offered again when that block ends (or after a short wait), and
// the link stands.
TEST_F(PcaTest, RefusedFrameIsSentAgainAndTheLinkStands) {
  Build(MpiEntry());
  LogIn("1.20");
  pca_->SetConnParas(2, 2, 0, 2, 0, 0, 0, 0);
  Lifelist(2, 0x30);
  ASSERT_EQ(pca_->Connect(2), 0);
  Up();
  Sent();
  int refusals = 2;
  bottom_->SetOnCall([&](const testkit::Call& c) {
    if (c.op == "Send" && refusals > 0) {
      --refusals;
      pca_->CallBack(0, eWriteError, nullptr, Seriell::kSendRefused);
    }
  });
  EXPECT_EQ(pca_->Send(2, Bytes{0x41}.data(), 1, 0), 1);
  EXPECT_TRUE(pca_->Read().refused);
  EXPECT_EQ(pca_->Read().loggedIn, 1);
  EXPECT_TRUE(Up().empty());
  // The block that made it refuse ends: the frame goes again (refused once more).
  Confirm({0x01, 0x07, 0x02});
  EXPECT_TRUE(pca_->Read().refused);
  // A tick after the wait offers it once more; now it is taken.
  EXPECT_TRUE(testkit::Eventually([&] {
    pca_->Tick(false);
    return !pca_->Read().refused;
  }));
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  for (const Bytes& b : sent) EXPECT_EQ(b, (Bytes{0x04, 0x82, 0x80, 0x0C, 0x00, 22, 0x41}));
  Confirm(sent.back());
  const auto up = Up();
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].args[1], eWriteOK);
  EXPECT_EQ(pca_->Read().loggedIn, 1);
}

// Passive and PPI stations answer to one SAP each: their telegrams find the
// index by their source station, on any index.
TEST_F(PcaTest, SlaveAndPpiTelegramsFindTheirIndexByStation) {
  Build(MpiEntry());
  LogIn("1.20");
  Lifelist({{3, 0x00}, {7, 0x00}});
  pca_->SetConnParas(2, 3, 0, 0, 0, 0, 0, 0);
  pca_->SetConnParas(6, 7, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(pca_->Connect(2), 0);
  ASSERT_EQ(pca_->Connect(6), 0);
  Up();
  FromAdapter({0x04, 0x80, 0x87, 0x08, 0x32, 0x31, 'Q', 0x07});
  FromAdapter({0x04, 0x80, 0x83, 0x08, 0x32, 0x31, 'Q', 0x03});
  // A station no index is connected to: dropped, not given to the first.
  FromAdapter({0x04, 0x80, 0x85, 0x08, 0x32, 0x31, 'Q', 0x05});
  auto up = Up();
  ASSERT_EQ(up.size(), 2u);
  EXPECT_EQ(up[0].args[0], 6);
  EXPECT_EQ(up[0].data, (Bytes{'Q', 0x07}));
  EXPECT_EQ(up[1].args[0], 2);
  EXPECT_EQ(up[1].data, (Bytes{'Q', 0x03}));
}

TEST_F(PcaTest, PpiAnswersFindTheirIndexByStation) {
  PcaParaEntry e = MpiEntry();
  e.profile = 5;
  Build(e);
  LogIn("1.20");
  Lifelist({{4, 0x00}, {9, 0x00}});
  pca_->SetConnParas(3, 4, 0, 0, 0, 0, 0, 0);
  pca_->SetConnParas(11, 9, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(pca_->Connect(3), 0);
  ASSERT_EQ(pca_->Connect(11), 0);
  Up();
  FromAdapter({0x04, 0x80, 0x89, 0x08, 0xFF, 0xFF, 0x68, 0x09});
  FromAdapter({0x04, 0x80, 0x84, 0x08, 0xFF, 0xFF, 0x68, 0x04});
  const auto up = Up();
  ASSERT_EQ(up.size(), 2u);
  EXPECT_EQ(up[0].args[0], 11);
  EXPECT_EQ(up[0].args[1], eReadOK);
  EXPECT_EQ(up[0].data, (Bytes{0x68, 0x09}));
  EXPECT_EQ(up[1].args[0], 3);
  EXPECT_EQ(up[1].data, (Bytes{0x68, 0x04}));
}

// Two connects that wait for the lifelist at once both get it.
TEST_F(PcaTest, ConnectsWaitingForTheLifelistAtOnceAllGetIt) {
  Build(MpiEntry());
  LogIn("1.20");
  pca_->SetConnParas(1, 2, 0, 2, 0, 0, 0, 0);
  pca_->SetConnParas(9, 3, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(pca_->Connect(1), kPending);
  EXPECT_EQ(pca_->Connect(9), kPending);
  EXPECT_TRUE(pca_->Conn(1).waiting);
  EXPECT_TRUE(pca_->Conn(9).waiting);
  Lifelist({{2, 0x30}, {3, 0x00}});
  const auto up = Up();
  std::vector<std::int64_t> connected;
  for (const auto& c : up)
    if (c.args[1] == eConnectOK) connected.push_back(c.args[0]);
  EXPECT_EQ(connected, (std::vector<std::int64_t>{1, 9}));
  EXPECT_EQ(pca_->Conn(9).ownSap, 0x32);
  EXPECT_EQ(pca_->Conn(1).ownSap, 21);
  // Each connect sent a request: the second answer finds nobody who asked
  // and goes nowhere.
  EXPECT_EQ(Sent(), std::vector<Bytes>(2, Bytes{0x01, 0x07, 0x02}));
  Lifelist({{2, 0x30}, {3, 0x00}});
  EXPECT_TRUE(Up().empty());
  // Nor does an answer that nobody asked for at all, good or bad; one the
  // layer above asked for goes up once.
  Lifelist({{2, 0x30}});
  FromAdapter({0x01, 0x07, 0x21});
  EXPECT_TRUE(Up().empty());
  EXPECT_EQ(pca_->GetLifeList(0, nullptr), kPending);
  Lifelist({{2, 0x30}});
  Lifelist({{2, 0x30}});
  const auto asked = Up();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].args[1], eFuncOK);
  EXPECT_EQ(bytes::LoadLE16(asked[0].data.data()), PCA::kKindLifeList);
}

// A passive station's telegram longer than a frame holds goes nowhere: no
// copy of it is cut to the frame buffer and passed up at its full length.
TEST_F(PcaTest, TelegramLongerThanAFrameIsDropped) {
  Build(MpiEntry());
  LogIn("1.20");
  Lifelist({{3, 0x00}});
  pca_->SetConnParas(2, 3, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(pca_->Connect(2), 0);
  Up();
  for (const std::size_t n : {std::size_t{PCA::kFrameSize + 1}, std::size_t{4000}}) {
    Bytes big(n, 0x55);
    const Bytes head = {0x04, 0x80, 0x83, 0x08, 0x32, 0x31, 'Q'};
    std::copy(head.begin(), head.end(), big.begin());
    FromAdapter(big);
  }
  EXPECT_TRUE(Up().empty());
  // The longest frame still comes through whole.
  Bytes longest(PCA::kFrameSize, 0x66);
  const Bytes head = {0x04, 0x80, 0x83, 0x08, 0x32, 0x31, 'Q'};
  std::copy(head.begin(), head.end(), longest.begin());
  FromAdapter(longest);
  const auto up = Up();
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].data.size(), static_cast<std::size_t>(PCA::kFrameSize - 6));
}

TEST_F(PcaTest, WriteErrorBeforeLoginMeansNoAdapter) {
  Build(MpiEntry());
  pca_->InitAdapter();
  bottom_->Raise(Event{0, eWriteError, {}});
  const auto up = Up();
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].args[1], eFuncError);
  EXPECT_EQ(bytes::LoadLE32(up[0].data.data() + 2), trl::TRL40_ERROR_ADAPTER_NOT_FOUND);
}

TEST_F(PcaTest, ShortBlocksReadNothingOutside) {
  Build(MpiEntry());
  LogIn("1.20");
  for (const Bytes& b : {Bytes{0x04}, Bytes{0x04, 0x80, 0x80, 0x08, 0x14}, Bytes{0x00, 0x0C, 20},
                         Bytes{0x01}, Bytes{0x01, 0x07}, Bytes{0x01, 0x07, 0x20, 0x00, 0x00},
                         Bytes{0x01, 0x08, 0x20}, Bytes{0x01, 0x03, 0x20, 'E'}}) {
    Bytes copy = b;
    EXPECT_EQ(pca_->CheckPaket(copy.data(), static_cast<std::int32_t>(copy.size())),
              static_cast<std::int32_t>(copy.size()));
  }
}

}  // namespace
