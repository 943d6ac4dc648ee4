// The SCP front end over the USB adapter's stack (device type 36: Z7Orozad
// over S7PGPlus or S7PG over ZVPro over USB) against the simulated USB
// adapter in process, whose transfers carry the bus side of the simulated
// PRO adapter: an active and a passive station in DriverX and WinUSB modes,
// the lifelist, two devices sharing an adapter with two endpoint pairs (a
// third refused), the adapter pulled out in the middle of a request, and
// open/close loops; and the same stack through the USB server's core,
// whose pipe the client reads as bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/device_table.h"
#include "comm/devices/devices.h"
#include "usbaccess/kv_usb.h"
#include "comm/layers/usb.h"
#include "comm/framework/layer.h"
#include "comm/scp/scp_answers.h"
#include "comm/scp/scp_device.h"
#include "comm/scp/scp_device_block.h"
#include "comm/scp/scp_requests.h"
#include "params/adapter_blocks.h"
#include "params/param_store.h"
#include "platform/known_folders.h"
#include "platform/message_pipe.h"
#include "platform/module.h"
#include "standins/adapters/pro_adapter_sim.h"
#include "standins/plc/s7_responder.h"
#include "standins/plc/sim_bus.h"
#include "standins/usbadapter/usb_adapter_sim.h"
#include "tests/support/eventually.h"
#include "tests/support/scp_exchange_checks.h"
#include "tests/support/store_fixture.h"
#include "usbserver/usb_server.h"

using namespace comm;
using namespace usbaccess;

namespace {

using namespace scp;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kActive = 2;
constexpr std::uint8_t kPassive = 3;
constexpr std::int32_t kFlagBytes = 32;
constexpr std::uint8_t kFirstFlag = 0x40;
constexpr std::uint32_t kDriverXLastUser = 0x22201C;

using testkit::scpx::Answer;
using testkit::scpx::Req;
using testkit::scpx::S7;

const Bytes kRead = testkit::scpx::FlagReadPdu();

class ScpZvUsbTest : public storetest::StoreTest {
 protected:
  static constexpr std::uint32_t kDev = 8;
  static constexpr std::uint32_t kSecondDev = 9;
  static constexpr std::uint32_t kThirdDev = 10;

  void SetUp() override {
    storetest::StoreTest::SetUp();
    bus_ = std::make_shared<plc::SimBus>();
    plc_ = std::make_shared<plc::S7Responder>();
    Bytes flags(kFlagBytes);
    for (std::size_t i = 0; i < flags.size(); ++i) flags[i] = static_cast<std::uint8_t>(kFirstFlag + i);
    plc_->SetArea(plc::kAreaFlags, 0, flags);
    plc::StationOptions options;
    options.kind = plc::StationKind::kActive;
    bus_->AddS7Station(kActive, plc_, options);
    options.kind = plc::StationKind::kPassive;
    bus_->AddS7Station(kPassive, plc_, options);
    pro_ = std::make_unique<sim::ProAdapterSim>();
    sim::ProSimAdapter a;
    a.serial = "ZVU000001";
    a.ipAddress = 0x0100007F;
    a.tcpPort = 0;
    a.bus = bus_;
    pro_->AddAdapter(a);
    ASSERT_TRUE(pro_->Start(false));
    usb_ = std::make_unique<sim::UsbAdapterSim>(*pro_);
    KV_USB::UseHost(usb_.get());
  }

  void TearDown() override {
    for (std::uint32_t dev : {kDev, kSecondDev, kThirdDev}) {
      while (scp::Block(dev) != nullptr) TRL_SCP_close(dev);
      while (base::DeviceStack(dev) != nullptr) {
        if (TRL_CloseDevice(dev) != 0) break;
      }
    }
    KV_USB::UseHost(nullptr);
    usb_.reset();
    pro_->Stop();
    storetest::StoreTest::TearDown();
  }

  void AddAdapter(const std::string& service, int pairs = 1) {
    sim::UsbSimDevice d;
    d.service = service;
    d.pairs = pairs;
    usb_->AddDevice(d);
  }

  static void Configure(std::uint32_t dev, bool plainS7 = false) {
    params::S7_ZVUSB_PARAS block;
    params::DefaultParas_S7_ZVUSB(block);
    reinterpret_cast<std::uint8_t*>(&block)[5] = plainS7 ? 0x01 : 0x00;
    ASSERT_EQ(TRL_SetParas(static_cast<std::int32_t>(dev), params::WithInMemoryBit(params::kS7ZvUsb),
                           &block, sizeof block),
              0u);
    ASSERT_EQ(TRL_SetDevType(static_cast<std::int32_t>(dev), 36), 0u);
  }

  static Answer Ask(std::uint32_t dev, const Req& r) { return testkit::scpx::CheckedAsk(dev, r); }
  static Bytes Exchange(std::uint32_t dev, std::uint16_t connId, const Bytes& pdu) {
    return testkit::scpx::Exchange(dev, connId, pdu);
  }
  static std::uint16_t Connect(std::uint32_t dev, std::uint8_t station) {
    return testkit::scpx::ConnectStation(dev, station);
  }
  static void ReadThrough(std::uint32_t dev, std::uint16_t id) {
    testkit::scpx::ReadThroughFlags(dev, id);
  }

  std::shared_ptr<plc::SimBus> bus_;
  std::shared_ptr<plc::S7Responder> plc_;
  std::unique_ptr<sim::ProAdapterSim> pro_;
  std::unique_ptr<sim::UsbAdapterSim> usb_;
};

struct ModeCase {
  const char* service;
  std::uint8_t station;
  bool plainS7;
};

class ScpZvUsbModes : public ScpZvUsbTest, public ::testing::WithParamInterface<ModeCase> {};

std::string ModeName(const ::testing::TestParamInfo<ModeCase>& info) {
  return std::string(info.param.service) + (info.param.station == kActive ? "Active" : "Passive") +
         (info.param.plainS7 ? "S7PG" : "S7PGPlus");
}

TEST_P(ScpZvUsbModes, OpenLifeListExchangeAndClose) {
  const ModeCase c = GetParam();
  AddAdapter(c.service);
  Configure(kDev, c.plainS7);
  ASSERT_EQ(TRL_SCP_open(kDev), 0u);
  auto* top = dynamic_cast<Layer*>(base::DeviceStack(kDev));
  ASSERT_NE(top, nullptr);
  std::vector<std::int32_t> kinds;
  for (const Layer* l = top; l != nullptr; l = l->pDown) kinds.push_back(l->m_Kind);
  EXPECT_EQ(kinds, (std::vector<std::int32_t>{eKindZ7Orozad, eKindS7PG, eKindZVPro, eKindUSB}));

  const Answer life = Ask(kDev, testkit::scpx::Fdl(kFdlLifeList).Room(128));
  EXPECT_EQ(life.Response(), 0);
  ASSERT_EQ(life.Fill1(), 127);
  EXPECT_EQ(life.Part1()[kActive], 0x30);
  EXPECT_EQ(life.Part1()[kPassive], 0x00);

  const std::uint16_t id = Connect(kDev, c.station);
  ASSERT_NE(id, 0);
  ReadThrough(kDev, id);
  EXPECT_GE(plc_->Answered(), 3);
  EXPECT_GT(usb_->BulkOut(), 0);
  EXPECT_GT(usb_->BulkIn(), 0);
  EXPECT_EQ(Ask(kDev, S7(kL4DisconnectReq, id)).Response(), 7);
  EXPECT_EQ(TRL_SCP_close(kDev), 0u);
  EXPECT_EQ(base::DeviceStack(kDev), nullptr);
  EXPECT_EQ(usb_->OpenHandles(), 0);
  if (std::string(c.service) == "drvxusb") {
    EXPECT_EQ(usb_->Requests(kDriverXLastUser), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, ScpZvUsbModes,
                         ::testing::Values(ModeCase{"drvxusb", kActive, false},
                                           ModeCase{"drvxusb", kPassive, false},
                                           ModeCase{"drvxusb", kActive, true},
                                           ModeCase{"winusb", kActive, false},
                                           ModeCase{"winusb", kPassive, false}),
                         ModeName);

// Without an adapter the open fails with "adapter not found" and leaves
// nothing open.
TEST_F(ScpZvUsbTest, NoAdapterFailsCleanly) {
  Configure(kDev);
  EXPECT_EQ(TRL_SCP_open(kDev), trl::TRL40_ERROR_ADAPTER_NOT_FOUND);
  EXPECT_EQ(scp::Block(kDev), nullptr);
  EXPECT_EQ(base::DeviceStack(kDev), nullptr);
  EXPECT_EQ(usb_->OpenHandles(), 0);
}

// The system's own USB access (none natively; Windows' SetupAPI and WinUSB
// under wine, which knows no adapter) leaves the open failing the same way.
TEST_F(ScpZvUsbTest, SystemUsbAccessWithoutAdapterFailsCleanly) {
  KV_USB::UseHost(nullptr);
  Configure(kDev);
  EXPECT_EQ(TRL_SCP_open(kDev), trl::TRL40_ERROR_ADAPTER_NOT_FOUND);
  EXPECT_EQ(scp::Block(kDev), nullptr);
  EXPECT_EQ(base::DeviceStack(kDev), nullptr);
}

// Two devices share one adapter with two endpoint pairs; a third finds no
// free pair; the last user's close alone tells the driver.
TEST_F(ScpZvUsbTest, TwoDevicesShareAnAdapterAThirdIsRefused) {
  AddAdapter("drvxusb", 2);
  Configure(kDev);
  Configure(kSecondDev);
  Configure(kThirdDev);
  ASSERT_EQ(TRL_SCP_open(kDev), 0u);
  ASSERT_EQ(TRL_SCP_open(kSecondDev), 0u);
  const std::uint16_t a = Connect(kDev, kActive);
  const std::uint16_t b = Connect(kSecondDev, kPassive);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  ReadThrough(kDev, a);
  ReadThrough(kSecondDev, b);
  EXPECT_NE(TRL_SCP_open(kThirdDev), 0u);
  EXPECT_EQ(scp::Block(kThirdDev), nullptr);
  ReadThrough(kDev, a);
  EXPECT_EQ(TRL_SCP_close(kDev), 0u);
  EXPECT_EQ(usb_->Requests(kDriverXLastUser), 0);
  ReadThrough(kSecondDev, b);
  EXPECT_EQ(TRL_SCP_close(kSecondDev), 0u);
  EXPECT_EQ(usb_->Requests(kDriverXLastUser), 1);
  EXPECT_EQ(usb_->OpenHandles(), 0);
}

// Pulled out while a request waits: the request ends with an error in time.
TEST_F(ScpZvUsbTest, UnpluggedMidRequest) {
  AddAdapter("winusb");
  Configure(kDev);
  ASSERT_EQ(TRL_SCP_open(kDev), 0u);
  const std::uint16_t id = Connect(kDev, kActive);
  ASSERT_NE(id, 0);
  ReadThrough(kDev, id);
  ASSERT_EQ(testkit::scpx::Send(kDev, S7(kL4ReceiveReq, id).Room(kDataSize)), kScpOk);
  usb_->Unplug(0);
  const auto start = std::chrono::steady_clock::now();
  const Answer a = testkit::scpx::Receive(kDev);
  EXPECT_EQ(a.result, kScpOk);
  EXPECT_NE(a.Response(), 3);  // no data: the connection ended
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::seconds(testkit::scpx::kReceiveSeconds));
  EXPECT_EQ(TRL_SCP_close(kDev), 0u);
  EXPECT_EQ(usb_->OpenHandles(), 0);
  usb_->Plug(0);
  ASSERT_EQ(TRL_SCP_open(kDev), 0u);
  const std::uint16_t again = Connect(kDev, kActive);
  ASSERT_NE(again, 0);
  ReadThrough(kDev, again);
  EXPECT_EQ(TRL_SCP_close(kDev), 0u);
}

// Through the USB server's core in this process (natively: under Windows
// the client takes only the server program as its server): open, reads and
// close, each close within a bound, and the server's pipe usable for the
// next open. The client reads the pipe as a byte-mode client may, messages
// joined and cut.
TEST_F(ScpZvUsbTest, ThroughTheServerOpenReadClose) {
#ifdef _WIN32
  GTEST_SKIP() << "the client serves itself only from the server program's image";
#endif
  constexpr std::uint32_t kByteModeSeed = 0xB17E;
  constexpr auto kCloseBound = std::chrono::milliseconds(1000);
  AddAdapter("winusb");
  // The pipe's socket path must stay short: the known folders move to a
  // short folder while the server runs.
  struct ShortRoot {
    explicit ShortRoot(std::filesystem::path storeRoot) : back(std::move(storeRoot)) {
      std::filesystem::create_directories(path);
      platform::SetKnownFolderRoot(path.string());
      platform::SetClientByteModeReads(kByteModeSeed);
    }
    ~ShortRoot() {
      platform::SetClientByteModeReads(0);
      platform::SetKnownFolderRoot(back.string());
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("zvusb-scp-" + std::to_string(platform::ProcessId()));
    std::filesystem::path back;
  } shortRoot(Root() / "known");
  usbsvr::ZVUsbSvr server;
  ASSERT_TRUE(server.Start());
  Configure(kDev);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(TRL_SCP_open(kDev), 0u);
    const Layer* bottom = dynamic_cast<Layer*>(base::DeviceStack(kDev));
    while (bottom != nullptr && bottom->pDown != nullptr) bottom = bottom->pDown;
    const auto* usbLayer = dynamic_cast<const USB*>(bottom);
    ASSERT_NE(usbLayer, nullptr);
    EXPECT_EQ(usbLayer->DriverMode(), eDV_Remote);
    const std::uint16_t id = Connect(kDev, kActive);
    ASSERT_NE(id, 0);
    ReadThrough(kDev, id);
    for (int i = 0; i < 20; ++i) Exchange(kDev, id, kRead);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TRL_SCP_close(kDev), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kCloseBound);
    EXPECT_EQ(base::DeviceStack(kDev), nullptr);
  }
  server.Stop();
  EXPECT_EQ(usb_->OpenHandles(), 0);
}

TEST_F(ScpZvUsbTest, OpenCloseLoopsLeaveNothingBehind) {
  AddAdapter("drvxusb");
  Configure(kDev);
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(TRL_SCP_open(kDev), 0u) << i;
    if (i % 2 == 0) {
      const std::uint16_t id = Connect(kDev, kActive);
      ASSERT_NE(id, 0);
      Exchange(kDev, id, kRead);
    }
    ASSERT_EQ(TRL_SCP_close(kDev), 0u) << i;
    ASSERT_EQ(base::DeviceStack(kDev), nullptr);
    ASSERT_EQ(scp::Block(kDev), nullptr);
    ASSERT_EQ(usb_->OpenHandles(), 0);
  }
  EXPECT_EQ(usb_->Requests(kDriverXLastUser), 10);
}

}  // namespace
