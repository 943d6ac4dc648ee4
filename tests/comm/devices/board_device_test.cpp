// A type-38 device (the S7 connection layer over S7PG over CifL3 over CifL2)
// against the stand-in CIF board driver beside the tests, with an S7 station
// on the board's simulated bus: open, board start-up, lifelist, connect, S7
// set-up, SZL 0x0111, a read of flags, exit and close; a board that the
// layer refuses.
#include "tests/comm/devices/board_device_fixture.h"

using namespace comm;
using namespace boardtest;

namespace {

TEST_F(BoardDeviceTest, CifBoardTalksToAnS7StationOnItsBus) {
  Scenario("active = 2\n");
  ConfigureCif();
  ASSERT_EQ(TRL_OpenDevice(kDev), 0u);
  EXPECT_EQ(Kinds(), (std::vector<std::int32_t>{eKindZ7Orozad, eKindS7PG, eKindCifL3, eKindCifL2}));
  ASSERT_EQ(TRL_InitAdapter(kDev, kJobTimeout, 0), 0u);
  CheckLifeList();
  TalkToTheStation();
  EXPECT_EQ(TRL_ExitAdapter(kDev, kJobTimeout, 0), 0u);
  EXPECT_EQ(TRL_CloseDevice(kDev), 0u);
  EXPECT_EQ(base::DeviceStack(kDev), nullptr);
}

TEST_F(BoardDeviceTest, CifxBoardTalksToAnS7StationOnItsBus) {
  Scenario("active = 2\n");
  ConfigureCifx();
  ASSERT_EQ(TRL_OpenDevice(kDev), 0u);
  EXPECT_EQ(Kinds(),
            (std::vector<std::int32_t>{eKindZ7Orozad, eKindS7PG, eKindCifxL3, eKindCifxL2}));
  ASSERT_EQ(TRL_InitAdapter(kDev, kJobTimeout, 0), 0u);
  CheckLifeList();
  TalkToTheStation();
  EXPECT_EQ(TRL_ExitAdapter(kDev, kJobTimeout, 0), 0u);
  EXPECT_EQ(TRL_CloseDevice(kDev), 0u);
  EXPECT_EQ(base::DeviceStack(kDev), nullptr);
}

TEST_F(BoardDeviceTest, CifxSlaveFirmwareIsRefused) {
  Scenario("channel_firmware = PROFIBUS DP Slave\n");
  ConfigureCifx();
  ASSERT_EQ(TRL_OpenDevice(kDev), 0u);
  EXPECT_EQ(TRL_InitAdapter(kDev, kJobTimeout, 0), trl::TRL40_ERROR_ADAPTER_NOT_FOUND);
  EXPECT_EQ(TRL_CloseDevice(kDev), 0u);
}

TEST_F(BoardDeviceTest, RefusedBoardFailsTheStartUpAndTheDeviceStillCloses) {
  Scenario("device = 2A\n");
  ConfigureCif();
  ASSERT_EQ(TRL_OpenDevice(kDev), 0u);
  EXPECT_EQ(TRL_InitAdapter(kDev, kJobTimeout, 0), trl::TRL40_ERROR_ADAPTER_NOT_FOUND);
  EXPECT_EQ(TRL_CloseDevice(kDev), 0u);
}

}  // namespace
