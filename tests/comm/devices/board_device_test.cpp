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
  std::vector<std::int32_t> kinds;
  {
    base::DeviceLockGuard device(kDev);
    for (auto* l = dynamic_cast<Layer*>(base::DeviceStack(kDev)); l != nullptr; l = l->pDown)
      kinds.push_back(l->m_Kind);
  }
  EXPECT_EQ(kinds, (std::vector<std::int32_t>{eKindZ7Orozad, eKindS7PG, eKindCifL3, eKindCifL2}));
  ASSERT_EQ(TRL_InitAdapter(kDev, kJobTimeout, 0), 0u);
  Bytes lifeList(8 + 128, 0);
  const JobRecord ll = testkit::RunJob(MakeConnNr(kDev, 0, 0, 0, 0), kFuncLifeList, 0,
                                       lifeList.data(), static_cast<std::int32_t>(lifeList.size()),
                                       kJobTimeout, nullptr);
  EXPECT_EQ(ll.ErrCode, 0u) << std::hex << ll.ErrCode;
  // {5, result, own address, HSA, status by station}: the board shows itself and the station.
  EXPECT_EQ(lifeList[0], 5);
  EXPECT_EQ(lifeList[7], 31);
  EXPECT_EQ(lifeList[8 + 0], 0x30);
  EXPECT_EQ(lifeList[8 + 1], 0x10);
  EXPECT_EQ(lifeList[8 + kStation], 0x30);
  TalkToTheStation();
  EXPECT_EQ(TRL_ExitAdapter(kDev, kJobTimeout, 0), 0u);
  EXPECT_EQ(TRL_CloseDevice(kDev), 0u);
  EXPECT_EQ(base::DeviceStack(kDev), nullptr);
}

TEST_F(BoardDeviceTest, RefusedBoardFailsTheStartUpAndTheDeviceStillCloses) {
  Scenario("device = 2A\n");
  ConfigureCif();
  ASSERT_EQ(TRL_OpenDevice(kDev), 0u);
  EXPECT_EQ(TRL_InitAdapter(kDev, kJobTimeout, 0), trl::TRL40_ERROR_ADAPTER_NOT_FOUND);
  EXPECT_EQ(TRL_CloseDevice(kDev), 0u);
}

}  // namespace
