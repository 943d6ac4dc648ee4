/*
 * Fills a registry store and an XML file store with access points and logical devices, then checks
 * which of them config lists and which protocol number it gives each. The fixture's helpers write
 * through pgpc; the tests read back through the _Reg and _XML functions, or through
 * GetAccessPointNames and GetAccessPointProtocol, which pick a store on first use. That pick, the
 * WOW64 override and the environment variable outlive a single test, so the fixture resets them
 * around each one. A listing comes back as NUL-terminated "name, tab, device" texts in the
 * caller's buffer with the used length as result, and Entries splits it for comparison.
 */
#include "config/model/access_points.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config/model/text_tables.h"
#include "platform/env.h"
#include "platform/module.h"
#include "platform/narrow_text.h"
#include "platform/wow64.h"
#include "standins/pgpc/pgpc.h"
#include "tests/config/frame_test_kit.h"
#include "tests/support/scratch_root.h"

namespace fs = std::filesystem;
using configtest::WriteFile;

namespace {

constexpr const char* kSinec = "SOFTWARE\\SIEMENS\\SINEC";

// The entries of a list; with a prefix only those whose name starts with
// it (under wine other test programs may add access points to the shared
// registry meanwhile).
std::vector<std::string> Entries(const char* buffer, std::int32_t used, const char* prefix = "") {
  std::vector<std::string> out;
  std::int32_t pos = 0;
  // A negative error code passed as the used length never enters the loop and gives an empty list;
  // an empty text also ends it.
  while (pos < used && buffer[pos] != '\0') {
    const std::string entry(buffer + pos);
    // Searching backwards from position 0 can match only at the start; the empty default prefix
    // lets every entry through.
    if (entry.rfind(prefix, 0) == 0) out.push_back(entry);
    // Steps over the text and its NUL: "ZB\tD" has 4 characters, so the next entry would start at
    // 5.
    pos += static_cast<std::int32_t>(entry.size()) + 1;
  }
  return out;
}

// Access points of these tests in the registry.
constexpr const char* kOurs = "ZT";

// Both stores of the PG/PC interface, filled by the PG/PC stand-in as the
// engineering software keeps them: keys below HKLM (the registry stand-in
// natively, the prefix's registry under wine, removed again at the end) and
// the files below Simatic_OAM_DATA in the scratch folder.
class AccessPointsTest : public ::testing::Test {
 protected:
  AccessPointsTest() : root_("accesspoints") {
    root_.PointKnownFolders();
    platform::SetEnv("Simatic_OAM_DATA", root_.str());
    // Drops a store choice left by an earlier test, which would otherwise decide where this one
    // reads.
    config::ResetAccessPointStoreChoice();
  }
  // Only registry entries need deleting by name; the override goes back before the choice is
  // reset, so the next test chooses afresh.
  ~AccessPointsTest() override {
    for (const std::string& name : accessPoints_) pgpc::DeleteAccessPoint(name, pgpc::Store::Registry);
    for (const std::string& name : devices_) pgpc::DeleteLogDevice(name, pgpc::Store::Registry);
    platform::SetEnv("Simatic_OAM_DATA", std::nullopt);
    platform::ForceWow64(std::nullopt);
    config::ResetAccessPointStoreChoice();
  }

  // An access point of the class (empty: none) standing for the device.
  void AccessPoint(pgpc::Store store, const std::string& name, const std::string& cpType,
                   const std::string& device) {
    std::string error;
    // A failed assertion leaves only this helper, not the calling test, and the name is then not
    // noted for deletion.
    ASSERT_TRUE(pgpc::CreateAccessPoint({name, device, cpType}, store, &error)) << error;
    if (store == pgpc::Store::Registry) accessPoints_.push_back(name);
  }
  // A logical device with its layer-4 protocol (empty: none).
  void LogDevice(pgpc::Store store, const std::string& name, const std::string& l4) {
    pgpc::LogDevice d;
    d.name = name;
    d.type = 8;
    d.l4Protocol = l4;
    std::string error;
    ASSERT_TRUE(pgpc::CreateLogDevice(d, store, &error)) << error;
    if (store == pgpc::Store::Registry) devices_.push_back(name);
  }
  void RegAccessPoint(const std::string& name, const std::string& cpType, const std::string& device) {
    AccessPoint(pgpc::Store::Registry, name, cpType, device);
  }
  void RegLogDevice(const std::string& name, const std::string& l4) {
    LogDevice(pgpc::Store::Registry, name, l4);
  }
  void XmlAccessPoint(const std::string& name, const std::string& cpType, const std::string& device) {
    AccessPoint(pgpc::Store::Xml, name, cpType, device);
  }
  void XmlLogDevice(const std::string& name, const std::string& l4) { LogDevice(pgpc::Store::Xml, name, l4); }

  // The texts go into the XML unescaped, so neither may hold markup characters.
  static std::string Param(const std::string& name, const std::string& value) {
    return "<Parameter><Name>" + name + "</Name><Value>" + value + "</Value></Parameter>";
  }

  testkit::ScratchRoot root_;
  std::vector<std::string> accessPoints_;
  std::vector<std::string> devices_;
};

// Japanese Windows: the trail byte of "\x83\x4D" is 'M' ("\x83\x6D": 'm')
// and starts no "MPI" in a class name; a class of its own letters still
// counts in any case.
TEST_F(AccessPointsTest, ClassWhoseMpiStartsInATrailByteIsNone) {
  if (platform::PathSeparator() != '\\') GTEST_SKIP() << "POSIX paths are bytes";
  platform::SetPathCodePage(932);
  RegLogDevice("PC Adapter(MPI)", "S7");
  // The class is the bytes 83 4D 50 49. A plain byte search would find "MPI" from the second byte
  // on, but 4D belongs to the two-byte character before "PI".
  RegAccessPoint("ZTDbcsUpper", "\x83\x4D" "PI", "PC Adapter(MPI)");
  RegAccessPoint("ZTDbcsLower", "\x83\x6D" "pi", "PC Adapter(MPI)");
  // Here the two-byte character is complete and "mpi" follows it, so the class counts: the letters
  // may stand after other text.
  RegAccessPoint("ZTDbcsThenMpi", "\x83\x4D" "mpi", "PC Adapter(MPI)");
  EXPECT_EQ(config::TRL_GetPCCPProtocol_Reg("ZTDbcsUpper"), -1);
  EXPECT_EQ(config::TRL_GetPCCPProtocol_Reg("ZTDbcsLower"), -1);
  EXPECT_EQ(config::TRL_GetPCCPProtocol_Reg("ZTDbcsThenMpi"), 1);
  char buffer[512];
  EXPECT_EQ(Entries(buffer, config::TRL_GetPCCPConnNames_Reg(buffer, sizeof(buffer)), "ZTDbcs"),
            (std::vector<std::string>{"ZTDbcsThenMpi\tPC Adapter(MPI)"}));
  // The fixture does not undo the code page, so nothing above may leave the test early once it is
  // set; that is why the checks are EXPECT and not ASSERT.
  platform::SetPathCodePage(0);
}

TEST_F(AccessPointsTest, RegistryStoreClassTestAndProtocols) {
  RegLogDevice("PC Adapter(MPI)", "S7");
  RegLogDevice("TCP IE", "TCPIP");
  RegLogDevice("FDL dev", "FDL");
  RegLogDevice("PPI dev", "");
  RegAccessPoint("ZTS7ONLINE", "MPI", "PC Adapter(MPI)");
  // The class is matched in any case, and L2 alone does not settle the protocol: a TCPIP device
  // makes it 4, the FDL device below makes it 0.
  RegAccessPoint("ZTTcpAp", "l2", "TCP IE");
  RegAccessPoint("ZTFdlAp", "L2", "FDL dev");
  RegAccessPoint("ZTOddClass", "XYZ", "PC Adapter(MPI)");
  // The class is fine but no such device exists, which alone keeps the entry out of the list.
  RegAccessPoint("ZTNoDevice", "MPI", "Missing dev");
  RegAccessPoint("ZTNoClass", "", "PC Adapter(MPI)");
  RegAccessPoint("ZTPpiAp", "PPI", "PPI dev");
  // A registry key name may hold "/" (only "\\" separates keys).
  RegAccessPoint("ZTSlash/Ap", "L2", "TCP IE");

  char buffer[512];
  const std::int32_t used = config::TRL_GetPCCPConnNames_Reg(buffer, sizeof(buffer));
  // Compared unsorted, so the registry listing has to come in name order, not in order of
  // creation. ZTFdlAp is missing although its protocol is 0, and ZTNoClass is listed although its
  // protocol is -1: being listed and having a protocol are separate questions.
  EXPECT_EQ(Entries(buffer, used, kOurs),
            (std::vector<std::string>{"ZTNoClass\tPC Adapter(MPI)", "ZTPpiAp\tPPI dev",
                                      "ZTS7ONLINE\tPC Adapter(MPI)", "ZTSlash/Ap\tTCP IE",
                                      "ZTTcpAp\tTCP IE"}));
  // The value -0xFFFFF marks the rejected argument: as 32 bits it is 0xFFF00001, the code the loop
  // compares with. An empty name is thus answered like a null one, while an unknown name gives -1.
  struct Case {
    const char* name;
    std::int32_t protocol;
  } cases[] = {{"ZTS7ONLINE", 1}, {"ZTTcpAp", 4}, {"ZTFdlAp", 0},     {"ZTPpiAp", 2},
               {"ZTOddClass", -1}, {"ZTNoClass", -1}, {"ZTUnknown", -1}, {"", -0xFFFFF},
               {"ZTSlash/Ap", 4},  {"ZTSlash\\Ap", -1}};
  for (const Case& c : cases)
    EXPECT_EQ(config::TRL_GetPCCPProtocol_Reg(c.name),
              c.protocol == -0xFFFFF ? static_cast<std::int32_t>(0xFFF00001) : c.protocol)
        << c.name;
  EXPECT_EQ(config::TRL_GetPCCPProtocol_Reg(nullptr), static_cast<std::int32_t>(0xFFF00001));
  EXPECT_EQ(config::TRL_GetPCCPConnNames_Reg(nullptr, 10), static_cast<std::int32_t>(0xFFF00001));
}

TEST_F(AccessPointsTest, ABufferTooSmallForAnEntryStillTakesALaterShorterOne) {
  RegLogDevice("D", "S7");
  RegAccessPoint("ZTA_very_long_access_point_name", "MPI", "D");
  RegAccessPoint("ZB", "MPI", "D");
  // The long name needs 34 bytes with tab, device and NUL, the short one 5. An entry that does not
  // fit is left out whole, without an error and without cutting it.
  char buffer[8];
  const std::int32_t used = config::TRL_GetPCCPConnNames_Reg(buffer, sizeof(buffer));
  EXPECT_EQ(used, 5);
  EXPECT_EQ(Entries(buffer, used), (std::vector<std::string>{"ZB\tD"}));
  // "ZB\tD" and its NUL need one byte to spare.
  EXPECT_EQ(config::TRL_GetPCCPConnNames_Reg(buffer, 5), 0);
}

TEST_F(AccessPointsTest, XmlStoreEncodedNamesClassesAndMissingDevices) {
  XmlLogDevice("PC Adapter(MPI)", "S7");
  XmlLogDevice("TCP IE", "TCPIP");
  XmlAccessPoint("a/b", "MPI", "PC Adapter(MPI)");
  XmlAccessPoint("tcp", "L2", "TCP IE");
  XmlAccessPoint("odd", "XYZ", "PC Adapter(MPI)");
  XmlAccessPoint("gone", "MPI", "Missing");
  // Neither "-" nor the empty class below is listed in this store, whereas the registry listing
  // does show an access point with an empty class.
  XmlAccessPoint("noclass", "-", "PC Adapter(MPI)");
  XmlAccessPoint("empty class", "", "PC Adapter(MPI)");
  // A device name that the PG/PC software writes encoded (":" as #3a).
  WriteFile(root_.path() / "data" / "LogDevices" / "TCP#3a1.XML",
            "<LogDevice><Busparameter><LocalSettings>" + Param("L4_Protocol", "iso") +
                "</LocalSettings></Busparameter></LogDevice>");
  // The device is found by encoding its name to TCP#3a1. Exactly two digits belong to the "#", so
  // the 1 after them stays part of the name.
  XmlAccessPoint("iso", "H1", "TCP:1");
  // The folder may hold other files; one that is no XML file must not turn up in the list.
  WriteFile(root_.path() / "data" / "LogNames" / "notes.txt", "not an access point");
  EXPECT_TRUE(fs::exists(root_.path() / "data" / "LogNames" / "a#2fb.XML"));

  char buffer[512];
  const std::int32_t used = config::TRL_GetPCCPConnNames_XML(buffer, sizeof(buffer));
  std::vector<std::string> entries = Entries(buffer, used);
  // Files come in whatever order the folder gives them, so the entries are sorted before
  // comparing.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries,
            (std::vector<std::string>{"a/b\tPC Adapter(MPI)", "iso\tTCP:1", "tcp\tTCP IE"}));
  EXPECT_EQ(config::TRL_GetPCCPProtocol_XML("a/b"), 1);
  EXPECT_EQ(config::TRL_GetPCCPProtocol_XML("tcp"), 4);
  EXPECT_EQ(config::TRL_GetPCCPProtocol_XML("iso"), 3);
  EXPECT_EQ(config::TRL_GetPCCPProtocol_XML("noclass"), -1);
  EXPECT_EQ(config::TRL_GetPCCPProtocol_XML("empty class"), -1);
  EXPECT_EQ(config::TRL_GetPCCPProtocol_XML("nothing"), -1);

  // Without the variable there is no XML store to look in: both functions then return an error
  // code of their own instead of an empty list or -1.
  platform::SetEnv("Simatic_OAM_DATA", std::nullopt);
  EXPECT_EQ(config::TRL_GetPCCPConnNames_XML(buffer, sizeof(buffer)),
            static_cast<std::int32_t>(0xFFF0000E));
  EXPECT_EQ(config::TRL_GetPCCPProtocol_XML("a/b"), static_cast<std::int32_t>(0xFFF0000E));
}

// A logical device name is used in a file name only as one plain name.
TEST_F(AccessPointsTest, HostileLogicalDeviceNamesLeaveTheAccessPointOut) {
  XmlLogDevice("secret", "S7");
  // What a name climbing out of LogDevices would reach.
  WriteFile(root_.path() / "data" / "secret.XML",
            "<LogDevice><Busparameter><LocalSettings>" + Param("L4_Protocol", "S7") +
                "</LocalSettings></Busparameter></LogDevice>");
  // With backslashes as separators this would lead from LogDevices to the file written above,
  // which holds a valid protocol. The entry therefore stays out because of its name, not because a
  // file is missing.
  XmlAccessPoint("up", "MPI", "..\\secret");
  XmlAccessPoint("dots", "L2", "..");
  // The counterpart: the same device under its plain name is listed, so the store itself is
  // readable.
  XmlAccessPoint("fine", "MPI", "secret");
  char buffer[512];
  const std::int32_t used = config::TRL_GetPCCPConnNames_XML(buffer, sizeof(buffer));
  EXPECT_EQ(Entries(buffer, used), (std::vector<std::string>{"fine\tsecret"}));
  EXPECT_EQ(config::TRL_GetPCCPProtocol_XML("dots"), -1);
  // The name asked for is held to the same rule: as a path this one would reach the existing file
  // of "fine".
  EXPECT_EQ(config::TRL_GetPCCPProtocol_XML("..\\LogNames\\fine"), -1);

  RegLogDevice("secret", "S7");
  // In the registry a backslash separates keys, so a device name holding one is refused there too.
  RegAccessPoint("ZTUp", "L2", "secret\\..");
  const std::int32_t regUsed = config::TRL_GetPCCPConnNames_Reg(buffer, sizeof(buffer));
  EXPECT_TRUE(Entries(buffer, regUsed, kOurs).empty());
  EXPECT_EQ(config::TRL_GetPCCPProtocol_Reg("ZTUp"), -1);
}

TEST_F(AccessPointsTest, TheStoreIsChosenOnceByWow64) {
  RegLogDevice("RegDev", "S7");
  RegAccessPoint("ZTRegAp", "MPI", "RegDev");
  XmlLogDevice("XmlDev", "S7");
  XmlAccessPoint("XmlAp", "MPI", "XmlDev");
  char buffer[256];
  for (bool wow64 : {true, false}) {
    // Without this the second round would still read the store chosen in the first.
    config::ResetAccessPointStoreChoice();
    platform::ForceWow64(wow64);
    const std::string expected = wow64 ? "XmlAp\tXmlDev" : "ZTRegAp\tRegDev";
    // The XML store lies in the test's own folder and needs no filter; the registry may hold
    // foreign entries.
    const char* prefix = wow64 ? "" : kOurs;
    EXPECT_EQ(Entries(buffer, config::GetAccessPointNames(buffer, sizeof(buffer)), prefix),
              std::vector<std::string>{expected});
    platform::ForceWow64(!wow64);  // kept: chosen at the first call
    EXPECT_EQ(Entries(buffer, config::GetAccessPointNames(buffer, sizeof(buffer)), prefix),
              std::vector<std::string>{expected});
    // The override now says the opposite, so this also shows that the protocol lookup follows the
    // choice made by the listing.
    EXPECT_EQ(config::GetAccessPointProtocol(wow64 ? "XmlAp" : "ZTRegAp"), 1);
  }
}

// Names in the code page beyond ASCII, in the store a 32-bit program takes
// on 64-bit Windows: listed by their file names as the code page spells
// them, and their files found again by name.
TEST_F(AccessPointsTest, XmlStoreNamesBeyondAscii) {
  // Has to come before the first listing, which fixes the store.
  platform::ForceWow64(true);
  // A lambda that returns a value cannot use ASSERT, so a failed conversion is reported and the
  // test goes on.
  const auto narrow = [](const std::string& utf8) {
    std::string out;
    EXPECT_TRUE(platform::Utf8ToNarrow(utf8, out)) << utf8;
    return out;
  };
  const std::string device = narrow("Ger\xC3\xA4t \xE2\x82\xAC");
  // The second name joins a "/", which is encoded in the file name, with a letter beyond ASCII,
  // which must survive beside it.
  const std::string muller = narrow("Zugang M\xC3\xBCller"), tcp = narrow("TCP/\xC3\x9F");
  XmlLogDevice(device, "TCPIP");
  XmlAccessPoint(muller, "MPI", device);
  XmlAccessPoint(tcp, "L2", device);
  char buffer[512];
  std::vector<std::string> entries =
      Entries(buffer, config::GetAccessPointNames(buffer, sizeof(buffer)));
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{tcp + "\t" + device, muller + "\t" + device}));
  EXPECT_EQ(config::GetAccessPointProtocol(muller.c_str()), 1);
  // The 4 comes from the device's TCPIP entry, so the device file was found by its non-ASCII name
  // as well.
  EXPECT_EQ(config::GetAccessPointProtocol(tcp.c_str()), 4);
}

TEST_F(AccessPointsTest, TextTablesListTheAccessPointsWithTheirDisplayTexts) {
  platform::ForceWow64(true);
  XmlLogDevice("Dev", "TCPIP");
  XmlAccessPoint("Z7OROZAD", "L2", "Dev");
  // Same device as above but another class: KBUS gives 1 where L2 gives 4, so here the class
  // decides.
  XmlAccessPoint("Other", "KBUS", "Dev");
  config::TextTables t;
  t.LoadAccessPoints(config::GetAccessPointNames, config::GetAccessPointProtocol);
  ASSERT_EQ(t.AccessPoints().size(), 2u);
  // The rows are read by index: "Other" has to come first although it was created last.
  EXPECT_EQ(t.AccessPoints()[0].display, "Other => Dev");
  EXPECT_EQ(t.AccessPoints()[0].protocol, 1);
  EXPECT_EQ(t.AccessPoints()[1].protocol, 4);
  // An unknown name gets 4 from the table, not the -1 of GetAccessPointProtocol.
  EXPECT_EQ(t.FindAccessPointProtocol("nothing"), 4);
}

TEST(AccessPointNames, EncodingAndDecoding) {
  struct Case {
    const char* name;
    const char* encoded;
  } cases[] = {{"plain", "plain"},
               {"a%b*c/d:e<f>g?h", "a#25b#2ac#2fd#3ae#3cf#3eg#3fh"},
               {"back\\slash..", "back\\slash.."},
               {"#41", "#41"}};
  // Each encoded character becomes "#" and its code in two lower-case hex digits, "/" for instance
  // "#2f". Backslashes, dots and "#" pass unchanged, so encoding alone does not keep a name inside
  // its folder.
  for (const Case& c : cases) EXPECT_EQ(config::EncodeAccessPointName(c.name), c.encoded);
  // Hex digits are read in either case and the extension is dropped.
  EXPECT_EQ(config::DecodeAccessPointFileName("a#2fb#3A.XML"), "a/b:");
  // One digit after "#" is no code, so the text stays as it is.
  EXPECT_EQ(config::DecodeAccessPointFileName("x#4"), "x#4");
  // Only the final extension goes, in either case; earlier dots belong to the name.
  EXPECT_EQ(config::DecodeAccessPointFileName("v1.2.xml"), "v1.2");
}

}  // namespace
