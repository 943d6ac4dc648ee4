// S7PG over ZV over TCPIP against the simulated classic adapter on loopback
// whose bus is slow (each telegram answered some 150 ms after the one
// before, as at 19.2 kbit/s): the caller's DR queued behind 2 s of other
// connections' telegrams reaches the station before the index goes, and the
// index connected again at once gets nothing of the connection before.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/device_table.h"
#include "comm/layers/s7pg.h"
#include "comm/layers/tcpip.h"
#include "comm/layers/tsap_blocks.h"
#include "comm/layers/zv.h"
#include "params/layer_para_record.h"
#include "standins/adapters/classic_adapter_sim.h"
#include "standins/plc/s7_responder.h"
#include "standins/plc/sim_bus.h"
#include "tests/comm/layers/fdl_rig.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_layer.h"

using namespace comm;

namespace {

using testkit::Bytes;

constexpr std::uint32_t kDev = 13;
constexpr std::uint32_t kLoopback = 0x0100007F;
constexpr std::uint8_t kStation = 2;
constexpr std::uint8_t kPassiveStation = 3;
// A full 240-byte fragment at 19.2 kbit/s: (240 + 11) x 11 bits.
constexpr std::uint32_t kTelegramMs = 144;
constexpr std::int32_t kBusy = 4;  // connections with a message each

class S7pgOverZv : public ::testing::Test {
 protected:
  // The layers are called under the device lock, as layer 5 calls them:
  // the adapter's answers come up on the TCP/IP worker under it too.
  template <typename F>
  auto Locked(F f) {
    return testkit::UnderDeviceLock(kDev, f);
  }
  void SetUp() override {
    testkit::SignalDeviceOpen(kDev);
    plc::StationOptions active;
    active.kind = plc::StationKind::kActive;
    bus_.AddS7Station(kStation, std::make_shared<plc::S7Responder>(), active);
    plc::StationOptions passive;
    passive.kind = plc::StationKind::kPassive;
    bus_.AddS7Station(kPassiveStation, std::make_shared<plc::S7Responder>(), passive);
    sim::ClassicSimAdapter a;
    a.ipAddress = kLoopback;
    a.tcpPort = 0;
    a.simBus = &bus_;
    a.version = "V01.22";
    a.bus.fdlAddress = 0;
    sim_.AddAdapter(a);
    ASSERT_TRUE(sim_.Start(false));

    log_ = std::make_shared<testkit::CallLog>();
    top_ = new testkit::FakeLayer(kDev, "l5", log_);
    top_->SetCallBackReply(eTSAPReq, Bytes(sizeof(TsapPairBlock), 0), 0);
    top_->SetCallBackReply(eFuncReq, Bytes(kRoutingTsapBlockSize, 0), 0);
    s7_ = new S7PG(kDev);
    zv_ = new ZV(kDev);
    zv_->SetWaits({10, 0, 0});
    stack_ = testkit::LinkStack({top_, s7_, zv_, new TCPIP(kDev)});

    params::LayerParaList list;
    const auto tcp = list.AddRecord(params::kParaIdTcpip, 80, 1);
    std::memcpy(tcp.data(), "127.0.0.1", 10);
    bytes::StoreLE32(tcp.data() + 64, sim_.TcpPort(0));
    Bytes all = fdltest::ZVRecord(1, 31, 0, 187500, 0, 0);
    all.insert(all.end(), list.bytes().begin(), list.bytes().end());
    zv_->SetParas(all.data(), static_cast<std::int32_t>(all.size()));
    ASSERT_FALSE(trl::Failed(Locked([&] { return zv_->InitAdapter(); })));
    ASSERT_TRUE(testkit::Eventually([&] {
      base::DeviceLockGuard lock(kDev);
      return zv_->m_InitAdapter > 0;
    }));
  }

  void TearDown() override {
    stack_.reset();
    sim_.Stop();
  }

  // The events that came up, "index:event" in order, for a failure's text.
  std::string Ups() const {
    std::string text;
    for (const testkit::Call& c : log_->Calls("CallBack")) {
      if (c.layer == "l5" && c.args.size() >= 2) {
        text += " " + std::to_string(c.args[0]) + ":" + std::to_string(c.args[1]);
      }
    }
    return text;
  }
  std::size_t UpsAt(std::int32_t index, std::int32_t event) const {
    std::size_t n = 0;
    for (const auto& c : log_->EventsAt("l5", event))
      if (c.args[0] == index) ++n;
    return n;
  }
  // Waits for the event on the index, ticking the layers as the device's
  // timer does; false after the time-out.
  bool WaitFor(std::int32_t index, std::int32_t event, std::size_t count,
               std::chrono::milliseconds timeout) {
    return testkit::Eventually(
        [&] {
          Locked([&] { s7_->Tick(false); });
          return UpsAt(index, event) >= count;
        },
        timeout, std::chrono::milliseconds(5));
  }
  bool Connect(std::int32_t index, std::uint8_t station = kStation) {
    // Counted before the connect: its answer may come up before it returns.
    const std::size_t before = UpsAt(index, eConnectOK);
    const trl::Result r = Locked([&] {
      s7_->SetConnParas(index, station, 0, 2, -1, -1, 0, 0);
      return s7_->Connect(index);
    });
    if (r != kPending) return false;
    return WaitFor(index, eConnectOK, before + 1, std::chrono::seconds(5));
  }

  testkit::DeviceTableScope table_;
  plc::SimBus bus_;
  sim::ClassicAdapterSim sim_;
  std::shared_ptr<testkit::CallLog> log_;
  testkit::FakeLayer* top_ = nullptr;
  S7PG* s7_ = nullptr;
  ZV* zv_ = nullptr;
  std::unique_ptr<Layer> stack_;
};

TEST_F(S7pgOverZv, ADrQueuedBehindTwoSecondsOfTelegramsReachesTheStationBeforeTheIndexGoes) {
  for (std::int32_t i = 0; i < kBusy; ++i) ASSERT_TRUE(Connect(i)) << "index " << i << ", up:" << Ups();
  ASSERT_EQ(bus_.OpenConnections(kStation), kBusy);
  sim_.Configure(0, [](sim::ClassicSimAdapter& a) { a.writeConfirmDelayMs = kTelegramMs; });
  // Four fragments on each connection; the last one's DR waits behind them.
  const Bytes message(960, 0x5A);
  for (std::int32_t i = 0; i < kBusy; ++i)
    ASSERT_FALSE(trl::Failed(Locked([&] { return s7_->Send(i, message.data(), 960, 0); }))) << i;
  const std::int32_t last = kBusy - 1;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Locked([&] { return s7_->Disconnect(last); }), kPending);
  ASSERT_TRUE(WaitFor(last, eClosedOK, 1, std::chrono::seconds(8))) << "the disconnect answered";
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GT(took, std::chrono::milliseconds(S7PG::kReleaseWaitMs)) << "the DR waited behind 2 s";
  EXPECT_EQ(bus_.OpenConnections(kStation), kBusy - 1) << "the station got our DR";
  // The index is connected again at once: nothing of the old connection
  // (the DR's write, a failure of it) reaches the new one.
  ASSERT_TRUE(Connect(last));
  EXPECT_FALSE(WaitFor(last, eWriteError, 1, std::chrono::milliseconds(4 * kTelegramMs)));
  EXPECT_EQ(UpsAt(last, eClosedOK), 1u);
  EXPECT_EQ(UpsAt(last, eConnectError), 0u);
  EXPECT_EQ(Locked([&] { return s7_->Read(last).state; }), 2) << "the new connection stands";
  for (std::int32_t i = 0; i < kBusy; ++i) EXPECT_EQ(UpsAt(i, eWriteError), 0u) << i;
}

// A slave connection's end on the slow bus: the caller's disconnect sends
// our X, and layer 5 gives up waiting for its end before the X is confirmed
// (its time ran out) and connects the index again at once. Neither the old
// X's late confirmation nor the old release's answer ends the connect made
// meanwhile (at most the old end's own closing event comes up, once).
TEST_F(S7pgOverZv, ASlavesLateXConfirmationEndsNoConnectionMadeSince) {
  ASSERT_TRUE(Connect(0, kPassiveStation));
  ASSERT_EQ(Locked([&] { return s7_->Read(0).mode; }), eSlave);
  sim_.Configure(0, [](sim::ClassicSimAdapter& a) { a.writeConfirmDelayMs = 3 * kTelegramMs; });
  ASSERT_EQ(Locked([&] { return s7_->Disconnect(0); }), kPending);
  Locked([&] { s7_->TOF(0, eTOF_Disconnect); });
  const std::size_t closed = UpsAt(0, eClosedOK);
  ASSERT_TRUE(Connect(0, kPassiveStation)) << "the connect made meanwhile comes up";
  // Long past the old X's confirmation and its release: the new connection
  // stands.
  EXPECT_FALSE(WaitFor(0, eClosedOK, closed + 2, std::chrono::milliseconds(8 * kTelegramMs)));
  EXPECT_EQ(Locked([&] { return s7_->Read(0).state; }), 2) << "the new connection stands";
  EXPECT_EQ(Locked([&] { return s7_->Read(0).connectCount; }), 1);
  EXPECT_EQ(UpsAt(0, eConnectError), 0u);
}

}  // namespace
