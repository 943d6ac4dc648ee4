// ZVPro over TCPIP against the simulated PRO adapter on loopback, running
// the table of what S7PG relies on from a layer 3, and the whole-message
// cases of S7PGPlus, over the adapter's simulated bus. ZVPro sends no empty
// telegrams (S7PG's polls): the adapter polls passive and PPI stations
// itself, so their answers come without a poll step. The table's three
// cases that wait for a poll step before the answer run here in that form.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "base/bus_timing.h"
#include "comm/layers/s7pg.h"
#include "comm/layers/tcpip.h"
#include "comm/layers/zvpro.h"
#include "params/layer_para_record.h"
#include "standins/adapters/pro_adapter_sim.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_layer.h"
#include "tests/support/layer3_contract.h"

using namespace comm;

namespace {

using namespace std::chrono_literals;

// The bus parameters of the rig: a slow rate and the highest address 126,
// so that the bus-load estimate leaves a station's idle time as it names it.
constexpr std::uint32_t kRigRate = 9600;
constexpr std::uint32_t kRigHsa = 126;
constexpr std::uint32_t kOwn = 0;
constexpr std::uint32_t kAdvancedPpi = 0x03;

std::uint32_t LoopbackAddress() {
  const std::uint8_t octets[4] = {127, 0, 0, 1};
  std::uint32_t a;
  std::memcpy(&a, octets, 4);
  return a;
}

class ZVProRig : public testkit::Layer3Rig {
 public:
  ZVProRig(plc::SimBus& bus, const testkit::Layer3Profile& profile, std::int32_t devNr) {
    sim::ProSimAdapter adapter;
    adapter.serial = "ZVP000007";
    adapter.ipAddress = LoopbackAddress();
    adapter.tcpPort = 0;
    // The runner owns the bus and keeps it beyond the rig.
    adapter.bus = std::shared_ptr<plc::SimBus>(&bus, [](plc::SimBus*) {});
    sim_.AddAdapter(adapter);
    started_ = sim_.Start(false);

    zv_ = new ZVPro(devNr);
    auto* tcp = new TCPIP(devNr);
    zv_->pDown = tcp;
    tcp->pUp = zv_;

    params::LayerParaList list;
    params::TcpipParaEntry link{};
    std::strcpy(link.host, "127.0.0.1");
    link.port = started_ ? sim_.TcpPort(0) : 0;
    std::memcpy(list.AddRecord(params::kParaIdTcpip, sizeof link, 1).data(), &link, sizeof link);
    ZVProParaEntry e{};
    e.hsa = kRigHsa;
    e.ownAddress = kOwn;
    e.bitRate = kRigRate;
    e.profile = profile.ppi ? bus::kProfilePpi : bus::kProfileMpi;
    e.flags = profile.advanced ? kAdvancedPpi : 1;
    e.tslot = 415;
    e.gap = 10;
    e.retries = 1;
    std::memcpy(list.AddRecord(params::kParaIdZvPro, sizeof e, 1).data(), &e, sizeof e);
    zv_->SetParas(list.data(), list.length());
  }
  ~ZVProRig() override {
    delete zv_;  // its link first, with the link's thread
    sim_.Stop();
  }

  Layer& Layer3() override { return *zv_; }
  bool Start() override {
    if (!started_ || trl::Failed(zv_->InitAdapter())) return false;
    return testkit::Eventually([&] { return zv_->Read().loggedIn > 0; }, 5s);
  }
  void BreakLink() override { sim_.DropLinks(); }

 private:
  sim::ProAdapterSim sim_;
  bool started_ = false;
  ZVPro* zv_ = nullptr;
};

std::unique_ptr<testkit::Layer3Rig> MakeZVProRig(plc::SimBus& bus,
                                                 const testkit::Layer3Profile& profile,
                                                 std::int32_t devNr) {
  return std::make_unique<ZVProRig>(bus, profile, devNr);
}

using Bytes = std::vector<std::uint8_t>;
using Step = testkit::Layer3Step;
using S = testkit::Layer3Stations;
constexpr std::int32_t kIx = 3;

const Bytes kW{0x57, 0x00, 0x00, 0x00, 0x05, 0x89, 0x03, 0x81, 0x00, 0x01, 0x80, 0x00,
               0x00, 0x02, 0x00, 0x02, 0x01, 0x00, 0x01, 0x02};
const Bytes kQSetup{0x51, 0x00, 0x00, 0x12, 0x32, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00,
                    0x08, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0xE0};

testkit::Layer3Event Up(std::int32_t event, Bytes data = {}) { return {kIx, {event}, std::move(data)}; }

std::vector<Step> SlaveConnected(std::uint8_t station) {
  return {{Step::kConnect, kIx, station, {}, 0, {Up(eMsg, {eSlave}), Up(eConnectOK)}},
          {Step::kSend, kIx, 0, kW, 0, {Up(eWriteOK, kW), Up(eReadOK, {0x57})}}};
}

// The table's cases with a poll step, as the adapter's own polling has them.
std::vector<testkit::Layer3Case> AdapterPollCases() {
  std::vector<Step> v = {
      {Step::kConnect, kIx, S::kPassiveV, {}, 0, {Up(eMsg, {eSlave}), Up(eConnectOK)}},
      {Step::kSend, kIx, 0, kW, 0,
       {Up(eWriteOK, kW), Up(eIdleTime, {0x88, 0x13, 0x00, 0x00}), Up(eReadOK, {0x57})}}};
  std::vector<Step> message = SlaveConnected(S::kPassive);
  message.push_back({Step::kSend, kIx, 0, kQSetup, 0,
                     {Up(eWriteOK, {0x51}), Up(eReadOK, {0x51, 0x00, 0x00, 0x14, 0x32, 0x03})}});
  std::vector<Step> closes = SlaveConnected(S::kPassive);
  closes.push_back({Step::kStationCloses, kIx, S::kPassive, {}, 0, {Up(eReadOK, {0xD7})}});
  return {{"SlaveConnectWithVGivesTheIdleTimeThenW", {}, v},
          {"SlaveMessageIsConfirmedAndItsAnswerPolled", {}, message},
          {"SlaveStationThatClosesSaysSoAtThePoll", {}, closes}};
}

// The table without the cases replaced above.
std::vector<testkit::Layer3Case> TableCases() {
  std::vector<testkit::Layer3Case> out;
  const auto replaced = AdapterPollCases();
  for (const auto& c : testkit::Layer3Cases()) {
    bool found = false;
    for (const auto& r : replaced) found = found || r.name == c.name;
    if (!found) out.push_back(c);
  }
  return out;
}

// The adapter names the PLC attached to it and the PC's own address on the
// bus: the own address stays the PC's, the PLC's comes up in the block.
TEST(ZVProOverSim, DirectPlcNamesThePlcAndKeepsTheOwnAddress) {
  constexpr std::int32_t kDev = 12;
  testkit::DeviceTableScope table;
  testkit::SignalDeviceOpen(kDev);
  plc::SimBus bus;
  testkit::AddLayer3Stations(bus);
  testkit::FakeLayer recorder(kDev, "s7pg");
  ZVProRig rig(bus, {}, kDev);
  auto& zv = static_cast<ZVPro&>(rig.Layer3());
  zv.pUp = &recorder;
  ASSERT_TRUE(rig.Start());
  ASSERT_EQ(zv.GetDirectPLC(-1, nullptr), kPending);
  const auto answer = [&] {
    for (const auto& c : recorder.Log().EventsAt("s7pg", eFuncOK))
      if (!c.data.empty() && c.data[0] == 6) return c.data;
    return Bytes{};
  };
  ASSERT_TRUE(testkit::Eventually([&] { return !answer().empty(); }, 5s));
  // Kind 6, result 0, then the segment, the PLC and the own address.
  EXPECT_EQ(answer(), (Bytes{6, 0, 0, 0, 0, 0, 0, S::kActive, kOwn}));
  EXPECT_EQ(zv.Entry().ownAddress, kOwn);
}

class ZVProContract : public testing::TestWithParam<testkit::Layer3Case> {};

TEST_P(ZVProContract, Holds) { testkit::RunLayer3Case(GetParam(), MakeZVProRig); }

INSTANTIATE_TEST_SUITE_P(Layer3, ZVProContract, testing::ValuesIn(TableCases()),
                         testkit::Layer3CaseName);
INSTANTIATE_TEST_SUITE_P(AdapterPolls, ZVProContract, testing::ValuesIn(AdapterPollCases()),
                         testkit::Layer3CaseName);
INSTANTIATE_TEST_SUITE_P(WholeMessages, ZVProContract,
                         testing::ValuesIn(testkit::Layer3WholeMessageCases()),
                         testkit::Layer3CaseName);

}  // namespace
