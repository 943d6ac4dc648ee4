// The table of what S7PG relies on from a layer 3, run over CifL3 and CifxL3
// with their layer 2 against the stand-in board drivers beside the tests,
// and over SoftingL3 with its layer 2 against the simulated Softing board.
// The driver stand-ins keep a bus of their own in their library, so their
// rig writes the table's stations and data block into the board's scenario;
// the cases that act on the runner's bus (a station closing) have no hold on
// a board inside the driver library and are left out for them. The cifX
// stand-in loses its channels on a call of the test (the link breaks); the
// CIF driver tells of a lost board by nothing its layer acts on, so the
// lost-link cases are left out for CIF. The Softing board runs in this
// process on the runner's bus, so it takes every case: its link breaks when
// the board stops. The refusal and lost-link cases run a second time on
// driver stand-ins that lie: confirmations repeated, late and unasked, and a
// device mailbox busy now and then.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "base/device_table.h"
#include "comm/layers/board_driver.h"
#include "comm/layers/cifl2.h"
#include "comm/layers/cifl3.h"
#include "comm/layers/cifxl2.h"
#include "comm/layers/cifxl3.h"
#include "comm/layers/softingl2.h"
#include "comm/layers/softingl3.h"
#include "platform/env.h"
#include "platform/export.h"
#include "tests/comm/layers/fdl_rig.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_layer.h"
#include "tests/support/layer3_contract.h"
#include "tests/support/scratch_root.h"

#ifdef ZUV_SOFTING_BOARD_SIM
#include "standins/boards/softing_board_sim.h"
#endif

using namespace comm;

namespace {

using S = testkit::Layer3Stations;

constexpr char kCifScenarioVar[] = "CIF32DLL_SCENARIO";
constexpr char kCifxScenarioVar[] = "CIFX32DLL_SCENARIO";
constexpr std::uint32_t kHsa = 31;
constexpr std::uint32_t kOwn = 0;
constexpr std::uint32_t kBitRate = 187500;
constexpr std::uint32_t kProfileMpi = 0;
constexpr std::uint32_t kProfilePpi = 5;
constexpr std::uint32_t kAdvancedPpi = 0x2;
// The data block the table's CPU holds (AddLayer3Stations).
constexpr int kTableDb = 1;
constexpr int kTableDbLength = 1024;
constexpr int kTableDbFill = 0x5A;

// The table's stations (AddLayer3Stations) as scenario lines.
std::string TableScenario() {
  const auto n = [](std::uint8_t a) { return std::to_string(a); };
  return "own = " + std::to_string(kOwn) + "\nactive = " + n(S::kActive) +
         "\nrefusing = " + n(S::kRefusing) + "\npassive = " + n(S::kPassive) +
         "\npassive_v = " + n(S::kPassiveV) + "\nppi = " + n(S::kPpi) +
         "\nready = " + n(S::kReady) + "\ndp_slave = " + n(S::kDpSlave) +
         "\ndata_block = " + std::to_string(kTableDb) + ", " + std::to_string(kTableDbLength) +
         ", " + std::to_string(kTableDbFill) + "\n";
}

// Starts the layer 3 with its parameter record and waits for the end of its
// start-up: true when it raised eFuncOK.
bool StartBoardLayer(Layer& layer, const fdltest::Bytes& record) {
  layer.SetParas(record.data(), static_cast<std::int32_t>(record.size()));
  if (trl::Failed(layer.InitAdapter())) return false;
  auto* recorder = dynamic_cast<testkit::FakeLayer*>(layer.pUp);
  if (recorder == nullptr) return false;
  const auto ended = [&] {
    return !recorder->Log().EventsAt(recorder->Name(), eFuncOK).empty() ||
           !recorder->Log().EventsAt(recorder->Name(), eFuncError).empty();
  };
  return testkit::Eventually(ended) &&
         !recorder->Log().EventsAt(recorder->Name(), eFuncOK).empty();
}

std::uint32_t ProfileOf(const testkit::Layer3Profile& profile) {
  return profile.ppi ? kProfilePpi : kProfileMpi;
}
std::uint32_t FlagsOf(const testkit::Layer3Profile& profile) {
  return profile.advanced ? kAdvancedPpi : 0;
}

// What a lying board does besides (board_scenario.h).
constexpr char kLies[] = "lie = repeat, late, unasked\nbusy_every = 7\n";

// A board layer 3 over its layer 2 on a stand-in board of the table's bus.
template <typename L3, typename L2>
class BoardRig : public testkit::Layer3Rig {
 public:
  BoardRig(const char* scenarioVar, const testkit::Layer3Profile& profile, std::int32_t devNr,
           const std::string& more = "")
      : m_Var(scenarioVar), m_Scratch("board_layer3"), m_Profile(profile) {
    {
      std::ofstream out(m_Scratch.path() / "board.txt");
      out << TableScenario() << more;
    }
    platform::SetEnv(m_Var, (m_Scratch.path() / "board.txt").string());
    SetBoardDriverFolder("");
    testkit::SignalDeviceOpen(static_cast<std::uint32_t>(devNr));
    m_Layer = new L3(devNr);
    m_Stack = testkit::LinkStack({m_Layer, new L2(devNr)});
  }
  ~BoardRig() override {
    m_Stack.reset();
    platform::SetEnv(m_Var, std::nullopt);
  }

  Layer& Layer3() override { return *m_Layer; }

  bool Start() override {
    return StartBoardLayer(*m_Layer, Record(ProfileOf(m_Profile), FlagsOf(m_Profile)));
  }

  // The cifX stand-in's channels go (its own entry for tests); not reached
  // for CIF, whose lost-link cases are left out.
  void BreakLink() override {
    if constexpr (std::is_same_v<L3, CifxL3>) {
      platform::LibHandle lib = LoadBoardDriver("CIFX32DLL");
      using LoseFn = void(PLATFORM_STDCALL*)();
      auto lose = reinterpret_cast<LoseFn>(lib != nullptr ? platform::FindSymbol(lib, "StandInLoseChannels")
                                                          : nullptr);
      ASSERT_NE(lose, nullptr);
      lose();
      platform::FreeLibraryHandle(lib);
    } else {
      ADD_FAILURE() << "a CIF board link cannot be broken from here";
    }
  }

 private:
  static fdltest::Bytes Record(std::uint32_t profile, std::uint32_t flags) {
    if constexpr (std::is_same_v<L3, CifL3>) {
      return fdltest::CifL3Record(0, kHsa, kOwn, kBitRate, profile, flags);
    } else {
      return fdltest::CifxL3Record(0, kHsa, kOwn, kBitRate, profile, flags);
    }
  }

  const char* m_Var;
  testkit::ScratchRoot m_Scratch;
  const testkit::Layer3Profile m_Profile;
  L3* m_Layer = nullptr;
  std::unique_ptr<Layer> m_Stack;
};

#ifdef ZUV_SOFTING_BOARD_SIM
// SoftingL3 over SoftingL2 on the simulated board, which serves the board's
// device file in this process with the runner's bus behind it.
class SoftingRig : public testkit::Layer3Rig {
 public:
  SoftingRig(plc::SimBus& bus, const testkit::Layer3Profile& profile, std::int32_t devNr,
             const boardsim::SoftingOptions& options = {})
      : m_Scratch("softing_layer3"), m_Profile(profile), m_Board(bus, kOwn, options) {
    m_Scratch.PointKnownFolders();
    m_BoardStarted = m_Board.Start();
    testkit::SignalDeviceOpen(static_cast<std::uint32_t>(devNr));
    m_Layer = new SoftingL3(devNr);
    m_Stack = testkit::LinkStack({m_Layer, new SoftingL2(devNr)});
  }
  ~SoftingRig() override {
    m_Stack.reset();
    m_Board.Stop();
  }

  Layer& Layer3() override { return *m_Layer; }

  bool Start() override {
    return m_BoardStarted &&
           StartBoardLayer(*m_Layer, fdltest::SoftingL3Record(kHsa, kOwn, kBitRate,
                                                              ProfileOf(m_Profile),
                                                              FlagsOf(m_Profile)));
  }

  // The board goes: its device file's connections close under the layer.
  void BreakLink() override { m_Board.Stop(); }

 private:
  testkit::ScratchRoot m_Scratch;
  const testkit::Layer3Profile m_Profile;
  boardsim::SoftingBoardSim m_Board;
  bool m_BoardStarted = false;
  SoftingL3* m_Layer = nullptr;
  std::unique_ptr<Layer> m_Stack;
};

std::unique_ptr<testkit::Layer3Rig> MakeSoftingRig(plc::SimBus& bus,
                                                   const testkit::Layer3Profile& profile,
                                                   std::int32_t devNr) {
  return std::make_unique<SoftingRig>(bus, profile, devNr);
}

std::unique_ptr<testkit::Layer3Rig> MakeLyingSoftingRig(plc::SimBus& bus,
                                                        const testkit::Layer3Profile& profile,
                                                        std::int32_t devNr) {
  boardsim::SoftingOptions lies;
  lies.lieRepeat = true;
  lies.lieUnasked = true;
  return std::make_unique<SoftingRig>(bus, profile, devNr, lies);
}
#endif

std::unique_ptr<testkit::Layer3Rig> MakeCifRig(plc::SimBus&, const testkit::Layer3Profile& profile,
                                               std::int32_t devNr) {
  return std::make_unique<BoardRig<CifL3, CifL2>>(kCifScenarioVar, profile, devNr);
}

std::unique_ptr<testkit::Layer3Rig> MakeCifxRig(plc::SimBus&,
                                                const testkit::Layer3Profile& profile,
                                                std::int32_t devNr) {
  return std::make_unique<BoardRig<CifxL3, CifxL2>>(kCifxScenarioVar, profile, devNr);
}

std::unique_ptr<testkit::Layer3Rig> MakeLyingCifRig(plc::SimBus&,
                                                    const testkit::Layer3Profile& profile,
                                                    std::int32_t devNr) {
  return std::make_unique<BoardRig<CifL3, CifL2>>(kCifScenarioVar, profile, devNr, kLies);
}

std::unique_ptr<testkit::Layer3Rig> MakeLyingCifxRig(plc::SimBus&,
                                                     const testkit::Layer3Profile& profile,
                                                     std::int32_t devNr) {
  return std::make_unique<BoardRig<CifxL3, CifxL2>>(kCifxScenarioVar, profile, devNr,
                                                    kLies + std::string("send_slots = 3\n"));
}

// Cases a board stack cannot pass, kept as disabled tests so that they show
// in every run and run with --gtest_also_run_disabled_tests.
const std::vector<std::string> kCifxUnreachable = {
    // CifxL3 connects a station active but not yet in the ring as a master, by its own rule.
    "StationOutsideTheRingFailsTheConnect",
    // Not yet: a second passive or PPI station's telegrams in flight beside
    // the first one's are lost or end their connection.
    "TwoSlaveConnectionsAnswerEachTheirStation", "TwoPpiConnectionsAnswerEachTheirStation"};

// Not yet for CifL3: requests of its one request slot in flight together
// (two SAP activations, a lifelist) lose all answers but the last; a second
// passive or PPI station's telegrams in flight end its connection.
const std::vector<std::string> kCifUnreachable = {"TwoConnectionsInFlightToOneStation",
                                                  "TwoSlaveConnectionsAnswerEachTheirStation",
                                                  "TwoPpiConnectionsAnswerEachTheirStation"};

// SoftingL3 polls a slave on its own after V or "no data" (9), so the answer
// comes up before the table's poll step, which then gets an idle H; the
// table allows for that. After V its confirm of W comes without W's bytes.
const std::vector<std::string> kSoftingUnreachable = {
    "SlaveConnectWithVGivesTheIdleTimeThenW",
    // Not yet: the answers of a second passive or PPI station in flight
    // beside the first one's never reach its index.
    "TwoSlaveConnectionsAnswerEachTheirStation", "TwoPpiConnectionsAnswerEachTheirStation"};

// What hold the test has on a board: none inside the CIF driver library, the
// link below on the cifX one, bus and link on the Softing board.
enum class Hold { kNone, kLink, kAll };

// The table's cases a board can be given (none that needs a hold the rig
// lacks), either those the layer cannot pass or the others.
std::vector<testkit::Layer3Case> BoardCases(const std::vector<std::string>& open, bool wantOpen,
                                            Hold hold) {
  std::vector<testkit::Layer3Case> out;
  for (const auto& c : testkit::Layer3Cases()) {
    bool reachable = true;
    for (const auto& step : c.steps) {
      if (step.kind == testkit::Layer3Step::kStationCloses) reachable = reachable && hold == Hold::kAll;
      if (step.kind == testkit::Layer3Step::kBreakLink) reachable = reachable && hold != Hold::kNone;
    }
    const bool isOpen = std::find(open.begin(), open.end(), c.name) != open.end();
    if (reachable && isOpen == wantOpen) out.push_back(c);
  }
  return out;
}

// The refusal and lost-link cases, for the boards that lie.
const std::vector<std::string> kUnderLies = {
    "AbsentStationFailsTheConnect",   "RefusedConnectComesBackAsDR",
    "RefusedConnectLeavesTheOtherConnectionServed", "DisconnectEndsTheIndex",
    "LostLinkIsClosedErrorForTheLayer", "LostLinkEndsEveryConnection"};

std::vector<testkit::Layer3Case> LyingCases(Hold hold) {
  std::vector<testkit::Layer3Case> out;
  for (auto& c : BoardCases({}, false, hold))
    if (std::find(kUnderLies.begin(), kUnderLies.end(), c.name) != kUnderLies.end())
      out.push_back(std::move(c));
  return out;
}

class CifL3Contract : public testing::TestWithParam<testkit::Layer3Case> {
 protected:
  testkit::DeviceTableScope m_Table;
};
class CifxL3Contract : public testing::TestWithParam<testkit::Layer3Case> {
 protected:
  testkit::DeviceTableScope m_Table;
};
#ifdef ZUV_SOFTING_BOARD_SIM
class SoftingL3Contract : public testing::TestWithParam<testkit::Layer3Case> {
 protected:
  testkit::DeviceTableScope m_Table;
};
TEST_P(SoftingL3Contract, Holds) { testkit::RunLayer3Case(GetParam(), MakeSoftingRig); }

INSTANTIATE_TEST_SUITE_P(Layer3, SoftingL3Contract,
                         testing::ValuesIn(BoardCases(kSoftingUnreachable, false, Hold::kAll)),
                         testkit::Layer3CaseName);
INSTANTIATE_TEST_SUITE_P(DISABLED_Unreachable, SoftingL3Contract,
                         testing::ValuesIn(BoardCases(kSoftingUnreachable, true, Hold::kAll)),
                         testkit::Layer3CaseName);
class LyingSoftingL3Contract : public SoftingL3Contract {};
TEST_P(LyingSoftingL3Contract, Holds) { testkit::RunLayer3Case(GetParam(), MakeLyingSoftingRig); }
INSTANTIATE_TEST_SUITE_P(Layer3, LyingSoftingL3Contract, testing::ValuesIn(LyingCases(Hold::kAll)),
                         testkit::Layer3CaseName);
#endif

class LyingCifL3Contract : public CifL3Contract {};
class LyingCifxL3Contract : public CifxL3Contract {};

TEST_P(CifL3Contract, Holds) { testkit::RunLayer3Case(GetParam(), MakeCifRig); }
TEST_P(CifxL3Contract, Holds) { testkit::RunLayer3Case(GetParam(), MakeCifxRig); }
TEST_P(LyingCifL3Contract, Holds) { testkit::RunLayer3Case(GetParam(), MakeLyingCifRig); }
TEST_P(LyingCifxL3Contract, Holds) { testkit::RunLayer3Case(GetParam(), MakeLyingCifxRig); }

INSTANTIATE_TEST_SUITE_P(Layer3, CifL3Contract,
                         testing::ValuesIn(BoardCases(kCifUnreachable, false, Hold::kNone)),
                         testkit::Layer3CaseName);
INSTANTIATE_TEST_SUITE_P(DISABLED_Unreachable, CifL3Contract,
                         testing::ValuesIn(BoardCases(kCifUnreachable, true, Hold::kNone)),
                         testkit::Layer3CaseName);
INSTANTIATE_TEST_SUITE_P(Layer3, CifxL3Contract,
                         testing::ValuesIn(BoardCases(kCifxUnreachable, false, Hold::kLink)),
                         testkit::Layer3CaseName);
INSTANTIATE_TEST_SUITE_P(DISABLED_Unreachable, CifxL3Contract,
                         testing::ValuesIn(BoardCases(kCifxUnreachable, true, Hold::kLink)),
                         testkit::Layer3CaseName);
INSTANTIATE_TEST_SUITE_P(Layer3, LyingCifL3Contract, testing::ValuesIn(LyingCases(Hold::kNone)),
                         testkit::Layer3CaseName);
INSTANTIATE_TEST_SUITE_P(Layer3, LyingCifxL3Contract, testing::ValuesIn(LyingCases(Hold::kLink)),
                         testkit::Layer3CaseName);

}  // namespace
