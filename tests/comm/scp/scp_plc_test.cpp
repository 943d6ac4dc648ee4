// The SCP front end over a real type-33 device (S7 connection layer over
// RFC1006 over TCPIP) against the stand-in PLC on a loopback address of its
// own: open with dial-up and adapter start, the local bus answers as FDL
// requests, an S7 exchange through send and receive, a shared open; and the
// undo of an open whose device, dial-up or adapter start fails.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "base/device_table.h"
#include "comm/devices/devices.h"
#include "comm/scp/scp_answers.h"
#include "comm/scp/scp_device.h"
#include "comm/scp/scp_device_block.h"
#include "comm/scp/scp_requests.h"
#include "comm/layers/z7orozad.h"
#include "params/ethernet_blocks.h"
#include "params/param_store.h"
#include "standins/plc/plc_standin.h"
#include "tests/support/loopback_plc_test.h"
#include "tests/support/scripted_layer5.h"
#include "tests/support/store_fixture.h"
#include "tests/support/fake_layer.h"
#include "tests/support/scp_exchange_checks.h"

using namespace comm;

namespace {

using namespace scp;
using Bytes = std::vector<std::uint8_t>;

using namespace testkit::loopbackplc;

using testkit::scpx::Answer;
using testkit::scpx::Fdl;
using testkit::scpx::Pdu;
using testkit::scpx::Req;
using testkit::scpx::S7;

Bytes ConnectData() { return testkit::scpx::ConnectData(kPlcNr, kRack, kSlot); }

class ScpPlcTest : public testkit::LoopbackPlcTest {
 protected:
  static constexpr std::uint32_t kDev = 6;

  // One connection entry: the PLC as station 2 (an S7-300/400).
  void SetUp() override {
    testkit::LoopbackPlcTest::SetUp();
    if (HasFatalFailure()) return;
    Configure(kDev, PlcBlock());
  }

  void TearDown() override {
    while (scp::Block(kDev) != nullptr) TRL_SCP_close(kDev);
    testkit::LoopbackPlcTest::TearDown();
  }

  static std::int32_t Send(const Req& r) { return testkit::scpx::Send(kDev, r); }
  static Answer Receive() { return testkit::scpx::Receive(kDev); }
  static Answer Ask(const Req& r) { return testkit::scpx::CheckedAsk(kDev, r); }
  static Bytes Exchange(std::uint16_t connId, const Bytes& pdu) {
    return testkit::scpx::Exchange(kDev, connId, pdu);
  }

};

// The bus functions of a device without bus are answered by its layer 5 into
// the request's data part, and the answers carry that data to the caller.
TEST_F(ScpPlcTest, FdlBusRequestsCarryTheLocalAnswers) {
  ASSERT_EQ(TRL_SCP_open(kDev), 0u);

  const Answer life = Ask(Fdl(kFdlLifeList).Room(128));
  EXPECT_EQ(life.Response(), 0);
  EXPECT_EQ(life.b[off::kFdlStatus], 0);
  ASSERT_EQ(life.Fill1(), 127);
  Bytes stations(127, 0x10);
  stations[kPlcNr] = 0x30;
  EXPECT_EQ(life.Part1(), stations);
  EXPECT_EQ(life.length, kHeaderSize + 127);

  const Answer bus = Ask(Fdl(kFdlBusParas).Room(128));
  EXPECT_EQ(bus.Response(), 0);
  ASSERT_EQ(bus.Fill1(), 31);
  EXPECT_EQ(bus.Part1(), (Bytes{0x7E, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0xFF,
                                0x00, 0x9F, 0x01, 0x00, 0x00, 0x0C, 0x00, 0x14, 0x00, 0x90, 0x01,
                                0x00, 0x86, 0x00, 0x00, 0x05, 0x01, 0x00, 0x00, 0x00}));

  // No PLC directly attached: the error word's low half is the answer code.
  const Answer direct = Ask(Fdl(kFdlDirectPlc));
  EXPECT_EQ(direct.Response(), 0x11);
  EXPECT_EQ(direct.b[off::kFdlStatus], 0x11);

  EXPECT_EQ(TRL_SCP_close(kDev), 0u);
}

TEST_F(ScpPlcTest, AnS7ExchangeThroughSendAndReceive) {
  ASSERT_EQ(TRL_SCP_open(kDev), 0u);
  auto* top = dynamic_cast<Z7Orozad*>(base::DeviceStack(kDev));
  ASSERT_NE(top, nullptr);
  {
    base::DeviceLockGuard device(kDev);
    EXPECT_EQ(top->m_DialUp, 1);
    EXPECT_EQ(top->m_InitAdapter, 1);
  }

  const Answer open = Ask(S7(kL4OpenReq, 0));
  EXPECT_EQ(open.Response(), 1);
  const std::uint16_t id = Get16(open.b.data(), off::kConnId);
  ASSERT_GE(id, 1);

  const Answer connected = Ask(S7(kL4ConnectReq, id).Data(ConnectData()));
  ASSERT_EQ(connected.Response(), 1);
  EXPECT_EQ(m_Plc->Confirmed(), 1);

  // Communication set-up, PDU size 240.
  const Bytes setup =
      Exchange(id, Pdu(1, 0x0100, {0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xF0}, {}));
  ASSERT_GE(setup.size(), 20u);
  EXPECT_EQ(setup[1], 0x03);
  EXPECT_EQ(Bytes(setup.end() - 8, setup.end()),
            (Bytes{0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xF0}));

  // System status list 0x0111: the order number.
  const Bytes szl = Exchange(id, Pdu(7, 0x0200, {0x00, 0x01, 0x12, 0x04, 0x11, 0x44, 0x01, 0x00},
                                     {0xFF, 0x09, 0x00, 0x04, 0x01, 0x11, 0x00, 0x01}));
  ASSERT_GE(szl.size(), 10u);
  EXPECT_EQ(szl[1], 0x07);
  const std::size_t p = static_cast<std::size_t>(szl[6] << 8 | szl[7]);
  ASSERT_GE(szl.size(), 10 + p + 34);
  EXPECT_EQ(std::string(szl.begin() + static_cast<std::ptrdiff_t>(10 + p + 14),
                        szl.begin() + static_cast<std::ptrdiff_t>(10 + p + 34)),
            "6ES7 315-2EH14-0AB0 ");

  // 8 flag bytes from byte 4.
  const Bytes read = Exchange(id, Pdu(1, 0x0300,
                                      {0x04, 0x01, 0x12, 0x0A, 0x10, 0x02, 0x00, 0x08, 0x00, 0x00,
                                       0x83, 0x00, 0x00, 0x20},
                                      {}));
  ASSERT_GE(read.size(), 10u + 2 + 4 + 8);
  EXPECT_EQ(read[1], 0x03);
  EXPECT_EQ(Bytes(read.end() - 8, read.end()),
            (Bytes{0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B}));

  EXPECT_EQ(Ask(S7(kL4DisconnectReq, id)).Response(), 7);
  {
    base::DeviceLockGuard device(kDev);
    EXPECT_EQ(top->m_Connect[id - 1], 0);
    EXPECT_EQ(top->m_ConnectTry[id - 1], 0);
  }

  EXPECT_EQ(TRL_SCP_close(kDev), 0u);
  EXPECT_EQ(scp::Block(kDev), nullptr);
  EXPECT_EQ(base::DeviceStack(kDev), nullptr);
  EXPECT_EQ(TRL_SCP_Send(kDev, open.length, open.b.data()), kScpErrNoDeviceBlock);
}

// A second open of the slot only counts; the device stays dialled up once
// and closes with the last close.
TEST_F(ScpPlcTest, ASecondOpenOnlyCounts) {
  ASSERT_EQ(TRL_SCP_open(kDev), 0u);
  auto* top = dynamic_cast<Z7Orozad*>(base::DeviceStack(kDev));
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(TRL_SCP_open(kDev), 0u);
  ASSERT_EQ(TRL_SCP_open(kDev | 1u << 8), 0u);  // another sub-handle of the slot
  ASSERT_NE(scp::Block(kDev), nullptr);
  EXPECT_EQ(scp::Block(kDev)->UseCount, 3);
  EXPECT_EQ(base::DeviceStack(kDev), top);
  {
    base::DeviceLockGuard device(kDev);
    EXPECT_EQ(top->m_OpenCount, 1);
    EXPECT_EQ(top->m_DialUp, 1);
    EXPECT_EQ(top->m_DialUpTry, 1);
    EXPECT_EQ(top->m_InitAdapter, 1);
  }
  EXPECT_EQ(TRL_SCP_close(kDev), 0u);
  EXPECT_EQ(TRL_SCP_close(kDev), 0u);
  EXPECT_EQ(base::DeviceStack(kDev), top);
  EXPECT_EQ(Ask(Fdl(kFdlLifeList).Room(128)).Response(), 0);  // still served
  EXPECT_EQ(TRL_SCP_close(kDev), 0u);
  EXPECT_EQ(scp::Block(kDev), nullptr);
  EXPECT_EQ(base::DeviceStack(kDev), nullptr);
}

// --- undo of a failed open ------------------------------------------------------

constexpr trl::Result kBelowFails = 0xFFF2000Au;

class ScpOpenUndoTest : public storetest::StoreTest {
 protected:
  static constexpr std::uint32_t kDev = 7;

  void TearDown() override {
    while (scp::Block(kDev) != nullptr) TRL_SCP_close(kDev);
    while (base::DeviceStack(kDev) != nullptr) {
      if (TRL_CloseDevice(kDev) != 0) break;
    }
    storetest::StoreTest::TearDown();
  }
};

TEST_F(ScpOpenUndoTest, ADeviceThatDoesNotOpenLeavesNoBlock) {
  ASSERT_EQ(TRL_SetDevType(kDev, 40), 0u);  // no stack for the type
  EXPECT_EQ(TRL_SCP_open(kDev), trl::TRL_ERR_NO_DEVICE);
  EXPECT_EQ(scp::Block(kDev), nullptr);
  EXPECT_EQ(base::DeviceStack(kDev), nullptr);
  EXPECT_EQ(TRL_SCP_Send(kDev, kHeaderSize, Fdl(kFdlLifeList).b), kScpErrNoDeviceBlock);
}

// The device is held open by another user (the test) throughout, so that its
// counts show what the failed SCP open left behind.
TEST_F(ScpOpenUndoTest, AFailedDialUpOrAdapterStartIsUndone) {
  struct Case {
    const char* failing;
    std::vector<std::string> path;  // the calls that reach the layer below
  };
  const Case cases[] = {
      {"DialUp", {"below.DialUp"}},
      {"InitAdapter", {"below.DialUp", "below.InitAdapter", "below.HangUp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    base::ResetOpenEvent(kDev);
    base::SetOpenFailed(kDev, false);
    // Layer 5 carries out the device functions at once through its own
    // counting operations, over a scripted layer below that fails the one
    // the case names.
    auto* l5 = new testkit::ScriptedLayer5(static_cast<std::int32_t>(kDev), kMaxIndexCount,
                                           &testkit::ScriptedLayer5::DeviceFunctionsAtOnce);
    auto* below = new testkit::FakeLayer(static_cast<std::int32_t>(kDev), "below");
    below->SetResult(c.failing, kBelowFails);
    l5->pDown = below;
    below->pUp = l5;
    {
      std::lock_guard<std::recursive_mutex> table(base::DeviceTableLock());
      base::SetDeviceStack(kDev, l5);
    }
    ASSERT_EQ(l5->Open(), 0u);
    base::SetOpenEvent(kDev);
    below->Log().Clear();

    EXPECT_EQ(TRL_SCP_open(kDev), kBelowFails);
    EXPECT_EQ(scp::Block(kDev), nullptr);
    ASSERT_EQ(base::DeviceStack(kDev), l5);
    std::vector<std::string> path = below->Log().Path();
    std::erase(path, "below.Tick");
    EXPECT_EQ(path, c.path);
    {
      base::DeviceLockGuard device(kDev);
      EXPECT_EQ(l5->m_OpenCount, 1) << "the SCP open's own open is closed again";
      EXPECT_EQ(l5->m_DialUp, 0);
      EXPECT_EQ(l5->m_InitAdapter, 0);
      EXPECT_EQ(l5->m_InitAdapterTry, 0);
    }
    EXPECT_EQ(TRL_SCP_Send(kDev, kHeaderSize, Fdl(kFdlLifeList).b), kScpErrNoDeviceBlock);
    ASSERT_EQ(TRL_CloseDevice(kDev), 0u);
    EXPECT_EQ(base::DeviceStack(kDev), nullptr);
  }
}

}  // namespace
