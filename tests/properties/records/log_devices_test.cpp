// Registration strings of an interface type and the bookkeeping of the
// configured logical-device keys: default devices copied once, devices of a
// former registration renamed, matching devices deleted without skipping.
// Natively against the registry stand-in, under wine against the prefix's.
#include "properties/records/log_devices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "properties/records/reg_vars.h"
#include "records_fixture.h"
#include "tests/support/trace_capture.h"

namespace {

using namespace records;
using platform::RegAccess;
using platform::RegKey;
using platform::RegRoot;
using platform::RegStatus;

// Fixture that plants registry keys and lets the code under test work on them. DefaultDevice
// writes the templates and Configured the devices already set up. A test then loads a type with
// OrvixPlexonInitRegVars, calls the create, update or delete function with deviceId_, and looks at
// the result through OpenConfigured. The loaded type is shared state outside the fixture, so it is
// reset before and after every test. Template names are collected in defaultKeys_ and deleted
// here; names of configured keys go to createdKeys_ of the base fixture.
class Bookkeeping : public recordstest::RecordsTest {
 public:
  void SetUp() override {
    RecordsTest::SetUp();
    // A type left loaded by an earlier test would make OrvixPlexonInitRegVars return -1 for the
    // same type, and the ASSERTs on 0 would fail.
    ResetRegVarsForTest();
    PageServices s = GetPageServices();
    // This name is the stem of the entry points: the first test expects "QZPlexon02" followed by
    // "X.dll,..." and "L4.dll". Changing a copy of the services keeps what the base fixture has
    // set in them.
    s.moduleBaseName = "QZPlexon02";
    SetPageServices(s);
    // Type 2's block as the English resources hold it, in part.
    texts_[1050] = "*SIEQZ02";
    texts_[1051] = "QZPlexon02";
    texts_[1052] = "Zuvalon-PLEXON PRO Family";
    // The text id is the block's start plus the slot number: 1053 is slot 3 and 1060 is slot 10,
    // the two slots that treat "?" differently.
    texts_[1053] = "?";
    texts_[1055] = "?";
    texts_[1060] = "?";
    texts_[1063] = "Zuvalon PRO Family(PPI)";
    texts_[1064] = "Zuvalon PRO Family(MPI)";
    texts_[1065] = "Zuvalon PRO Family(PROFIBUS)";
    // A device id of this test only: the prefix's registry is shared.
    deviceId_ = "*T" + std::to_string(platform::ProcessId() % 100000) + "-" + std::to_string(counter_++);
  }
  void TearDown() override {
    for (const std::string& key : defaultKeys_) {
      // The whole tree has to go, because DefaultDevice puts an NDi subkey under each key.
      DeleteRegKeyTree(RegRoot::LocalMachine, kDefaultLogDevicesKey, key.c_str());
    }
    ResetRegVarsForTest();
    RecordsTest::TearDown();
  }

  // Records the name for TearDown and returns the open key. The checks are EXPECTs because ASSERT
  // returns without a value, which a function returning a RegKey cannot do.
  RegKey DefaultDevice(const std::string& name, const std::string& id) {
    RegKey key;
    EXPECT_EQ(RegKey::Create(RegRoot::LocalMachine, std::string(kDefaultLogDevicesKey) + "\\" + name,
                             RegAccess::ReadWrite, key),
              RegStatus::Ok);
    defaultKeys_.push_back(name);
    SetSz(key, "DeviceID", id);
    SetSz(key, "CP_TYPE", "MPI");
    RegKey ndi;
    // The subkey is there to show that a device is copied with its subkeys: the create test opens
    // NDi in the copy.
    EXPECT_EQ(key.CreateSubKey("NDi", RegAccess::ReadWrite, ndi), RegStatus::Ok);
    SetSz(ndi, "OpenConnection", "NO");
    return key;
  }

  // withNdi adds the subkey into which the update writes the Diagnosis value and which a deletion
  // has to remove along with its key.
  RegKey Configured(const std::string& name, const std::string& id, bool withNdi = false) {
    RegKey key;
    EXPECT_EQ(RegKey::Create(RegRoot::LocalMachine, std::string(kLogDevicesKey) + "\\" + name, RegAccess::ReadWrite,
                             key),
              RegStatus::Ok);
    createdKeys_.push_back(name);
    SetSz(key, "DeviceID", id);
    if (withNdi) {
      RegKey ndi;
      EXPECT_EQ(key.CreateSubKey("Ndi", RegAccess::ReadWrite, ndi), RegStatus::Ok);
    }
    return key;
  }

  // The status of the open is dropped on purpose: for a missing key the caller gets a RegKey that
  // is not open and checks IsOpen().
  static RegKey OpenConfigured(const std::string& name) {
    RegKey key;
    RegKey::Open(RegRoot::LocalMachine, std::string(kLogDevicesKey) + "\\" + name, RegAccess::Read, key);
    return key;
  }

  // Static because gtest builds a new fixture object for each test; the count must go on so that
  // two tests of one process get different ids.
  static inline int counter_ = 0;
  std::string deviceId_;
  std::vector<std::string> defaultKeys_;
};

TEST_F(Bookkeeping, RegistrationStringsLoadOncePerType) {
  EXPECT_EQ(OrvixPlexonInitRegVars(10), -1);
  EXPECT_EQ(OrvixPlexonInitRegVars(0), -1);
  EXPECT_EQ(LoadedRegType(), 0);
  ASSERT_EQ(OrvixPlexonInitRegVars(2), 0);
  EXPECT_EQ(RegVar(kSlotDeviceId), "*SIEQZ02");
  EXPECT_EQ(RegVar(kSlotAlias), "Zuvalon-PLEXON PRO Family");
  EXPECT_EQ(RegVar(3), "");  // "?" becomes empty ...
  EXPECT_EQ(RegVar(10), "?");  // ... except in the slots taken as they are
  EXPECT_EQ(RegVar(kSlotPpiLogDevice), "Zuvalon PRO Family(PPI)");
  // Loading a type also hands the text of slot 15 (1050 + 15 = 1065) to the page services.
  EXPECT_EQ(GetPageServices().stationMapLogDevice, "Zuvalon PRO Family(PROFIBUS)");
  const EntryPoints e = RegEntryPoints();
  EXPECT_EQ(e.installer, "QZPlexon02X.dll,OrvixPlexonZVProInstall");
  EXPECT_EQ(e.uninstaller, "QZPlexon02X.dll,OrvixPlexonZVProDeinstall");
  EXPECT_EQ(e.propertySheet, "QZPlexon02X.dll,OrvixPlexonZVProSettings");
  EXPECT_EQ(e.diagnosis, "QZPlexon02X.dll,OrvixPlexonZVProDiag");
  EXPECT_EQ(e.layer4Driver, "QZPlexon02L4.dll");

  // With the text changed, a second load of type 2 would be visible in slot kSlotDeviceId. The
  // result is -1 and the old text stays.
  texts_[1050] = "changed";
  EXPECT_EQ(OrvixPlexonInitRegVars(2), -1);
  EXPECT_EQ(RegVar(kSlotDeviceId), "*SIEQZ02");
  EXPECT_EQ(OrvixPlexonInitRegVars(10), -1);
  EXPECT_EQ(LoadedRegType(), 2);
}

TEST_F(Bookkeeping, TypesWithoutSomeDefaultDevices) {
  // Each text carries its own id, so a slot shows where it came from: "soft 1164" is 1150 + 14.
  // The blocks starting at 1150, 1400 and 1250 belong to types 4, 9 and 6.
  for (std::uint32_t id = 1150; id < 1150 + kRegVarSlots; ++id) texts_[id] = "soft " + std::to_string(id);
  for (std::uint32_t id = 1400; id < 1400 + kRegVarSlots; ++id) texts_[id] = "saia " + std::to_string(id);
  for (std::uint32_t id = 1250; id < 1250 + kRegVarSlots; ++id) texts_[id] = "tsie " + std::to_string(id);
  ASSERT_EQ(OrvixPlexonInitRegVars(4), 0);
  // The texts for slots 13 and 17 exist, so an empty result means that loading type 4 cleared
  // them.
  EXPECT_EQ(RegVar(13), "");
  EXPECT_EQ(RegVar(17), "");
  EXPECT_EQ(RegVar(14), "soft 1164");
  EXPECT_EQ(RegVar(15), "soft 1165");
  EXPECT_EQ(RegEntryPoints().diagnosis, "");
  // Another type may replace the loaded one; only loading the same type again is refused.
  ASSERT_EQ(OrvixPlexonInitRegVars(9), 0);
  EXPECT_EQ(RegVar(14), "saia 1414");
  for (std::size_t k : {13, 15, 16, 22, 30, 36}) EXPECT_EQ(RegVar(k), "") << k;
  ASSERT_EQ(OrvixPlexonInitRegVars(6), 0);  // the fixture's OS is 64-bit
  // Type 6 gets ".TCPIP.1" appended to its text 1250 + 15, and the page services receive the
  // extended name.
  EXPECT_EQ(RegVar(15), "tsie 1265.TCPIP.1");
  EXPECT_EQ(GetPageServices().stationMapLogDevice, "tsie 1265.TCPIP.1");
}

// Four templates cover the cases: PPI and L2 are missing and get copied, MPI is already configured
// and stays, and the last one has a foreign device id.
TEST_F(Bookkeeping, CreateCopiesOnlyTheMissingDefaultDevices) {
  ASSERT_EQ(OrvixPlexonInitRegVars(2), 0);
  const std::string base = logDevice_;
  DefaultDevice(base + " (PPI)", deviceId_);
  DefaultDevice(base + " (MPI)", deviceId_);
  DefaultDevice(base + " (L2)", deviceId_);
  DefaultDevice(base + " (other)", deviceId_ + "x");
  Configured(base + " (MPI)", "kept");
  // Keys that the call creates, or might create by mistake, are listed beforehand so that they are
  // cleaned up even if a check ends the test early.
  createdKeys_.push_back(base + " (PPI)");
  createdKeys_.push_back(base + " (L2)");
  createdKeys_.push_back(base + " (other)");

  EXPECT_EQ(CreateLogDevices(deviceId_.c_str()), 1);
  for (const char* cp : {" (PPI)", " (L2)"}) {
    const RegKey key = OpenConfigured(base + cp);
    ASSERT_TRUE(key.IsOpen()) << cp;
    EXPECT_EQ(GetSz(key, "DeviceID"), deviceId_);
    EXPECT_EQ(GetSz(key, "CP_TYPE"), "MPI");
    // DeviceID and CP_TYPE come from the template; HardwareID, LogdeviceName and Unit are filled
    // from the loaded registration strings.
    EXPECT_EQ(GetSz(key, "HardwareID"), "*SIEQZ02");
    EXPECT_EQ(GetSz(key, "LogdeviceName"), "Zuvalon-PLEXON PRO Family");
    EXPECT_EQ(GetSz(key, "Unit"), "QZPlexon02L4.dll");
    RegKey ndi;
    EXPECT_EQ(key.OpenSubKey("NDi", RegAccess::Read, ndi), RegStatus::Ok);
  }
  EXPECT_EQ(GetSz(OpenConfigured(base + " (MPI)"), "DeviceID"), "kept");
  EXPECT_FALSE(OpenConfigured(base + " (other)").IsOpen());
}

TEST_F(Bookkeeping, UpdateRenamesTheFormerIdAndRefreshesTheCurrentOne) {
  ASSERT_EQ(OrvixPlexonInitRegVars(2), 0);
  const std::string former = deviceId_ + "old";
  {
    RegKey old = Configured(logDevice_ + " old", former);
    SetSz(old, "Unit", "Old.dll");
  }
  Configured(logDevice_ + " current", deviceId_, true);
  Configured(logDevice_ + " foreign", deviceId_ + "foreign");
  EXPECT_EQ(UpdateLogDevice(2, deviceId_.c_str(), former.c_str()), 1);

  const RegKey old = OpenConfigured(logDevice_ + " old");
  EXPECT_EQ(GetSz(old, "DeviceID"), deviceId_);
  EXPECT_EQ(GetSz(old, "Unit"), "0000");
  // A renamed device gets the new id and the Unit "0000" but no HardwareID in the same call; only
  // the device that already had the current id is refreshed.
  EXPECT_EQ(GetSz(old, "HardwareID"), std::nullopt);
  const RegKey current = OpenConfigured(logDevice_ + " current");
  EXPECT_EQ(GetSz(current, "HardwareID"), "*SIEQZ02");
  EXPECT_EQ(GetSz(current, "LogdeviceName"), "Zuvalon-PLEXON PRO Family");
  RegKey ndi;
  ASSERT_EQ(current.OpenSubKey("Ndi", RegAccess::Read, ndi), RegStatus::Ok);
  EXPECT_EQ(GetSz(ndi, "Diagnosis"), RegEntryPoints().diagnosis);
  const RegKey foreign = OpenConfigured(logDevice_ + " foreign");
  EXPECT_EQ(GetSz(foreign, "HardwareID"), std::nullopt);
}

// The traces report what the registry answered: the name room the default
// devices' longest key needs, and the status of a value that cannot be read.
TEST_F(Bookkeeping, TracesReportTheQueriedLengthAndTheRegistryStatus) {
  ASSERT_EQ(OrvixPlexonInitRegVars(2), 0);
  // Longer than any other test's key, so that it is the longest one.
  const std::string longName = logDevice_ + " " + std::string(200 - logDevice_.size() - 1, 'l');
  // The name has exactly 200 characters. The foreign id keeps it from being copied, yet its length
  // still counts for the traced maximum.
  DefaultDevice(longName, deviceId_ + "x");
  {
    const RegKey key = Configured(logDevice_ + " without id", deviceId_);
    ASSERT_EQ(key.DeleteValue("DeviceID"), RegStatus::Ok);
  }
  testkit::TraceCapture trace;
  ASSERT_TRUE(trace.On());
  // Capturing began after the setup, so the lines come from these two calls. Both return 1
  // although one device has no readable DeviceID.
  EXPECT_EQ(CreateLogDevices(deviceId_.c_str()), 1);
  EXPECT_EQ(UpdateLogDevice(2, deviceId_.c_str(), ""), 1);
  const std::vector<std::string> lines = trace.Lines();
  // Compares whole lines, so a changed number or extra text in a message fails the test.
  const auto has = [&](const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  };
  EXPECT_TRUE(has("CreateLogDevices: Maximale Schlüssellänge " + std::to_string(200 + 8)));
  EXPECT_TRUE(has(std::string("UpdateLogDevice: FEHLER Wert ") + kLogDevicesKey + "\\" + logDevice_ +
                  " without id\\DeviceID konnte nicht gelesen werden (" +
                  std::to_string(static_cast<long>(RegStatus::NotFound)) + ")!"));
}

// If keys are deleted while counting up an index, b moves to a's place and is passed over. Device
// d behind the foreign c shows that the walk goes on after a key that stays.
TEST_F(Bookkeeping, DeleteRemovesAdjacentMatchesWithoutSkipping) {
  // Adjacent in the registry's order (by name); a subkey goes with its key.
  Configured(logDevice_ + " a", deviceId_, true);
  Configured(logDevice_ + " b", deviceId_);
  Configured(logDevice_ + " c", deviceId_ + "other");
  Configured(logDevice_ + " d", deviceId_);
  EXPECT_EQ(DeleteLogDevices(deviceId_.c_str()), 1);
  EXPECT_FALSE(OpenConfigured(logDevice_ + " a").IsOpen());
  EXPECT_FALSE(OpenConfigured(logDevice_ + " b").IsOpen());
  EXPECT_TRUE(OpenConfigured(logDevice_ + " c").IsOpen());
  EXPECT_FALSE(OpenConfigured(logDevice_ + " d").IsOpen());
}

// A device that cannot be deleted makes the result 0 (Deinstall then keeps
// the type's registration); the other matches still go.
TEST_F(Bookkeeping, DeleteReportsADeviceThatStays) {
  Configured(logDevice_ + " a", deviceId_);
  Configured(logDevice_ + " b", deviceId_);
  // Armed only after both devices exist, so that the failure hits the deletion and not the setup.
  // It strikes once: a, the first by name, stays and b is still deleted.
  if (!platform::SetRegistryWriteFailureForTest(0)) GTEST_SKIP() << "this registry cannot be made to fail";
  EXPECT_EQ(DeleteLogDevices(deviceId_.c_str()), 0);
  EXPECT_TRUE(OpenConfigured(logDevice_ + " a").IsOpen());
  EXPECT_FALSE(OpenConfigured(logDevice_ + " b").IsOpen());
}

}  // namespace
