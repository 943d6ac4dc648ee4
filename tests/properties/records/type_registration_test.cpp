// Registration of the interface types: the trees that Create writes on both
// sides of Windows 7 against golden tables, the older registration replaced,
// the roll-back, Delete, Install and Deinstall, the 64-bit returns and the
// refusal of registration texts that cannot be key names. Natively against
// the registry stand-in (with its write-failure injection); under wine
// against the prefix's registry, read back through the Win32 calls.
#include "properties/records/type_registration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "properties/records/log_devices.h"
#include "properties/records/reg_vars.h"
#include "properties/records/set_init_data.h"
#include "records_fixture.h"
#include "registry_tree.h"
#include "standins/pgpc/pgpc.h"
#include "tests/support/trace_capture.h"

namespace {

using namespace records;
using recordstest::KeyValues;
using recordstest::RegTree;
using recordstest::kHklmDefaults;
using recordstest::kHklmDeviceIds;
using recordstest::kHklmDlls;
using recordstest::kHklmLogDevices;
using recordstest::kHklmServices;

// The fixture hands this to the page services as the module's base name; the commands expected in
// the registry begin with it.
const std::string kBase = "QZPlexon03";
const std::string kDriver = "QZPlexon03L4.dll";

// Major version in the high byte, minor in the low one: 5.1 is Windows XP, 6.1 is Windows 7. The
// registration writes a different tree from 6.1 on.
constexpr std::uint32_t kXp = 0x501;
constexpr std::uint32_t kWin7 = 0x601;

// The type table of the registration, written out by hand from its rules.
enum class Diag { None, Command, Empty };
// What one type is expected to write and delete. Expected() builds the golden tree from it, so a
// wrong flag here shows as a difference in the whole tree. The rows are filled by position.
struct SpecRow {
  std::uint32_t type;
  const char* word;
  // Which default devices the type has. Their names are the texts of slots 13, 14 and 15, in this
  // order.
  bool ppi, mpi, dp;
  bool replacesOlder;   // the older id's key is deleted
  bool updatesDevices;  // logical devices of the older id are rewritten
  bool subnetType;
  // Command expects a Diagnosis value with the Diag command, Empty a value that is there but
  // empty, None no value at all.
  Diag diagnosis;
  bool defLogDevice;
  bool subdevices;
  // With it the DLLs key has values and a subkey 0000\Ndi; without it the key is bare. Both apply
  // from Windows 7 on.
  bool fullDlls;
  bool dllsDeleted;
  bool on64;
  // How the trace line of a refused Create or Delete ends on a 64-bit system. The wording differs
  // between the types. Both are empty for the type that is not refused.
  const char* create64;
  const char* delete64;
};
const SpecRow kRows[] = {
    {1, "ZV", true, true, true, false, false, false, Diag::None, false, false, false, false, false,
     "beendet (64-Bit OS)", "beendet (64-Bit OS)"},
    {2, "ZVPro", true, true, true, true, true, true, Diag::Command, false, true, true, true, false,
     "beendet 64-Bit OS", "64-Bit OS"},
    {3, "ZVUsb", true, true, true, true, true, true, Diag::Command, false, true, true, true, false,
     "beendet (64-Bit OS)", "beendet (64-Bit OS)"},
    {4, "Tvx", false, true, true, true, true, true, Diag::None, false, true, true, true, false,
     "beendet (64-Bit OS)", "beendet (64-Bit OS)"},
    {5, "PrB", true, true, true, false, true, true, Diag::None, true, true, false, true, true, "", ""},
    {8, "TRL", false, true, true, true, true, true, Diag::Empty, false, true, true, true, false,
     "beendet 64-Bit OS", "64-Bit OS"},
    {9, "Saia", false, true, false, true, true, true, Diag::Empty, false, true, true, true, false,
     "beendet 64-Bit OS", "64-Bit OS"},
};

// Each type owns a block of 50 text ids. Type 3 starts at 1100, so its slot 8 is id 1108.
std::uint32_t First(std::uint32_t type) { return 1000 + 50 * (type - 1); }

// Gives each type of kRows its own set of texts, runs the exported operations and reads the
// registry back with the helpers of registry_tree.h. Dump() collects what is there, Expected()
// builds what should be there, and Clean() removes whatever the type's texts can name.
class Registration : public recordstest::RecordsTest {
 public:
  void SetUp() override {
    RecordsTest::SetUp();
    // The registration keeps the texts it has loaded. Without this reset a test would go on with
    // those of the test before.
    ResetRegVarsForTest();
    // Read, changed and set again, so that whatever the base fixture put into the services stays
    // as it was.
    PageServices s = GetPageServices();
    s.moduleBaseName = kBase;
    SetPageServices(s);
    std::string error;
    // The parent keys have to exist first; a registration without the default devices' key fails,
    // as one of the tests below shows.
    ASSERT_TRUE(pgpc::CreateRegistrationKeys(&error)) << error;
    for (const SpecRow& row : kRows) SetTexts(row);
  }
  void TearDown() override {
    // Comes first: with a pending write failure the clean-up itself could fail and leave keys for
    // the next test.
    platform::SetRegistryWriteFailureForTest(-1);
    for (const SpecRow& row : kRows) Clean(row);
    ResetRegVarsForTest();
    RecordsTest::TearDown();
  }

  // Each slot a text of its own ("ZVUsb+4"); the unused descriptions "?".
  void SetTexts(const SpecRow& row) {
    for (std::uint32_t k = 0; k < kRegVarSlots; ++k) {
      // The slots that would give further description values. "?" keeps such a value from being
      // written, which is why Expected() has no DescTextC or later.
      const bool unused = (k >= 5 && k <= 9) || (k >= 18 && k <= 22) || (k >= 25 && k <= 29) || k >= 32;
      texts_[First(row.type) + k] = unused ? "?" : Text(row, k);
    }
  }
  // The text names its own slot, so a value taken from the wrong slot shows in the comparison. The
  // tests rebuild a text from row and slot and do not look it up in texts_, which some of them
  // change.
  static std::string Text(const SpecRow& row, std::uint32_t slot) {
    return std::string(row.word) + "+" + std::to_string(slot);
  }
  static std::string Id(const SpecRow& row) { return Text(row, 0); }
  static std::string Service(const SpecRow& row) { return Text(row, 11); }
  // The names in the order PPI, MPI, DP, without those the type does not have.
  static std::vector<std::string> Devices(const SpecRow& row) {
    std::vector<std::string> d;
    if (row.ppi) d.push_back(Text(row, 13));
    if (row.mpi) d.push_back(Text(row, 14));
    if (row.dp) d.push_back(Text(row, 15));
    return d;
  }
  std::string Command(const SpecRow& row, const char* operation) const {
    // For type 3 and "Diag" this gives "QZPlexon03X.dll,OrvixPlexonZVUsbDiag": library, comma,
    // exported function.
    return kBase + "X.dll,OrvixPlexon" + row.word + operation;
  }

  // Every key the type's texts can name, and the values of the parents.
  RegTree Dump(const SpecRow& row) const {
    RegTree tree;
    // A value written into a parent by mistake, say through an empty key name, appears here.
    // Parents without values are left out, so they need no entry in the golden tree.
    for (const std::string& parent : {kHklmDeviceIds, kHklmDefaults, kHklmDlls, kHklmLogDevices, kHklmServices}) {
      const KeyValues own = recordstest::OwnValues(parent);
      if (!own.empty()) tree[parent] = own;
    }
    // Keys that do not exist add nothing, so the dump of an unregistered type is empty.
    recordstest::DumpKey(kHklmDeviceIds + "\\" + Id(row), tree);
    recordstest::DumpKey(kHklmDeviceIds + "\\" + Text(row, 1), tree);
    recordstest::DumpKey(kHklmDlls + "\\" + Id(row), tree);
    recordstest::DumpKey(kHklmServices + "\\" + Service(row), tree);
    // All three names, whether or not the type has the device, so that a device written by mistake
    // is seen.
    for (std::uint32_t slot : {13u, 14u, 15u}) {
      recordstest::DumpKey(kHklmDefaults + "\\" + Text(row, slot), tree);
      recordstest::DumpKey(kHklmLogDevices + "\\" + Text(row, slot), tree);
    }
    return tree;
  }

  // The golden tree of a Create, from the tables of the registration.
  RegTree Expected(const SpecRow& row, std::uint32_t version) const {
    // Built in the order in which later parts need earlier ones: the DeviceID key, then the
    // default devices, then from Windows 7 on the logical devices as copies of those, and last the
    // DLLs key.
    RegTree t;
    const std::string id = Id(row);
    const std::string key = kHklmDeviceIds + "\\" + id;
    if (version < kWin7) {
      t[key] = {{"Alias", Text(row, 2)},
                {"Class", "Sinec"},
                {"CP_TYPE", "MPI"},
                {"Installer", Command(row, "Install")},
                {"Deinstaller", Command(row, "Deinstall")},
                {"DescText", Text(row, 4)},
                {"DescTextA", Text(row, 3)},
                {"DescTextB", Text(row, 4)},
                {"HardwareID", Text(row, 10)},
                {"NT_Adapter", Text(row, 11)},
                {"NT_PrimaryDriver", Text(row, 12)},
                {"StillInstallable", "YES"}};
    } else {
      // From Windows 7 on the hardware id is the device id itself and the driver is named
      // directly. The Installer and Deinstaller commands, the language variants of DescText and
      // the NT_Adapter value are no longer written.
      t[key] = {{"Alias", Text(row, 2)},  {"Class", "Sinec"},          {"CP_TYPE", "L2"},
                {"IsDll", "YES"},          {"DescText", Text(row, 4)},  {"HardwareID", id},
                {"NT_PrimaryDriver", kDriver}, {"StillInstallable", "NO"}};
    }
    // An unnamed value holding an empty text. That differs from {}, used further down, which is a
    // key without values.
    t[key + "\\NT_Adapter"] = {{"", ""}};
    t[key + "\\NT_Adapter\\Ndi"] = {{"", ""}};
    t[key + "\\Params"] = {{"", ""}};
    t[key + "\\Params\\Unit"] = {{"min", "0"}, {"max", "1"}, {"Type", "string"}};
    t[key + "\\Params\\L4_TIMEOUT"] = {{"default", "2"}, {"Type", "enum"}};
    t[key + "\\Params\\L4_TIMEOUT\\enum"] = {{"0", "18/1 s"},   {"1", "90/5 s"},   {"2", "181/10 s"},
                                             {"3", "362/20 s"}, {"4", "545/30 s"}, {"5", "1090/60 s"}};
    struct Dev {
      bool has;
      std::uint32_t name, german, english;
      const char *cp, *subnet;
    };
    // Name, German and English text slot, then CP type and subnet. PPI has no subnet type, so the
    // null keeps SUBNET_TYP out of its key.
    const Dev devs[] = {{row.ppi, 13, 16, 17, "PPI", nullptr},
                        {row.mpi, 14, 23, 24, "MPI", "MPI"},
                        {row.dp, 15, 30, 31, "L2", "DP"}};
    for (const Dev& d : devs) {
      if (!d.has) continue;
      const std::string name = Text(row, d.name);
      const std::string dk = kHklmDefaults + "\\" + name;
      t[dk] = {{"Type", std::to_string(row.type)}, {"CP_TYPE", d.cp},         {"DeviceID", id},
               {"L4_PROTOCOL", "S7"},              {"L4DRIVER", kDriver},      {"LOC_SUBNET_NB", "0"}};
      if (row.subnetType && d.subnet != nullptr) t[dk]["SUBNET_TYP"] = d.subnet;
      const std::string en = Text(row, d.english);
      const std::string de = Text(row, d.german);
      // The A variants carry the German text; the B variants and the plain names carry the English
      // one.
      t[dk + "\\NDi"] = {{"DescDefault", en}, {"DescDefaultA", de},    {"DescDefaultB", en},
                         {"DescText", en},    {"DescTextA", de},       {"DescTextB", en},
                         {"DisableCopy", "YES"}, {"enable_delete", "NO"}, {"PropSheet", Command(row, "Settings")}};
      if (row.diagnosis == Diag::Command) t[dk + "\\NDi"]["Diagnosis"] = Command(row, "Diag");
      if (row.diagnosis == Diag::Empty) t[dk + "\\NDi"]["Diagnosis"] = "";
      if (row.defLogDevice) t[dk + "\\NDi"]["DefLogDevice"] = name;
      // Only the PROFIBUS device passes both conditions and gets the FLC key below SUBDEVICES.
      if (row.subdevices && d.subnet != nullptr && std::string(d.cp) == "L2") {
        t[dk + "\\SUBDEVICES"] = {};
        t[dk + "\\SUBDEVICES\\FLC"] = {{"L4DRIVER", kDriver}};
      }
      if (version >= kWin7) {
        // The logical device, copied from the default one.
        for (const auto& [path, values] : RegTree(t)) {
          // Matches the device's key and all below it. For the key itself the rest of the path is
          // empty and gives the logical device; "\NDi" lands below that.
          if (path.compare(0, dk.size(), dk) != 0) continue;
          t[kHklmLogDevices + "\\" + name + path.substr(dk.size())] = values;
        }
        // These three are set after the copying, as they belong to the logical device alone and
        // are missing from the default one.
        KeyValues& copy = t[kHklmLogDevices + "\\" + name];
        copy["HardwareID"] = id;
        copy["LogdeviceName"] = Text(row, 2);
        copy["Unit"] = kDriver;
      }
    }
    if (version >= kWin7) {
      const std::string dll = kHklmDlls + "\\" + id;
      t[dll] = {};
      // Otherwise the entry stays an empty key, which the tree still has to show.
      if (row.fullDlls) {
        t[dll] = {{"Alias", Text(row, 2)}, {"Class", "Sinec"}, {"CP_TYPE", "L2"}};
        t[dll + "\\0000"] = {};
        t[dll + "\\0000\\Ndi"] = {{"BoardMap", "1"}};
      }
    }
    return t;
  }

  // The PRO family stores the default bus record in its logical devices:
  // checked here, then left out of the comparison with the golden tree.
  static void TakeBusRecords(const SpecRow& row, RegTree& tree) {
    for (const std::string& name : Devices(row)) {
      const std::string key = kHklmLogDevices + "\\" + name;
      // The operator[] adds an empty key when the device is missing. The check then fails on the
      // empty text, and the extra key also shows in the comparison that follows.
      EXPECT_EQ(tree[key]["MultiMasterNetwork"], "YES") << key;
      EXPECT_EQ(tree[key]["L4_Force_Dpt"], "YES") << key;
      EXPECT_EQ(tree[key]["TS_ADR"], "0") << key;
      for (auto it = tree.begin(); it != tree.end();) {
        const bool below = it->first.compare(0, key.size() + 1, key + "\\") == 0;
        // True just for a Stations key directly below the device: the search starts where the
        // device's name ends and must hit right there. Entries further down have the same
        // beginning and go too.
        if (below && it->first.find("\\Stations", key.size()) == key.size()) {
          it = tree.erase(it);
        } else {
          ++it;
        }
      }
      // Only these names are taken out. Any other value the bus record left in the key stays and
      // fails the comparison.
      for (const char* v : {"UseDevPara", "SOFT_ENTRY", "TS_ADR", "L4_TIMEOUT", "Baudrate", "HIGHEST_ADR",
                            "Busparam", "Tslot", "MaxTsdr", "MinTsdr", "Tset", "Tqui", "tgap", "Retries", "TTR",
                            "MultiMasterNetwork", "L4_Force_Dpt", "UseNoAdvProt", "BoardNo"}) {
        tree[key].erase(v);
      }
    }
  }

  // The version goes in as a function and the 64-bit flag as a number, so a test can play any
  // system regardless of the one it runs on. The window handle comes back in the trace test.
  void Create(const SpecRow& row, std::uint32_t version, std::uint32_t is64 = 0, const char* cmdLine = "") {
    ExportCall call;
    call.window = 0x1234;
    call.cmdLine = cmdLine;
    CreateInterfaceType(row.type, call, is64, [version] { return version; });
  }
  void Delete(const SpecRow& row, std::uint32_t is64 = 0) { DeleteInterfaceType(row.type, ExportCall{}, is64); }

  static void DeleteTree(const std::string& parent, const std::string& name) {
    DeleteRegKeyTree(platform::RegRoot::LocalMachine, parent.c_str(), name.c_str());
  }
  // Also covers the older id and device names the type does not have, since some tests create keys
  // under them. Names that are missing already do no harm.
  void Clean(const SpecRow& row) {
    DeleteTree(kHklmDeviceIds, Id(row));
    DeleteTree(kHklmDeviceIds, Text(row, 1));
    DeleteTree(kHklmDlls, Id(row));
    DeleteTree(kHklmServices, Service(row));
    for (std::uint32_t slot : {13u, 14u, 15u}) {
      DeleteTree(kHklmDefaults, Text(row, slot));
      DeleteTree(kHklmLogDevices, Text(row, slot));
    }
  }

  // The type must have a row in kRows; 6 and 7 have none. The result of the search is not checked.
  static const SpecRow& Row(std::uint32_t type) {
    return *std::find_if(std::begin(kRows), std::end(kRows), [type](const SpecRow& r) { return r.type == type; });
  }

  // Compares whole lines, so a text that merely contains the expected one does not count.
  static bool HasLine(const testkit::TraceCapture& trace, const std::string& text) {
    const auto lines = trace.Lines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
};

// For each type and version: Create gives the golden tree, a second Create over it changes
// nothing, and Delete leaves nothing but the one exception named below.
TEST_F(Registration, EveryTypeWritesTheGoldenTreeAtBothVersionsAndAgainTheSame) {
  for (const SpecRow& row : kRows) {
    for (std::uint32_t version : {kXp, kWin7}) {
      SCOPED_TRACE(std::string(row.word) + " version " + std::to_string(version));
      Create(row, version);
      RegTree tree = Dump(row);
      // Only this type stores the bus record, and only where Create also makes logical devices,
      // from Windows 7 on.
      if (row.type == wire::kTypeZVPro && version >= kWin7) TakeBusRecords(row, tree);
      EXPECT_EQ(tree, Expected(row, version));
      Create(row, version);
      RegTree again = Dump(row);
      if (row.type == wire::kTypeZVPro && version >= kWin7) TakeBusRecords(row, again);
      EXPECT_EQ(again, tree);

      // The lite adapter's Delete leaves its DLL entry.
      Delete(row);
      RegTree left;
      // The entry left behind is the bare DLLs key, which exists from Windows 7 on.
      if (!row.dllsDeleted && version >= kWin7) left[kHklmDlls + "\\" + Id(row)] = {};
      EXPECT_EQ(Dump(row), left);
      Clean(row);
    }
  }
}

TEST_F(Registration, SeventhDescriptionTakesDescTextJ) {
  const SpecRow& row = Row(wire::kTypeZVUsb);
  // Slot 5 gives DescTextC, while slot 8 gives DescTextJ. Slot 6 still holds "?", so DescTextD
  // must not appear.
  texts_[First(3) + 5] = "c";
  texts_[First(3) + 8] = "sixth";
  Create(row, kXp);
  KeyValues values = recordstest::OwnValues(kHklmDeviceIds + "\\" + Id(row));
  EXPECT_EQ(values["DescTextC"], "c");
  EXPECT_EQ(values["DescTextJ"], "sixth");
  EXPECT_EQ(values.count("DescTextD"), 0u);
  Clean(row);

  // Needed so that the next Create loads the changed text instead of the ones it already has.
  ResetRegVarsForTest();
  // Slot 8 still holds "sixth" and goes to the same value name, so this also shows that slot 9
  // wins when both are set.
  texts_[First(3) + 9] = "seventh";
  Create(row, kXp);
  EXPECT_EQ(recordstest::OwnValues(kHklmDeviceIds + "\\" + Id(row))["DescTextJ"], "seventh");
}

// The older registration's key goes (not for the board, which keeps it);
// logical devices that name the older id are renamed, those of the id get
// this registration's values.
TEST_F(Registration, OlderRegistrationReplaced) {
  // One type that deletes the older id's key and one that keeps it; both update the logical
  // devices.
  for (std::uint32_t type : {wire::kTypeZVUsb, wire::kTypePrB}) {
    const SpecRow& row = Row(type);
    SCOPED_TRACE(row.word);
    const std::string older = Text(row, 1);
    platform::RegKey key;
    // The older key gets a subkey, so replacing it means deleting a tree and not a single key.
    ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, kHklmDeviceIds + "\\" + older + "\\Params",
                                       platform::RegAccess::ReadWrite, key),
              platform::RegStatus::Ok);
    key.Close();
    const std::string renamed = std::string("ZuvTest older ") + row.word;
    const std::string current = std::string("ZuvTest current ") + row.word;
    {
      // The block ends the life of the key objects before Create works on the same keys.
      auto k = CreateLogDeviceKey(renamed, type, "MPI");
      SetSz(k, "DeviceID", older);
      SetSz(k, "Unit", "old.dll");
      auto c = CreateLogDeviceKey(current, type, "MPI");
      SetSz(c, "DeviceID", Id(row));
      platform::RegKey ndi;
      ASSERT_EQ(c.CreateSubKey("Ndi", platform::RegAccess::ReadWrite, ndi), platform::RegStatus::Ok);
    }
    Create(row, kXp);
    EXPECT_EQ(recordstest::KeyExists(kHklmDeviceIds + "\\" + older), !row.replacesOlder);
    const KeyValues r = recordstest::OwnValues(kHklmLogDevices + "\\" + renamed);
    EXPECT_EQ(r.at("DeviceID"), Id(row));
    // The renamed device loses its former "old.dll" for "0000", while the device that already had
    // the id gets the driver's name.
    EXPECT_EQ(r.at("Unit"), "0000");
    const KeyValues c = recordstest::OwnValues(kHklmLogDevices + "\\" + current);
    EXPECT_EQ(c.at("HardwareID"), Id(row));
    EXPECT_EQ(c.at("LogdeviceName"), Text(row, 2));
    EXPECT_EQ(c.at("Unit"), kDriver);
    const KeyValues ndi = recordstest::OwnValues(kHklmLogDevices + "\\" + current + "\\Ndi");
    // The Ndi key was made empty above, so a Diagnosis value in it can only come from Create. The
    // board's type has none and must not add one.
    if (type == wire::kTypeZVUsb) {
      EXPECT_EQ(ndi.at("Diagnosis"), Command(row, "Diag"));
    } else {
      EXPECT_EQ(ndi.count("Diagnosis"), 0u);
    }
  }
}

#if !defined(_WIN32)
// Natively only: it removes a key that other tests of the prefix share.
TEST_F(Registration, NoDefaultDevicesKeyLeavesNoKeyOfTheDeviceId) {
  const SpecRow& row = Row(wire::kTypeZVUsb);
  // Moved away for this test, put back by the fixture's clean-up of keys.
  DeleteTree("Software\\SIEMENS\\SINEC\\DefDevices", "DefaultLogDevices");
  // Begins after the removal, so that it records the lines of this Create.
  testkit::TraceCapture trace;
  Create(row, kWin7);
  // DeviceID and DLLs are both empty for this id, although the failure lies with the default
  // devices: a registration must not stay behind in part.
  EXPECT_FALSE(recordstest::KeyExists(kHklmDeviceIds + "\\" + Id(row)));
  EXPECT_FALSE(recordstest::KeyExists(kHklmDlls + "\\" + Id(row)));
  EXPECT_TRUE(HasLine(trace, "OrvixPlexonZVUsbCreate: FEHLER Schlüssel " + kHklmDefaults +
                                 " konnte nicht geöffnet werden!"));
  EXPECT_TRUE(HasLine(trace, "OrvixPlexonZVUsbCreate: beendet"));
  // Puts back the key this test removed, for the tests that follow in the same store.
  ASSERT_TRUE(pgpc::CreateRegistrationKeys());
}
#endif

// Only the devices a type has: the serial type its MPI device, the soft PLC
// its MPI and PROFIBUS devices, and no key of another name is touched.
TEST_F(Registration, TypesWriteAndDeleteOnlyTheirOwnDefaultDevices) {
  const SpecRow& saia = Row(wire::kTypeSaia);
  Create(saia, kXp);
  // The parent must have no values of its own; the devices belong in subkeys.
  EXPECT_EQ(recordstest::OwnValues(kHklmDefaults), KeyValues{});
  EXPECT_TRUE(recordstest::KeyExists(kHklmDefaults + "\\" + Text(saia, 14)));
  EXPECT_FALSE(recordstest::KeyExists(kHklmDefaults + "\\" + Text(saia, 13)));
  EXPECT_FALSE(recordstest::KeyExists(kHklmDefaults + "\\" + Text(saia, 15)));
#if !defined(_WIN32)
  // Natively the store is the test's own: the one key is all there is.
  platform::RegKey defaults;
  ASSERT_EQ(platform::RegKey::Open(platform::RegRoot::LocalMachine, kHklmDefaults, platform::RegAccess::Read,
                                   defaults),
            platform::RegStatus::Ok);
  std::string name;
  EXPECT_EQ(defaults.EnumSubKey(0, name), platform::RegStatus::Ok);
  EXPECT_EQ(name, Text(saia, 14));
  // Index 1 has to be past the end, which proves that the device found at index 0 is the only one.
  EXPECT_EQ(defaults.EnumSubKey(1, name), platform::RegStatus::NoMoreItems);
#endif

  const SpecRow& tvx = Row(wire::kTypeTvx);
  Create(tvx, kXp);
  // A key under the PPI name the type does not have stays.
  platform::RegKey ppi;
  // Planted by the test under slot 13, a text the type has although it has no PPI device. Delete
  // must go by the type's devices and not by the slots.
  ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, kHklmDefaults + "\\" + Text(tvx, 13),
                                     platform::RegAccess::ReadWrite, ppi),
            platform::RegStatus::Ok);
  ppi.Close();
  Delete(tvx);
  EXPECT_TRUE(recordstest::KeyExists(kHklmDefaults + "\\" + Text(tvx, 13)));
  EXPECT_FALSE(recordstest::KeyExists(kHklmDefaults + "\\" + Text(tvx, 14)));
  EXPECT_FALSE(recordstest::KeyExists(kHklmDefaults + "\\" + Text(tvx, 15)));
  EXPECT_FALSE(recordstest::KeyExists(kHklmDeviceIds + "\\" + Id(tvx)));
  // The other type's device, registered at the same time, outlives this Delete.
  EXPECT_TRUE(recordstest::KeyExists(kHklmDefaults + "\\" + Text(saia, 14)));
}

#if !defined(_WIN32)
// Natively only: it removes a key that other tests of the prefix share.
TEST_F(Registration, DeleteWhoseDeinstallFailsDeletesNothing) {
  const SpecRow& row = Row(wire::kTypeZVUsb);
  // Windows 7, so that logical devices exist as well and the tree to be kept is as large as it
  // gets.
  Create(row, kWin7);
  const RegTree before = Dump(row);
  // Without the logical devices' key Deinstall cannot walk them.
  DeleteTree("Software\\SIEMENS\\SINEC", "LogDevices");
  RegTree expected = before;
  // The test itself removed the LogDevices part, so it is taken out of the expectation; all the
  // rest must be unchanged.
  for (auto it = expected.begin(); it != expected.end();) {
    it = it->first.compare(0, kHklmLogDevices.size(), kHklmLogDevices) == 0 ? expected.erase(it) : std::next(it);
  }
  testkit::TraceCapture trace;
  Delete(row);
  EXPECT_EQ(Dump(row), expected);
  // The two lines show the order: Delete runs Deinstall first and gives up when that fails, before
  // it deletes a key.
  EXPECT_TRUE(HasLine(trace, "OrvixPlexonZVUsbDeinstall: FEHLER LogDevices konnten nicht gelöscht werden!"));
  EXPECT_TRUE(HasLine(trace, "OrvixPlexonZVUsbDelete: FEHLER Device ID (" + Id(row) + ") oder Klasse (" +
                                 Service(row) + ") konnte nicht gelöscht werden!"));
  ASSERT_TRUE(pgpc::CreateRegistrationKeys());
}
#endif

TEST_F(Registration, InstallWithAnotherTypesIdWritesNothing) {
  // The USB adapter's own texts of the English resource library.
  texts_[First(3)] = "*SIEQZ03";
  // Slot 11 names the service key, the one that must not appear below Services.
  texts_[First(3) + 11] = "QZPlexon03";
  testkit::TraceCapture trace;
  EXPECT_EQ(InstallInterfaceType(wire::kTypeZVUsb, "hw", "*SIEQZ02", "A", 0x10), 0);
  EXPECT_FALSE(recordstest::KeyExists(kHklmServices + "\\QZPlexon03"));
  EXPECT_TRUE(HasLine(trace, "OrvixPlexonZVUsbInstall: FEHLER DeviceID *SIEQZ03 erwartet, *SIEQZ02 erhalten"));
  EXPECT_TRUE(HasLine(trace, "OrvixPlexonZVUsbInstall: Mit 0 beendet"));
  // A null id is a mismatch too; the case of the id counts.
  EXPECT_EQ(InstallInterfaceType(wire::kTypeZVUsb, nullptr, nullptr, nullptr, 0), 0);
  // Differs from the expected id only in its case.
  EXPECT_EQ(InstallInterfaceType(wire::kTypeZVUsb, "", "*sieqz03", "", 0), 0);
  EXPECT_EQ(DeinstallInterfaceType(wire::kTypeZVUsb, nullptr, nullptr, nullptr, 0, nullptr), 0);
  EXPECT_FALSE(recordstest::KeyExists(kHklmServices + "\\QZPlexon03"));
  // The text between "(" and "anstatt" is empty: a null id is traced as an empty text.
  EXPECT_TRUE(HasLine(trace, "OrvixPlexonZVUsbDeinstall: FEHLER Falscher Schlüssel ( anstatt *SIEQZ03)!"));
}

TEST_F(Registration, InstallWritesTheServiceKeyAndDeinstallRemovesIt) {
  for (const SpecRow& row : kRows) {
    SCOPED_TRACE(row.word);
    // At the XP version Create writes no logical devices, so those found after Install were made
    // by Install.
    Create(row, kXp);  // the default devices that Install copies
    EXPECT_EQ(InstallInterfaceType(row.type, "hw", Id(row).c_str(), "A", 0), 1);
    RegTree services;
    recordstest::DumpKey(kHklmServices + "\\" + Service(row), services);
    const std::string svc = kHklmServices + "\\" + Service(row);
    // "dword:1" stands for a REG_DWORD and a plain "1" for a REG_SZ, so the comparison also checks
    // the types of the values.
    EXPECT_EQ(services, (RegTree{{svc, {}},
                                 {svc + "\\Enum", {{"Count", "dword:1"}, {"NextInstance", "dword:1"}}},
                                 {svc + "\\Ndi", {{"BoardMap", "1"}}}}));
    for (const std::string& name : Devices(row)) {
      EXPECT_EQ(recordstest::OwnValues(kHklmLogDevices + "\\" + name)["HardwareID"], Id(row)) << name;
    }
    EXPECT_EQ(DeinstallInterfaceType(row.type, "", Id(row).c_str(), "", 0, ""), 1);
    EXPECT_FALSE(recordstest::KeyExists(svc));
    // Deinstall takes the logical devices away together with the service key; the default devices
    // are not looked at here.
    for (const std::string& name : Devices(row)) {
      EXPECT_FALSE(recordstest::KeyExists(kHklmLogDevices + "\\" + name)) << name;
    }
    // With the service key gone already: still TRUE.
    EXPECT_EQ(DeinstallInterfaceType(row.type, "", Id(row).c_str(), "", 0, ""), 1);
  }
}

TEST_F(Registration, On64BitOsOnlyTheBoardRegisters) {
  for (const SpecRow& row : kRows) {
    SCOPED_TRACE(row.word);
    testkit::TraceCapture trace;
    Create(row, kWin7, 1);
    const std::string create = std::string("OrvixPlexon") + row.word + "Create: ";
    if (row.on64) {
      RegTree tree = Dump(row);
      // The one type that is not refused writes the same tree as on a 32-bit system.
      EXPECT_EQ(tree, Expected(row, kWin7));
      Delete(row, 1);
      // Unlike the lite adapter's Delete, the board's also removes the DLLs key, so nothing
      // remains.
      EXPECT_TRUE(Dump(row).empty());
      EXPECT_TRUE(HasLine(trace, create + "beendet"));
    } else {
      EXPECT_TRUE(Dump(row).empty());
      EXPECT_TRUE(HasLine(trace, create + row.create64));
      // Registered with the flag at 0, so that the refused Delete below has something it could
      // wrongly remove.
      Create(row, kXp);
      const RegTree written = Dump(row);
      Delete(row, 1);
      EXPECT_EQ(Dump(row), written);
      EXPECT_TRUE(HasLine(trace, std::string("OrvixPlexon") + row.word + "Delete: " + row.delete64));
      Clean(row);
    }
  }
}

// The lines name the export and carry device mask 1 << type; an outside
// text is an argument of the line, never its format.
TEST_F(Registration, TracesNameTheExportWithTheTypesDeviceMask) {
  // Type 8, so the mask is 1 << 8, shown as dev=00000100 in the raw lines.
  const SpecRow& row = Row(wire::kTypeTRL);
  testkit::TraceCapture trace;
  // Conversion characters as they might come from outside. The line must show them literally; used
  // as a format, %s and %n would reach for arguments that are not there.
  Create(row, kXp, 0, "%s%n%08X");
  EXPECT_TRUE(HasLine(trace, "OrvixPlexonTRLCreate: HWND=00001234, Instance=00000000, CmdLine=%s%n%08X CmdShow=0"));
  EXPECT_TRUE(HasLine(trace, "OrvixPlexonTRLCreateDefLogDevice: mit 1 beendet"));
  // The defaults key's handle as the registry gave it.
  int defaultKeyLines = 0;
  // Looks through the lines itself because the handle's value is not known beforehand; all that is
  // required is that it is not zero.
  for (const std::string& line : trace.Lines()) {
    if (line.rfind("OrvixPlexonTRLCreateDefLogDevice: hKeyDefLogDev=", 0) != 0) continue;
    ++defaultKeyLines;
    EXPECT_EQ(line.find("hKeyDefLogDev=00000000"), std::string::npos) << line;
  }
  // Without this count the loop would also pass if the line were never written.
  EXPECT_GT(defaultKeyLines, 0);
  for (const std::string& raw : trace.RawLines()) {
    // Lines from other sources carry masks of their own and are passed over.
    if (raw.find("| OrvixPlexonTRL") == std::string::npos) continue;
    EXPECT_NE(raw.find("dev=00000100 mod=00000001"), std::string::npos) << raw;
  }
}

// A text that becomes a key name and is empty or missing from the resource
// library: nothing is written or deleted.
TEST_F(Registration, TextsThatCannotBeKeyNamesChangeNothing) {
  const SpecRow& row = Row(wire::kTypeZVUsb);
  struct Case {
    std::uint32_t slot;
    const char* text;  // null: missing from the library
  };
  // Slot 0 is the device id, 11 the service, 13 and 15 are device names. Empty, missing and
  // containing a backslash are the ways in which a text fails as a key name.
  const Case cases[] = {{0, ""}, {0, nullptr}, {11, nullptr}, {11, ""}, {13, nullptr}, {15, "a\\b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("slot " + std::to_string(c.slot));
    // Registered with good texts first, so that the calls below find a full tree they must leave
    // alone.
    Create(row, kWin7);
    const RegTree registered = Dump(row);
    ResetRegVarsForTest();
    // Copied before the text is erased or replaced, and written back at the end of the round.
    const std::string kept = texts_[First(3) + c.slot];
    if (c.text == nullptr) {
      texts_.erase(First(3) + c.slot);
    } else {
      texts_[First(3) + c.slot] = c.text;
    }
    testkit::TraceCapture trace;
    Delete(row);
    // Id(row) is built from the row, not read from the spoiled texts, so the refusal comes from
    // the texts and not from a wrong id in the call.
    EXPECT_EQ(InstallInterfaceType(row.type, "", Id(row).c_str(), "", 0), 0);
    EXPECT_EQ(DeinstallInterfaceType(row.type, "", Id(row).c_str(), "", 0, ""), 0);
    EXPECT_EQ(Dump(row), registered);
    Clean(row);
    Create(row, kXp);
    EXPECT_TRUE(Dump(row).empty());
    // An empty key name joined to the parent's path would lead to the parent itself, and the id's
    // values would land there.
    EXPECT_EQ(recordstest::OwnValues(kHklmDeviceIds), KeyValues{});
    EXPECT_TRUE(HasLine(trace, "OrvixPlexonZVUsbCreate: FEHLER Registrierungstexte unvollständig, nichts geändert!"));
    texts_[First(3) + c.slot] = kept;
    // Makes the next round load the restored text.
    ResetRegVarsForTest();
  }
}

#if !defined(_WIN32)
// A write that fails at any point of a Create before its default devices
// are complete leaves nothing below DeviceID and DefaultLogDevices; later it
// leaves the whole tree (failures of the Windows 7 part are traced only).
TEST_F(Registration, FailedWriteAnywhereRollsBackOrCompletes) {
  const SpecRow& row = Row(wire::kTypeZVUsb);
  const RegTree full = Expected(row, kXp);
  int rolledBack = 0;
  bool completed = false;
  // Bounded: a Create of this type makes far fewer changes.
  constexpr int kMaxChanges = 300;
  // Each round lets one more change succeed before the failure: 0, 1, 2 and so on. The loop ends
  // at the first round that leaves the full tree.
  for (int changes = 0; changes < kMaxChanges && !completed; ++changes) {
    SCOPED_TRACE("failure after " + std::to_string(changes) + " changes");
    platform::SetRegistryWriteFailureForTest(changes);
    Create(row, kXp);
    // Switched off before the reading and the clean-up, so the failure hits Create alone.
    platform::SetRegistryWriteFailureForTest(-1);
    const RegTree tree = Dump(row);
    if (tree == full) {
      completed = true;  // the failure would have come after the last change
    } else {
      ++rolledBack;
      // There is no third outcome: a tree that is not complete must be empty. The first key is
      // named only when the check fails, so an empty tree is never dereferenced.
      EXPECT_TRUE(tree.empty()) << tree.begin()->first;
    }
    Clean(row);
  }
  // Fails if the limit was reached without a complete tree.
  EXPECT_TRUE(completed);
  // Shows that the injected failures did take effect at many places; a Create that never failed
  // would complete in the first round.
  EXPECT_GT(rolledBack, 30);
}
#endif

}  // namespace
