// CifxL3 over a fake CifxL2: the bytes of its requests, the start-up with and
// without the board's own parameters, the stop, sixteen requests outstanding,
// data confirmations without data, and the lifelist retried while busy.
#include "comm/layers/cifxl3.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/byte_order.h"
#include "comm/layers/cifxl2.h"
#include "tests/comm/layers/fdl_rig.h"
#include "tests/support/fake_layer.h"

using namespace comm;

namespace fdltest {
namespace {

using testkit::Call;
using testkit::FakeLayer;

constexpr std::int32_t kDev = 13;
constexpr std::uint8_t kStation = 2;

// The fake layer 2 counts the channel resets CifxL3 asks for.
class FakeCifx : public FakeLayer, public CifxChannelReset {
 public:
  FakeCifx(std::int32_t devNr, std::shared_ptr<testkit::CallLog> log)
      : FakeLayer(devNr, "l2", std::move(log)) {}
  trl::Result ResetChannel() override {
    ++resets;
    return 0;
  }
  int resets = 0;
};

std::uint32_t Cmd(const Bytes& p) { return bytes::LoadLE32(p.data() + 28); }

class CifxL3Test : public testing::Test {
 protected:
  CifxL3Test()
      : log_(std::make_shared<testkit::CallLog>()),
        top_(new FakeLayer(kDev, "l4", log_)),
        layer_(new CifxL3(kDev)),
        bottom_(new FakeCifx(kDev, log_)),
        stack_(testkit::LinkStack({top_, layer_, bottom_})) {
    bottom_->SetSendTakesPieces(true);
  }
  // A new stack and log in place of the fixture's, for a case of a table.
  void NewStack() {
    stack_.reset();
    log_ = std::make_shared<testkit::CallLog>();
    top_ = new FakeLayer(kDev, "l4", log_);
    layer_ = new CifxL3(kDev);
    bottom_ = new FakeCifx(kDev, log_);
    stack_ = testkit::LinkStack({top_, layer_, bottom_});
    bottom_->SetSendTakesPieces(true);
  }
  std::vector<Bytes> Sent() const { return log_->SentTo("l2"); }
  Bytes Last() const {
    const auto s = Sent();
    return s.empty() ? Bytes{} : s.back();
  }
  std::vector<Call> Ups(std::int32_t event) const { return log_->EventsAt("l4", event); }
  void Deliver(const Bytes& b) { bottom_->Raise({0, eReadOK, b}); }
  void Confirm(const Bytes& rq, std::uint32_t state = 0, const Bytes& data = {}) {
    Deliver(CifxPacket(rq, Cmd(rq) + 1, state, data));
  }
  void SetRecord(std::uint32_t useFlash) {
    const Bytes rec = CifxL3Record(useFlash, 31, 0, 187500, 0, 0);
    layer_->SetParas(rec.data(), static_cast<std::int32_t>(rec.size()));
  }
  void BringUp() {
    SetRecord(0);
    bottom_->RaiseDuring("Connect", {0, eConnectOK, {}});
    ASSERT_EQ(layer_->InitAdapter(), kPending);
    Confirm(Last());
    Confirm(Last());
    ASSERT_EQ(Ups(eFuncOK).size(), 1u);
    log_->Clear();
  }
  void ConnectMaster(std::int32_t index) {
    layer_->SetConnParas(index, kStation, 0, 2, 0, -1, 0, 0);
    ASSERT_EQ(layer_->Connect(index), kPending);
    if (Cmd(Last()) == CifxL3::kGetLifeList) {
      Bytes codes(128, 0);
      codes[kStation] = 3;
      Confirm(Last(), 0, codes);
    }
    const Bytes a = Last();
    ASSERT_EQ(Cmd(a), CifxL3::kSapActivate);
    Confirm(a, 0, {a[40]});
  }

  testkit::DeviceTableScope table_;
  std::shared_ptr<testkit::CallLog> log_;
  FakeLayer* top_;
  CifxL3* layer_;
  FakeCifx* bottom_;
  std::unique_ptr<Layer> stack_;
};

TEST_F(CifxL3Test, StartUpResetsTheChannelWritesTheParametersAndStartsTheTask) {
  SetRecord(0);
  bottom_->RaiseDuring("Connect", {0, eConnectOK, {}});
  ASSERT_EQ(layer_->InitAdapter(), kPending);
  EXPECT_EQ(bottom_->resets, 1);
  const Bytes write = Last();
  ASSERT_EQ(write.size(), 40u + 108u);
  EXPECT_EQ(bytes::LoadLE32(write.data()), 0x20u);      // ulDest
  EXPECT_EQ(bytes::LoadLE32(write.data() + 16), 108u);  // ulLen
  EXPECT_EQ(bytes::LoadLE32(write.data() + 20), 0u);    // the first ulID
  EXPECT_EQ(Cmd(write), 294u);
  EXPECT_EQ(bytes::LoadLE16(write.data() + 40), 108);   // the block's first word
  EXPECT_EQ(write[40 + 17], 31);                        // HSA
  EXPECT_EQ(Bytes(write.begin() + 40 + 32, write.end()), Bytes(76, 0));
  Confirm(write);
  const Bytes start = Last();
  EXPECT_EQ(Cmd(start), 258u);
  EXPECT_EQ(bytes::LoadLE32(start.data() + 16), 0u);
  EXPECT_EQ(bytes::LoadLE32(start.data() + 20), 1u);
  Confirm(start);
  ASSERT_EQ(Ups(eFuncOK).size(), 1u);
  EXPECT_EQ(Ups(eFuncOK)[0].data, (Bytes{3, 0, 0, 0, 0, 0}));

  // The stop: the task ends, then the channel closes.
  log_->Clear();
  EXPECT_EQ(layer_->ExitAdapter(), kPending);
  const Bytes stop = Last();
  EXPECT_EQ(Cmd(stop), 260u);
  Confirm(stop, 0x12345678);  // its state is not looked at
  EXPECT_EQ(log_->Count("Disconnect"), 1u);
  ASSERT_EQ(Ups(eFuncOK).size(), 1u);
  EXPECT_EQ(Ups(eFuncOK)[0].data, (Bytes{4, 0, 0, 0, 0, 0}));
}

TEST_F(CifxL3Test, RefusedParametersOrTaskFailTheStartUp) {
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which);
    layer_->ExitAdapter();
    log_->Clear();
    SetRecord(0);
    bottom_->Raise({0, eConnectOK, {}});
    if (which == 1) Confirm(Last());
    Confirm(Last(), 0xC0000001);
    ASSERT_EQ(Ups(eFuncError).size(), 1u);
    EXPECT_EQ(Ups(eFuncError)[0].data, (Bytes{3, 0, 0x02, 0x00, 0xF3, 0xFF}));
  }
}

TEST_F(CifxL3Test, FlashParametersNeedNoRequestAtAll) {
  SetRecord(1);
  bottom_->RaiseDuring("Connect", {0, eConnectOK, {}});
  EXPECT_EQ(layer_->InitAdapter(), 0u);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(bottom_->resets, 0);
  ASSERT_EQ(Ups(eFuncOK).size(), 1u);
  EXPECT_EQ(layer_->ExitAdapter(), 0u);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(log_->Count("Disconnect"), 1u);
}

TEST_F(CifxL3Test, SixteenRequestsLeaveAtOnceTheSeventeenthAfterAConfirmation) {
  BringUp();
  ConnectMaster(0);
  log_->Clear();
  for (int i = 0; i < 17; ++i) {
    const std::uint8_t t[2] = {0xF1, static_cast<std::uint8_t>(i)};
    layer_->Send(0, t, 2, 0);
  }
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 16u);
  // A data request: flag, station, DSAP, SSAP, four zeros, the data.
  EXPECT_EQ(Bytes(sent[0].begin() + 40, sent[0].end()), (Bytes{0, kStation, 0, 20, 0, 0, 0, 0, 0xF1, 0}));
  EXPECT_EQ(bytes::LoadLE32(sent[0].data() + 16), 10u);
  // The third confirmed first: out of order, the tail stays.
  Confirm(sent[2], 0, {0, kStation, 0, 20, 0, 0, 0, 0, 0x01});
  EXPECT_EQ(layer_->Tail(), 0);
  ASSERT_EQ(Sent().size(), 17u);
  EXPECT_EQ(Sent()[16][40 + 9], 16);
}

TEST_F(CifxL3Test, ConfirmationWithoutDataFollowsItsState) {
  struct Case {
    std::uint32_t state;
    bool disconnects;
    bool writeOK;
  };
  const Case cases[] = {
      {0, true, false},  // no data and success: nothing to confirm with
      {CifxL3::kStateNoReplyData, false, true},
      {0xC0060099, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    NewStack();
    BringUp();
    ConnectMaster(0);
    log_->Clear();
    layer_->Send(0, "\xF1\x01", 2, 0);
    Confirm(Last(), c.state, {0, kStation, 0, 20, 0, 0, 0, 0});
    EXPECT_EQ(Cmd(Last()) == CifxL3::kSapDeactivate, c.disconnects);
    EXPECT_EQ(Ups(eWriteOK).size(), c.writeOK ? 1u : 0u);
    EXPECT_EQ(layer_->Outstanding(), 0);
  }
}

TEST_F(CifxL3Test, BusyLifelistIsAskedForAgainAndCodesAreTranslated) {
  BringUp();
  EXPECT_EQ(layer_->GetLifeList(0, nullptr), kPending);
  Confirm(Last(), CifxL3::kStateLifeListBusy);
  ASSERT_EQ(Sent().size(), 2u);
  EXPECT_EQ(Cmd(Last()), CifxL3::kGetLifeList);
  Confirm(Last(), 0, {1, 2, 3, 0, 7});
  ASSERT_EQ(Ups(eFuncOK).size(), 1u);
  const Bytes block = Ups(eFuncOK)[0].data;
  ASSERT_EQ(block.size(), 8u + 5u);
  EXPECT_EQ(Bytes(block.begin() + 8, block.end()), (Bytes{0x00, 0x20, 0x30, 0x10, 0x10}));
  // An indication names its station with bit 7 set; it is cleared.
  ConnectMaster(0);
  log_->Clear();
  Deliver(CifxPacket({}, 272, 0, {0, 0, 20, static_cast<std::uint8_t>(kStation | 0x80), 0x31, 0, 0, 0, 0x55}));
  ASSERT_EQ(Ups(eReadOK).size(), 1u);
  EXPECT_EQ(Ups(eReadOK)[0].data, (Bytes{0x55}));
}

// Two SAP table entries come to hold one SAP: entry 0 moved on to SAP 21
// when 20 was in use, entry 1 took 21 by index 1's fixed rule while a slave
// connection's user still counted there. A state the layer does not know
// refuses the SAP in every entry holding it; 0xC0060081 only in the first.
TEST_F(CifxL3Test, AnUnknownActivationStateRefusesTheSapInEveryEntryHoldingIt) {
  constexpr std::uint8_t kPassive = 3;
  struct Case {
    std::uint32_t state;
    std::int32_t usersLeftInEntry1;
  };
  const Case cases[] = {{0xC0060099, 0}, {CifxL3::kStateNoResource, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    NewStack();
    BringUp();
    layer_->SetConnParas(0, kStation, 0, 2, 0, -1, 0, 0);
    ASSERT_EQ(layer_->Connect(0), kPending);
    Bytes codes(128, 0);
    codes[kStation] = 3;
    codes[kPassive] = 1;
    Confirm(Last(), 0, codes);
    const Bytes sap20 = Last();
    ASSERT_EQ(sap20[40], 20);
    layer_->SetConnParas(5, kPassive, 0, 2, 0, -1, 0, 0);
    ASSERT_EQ(layer_->Connect(5), kPending);
    const Bytes slave = Last();
    ASSERT_EQ(slave[40], 0x32);
    Confirm(slave, 0, {0x32});
    ASSERT_EQ(layer_->Sap(1).sap, 0x32);
    ASSERT_EQ(layer_->Sap(1).users, 1);
    Confirm(sap20, CifxL3::kStateSapInUse, {20});
    ASSERT_EQ(layer_->Sap(0).sap, 21);
    layer_->SetConnParas(1, kStation, 0, 2, 0, -1, 0, 0);
    ASSERT_EQ(layer_->Connect(1), kPending);
    const Bytes sap21 = Last();
    ASSERT_EQ(sap21[40], 21);
    ASSERT_EQ(layer_->Sap(1).sap, 21);
    log_->Clear();
    Confirm(sap21, c.state, {21});
    EXPECT_EQ(layer_->Sap(0).users, 0);
    EXPECT_EQ(layer_->Sap(1).users, c.usersLeftInEntry1);
    // Each connection on the SAP ends once.
    std::vector<std::int32_t> closed;
    for (const Call& e : Ups(eClosedOK)) closed.push_back(static_cast<std::int32_t>(e.args[0]));
    EXPECT_EQ(closed, (std::vector<std::int32_t>{0, 1}));
  }
}

}  // namespace
}  // namespace fdltest
