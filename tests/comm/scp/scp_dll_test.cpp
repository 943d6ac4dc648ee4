// The communication DLL as the engineering software uses it: loaded by full
// path beside the properties DLL, logical devices set up through the PG/PC
// stand-in and the data exports, opened with SCP_open and driven against
// the stand-in PLC on a loopback address of its own (a type-4 device always
// connects to port 102). Also the handle limits and the SCP error number of
// the failures the exports reach.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "params/device_file.h"
#include "params/ethernet_blocks.h"
#include "params/para_path.h"
#include "params/param_store.h"
#include "params/store_startup.h"
#include "tests/comm/scp/scp_dll_fixture.h"

namespace {

using eng::Bytes;
using namespace scpdll;

TEST_F(ScpDllTest, SoftPlcDeviceExchangesWithThePlcAndGivesItsInformation) {
  const testkit::LoopbackPlc plc = StartPlcOnIsoPort();
  ASSERT_NE(plc.plc, nullptr) << "port 102 on a loopback address (needs root)";
  CreateSoftPlc("SoftPLC", plc.address.c_str());

  const std::int32_t h = scp_->Open("SoftPLC");
  ASSERT_NE(h, -1) << scp_->Errno();
  EXPECT_EQ(scp_->Errno(), 0);
  S7Exchange(h);

  for (std::int32_t level = 0; level <= 2; ++level) {
    SCOPED_TRACE(level);
    Bytes info;
    EXPECT_EQ(scp_->GetInfo("SoftPLC", "engineering host", level, info), 0);
    EXPECT_EQ(info[127], 0x10);
    if (level == 2) {
      const std::size_t own = info[129];
      ASSERT_LT(own, 127u);
      EXPECT_EQ(info[own], 0x30);
      EXPECT_STREQ(reinterpret_cast<const char*>(&info[159 + own * 32]), "engineering host");
    }
  }
  // The diagnosis shared the slot as one more handle and closed it again.
  EXPECT_EQ(scp_->Open("SoftPLC"), h | 0x100);
  EXPECT_EQ(scp_->Close(h | 0x100), 0);
  EXPECT_EQ(scp_->Close(h), 0);
  EXPECT_EQ(scp_->Errno(), 0);
}

// Removes, when it goes, the files of a folder that were not there when it
// was made.
class NewFilesGuard {
 public:
  NewFilesGuard() = default;
  explicit NewFilesGuard(const std::string& folder) : folder_(folder) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder_, ec)) before_.insert(e.path());
  }
  NewFilesGuard& operator=(NewFilesGuard&& other) noexcept {
    folder_ = std::move(other.folder_);
    before_ = std::move(other.before_);
    other.folder_.clear();
    return *this;
  }
  ~NewFilesGuard() {
    if (folder_.empty()) return;
    std::error_code ec;
    std::vector<std::filesystem::path> added;
    for (const auto& e : std::filesystem::directory_iterator(folder_, ec)) {
      if (before_.count(e.path()) == 0) added.push_back(e.path());
    }
    for (const auto& p : added) std::filesystem::remove(p, ec);
  }

 private:
  std::string folder_;
  std::set<std::filesystem::path> before_;
};

TEST_F(ScpDllTest, LibraryDeviceOpensTheSlotNamedByItsStationAddress) {
  auto plc = StartPlc(kLibraryPlcOctet, 0);
  ASSERT_NE(plc, nullptr);
  NewFilesGuard written;
  {
    // The device file of library device 5 in the common documents folder,
    // written by the store as the configuration program does.
    ASSERT_TRUE(Paras_LibraryInit());
    const std::string folder = Path_CommonDocumentsFolder("KORVALINDE", "ORVIX-Tarlin");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Under wine the folder is the prefix's, shared with the store's tests:
    // what this test writes there goes again when it ends.
    written = NewFilesGuard(folder);
    ASSERT_EQ(TRL_SetParaPath(folder.c_str()), 0u);
    params::S7_TCPIP_PARAS block{};
    block.Conn[0].lTimeOut = 5000;
    block.Conn[0].wPlcNr = 2;
    block.Conn[0].bRemSlotNr = 2;
    std::strcpy(block.Conn[0].Address, kLibraryPlcAddress);
    block.Conn[0].Flags = 0x04;  // own port
    block.Conn[0].PortNr = plc->Port();
    ASSERT_EQ(TRL_SetDevType(kLibraryDevice, params::kS7Tcpip), 0u);
    ASSERT_EQ(TRL_SetParas(kLibraryDevice, params::kS7Tcpip, &block, sizeof block), 0u);
    ASSERT_EQ(WriteDevice(kLibraryDevice), 0u);
    Paras_Cleanup();
  }
  pgpc::LogDevice d;
  d.name = "LibDev";
  d.type = 8;
  d.cpType = "MPI";
  d.tsAdr = kLibraryDevice;
  ASSERT_TRUE(pgpc::CreateLogDevice(d));

  const std::int32_t h = scp_->Open("LibDev");
  ASSERT_EQ(h, kLibraryDevice) << scp_->Errno();
  S7Exchange(h);
  EXPECT_EQ(scp_->Close(h), 0);
}

TEST_F(ScpDllTest, FourHandlesShareASlotAndSixteenSlotsRefuseTheSeventeenth) {
  for (int i = 0; i < 17; ++i) CreateSoftPlc("Dev" + std::to_string(i), kSoftPlcAddress);
  std::vector<std::int32_t> handles;
  for (int i = 0; i < 4; ++i) handles.push_back(scp_->Open("Dev0"));
  const std::int32_t slot = handles[0];
  ASSERT_NE(slot, -1) << scp_->Errno();
  EXPECT_EQ(handles, (std::vector<std::int32_t>{slot, slot | 0x100, slot | 0x200, slot | 0x300}));
  // A fifth handle of the same name takes a new slot.
  handles.push_back(scp_->Open("Dev0"));
  EXPECT_NE(handles.back() & 0xFF, slot);
  EXPECT_EQ(handles.back() & 0xFF00, 0);
  for (int i = 1; i < 17; ++i) handles.push_back(scp_->Open(("Dev" + std::to_string(i)).c_str()));
  // 16 slots: two for Dev0, Dev1 to Dev14 in the rest, Dev15 and Dev16 refused.
  EXPECT_EQ(handles[handles.size() - 1], -1);
  EXPECT_EQ(scp_->Errno(), 784);
  EXPECT_EQ(handles[handles.size() - 2], -1);
  EXPECT_NE(handles[handles.size() - 3], -1);
  for (std::int32_t h : handles) {
    if (h != -1) {
      EXPECT_EQ(scp_->Close(h), 0) << h;
    }
  }
}

TEST_F(ScpDllTest, EveryReachableFailureSetsItsErrorNumber) {
  CreateSoftPlc("Errors", kSoftPlcAddress);

  EXPECT_EQ(scp_->Open("no such device"), -1);
  EXPECT_EQ(scp_->Errno(), 786);

  EXPECT_EQ(scp_->Close(0x0F), -1);
  EXPECT_EQ(scp_->Errno(), 516);
  int window = 0;
  EXPECT_EQ(scp_->SetHWnd(0x0F, &window), -1);
  EXPECT_EQ(scp_->Errno(), 516);
  EXPECT_EQ(scp_->SetHWndMsg(0x20F, &window, 1000), -1);
  EXPECT_EQ(scp_->Errno(), 516);

  Bytes request = eng::S7Request(0, 0, {});
  EXPECT_EQ(scp_->Send(0x0F, request), -1);  // the slot has no device block
  EXPECT_EQ(scp_->Errno(), 257);
  EXPECT_EQ(scp_->Receive(0x0F, 0, request), -1);
  EXPECT_EQ(scp_->Errno(), 257);

  const std::int32_t h = scp_->Open("Errors");
  ASSERT_NE(h, -1);
  Bytes unknown = eng::S7Request(99, 0, {});
  EXPECT_EQ(scp_->Send(h, unknown), -1);  // an opcode the front end refuses
  EXPECT_EQ(scp_->Errno(), 898);
  Bytes answer;
  EXPECT_EQ(scp_->Receive(h, 0, answer), 0);  // nothing queued: out length 0
  EXPECT_TRUE(answer.empty());
  EXPECT_EQ(scp_->Errno(), 0);
  // Receive requests wait for data (each a little different, so that none
  // counts as a repeat of the one before): the 65th finds no buffer.
  eng::Session s(*scp_, h, kTimeout);
  ASSERT_TRUE(s.OpenConnection().ok);
  int accepted = 0;
  std::int32_t refused = 0;
  for (int i = 0; i <= 64 && refused == 0; ++i) {
    Bytes rec = eng::S7Request(7, s.connId(), {}, static_cast<std::uint16_t>(1024 - i));
    if (scp_->Send(h, rec) == 0)
      ++accepted;
    else
      refused = scp_->Errno();
  }
  EXPECT_EQ(accepted, 64);
  EXPECT_EQ(refused, 823);
  EXPECT_EQ(scp_->Close(h), 0);
}

TEST_F(ScpDllTest, MissingPropertiesLibraryRefusesTheOpen) {
  // A copy of the communication DLL alone in a folder: no sibling to load.
  const auto folder = *root_ / "alone";
  std::filesystem::create_directories(folder);
  const auto copy = folder / platform::SharedLibraryFileName("QZPlexon02L4");
  std::filesystem::copy_file(Library("L4"), copy,
                             std::filesystem::copy_options::overwrite_existing);
  eng::ScpLibrary alone;
  std::string error;
  ASSERT_TRUE(alone.Load(copy.string(), &error)) << error;
  EXPECT_EQ(alone.Open("SoftPLC"), -1);
  EXPECT_EQ(alone.Errno(), 898);
  EXPECT_EQ(alone.OpenW(u"SoftPLC"), -1);
  EXPECT_EQ(alone.Errno(), 898);
}

}  // namespace
