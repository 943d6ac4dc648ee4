// A type-37 device (the S7 connection layer over S7PG over SoftingL3 over
// SoftingL2) against the simulated Softing board behind its device file, with
// an S7 station on the board's bus: open, board start-up, lifelist, connect,
// S7 set-up, SZL 0x0111, a read of flags, exit with the stop confirmed, and
// close; a board that is missing.
#include <memory>

#include "params/board_blocks.h"
#include "platform/known_folders.h"
#include "standins/boards/softing_board_sim.h"
#include "tests/comm/devices/board_device_fixture.h"

using namespace comm;
using namespace boardtest;

namespace {

constexpr std::int32_t kSoftingBoard = 0;

class SoftingDeviceTest : public BoardDeviceTest {
 protected:
  void TearDown() override {
    BoardDeviceTest::TearDown();
    if (m_Sim) m_Sim->Stop();
  }

  void StartBoard() {
    boardsim::Scenario scenario;
    scenario.own = 0;
    scenario.active = {kStation};
    boardsim::SoftingOptions options;
    options.board = kSoftingBoard;
    m_Sim = std::make_unique<boardsim::SoftingBoardSim>(scenario, options);
    ASSERT_TRUE(m_Sim->Start());
  }

  void ConfigureSofting() {
    params::S7_SOFTING_PARAS block{};
    params::DefaultParas_S7_SOFTING(block);
    block.BoardNr = kSoftingBoard;
    block.Bus.HSA = 31;
    block.Bus.PGAdr = 0;
    block.Bus.MPIBaud = 187500;
    block.Bus.Profil = 0;
    block.Bus.lTimeOut = kJobTimeout;
    ASSERT_EQ(TRL_SetParas(static_cast<std::int32_t>(kDev),
                           params::kS7Softing | params::kInMemoryBit, &block, sizeof block),
              0u);
    ASSERT_EQ(TRL_SetDevType(static_cast<std::int32_t>(kDev), 37), 0u);
  }

  std::unique_ptr<boardsim::SoftingBoardSim> m_Sim;
};

TEST_F(SoftingDeviceTest, SoftingBoardTalksToAnS7StationOnItsBus) {
  StartBoard();
  ConfigureSofting();
  ASSERT_EQ(TRL_OpenDevice(kDev), 0u);
  EXPECT_EQ(Kinds(),
            (std::vector<std::int32_t>{eKindZ7Orozad, eKindS7PG, eKindSoftingL3, eKindSoftingL2}));
  ASSERT_EQ(TRL_InitAdapter(kDev, kJobTimeout, 0), 0u);
  Bytes lifeList(8 + 128, 0);
  const JobRecord ll = testkit::RunJob(MakeConnNr(kDev, 0, 0, 0, 0), kFuncLifeList, 0,
                                       lifeList.data(), static_cast<std::int32_t>(lifeList.size()),
                                       kJobTimeout, nullptr);
  EXPECT_EQ(ll.ErrCode, 0u) << std::hex << ll.ErrCode;
  EXPECT_EQ(lifeList[0], 5);
  EXPECT_EQ(lifeList[7], 31);  // the HSA written to the board
  EXPECT_EQ(lifeList[8 + 0], 0x30);
  EXPECT_EQ(lifeList[8 + 1], 0x10);
  EXPECT_EQ(lifeList[8 + kStation], 0x30);
  TalkToTheStation();
  EXPECT_EQ(TRL_ExitAdapter(kDev, kJobTimeout, 0), 0u);
  EXPECT_EQ(TRL_CloseDevice(kDev), 0u);
  EXPECT_EQ(base::DeviceStack(kDev), nullptr);
  EXPECT_TRUE(testkit::Eventually([&] { return m_Sim->OpenConnections() == 0; }));
}

TEST_F(SoftingDeviceTest, AMissingBoardFailsTheStartUpAndTheDeviceStillCloses) {
  ConfigureSofting();
  ASSERT_EQ(TRL_OpenDevice(kDev), 0u);
  EXPECT_EQ(TRL_InitAdapter(kDev, kJobTimeout, 0), trl::TRL_ERR_BOARD);
  EXPECT_EQ(TRL_CloseDevice(kDev), 0u);
}

// Opened, started and closed round after round with a burst of indications
// nobody asked for still on its way up: every close ends the stack's threads
// and leaves nothing of the board open.
TEST_F(SoftingDeviceTest, OpenedAndClosedUnderLoadRoundAfterRound) {
  constexpr int kRounds = 8;
  constexpr int kBurst = 100;
  const Bytes indication = {0, 0, 14, 0x02, 2, 20, 0, 0, 20, 2, 3, 0, 0, 1, 0xF1};
  StartBoard();
  ConfigureSofting();
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(TRL_OpenDevice(kDev), 0u);
    EXPECT_EQ(TRL_InitAdapter(kDev, kJobTimeout, 0), 0u);
    if (round % 2 == 1) TalkToTheStation();
    for (int i = 0; i < kBurst; ++i) m_Sim->Deliver(indication);
    EXPECT_EQ(TRL_CloseDevice(kDev), 0u);
    EXPECT_EQ(base::DeviceStack(kDev), nullptr);
    EXPECT_TRUE(testkit::Eventually([&] { return m_Sim->OpenConnections() == 0; }));
  }
}

}  // namespace
