// The USB device access against the simulated USB adapter: the driver mode
// it detects per service, the endpoint pairs it claims (one, two, none
// free), the read request by length, the DriverX settings block, the
// last-user request, the server build's readings and the faults the adapter
// raises on demand.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <filesystem>
#include <fstream>

#include "usbaccess/driverx_settings.h"
#include "usbaccess/kv_usb.h"
#include "platform/module.h"
#include "platform/spawn.h"
#include "standins/adapters/pro_adapter_sim.h"
#include "standins/usbadapter/usb_adapter_sim.h"
#include "tests/support/eventually.h"

namespace {

using namespace usbaccess;
using driverx::DriverXSettingsBlock;

class Sink final : public UsbCompletionSink {
 public:
  void ReadCompleted() override { ++reads; }
  void WriteCompleted() override { ++writes; }
  std::atomic<int> reads{0};
  std::atomic<int> writes{0};
};

class KvUsbTest : public testing::Test {
 protected:
  void SetUp() override {
    pro_ = std::make_unique<sim::ProAdapterSim>();
    sim::ProSimAdapter a;
    a.tcpPort = 0;
    a.ipAddress = 0x0100007F;
    pro_->AddAdapter(a);
    usb_ = std::make_unique<sim::UsbAdapterSim>(*pro_);
    KV_USB::UseHost(usb_.get());
  }
  void TearDown() override {
    KV_USB::UseHost(nullptr);
    usb_.reset();
  }
  void Add(const std::string& service, int pairs = 1, std::uint16_t product = 0x008A,
           std::uint16_t vendor = 0x077E) {
    sim::UsbSimDevice d;
    d.service = service;
    d.pairs = pairs;
    d.product = product;
    d.vendor = vendor;
    usb_->AddDevice(d);
  }
  // A prepared and opened access of the mode; its result in *opened.
  std::unique_ptr<KV_USB> Open(std::int32_t mode, std::int32_t* opened) {
    auto k = std::make_unique<KV_USB>();
    EXPECT_EQ(k->Usb_Init(mode), KV_USB_OK);
    *opened = k->Usb_OpenDriver();
    return k;
  }
  // An opened WinUSB access reporting to the sink.
  std::unique_ptr<KV_USB> OpenWinUsb(Sink* sink) {
    Add("winusb");
    std::int32_t r = 0;
    auto k = Open(eDV_WinUSB, &r);
    EXPECT_EQ(r, KV_USB_OK);
    k->SetSink(sink);
    return k;
  }
  static void Close(KV_USB& k) {
    k.Usb_CloseDriver();
    k.Usb_Exit();
  }

  std::unique_ptr<sim::ProAdapterSim> pro_;
  std::unique_ptr<sim::UsbAdapterSim> usb_;
};

TEST_F(KvUsbTest, ModeChoiceFollowsTheDevicesService) {
  struct Case {
    const char* service;
    std::uint16_t vendor;
    std::uint16_t product;
    std::int32_t driverX;  // Usb_Init results
    std::int32_t winUsb;
  };
  const Case cases[] = {
      {"drvxusb", 0x077E, 0x008A, KV_USB_OK, KV_USB_ERR_NOT_AVAILABLE},
      {"winusb", 0x077E, 0x0030, KV_USB_ERR_NOT_AVAILABLE, KV_USB_OK},
      {"", 0x077E, 0x008B, KV_USB_ERR_NOT_AVAILABLE, KV_USB_ERR_NOT_AVAILABLE},
      {"drvxusb", 0x077E, 0x0031, KV_USB_ERR_NOT_AVAILABLE, KV_USB_ERR_NOT_AVAILABLE},
      {"winusb", 0x077F, 0x008C, KV_USB_ERR_NOT_AVAILABLE, KV_USB_ERR_NOT_AVAILABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.service) + " " + std::to_string(c.product));
    TearDown();
    SetUp();
    Add(c.service, 1, c.product, c.vendor);
    KV_USB k;
    EXPECT_EQ(k.Usb_Init(eDV_Remote), KV_USB_ERR_NOT_AVAILABLE);  // no server in this build
    k.Usb_Exit();
    EXPECT_EQ(k.Usb_Init(eDV_DriverX), c.driverX);
    k.Usb_Exit();
    EXPECT_EQ(k.Usb_Init(eDV_WinUSB), c.winUsb);
    k.Usb_Exit();
    EXPECT_EQ(k.Usb_Init(0), KV_USB_ERR_ARGUMENT);
  }
}

// The pairs an adapter offers are claimed one per user; a user that finds
// none free is refused and its failed open leaves the others' count alone.
TEST_F(KvUsbTest, EndpointPairsAreClaimedOnePerUser) {
  struct Case {
    const char* service;
    int pairs;
  };
  for (const Case c : {Case{"drvxusb", 1}, Case{"drvxusb", 2}, Case{"winusb", 1}, Case{"winusb", 2}}) {
    SCOPED_TRACE(std::string(c.service) + " " + std::to_string(c.pairs));
    TearDown();
    SetUp();
    Add(c.service, c.pairs);
    const std::int32_t mode = std::string(c.service) == "drvxusb" ? eDV_DriverX : eDV_WinUSB;
    std::vector<std::unique_ptr<KV_USB>> users;
    for (int i = 0; i < c.pairs; ++i) {
      std::int32_t r = 0;
      users.push_back(Open(mode, &r));
      ASSERT_EQ(r, KV_USB_OK) << i;
      EXPECT_EQ(users.back()->SerialNumber(), "ZVU000001");
      // After the interrupt endpoint: IN, OUT of each pair.
      EXPECT_EQ(users.back()->InEndpointIndex(), 1 + 2 * i);
      EXPECT_EQ(users.back()->OutEndpointIndex(), 2 + 2 * i);
      EXPECT_EQ(users.back()->InPacketSize(), 512);
    }
    std::int32_t refused = 0;
    auto extra = Open(mode, &refused);
    EXPECT_EQ(refused, KV_USB_ERR_NOT_AVAILABLE);
    EXPECT_EQ(extra->InEndpointIndex(), -1);
    Close(*extra);
    EXPECT_EQ(usb_->OpenHandles(), 1);
    for (std::size_t i = 0; i < users.size(); ++i) {
      Close(*users[i]);
      if (mode == eDV_DriverX) {
        // Only the last user tells the driver.
        EXPECT_EQ(usb_->Requests(driverx::kLastUserClosed), i + 1 == users.size() ? 1 : 0);
      }
    }
    EXPECT_EQ(usb_->OpenHandles(), 0);
    EXPECT_EQ(usb_->Requests(driverx::kLastUserClosed), 0 + (mode == eDV_DriverX ? 1 : 0));
  }
}

TEST_F(KvUsbTest, ReadRequestByLength) {
  Add("drvxusb");
  std::int32_t r = 0;
  auto k = Open(eDV_DriverX, &r);
  ASSERT_EQ(r, KV_USB_OK);
  struct Case {
    std::int32_t length;
    std::uint32_t code;
  };
  std::vector<std::uint8_t> buffer(4104);
  for (const Case c : {Case{4095, driverx::kReadBuffered}, Case{4096, driverx::kReadDirect},
                       Case{4104, driverx::kReadDirect}}) {
    SCOPED_TRACE(c.length);
    const int before = usb_->Requests(c.code);
    EXPECT_EQ(k->Usb_BulkRead(buffer.data(), c.length, nullptr), KV_USB_PENDING);
    EXPECT_EQ(usb_->Requests(c.code), before + 1);
    // A second read while one is under way starts nothing.
    EXPECT_EQ(k->Usb_BulkRead(buffer.data(), c.length, nullptr), KV_USB_PENDING);
    EXPECT_EQ(usb_->Requests(c.code), before + 1);
    // The close aborts the read: the next open starts afresh.
    k->Usb_CloseDriver();
    EXPECT_EQ(k->PendingReads(), 0);
    ASSERT_EQ(k->Usb_OpenDriver(), KV_USB_OK);
  }
  Close(*k);
}

TEST_F(KvUsbTest, ServerBuildReadsAtMost4096AndStartsWithoutEndpoints) {
  Add("drvxusb");
  KV_USB k(KvUsbBuild::kServer);
  EXPECT_EQ(k.InEndpointIndex(), -1);
  EXPECT_EQ(k.OutEndpointIndex(), -1);
  ASSERT_EQ(k.Usb_Init(eDV_Remote), KV_USB_ERR_NOT_AVAILABLE);
  k.Usb_Exit();
  ASSERT_EQ(k.Usb_Init(eDV_DriverX), KV_USB_OK);
  ASSERT_EQ(k.Usb_OpenDriver(kDriverXInterfaceClass, kUsbVendorId, kUsbProductIds, "NOSUCH"),
            KV_USB_OK);  // no serial filter in this build
  std::vector<std::uint8_t> buffer(4104);
  EXPECT_EQ(k.Usb_BulkRead(buffer.data(), 4104, nullptr), KV_USB_PENDING);
  EXPECT_EQ(usb_->Requests(driverx::kReadDirect), 1);
  Close(k);
}

TEST_F(KvUsbTest, SerialFilterOfTheLibraryBuild) {
  Add("winusb");
  KV_USB k;
  ASSERT_EQ(k.Usb_Init(eDV_WinUSB), KV_USB_OK);
  EXPECT_EQ(k.Usb_OpenDriver(kWinUsbInterfaceClass, kUsbVendorId, kUsbProductIds, "NOSUCH"),
            KV_USB_ERR_NOT_AVAILABLE);
  k.Usb_CloseDriver();
  EXPECT_EQ(k.Usb_OpenDriver(kWinUsbInterfaceClass, kUsbVendorId, kUsbProductIds, "zvu000001"),
            KV_USB_OK);
  Close(k);
  EXPECT_EQ(usb_->OpenHandles(), 0);
}

TEST(DriverXSettings, BlockMatchesAndIsSet) {
  std::vector<std::uint8_t> block(DriverXSettingsBlock::kSize, 0xAA);
  // Not made yet: never matches.
  std::fill(block.begin(), block.begin() + 4, 0);
  EXPECT_FALSE(DriverXSettingsBlock::Matches(block, 0, 0, 0));
  ASSERT_TRUE(DriverXSettingsBlock::Set(block, 1, 2, 3));
  EXPECT_EQ(block[8], 1);   // written flag
  EXPECT_EQ(block[4], 1);
  EXPECT_EQ(block[12], 2);
  EXPECT_EQ(block[1036], 3);
  EXPECT_EQ(block[16], 0xAA);  // the rest as read
  block[0] = 1;
  EXPECT_TRUE(DriverXSettingsBlock::Matches(block, 1, 2, 3));
  EXPECT_FALSE(DriverXSettingsBlock::Matches(block, 1, 2, 4));
  // A short block neither matches nor is written.
  std::vector<std::uint8_t> shortBlock(DriverXSettingsBlock::kSize - 1, 0);
  EXPECT_FALSE(DriverXSettingsBlock::Matches(shortBlock, 0, 0, 0));
  EXPECT_FALSE(DriverXSettingsBlock::Set(shortBlock, 0, 0, 0));
}

TEST_F(KvUsbTest, SettingsAreWrittenOnceThenFound) {
  Add("drvxusb");
  std::int32_t r = 0;
  auto k = Open(eDV_DriverX, &r);
  ASSERT_EQ(r, KV_USB_OK);
  EXPECT_EQ(usb_->Requests(driverx::kSettingsWrite), 1);
  EXPECT_EQ(usb_->Requests(driverx::kSettingsApply), 1);
  k->Usb_CloseDriver();
  ASSERT_EQ(k->Usb_OpenDriver(), KV_USB_OK);
  EXPECT_EQ(usb_->Requests(driverx::kSettingsWrite), 1);  // already made
  EXPECT_EQ(usb_->Requests(driverx::kSettingsEnd), 2);
  Close(*k);
}

TEST_F(KvUsbTest, FaultsOfTheAdapter) {
  struct Case {
    const char* name;
    const char* service;
    void (sim::UsbAdapterSim::*fault)(bool);
  };
  const Case cases[] = {
      {"descriptor", "drvxusb", &sim::UsbAdapterSim::FailDescriptorReads},
      {"descriptor", "winusb", &sim::UsbAdapterSim::FailDescriptorReads},
      {"serial", "drvxusb", &sim::UsbAdapterSim::FailSerialReads},
      {"serial", "winusb", &sim::UsbAdapterSim::FailSerialReads},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.service);
    TearDown();
    SetUp();
    Add(c.service);
    const std::int32_t mode = std::string(c.service) == "drvxusb" ? eDV_DriverX : eDV_WinUSB;
    ((*usb_).*c.fault)(true);
    std::int32_t r = 0;
    auto k = Open(mode, &r);
    EXPECT_EQ(r, KV_USB_ERR_NOT_AVAILABLE);
    Close(*k);
    EXPECT_EQ(usb_->OpenHandles(), 0);
    ((*usb_).*c.fault)(false);
    k = Open(mode, &r);
    EXPECT_EQ(r, KV_USB_OK);
    Close(*k);
  }
}

TEST_F(KvUsbTest, FailingWriteAndUnpluggedRead) {
  Sink sink;
  auto k = OpenWinUsb(&sink);
  const std::uint8_t frame[] = {0x00, 0x03, 0x01, 0x07, 0x00};
  usb_->FailWrites(true);
  EXPECT_EQ(k->Usb_BulkWrite(frame, sizeof frame), KV_USB_ERR_TRANSFER);
  usb_->FailWrites(false);
  EXPECT_EQ(k->Usb_BulkWrite(nullptr, 5), KV_USB_ERR_ARGUMENT);
  std::vector<std::uint8_t> buffer(4104);
  ASSERT_EQ(k->Usb_BulkRead(buffer.data(), 4104, nullptr), KV_USB_PENDING);
  usb_->Unplug(0);
  EXPECT_TRUE(testkit::Eventually([&] { return sink.reads.load() == 1; }));
  EXPECT_EQ(k->ReadTransferred(), 0);
  k->ReadTaken();
  EXPECT_EQ(k->PendingReads(), 0);
  EXPECT_EQ(k->Usb_BulkRead(buffer.data(), 4104, nullptr), KV_USB_ERR_TRANSFER);
  EXPECT_EQ(k->PendingReads(), 0);  // a read that failed to start is not pending
  Close(*k);
}

// An object destroyed while its write is still under way, as with a
// device that ends a cancelled transfer late: the destruction waits only
// briefly, and the late end reaches neither the object nor its sink.
TEST_F(KvUsbTest, LateEndAfterTheObjectIsGone) {
  Sink sink;
  auto k = OpenWinUsb(&sink);
  const std::uint8_t frame[] = {0x00, 0x03, 0x01, 0x07, 0x00};
  usb_->HoldWrites(true);
  EXPECT_EQ(k->Usb_BulkWrite(frame, sizeof frame), KV_USB_PENDING);
  Close(*k);  // the abort does not end the held write
  const auto start = std::chrono::steady_clock::now();
  k.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(usb_->CompleteWrites(), 1);
  usb_.reset();  // its reporter delivers the end before it goes
  EXPECT_EQ(sink.writes.load(), 0);
}

// The server's write: while the previous one is in flight the next fails
// after its wait instead of reusing the transfer, and the first one's end
// makes the object idle exactly once.
TEST_F(KvUsbTest, ServerWriteNeverOverlapsTheOneInFlight) {
  Add("winusb");
  auto k = std::make_unique<KV_USB>(KvUsbBuild::kServer);
  ASSERT_EQ(k->Usb_Init(eDV_WinUSB), KV_USB_OK);
  ASSERT_EQ(k->Usb_OpenDriver(), KV_USB_OK);
  const std::uint8_t first[] = {0x00, 0x03, 0x01, 0x07, 0x01};
  const std::uint8_t second[] = {0x00, 0x03, 0x01, 0x07, 0x02};
  usb_->HoldWrites(true);
  EXPECT_EQ(k->Usb_BulkWriteServer(first, sizeof first), KV_USB_PENDING);
  EXPECT_EQ(k->Usb_BulkWriteServer(second, sizeof second), KV_USB_ERR_TRANSFER);
  EXPECT_FALSE(k->WaitWriteIdle(0));
  usb_->HoldWrites(false);
  ASSERT_TRUE(k->WaitWriteIdle(1000));
  EXPECT_EQ(k->Usb_BulkWriteServer(second, sizeof second), KV_USB_PENDING);
  ASSERT_TRUE(k->WaitWriteIdle(1000));
  const std::vector<std::vector<std::uint8_t>> sent = {
      {first, first + sizeof first}, {second, second + sizeof second}};
  EXPECT_EQ(usb_->OutFrames(), sent);
  Close(*k);
}

}  // namespace

#ifdef _WIN32
namespace {

// Two processes on simulated adapters of one serial with one endpoint pair:
// the claims are the system's named objects, so the second finds them taken
// until the first closes.
TEST_F(KvUsbTest, ASecondProcessFindsTheClaimsTaken) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("usbclaims-" + std::to_string(platform::ProcessId()));
  std::filesystem::create_directories(folder);
  sim::UsbSimDevice d;
  d.serial = "ZVU000042";
  usb_->AddDevice(d);
  const std::string holder =
      platform::JoinPath(platform::CurrentModuleFolder(), "usb_claim_holder.exe");
  ASSERT_TRUE(platform::StartDetached(holder, {folder.string()}));
  ASSERT_TRUE(testkit::Eventually([&] { return std::filesystem::exists(folder / "claimed"); },
                                  std::chrono::seconds(20)));
  std::int32_t r = 0;
  auto second = Open(eDV_DriverX, &r);
  EXPECT_EQ(r, KV_USB_ERR_NOT_AVAILABLE);
  Close(*second);
  std::ofstream(folder / "release") << "1";
  ASSERT_TRUE(testkit::Eventually([&] { return std::filesystem::exists(folder / "done"); },
                                  std::chrono::seconds(20)));
  auto again = Open(eDV_DriverX, &r);
  EXPECT_EQ(r, KV_USB_OK);
  Close(*again);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace
#endif
