// The SCP front end over whole PROFIBUS board stacks (types 38 and 50:
// Z7Orozad over S7PG over CifL3 over CifL2, or CifxL3 over CifxL2) against
// the stand-in board drivers beside the tests, whose buses carry an active
// S7 station: SCP_open, an S7 connection, set-up, the order number and a
// read of flags, close; open/close loops; a B0 of ours lost; a station
// numbering its packets as PLCs do, across its first wrap, and one losing
// a packet there; a station ending its connections itself (natively also
// behind the simulated Softing board, type 37).
#include <gtest/gtest.h>

#include <chrono>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/device_table.h"
#include "comm/devices/devices.h"
#include "comm/layers/board_driver.h"
#include "comm/scp/scp_answers.h"
#include "comm/scp/scp_device.h"
#include "comm/scp/scp_device_block.h"
#include "comm/scp/scp_requests.h"
#include "params/board_blocks.h"
#include "params/param_store.h"
#include "platform/env.h"
#ifdef ZUV_SOFTING_BOARD_SIM
#include "standins/boards/board_scenario.h"
#include "standins/boards/softing_board_sim.h"
#endif
#include "tests/support/plc_numbering.h"
#include "tests/support/sap_waiters.h"
#include "tests/support/scp_exchange_checks.h"
#include "tests/support/store_fixture.h"

using namespace comm;

namespace {

using namespace scp;
using Bytes = std::vector<std::uint8_t>;
using testkit::scpx::Answer;
using testkit::scpx::S7;

constexpr std::uint8_t kActive = 2;
constexpr int kLoops = 5;

class ScpBoard : public storetest::StoreTest {
 protected:
  static constexpr std::uint32_t kDev = 9;

  void SetUp() override {
    storetest::StoreTest::SetUp();
    if (HasFatalFailure()) return;
    SetBoardDriverFolder("");
    WriteScenario("");
    for (const char* v : {"CIF32DLL_SCENARIO", "CIFX32DLL_SCENARIO"})
      platform::SetEnv(v, (Root() / "board.txt").string());
  }
  // The stand-in board's scenario: the active station and the lines given.
  void WriteScenario(const std::string& more) {
    std::ofstream out(Root() / "board.txt");
    out << "active = " << static_cast<int>(kActive) << "\n" << more;
  }
  void TearDown() override {
    testkit::scpx::CloseAll(kDev);
#ifdef ZUV_SOFTING_BOARD_SIM
    if (softing_) softing_->Stop();
#endif
    for (const char* v : {"CIF32DLL_SCENARIO", "CIFX32DLL_SCENARIO"}) platform::SetEnv(v, std::nullopt);
    storetest::StoreTest::TearDown();
  }

  template <typename Block>
  static void Board(Block& block) {
    block.Bus.UseFlashParas = 0;
    block.Bus.HSA = 31;
    block.Bus.PGAdr = 0;
    block.Bus.MPIBaud = 187500;
    block.Bus.Profil = 0;
  }

#ifdef ZUV_SOFTING_BOARD_SIM
  // The simulated Softing board (type 37) on the bus the scenario written
  // last describes.
  void StartSoftingBoard(const boardsim::SoftingOptions& options = {}) {
    softing_ = std::make_unique<boardsim::SoftingBoardSim>(
        boardsim::LoadScenario("CIF32DLL_SCENARIO"), options);
    ASSERT_TRUE(softing_->Start());
  }
  std::unique_ptr<boardsim::SoftingBoardSim> softing_;
#endif

  // profile 5: PPI, its raw messages (no advanced PPI).
  static void Configure(std::int32_t devType, std::uint32_t profile = 0) {
    const auto board = [profile](auto& block) {
      Board(block);
      block.Bus.Profil = profile;
      if (profile == 5) block.Bus.BusFlags &= ~0x2u;
    };
    if (devType == 37) {
      params::S7_SOFTING_PARAS block{};
      params::DefaultParas_S7_SOFTING(block);
      board(block);
      ASSERT_EQ(TRL_SetParas(static_cast<std::int32_t>(kDev),
                             params::WithInMemoryBit(params::kS7Softing), &block, sizeof block),
                0u);
    } else if (devType == 38) {
      params::S7_CIF_PARAS block{};
      params::DefaultParas_S7_CIF(block);
      board(block);
      ASSERT_EQ(TRL_SetParas(static_cast<std::int32_t>(kDev), params::WithInMemoryBit(params::kS7Cif),
                             &block, sizeof block),
                0u);
    } else {
      params::S7_CIFX_PARAS block{};
      params::DefaultParas_S7_CIFX(block);
      board(block);
      ASSERT_EQ(TRL_SetParas(static_cast<std::int32_t>(kDev), params::WithInMemoryBit(params::kS7Cifx),
                             &block, sizeof block),
                0u);
    }
    ASSERT_EQ(TRL_SetDevType(static_cast<std::int32_t>(kDev), devType), 0u);
  }

  static Answer Ask(const testkit::scpx::Req& r) { return testkit::scpx::CheckedAsk(kDev, r); }
  static Bytes Exchange(std::uint16_t id, const Bytes& pdu) {
    return testkit::scpx::Exchange(kDev, id, pdu);
  }
  static std::uint16_t Connect() {
    const Answer open = Ask(S7(kL4OpenReq, 0));
    EXPECT_EQ(open.Response(), 1);
    const std::uint16_t id = Get16(open.b.data(), off::kConnId);
    const Answer connected =
        Ask(S7(kL4ConnectReq, id).Data(testkit::scpx::ConnectData(kActive, 0, 2)));
    EXPECT_EQ(connected.Response(), 1);
    return connected.Response() == 1 ? id : 0;
  }
};

class ScpBoardTest : public ScpBoard, public ::testing::WithParamInterface<std::int32_t> {
 protected:
  void SetUp() override {
    ScpBoard::SetUp();
    if (HasFatalFailure()) return;
    Configure(GetParam());
  }
};

TEST_P(ScpBoardTest, AnS7ExchangeThroughTheBoard) {
  ASSERT_EQ(TRL_SCP_open(kDev), 0);
  const std::uint16_t id = Connect();
  ASSERT_NE(id, 0);
  const Bytes setup = Exchange(id, testkit::scpx::SetupPdu());
  ASSERT_GE(setup.size(), 20u);
  EXPECT_EQ(setup[1], 0x03);
  const Bytes szl = Exchange(id, testkit::scpx::OrderNumberPdu());
  ASSERT_GE(szl.size(), 10u);
  const std::size_t p = static_cast<std::size_t>(szl[6] << 8 | szl[7]);
  ASSERT_GE(szl.size(), 10 + p + 34);
  EXPECT_EQ(std::string(szl.begin() + static_cast<std::ptrdiff_t>(10 + p + 14),
                        szl.begin() + static_cast<std::ptrdiff_t>(10 + p + 34)),
            "6ES7 315-2EH14-0AB0 ");
  const Bytes read = Exchange(id, testkit::scpx::FlagReadPdu());
  ASSERT_GE(read.size(), 8u);
  // The stand-in's flag byte n holds n.
  EXPECT_EQ(Bytes(read.end() - 8, read.end()), (Bytes{4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(TRL_SCP_close(kDev), 0);
}

TEST_P(ScpBoardTest, OpenCloseLoopsLeaveNothingBehind) {
  for (int i = 0; i < kLoops; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(TRL_SCP_open(kDev), 0);
    ASSERT_NE(Connect(), 0);
    ASSERT_EQ(TRL_SCP_close(kDev), 0);
  }
  EXPECT_EQ(base::DeviceStack(kDev), nullptr);
}

// The PC's B0 for an answer is lost on the bus: the station sends that
// answer's packet again when the next request comes, and gets its B0 again;
// every read is answered, in turn and in time, each with its own answer.
TEST_P(ScpBoardTest, ALostB0IsGivenAgainForTheRepeatedPacket) {
  WriteScenario("lose_ack = 1\n");
  ASSERT_EQ(TRL_SCP_open(kDev), 0);
  const std::uint16_t id = Connect();
  ASSERT_NE(id, 0);
  testkit::ReadFlagsOneByOne(kDev, id, 4, 0);
  EXPECT_EQ(TRL_SCP_close(kDev), 0);
}

// The board on a slow bus (each data message confirmed 40 ms after the one
// before): a read still gets its own answer, in the bus's time, and the
// connection ends and is made again as on a fast one.
TEST_P(ScpBoardTest, AReadOverASlowBusGetsItsOwnAnswer) {
  constexpr int kDelayMs = 40;
  WriteScenario("write_confirm_delay_ms = " + std::to_string(kDelayMs) + "\n");
  ASSERT_EQ(TRL_SCP_open(kDev), 0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::uint16_t id = Connect();
    ASSERT_NE(id, 0);
    const auto start = std::chrono::steady_clock::now();
    const Bytes read = Exchange(id, testkit::scpx::FlagReadPdu());
    // The read's packet and our B0 for its answer each take their time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kDelayMs));
    ASSERT_GE(read.size(), 8u);
    EXPECT_EQ(Bytes(read.end() - 8, read.end()), (Bytes{4, 5, 6, 7, 8, 9, 10, 11}));
    Ask(S7(kL4DisconnectReq, id));
  }
  EXPECT_EQ(TRL_SCP_close(kDev), 0);
}

// A station that never answers our DR: the layer's own end (a packet of an
// answer lost) reaches the caller once the board has released the
// connection's SAP, and a connect made at once is answered and stays up.
// ZUV_RECONNECT_ROUNDS=100 for the full run.
TEST_P(ScpBoardTest, AConnectOnHearingOfAnEndAgainstASilentStationIsNeverRefused) {
  WriteScenario("silent_dr = 1\nlose_data_packet = 1\ndata_block = 1, " +
                std::to_string(testkit::scpx::kSilentDrDbBytes) + ", 0x5A\n");
  ASSERT_EQ(TRL_SCP_open(kDev), 0);
  testkit::scpx::ReconnectsAfterSilentEnds(kDev, kActive, testkit::ReconnectRounds(3));
  EXPECT_EQ(TRL_SCP_close(kDev), 0);
}

// The connections' SAPs the board logged as deactivated (SAP 0 is the
// board's own).
int SapDeactivations(const std::filesystem::path& calls) {
  std::ifstream in(calls);
  int n = 0;
  const std::string head = "SAP deactivated ";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(head, 0) == 0 && line != head + "0") ++n;
  return n;
}

// A passive station that refuses every connect (0x80 for the W): each
// connect is refused, and the slave SAP it took is deactivated once per
// connect before the caller hears of the refusal, round after round; a
// passive station that answers is connected and read after them.
TEST_P(ScpBoardTest, EachRefusedSlaveConnectGivesItsSapBackOnce) {
  constexpr std::uint8_t kRefusing = 3;
  constexpr std::uint8_t kAnswering = 4;
  const std::filesystem::path calls = Root() / "calls.txt";
  WriteScenario("passive_refusing = " + std::to_string(kRefusing) +
                "\npassive = " + std::to_string(kAnswering) + "\nlog = " + calls.string() + "\n");
  const auto releases = [&calls] { return SapDeactivations(calls); };
  ASSERT_EQ(TRL_SCP_open(kDev), 0);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Answer open = Ask(S7(kL4OpenReq, 0));
    ASSERT_EQ(open.Response(), 1);
    const std::uint16_t id = Get16(open.b.data(), off::kConnId);
    const Answer connected =
        Ask(S7(kL4ConnectReq, id).Data(testkit::scpx::ConnectData(kRefusing, 0, 2)));
    EXPECT_NE(connected.Response(), 1) << "refused";
    EXPECT_EQ(releases(), round + 1) << "the SAP given back before the caller heard";
    Ask(S7(kL4DisconnectReq, id));
    if (HasFailure()) break;
  }
  const std::uint16_t id = testkit::scpx::ConnectStation(kDev, kAnswering);
  ASSERT_NE(id, 0);
  EXPECT_GE(Exchange(id, testkit::scpx::FlagReadPdu()).size(), 8u);
  EXPECT_EQ(TRL_SCP_close(kDev), 0);
}

// Slave and PPI connects made while the board still holds the release of
// the SAP they share (the connection before it let go): each is answered
// and reads, and one's end leaves the others reading; the SAP is released
// once, with the last. Two and three waiters, passive and PPI stations, on
// the CIF and cifX boards and, natively, the simulated Softing board.
struct BoardSapWaitersCase {
  std::int32_t devType;
  bool ppi;
  std::vector<std::uint8_t> waiters;
};

void PrintTo(const BoardSapWaitersCase& c, std::ostream* os) {
  *os << "type " << c.devType << (c.ppi ? ", PPI, " : ", passive, ") << c.waiters.size()
      << " waiters";
}

class ScpBoardSapWaiters : public ScpBoard,
                           public ::testing::WithParamInterface<BoardSapWaitersCase> {};

TEST_P(ScpBoardSapWaiters, EveryConnectWaitingForTheSharedSapComesUp) {
  const BoardSapWaitersCase& c = GetParam();
  const std::uint8_t first = c.ppi ? 4 : 3;
  std::string stations = std::to_string(first);
  for (const std::uint8_t w : c.waiters) stations += ", " + std::to_string(w);
  const auto release = Root() / "release";
  const auto log = Root() / "board.log";
  WriteScenario(std::string(c.ppi ? "ppi = " : "passive = ") + stations + "\nhold_sap_releases = " +
                release.string() + "\nlog = " + log.string() + "\n");
  testkit::scpx::SapReleaseHold hold;
  hold.hold = [] {};
  hold.releases = [&] {
    // The deactivation requests the driver took (command 296, 0x9A).
    const std::string put = c.devType == 50 ? "xChannelPutPacket 296 " : "DevPutMessage 154 ";
    std::ifstream in(log);
    int n = 0;
    for (std::string line; std::getline(in, line);)
      if (line.rfind(put, 0) == 0) ++n;
    return n;
  };
  hold.confirm = [&] { std::ofstream(release) << "1\n"; };
#ifdef ZUV_SOFTING_BOARD_SIM
  if (c.devType == 37) {
    boardsim::SoftingOptions options;
    options.holdSapReleases = true;
    StartSoftingBoard(options);
    if (HasFatalFailure()) return;
    hold.releases = [&] { return softing_->Releases(); };
    hold.confirm = [&] { softing_->ConfirmSapReleases(); };
  }
#endif
  Configure(c.devType, c.ppi ? 5 : 0);
  ASSERT_EQ(TRL_SCP_open(kDev), 0);
  testkit::scpx::EveryConnectWaitingForTheSharedSapComesUp(kDev, first, c.waiters, hold);
  EXPECT_EQ(TRL_SCP_close(kDev), 0);
}

std::string BoardSapWaitersName(const ::testing::TestParamInfo<BoardSapWaitersCase>& p) {
  return "Type" + std::to_string(p.param.devType) + (p.param.ppi ? "Ppi" : "Passive") +
         std::to_string(p.param.waiters.size());
}

INSTANTIATE_TEST_SUITE_P(Stations, ScpBoardSapWaiters,
                         ::testing::Values(BoardSapWaitersCase{38, false, {5, 6}},
                                           BoardSapWaitersCase{38, true, {8, 9, 10}},
                                           BoardSapWaitersCase{50, false, {5, 6, 7}},
                                           BoardSapWaitersCase{50, true, {8, 9}}),
                         BoardSapWaitersName);
#ifdef ZUV_SOFTING_BOARD_SIM
INSTANTIATE_TEST_SUITE_P(SoftingStations, ScpBoardSapWaiters,
                         ::testing::Values(BoardSapWaitersCase{37, false, {5, 6, 7}},
                                           BoardSapWaitersCase{37, true, {8, 9}}),
                         BoardSapWaitersName);
#endif

INSTANTIATE_TEST_SUITE_P(Boards, ScpBoardTest, ::testing::Values(38, 50),
                         [](const ::testing::TestParamInfo<std::int32_t>& p) {
                           return "Type" + std::to_string(p.param);
                         });

// However the active station numbers its data packets, every answer goes up:
// past the wrap of the sequence byte and on the next connection (type 38).
class ScpBoardNumbering : public ScpBoard,
                          public ::testing::WithParamInterface<testkit::PlcNumbering> {};

TEST_P(ScpBoardNumbering, EveryAnswerGoesUpPastTheWrapAndAfterAReconnect) {
  const testkit::PlcNumbering& n = GetParam();
  WriteScenario("sequence_first = " + std::to_string(n.first) + "\nsequence_after_255 = " +
                std::to_string(n.after255) + "\nsequence_across = " + (n.across ? "1" : "0") +
                "\n");
  Configure(38);
  ASSERT_EQ(TRL_SCP_open(kDev), 0);
  for (const int answers : {testkit::kAnswersPastTheWrap, testkit::kAnswersAfterReconnect}) {
    SCOPED_TRACE(answers);
    const std::uint16_t id = Connect();
    ASSERT_NE(id, 0);
    testkit::ReadFlagsOneByOne(kDev, id, answers, 0);
    if (HasFatalFailure()) return;
    EXPECT_EQ(Ask(S7(kL4DisconnectReq, id)).Response(), 7);
  }
  EXPECT_EQ(TRL_SCP_close(kDev), 0);
}

INSTANTIATE_TEST_SUITE_P(Peers, ScpBoardNumbering, ::testing::ValuesIn(testkit::kPlcNumberings),
                         testkit::NumberingName);

}  // namespace

namespace {

// The scenario lines of an active station that reads the wrap tests' data
// block and numbers its packets (and loses one) as the options say.
std::string WrapScenario(const plc::StationOptions& station) {
  std::string lines = "data_block = 1, " + std::to_string(testkit::kWrapDbBytes) + ", " +
                      std::to_string(testkit::kWrapDbFill) +
                      "\nsequence_first = " + std::to_string(station.firstSequence) +
                      "\nsequence_after_255 = " + std::to_string(station.sequenceAfter255) + "\n";
  if (station.loseDataPacket >= 0)
    lines += "lose_data_packet = " + std::to_string(station.loseDataPacket) + "\n";
  return lines;
}

// A station that goes on at 0 after 255 loses its packet 0 at its first
// wrap (testkit::WrapLossCase) behind the CIF and cifX boards (types 38 and
// 50) and, natively, the simulated Softing board (type 37): the answer its 1
// completes is not whole, and the receive ends at once as on a loss
// (response 6); a new connection is answered.
struct BoardWrapLossParam {
  std::int32_t devType;
  testkit::WrapLossCase loss;
};

void PrintTo(const BoardWrapLossParam& p, std::ostream* os) {
  *os << "type " << p.devType << ", " << p.loss.name;
}

std::string BoardWrapLossParamName(const ::testing::TestParamInfo<BoardWrapLossParam>& p) {
  return "Type" + std::to_string(p.param.devType) + p.param.loss.name;
}

class ScpBoardWrapLost : public ScpBoard,
                         public ::testing::WithParamInterface<BoardWrapLossParam> {};

TEST_P(ScpBoardWrapLost, ALossAtTheFirstWrapEndsTheReceiveAtOnce) {
  WriteScenario(WrapScenario(testkit::WrapLossStation()));
#ifdef ZUV_SOFTING_BOARD_SIM
  if (GetParam().devType == 37) StartSoftingBoard();
  if (HasFatalFailure()) return;
#endif
  Configure(GetParam().devType);
  ASSERT_EQ(TRL_SCP_open(kDev), 0);
  const std::uint16_t id = Connect();
  ASSERT_NE(id, 0);
  testkit::ReadUpToTheLoss(kDev, id, GetParam().loss);
  if (HasFatalFailure()) return;
  testkit::scpx::ExpectReceiveEndsAtOnce(kDev, id);
  const std::uint16_t again = Connect();
  ASSERT_NE(again, 0);
  testkit::ReadFlagsOneByOne(kDev, again, 3, 0);
  EXPECT_EQ(TRL_SCP_close(kDev), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, ScpBoardWrapLost,
                         ::testing::Values(BoardWrapLossParam{38, testkit::kWrapLossCases[0]},
                                           BoardWrapLossParam{38, testkit::kWrapLossCases[1]},
                                           BoardWrapLossParam{50, testkit::kWrapLossCases[0]},
                                           BoardWrapLossParam{50, testkit::kWrapLossCases[1]}),
                         BoardWrapLossParamName);
#ifdef ZUV_SOFTING_BOARD_SIM
INSTANTIATE_TEST_SUITE_P(SoftingAnswers, ScpBoardWrapLost,
                         ::testing::Values(BoardWrapLossParam{37, testkit::kWrapLossCases[0]},
                                           BoardWrapLossParam{37, testkit::kWrapLossCases[1]}),
                         BoardWrapLossParamName);
#endif

// The station ends each connection itself, on its own or crossing the
// caller's disconnect, eight times; or the caller disconnects and the
// station never answers (ZUV_RECONNECT_ROUNDS rounds, 3 by default), behind
// the CIF and cifX boards (types 38 and 50) and, natively, the simulated
// Softing board (type 37): the board deactivates the connection's SAP once
// per connection before the caller hears of the end, which a silent station
// delays by S7PG's DR bound only, and every later connect is answered.
// A passive station (address 3) closing each slave connection itself with
// X or 0xD8 after its first answer: the shared slave SAP loses its only user
// and is deactivated once per connection.
struct BoardStationEndParam {
  std::int32_t devType;
  testkit::scpx::StationEnd how;
  std::uint8_t passiveCloseWith = 0;  // 0: the active station
};

std::string BoardStationEndName(const ::testing::TestParamInfo<BoardStationEndParam>& p) {
  const std::uint8_t close = p.param.passiveCloseWith;
  return "Type" + std::to_string(p.param.devType) + testkit::scpx::StationEndName(p.param.how) +
         (close == 0 ? "" : close == 0x58 ? "PassiveX" : "PassiveD8");
}

class ScpBoardStationEnds : public ScpBoard,
                            public ::testing::WithParamInterface<BoardStationEndParam> {};

TEST_P(ScpBoardStationEnds, EveryEndReleasesItsSapOnceAndTheNextConnectIsAnswered) {
  using testkit::scpx::StationEnd;
  const StationEnd how = GetParam().how;
  const std::filesystem::path calls = Root() / "calls.txt";
  const std::uint8_t passiveCloseWith = GetParam().passiveCloseWith;
  constexpr std::uint8_t kPassive = 3;
  std::string station = how == StationEnd::kOnItsOwn                ? "close_after = 1\n"
                        : how == StationEnd::kCrossingTheDisconnect ? "cross_dr = 1\n"
                                                                    : "silent_dr = 1\n";
  if (passiveCloseWith != 0) {
    station = "passive = " + std::to_string(kPassive) +
              "\npassive_close_after = 1\npassive_close_with = " +
              std::to_string(passiveCloseWith) + "\n";
  }
  WriteScenario(station + "log = " + calls.string() + "\n");
#ifdef ZUV_SOFTING_BOARD_SIM
  if (GetParam().devType == 37) StartSoftingBoard();
  if (HasFatalFailure()) return;
#endif
  Configure(GetParam().devType);
  ASSERT_EQ(TRL_SCP_open(kDev), 0);
  const auto releases = [&calls] { return SapDeactivations(calls); };
  testkit::scpx::ReconnectsAfterStationEnds(
      kDev, passiveCloseWith != 0 ? kPassive : kActive, testkit::scpx::StationEndRounds(how), how,
      releases, passiveCloseWith != 0);
  EXPECT_EQ(TRL_SCP_close(kDev), 0);
}

constexpr testkit::scpx::StationEnd kStationEnds[] = {
    testkit::scpx::StationEnd::kOnItsOwn, testkit::scpx::StationEnd::kCrossingTheDisconnect,
    testkit::scpx::StationEnd::kSilentToTheDisconnect};

std::vector<BoardStationEndParam> BoardStationEnds(std::initializer_list<std::int32_t> types) {
  std::vector<BoardStationEndParam> out;
  for (const std::int32_t type : types) {
    for (const testkit::scpx::StationEnd how : kStationEnds) out.push_back({type, how});
    for (const std::uint8_t close : {0x58, 0xD8})
      out.push_back({type, testkit::scpx::StationEnd::kOnItsOwn, close});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Boards, ScpBoardStationEnds,
                         ::testing::ValuesIn(BoardStationEnds({38, 50})), BoardStationEndName);
#ifdef ZUV_SOFTING_BOARD_SIM
INSTANTIATE_TEST_SUITE_P(Softing, ScpBoardStationEnds,
                         ::testing::ValuesIn(BoardStationEnds({37})), BoardStationEndName);
#endif

// A conforming station across its first wrap behind the CIF board (type
// 38), at 0 or at 1 after 255, with answers of one, two and three packets:
// every answer goes up whole.
class ScpBoardFirstWrap : public ScpBoard,
                          public ::testing::WithParamInterface<testkit::FirstWrapCase> {};

TEST_P(ScpBoardFirstWrap, EveryAnswerGoesUpWhole) {
  const testkit::FirstWrapCase& c = GetParam();
  WriteScenario(WrapScenario(testkit::FirstWrapStation(c)));
  Configure(38);
  ASSERT_EQ(TRL_SCP_open(kDev), 0);
  const std::uint16_t id = Connect();
  ASSERT_NE(id, 0);
  testkit::ReadAcrossTheFirstWrap(kDev, id, c);
  EXPECT_EQ(Ask(S7(kL4DisconnectReq, id)).Response(), 7);
  EXPECT_EQ(TRL_SCP_close(kDev), 0);
}

INSTANTIATE_TEST_SUITE_P(Peers, ScpBoardFirstWrap, ::testing::ValuesIn(testkit::kFirstWrapCases),
                         testkit::FirstWrapName);

}  // namespace
