// Fixture of the tests that load the communication DLL by path: the known
// folders below a root of the test's own, the PG/PC stand-in's data folder,
// soft-PLC logical devices written through the data exports, stand-in PLCs
// on loopback addresses, and an S7 exchange through the SCP exports.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "params/ethernet_blocks.h"
#include "params/para_path.h"
#include "params/store_startup.h"
#include "platform/dynlib.h"
#include "platform/env.h"
#include "platform/export.h"
#include "platform/module.h"
#include "standins/engineering/scp_host.h"
#include "standins/pgpc/pgpc.h"
#include "standins/plc/plc_standin.h"
#include "tests/support/plc_on_loopback.h"
#include "tests/support/scratch_root.h"

namespace scpdll {

using eng::Bytes;

inline constexpr char kSoftPlcAddress[] = "127.0.0.41";
inline constexpr char kLibraryPlcAddress[] = "127.0.0.42";
inline constexpr std::uint8_t kLibraryPlcOctet = 42;
inline constexpr std::uint16_t kTimeout = 5;
inline constexpr std::int32_t kLibraryDevice = 5;
inline constexpr char kSecondLibraryPlcAddress[] = "127.0.0.43";
inline constexpr std::uint8_t kSecondLibraryPlcOctet = 43;
inline constexpr std::int32_t kTwoStationDevice = 6;
inline constexpr std::int32_t kLateAnswerDevice = 7;
inline constexpr std::int32_t kRewrittenDevice = 11;

inline std::string BinFile(const std::string& base) {
  return platform::JoinPath(platform::CurrentModuleFolder(), platform::SharedLibraryFileName(base));
}

// The library as shipped: a family's copy where the build makes them (its
// properties DLL finds its resource library by the family's name), else
// the base module of the native build. letter: "L4" or "X".
inline std::string Library(const std::string& letter) {
  const std::string family = BinFile("QZPlexon02_x64" + letter);
  return std::filesystem::exists(family) ? family : BinFile("OrvixPlexon" + letter);
}

inline std::uint32_t Loopback(std::uint8_t last) {
  const std::uint8_t octets[4] = {127, 0, 0, last};
  std::uint32_t a;
  std::memcpy(&a, octets, 4);
  return a;
}

// A fresh folder of this process below the build's tmp/; natively the known
// folders lie below it (on Windows they are the prefix's). The PG/PC
// stand-in's data folder is chosen anew.
inline std::filesystem::path PrepareFolders() {
  const std::filesystem::path root = std::filesystem::path(platform::CurrentModuleFolder())
                                         .parent_path() /
                                     "tmp" / ("scp-dll-" + std::to_string(platform::ProcessId()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  platform::SetEnv("ZUVALON_ROOT", root.string());
  platform::SetEnv(pgpc::kDataFolderVariable, std::nullopt);
  return root;
}

// Reads, changes and writes a record through the properties DLL's exports.
class DataExports {
 public:
  DataExports() {
    lib_ = platform::LoadLibraryByPath(Library("X"));
    const platform::Binding entries[] = {platform::Bind("OrvixPlexonReadData", read_),
                                         platform::Bind("OrvixPlexonWriteData", write_)};
    platform::BindAll(lib_, entries);
  }
  ~DataExports() { platform::FreeLibraryHandle(lib_); }
  bool Ok() const { return read_ != nullptr && write_ != nullptr; }

  // Member 0 of a soft-PLC device: MPI address 2, the PLC's address, rack and slot.
  bool SetSoftPlcMember(const std::string& device, const char* address, std::uint16_t rack,
                        std::uint16_t slot) {
    std::vector<std::uint8_t> record(kLargest, 0);
    const std::uint32_t capacity = kLargest;
    std::memcpy(record.data(), &capacity, 4);
    if (read_(device.c_str(), record.data()) != 0) return false;
    constexpr std::size_t kMember0 = 88;
    const std::uint16_t mpi = 2;
    std::memcpy(&record[kMember0], &mpi, 2);
    std::memset(&record[kMember0 + 2], 0, 64);
    std::memcpy(&record[kMember0 + 2], address, std::strlen(address));
    std::memcpy(&record[kMember0 + 66], &rack, 2);
    std::memcpy(&record[kMember0 + 68], &slot, 2);
    const std::uint32_t size = 1208;
    std::memcpy(record.data(), &size, 4);
    return write_(device.c_str(), record.data()) == 0;
  }

 private:
  using Fn = std::int32_t(PLATFORM_STDCALL*)(const char*, void*);
  static constexpr std::uint32_t kLargest = 673940;
  platform::LibHandle lib_ = nullptr;
  Fn read_ = nullptr;
  Fn write_ = nullptr;
};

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

// Starts the store in the test process and makes the library devices'
// folder below the common documents its parameter path. Under wine the
// folder is the prefix's, shared with the store's tests: what the test
// writes there goes again when written goes. False when it cannot.
inline bool UseLibraryDeviceFolder(NewFilesGuard& written) {
  if (!Paras_LibraryInit()) return false;
  const std::string folder = Path_CommonDocumentsFolder("KORVALINDE", "ORVIX-Tarlin");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  written = NewFilesGuard(folder);
  return TRL_SetParaPath(folder.c_str()) == 0;
}

class ScpDllTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Natively the known folders lie below a root of our own; on Windows
    // they are the prefix's.
    scratch_ = new testkit::ScratchRoot("scp-dll");
    scratch_->PointEnvironment();
    root_ = new std::filesystem::path(scratch_->path());
    platform::SetEnv(pgpc::kDataFolderVariable, std::nullopt);
    ASSERT_TRUE(pgpc::EnsureDataFolderVariable());

    scp_ = new eng::ScpLibrary;
    std::string error;
    ASSERT_TRUE(scp_->Load(Library("L4"), &error)) << error;
  }
  static void TearDownTestSuite() {
    // The library stays loaded: its devices' threads may still end.
    delete root_;
    root_ = nullptr;
    delete scratch_;
    scratch_ = nullptr;
  }

  static void CreateSoftPlc(const std::string& name, const char* address) {
    pgpc::LogDevice d;
    d.name = name;
    d.type = 4;
    d.cpType = "H1";
    std::string error;
    ASSERT_TRUE(pgpc::CreateLogDevice(d, pgpc::Store::Auto, &error)) << error;
    DataExports data;
    ASSERT_TRUE(data.Ok());
    ASSERT_TRUE(data.SetSoftPlcMember(name, address, 0, 2));
  }

  static plc::PlcConfig PlcConfigAt(std::uint32_t address, std::uint16_t port) {
    plc::PlcConfig config;
    config.address = address;
    config.port = port;
    config.rack = 0;
    config.slot = 2;
    config.orderNumber = "6ES7 315-2EH14-0AB0";
    return config;
  }
  static void SeedFlags(plc::PlcStandin& plc) {
    Bytes flags = {0x11, 0x22, 0x33, 0x44};
    flags.resize(256, 0);
    plc.SetArea(plc::kAreaFlags, 0, flags);
  }

  static std::unique_ptr<plc::PlcStandin> StartPlc(std::uint8_t octet, std::uint16_t port) {
    auto plc = std::make_unique<plc::PlcStandin>(PlcConfigAt(Loopback(octet), port));
    if (!plc->Listen()) return nullptr;
    SeedFlags(*plc);
    return plc;
  }
  // On port 102 of a loopback address of this run's own: the same test of
  // another build, run at the same time, listens on another address.
  static testkit::LoopbackPlc StartPlcOnIsoPort() {
    testkit::LoopbackPlc started =
        testkit::StartPlcOnRandomLoopback(PlcConfigAt(0, params::kIsoTcpPort), params::kIsoTcpPort);
    if (started.plc != nullptr) SeedFlags(*started.plc);
    return started;
  }

  // Connection to the station (rack 0, slot 2), communication set-up, order
  // number list and a read of MB0..3, which hold the flags given.
  static void S7Exchange(std::int32_t handle, std::uint8_t station = 2,
                         const Bytes& flags = {0x11, 0x22, 0x33, 0x44}) {
    SCOPED_TRACE(static_cast<int>(station));
    eng::Session s(*scp_, handle, kTimeout);
    auto r = s.OpenConnection();
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(eng::Response(r.block), 1);
    r = s.Connect(station, 0, 2);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(eng::Response(r.block), 1);
    r = s.Pdu(eng::SetupCommunicationPdu(0));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(eng::Response(r.block), 3);
    r = s.Pdu(eng::ReadSzlPdu(1, 0x0111, 1));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(eng::Response(r.block), 3);
    const Bytes szl = eng::AnswerData(r.block);
    EXPECT_NE(std::string(szl.begin(), szl.end()).find("6ES7 315-2EH14-0AB0"), std::string::npos);
    r = s.Pdu(eng::ReadAreaPdu(2, 0x83, 0, 0, 4));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(eng::Response(r.block), 3);
    const Bytes read = eng::AnswerData(r.block);
    ASSERT_GE(read.size(), 4u);
    EXPECT_EQ(Bytes(read.end() - 4, read.end()), flags);
    r = s.CloseConnection();
    EXPECT_TRUE(r.ok) << r.error;
  }

  static inline testkit::ScratchRoot* scratch_ = nullptr;
  static inline std::filesystem::path* root_ = nullptr;
  static inline eng::ScpLibrary* scp_ = nullptr;
};

}  // namespace scpdll
