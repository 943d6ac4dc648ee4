// The PG/PC stand-in on its own: devices and access points come and go in
// both stores, names that would reach another file or key are refused, and
// the data folder falls back under the known-folder root.
#include "standins/pgpc/pgpc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/env.h"
#include "platform/known_folders.h"
#include "platform/module.h"
#include "tests/support/scratch_root.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;

class PgPcStandin : public ::testing::Test {
 public:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    id_ = std::to_string(platform::ProcessId()) + "-" + info->name();
    scratch_.PointKnownFolders();
    saved_ = platform::GetEnv(pgpc::kDataFolderVariable);
    platform::SetEnv(pgpc::kDataFolderVariable, (root_ / "oam").string());
  }
  void TearDown() override {
    platform::SetEnv(pgpc::kDataFolderVariable, saved_);
  }

  std::string id_;
  testkit::ScratchRoot scratch_{"pgpc"};
  const fs::path root_ = scratch_.path();
  std::optional<std::string> saved_;
};

TEST_F(PgPcStandin, DevicesComeAndGoInBothStores) {
  for (pgpc::Store store : {pgpc::Store::Xml, pgpc::Store::Registry}) {
    pgpc::LogDevice d;
    d.name = "PgPc " + id_;
    d.type = 8;
    d.tsAdr = 4;
    std::string error;
    ASSERT_TRUE(pgpc::CreateLogDevice(d, store, &error)) << error;
    EXPECT_TRUE(pgpc::LogDeviceExists(d.name, store));
    ASSERT_TRUE(pgpc::CreateLogDevice(d, store, &error)) << error;  // replaced, not doubled
    EXPECT_TRUE(pgpc::DeleteLogDevice(d.name, store, &error)) << error;
    EXPECT_FALSE(pgpc::LogDeviceExists(d.name, store));
    EXPECT_TRUE(pgpc::DeleteLogDevice(d.name, store, &error)) << error;  // gone stays gone
  }
  EXPECT_TRUE(fs::exists(root_ / "oam" / "data" / "LogDevices"));
}

TEST_F(PgPcStandin, AccessPointsNameTheirDevice) {
  const std::string logName = "AP " + id_;
  ASSERT_TRUE(pgpc::CreateAccessPoint(logName, "Device"));
  platform::RegKey key;
  ASSERT_EQ(platform::RegKey::Open(platform::RegRoot::LocalMachine, "Software\\SIEMENS\\SINEC\\LogNames\\" + logName,
                                   platform::RegAccess::Read, key),
            platform::RegStatus::Ok);
  platform::RegValue v;
  ASSERT_EQ(key.GetValue("LogDevice", v), platform::RegStatus::Ok);
  EXPECT_EQ(v.type, platform::kRegSz);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.data.data())), "Device");
  key.Close();
  EXPECT_TRUE(pgpc::DeleteAccessPoint(logName));
  EXPECT_NE(platform::RegKey::Open(platform::RegRoot::LocalMachine, "Software\\SIEMENS\\SINEC\\LogNames\\" + logName,
                                   platform::RegAccess::Read, key),
            platform::RegStatus::Ok);
}

TEST_F(PgPcStandin, RefusesWhatTheSoftwareWouldRefuse) {
  const std::string longName(252, 'n');
  for (const std::string& name : {std::string(), std::string("."), std::string(".."), std::string("a\\b"),
                                  std::string("../b"), std::string("C:b"), longName}) {
    pgpc::LogDevice d;
    d.name = name;
    std::string error;
    EXPECT_FALSE(pgpc::CreateLogDevice(d, pgpc::Store::Xml, &error)) << name;
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(pgpc::CreateAccessPoint(name, "Device")) << name;
    EXPECT_FALSE(pgpc::DeleteLogDevice(name, pgpc::Store::Xml)) << name;
  }
  pgpc::LogDevice d;
  d.name = "ok";
  for (std::uint32_t type : {0u, 10u}) {
    d.type = type;
    EXPECT_FALSE(pgpc::CreateLogDevice(d, pgpc::Store::Xml));
  }
  d.type = 2;
  d.cpType = "ISO";
  EXPECT_FALSE(pgpc::CreateLogDevice(d, pgpc::Store::Xml));
  d.cpType = "MPI";
  d.stations.push_back({"name only", "", 7777, false});
  EXPECT_FALSE(pgpc::CreateLogDevice(d, pgpc::Store::Xml));
  EXPECT_TRUE(fs::is_empty(root_));
}

TEST_F(PgPcStandin, DataFolderFallsBackUnderTheFolderRoot) {
  platform::SetEnv(pgpc::kDataFolderVariable, std::nullopt);
  const std::string expected =
      platform::JoinPath(platform::GetKnownFolder(platform::KnownFolder::CommonAppData), "Simatic_OAM");
  EXPECT_EQ(pgpc::DataFolder(), expected);
  ASSERT_TRUE(pgpc::EnsureDataFolderVariable());
  EXPECT_EQ(platform::GetEnv(pgpc::kDataFolderVariable), expected);
  EXPECT_EQ(pgpc::DeviceIdOfType(4), "*SIEQZ04");
  EXPECT_EQ(pgpc::DeviceIdOfType(8), "*SIEQZ08");
  EXPECT_EQ(pgpc::DeviceIdOfType(6), "?");
  EXPECT_EQ(pgpc::DeviceIdOfType(0), "");
}

}  // namespace
