// The SCP front end over whole first-generation adapter stacks (types 34 and
// 49: Z7Orozad over S7PG over ZV over TCPIP) against the simulated classic
// adapter on loopback, whose bus carries an active, a passive and a PPI
// station: S7 exchanges through each, the send spacing by adapter kind, an
// adapter that is not recognised, the adapter restarting mid-session, an
// adapter replaying old frames, an answer missing a packet, a station's
// packet lost at its wrap, a B0 of ours lost, stations numbering their
// packets as PLCs do, a station ending its connections itself, and
// open/close loops; an adapter that does not listen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/device_table.h"
#include "comm/devices/devices.h"
#include "comm/scp/scp_answers.h"
#include "comm/scp/scp_device.h"
#include "comm/scp/scp_device_block.h"
#include "comm/scp/scp_requests.h"
#include "params/adapter_blocks.h"
#include "params/param_store.h"
#include "standins/adapters/classic_adapter_sim.h"
#include "standins/plc/s7_responder.h"
#include "standins/plc/sim_bus.h"
#include "tests/support/bounded_call.h"
#include "tests/support/eventually.h"
#include "tests/support/plc_numbering.h"
#include "tests/support/sap_waiters.h"
#include "tests/support/scp_exchange_checks.h"
#include "tests/support/store_fixture.h"

using namespace comm;

namespace {

using namespace scp;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kLoopback = 0x0100007F;
constexpr std::uint8_t kActive = 2;
constexpr std::uint8_t kPassive = 3;
constexpr std::uint8_t kPpi = 4;
constexpr std::int32_t kFlagBytes = 32;
constexpr std::uint8_t kFirstFlag = 0x40;
constexpr std::uint32_t kAdvancedPpi = 0x2;

using testkit::scpx::Answer;
using testkit::scpx::Req;
using testkit::scpx::S7;


const Bytes kRead = testkit::scpx::FlagReadPdu();

class ScpZvTest : public storetest::StoreTest {
 protected:
  static constexpr std::uint32_t kDev = 8;

  void SetUp() override {
    storetest::StoreTest::SetUp();
    plc_ = std::make_shared<plc::S7Responder>();
    Bytes flags(kFlagBytes);
    for (std::size_t i = 0; i < flags.size(); ++i) flags[i] = static_cast<std::uint8_t>(kFirstFlag + i);
    plc_->SetArea(plc::kAreaFlags, 0, flags);
    plc::StationOptions active;
    active.kind = plc::StationKind::kActive;
    bus_.AddS7Station(kActive, plc_, active);
    plc::StationOptions passive;
    passive.kind = plc::StationKind::kPassive;
    bus_.AddS7Station(kPassive, plc_, passive);
    plc::StationOptions ppi;
    ppi.kind = plc::StationKind::kPpi;
    bus_.AddS7Station(kPpi, plc_, ppi);
  }

  // The adapter of one kind word (empty: none) on a port of its own.
  void StartAdapter(const std::string& kindWord = "KV02") {
    sim_ = std::make_unique<sim::ClassicAdapterSim>();
    sim::ClassicSimAdapter a;
    a.ipAddress = kLoopback;
    a.tcpPort = 0;
    a.simBus = &bus_;
    a.kindWord = kindWord;
    a.version = "V01.22";
    a.bus.hsa = 31;
    sim_->AddAdapter(a);
    ASSERT_TRUE(sim_->Start(false));
  }

  void Configure(std::int32_t devType, std::int32_t profile = 0) {
    params::S7_ZV_PARAS block;
    params::DefaultParas_S7_ZV(block);
    std::memset(block.Address, 0, sizeof block.Address);
    std::strcpy(block.Address, "127.0.0.1");
    block.Flags |= params::kAdapterFlagUsePort;
    block.PortNr = sim_->TcpPort(0);
    block.Bus.UseFlashParas = 1;
    block.Bus.Profil = profile;
    block.Bus.BusFlags &= ~kAdvancedPpi;  // a PPI station speaks raw messages
    const std::int32_t paraType = devType == 34 ? params::kS7Zv : params::kS7Zv50;
    ASSERT_EQ(TRL_SetParas(static_cast<std::int32_t>(kDev), params::WithInMemoryBit(paraType),
                           &block, sizeof block),
              0u);
    ASSERT_EQ(TRL_SetDevType(static_cast<std::int32_t>(kDev), devType), 0u);
  }

  void TearDown() override {
    testkit::scpx::CloseAll(kDev);
    if (sim_) sim_->Stop();
    storetest::StoreTest::TearDown();
  }

  static std::int32_t Send(const Req& r) { return testkit::scpx::Send(kDev, r); }
  static Answer Receive() { return testkit::scpx::Receive(kDev); }
  static Answer Ask(const Req& r) { return testkit::scpx::CheckedAsk(kDev, r); }
  static Bytes Exchange(std::uint16_t connId, const Bytes& pdu) {
    return testkit::scpx::Exchange(kDev, connId, pdu);
  }
  // Opens an S7 connection to the station; its id, 0 when it failed.
  static std::uint16_t Connect(std::uint8_t station) {
    return testkit::scpx::ConnectStation(kDev, station);
  }
  // Set-up, the order number and eight flag bytes through one connection.
  static void ReadThrough(std::uint16_t id) { testkit::scpx::ReadThroughFlags(kDev, id); }

  plc::SimBus bus_;
  std::shared_ptr<plc::S7Responder> plc_;
  std::unique_ptr<sim::ClassicAdapterSim> sim_;
};

struct StationCase {
  std::int32_t devType;
  std::uint8_t station;
  std::int32_t profile;
};

class ScpZvStations : public ScpZvTest, public ::testing::WithParamInterface<StationCase> {};

std::string StationName(const ::testing::TestParamInfo<StationCase>& info) {
  const char* const kKinds[] = {"", "", "Active", "Passive", "Ppi"};
  return "Type" + std::to_string(info.param.devType) + kKinds[info.param.station];
}

TEST_P(ScpZvStations, AnS7ExchangeThroughTheStation) {
  const StationCase c = GetParam();
  StartAdapter();
  Configure(c.devType, c.profile);
  ASSERT_EQ(TRL_SCP_open(kDev), 0u);
  const std::uint16_t id = Connect(c.station);
  ASSERT_NE(id, 0);
  ReadThrough(id);
  EXPECT_GE(plc_->Answered(), 3);
  EXPECT_EQ(Ask(S7(kL4DisconnectReq, id)).Response(), 7);
  EXPECT_EQ(TRL_SCP_close(kDev), 0u);
  EXPECT_EQ(base::DeviceStack(kDev), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Stacks, ScpZvStations,
                         ::testing::Values(StationCase{34, kActive, 0}, StationCase{34, kPassive, 0},
                                           StationCase{34, kPpi, 5}, StationCase{49, kActive, 0},
                                           StationCase{49, kPassive, 0}, StationCase{49, kPpi, 5}),
                         StationName);

// The adapter's kind sets the spacing of sends; an adapter without a known
// kind is refused.
TEST_F(ScpZvTest, SendSpacingByAdapterKind) {
  struct Case {
    const char* word;
    std::int32_t spacing;  // ms at 187500 bit/s
  };
  const Case cases[] = {{"IBHS", 3000000 / 187500 + 60}, {"KV01", 1500000 / 187500 + 14}, {"KV02", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    StartAdapter(c.word);
    Configure(34);
    ASSERT_EQ(TRL_SCP_open(kDev), 0u);
    ASSERT_NE(scp::Block(kDev), nullptr);
    EXPECT_EQ(scp::Block(kDev)->SendSpacing, c.spacing);
    // Three requests in a row take at least two spacings, each less up to
    // a millisecond (the spacing is counted in whole milliseconds).
    const std::uint16_t id = Connect(kActive);
    ASSERT_NE(id, 0);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) Exchange(id, kRead);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_GE(took.count(), 2 * (c.spacing - 1));
    EXPECT_EQ(TRL_SCP_close(kDev), 0u);
    sim_->Stop();
  }
}

TEST_F(ScpZvTest, AnAdapterOfNoKnownKindIsRefused) {
  StartAdapter("");
  Configure(34);
  EXPECT_EQ(TRL_SCP_open(kDev), trl::TRL_ERR_NO_DEVICE);
  EXPECT_EQ(scp::Block(kDev), nullptr);
  EXPECT_EQ(base::DeviceStack(kDev), nullptr);
}

// The adapter restarts under an open connection: the waiting receive ends
// with an error in time, and the device opens again afterwards.
TEST_F(ScpZvTest, TheAdapterRestartingMidSession) {
  StartAdapter();
  Configure(34);
  ASSERT_EQ(TRL_SCP_open(kDev), 0u);
  const std::uint16_t id = Connect(kActive);
  ASSERT_NE(id, 0);
  ReadThrough(id);
  ASSERT_EQ(Send(S7(kL4ReceiveReq, id).Room(kDataSize)), kScpOk);
  sim_->DropLinks(0);
  const auto start = std::chrono::steady_clock::now();
  const Answer a = Receive();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(a.result, kScpOk);
  EXPECT_NE(a.Response(), 3);  // no data: the connection ended
  EXPECT_LT(took, std::chrono::seconds(testkit::scpx::kReceiveSeconds));
  EXPECT_EQ(TRL_SCP_close(kDev), 0u);
  ASSERT_EQ(TRL_SCP_open(kDev), 0u);
  const std::uint16_t again = Connect(kActive);
  ASSERT_NE(again, 0);
  ReadThrough(again);
  EXPECT_EQ(TRL_SCP_close(kDev), 0u);
}

// An adapter that replays old frames of the station (its first data packet
// and an old acknowledgement ahead of each new answer): each read gets its
// own answer, in time; none of the replayed ones goes up as new data.
TEST_F(ScpZvTest, AnAdapterReplayingOldFramesGivesEachReadItsOwnAnswer) {
  StartAdapter();
  sim_->Configure(0, [](sim::ClassicSimAdapter& a) { a.replayOld = true; });
  Configure(34);
  ASSERT_EQ(TRL_SCP_open(kDev), 0u);
  const std::uint16_t id = Connect(kActive);
  ASSERT_NE(id, 0);
  constexpr std::uint8_t kReads = 6;
  for (std::uint8_t i = 0; i < kReads; ++i) {
    SCOPED_TRACE(static_cast<int>(i));
    // One flag byte, MB i, under a reference of its own.
    const std::uint16_t reference = static_cast<std::uint16_t>(0x1000 + i);
    const Bytes pdu = testkit::Pdu(1, reference,
                                   {0x04, 0x01, 0x12, 0x0A, 0x10, 0x02, 0x00, 0x01, 0x00, 0x00,
                                    0x83, 0x00, 0x00, static_cast<std::uint8_t>(i * 8)},
                                   {});
    const Bytes answer = Exchange(id, pdu);
    ASSERT_GE(answer.size(), 12u);
    EXPECT_EQ(answer[4] << 8 | answer[5], reference);
    EXPECT_EQ(answer.back(), kFirstFlag + i);
  }
  EXPECT_EQ(Ask(S7(kL4DisconnectReq, id)).Response(), 7);
  EXPECT_EQ(TRL_SCP_close(kDev), 0u);
}

// A data packet of an answer lost on the bus: the next one comes ahead of
// its turn, and the receive ends at once as on a lost link (response 6), not
// at its time-out; the station is told (our DR) and holds the connection no
// more. A new connection on the same open is answered again, at once,
// whether the caller disconnects the old id first or not.
struct MissingPacketCase {
  const char* name;
  bool disconnectFirst;
};

class ScpZvMissingPacket : public ScpZvTest,
                           public ::testing::WithParamInterface<MissingPacketCase> {};

std::string MissingPacketName(const ::testing::TestParamInfo<MissingPacketCase>& info) {
  return info.param.name;
}

TEST_P(ScpZvMissingPacket, EndsTheReceiveAtOnceAndTheStationIsReachedAgain) {
  constexpr std::uint16_t kDbBytes = 300;  // the answer leaves in two packets
  plc_->SetArea(plc::kAreaDataBlock, 1, Bytes(kDbBytes, 0x5A));
  plc::StationOptions losing;
  losing.loseDataPacket = 1;  // the first answer's one packet sets the count
  bus_.AddS7Station(kActive, plc_, losing);
  StartAdapter();
  Configure(34);
  ASSERT_EQ(TRL_SCP_open(kDev), 0u);
  const std::uint16_t id = Connect(kActive);
  ASSERT_NE(id, 0);
  Exchange(id, kRead);
  EXPECT_EQ(Ask(S7(kL4DataReq, id).Data(testkit::scpx::DataBlockReadPdu(kDbBytes))).Response(), 1);
  testkit::scpx::ExpectReceiveEndsAtOnce(kDev, id);
  EXPECT_EQ(bus_.OpenConnections(kActive), 0) << "the station saw our DR";
  if (GetParam().disconnectFirst) {
    EXPECT_EQ(Ask(S7(kL4DisconnectReq, id)).Response(), 6) << "the connection is gone";
  }
  bus_.AddS7Station(kActive, plc_, plc::StationOptions{});
  const std::uint16_t again = Connect(kActive);
  ASSERT_NE(again, 0);
  ReadThrough(again);
  EXPECT_EQ(TRL_SCP_close(kDev), 0u);
}

INSTANTIATE_TEST_SUITE_P(Reconnect, ScpZvMissingPacket,
                         ::testing::Values(MissingPacketCase{"AfterADisconnect", true},
                                           MissingPacketCase{"WithoutADisconnect", false}),
                         MissingPacketName);

// A station that never answers our DR: the layer's own end (a packet of an
// answer lost) reaches the caller once the adapter has released the
// connection's SAP, and a connect made at once is answered and stays up
// (the adapter's confirmation of that release closes only the old one).
// ZUV_RECONNECT_ROUNDS=100 for the full run.
class ScpZvSilentDr : public ScpZvTest, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(ScpZvSilentDr, AConnectOnHearingOfTheEndIsNeverRefused) {
  plc_->SetArea(plc::kAreaDataBlock, 1, Bytes(testkit::scpx::kSilentDrDbBytes, 0x5A));
  plc::StationOptions silent;
  silent.loseDataPacket = 1;
  silent.answerDr = false;
  bus_.AddS7Station(kActive, plc_, silent);
  StartAdapter();
  Configure(GetParam());
  ASSERT_EQ(TRL_SCP_open(kDev), 0u);
  testkit::scpx::ReconnectsAfterSilentEnds(kDev, kActive, testkit::ReconnectRounds(3));
  EXPECT_EQ(TRL_SCP_close(kDev), 0u);
}

INSTANTIATE_TEST_SUITE_P(Types, ScpZvSilentDr, ::testing::Values(34, 49),
                         [](const ::testing::TestParamInfo<std::int32_t>& p) {
                           return "Type" + std::to_string(p.param);
                         });

// Slave and PPI connects made while the adapter still holds the release of
// the SAP they share (the connection before it let go): each is answered
// and reads, and one's end leaves the others reading; the SAP is released
// once, with the last. Two and three waiters, passive and PPI stations.
struct SapWaitersCase {
  std::int32_t devType;
  std::int32_t profile;
  plc::StationKind kind;
  std::vector<std::uint8_t> waiters;
};

void PrintTo(const SapWaitersCase& c, std::ostream* os) {
  *os << "type " << c.devType << ", profile " << c.profile << ", " << c.waiters.size()
      << " waiters";
}

class ScpZvSapWaiters : public ScpZvTest, public ::testing::WithParamInterface<SapWaitersCase> {};

TEST_P(ScpZvSapWaiters, EveryConnectWaitingForTheSharedSapComesUp) {
  const SapWaitersCase& c = GetParam();
  plc::StationOptions options;
  options.kind = c.kind;
  for (const std::uint8_t station : c.waiters) bus_.AddS7Station(station, plc_, options);
  StartAdapter();
  Configure(c.devType, c.profile);
  ASSERT_EQ(TRL_SCP_open(kDev), 0u);
  testkit::scpx::SapReleaseHold hold;
  hold.hold = [&] { sim_->Configure(0, [](sim::ClassicSimAdapter& a) { a.holdSapReleases = true; }); };
  hold.releases = [&] { return static_cast<int>(sim_->BusStats(0).deactivated.size()); };
  hold.confirm = [&] { sim_->ConfirmSapReleases(0); };
  const std::uint8_t first = c.kind == plc::StationKind::kPpi ? kPpi : kPassive;
  testkit::scpx::EveryConnectWaitingForTheSharedSapComesUp(kDev, first, c.waiters, hold);
  EXPECT_EQ(TRL_SCP_close(kDev), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Stations, ScpZvSapWaiters,
    ::testing::Values(SapWaitersCase{34, 0, plc::StationKind::kPassive, {5, 6}},
                      SapWaitersCase{34, 0, plc::StationKind::kPassive, {5, 6, 7}},
                      SapWaitersCase{49, 5, plc::StationKind::kPpi, {8, 9}},
                      SapWaitersCase{34, 5, plc::StationKind::kPpi, {8, 9, 10}}),
    [](const ::testing::TestParamInfo<SapWaitersCase>& p) {
      return "Type" + std::to_string(p.param.devType) +
             (p.param.kind == plc::StationKind::kPpi ? "Ppi" : "Passive") +
             std::to_string(p.param.waiters.size());
    });

// The station's own DR crosses ours when the layer ends a connection
// itself (a packet of an answer lost): the station holds its side until it
// gets our DC, as a PLC may; it gets it, the receive ends at once, and the
// station is reached again.
TEST_F(ScpZvTest, ADrCrossingOursIsAnsweredWithADc) {
  plc_->SetArea(plc::kAreaDataBlock, 1, Bytes(testkit::scpx::kSilentDrDbBytes, 0x5A));
  plc::StationOptions crossing;
  crossing.loseDataPacket = 1;
  crossing.crossDr = true;
  bus_.AddS7Station(kActive, plc_, crossing);
  StartAdapter();
  Configure(34);
  ASSERT_EQ(TRL_SCP_open(kDev), 0u);
  const std::uint16_t id = Connect(kActive);
  ASSERT_NE(id, 0);
  Exchange(id, kRead);
  const Bytes readDb = testkit::scpx::DataBlockReadPdu(testkit::scpx::kSilentDrDbBytes);
  EXPECT_EQ(Ask(S7(kL4DataReq, id).Data(readDb)).Response(), 1);
  testkit::scpx::ExpectReceiveEndsAtOnce(kDev, id);
  EXPECT_EQ(bus_.OpenConnections(kActive), 0) << "the station got our DC";
  EXPECT_EQ(Ask(S7(kL4DisconnectReq, id)).Response(), 6);
  bus_.AddS7Station(kActive, plc_, plc::StationOptions{});
  const std::uint16_t again = Connect(kActive);
  ASSERT_NE(again, 0);
  ReadThrough(again);
  EXPECT_EQ(TRL_SCP_close(kDev), 0u);
}

// The station ends each connection itself, on its own or crossing the
// caller's disconnect, eight times; or the caller disconnects and the
// station never answers (ZUV_RECONNECT_ROUNDS rounds, 3 by default): the
// adapter deactivates the connection's SAP once per connection before the
// caller hears of the end, which a silent station delays by S7PG's DR
// bound only, and every later connect is answered (types 34 and 49).
struct StationEndParam {
  std::int32_t devType;
  testkit::scpx::StationEnd how;
  // A passive station, closing its slave connection with this packet (X or
  // 0xD8); 0: the active station.
  std::uint8_t passiveCloseWith = 0;
};

class ScpZvStationEnds : public ScpZvTest,
                         public ::testing::WithParamInterface<StationEndParam> {};

TEST_P(ScpZvStationEnds, EveryEndReleasesItsSapOnceAndTheNextConnectIsAnswered) {
  using testkit::scpx::StationEnd;
  const StationEnd how = GetParam().how;
  const std::uint8_t passiveCloseWith = GetParam().passiveCloseWith;
  plc::StationOptions station;
  station.closeAfter = how == StationEnd::kOnItsOwn ? 1 : -1;
  station.crossDr = how == StationEnd::kCrossingTheDisconnect;
  station.answerDr = how != StationEnd::kSilentToTheDisconnect;
  std::uint8_t address = kActive;
  if (passiveCloseWith != 0) {
    // Its close ends the slave connection: the shared slave SAP loses its
    // only user and is deactivated, once per connection.
    station.kind = plc::StationKind::kPassive;
    station.closeWith = passiveCloseWith;
    address = kPassive;
  }
  bus_.AddS7Station(address, plc_, station);
  StartAdapter();
  Configure(GetParam().devType);
  ASSERT_EQ(TRL_SCP_open(kDev), 0u);
  const auto releases = [this] {
    const auto saps = sim_->BusStats(0).deactivated;
    return static_cast<int>(std::count_if(saps.begin(), saps.end(), [](std::uint8_t s) { return s != 0; }));
  };
  testkit::scpx::ReconnectsAfterStationEnds(kDev, address, testkit::scpx::StationEndRounds(how),
                                            how, releases, passiveCloseWith != 0);
  EXPECT_EQ(bus_.OpenConnections(address), 0);
  EXPECT_EQ(TRL_SCP_close(kDev), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Types, ScpZvStationEnds,
    ::testing::Values(StationEndParam{34, testkit::scpx::StationEnd::kOnItsOwn},
                      StationEndParam{34, testkit::scpx::StationEnd::kCrossingTheDisconnect},
                      StationEndParam{34, testkit::scpx::StationEnd::kSilentToTheDisconnect},
                      StationEndParam{49, testkit::scpx::StationEnd::kOnItsOwn},
                      StationEndParam{49, testkit::scpx::StationEnd::kCrossingTheDisconnect},
                      StationEndParam{49, testkit::scpx::StationEnd::kSilentToTheDisconnect},
                      StationEndParam{34, testkit::scpx::StationEnd::kOnItsOwn, plc::pg::kX},
                      StationEndParam{34, testkit::scpx::StationEnd::kOnItsOwn, plc::pg::kClosed},
                      StationEndParam{49, testkit::scpx::StationEnd::kOnItsOwn, plc::pg::kX}),
    [](const ::testing::TestParamInfo<StationEndParam>& p) {
      const std::uint8_t close = p.param.passiveCloseWith;
      return "Type" + std::to_string(p.param.devType) +
             testkit::scpx::StationEndName(p.param.how) +
             (close == 0 ? "" : close == plc::pg::kX ? "PassiveX" : "PassiveD8");
    });

// A station that goes on at 0 after 255 loses its packet 0 at its first wrap
// (testkit::WrapLossCase), so that its 1 reads as a wrap to 1: the answer
// that packet completes is not whole (a headless tail, or one missing its
// middle), and the receive ends at once as on a loss (response 6), neither
// with the tail as an answer nor at its time-out; the station saw our DR,
// and a new connection is answered. Types 34 and 49.
struct WrapLossParam {
  std::int32_t devType;
  testkit::WrapLossCase loss;
};

void PrintTo(const WrapLossParam& p, std::ostream* os) {
  *os << "type " << p.devType << ", " << p.loss.name;
}

std::string WrapLossParamName(const ::testing::TestParamInfo<WrapLossParam>& p) {
  return "Type" + std::to_string(p.param.devType) + p.param.loss.name;
}

class ScpZvWrapLost : public ScpZvTest, public ::testing::WithParamInterface<WrapLossParam> {};

TEST_P(ScpZvWrapLost, ALossAtTheFirstWrapEndsTheReceiveAtOnce) {
  plc_->SetArea(plc::kAreaDataBlock, 1, Bytes(testkit::kWrapDbBytes, testkit::kWrapDbFill));
  bus_.AddS7Station(kActive, plc_, testkit::WrapLossStation());
  StartAdapter();
  Configure(GetParam().devType);
  ASSERT_EQ(TRL_SCP_open(kDev), 0u);
  const std::uint16_t id = Connect(kActive);
  ASSERT_NE(id, 0);
  testkit::ReadUpToTheLoss(kDev, id, GetParam().loss);
  if (HasFatalFailure()) return;
  testkit::scpx::ExpectReceiveEndsAtOnce(kDev, id);
  EXPECT_EQ(bus_.OpenConnections(kActive), 0) << "the station saw our DR";
  const std::uint16_t again = Connect(kActive);
  ASSERT_NE(again, 0);
  ReadThrough(again);
  EXPECT_EQ(TRL_SCP_close(kDev), 0u);
}

INSTANTIATE_TEST_SUITE_P(Answers, ScpZvWrapLost,
                         ::testing::Values(WrapLossParam{34, testkit::kWrapLossCases[0]},
                                           WrapLossParam{34, testkit::kWrapLossCases[1]},
                                           WrapLossParam{49, testkit::kWrapLossCases[0]},
                                           WrapLossParam{49, testkit::kWrapLossCases[1]}),
                         WrapLossParamName);

// A conforming station across its first wrap, at 0 or at 1 after 255, with
// answers of one, two and three packets (testkit::FirstWrapCase): every
// answer goes up whole, and the connection stays.
class ScpZvFirstWrap : public ScpZvTest,
                       public ::testing::WithParamInterface<testkit::FirstWrapCase> {};

TEST_P(ScpZvFirstWrap, EveryAnswerGoesUpWhole) {
  plc_->SetArea(plc::kAreaDataBlock, 1, Bytes(testkit::kWrapDbBytes, testkit::kWrapDbFill));
  bus_.AddS7Station(kActive, plc_, testkit::FirstWrapStation(GetParam()));
  StartAdapter();
  Configure(34);
  ASSERT_EQ(TRL_SCP_open(kDev), 0u);
  const std::uint16_t id = Connect(kActive);
  ASSERT_NE(id, 0);
  testkit::ReadAcrossTheFirstWrap(kDev, id, GetParam());
  EXPECT_EQ(Ask(S7(kL4DisconnectReq, id)).Response(), 7);
  EXPECT_EQ(TRL_SCP_close(kDev), 0u);
}

INSTANTIATE_TEST_SUITE_P(Peers, ScpZvFirstWrap, ::testing::ValuesIn(testkit::kFirstWrapCases),
                         testkit::FirstWrapName);

// The PC's B0 for an answer is lost on the bus: the station sends that
// answer's packet again when the next request comes, and gets its B0 again;
// every read is answered, in turn and in time, each with its own answer.
TEST_F(ScpZvTest, ALostB0IsGivenAgainForTheRepeatedPacket) {
  plc::StationOptions station;
  station.loseAck = 1;
  bus_.AddS7Station(kActive, plc_, station);
  StartAdapter();
  Configure(34);
  ASSERT_EQ(TRL_SCP_open(kDev), 0u);
  const std::uint16_t id = Connect(kActive);
  ASSERT_NE(id, 0);
  testkit::ReadFlagsOneByOne(kDev, id, 4, kFirstFlag);
  EXPECT_EQ(Ask(S7(kL4DisconnectReq, id)).Response(), 7);
  EXPECT_EQ(TRL_SCP_close(kDev), 0u);
}

// However the active station numbers its data packets, every answer goes up:
// past the wrap of the sequence byte and on the next connection.
class ScpZvNumbering : public ScpZvTest,
                       public ::testing::WithParamInterface<testkit::PlcNumbering> {};

TEST_P(ScpZvNumbering, EveryAnswerGoesUpPastTheWrapAndAfterAReconnect) {
  bus_.AddS7Station(kActive, plc_, testkit::ActiveStation(GetParam()));
  StartAdapter();
  Configure(34);
  ASSERT_EQ(TRL_SCP_open(kDev), 0u);
  for (const int answers : {testkit::kAnswersPastTheWrap, testkit::kAnswersAfterReconnect}) {
    SCOPED_TRACE(answers);
    const std::uint16_t id = Connect(kActive);
    ASSERT_NE(id, 0);
    testkit::ReadFlagsOneByOne(kDev, id, answers, kFirstFlag);
    if (HasFatalFailure()) return;
    EXPECT_EQ(Ask(S7(kL4DisconnectReq, id)).Response(), 7);
  }
  EXPECT_EQ(TRL_SCP_close(kDev), 0u);
}

INSTANTIATE_TEST_SUITE_P(Peers, ScpZvNumbering, ::testing::ValuesIn(testkit::kPlcNumberings),
                         testkit::NumberingName);

// An adapter that does not listen (its port closed on loopback): the
// refused link fails each open at once, not at the device's time-out, and
// leaves the device closed for the next.
TEST_F(ScpZvTest, AnAdapterThatDoesNotListenFailsEachOpenAtOnce) {
  constexpr auto kOpenLimit = std::chrono::seconds(5);
  constexpr int kRounds = 3;
  StartAdapter();
  Configure(34);
  sim_->Stop();
  sim_.reset();  // its listener with it
  for (int round = 0; round < kRounds; ++round) {
    const auto opened =
        testkit::Within<trl::Result>(kOpenLimit, [] { return TRL_SCP_open(kDev); });
    ASSERT_TRUE(opened.has_value()) << "TRL_SCP_open did not end in time, round " << round;
    EXPECT_TRUE(trl::Failed(*opened)) << round;
    EXPECT_EQ(scp::Block(kDev), nullptr);
    EXPECT_EQ(base::DeviceStack(kDev), nullptr);
  }
}

TEST_F(ScpZvTest, OpenCloseLoopsLeaveNothingBehind) {
  StartAdapter();
  Configure(34);
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(TRL_SCP_open(kDev), 0u) << i;
    if (i % 2 == 0) {
      const std::uint16_t id = Connect(kActive);
      ASSERT_NE(id, 0);
      Exchange(id, kRead);
    }
    ASSERT_EQ(TRL_SCP_close(kDev), 0u) << i;
    ASSERT_EQ(base::DeviceStack(kDev), nullptr);
    ASSERT_EQ(scp::Block(kDev), nullptr);
  }
  EXPECT_EQ(sim_->Accepted(), 10);
}

}  // namespace
