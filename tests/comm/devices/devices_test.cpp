// The device API over the stack table: which layers each device type
// stacks, opens of types whose layers are missing, and the preparation and
// release operations as jobs of a layer 5 that records them (dial-up before
// adapter start, the hang-up's time-out floor, the close of the last user).
#include "comm/devices/devices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/device_table.h"
#include "comm/devices/device_stacks.h"
#include "comm/jobs/layer5.h"
#include "comm/layers/s7pg.h"
#include "params/adapter_blocks.h"
#include "params/para_types.h"
#include "params/param_store.h"
#include "tests/support/fake_layer.h"
#include "tests/support/scripted_layer5.h"
#include "tests/support/store_fixture.h"
#include "tests/support/trace_capture.h"

using namespace comm;

namespace {

using namespace std::chrono_literals;
using devices::LayerId;

// --- the stack table -------------------------------------------------------------

struct StackCase {
  std::int32_t devType;
  std::vector<LayerId> layers;
};

TEST(StackTable, EveryDeviceTypeGetsItsLayersTopFirst) {
  const std::vector<StackCase> cases = {
      {33, {LayerId::kZ7Orozad, LayerId::kRFC1006, LayerId::kTCPIP}},
      {34, {LayerId::kZ7Orozad, LayerId::kS7PG, LayerId::kZV, LayerId::kTCPIP}},
      {49, {LayerId::kZ7Orozad, LayerId::kS7PG, LayerId::kZV, LayerId::kTCPIP}},
      {35, {LayerId::kZ7Orozad, LayerId::kS7PGPlus, LayerId::kZVPro, LayerId::kTCPIP}},
      {36, {LayerId::kZ7Orozad, LayerId::kS7PGPlus, LayerId::kZVPro, LayerId::kUSB}},
      {37, {LayerId::kZ7Orozad, LayerId::kS7PG, LayerId::kSoftingL3, LayerId::kSoftingL2}},
      {38, {LayerId::kZ7Orozad, LayerId::kS7PG, LayerId::kCifL3, LayerId::kCifL2}},
      {39, {LayerId::kZ7Orozad, LayerId::kS7PG, LayerId::kPCA, LayerId::kSeriell, LayerId::kV24}},
      {50, {LayerId::kZ7Orozad, LayerId::kS7PG, LayerId::kCifxL3, LayerId::kCifxL2}},
      // No stack: the types without the 0x20 bit, the unassigned and the rest.
      {1, {}}, {3, {}}, {-1, {}}, {32, {}}, {40, {}}, {48, {}}, {51, {}}, {53, {}}};
  for (const StackCase& c : cases) {
    EXPECT_EQ(devices::StackLayers(c.devType, nullptr), c.layers) << c.devType;
  }
  const std::vector<std::pair<std::int32_t, std::int32_t>> paraTypes = {
      {33, 1}, {34, 2}, {49, 17}, {35, 3}, {36, 4}, {37, 5}, {38, 6}, {39, 7}, {50, 18}, {40, -1}, {1, -1}};
  for (const auto& [devType, paraType] : paraTypes)
    EXPECT_EQ(devices::StackParaType(devType), paraType) << devType;
}

TEST(StackTable, AdapterTypesTakePlainS7PGOnlyWithTheOptionBit) {
  std::vector<std::uint8_t> block(64, 0);
  for (std::int32_t devType : {35, 36}) {
    block[5] = 0x00;
    EXPECT_EQ(devices::StackLayers(devType, block.data())[1], LayerId::kS7PGPlus) << devType;
    block[5] = 0xFE;  // every other bit of the byte
    EXPECT_EQ(devices::StackLayers(devType, block.data())[1], LayerId::kS7PGPlus) << devType;
    block[5] = 0x01;
    EXPECT_EQ(devices::StackLayers(devType, block.data())[1], LayerId::kS7PG) << devType;
    block[4] = 0x01;
    block[5] = 0x00;  // the neighbouring byte does not count
    EXPECT_EQ(devices::StackLayers(devType, block.data())[1], LayerId::kS7PGPlus) << devType;
    block[4] = 0x00;
    EXPECT_EQ(devices::StackLayers(devType, nullptr)[1], LayerId::kS7PGPlus) << devType;
  }
  // The bit concerns only the two adapter types.
  block[5] = 0x01;
  EXPECT_EQ(devices::StackLayers(34, block.data())[1], LayerId::kS7PG);
  EXPECT_EQ(devices::StackLayers(33, block.data())[1], LayerId::kRFC1006);
}

// --- a layer 5 that records its jobs ------------------------------------------------

using testkit::ProcessedJob;
using testkit::ScriptedLayer5;

class DevicesTest : public storetest::StoreTest {
 protected:
  static constexpr std::uint32_t kDev = 12;

  // Puts a layer 5 into the table as the device's open stack that carries
  // out every job at once (the device functions through its counting
  // operations, no layer below) and logs it.
  ScriptedLayer5* Install() {
    base::ResetOpenEvent(kDev);
    base::SetOpenFailed(kDev, false);
    auto* l5 = new ScriptedLayer5(static_cast<std::int32_t>(kDev), kMaxIndexCount,
                                  &ScriptedLayer5::DeviceFunctionsAtOnce);
    m_Log = l5->Log();
    {
      std::lock_guard<std::recursive_mutex> table(base::DeviceTableLock());
      base::SetDeviceStack(kDev, l5);
    }
    EXPECT_EQ(l5->Open(), 0u);
    base::SetOpenEvent(kDev);
    return l5;
  }

  void TearDown() override {
    if (base::DeviceStack(kDev) != nullptr) {
      EXPECT_EQ(TRL_CloseDevice(kDev), 0u);
    }
    storetest::StoreTest::TearDown();
  }

  template <typename F>
  auto Locked(F f) {
    return testkit::UnderDeviceLock(kDev, f);
  }

  // Outlives the layer, which the last close deletes.
  std::shared_ptr<testkit::JobLog> m_Log;
};

TEST_F(DevicesTest, TypesWithoutStackDoNotOpen) {
  testkit::TraceCapture capture(0xFFFFFFFF, 0xFFFFFFFF, 0x1 | trace::kLevelApiEntry | trace::kLevelApiExit);
  // Every type here lacks a stack row.
  for (std::int32_t devType : {40, 1, 32}) {
    ASSERT_EQ(TRL_SetDevType(kDev, devType), 0u) << devType;
    EXPECT_EQ(TRL_OpenDevice(kDev), trl::TRL_ERR_NO_DEVICE) << devType;
    EXPECT_EQ(base::DeviceStack(kDev), nullptr) << devType;
    EXPECT_EQ(TRL_DialUp(kDev, 1000, 0), trl::TRL_ERR_DEVICE_NOT_OPEN) << devType;
  }
  EXPECT_EQ(TRL_CloseDevice(kDev), trl::TRL_ERR_DEVICE_NOT_OPEN);
  if (capture.On()) {
    EXPECT_TRUE(capture.WaitForLine("Tarlin_OpenDeviceIntern( DevNr=12 ) failed because of Dev == NULL", 1s));
    EXPECT_TRUE(capture.WaitForLine("TRL_OpenDevice( DevNr=12 ) ==> FFF0000D", 1s));
  }
}

// Both adapter forms open with the S7 layer their block chooses: the PRO
// adapter over TCP (35) and over USB (36; the device opens without an
// adapter, which only its connect needs).
TEST_F(DevicesTest, ProAdapterOpensWithTheS7LayerItsBlockChooses) {
  struct Case {
    std::int32_t devType;
    std::int32_t lowest;
  };
  for (const Case c : {Case{35, eKindTCPIP}, Case{36, eKindUSB}}) {
    for (const bool plain : {false, true}) {
      SCOPED_TRACE(c.devType);
      params::S7_ZVPRO_PARAS block{};
      params::DefaultParas_S7_ZVPRO(block);
      reinterpret_cast<std::uint8_t*>(&block)[5] = plain ? 0x01 : 0x00;
      const std::int32_t paraType = c.devType == 35 ? params::kS7ZvPro : params::kS7ZvUsb;
      ASSERT_EQ(TRL_SetParas(kDev, params::WithInMemoryBit(paraType), &block, sizeof block), 0u);
      ASSERT_EQ(TRL_SetDevType(kDev, c.devType), 0u);
      ASSERT_EQ(TRL_OpenDevice(kDev), 0u) << plain;
      auto* top = dynamic_cast<Layer*>(base::DeviceStack(kDev));
      ASSERT_NE(top, nullptr);
      std::vector<std::int32_t> kinds;
      for (const Layer* l = top; l != nullptr; l = l->pDown) kinds.push_back(l->m_Kind);
      EXPECT_EQ(kinds, (std::vector<std::int32_t>{eKindZ7Orozad, eKindS7PG, eKindZVPro, c.lowest}));
      EXPECT_EQ(dynamic_cast<S7PGPlus*>(top->pDown) == nullptr, plain);
      EXPECT_EQ(TRL_CloseDevice(kDev), 0u);
    }
  }
}

// Both first-generation adapter types open their whole stack: Z7Orozad over
// S7PG over ZV over TCPIP, nothing of it reaching the network before the
// adapter is started.
TEST_F(DevicesTest, FirstGenerationAdapterTypesOpenTheZVStack) {
  for (std::int32_t devType : {34, 49}) {
    SCOPED_TRACE(devType);
    ASSERT_EQ(TRL_SetDevType(kDev, devType), 0u);
    ASSERT_EQ(TRL_OpenDevice(kDev), 0u);
    std::vector<std::int32_t> kinds;
    {
      base::DeviceLockGuard device(kDev);
      for (auto* l = dynamic_cast<Layer*>(base::DeviceStack(kDev)); l != nullptr; l = l->pDown)
        kinds.push_back(l->m_Kind);
    }
    EXPECT_EQ(kinds, (std::vector<std::int32_t>{eKindZ7Orozad, eKindS7PG, eKindZV, eKindTCPIP}));
    EXPECT_EQ(TRL_CloseDevice(kDev), 0u);
    EXPECT_EQ(base::DeviceStack(kDev), nullptr);
  }
}

TEST_F(DevicesTest, DeviceNumbersAbove255AreRefused) {
  EXPECT_EQ(TRL_OpenDevice(256), trl::TRL_ERR_BAD_DEVNR);
  EXPECT_EQ(TRL_CloseDevice(300), trl::TRL_ERR_BAD_DEVNR);
  EXPECT_EQ(TRL_DialUp(256, 1000, 0), trl::TRL_ERR_BAD_DEVNR);
  EXPECT_EQ(TRL_InitAdapter(256, 1000, 0), trl::TRL_ERR_BAD_DEVNR);
  EXPECT_EQ(TRL_HangUp(256, 1000, 0), trl::TRL_ERR_BAD_DEVNR);
  EXPECT_EQ(TRL_ExitAdapter(256, 1000, 0), trl::TRL_ERR_BAD_DEVNR);
  const JobNotification n{};
  EXPECT_EQ(TRL_SetDevNotification(256, &n), trl::TRL_ERR_BAD_DEVNR);
}

TEST_F(DevicesTest, InitAdapterDialsUpFirstOnce) {
  ScriptedLayer5* l5 = Install();
  EXPECT_EQ(TRL_InitAdapter(kDev, 5000, 9), 0u);
  EXPECT_EQ(TRL_InitAdapter(kDev, 5000, 10), 0u);
  const auto jobs = m_Log->Snapshot();
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[0].func, kFuncDialUp);
  EXPECT_EQ(jobs[0].userVal, 0);
  EXPECT_EQ(jobs[0].timeout, 5000);
  EXPECT_EQ(jobs[1].func, kFuncInitAdapter);
  EXPECT_EQ(jobs[1].userVal, 9);
  EXPECT_EQ(jobs[2].func, kFuncInitAdapter);
  EXPECT_EQ(Locked([&] { return l5->m_DialUpTry; }), 1);
  EXPECT_EQ(Locked([&] { return l5->m_InitAdapterTry; }), 2);
}

struct FloorCase {
  std::int32_t index0Timeout;
  std::int32_t timeout;
  std::int32_t jobTimeout;  // the hang-up job's effective time-out
};

TEST_F(DevicesTest, HangUpWaitsAtLeastSixSecondsUnlessToldNever) {
  ScriptedLayer5* l5 = Install();
  const std::vector<FloorCase> cases = {
      {2000, 1, 6000},      // short device time-out: waits as for 6,000 ms
      {2000, -1, -1},       // never stays never
      {2000, 0, 6000},      // 0 and negative ones become -6,000
      {2000, -500, 6000},
      {2000, 3000, 6000},   // any positive one below the floor too
      {2000, 7000, 7000},
      {10000, 1, 2500},     // index 0 long enough: unchanged, and 1 and 0
      {10000, 0, 2500},     //   give the job the device time-out
  };
  Locked([&] { l5->m_DevTimeout = 2500; return 0; });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const FloorCase& c = cases[i];
    Locked([&] { l5->State(0)->DefaultTimeout = c.index0Timeout; return 0; });
    const trl::Result r = TRL_HangUp(kDev, c.timeout, 0);
    if (c.timeout > 0) {
      EXPECT_EQ(r, 0u) << i;
    } else {
      EXPECT_TRUE(IsJobNr(r)) << i;  // asynchronous: the job number
    }
    ASSERT_TRUE(m_Log->WaitCount(i + 1)) << i;
    const ProcessedJob job = m_Log->Snapshot()[i];
    EXPECT_EQ(job.func, kFuncHangUp) << i;
    EXPECT_EQ(job.timeout, c.jobTimeout) << i;
  }
}

TEST_F(DevicesTest, LastCloseHangsUpEveryDialUpAfterEndingTheAdapter) {
  ScriptedLayer5* l5 = Install();
  ASSERT_EQ(TRL_OpenDevice(kDev), 0u);  // a second user of the open stack
  EXPECT_EQ(Locked([&] { return l5->m_OpenCount; }), 2);
  ASSERT_EQ(TRL_DialUp(kDev, 5000, 0), 0u);
  ASSERT_EQ(TRL_InitAdapter(kDev, 5000, 0), 0u);  // dialled up already: no dial-up
  ASSERT_EQ(TRL_DialUp(kDev, 5000, 0), 0u);
  const std::size_t before = m_Log->Snapshot().size();
  ASSERT_EQ(before, 3u);

  ASSERT_EQ(TRL_CloseDevice(kDev), 0u);  // not the last: nothing is undone
  EXPECT_EQ(m_Log->Snapshot().size(), before);
  EXPECT_EQ(Locked([&] { return l5->m_OpenCount; }), 1);

  Locked([&] { l5->m_DevTimeout = 4000; return 0; });
  ASSERT_EQ(TRL_CloseDevice(kDev), 0u);
  EXPECT_EQ(base::DeviceStack(kDev), nullptr);
  const auto jobs = m_Log->Snapshot();
  ASSERT_EQ(jobs.size(), before + 3);
  // Two dial-ups outstanding: the first hang-up only counts down, the
  // second (the last user) ends the adapter first.
  EXPECT_EQ(jobs[before].func, kFuncHangUp);
  EXPECT_EQ(jobs[before + 1].func, kFuncExitAdapter);
  EXPECT_EQ(jobs[before + 2].func, kFuncHangUp);
  // Time-out 1 with an index time-out above the floor: the device's.
  EXPECT_EQ(jobs[before].timeout, 4000);
  EXPECT_EQ(jobs[before + 2].timeout, 4000);
  EXPECT_EQ(TRL_DialUp(kDev, 1000, 0), trl::TRL_ERR_DEVICE_NOT_OPEN);
}

TEST_F(DevicesTest, ExitAdapterOfTheLastUserDisconnectsEveryConnectionUser) {
  ScriptedLayer5* l5 = Install();
  ASSERT_EQ(TRL_InitAdapter(kDev, 5000, 0), 0u);
  Locked([&] {
    l5->m_ConnectTry[2] = l5->m_Connect[2] = 2;
    l5->m_ConnectTry[5] = l5->m_Connect[5] = 1;
    return 0;
  });
  ASSERT_EQ(TRL_ExitAdapter(kDev, 5000, 4), 0u);
  const auto jobs = m_Log->Snapshot();
  ASSERT_EQ(jobs.size(), 6u);
  const std::vector<std::pair<std::int32_t, std::int32_t>> expected = {
      {kFuncDisconnect, 2}, {kFuncDisconnect, 2}, {kFuncDisconnect, 5}, {kFuncExitAdapter, -1}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(jobs[2 + i].func, expected[i].first) << i;
    EXPECT_EQ(jobs[2 + i].index, expected[i].second) << i;
  }
  EXPECT_EQ(jobs[5].userVal, 4);
  EXPECT_EQ(Locked([&] { return l5->m_InitAdapterTry; }), 0);
}

TEST_F(DevicesTest, DisconnectRefusesIndexesAbove15) {
  Install();
  EXPECT_EQ(TRL_PLCDisconnectIntern(MakeConnNr(kDev, 0, 0, 0, 16), 1000, 0), trl::TRL_ERR_BAD_PARAM);
  EXPECT_EQ(TRL_PLCDisconnectIntern(MakeConnNr(kDev, 0, 0, 0, 63), 1000, 0), trl::TRL_ERR_BAD_PARAM);
  EXPECT_TRUE(m_Log->Snapshot().empty());
  EXPECT_EQ(TRL_PLCDisconnectIntern(MakeConnNr(kDev, 3, 0, 2, 15), 1000, 0), 0u);
  const auto jobs = m_Log->Snapshot();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].func, kFuncDisconnect);
  EXPECT_EQ(jobs[0].index, 15);
}

TEST_F(DevicesTest, DeviceNotificationNeedsARecordAndAnOpenDevice) {
  JobNotification n{};
  n.WndMessage = 0x401;
  n.dwThreadID = 77;
  n.ThreadMessage = 0x402;
  EXPECT_EQ(TRL_SetDevNotification(kDev, nullptr), trl::TRL_ERR_BAD_PARAM);
  EXPECT_EQ(TRL_SetDevNotification(kDev, &n), trl::TRL_ERR_DEVICE_NOT_OPEN);
  ScriptedLayer5* l5 = Install();
  EXPECT_EQ(TRL_SetDevNotification(kDev, &n), 0u);
  const JobNotification got = Locked([&] { return l5->m_DevNotification; });
  EXPECT_EQ(got.WndMessage, 0x401u);
  EXPECT_EQ(got.dwThreadID, 77u);
  EXPECT_EQ(got.ThreadMessage, 0x402u);
}

}  // namespace
