// The page services the data layer relies on: dotted addresses, the names
// that may become key or file names, resource texts, and registry trees
// copied and deleted whole (real registry under wine, stand-in natively).
#include <gtest/gtest.h>

#include <string>

#include "platform/module.h"
#include "platform/registry.h"
#include "properties/records/page_services.h"
#include "properties/records/reg_tree.h"
#include "properties/records/store_names.h"
#include "records_fixture.h"

namespace {

using namespace records;
using platform::RegAccess;
using platform::RegKey;
using platform::RegRoot;
using platform::RegStatus;
using platform::RegValue;

// Each row gives a name and the two answers expected for it. No row accepts a file name that is
// refused as a key name. The runs of 'n' pin the length limits: 255 characters still make a key
// name and 256 do not, while a file name ends at 251. "..." passes because just "." and ".." are
// refused as whole names.
TEST(RecordsServices, OnlyPlainNamesBecomeKeyOrFileNames) {
  struct Case {
    std::string name;
    bool key, file;
  };
  const Case cases[] = {
      {"Zuvalon PRO Family(MPI)", true, true},
      {"Zuvalon PRO Family.MPI.1", true, true},
      {"TCP/IP -> Adapter", true, false},  // '/' separates files, not keys
      {"C:evil", true, false},
      {"a\\b", false, false},
      {"..\\..\\x", false, false},
      {"../x", true, false},
      {"..", false, false},
      {".", false, false},
      {"...", true, true},
      {"", false, false},
      {"tab\there", false, false},
      {"new\nline", false, false},
      {"del\x7f", false, false},
      {"Umlaut \xc4", true, true},
      {std::string(251, 'n'), true, true},
      {std::string(252, 'n'), true, false},
      {std::string(255, 'n'), true, false},
      {std::string(256, 'n'), false, false},
  };
  for (const Case& c : cases) {
    // The four long names look alike when cut to 40 characters, so the length is added to tell
    // them apart in a failure message.
    SCOPED_TRACE(c.name.substr(0, 40) + " (" + std::to_string(c.name.size()) + ")");
    EXPECT_EQ_V(IsSingleKeyName(c.name.c_str()), c.key);
    EXPECT_EQ_V(IsSingleFileName(c.name.c_str()), c.file);
  }
  // A null pointer has to be answered with false, not read.
  EXPECT_FALSE(IsSingleKeyName(nullptr));
  EXPECT_FALSE(IsSingleFileName(nullptr));
  // Preset so that the last check can tell an untouched output from one that was cleared or half
  // written by the refused call.
  std::string path = "unchanged";
  // The explicit length of 8 keeps the zero byte inside the string. Built from the bare literal it
  // would end at "ok", a harmless name, and the part behind the zero would never be tested.
  EXPECT_FALSE(XmlFolderFilePath(std::string("ok\0/../x", 8), path));
  EXPECT_EQ_V(path, "unchanged");
}

// Japanese Windows: "\x95\x5C" is one character whose trail byte is 0x5C,
// no backslash: a name holding it is a single key and file name.
TEST(RecordsServices, DoubleByteCharacterWithTrailBackslashIsNoSeparator) {
  if (platform::PathSeparator() != '\\') GTEST_SKIP() << "POSIX paths are bytes";
  // Code page 932 is Japanese Shift-JIS. The setting is not tied to an object and would reach
  // later tests, so the last line puts 0 back. The checks between are EXPECT, which carry on after
  // a failure, so that the reset is still reached.
  platform::SetPathCodePage(932);
  const std::string hyo = "\x95\x5C";
  // The character stands alone, at the end and in the middle, so the byte 0x5C is met both as the
  // last byte and before further text.
  for (const std::string& name : {hyo, "a" + hyo, "a" + hyo + "b"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsSingleKeyName(name.c_str()));
    EXPECT_TRUE(IsSingleFileName(name.c_str()));
  }
  // A real separator directly after the character must still be found: the scan has to skip
  // exactly two bytes, neither one nor three.
  EXPECT_FALSE(IsSingleKeyName(("a" + hyo + "\\b").c_str()));
  EXPECT_FALSE(IsSingleFileName(("a" + hyo + "/b").c_str()));
  platform::SetPathCodePage(0);
}

TEST(RecordsServices, ResourceTextsAndFlagComeFromTheHost) {
  // Empty services have no text function: the text then falls back to "Error: " and the number,
  // and the 64-bit flag to 0.
  SetPageServices({});
  EXPECT_EQ_V(LoadResString(1050), "Error: 1050");
  EXPECT_EQ_V(Is64BitOs(), 0u);
  PageServices s;
  s.is64BitOs = 1;
  s.loadResString = [](std::uint32_t id) { return "text " + std::to_string(id); };
  SetPageServices(s);
  EXPECT_EQ_V(LoadResString(1050), "text 1050");
  EXPECT_EQ_V(Is64BitOs(), 1u);
  // This changes the services already set, which the next line reads back, without a new
  // SetPageServices call.
  SetStationMapLogDevice("Map");
  EXPECT_EQ_V(GetPageServices().stationMapLogDevice, "Map");
  // Takes the lambda and the flag out again, as the services outlive this test.
  SetPageServices({});
}

// Works in a key of its own below HKLM, Software\ZuvalonTest\<logDevice_>, which holds the source
// and the destinations of a test. TearDown removes that key with the same DeleteRegKeyTree that
// the tests check.
class RecordsRegTree : public recordstest::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    base_ = "Software\\ZuvalonTest\\" + logDevice_;
  }
  void TearDown() override {
    // The test's own subtree goes first, then the shared parent. The result of the parent's
    // deletion is not checked, so a parent that cannot be deleted does not fail the test.
    DeleteRegKeyTree(RegRoot::LocalMachine, "Software\\ZuvalonTest", logDevice_.c_str());
    RegKey software;
    if (RegKey::Open(RegRoot::LocalMachine, "Software", RegAccess::ReadWrite, software) == RegStatus::Ok) {
      software.DeleteSubKey("ZuvalonTest");
    }
    RecordsTest::TearDown();
  }

  // Source tree: Src {a=REG_SZ, n=REG_DWORD} \ Sub {b=REG_BINARY} \ Deeper {c=REG_MULTI_SZ}, \ Empty
  void MakeSource() {
    // The tree holds four value types, three levels and one key without values, so a copy that
    // drops a type, stops early or skips empty keys is noticed. The function returns void because
    // the ASSERT macros need that.
    RegKey src;
    ASSERT_EQ_V(RegKey::Create(RegRoot::LocalMachine, base_ + "\\Src", RegAccess::ReadWrite, src), RegStatus::Ok);
    SetSz(src, "a", "alpha");
    ASSERT_EQ_V(src.SetValue("n", platform::kRegDword, std::vector<std::uint8_t>{1, 2, 3, 4}), RegStatus::Ok);
    RegKey sub;
    ASSERT_EQ_V(src.CreateSubKey("Sub", RegAccess::ReadWrite, sub), RegStatus::Ok);
    // The leading zero byte would end the value if it were handled as text.
    ASSERT_EQ_V(sub.SetValue("b", platform::kRegBinary, std::vector<std::uint8_t>{0, 0xFF}), RegStatus::Ok);
    RegKey deeper;
    ASSERT_EQ_V(sub.CreateSubKey("Deeper", RegAccess::ReadWrite, deeper), RegStatus::Ok);
    ASSERT_EQ_V(deeper.SetValue("c", platform::kRegMultiSz, std::vector<std::uint8_t>{'x', 0, 0}), RegStatus::Ok);
    RegKey empty;
    ASSERT_EQ_V(src.CreateSubKey("Empty", RegAccess::ReadWrite, empty), RegStatus::Ok);
  }

  // An empty path means base_ itself. Whatever status other than Ok the open gives counts as not
  // existing.
  bool Exists(const std::string& path) {
    RegKey key;
    const std::string full = path.empty() ? base_ : base_ + "\\" + path;
    return RegKey::Open(RegRoot::LocalMachine, full, RegAccess::Read, key) == RegStatus::Ok;
  }

  // EXPECT rather than ASSERT, because the function returns a value. After a failed read the
  // caller gets v as it then stands, and its own comparison runs on that.
  RegValue Get(const std::string& path, const std::string& name) {
    RegKey key;
    RegValue v;
    EXPECT_EQ_V(RegKey::Open(RegRoot::LocalMachine, base_ + "\\" + path, RegAccess::Read, key), RegStatus::Ok);
    EXPECT_EQ_V(key.GetValue(name, v), RegStatus::Ok) << path << " " << name;
    return v;
  }

  // Path below HKLM without a backslash at the end; the helpers add one before a relative path.
  std::string base_;
};

// Neither Dst nor Copy exists beforehand, so the copy has to create both levels of the destination
// path.
TEST_F(RecordsRegTree, CopiesEverySubkeyAndValueUnchanged) {
  MakeSource();
  ASSERT_EQ_V(CopyRegKeyTree(RegRoot::LocalMachine, (base_ + "\\Src").c_str(), RegRoot::LocalMachine,
                           (base_ + "\\Dst\\Copy").c_str()),
            1);
  // Six bytes for "alpha": the terminating zero belongs to the stored value and is copied too.
  EXPECT_EQ_V(Get("Dst\\Copy", "a").data, (std::vector<std::uint8_t>{'a', 'l', 'p', 'h', 'a', 0}));
  RegValue n = Get("Dst\\Copy", "n");
  EXPECT_EQ_V(n.type, platform::kRegDword);
  EXPECT_EQ_V(n.data, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  RegValue b = Get("Dst\\Copy\\Sub", "b");
  EXPECT_EQ_V(b.type, platform::kRegBinary);
  EXPECT_EQ_V(b.data, (std::vector<std::uint8_t>{0, 0xFF}));
  EXPECT_EQ_V(Get("Dst\\Copy\\Sub\\Deeper", "c").type, platform::kRegMultiSz);
  // This key has no values, so it arrives only if keys are copied for their own sake.
  EXPECT_TRUE(Exists("Dst\\Copy\\Empty"));
  // The source is untouched.
  EXPECT_EQ_V(Get("Src\\Sub", "b").data, (std::vector<std::uint8_t>{0, 0xFF}));
}

// Japanese Windows: a key whose name ends in "\x95\x5C" (one character, its
// trail byte 0x5C) is deleted by its name, and copied to such a name.
TEST_F(RecordsRegTree, DoubleByteCharacterWithTrailBackslashNamesOneKey) {
  if (platform::PathSeparator() != '\\') GTEST_SKIP() << "POSIX paths are bytes";
  platform::SetPathCodePage(932);
  // Bytes 'a', 0x95, 0x5C. Split at the last byte, this would name a key "a\x95" with nothing
  // behind the separator.
  const std::string name = "a\x95\x5C";
  MakeSource();
  ASSERT_EQ_V(CopyRegKeyTree(RegRoot::LocalMachine, (base_ + "\\Src").c_str(), RegRoot::LocalMachine,
                             (base_ + "\\" + name).c_str()),
              1);
  EXPECT_TRUE(Exists(name));
  EXPECT_EQ_V(DeleteRegKeyTree(RegRoot::LocalMachine, base_.c_str(), name.c_str()), 1);
  EXPECT_FALSE(Exists(name));
  // The sibling must survive: a name wrongly taken apart could hit another key than the one meant.
  EXPECT_TRUE(Exists("Src"));
  platform::SetPathCodePage(0);
}

// The result is 0 and no Dst appears, so a missing source has to be noticed before the destination
// is created.
TEST_F(RecordsRegTree, MissingSourceCreatesNothing) {
  EXPECT_EQ_V(CopyRegKeyTree(RegRoot::LocalMachine, (base_ + "\\Nothing").c_str(), RegRoot::LocalMachine,
                           (base_ + "\\Dst").c_str()),
            0);
  EXPECT_FALSE(Exists("Dst"));
  EXPECT_EQ_V(CopyRegKeyTree(RegRoot::LocalMachine, nullptr, RegRoot::LocalMachine, (base_ + "\\Dst").c_str()), 0);
}

TEST_F(RecordsRegTree, AFailedCopyRemovesOnlyWhatItCreated) {
  // -1 switches the injection off, so this call only asks whether the registry in use supports it.
  if (!platform::SetRegistryWriteFailureForTest(-1)) {
    GTEST_SKIP() << "the Win32 registry cannot be made to fail a write";
  }
  MakeSource();
  // A new destination goes again: nothing half-copied stays behind.
  ASSERT_TRUE(platform::SetRegistryWriteFailureForTest(3));
  // The source was built before the injection was set, so only changes made by the copy count
  // towards the failure.
  EXPECT_EQ_V(CopyRegKeyTree(RegRoot::LocalMachine, (base_ + "\\Src").c_str(), RegRoot::LocalMachine,
                           (base_ + "\\New").c_str()),
            0);
  // Switched off at once, because the Create below and the clean-up need working writes.
  platform::SetRegistryWriteFailureForTest(-1);
  EXPECT_FALSE(Exists("New"));

  // A destination that existed before is never deleted by the copy.
  RegKey existing;
  ASSERT_EQ_V(RegKey::Create(RegRoot::LocalMachine, base_ + "\\Old", RegAccess::ReadWrite, existing), RegStatus::Ok);
  SetSz(existing, "own", "kept");
  // Closed before the copy, which has to find the key by its path and recognise it as existing.
  existing.Close();
  ASSERT_TRUE(platform::SetRegistryWriteFailureForTest(2));
  EXPECT_EQ_V(CopyRegKeyTree(RegRoot::LocalMachine, (base_ + "\\Src").c_str(), RegRoot::LocalMachine,
                           (base_ + "\\Old").c_str()),
            0);
  platform::SetRegistryWriteFailureForTest(-1);
  ASSERT_TRUE(Exists("Old"));
  // Only the key and its former value are promised. Whether parts of the failed copy remain beside
  // them is not checked here.
  EXPECT_EQ_V(Get("Old", "own").data, (std::vector<std::uint8_t>{'k', 'e', 'p', 't', 0}));
}

TEST_F(RecordsRegTree, DeletesWholeTreesAndOnlyTheNamedOne) {
  MakeSource();
  const std::string parent = base_;
  // The result 1 means that the key is gone afterwards, not that this call removed it.
  EXPECT_EQ_V(DeleteRegKeyTree(RegRoot::LocalMachine, parent.c_str(), "Missing"), 1) << "gone already";
  // A name that is not one name would reach the parent or a deeper key.
  EXPECT_EQ_V(DeleteRegKeyTree(RegRoot::LocalMachine, parent.c_str(), ""), 0);
  EXPECT_EQ_V(DeleteRegKeyTree(RegRoot::LocalMachine, parent.c_str(), nullptr), 0);
  EXPECT_EQ_V(DeleteRegKeyTree(RegRoot::LocalMachine, parent.c_str(), "Src\\Sub"), 0);
  EXPECT_EQ_V(DeleteRegKeyTree(RegRoot::LocalMachine, (parent + "\\Src").c_str(), "\\"), 0);
  // Looked at after all the refused calls together: the deepest key is still there, so none of
  // them reached into the tree.
  EXPECT_TRUE(Exists("Src\\Sub\\Deeper"));

  // Sub still has the subkey Deeper, so the deletion has to work from the bottom up.
  EXPECT_EQ_V(DeleteRegKeyTree(RegRoot::LocalMachine, (parent + "\\Src").c_str(), "Sub"), 1);
  EXPECT_FALSE(Exists("Src\\Sub"));
  EXPECT_TRUE(Exists("Src\\Empty"));
  EXPECT_EQ_V(DeleteRegKeyTree(RegRoot::LocalMachine, parent.c_str(), "Src"), 1);
  EXPECT_FALSE(Exists("Src"));
  EXPECT_TRUE(Exists("")) << "the parent stays";
}

}  // namespace
