// A type-35 device (the S7 connection layer over S7PGPlus over ZVPro over
// TCPIP) against the simulated PRO adapter on loopback and its bus: what a
// connection leaves in flight at its end never reaches the next connection
// on its index.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "base/byte_order.h"
#include "base/device_table.h"
#include "comm/devices/devices.h"
#include "comm/layers/z7orozad.h"
#include "params/adapter_blocks.h"
#include "params/param_store.h"
#include "standins/adapters/pro_adapter_sim.h"
#include "tests/support/job_kit.h"
#include "tests/support/store_fixture.h"

using namespace comm;

namespace {

using Bytes = std::vector<std::uint8_t>;
using testkit::Pdu;

constexpr std::uint32_t kDev = 41;
constexpr std::int32_t kStation = 2;
constexpr std::int32_t kRack = 0;
constexpr std::int32_t kSlot = 2;
constexpr std::int32_t kTimeout = 5000;

std::uint32_t Loopback() {
  const std::uint8_t octets[4] = {127, 0, 0, 1};
  std::uint32_t a;
  std::memcpy(&a, octets, 4);
  return a;
}

// The communication set-up (its answer echoes the parameters) and a read
// of 4 flag bytes.
Bytes SetupPdu(std::uint16_t ref) {
  return Pdu(1, ref, {0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xF0}, {});
}
Bytes ReadPdu(std::uint16_t ref) {
  return Pdu(1, ref,
             {0x04, 0x01, 0x12, 0x0A, 0x10, 0x02, 0x00, 0x04, 0x00, 0x00, 0x83, 0x00, 0x00, 0x00},
             {});
}

// Brings up one simulated adapter with a single active station and points the device's parameters
// at it. It stops short of opening the device, so each test opens it and starts the adapter
// itself.
class ZVProDeviceTest : public storetest::StoreTest {
 protected:
  void SetUp() override {
    storetest::StoreTest::SetUp();
    auto responder = std::make_shared<plc::S7Responder>();
    responder->SetArea(plc::kAreaFlags, 0, Bytes{0x11, 0x22, 0x33, 0x44});
    auto bus = std::make_shared<plc::SimBus>();
    plc::StationOptions active;
    active.kind = plc::StationKind::kActive;
    bus->AddS7Station(kStation, responder, active);
    sim::ProSimAdapter adapter;
    adapter.serial = "ZVP000041";
    adapter.ipAddress = Loopback();
    // Port 0 lets the system pick a free port; the real number is known only after Start and is
    // read back with TcpPort(0) below.
    adapter.tcpPort = 0;
    adapter.bus = bus;
    m_Sim = std::make_unique<sim::ProAdapterSim>();
    m_Sim->AddAdapter(adapter);
    ASSERT_TRUE(m_Sim->Start(false));
    params::S7_ZVPRO_PARAS block;
    params::DefaultParas_S7_ZVPRO(block);
    // Clears the whole field first, so nothing of a longer default address stays behind the
    // shorter string.
    std::memset(block.Address, 0, sizeof block.Address);
    std::strcpy(block.Address, "127.0.0.1");
    block.Flags |= params::kAdapterFlagUsePort;
    block.PortNr = m_Sim->TcpPort(0);
    ASSERT_EQ(TRL_SetParas(kDev, params::WithInMemoryBit(params::kS7ZvPro), &block, sizeof block),
              0u);
    ASSERT_EQ(TRL_SetDevType(kDev, 35), 0u);
  }

  // Closes once per remaining user until the stack is gone; a refused close ends the loop, which
  // would otherwise spin forever. The simulator stops only afterwards, so the close still has its
  // peer.
  void TearDown() override {
    while (base::DeviceStack(kDev) != nullptr) {
      if (TRL_CloseDevice(kDev) != 0) break;
    }
    if (m_Sim != nullptr) m_Sim->Stop();
    storetest::StoreTest::TearDown();
  }

  // The pointer is borrowed: the last close deletes the stack, so it must not be kept beyond that.
  static Z7Orozad* Top() { return dynamic_cast<Z7Orozad*>(base::DeviceStack(kDev)); }

  static JobRecord Run(ConnNr conn, std::int32_t func, std::int32_t subFunc = 0,
                       void* data = nullptr, std::int32_t length = 0) {
    return testkit::RunJob(conn, func, subFunc, data, length, kTimeout);
  }

  std::unique_ptr<sim::ProAdapterSim> m_Sim;
};

// A read whose receive is posted when its connection is closed; the next
// connection on the index (another user's) gets its own set-up answer first,
// round after round.
TEST_F(ZVProDeviceTest, AReadInFlightAtTheCloseNeverReachesTheNextConnection) {
  ASSERT_EQ(TRL_OpenDevice(kDev), 0u);
  ASSERT_EQ(TRL_InitAdapter(kDev, kTimeout, 0), 0u);
  Z7Orozad* top = Top();
  ASSERT_NE(top, nullptr);
  // One value carries either an error or the index, so it is tested with Failed before it is
  // narrowed.
  const trl::Result at = top->AllocConn(kStation, kRack, kSlot);
  ASSERT_FALSE(trl::Failed(at));
  const auto index = static_cast<std::int32_t>(at);
  const std::uint8_t local[2] = {0x01, 0x00};
  // Rack and slot share one byte, the rack in the upper three bits: 0 * 32 + 2 = 2.
  const std::uint8_t remote[2] = {0x01, static_cast<std::uint8_t>(kRack * 32 + kSlot)};
  const ConnNr conn = MakeConnNr(kDev, kStation, kRack, kSlot, static_cast<std::uint32_t>(index));
  constexpr int kRounds = 30;
  int crossed = 0;
  // One buffer per round, all made before the loop, so a receive that ends late still writes to
  // living memory and not into a later round's answer.
  std::vector<Bytes> areas(kRounds, Bytes(256));
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // Every round takes the same index and connection number, which is what gives a leftover of
    // one round the chance to surface in the next.
    top->SetConnParas4Index(index, kStation, kRack, kSlot, 2, local, 2, remote, nullptr, 0, 0);
    ASSERT_EQ(Run(conn, kFuncConnect).ErrCode, 0u);
    // Set-ups use references 0x100 to 0x11D and reads 0x200 to 0x21D over the 30 rounds. No two
    // requests share one, so an answer from an earlier round can be told from the right one.
    const auto setupRef = static_cast<std::uint16_t>(0x100 + round);
    Bytes setup = SetupPdu(setupRef);
    ASSERT_EQ(Run(conn, kFuncData, kSubFuncDataSend, setup.data(),
                  static_cast<std::int32_t>(setup.size()))
                  .ErrCode,
              0u);
    Bytes answer(256);
    const JobRecord got = Run(conn, kFuncData, kSubFuncDataReceive, answer.data(), 256);
    ASSERT_EQ(got.ErrCode, 0u) << std::hex << got.ErrCode;
    // The PDU header holds the reference big-endian in bytes 4 and 5. A mismatch is counted, not
    // asserted, so the end reports how many rounds were hit.
    if (bytes::LoadBE16(answer.data() + 4) != setupRef) ++crossed;
    // A read out and its receive posted, then the close at once.
    Bytes read = ReadPdu(static_cast<std::uint16_t>(0x200 + round));
    // The negative time-out queues the job without waiting for its end, so the disconnect below
    // can overtake the exchange.
    AddJobN(conn, -kTimeout, 0, kJobQueueMain, kFuncData, kSubFuncDataSend, read.data(),
            static_cast<std::int32_t>(read.size()), 0, 0, 0, nullptr, nullptr,
            &testkit::FinishedJobCallback(), 0);
    AddJobN(conn, -kTimeout, 0, kJobQueueReceive, kFuncData, kSubFuncDataReceive,
            areas[static_cast<std::size_t>(round)].data(), 256, 0, 0, 0, nullptr, nullptr,
            &testkit::FinishedJobCallback(), 0);
    // This job is waited for, so the next round connects only after the disconnect has ended. How
    // the two posted jobs ended is left unchecked, since either outcome is fair.
    ASSERT_EQ(Run(conn, kFuncDisconnect).ErrCode, 0u);
  }
  EXPECT_EQ(crossed, 0) << "of " << kRounds << " set-ups got another answer";
}

}  // namespace
