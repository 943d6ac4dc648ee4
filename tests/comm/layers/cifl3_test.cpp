// CifL3 over a fake CifL2: the bytes of every request, each way through the
// board start-up, the window of eight with answers out of order, CR
// repetition and resends after "no resources", and the ring's limit.
#include "comm/layers/cifl3.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/byte_order.h"
#include "tests/comm/layers/fdl_rig.h"
#include "tests/support/fake_layer.h"
#include "tests/support/manual_clock.h"

using namespace comm;

namespace fdltest {
namespace {

using testkit::Call;
using testkit::FakeLayer;

constexpr std::int32_t kDev = 12;
constexpr std::uint8_t kStation = 2;

class CifL3Test : public testing::Test {
 protected:
  CifL3Test()
      : log_(std::make_shared<testkit::CallLog>()),
        top_(new FakeLayer(kDev, "l4", log_)),
        layer_(new CifL3(kDev)),
        bottom_(new FakeLayer(kDev, "l2", log_)),
        stack_(testkit::LinkStack({top_, layer_, bottom_})) {
    bottom_->SetSendTakesPieces(true);
  }

  std::vector<Bytes> Sent() const { return log_->SentTo("l2"); }
  Bytes Last() const {
    const auto s = Sent();
    return s.empty() ? Bytes{} : s.back();
  }
  std::vector<Call> Ups(std::int32_t event) const { return log_->EventsAt("l4", event); }
  void Deliver(const Bytes& b) { bottom_->Raise({0, eReadOK, b}); }
  // The answer to a sent message: its number echoed, the command as answer code.
  static Bytes AnswerTo(const Bytes& rq, const Bytes& data, std::uint8_t error = 0) {
    return ZVAnswer(rq[6], rq[3], data, error, rq[0]);
  }
  void SetRecord(std::uint32_t useFlash, std::uint32_t profile = 0) {
    const Bytes rec = CifL3Record(useFlash, 31, 0, 187500, profile, 0);
    layer_->SetParas(rec.data(), static_cast<std::int32_t>(rec.size()));
  }
  // Start-up until the first read request is out.
  void StartUp(std::uint32_t useFlash = 0) {
    SetRecord(useFlash);
    bottom_->RaiseDuring("Connect", {0, eConnectOK, {}});
    ASSERT_EQ(layer_->InitAdapter(), kPending);
  }
  // The mailbox message the layer put for CifL2, if any.
  bool TakeReset(TRLMESSAGE& m) { return bottom_->Get(m, 0); }
  void BringUp() {
    StartUp();
    Deliver(AnswerTo(Last(), {}, CifL3::kErrorWriteParas));
    Deliver(AnswerTo(Last(), {}));
    ASSERT_EQ(Ups(eFuncOK).size(), 1u);
    log_->Clear();
  }
  // A master connection of the index to kStation, confirmed.
  void ConnectMaster(std::int32_t index) {
    layer_->SetConnParas(index, kStation, 0, 2, 0, -1, 0, 0);
    if (layer_->LifeListStatus(kStation) != FdlFamily::kStationInRing) {
      ASSERT_EQ(layer_->Connect(index), kPending);
      Bytes ll(128, 0x10);
      ll[kStation] = 0x30;
      Deliver(AnswerTo(Last(), Cat({Bytes(8, 0), ll})));
    } else {
      ASSERT_EQ(layer_->Connect(index), kPending);
    }
    const Bytes a = Last();
    ASSERT_EQ(a[6], 0x97);
    Deliver(AnswerTo(a, {a[8], 0}));
  }
  static Bytes Cat(std::initializer_list<Bytes> parts) { return testkit::Cat(parts); }
  // The data answers: status only, or with data.
  static Bytes Status(const Bytes& rq, std::uint8_t status) {
    return AnswerTo(rq, {rq[8], rq[9], rq[10], rq[11], status});
  }

  testkit::DeviceTableScope table_;
  std::shared_ptr<testkit::CallLog> log_;
  FakeLayer* top_;
  CifL3* layer_;
  FakeLayer* bottom_;
  std::unique_ptr<Layer> stack_;
};

TEST_F(CifL3Test, RequestsCarryTheirGoldenBytes) {
  const Bytes rec = CifL3Record(0, 31, 3, 187500, 4, 0,
                                {0x10, 0x27, 0, 0, 0x9F, 0x01, 0x3C, 0, 0x90, 0x01, 0, 0, 0x01,
                                 0x02, 0x05, 0x03});
  layer_->SetParas(rec.data(), static_cast<std::int32_t>(rec.size()));
  bottom_->RaiseDuring("Connect", {0, eConnectOK, {}});
  ASSERT_EQ(layer_->InitAdapter(), kPending);
  const Bytes read = Last();
  EXPECT_EQ(read, (Bytes{0x03, 0x10, 5, read[3], 0, 0, 0x50, 0, 0x00, 0x7F, 0x00, 0x00, 0x20}));
  Deliver(AnswerTo(read, {}, CifL3::kErrorWriteParas));
  const Bytes write = Last();
  ASSERT_EQ(write.size(), 8u + 36u);
  EXPECT_EQ(Bytes(write.begin(), write.begin() + 12),
            (Bytes{0x03, 0x10, 36, static_cast<std::uint8_t>(read[3] + 1), 0, 0, 0x44, 0, 0x00,
                   0x7F, 0x00, 0x00}));
  const std::uint8_t* blk = write.data() + 12;
  EXPECT_EQ(bytes::LoadLE16(blk), 32);
  EXPECT_EQ(blk[2], 3);                      // own address
  EXPECT_EQ(bytes::LoadLE16(blk + 4), 415);  // tslot
  EXPECT_EQ(bytes::LoadLE16(blk + 6), 60);   // min Tsdr
  EXPECT_EQ(bytes::LoadLE16(blk + 8), 400);  // max Tsdr
  EXPECT_EQ(blk[10], 2);                     // tquiet
  EXPECT_EQ(blk[11], 1);                     // tset
  EXPECT_EQ(bytes::LoadLE32(blk + 12), 10000u);
  EXPECT_EQ(blk[16], 5);   // gap
  EXPECT_EQ(blk[17], 31);  // HSA
  EXPECT_EQ(blk[18], 3);   // retries
  Deliver(AnswerTo(write, {}));
  ASSERT_EQ(Ups(eFuncOK).size(), 1u);

  layer_->SetConnParas(0, kStation, 0, 2, 0, -1, 0, 0);
  ASSERT_EQ(layer_->Connect(0), kPending);
  const Bytes ll = Last();
  EXPECT_EQ(ll, (Bytes{0x07, 0x10, 8, ll[3], 0, 0, 0x96, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0x01}));
  Bytes status(128, 0x10);
  status[kStation] = 0x30;
  Deliver(AnswerTo(ll, Cat({Bytes(8, 0), status})));
  const Bytes act = Last();
  EXPECT_EQ(act, (Bytes{0x07, 0xFF, 2, act[3], 0, 0, 0x97, 0, 20, 0xFF}));
  Deliver(AnswerTo(act, {20, 0}));
  ASSERT_EQ(Ups(eConnectOK).size(), 1u);
  EXPECT_EQ(layer_->Send(0, "\x80\x01", 2, 1), 2);
  const Bytes data = Last();
  EXPECT_EQ(data, (Bytes{0x07, 0x10, 7, data[3], 0, 0, 0x82, 0, 20, 0, kStation, 1, 2, 0x80, 0x01}));
  EXPECT_EQ(layer_->DeactivateSAP(0, 20), 0u);
  const Bytes deact = Last();
  EXPECT_EQ(deact, (Bytes{0x07, 0xFF, 1, deact[3], 0, 0, 0x9A, 0, 20}));
}

TEST_F(CifL3Test, StartUpBranches) {
  // A first read failing with another error resets the board in mode 1 and reads again.
  StartUp();
  Deliver(AnswerTo(Last(), {}, 5));
  TRLMESSAGE m{};
  ASSERT_TRUE(TakeReset(m));
  EXPECT_EQ(m.type, CifL3::kMsgResetBoard);
  EXPECT_EQ(m.a, CifL3::kResetThenRead);
  const std::uint32_t echo[4] = {m.type, m.a, m.b, m.c};
  bottom_->Raise({0, eMsg, Bytes(reinterpret_cast<const std::uint8_t*>(echo),
                                 reinterpret_cast<const std::uint8_t*>(echo) + 16)});
  EXPECT_TRUE(Ups(eMsg).empty());  // not passed up
  const Bytes second = Last();
  EXPECT_EQ(second[6], 0x50);
  // The second failed read ends the start-up.
  Deliver(AnswerTo(second, {}, 5));
  ASSERT_EQ(Ups(eFuncError).size(), 1u);
  EXPECT_EQ(Ups(eFuncError)[0].data, (Bytes{3, 0, 0x01, 0x00, 0xF3, 0xFF}));
  EXPECT_FALSE(TakeReset(m));
}

TEST_F(CifL3Test, DifferentParametersResetTheBoardThenWriteAndAMatchingReadIsAccepted) {
  StartUp();
  // A board holding other parameters: reset in mode 2, then written.
  Deliver(AnswerTo(Last(), Cat({Bytes(4, 0), Bytes(27, 0)})));
  TRLMESSAGE m{};
  ASSERT_TRUE(TakeReset(m));
  EXPECT_EQ(m.a, CifL3::kResetThenWrite);
  const std::uint32_t echo[4] = {m.type, m.a, 0, 0};
  bottom_->Raise({0, eMsg, Bytes(reinterpret_cast<const std::uint8_t*>(echo),
                                 reinterpret_cast<const std::uint8_t*>(echo) + 16)});
  const Bytes write = Last();
  ASSERT_EQ(write[6], 0x44);
  Deliver(AnswerTo(write, {}, 1));
  ASSERT_EQ(Ups(eFuncError).size(), 1u);
  EXPECT_EQ(Ups(eFuncError)[0].data, (Bytes{3, 0, 0x02, 0x00, 0xF3, 0xFF}));

  // The next start-up reads what was written: the same parameters are accepted as they are.
  const std::uint8_t* blk = write.data() + 12;
  Bytes board(27, 0);
  board[0] = blk[17];
  board[1] = blk[2];
  board[4] = blk[3];
  board[8] = blk[18];
  board[12] = blk[4];
  board[13] = blk[5];
  board[14] = blk[10];
  board[16] = blk[11];
  std::copy(blk + 6, blk + 10, board.begin() + 18);
  std::copy(blk + 12, blk + 16, board.begin() + 22);
  board[26] = blk[16];
  layer_->ExitAdapter();
  log_->Clear();
  bottom_->Raise({0, eConnectOK, {}});
  Deliver(AnswerTo(Last(), Cat({Bytes(4, 0), board})));
  EXPECT_FALSE(TakeReset(m));
  ASSERT_EQ(Ups(eFuncOK).size(), 1u);
  EXPECT_EQ(Ups(eFuncOK)[0].data, (Bytes{3, 0, 0, 0, 0, 0}));
}

TEST_F(CifL3Test, FlashParametersAreAdoptedAndShortOrUnaskableReadsFail) {
  StartUp(1);
  Bytes board(27, 0);
  board[0] = 63;  // HSA
  board[1] = 7;   // own
  bytes::StoreLE16(board.data() + 12, 300);
  Deliver(AnswerTo(Last(), Cat({Bytes(4, 0), board})));
  ASSERT_EQ(Ups(eFuncOK).size(), 1u);
  EXPECT_EQ(layer_->Entry().HSA, 63u);
  EXPECT_EQ(layer_->Entry().PGAdr, 7u);
  EXPECT_EQ(layer_->Entry().tslot, 300);

  // A read answer without the parameters.
  layer_->ExitAdapter();
  log_->Clear();
  bottom_->Raise({0, eConnectOK, {}});
  Deliver(AnswerTo(Last(), Bytes(10, 0)));
  ASSERT_EQ(Ups(eFuncError).size(), 1u);
  EXPECT_EQ(bytes::LoadLE32(Ups(eFuncError)[0].data.data() + 2), trl::TRL_ERR_L3_BUSPARAS);

  // CifL2's mailbox full: the reset cannot be asked for, the start-up fails at once.
  layer_->ExitAdapter();
  log_->Clear();
  for (int i = 0; i < FakeLayer::kCapacity; ++i) ASSERT_GE(bottom_->Put(TRLMESSAGE{1, 0, 0, 0}, 0), 0);
  bottom_->Raise({0, eConnectOK, {}});
  Deliver(AnswerTo(Last(), {}, 5));
  ASSERT_EQ(Ups(eFuncError).size(), 1u);
  EXPECT_EQ(Ups(eFuncError)[0].data, (Bytes{3, 0, 0x01, 0x00, 0xF3, 0xFF}));
}

TEST_F(CifL3Test, EightTelegramsLeaveAtOnceAndAnswersOutOfOrderFreeTheWindowInOrder) {
  BringUp();
  ConnectMaster(0);
  log_->Clear();
  for (int i = 0; i < 9; ++i) {
    const std::uint8_t t[2] = {0xF1, static_cast<std::uint8_t>(i)};
    layer_->Send(0, t, 2, 0);
  }
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 8u);
  EXPECT_EQ(layer_->Outstanding(), 8);
  // The second answered first: the tail stays on the first.
  Deliver(Status(sent[1], 9));
  EXPECT_EQ(layer_->Tail(), 0);
  ASSERT_EQ(Sent().size(), 9u);  // the ninth went with the freed place
  EXPECT_EQ(Sent()[8][14], 8);
  EXPECT_EQ(layer_->Outstanding(), 8);
  Deliver(Status(sent[0], 9));
  EXPECT_EQ(layer_->Tail(), 2);
  EXPECT_EQ(layer_->Outstanding(), 7);
  EXPECT_EQ(Ups(eWriteOK).size(), 2u);
  EXPECT_EQ(Ups(eWriteOK)[0].data, (Bytes{0xF1, 1}));
  // An answer with a number that no outstanding message has changes nothing.
  Bytes stray = Status(sent[0], 9);
  Deliver(stray);
  EXPECT_EQ(layer_->Outstanding(), 7);
}

TEST_F(CifL3Test, CRIsRepeatedEvery100msAndThe201stNoResourceDisconnects) {
  testkit::ManualClock clock;
  BringUp();
  ConnectMaster(0);
  log_->Clear();
  layer_->Send(0, "\xE0\x04", 2, 0);
  for (std::int32_t i = 0; i < CifL3::kCrRetryLimit; ++i) {
    const std::size_t before = Sent().size();
    Deliver(Status(Last(), 2));
    EXPECT_EQ(Sent().size(), before);  // not at once
    clock.AdvanceMs(99);
    layer_->Tick(false);
    EXPECT_EQ(Sent().size(), before);
    clock.AdvanceMs(1);
    layer_->Tick(false);
    ASSERT_EQ(Sent().size(), before + 1);
  }
  Deliver(Status(Last(), 2));
  EXPECT_EQ(Last()[6], 0x9A);  // its SAP goes
  EXPECT_EQ(layer_->Outstanding(), 0);
}

TEST_F(CifL3Test, OtherTelegramsAreResentAtOnceButNotForEver) {
  BringUp();
  ConnectMaster(0);
  log_->Clear();
  layer_->Send(0, "\xF1\x01", 2, 0);
  for (std::int32_t i = 0; i < CifL3::kResendLimit; ++i) {
    const Bytes before = Last();
    Deliver(Status(before, 2));
    ASSERT_EQ(Last()[6], 0x82);
    ASSERT_NE(Last()[3], before[3]);
  }
  Deliver(Status(Last(), 2));
  EXPECT_EQ(Last()[6], 0x9A);
  EXPECT_EQ(layer_->Outstanding(), 0);
  EXPECT_TRUE(Ups(eWriteOK).empty());
}

// The ring refuses its 33rd telegram. The connection is closed while its
// telegrams wait: they go nowhere, and nothing of them (not even a write
// error) goes up on the index, which may hold another connection by then.
TEST_F(CifL3Test, FullRingRefusesAndTelegramsOfAClearedConnectionGoNowhere) {
  BringUp();
  ConnectMaster(0);
  for (int i = 0; i < CifL3::kWindow + FdlFamily::kRingSize; ++i)
    ASSERT_FALSE(trl::Failed(layer_->Send(0, "\xF1", 1, 0))) << i;
  EXPECT_EQ(layer_->Send(0, "\xF1", 1, 0), trl::TRL40_ERROR_NO_RESOURCES);
  // The connection is closed while its telegrams wait.
  ASSERT_EQ(layer_->Disconnect(0), kPending);
  Deliver(AnswerTo(Last(), {20}));
  ASSERT_EQ(layer_->Conn(0).ssap, 0);
  const auto sent = Sent();
  Deliver(Status(sent[sent.size() - 1 - CifL3::kWindow], 9));  // the first data message
  EXPECT_TRUE(Ups(eWriteError).empty());
  EXPECT_TRUE(Ups(eWriteOK).empty());
  EXPECT_EQ(Sent().size(), sent.size()) << "none sent";
  EXPECT_EQ(layer_->RingCount(), 0);
}

TEST_F(CifL3Test, TwoMasterConnectsUseSaps20And21AndDpNeedsAPassiveStation) {
  BringUp();
  ConnectMaster(0);
  ConnectMaster(1);
  EXPECT_EQ(layer_->Conn(0).ssap, 20);
  EXPECT_EQ(layer_->Conn(1).ssap, 21);
  EXPECT_EQ(layer_->ReadSlaveDiagnosis(kStation, nullptr), trl::TRL_ERR_SLAVE_STATE);
  EXPECT_EQ(layer_->GetAdapterInfo(nullptr, nullptr), trl::TRL40_FUNC_NOT_IMPLEMENTED);
}

}  // namespace
}  // namespace fdltest
