// The PG/PC stand-in on its own: devices and access points come and go in
// both stores, names that would reach another file or key are refused, and
// the data folder falls back under the known-folder root.
#include "standins/pgpc/pgpc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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
    // Process id and test name together keep the entries of simultaneous runs and of different
    // tests apart.
    id_ = std::to_string(platform::ProcessId()) + "-" + info->name();
    scratch_.PointKnownFolders();
    saved_ = platform::GetEnv(pgpc::kDataFolderVariable);
    // Only the variable is set; the folder is not created here, which the test of refused names
    // relies on.
    platform::SetEnv(pgpc::kDataFolderVariable, (root_ / "oam").string());
  }
  void TearDown() override {
    // An empty optional removes the variable, so one that was not set before is not left behind as
    // an empty text.
    platform::SetEnv(pgpc::kDataFolderVariable, saved_);
  }

  std::string id_;
  testkit::ScratchRoot scratch_{"pgpc"};
  // Initialised from scratch_, so it must stay declared after it.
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
  // The folder stays when its last device is deleted. It also shows that the XML store follows the
  // variable set in SetUp.
  EXPECT_TRUE(fs::exists(root_ / "oam" / "data" / "LogDevices"));
}

TEST_F(PgPcStandin, AccessPointsNameTheirDevice) {
  const std::string logName = "AP " + id_;
  // The form with two texts writes to the registry, where the key's name is the access point's and
  // the value names the device.
  ASSERT_TRUE(pgpc::CreateAccessPoint(logName, "Device"));
  platform::RegKey key;
  ASSERT_EQ(platform::RegKey::Open(platform::RegRoot::LocalMachine, "Software\\SIEMENS\\SINEC\\LogNames\\" + logName,
                                   platform::RegAccess::Read, key),
            platform::RegStatus::Ok);
  platform::RegValue v;
  ASSERT_EQ(key.GetValue("LogDevice", v), platform::RegStatus::Ok);
  EXPECT_EQ(v.type, platform::kRegSz);
  // Built from a bare pointer, so the stored bytes must include the closing zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.data.data())), "Device");
  // Windows removes a deleted key only when its last handle is closed, so this one is closed
  // before the deletion is tested.
  key.Close();
  EXPECT_TRUE(pgpc::DeleteAccessPoint(logName));
  EXPECT_NE(platform::RegKey::Open(platform::RegRoot::LocalMachine, "Software\\SIEMENS\\SINEC\\LogNames\\" + logName,
                                   platform::RegAccess::Read, key),
            platform::RegStatus::Ok);
}

// A file that cannot be opened reads as an empty text, so only a search that finds something
// proves that the file is there.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A missing key and a missing value give different texts, so a test can tell a deleted entry from
// one that only lacks the value. The value's type is not looked at.
std::string RegText(const std::string& path, const std::string& name) {
  platform::RegKey key;
  if (platform::RegKey::Open(platform::RegRoot::LocalMachine, path, platform::RegAccess::Read, key) !=
      platform::RegStatus::Ok)
    return "(no key)";
  platform::RegValue v;
  if (key.GetValue(name, v) != platform::RegStatus::Ok) return "(no value)";
  return std::string(reinterpret_cast<const char*>(v.data.data()));
}

// Access points as the configuration program reads them: in the registry
// with "LogDevice" and "CP_Type", in the XML store as a file of the encoded
// name with the parameters "LogDevice" and "CP_TYPE"; the logical device's
// layer-4 protocol in both.
TEST_F(PgPcStandin, AccessPointsWithClassInBothStores) {
  // The colon and the slash cannot stand in a Windows file name. The XML store writes each as #
  // and its two hex digits, so "AP:" becomes "AP#3a" and "/x" becomes "#2fx"; the hyphen in id_
  // stays as it is.
  const std::string name = "AP:" + id_ + "/x";
  std::string error;
  ASSERT_TRUE(pgpc::CreateAccessPoint({name, "Dev", "MPI"}, pgpc::Store::Xml, &error)) << error;
  const fs::path file = root_ / "oam" / "data" / "LogNames" / ("AP#3a" + id_ + "#2fx.XML");
  EXPECT_EQ(pgpc::AccessPointFilePath(name), file.string());
  const std::string text = ReadText(file);
  EXPECT_NE(text.find("<Parameter><Name>LogDevice</Name><Value>Dev</Value></Parameter>"), std::string::npos);
  EXPECT_NE(text.find("<Parameter><Name>CP_TYPE</Name><Value>MPI</Value></Parameter>"), std::string::npos);
  // Creating the same name again must replace the whole file, not merge into it, or the class MPI
  // would survive.
  ASSERT_TRUE(pgpc::CreateAccessPoint({name, "Other", ""}, pgpc::Store::Xml, &error)) << error;
  EXPECT_EQ(ReadText(file).find("CP_TYPE"), std::string::npos);  // replaced, without a class
  EXPECT_TRUE(pgpc::DeleteAccessPoint(name, pgpc::Store::Xml, &error)) << error;
  EXPECT_FALSE(fs::exists(file));

  // A registry key's name may hold the colon and the slash, so here the name is used without
  // encoding.
  const std::string key = "Software\\SIEMENS\\SINEC\\LogNames\\" + name;
  ASSERT_TRUE(pgpc::CreateAccessPoint({name, "Dev", "L2"}, pgpc::Store::Registry, &error)) << error;
  EXPECT_EQ(RegText(key, "LogDevice"), "Dev");
  EXPECT_EQ(RegText(key, "CP_Type"), "L2");
  // An empty class has to remove the value written before; setting LogDevice alone would leave L2
  // behind.
  ASSERT_TRUE(pgpc::CreateAccessPoint({name, "Dev", ""}, pgpc::Store::Registry, &error)) << error;
  EXPECT_EQ(RegText(key, "CP_Type"), "(no value)");
  EXPECT_TRUE(pgpc::DeleteAccessPoint(name, pgpc::Store::Registry, &error)) << error;
  EXPECT_EQ(RegText(key, "LogDevice"), "(no key)");

  pgpc::LogDevice d;
  d.name = "L4 " + id_;
  d.type = 8;
  // Unlike CP_TYPE and CP_Type, this parameter is spelled the same in both stores.
  d.l4Protocol = "TCPIP";
  ASSERT_TRUE(pgpc::CreateLogDevice(d, pgpc::Store::Xml, &error)) << error;
  EXPECT_NE(ReadText(pgpc::LogDeviceFilePath(d.name))
                .find("<Parameter><Name>L4_Protocol</Name><Value>TCPIP</Value></Parameter>"),
            std::string::npos);
  ASSERT_TRUE(pgpc::CreateLogDevice(d, pgpc::Store::Registry, &error)) << error;
  EXPECT_EQ(RegText("Software\\SIEMENS\\SINEC\\LogDevices\\" + d.name, "L4_Protocol"), "TCPIP");
  EXPECT_TRUE(pgpc::DeleteLogDevice(d.name, pgpc::Store::Registry));

  // Names the store cannot hold as one key.
  for (const std::string& bad : {std::string(), std::string("."), std::string(".."), std::string("a\\b"),
                                 std::string("tab\there"), std::string(252, 'n')}) {
    EXPECT_FALSE(pgpc::CreateAccessPoint({bad, "Dev", "MPI"}, pgpc::Store::Xml)) << bad;
    EXPECT_FALSE(pgpc::CreateAccessPoint({bad, "Dev", "MPI"}, pgpc::Store::Registry)) << bad;
  }
  // The name is fine here; the empty device is what is refused.
  EXPECT_FALSE(pgpc::CreateAccessPoint({"ap", "", "MPI"}, pgpc::Store::Xml));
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
    // This form is stricter than the one with a class and a store: it refuses the colon and the
    // slash, which the other encodes or keeps.
    EXPECT_FALSE(pgpc::CreateAccessPoint(name, "Device")) << name;
    // Deleting a valid name that does not exist succeeds, so false here means that the name itself
    // was refused.
    EXPECT_FALSE(pgpc::DeleteLogDevice(name, pgpc::Store::Xml)) << name;
  }
  pgpc::LogDevice d;
  // A valid name from here on, so that each refusal comes from the field changed last. The same
  // device is carried through the steps, which is why the type and then the class are set to other
  // values before the next field is tried.
  d.name = "ok";
  for (std::uint32_t type : {0u, 10u}) {
    d.type = type;
    EXPECT_FALSE(pgpc::CreateLogDevice(d, pgpc::Store::Xml));
  }
  d.type = 2;
  d.cpType = "ISO";
  EXPECT_FALSE(pgpc::CreateLogDevice(d, pgpc::Store::Xml));
  d.cpType = "MPI";
  // The station has a name but an empty second field, and one such station refuses the whole
  // device.
  d.stations.push_back({"name only", "", 7777, false});
  EXPECT_FALSE(pgpc::CreateLogDevice(d, pgpc::Store::Xml));
  // Not even the "oam" folder may exist, so the checks must come before the store creates
  // anything.
  EXPECT_TRUE(fs::is_empty(root_));
}

TEST_F(PgPcStandin, DataFolderFallsBackUnderTheFolderRoot) {
  // Undoes what SetUp set, so that DataFolder has to work out the path itself.
  platform::SetEnv(pgpc::kDataFolderVariable, std::nullopt);
  const std::string expected =
      platform::JoinPath(platform::GetKnownFolder(platform::KnownFolder::CommonAppData), "Simatic_OAM");
  EXPECT_EQ(pgpc::DataFolder(), expected);
  // Writes the fallback into the environment for later readers; TearDown puts the earlier value
  // back.
  ASSERT_TRUE(pgpc::EnsureDataFolderVariable());
  EXPECT_EQ(platform::GetEnv(pgpc::kDataFolderVariable), expected);
  // The type is written with two digits, so 4 ends in "04". An unknown type such as 6 gives a
  // question mark, while 0 gives an empty text.
  EXPECT_EQ(pgpc::DeviceIdOfType(4), "*SIEQZ04");
  EXPECT_EQ(pgpc::DeviceIdOfType(8), "*SIEQZ08");
  EXPECT_EQ(pgpc::DeviceIdOfType(6), "?");
  EXPECT_EQ(pgpc::DeviceIdOfType(0), "");
}

}  // namespace
