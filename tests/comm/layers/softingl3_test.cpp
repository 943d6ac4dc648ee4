// SoftingL3 over a fake SoftingL2: the bytes of every request, the start-up
// and its refusals, one request at the driver with the queue behind it, the
// send filters of slave connections and poll telegrams, the lifelist pairs,
// CR repetition on a manual clock, the stop, and messages whose counts lie.
#include "comm/layers/softingl3.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/byte_order.h"
#include "comm/layers/s7pg.h"
#include "tests/comm/layers/fdl_rig.h"
#include "tests/support/fake_layer.h"
#include "tests/support/manual_clock.h"

using namespace comm;

namespace fdltest {
namespace {

using testkit::Call;
using testkit::FakeLayer;

constexpr std::int32_t kDev = 14;
constexpr std::uint8_t kStation = 2;
constexpr std::uint8_t kMasterSap = SoftingL3::kFirstMasterSap;

class SoftingL3Test : public testing::Test {
 protected:
  SoftingL3Test()
      : log_(std::make_shared<testkit::CallLog>()),
        top_(new FakeLayer(kDev, "l4", log_)),
        layer_(new SoftingL3(kDev)),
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
  static Bytes Msg(std::uint8_t cls, std::uint8_t service, std::uint8_t sap, std::uint16_t result,
                   std::uint8_t status = 0, const Bytes& data = {}) {
    return SoftingMessage(cls, service, 1, sap, result, status, data);
  }
  void SetRecord(std::uint32_t profile = 0, std::uint32_t flags = 0, const Bytes& timing = {}) {
    const Bytes rec = SoftingL3Record(31, 3, 187500, profile, flags, timing);
    layer_->SetParas(rec.data(), static_cast<std::int32_t>(rec.size()));
  }
  // Start-up until the start-up request is out.
  void StartUp(std::uint32_t profile = 0) {
    SetRecord(profile);
    bottom_->RaiseDuring("Connect", {0, eConnectOK, {}});
    ASSERT_EQ(layer_->InitAdapter(), kPending);
  }
  void BringUp(std::uint32_t profile = 0) {
    StartUp(profile);
    Deliver(Msg(8, 0x1B, 0, 0));
    Deliver(Msg(8, 0x16, 0, 0));
    ASSERT_EQ(Ups(eFuncOK).size(), 1u);
    log_->Clear();
  }
  // A lifelist confirmation: byte 9 counts the pairs {station, status / 16}.
  static Bytes Pairs(const Bytes& pairs) {
    Bytes m = Msg(8, 0x1A, 0, 0, 0, pairs);
    m[9] = static_cast<std::uint8_t>(pairs.size() / 2);
    return m;
  }
  // A lifelist showing the station with status (0x00 passive, 0x30 master).
  void LifeList(std::uint8_t status) {
    Deliver(Pairs({kStation, static_cast<std::uint8_t>(status / 16)}));
  }
  void ConnectMaster(std::int32_t index) {
    layer_->SetConnParas(index, kStation, 0, 2, 0, -1, 0, 0);
    if (layer_->LifeListStatus(kStation) != FdlFamily::kStationInRing) {
      ASSERT_EQ(layer_->Connect(index), kPending);
      LifeList(0x30);
    } else {
      ASSERT_EQ(layer_->Connect(index), kPending);
    }
    const Bytes a = Last();
    ASSERT_EQ(a[3], 0x07);
    Deliver(Msg(14, 0x07, a[5], 0));
  }
  // A slave connection (type 1) of index 0 with its SAP 0x32 confirmed.
  void ConnectSlave() {
    layer_->SetConnParas(0, kStation, 0, 2, 0, -1, 0, 0);
    ASSERT_EQ(layer_->Connect(0), kPending);
    LifeList(0x00);
    const Bytes a = Last();
    ASSERT_EQ(a[3], 0x07);
    Deliver(Msg(14, 0x07, a[5], 0));
    ASSERT_EQ(Ups(eConnectOK).size(), 1u);
    log_->Clear();
  }
  // Confirms the data request out with this status (result 1 outside 8 to 10).
  void Confirm(std::uint8_t sap, std::uint8_t status, const Bytes& data = {}) {
    Deliver(Msg(14, 0x02, sap, status >= 8 && status <= 10 ? 0 : 1, status, data));
  }

  testkit::DeviceTableScope table_;
  std::shared_ptr<testkit::CallLog> log_;
  FakeLayer* top_;
  SoftingL3* layer_;
  FakeLayer* bottom_;
  std::unique_ptr<Layer> stack_;
};

TEST_F(SoftingL3Test, RequestsCarryTheirGoldenBytes) {
  SetRecord(4, 0, {0x10, 0x27, 0, 0, 0x9F, 0x01, 0x3C, 0, 0x90, 0x01, 0, 0, 0x01, 0x02, 0x05,
                   0x03});
  bottom_->RaiseDuring("Connect", {0, eConnectOK, {}});
  ASSERT_EQ(layer_->InitAdapter(), kPending);
  Bytes startUp = {0x00, 0x00, 0x05, 0x1B, 0x00, 0x00, 0x00, 0x00,
                   0x00, 0x00, 0xFF, 0x00, 0x08, 0x00, 0x00, 0x01};
  startUp.resize(startUp.size() + 32, 0);
  startUp.insert(startUp.end(), {0x10, 0x10, 0x80, 0x10, 0x00, 0x00});
  EXPECT_EQ(Last(), startUp);
  Deliver(Msg(8, 0x1B, 0, 0));
  // Profile 4 from the record: own 3, baud index of 187.5k, tslot 415,
  // Tsdr 60 and 400, tquiet 2, tset 1, ttr 10000, gap 5, HSA 31, retries 3.
  const Bytes write = {0x00, 0x00, 0x05, 0x16, 0x00, 0x00, 0x00, 0x00, 3,    0,
                       3,    0,    0x9F, 0x01,
                       0x3C, 0x00, 0x90, 0x01, 0x02, 0x01, 0x10, 0x27, 0x00, 0x00,
                       0x05, 0x01, 31,   0x03};
  EXPECT_EQ(Last(), write);
  EXPECT_EQ(Last().size(), 28u);
  Deliver(Msg(8, 0x16, 0, 0));
  ASSERT_EQ(Ups(eFuncOK).size(), 1u);
  EXPECT_EQ(Ups(eFuncOK)[0].data, (Bytes{3, 0, 0, 0, 0, 0}));

  layer_->SetConnParas(0, kStation, 0, 2, 0, -1, 0, 0);
  ASSERT_EQ(layer_->Connect(0), kPending);
  EXPECT_EQ(Last(), (Bytes{0x00, 0x00, 0x05, 0x1A, 0x00, 0x00, 0x00, 0x00}));
  LifeList(0x30);
  EXPECT_EQ(Last(), (Bytes{0x00, 0x00, 0x0D, 0x07, 0x00, kMasterSap, 0x00, 0x00, kMasterSap, 0xF4,
                           0xF4, 0xFF, 0xFF, 0x20, 0x20, 0x20, 0x30, 0x00, 0x08, 0x00}));
  Deliver(Msg(14, 0x07, kMasterSap, 0));
  ASSERT_EQ(Ups(eConnectOK).size(), 1u);
  EXPECT_GT(layer_->Send(0, "\x80\x01", 2, 1), 0u);
  EXPECT_EQ(Last(), (Bytes{0x00, 0x00, 0x0D, 0x02, 0x00, kMasterSap, 0x00, 0x00, kMasterSap, 0x00,
                           kStation, 0x01, 0x00, 0x02, 0x80, 0x01}));
  Confirm(kMasterSap, 9);
  EXPECT_EQ(Ups(eWriteOK).back().data, (Bytes{0x80, 0x01}));
  EXPECT_EQ(layer_->DeactivateSAP(0, kMasterSap), 0u);
  EXPECT_EQ(Last(), (Bytes{0x00, 0x00, 0x0D, 0x0A, 0x00, kMasterSap, 0x00, 0x00, kMasterSap, 0x00}));
  Deliver(Msg(14, 0x0A, kMasterSap, 0));
  // The stop of the last user, confirmed with {4, 0} after the board is released.
  EXPECT_EQ(layer_->ExitAdapter(), kPending);
  EXPECT_EQ(Last(), (Bytes{0x00, 0x00, 0x05, 0x15, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_TRUE(bottom_->Log().Calls("Disconnect").empty());
  Deliver(Msg(8, 0x15, 0, 0));
  EXPECT_EQ(bottom_->Log().Calls("Disconnect").size(), 1u);
  EXPECT_EQ(Ups(eFuncOK).back().data, (Bytes{4, 0, 0, 0, 0, 0}));
}

TEST_F(SoftingL3Test, RefusedStartUpOrBusParametersFailTheStartUp) {
  struct Case {
    std::uint8_t refused;  // the service answered with a result
    Bytes block;
  };
  const Case cases[] = {
      {0x1B, {3, 0, 0x06, 0x00, 0xF3, 0xFF}},
      {0x16, {3, 0, 0x02, 0x00, 0xF3, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.refused));
    log_->Clear();
    StartUp();
    if (c.refused == 0x16) Deliver(Msg(8, 0x1B, 0, 0));
    Deliver(Msg(8, c.refused, 0, 3));
    ASSERT_EQ(Ups(eFuncError).size(), 1u);
    EXPECT_EQ(Ups(eFuncError)[0].data, c.block);
    EXPECT_TRUE(Ups(eFuncOK).empty());
    EXPECT_EQ(layer_->L2Used(), 0);
    layer_->TOF(0, eTOF_InitAdapter);
    bottom_->ClearRaiseDuring("Connect");
  }
}

TEST_F(SoftingL3Test, ASecondRequestLeavesOnlyAfterTheFirstIsConfirmed) {
  BringUp();
  ConnectMaster(0);
  ConnectMaster(1);
  log_->Clear();
  layer_->Send(0, "\x01", 1, 0);
  layer_->Send(1, "\x02", 1, 0);
  layer_->Send(0, "\x03", 1, 0);
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(layer_->L2Used(), 1);
  EXPECT_EQ(layer_->L4Used(), 3);
  // A good result with a status outside 8 to 10 is passed on nowhere, and
  // still releases the request.
  Deliver(Msg(14, 0x02, kMasterSap, 0, 18));
  EXPECT_TRUE(Ups(eWriteOK).empty());
  ASSERT_EQ(Sent().size(), 2u);
  EXPECT_EQ(Sent()[1][14], 0x02);
  Deliver(Msg(14, 0x02, kMasterSap + 1, 0, 11));
  ASSERT_EQ(Sent().size(), 3u);
  EXPECT_EQ(Sent()[2][14], 0x03);
  // Indications release nothing.
  Deliver(SoftingMessage(14, 0x02, 2, kMasterSap, 0, 0, {}));
  EXPECT_EQ(layer_->L2Used(), 1);
  Confirm(kMasterSap, 9);
  EXPECT_EQ(layer_->L2Used(), 0);
  EXPECT_EQ(layer_->L4Used(), 0);
}

// A board that lies: a confirmation repeated, or one of a request never
// made, must not pass for the confirmation of the request at the driver
// (which would let the next one leave beside it and lose its entry).
TEST_F(SoftingL3Test, OnlyTheRequestAtTheDriverTakesAConfirmation) {
  BringUp();
  ConnectMaster(0);
  ConnectMaster(1);
  log_->Clear();
  layer_->Send(0, "\x01", 1, 0);
  layer_->Send(1, "\x02", 1, 0);
  layer_->Send(0, "\x03", 1, 0);
  Confirm(kMasterSap, 9);
  ASSERT_EQ(Sent().size(), 2u);
  ASSERT_EQ(Ups(eWriteOK).size(), 1u);
  Confirm(kMasterSap, 9);                  // repeated
  Deliver(Msg(14, 0x07, 0x3F, 0));         // a SAP activation nobody asked for
  Deliver(Msg(8, 0x1A, 0, 0));             // a lifelist nobody asked for
  EXPECT_EQ(Sent().size(), 2u);
  EXPECT_EQ(layer_->L2Used(), 1);
  EXPECT_EQ(layer_->L4Used(), 2);
  EXPECT_EQ(Ups(eWriteOK).size(), 1u);
  Confirm(kMasterSap + 1, 9);
  ASSERT_EQ(Sent().size(), 3u);
  EXPECT_EQ(Sent()[2][14], 0x03);
  Confirm(kMasterSap, 9);
  EXPECT_EQ(layer_->L2Used(), 0);
  EXPECT_EQ(layer_->L4Used(), 0);
  ASSERT_EQ(Ups(eWriteOK).size(), 3u);
  EXPECT_EQ(Ups(eWriteOK)[1].args[0], 1);
  EXPECT_EQ(Ups(eWriteOK)[2].data, (Bytes{0x03}));
}

TEST_F(SoftingL3Test, AFullQueueRefusesInsteadOfOverwriting) {
  BringUp();
  ConnectMaster(0);
  log_->Clear();
  for (std::int32_t i = 0; i < SoftingL3::kQueueSize; ++i)
    ASSERT_FALSE(trl::Failed(layer_->Send(0, "\x01", 1, 0))) << i;
  EXPECT_EQ(layer_->Send(0, "\x02", 1, 0), trl::TRL40_ERROR_NO_RESOURCES);
  EXPECT_EQ(layer_->L4Used(), SoftingL3::kQueueSize);
  // The queue drains in order, one confirmation at a time.
  for (std::int32_t i = 0; i < SoftingL3::kQueueSize; ++i) Confirm(kMasterSap, 9);
  EXPECT_EQ(Sent().size(), static_cast<std::size_t>(SoftingL3::kQueueSize));
  EXPECT_EQ(layer_->L4Used(), 0);
}

TEST_F(SoftingL3Test, SlaveConnectionsFilterEmptyAndIdleTelegrams) {
  BringUp();
  ConnectSlave();
  EXPECT_EQ(layer_->Conn(0).type, eSlave);
  // A request sets the poll time: an empty send is dropped now, an idle
  // telegram {0x48, 0x00} too.
  layer_->Send(0, "\x57\x01", 2, 0);
  const std::size_t out = Sent().size();
  Confirm(0x32, 9, {0x57, 0x05});  // answered: poll time cleared
  EXPECT_EQ(layer_->PollTime(0), 0u);
  layer_->Send(0, "\x57\x02", 2, 0);
  const std::size_t before = Sent().size();
  EXPECT_GT(before, out);
  EXPECT_EQ(layer_->Send(0, "", 0, 0), 0u);
  EXPECT_EQ(layer_->Send(0, "\x48\x00", 2, 0), 0u);
  EXPECT_EQ(layer_->L4Used(), 1);  // the request at the driver only
  // A poll telegram passes: an empty FDL data request.
  layer_->Send(0, "", 0, SoftingL3::kPollFlag);
  EXPECT_EQ(layer_->L4Used(), 2);
  Confirm(0x32, 9, {0x57, 0x05});
  ASSERT_EQ(Sent().size(), before + 1);
  EXPECT_EQ(Sent().back().size(), 14u);
  EXPECT_EQ(Sent().back()[13], 0);
}

// What a slave connection's last request left (its poll pending) ends with
// it: the next connection on the index sends its empty and idle telegrams
// as a fresh one does, before it has sent anything of its own.
TEST_F(SoftingL3Test, AnEndedSlaveConnectionsPendingPollFiltersNothingOfTheNext) {
  struct Case {
    const char* name;
    Bytes telegram;
  };
  const Case cases[] = {{"empty", {}}, {"idle", {0x48, 0x00}}};
  BringUp();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto n = static_cast<std::int32_t>(k.telegram.size());
    const auto out = static_cast<trl::Result>(n + SoftingL3::kDataHeadSize);
    const auto send = [&] { return layer_->Send(0, k.telegram.data(), n, 0); };
    ConnectSlave();
    // A fresh connection sends it.
    EXPECT_EQ(send(), out);
    Confirm(0x32, 8);
    // A request leaves its poll pending: the telegram is dropped now.
    layer_->Send(0, "\x57\x01", 2, 0);
    Confirm(0x32, 8);
    ASSERT_NE(layer_->PollTime(0), 0u);
    EXPECT_EQ(send(), 0u);
    // The connection ends, its SAP is released, the next one comes up.
    EXPECT_FALSE(trl::Failed(layer_->Disconnect(0)));
    ASSERT_EQ(Last()[3], SoftingL3::kServiceSapDeactivate);
    Deliver(Msg(14, SoftingL3::kServiceSapDeactivate, 0x32, 0));
    log_->Clear();
    ConnectSlave();
    EXPECT_EQ(layer_->PollTime(0), 0u);
    EXPECT_EQ(layer_->OutLen(0), 0);
    EXPECT_EQ(send(), out);
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].size(), static_cast<std::size_t>(out));
    Confirm(0x32, 8);
    EXPECT_FALSE(trl::Failed(layer_->Disconnect(0)));
    Deliver(Msg(14, SoftingL3::kServiceSapDeactivate, 0x32, 0));
    log_->Clear();
  }
}

// Slave connections share SAP 0x32, and each may have a telegram queued
// before the first is confirmed: a confirmation goes to the connection whose
// request it confirms, not to the last sender. One for a connection that has
// ended since goes to none: its status 17 ends no other connection, and the
// SAP stays with the one still using it.
TEST_F(SoftingL3Test, ADataConfirmationGoesToTheConnectionOfItsRequest) {
  BringUp();
  ConnectSlave();
  layer_->SetConnParas(1, 5, 0, 2, 0, -1, 0, 0);
  layer_->Connect(1);
  Deliver(Pairs({kStation, 0, 5, 0}));
  ASSERT_EQ(Ups(eConnectOK).size(), 1u);
  ASSERT_EQ(layer_->Conn(1).ssap, 0x32);
  log_->Clear();
  layer_->Send(0, "\x31\x00\x01", 3, 0);
  layer_->Send(1, "\x31\x00\x02", 3, 0);
  Confirm(0x32, 8);
  ASSERT_EQ(Ups(eWriteOK).size(), 1u);
  EXPECT_EQ(Ups(eWriteOK)[0].args[0], 0);
  EXPECT_EQ(Ups(eWriteOK)[0].data, (Bytes{0x31, 0x00, 0x01}));
  Confirm(0x32, 8);
  ASSERT_EQ(Ups(eWriteOK).size(), 2u);
  EXPECT_EQ(Ups(eWriteOK)[1].args[0], 1);
  EXPECT_EQ(Ups(eWriteOK)[1].data, (Bytes{0x31, 0x00, 0x02}));
  // Index 1 ends while its telegram is at the driver; the station is gone.
  layer_->Send(1, "\x31\x00\x03", 3, 0);
  EXPECT_EQ(layer_->Disconnect(1), 0u);
  log_->Clear();
  Confirm(0x32, 17);
  EXPECT_TRUE(Ups(eClosedOK).empty());
  for (const Bytes& sent : Sent()) EXPECT_NE(sent[3], 0x0A) << "the SAP released";
  EXPECT_EQ(layer_->Conn(0).ssap, 0x32);
  EXPECT_EQ(layer_->Sap(0).users, 1);
}

TEST_F(SoftingL3Test, AnEmptySlaveAnswerClearsOutLenAndStatus9Polls) {
  BringUp();
  ConnectSlave();
  layer_->Send(0, "\x31\x02\x03", 3, 0);
  EXPECT_EQ(layer_->OutLen(0), 3);
  const std::size_t before = Sent().size();
  Confirm(0x32, 9);
  EXPECT_EQ(layer_->OutLen(0), 0);
  ASSERT_EQ(Ups(eWriteOK).size(), 1u);
  EXPECT_EQ(Ups(eWriteOK)[0].data, (Bytes{0x31, 0x02, 0x03}));
  // FDL_NR: a poll telegram follows.
  ASSERT_EQ(Sent().size(), before + 1);
  EXPECT_EQ(Sent().back()[13], 0);
  // Its empty answer with status 8 ends the polling; nothing more goes up.
  Confirm(0x32, 8);
  EXPECT_EQ(Sent().size(), before + 1);
  EXPECT_EQ(Ups(eWriteOK).size(), 1u);
}

TEST_F(SoftingL3Test, LifelistPairsGiveStatusTimesSixteenAndSkipStations128Up) {
  BringUp();
  EXPECT_EQ(layer_->GetLifeList(0, nullptr), kPending);
  Deliver(Pairs({5, 3, 200, 3, 7, 0}));
  const auto ok = Ups(eFuncOK);
  ASSERT_EQ(ok.size(), 1u);
  ASSERT_EQ(ok[0].data.size(), 136u);
  // Own address and HSA of the block written.
  EXPECT_EQ(ok[0].data[6], 3);
  EXPECT_EQ(ok[0].data[7], 31);
  EXPECT_EQ(ok[0].data[8 + 5], 0x30);
  EXPECT_EQ(ok[0].data[8 + 7], 0x00);
  EXPECT_EQ(ok[0].data[8 + 6], 0x10);
  EXPECT_EQ(layer_->LifeListStatus(5), 0x30);
  // A pair count beyond the message's length is refused as a failed lifelist.
  EXPECT_EQ(layer_->GetLifeList(0, nullptr), kPending);
  Bytes lying = Pairs({5, 3});
  lying[9] = 100;
  Deliver(lying);
  ASSERT_EQ(Ups(eFuncError).size(), 1u);
  EXPECT_EQ(bytes::LoadLE32(Ups(eFuncError)[0].data.data() + 2), trl::TRL_ERR_L2_FDL);
  EXPECT_EQ(layer_->LifeListStatus(5), 0x30);
  EXPECT_EQ(layer_->L2Used(), 0);
}

TEST_F(SoftingL3Test, CountsBeyondTheMessageAreDropped) {
  BringUp();
  ConnectMaster(0);
  log_->Clear();
  // An indication whose n runs past its end.
  Bytes ind = {0, 0, 14, 0x02, 2, kMasterSap, 0, 0, kMasterSap, 0x12, kStation, 0, 0, 50, 0xF1};
  Deliver(ind);
  EXPECT_TRUE(Ups(eReadOK).empty());
  // A confirmation whose byte 9 runs past its end: released, nothing up.
  layer_->Send(0, "\x01", 1, 0);
  Bytes conf = Msg(14, 0x02, kMasterSap, 0, 9, {0xAA});
  conf[9] = 200;
  Deliver(conf);
  EXPECT_TRUE(Ups(eWriteOK).empty());
  EXPECT_EQ(layer_->L2Used(), 0);
  // Fewer than 8 bytes: ignored.
  Deliver({0, 0, 14, 2});
  EXPECT_TRUE(Ups(eReadOK).empty());
}

TEST_F(SoftingL3Test, CRsAreRepeatedAfter50MsAndWsAfter10UntilThe501st) {
  testkit::ManualClock clock;
  BringUp();
  ConnectMaster(0);
  struct Case {
    Bytes data;
    std::uint32_t wait;
  };
  const Case cases[] = {{{0xE0, 0x04, 0x00}, SoftingL3::kCrRepeatMs},
                        {{0x57, 0x01}, SoftingL3::kCrRepeatWMs}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.data[0]));
    log_->Clear();
    layer_->Send(0, c.data.data(), static_cast<std::int32_t>(c.data.size()), 1);
    Confirm(kMasterSap, 2);
    EXPECT_EQ(layer_->Conn(0).repeat, 1);
    clock.AdvanceMs(c.wait - 1);
    layer_->Tick(false);
    EXPECT_EQ(Sent().size(), 1u);
    clock.AdvanceMs(1);
    layer_->Tick(false);
    ASSERT_EQ(Sent().size(), 2u);
    EXPECT_EQ(Sent()[1], Sent()[0]);
    EXPECT_EQ(layer_->Conn(0).repeat, 0);
    Confirm(kMasterSap, 9);
  }
  // 500 repetitions, then the 501st status 2 disconnects.
  log_->Clear();
  layer_->Send(0, "\xE0\x04", 2, 1);
  for (std::int32_t i = 0; i < SoftingL3::kCrRetryLimit; ++i) {
    Confirm(kMasterSap, 2);
    clock.AdvanceMs(SoftingL3::kCrRepeatMs);
    layer_->Tick(false);
  }
  EXPECT_EQ(Sent().size(), static_cast<std::size_t>(SoftingL3::kCrRetryLimit) + 1);
  Confirm(kMasterSap, 2);
  EXPECT_EQ(layer_->Conn(0).station, 0);
  EXPECT_EQ(Sent().back()[3], 0x0A);  // its SAP deactivated
}

// "SAP in use" (status 19) is another program's SAP on the board, never an
// activation of ours: the PPI SAP has no other to move to and its connect
// ends; the next connect asks for the SAP again and connects when it is
// given.
TEST_F(SoftingL3Test, PpiSlavesUseSap64AndAnotherProgramsSap64EndsTheConnect) {
  BringUp(5);
  for (const std::uint16_t result : {1, 0}) {
    SCOPED_TRACE(result);
    log_->Clear();
    layer_->SetConnParas(0, 9, 0, 2, 0, -1, 0, 0);
    ASSERT_EQ(layer_->Connect(0), kPending);
    ASSERT_EQ(Last()[3], 0x07);
    EXPECT_EQ(Last()[5], SoftingL3::kPpiSap);
    Deliver(Msg(14, 0x07, SoftingL3::kPpiSap, result, 19));
    EXPECT_TRUE(Ups(eConnectOK).empty()) << "another program's SAP taken as ours";
    EXPECT_EQ(Ups(eClosedOK).size(), 1u) << "the connect ends at once";
    EXPECT_EQ(layer_->Sap(0).users, 0);
  }
  log_->Clear();
  layer_->SetConnParas(0, 9, 0, 2, 0, -1, 0, 0);
  ASSERT_EQ(layer_->Connect(0), kPending);
  ASSERT_EQ(Last()[3], 0x07);
  Deliver(Msg(14, 0x07, SoftingL3::kPpiSap, 0));
  EXPECT_EQ(Ups(eConnectOK).size(), 1u);
  EXPECT_EQ(layer_->Conn(0).dsap, SoftingL3::kPpiSap);
  EXPECT_EQ(layer_->Sap(0).users, 1);
}

// A master connection whose SAP another program holds moves to the next SAP
// and connects there; answers and indications on the other program's SAP
// are never taken as its own.
TEST_F(SoftingL3Test, AMasterConnectionMovesOffASapInUseAndTakesNoAnswerOnIt) {
  BringUp();
  layer_->SetConnParas(0, kStation, 0, 2, 0, -1, 0, 0);
  ASSERT_EQ(layer_->Connect(0), kPending);
  LifeList(0x30);
  ASSERT_EQ(Last()[3], 0x07);
  ASSERT_EQ(Last()[5], kMasterSap);
  Deliver(Msg(14, 0x07, kMasterSap, 1, 19));
  EXPECT_TRUE(Ups(eConnectOK).empty()) << "another program's SAP taken as ours";
  ASSERT_EQ(Last()[3], 0x07);
  ASSERT_EQ(Last()[5], kMasterSap + 1);
  EXPECT_EQ(layer_->Conn(0).ssap, kMasterSap + 1);
  Deliver(Msg(14, 0x07, kMasterSap + 1, 0));
  ASSERT_EQ(Ups(eConnectOK).size(), 1u);
  EXPECT_EQ(layer_->Sap(0).sap, kMasterSap + 1);
  EXPECT_EQ(layer_->Sap(0).users, 1);
  log_->Clear();
  layer_->Send(0, "\x31\x00\x01", 3, 0);
  EXPECT_EQ(Last()[5], kMasterSap + 1);
  // The other program's answer and a station's telegram to its SAP.
  Confirm(kMasterSap, 8, {0x32, 0x00, 0x09});
  Deliver(SoftingMessage(14, 0x02, 2, kMasterSap, 0, 0, {}));
  Bytes ind = {0, 0, 14, 0x02, 2, kMasterSap, 0, 0, kMasterSap, 2, kStation, 0, 0, 2, 0x32, 0x01};
  Deliver(ind);
  EXPECT_TRUE(Ups(eWriteOK).empty());
  EXPECT_TRUE(Ups(eReadOK).empty());
  // Ours.
  Confirm(kMasterSap + 1, 8);
  EXPECT_EQ(Ups(eWriteOK).size(), 1u);
  ind[5] = ind[8] = kMasterSap + 1;
  Deliver(ind);
  EXPECT_EQ(Ups(eReadOK).size(), 1u);
  // Index 1's own SAP is the one index 0 moved to: it moves on in turn,
  // and index 0 keeps its SAP.
  log_->Clear();
  layer_->SetConnParas(1, kStation, 0, 2, 0, -1, 0, 0);
  ASSERT_EQ(layer_->Connect(1), kPending);
  ASSERT_EQ(Last()[5], kMasterSap + 1);
  Deliver(Msg(14, 0x07, kMasterSap + 1, 1, 19));
  ASSERT_EQ(Last()[3], 0x07);
  ASSERT_EQ(Last()[5], kMasterSap + 2);
  Deliver(Msg(14, 0x07, kMasterSap + 2, 0));
  ASSERT_EQ(Ups(eConnectOK).size(), 1u);
  EXPECT_EQ(Ups(eConnectOK)[0].args[0], 1);
  EXPECT_EQ(layer_->Conn(0).ssap, kMasterSap + 1);
  EXPECT_EQ(layer_->Conn(1).ssap, kMasterSap + 2);
  EXPECT_EQ(layer_->Sap(0).sap, kMasterSap + 1);
  EXPECT_EQ(layer_->Sap(0).users, 1);
  EXPECT_EQ(layer_->Sap(1).sap, kMasterSap + 2);
  EXPECT_EQ(layer_->Sap(1).users, 1);
}

TEST_F(SoftingL3Test, ALostBoardResetsQueueAndCredits) {
  BringUp();
  ConnectMaster(0);
  layer_->Send(0, "\x01", 1, 0);
  layer_->Send(0, "\x02", 1, 0);
  EXPECT_EQ(layer_->L4Used(), 2);
  bottom_->Raise({0, eClosedError, {}});
  EXPECT_EQ(layer_->L4Used(), 0);
  EXPECT_EQ(layer_->L2Used(), 0);
  EXPECT_EQ(Ups(eClosedError).size(), 1u);
  // The next start-up request leaves at once.
  log_->Clear();
  bottom_->Raise({0, eConnectOK, {}});
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0][3], 0x1B);
}

}  // namespace
}  // namespace fdltest
