// The fixture of the board device tests: a device of a board type in the
// parameter store, its stack opened through the kernel, and an S7 station on
// the board's simulated bus spoken to as the engineering software would.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/device_table.h"
#include "comm/devices/devices.h"
#include "comm/layers/board_driver.h"
#include "comm/layers/z7orozad.h"
#include "params/board_blocks.h"
#include "params/para_types.h"
#include "params/param_store.h"
#include "platform/env.h"
#include "tests/support/eventually.h"
#include "tests/support/job_kit.h"
#include "tests/support/store_fixture.h"

namespace boardtest {

using namespace comm;

using Bytes = std::vector<std::uint8_t>;
using testkit::Pdu;

constexpr std::uint32_t kDev = 33;
constexpr std::int32_t kJobTimeout = 5000;
constexpr std::int32_t kStation = 2;
constexpr std::int32_t kRack = 0, kSlot = 2;
constexpr char kScenarioVar[] = "CIF32DLL_SCENARIO";
constexpr char kCifxScenarioVar[] = "CIFX32DLL_SCENARIO";

// The last two bytes ask for a PDU size of 0x00F0, 240 bytes.
const Bytes kSetupParam = {0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xF0};
const Bytes kSzlParam = {0x00, 0x01, 0x12, 0x04, 0x11, 0x44, 0x01, 0x00};
// The last four bytes name the list, 0x0111, and its index, 0x0001.
const Bytes kSzlData = {0xFF, 0x09, 0x00, 0x04, 0x01, 0x11, 0x00, 0x01};
// The count is 0x0008 bytes, but the start address at the end is in bits: 0x20 is 32, and 32 / 8
// gives byte 4.
const Bytes kReadFlagsParam = {0x04, 0x01, 0x12, 0x0A, 0x10, 0x02, 0x00, 0x08,
                               0x00, 0x00, 0x83, 0x00, 0x00, 0x20};  // MB4..MB11

// A test writes its scenario and configures the device before TRL_OpenDevice, then starts the
// adapter before it calls CheckLifeList or TalkToTheStation. The helpers assert inside themselves,
// and a fatal failure there returns from the helper only, not from the test.
class BoardDeviceTest : public storetest::StoreTest {
 protected:
  void SetUp() override {
    storetest::StoreTest::SetUp();
    // A fatal failure in the base SetUp returns only from that call, so it has to be checked
    // before Root() is used.
    if (HasFatalFailure()) return;
    SetBoardDriverFolder("");
    platform::SetEnv(kScenarioVar, (Root() / "board.txt").string());
    platform::SetEnv(kCifxScenarioVar, (Root() / "board.txt").string());
  }
  void TearDown() override {
    // A test that stopped at a failed assertion may leave the device open. Closing repeats until
    // the stack is gone from the table, and a close that fails ends the loop, which could
    // otherwise run forever.
    while (base::DeviceStack(kDev) != nullptr) {
      if (TRL_CloseDevice(kDev) != 0u) break;
    }
    platform::SetEnv(kScenarioVar, std::nullopt);
    platform::SetEnv(kCifxScenarioVar, std::nullopt);
    storetest::StoreTest::TearDown();
  }

  // Opening the file truncates it, so a second call replaces the scenario. The stream closes on
  // return, which flushes the text before the test goes on.
  void Scenario(const std::string& text) {
    std::ofstream out(Root() / "board.txt");
    out << text;
  }

  // The defaults fill the block first, so the fields set below must come after them. HSA 31 and
  // address 0 come back in CheckLifeList, as byte 7 and as the board's own entry.
  void ConfigureCif() {
    params::S7_CIF_PARAS block{};
    params::DefaultParas_S7_CIF(block);
    block.BoardNr = 0;
    block.Bus.UseFlashParas = 0;
    block.Bus.HSA = 31;
    block.Bus.PGAdr = 0;
    block.Bus.MPIBaud = 187500;
    block.Bus.Profil = 0;
    block.Bus.lTimeOut = kJobTimeout;
    ASSERT_EQ(TRL_SetParas(static_cast<std::int32_t>(kDev), params::kS7Cif | params::kInMemoryBit,
                           &block, sizeof block),
              0u);
    // The type number decides which layers the open stacks up; the tests compare them through
    // Kinds().
    ASSERT_EQ(TRL_SetDevType(static_cast<std::int32_t>(kDev), 38), 0u);
  }

  void ConfigureCifx(std::uint32_t useFlash = 0) {
    params::S7_CIFX_PARAS block{};
    params::DefaultParas_S7_CIFX(block);
    block.BoardNr = 0;
    block.ChannelNr = 0;
    block.Bus.UseFlashParas = useFlash;
    block.Bus.HSA = 31;
    block.Bus.PGAdr = 0;
    block.Bus.MPIBaud = 187500;
    block.Bus.Profil = 0;
    block.Bus.lTimeOut = kJobTimeout;
    ASSERT_EQ(TRL_SetParas(static_cast<std::int32_t>(kDev), params::kS7Cifx | params::kInMemoryBit,
                           &block, sizeof block),
              0u);
    ASSERT_EQ(TRL_SetDevType(static_cast<std::int32_t>(kDev), 50), 0u);
  }

  // Lists the layers from the top down along pDown, holding the device lock for the whole walk.
  // With no stack in the table the cast yields null and the list is empty.
  static std::vector<std::int32_t> Kinds() {
    std::vector<std::int32_t> kinds;
    base::DeviceLockGuard device(kDev);
    for (auto* l = dynamic_cast<Layer*>(base::DeviceStack(kDev)); l != nullptr; l = l->pDown)
      kinds.push_back(l->m_Kind);
    return kinds;
  }

  static void CheckLifeList() {
    // Eight bytes of head, then one status byte for each of 128 stations, so station n stands at 8
    // + n.
    Bytes lifeList(8 + 128, 0);
    const JobRecord ll = testkit::RunJob(MakeConnNr(kDev, 0, 0, 0, 0), kFuncLifeList, 0,
                                         lifeList.data(),
                                         static_cast<std::int32_t>(lifeList.size()), kJobTimeout,
                                         nullptr);
    EXPECT_EQ(ll.ErrCode, 0u) << std::hex << ll.ErrCode;
    // {5, result, own address, HSA, status by station}: the board and the station show.
    EXPECT_EQ(lifeList[0], 5);
    EXPECT_EQ(lifeList[7], 31);
    // Addresses 0 and 2 are the board and the station; address 1 between them is vacant and must
    // read differently.
    EXPECT_EQ(lifeList[8 + 0], 0x30);
    EXPECT_EQ(lifeList[8 + 1], 0x10);
    EXPECT_EQ(lifeList[8 + kStation], 0x30);
  }

  static ConnNr Conn(std::int32_t index) {
    return MakeConnNr(kDev, kStation, kRack, kSlot, static_cast<std::uint32_t>(index));
  }

  // Needs an open device with its adapter started. It reserves a connection index, connects,
  // exchanges three PDUs and disconnects; if an assertion ends it early, TearDown closes the
  // device.
  static void TalkToTheStation() {
    auto* top = dynamic_cast<Z7Orozad*>(base::DeviceStack(kDev));
    ASSERT_NE(top, nullptr);
    const trl::Result index = top->AllocConn(kStation, kRack, kSlot);
    // The result carries either an index or an error, so it is tested before the cast to an index.
    ASSERT_FALSE(trl::Failed(index));
    const std::uint8_t local[2] = {0x01, 0x00};
    // The second byte packs the rack above the low five bits and the slot into them: 0 * 32 + 2
    // gives 2.
    const std::uint8_t remote[2] = {0x01, static_cast<std::uint8_t>(kRack * 32 + kSlot)};
    top->SetConnParas4Index(static_cast<std::int32_t>(index), kStation, kRack, kSlot, 2, local, 2,
                            remote, nullptr, 0, 0);
    const ConnNr conn = Conn(static_cast<std::int32_t>(index));
    const JobRecord connected =
        testkit::RunJob(conn, kFuncConnect, 0, nullptr, 0, kJobTimeout, nullptr);
    ASSERT_EQ(connected.ErrCode, 0u) << std::hex << connected.ErrCode;

    const Bytes setup = testkit::Exchange(conn, Pdu(1, 0x0100, kSetupParam, {}), kJobTimeout);
    ASSERT_GE(setup.size(), 20u);
    EXPECT_EQ(setup[1], 0x03);
    const Bytes szl = testkit::Exchange(conn, Pdu(7, 0x0200, kSzlParam, kSzlData), kJobTimeout);
    ASSERT_GE(szl.size(), 10u);
    // The parameter length tells where the data starts, after the 10-byte header. The order number
    // lies 14 bytes into the data and is 20 characters long: with p = 12 it covers bytes 36 to 55.
    // The size check must come first, since the iterators below would otherwise run past the end.
    const std::size_t p = bytes::LoadBE16(szl.data() + 6);
    ASSERT_GE(szl.size(), 10 + p + 34);
    EXPECT_EQ(std::string(szl.begin() + static_cast<std::ptrdiff_t>(10 + p + 14),
                          szl.begin() + static_cast<std::ptrdiff_t>(10 + p + 34)),
              "6ES7 315-2EH14-0AB0 ");
    const Bytes read = testkit::Exchange(conn, Pdu(1, 0x0300, kReadFlagsParam, {}), kJobTimeout);
    ASSERT_GE(read.size(), 8u);
    // Each flag byte is expected to hold its own number, so a read from a wrong start address
    // would show up as shifted values.
    EXPECT_EQ(Bytes(read.end() - 8, read.end()), (Bytes{4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(TRL_PLCDisconnectIntern(conn, kJobTimeout, 0), 0u);
  }
};

}  // namespace boardtest
