// The registry service: the same tests against the Win32 registry (under
// wine) and the POSIX file-backed store, plus the store's own damage cases.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/known_folders.h"
#include "platform/module.h"
#include "on_windows.h"
#include "tests/support/scratch_root.h"

namespace {

namespace fs = std::filesystem;
using platform::RegAccess;
using platform::RegKey;
using platform::RegRoot;
using platform::RegStatus;
using platform::RegValue;
using platform::RegView;

// Gives text the form of registry string data: "1" becomes the two bytes '1' and 0. The terminator
// is part of the stored data, so comparisons with what GetValue returns must include it.
std::vector<std::uint8_t> Bytes(std::string_view text, bool terminator = true) {
  std::vector<std::uint8_t> b(text.begin(), text.end());
  if (terminator) b.push_back(0);
  return b;
}

// Reads in binary so that the bytes compare exactly. A file that can't be opened gives an empty
// string, the same result as an empty file.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each test works below a key of its own ("Software\ZuvalonTest\<pid>-<test>")
// in both hives, removed again at the end; on POSIX the store itself lies in
// a folder of the test's own.
class PlatformRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    // This must come before the first registry call, because on POSIX the store's location follows
    // from the known folders.
    temp_.PointKnownFolders();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    base_ = "Software\\ZuvalonTest\\" + std::to_string(platform::ProcessId()) + "-" + info->name();
  }
  void TearDown() override {
    // Clears a write failure that a test left armed when an ASSERT ended it early; otherwise the
    // deletes below could run into it.
    platform::SetRegistryWriteFailureForTest(-1);
    // A test skipped before SetUp named its key has nothing to remove.
    if (base_.empty()) return;
    for (RegRoot root : {RegRoot::CurrentUser, RegRoot::LocalMachine}) {
      // Both views are needed because machine keys made under one are not visible under the other.
      // The user's key is shared between them, so a second visit may find it already gone.
      for (RegView view : {RegView::Bits32, RegView::Bits64}) {
        DeleteTree(root, base_, view);
        RegKey software;
        if (RegKey::Open(root, "Software", RegAccess::ReadWrite, software, view) == RegStatus::Ok) {
          software.DeleteSubKey("ZuvalonTest");  // only while no other test's key is left
        }
      }
    }
  }

  static void DeleteTree(RegRoot root, const std::string& path, RegView view) {
    const std::size_t cut = path.rfind('\\');
    // Splits at the last backslash: "Software\ZuvalonTest\12-X" gives the parent
    // "Software\ZuvalonTest" and the name "12-X". A path without a backslash has no parent part
    // and is left alone.
    if (cut == std::string::npos) return;
    RegKey key;
    // A missing key is the normal case here, since most tests use a single hive and view.
    if (RegKey::Open(root, path, RegAccess::ReadWrite, key, view) != RegStatus::Ok) return;
    std::string name;
    while (key.EnumSubKey(0, name) == RegStatus::Ok) {
      DeleteTree(root, path + "\\" + name, view);
      if (key.DeleteSubKey(name) != RegStatus::Ok) break;
    }
    // The key's own handle is closed before the key is deleted through its parent. Win32 keeps a
    // deleted key pending until its last handle is closed.
    key.Close();
    RegKey parent;
    if (RegKey::Open(root, path.substr(0, cut), RegAccess::ReadWrite, parent, view) == RegStatus::Ok) {
      parent.DeleteSubKey(path.substr(cut + 1));
    }
  }

  RegKey CreateBase(RegRoot root = RegRoot::CurrentUser, RegView view = RegView::Native) {
    RegKey key;
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
    // After a failure the caller gets a handle that is not open.
    EXPECT_EQ(RegKey::Create(root, base_, RegAccess::ReadWrite, key, nullptr, view), RegStatus::Ok);
    return key;
  }

  // As a member it lives on until after TearDown, which still needs the store's folder for its
  // deletes.
  testkit::ScratchRoot temp_{"platform"};
  std::string base_;
};

TEST_F(PlatformRegistry, ValuesKeepTypeAndBytesAndNamesIgnoreCase) {
  RegKey key = CreateBase();
  ASSERT_TRUE(key.IsOpen());
  struct Case {
    const char* name;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
  };
  // The data would expose code that treats it as text. "Number" is 0x12345678 in little-endian
  // order, "Blob" starts and ends with a zero byte, and "List" holds "a" and "bc", each ended by a
  // zero, with one more zero to close the list. The empty name is the key's default value, and a
  // backslash is an ordinary character in a value name, unlike in a key path.
  const Case cases[] = {
      {"Text", platform::kRegSz, Bytes("Zuvalon PRO Family(MPI)")},
      {"Number", platform::kRegDword, {0x78, 0x56, 0x34, 0x12}},
      {"Blob", platform::kRegBinary, {0, 1, 2, 0xFF, 0}},
      {"List", platform::kRegMultiSz, {'a', 0, 'b', 'c', 0, 0}},
      {"Qword", 11, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"", platform::kRegSz, Bytes("default value")},
      {"Empty", platform::kRegBinary, {}},
      {"With\\Backslash", platform::kRegSz, Bytes("x")},
  };
  // All values are set before the first is read back, so one that overwrote another would be
  // noticed.
  for (const Case& c : cases) ASSERT_EQ(key.SetValue(c.name, c.type, c.data), RegStatus::Ok) << c.name;

  // A second handle, opened by a name in other case, sees the same values.
  std::string upper = base_;
  // The cast to unsigned char is required: toupper is undefined for a negative char other than
  // EOF.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  RegKey again;
  ASSERT_EQ(RegKey::Open(RegRoot::CurrentUser, upper, RegAccess::Read, again), RegStatus::Ok);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folded = c.name;
    for (char& ch : folded) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    RegValue v;
    ASSERT_EQ(again.GetValue(folded, v), RegStatus::Ok);
    EXPECT_EQ(v.type, c.type);
    EXPECT_EQ(v.data, c.data);
  }

  // Overwriting may change the type; deleting makes the value missing.
  ASSERT_EQ(key.SetValue("TEXT", platform::kRegDword, std::vector<std::uint8_t>{1, 0, 0, 0}), RegStatus::Ok);
  RegValue v;
  ASSERT_EQ(again.GetValue("Text", v), RegStatus::Ok);
  EXPECT_EQ(v.type, platform::kRegDword);
  EXPECT_EQ(key.DeleteValue("text"), RegStatus::Ok);
  // The delete went through key and the read goes through again, so a handle must not answer from
  // values it saw earlier.
  EXPECT_EQ(again.GetValue("Text", v), RegStatus::NotFound);
  EXPECT_EQ(key.DeleteValue("text"), RegStatus::NotFound);
}

TEST_F(PlatformRegistry, EnumerationOrderAndEnd) {
  RegKey key = CreateBase();
  RegKey sub;
  for (const char* name : {"b", "A", "c"}) {
    // Starts as the opposite of the expected answer, so a call that never sets it fails the check.
    // The same holds for the true used with "B" below.
    bool created = false;
    ASSERT_EQ(key.CreateSubKey(name, RegAccess::ReadWrite, sub, &created), RegStatus::Ok);
    EXPECT_TRUE(created);
  }
  bool created = true;
  ASSERT_EQ(key.CreateSubKey("B", RegAccess::ReadWrite, sub, &created), RegStatus::Ok);
  EXPECT_FALSE(created) << "names ignore case";

  std::vector<std::string> names;
  std::string name;
  std::uint32_t i = 0;
  while (key.EnumSubKey(i, name) == RegStatus::Ok) {
    names.push_back(name);
    ++i;
  }
  // Subkeys come sorted although they were made as b, A, c. They keep the spelling they were
  // created with: opening the second key as "B" did not rename it.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "c"}));
  // Three subkeys have the indexes 0 to 2, so 3 is the first past the end and must give
  // NoMoreItems, not NotFound.
  EXPECT_EQ(key.EnumSubKey(3, name), RegStatus::NoMoreItems);

  for (const char* value : {"z", "y", "x"}) {
    ASSERT_EQ(key.SetValue(value, platform::kRegSz, Bytes(value)), RegStatus::Ok);
  }
  std::vector<std::string> values;
  RegValue v;
  for (i = 0; key.EnumValue(i, name, v) == RegStatus::Ok; ++i) {
    values.push_back(name);
    // Each value was stored with its own name as data, so name and data can be matched in whatever
    // order they arrive.
    EXPECT_EQ(v.data, Bytes(name));
  }
  // Values come in no promised order (Windows keeps creation order, wine sorts).
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(key.EnumValue(3, name, v), RegStatus::NoMoreItems);
}

TEST_F(PlatformRegistry, DeletingKeysAndHandlesOfDeletedKeys) {
  RegKey key = CreateBase();
  RegKey parent;
  RegKey child;
  // One call makes both levels. "Parent" does not exist yet and is created on the way to "Child".
  ASSERT_EQ(key.CreateSubKey("Parent\\Child", RegAccess::ReadWrite, child), RegStatus::Ok);
  ASSERT_EQ(child.SetValue("v", platform::kRegSz, Bytes("1")), RegStatus::Ok);

  EXPECT_EQ(key.DeleteSubKey("Parent"), RegStatus::AccessDenied) << "a key with subkeys stays";
  EXPECT_EQ(key.DeleteSubKey("Missing"), RegStatus::NotFound);
  EXPECT_EQ(key.DeleteSubKey("PARENT\\child"), RegStatus::Ok);
  RegValue v;
  EXPECT_EQ(child.GetValue("v", v), RegStatus::NotFound) << "handle of a deleted key";
  EXPECT_EQ(key.OpenSubKey("Parent\\Child", RegAccess::Read, child), RegStatus::NotFound);
  // child held a handle before this call. A failed open must leave it closed, not still pointing
  // at the deleted key.
  EXPECT_FALSE(child.IsOpen());
  EXPECT_EQ(key.DeleteSubKey("Parent"), RegStatus::Ok);
  EXPECT_EQ(key.OpenSubKey("Parent", RegAccess::Read, parent), RegStatus::NotFound);
}

TEST_F(PlatformRegistry, HandlesKeepToTheirAccess) {
  RegKey key = CreateBase();
  ASSERT_EQ(key.SetValue("v", platform::kRegSz, Bytes("1")), RegStatus::Ok);
  RegKey reader;
  ASSERT_EQ(RegKey::Open(RegRoot::CurrentUser, base_, RegAccess::Read, reader), RegStatus::Ok);
  // The key itself is writable, as the SetValue above shows. The refusal comes from the access
  // this handle was opened with.
  EXPECT_EQ(reader.SetValue("v", platform::kRegSz, Bytes("2")), RegStatus::AccessDenied);
  EXPECT_EQ(reader.DeleteValue("v"), RegStatus::AccessDenied);
  RegKey writer;
  ASSERT_EQ(RegKey::Open(RegRoot::CurrentUser, base_, RegAccess::Write, writer), RegStatus::Ok);
  RegValue v;
  // Write access does not include reading, so code that needs both must ask for ReadWrite.
  EXPECT_EQ(writer.GetValue("v", v), RegStatus::AccessDenied);
  ASSERT_EQ(reader.GetValue("v", v), RegStatus::Ok);
  EXPECT_EQ(v.data, Bytes("1"));

  RegKey closed;
  // A handle that was never opened gives Failed, which keeps it apart from a missing value
  // (NotFound) and from missing rights (AccessDenied).
  EXPECT_EQ(closed.GetValue("v", v), RegStatus::Failed);
  EXPECT_EQ(closed.SetValue("v", platform::kRegSz, Bytes("1")), RegStatus::Failed);
}

TEST_F(PlatformRegistry, NamesAreCheckedAlikeAndSeparatorsOnlySplitAtBackslash) {
  RegKey key = CreateBase();
  RegKey sub;
  // One character over the limit. The list of accepted names below has one of exactly the limit,
  // so the two pin the boundary from both sides.
  const std::string tooLong(platform::kRegMaxKeyNameChars + 1, 'k');
  // The first three contain an empty name: in the middle, at the front and at the end. The last
  // needs its explicit length of 3, since a string built from the bare literal would stop at the
  // zero and become the valid name "a".
  for (const std::string& bad : {std::string("a\\\\b"), std::string("\\a"), std::string("a\\"),
                                 tooLong, std::string("a\0b", 3)}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(key.CreateSubKey(bad, RegAccess::ReadWrite, sub), RegStatus::InvalidName);
    EXPECT_EQ(key.OpenSubKey(bad, RegAccess::Read, sub), RegStatus::InvalidName);
  }
  // '/', "..", ':' and blanks are ordinary characters of a key name: each
  // makes one key directly below, and nothing outside it.
  const std::string odd[] = {"a/b", "..", "../../x", "C:x", " ", std::string(platform::kRegMaxKeyNameChars, 'k')};
  for (const std::string& name : odd) {
    SCOPED_TRACE(name);
    ASSERT_EQ(key.CreateSubKey(name, RegAccess::ReadWrite, sub), RegStatus::Ok);
    // The key's own name is stored in it, so that the loop below notices if two of these names led
    // to the same key.
    ASSERT_EQ(sub.SetValue("n", platform::kRegSz, Bytes(name)), RegStatus::Ok);
  }
  std::string name;
  std::uint32_t count = 0;
  while (key.EnumSubKey(count, name) == RegStatus::Ok) ++count;
  // Counts the direct subkeys. Had "a/b" been split, or ".." climbed to the parent, the total
  // would not match the list.
  EXPECT_EQ(count, std::size(odd));
  for (const std::string& n : odd) {
    RegValue v;
    ASSERT_EQ(key.OpenSubKey(n, RegAccess::Read, sub), RegStatus::Ok) << n;
    ASSERT_EQ(sub.GetValue("n", v), RegStatus::Ok);
    EXPECT_EQ(v.data, Bytes(n));
  }
  // Too deep a tree is refused whole.
  std::string deep;
  // The loop runs up to and including the limit, so the path has one level too many: a limit of 3
  // would give "d\d\d\d", four levels.
  for (std::size_t i = 0; i <= platform::kRegMaxDepth; ++i) deep += (i ? "\\d" : "d");
  EXPECT_EQ(key.CreateSubKey(deep, RegAccess::ReadWrite, sub), RegStatus::InvalidName);
  // Not even the first level may exist, so the depth has to be checked before anything is created.
  EXPECT_EQ(key.OpenSubKey("d", RegAccess::Read, sub), RegStatus::NotFound);
}

// Japanese Windows: a key name ending in "\x95\x5C", one character whose
// trail byte is 0x5C, is one name; that byte splits nothing and ends nothing.
TEST_F(PlatformRegistry, DoubleByteCharacterWithTrailBackslashIsPartOfTheName) {
  if (!OnWindows()) GTEST_SKIP() << "POSIX paths are bytes";
  // This setting outlives the test, so it is set back at the end. The checks in between are
  // EXPECTs, which do not return early and skip that reset.
  platform::SetPathCodePage(932);
  const std::string hyo = "\x95\x5C";
  RegKey key = CreateBase();
  for (const std::string& name : {hyo, "a" + hyo, "a" + hyo + "b" + hyo}) {
    SCOPED_TRACE(name);
    RegKey sub;
    EXPECT_EQ(key.CreateSubKey(name, RegAccess::ReadWrite, sub), RegStatus::Ok);
    EXPECT_EQ(key.OpenSubKey(name, RegAccess::Read, sub), RegStatus::Ok);
    // Closed before the delete, because Win32 would otherwise keep the deleted key pending while
    // sub is open.
    sub.Close();
    EXPECT_EQ(key.DeleteSubKey(name), RegStatus::Ok);
  }
  // A real backslash after such a character still splits, and an empty name
  // after it is still refused.
  RegKey sub;
  EXPECT_EQ(RegKey::Create(RegRoot::CurrentUser, base_ + "\\a" + hyo + "\\b", RegAccess::ReadWrite, sub),
            RegStatus::Ok);
  EXPECT_EQ(key.OpenSubKey("a" + hyo, RegAccess::Read, sub), RegStatus::Ok);
  // Here the last 0x5C follows a complete character, so it is a separator with an empty name after
  // it. It is the byte's position, not its value, that decides.
  EXPECT_EQ(key.CreateSubKey("a" + hyo + "\\", RegAccess::ReadWrite, sub), RegStatus::InvalidName);
  EXPECT_EQ(key.CreateSubKey("a" + hyo + "\\\\b", RegAccess::ReadWrite, sub), RegStatus::InvalidName);
  platform::SetPathCodePage(0);
}

TEST_F(PlatformRegistry, MachineViewsAreApartAndTheUserSoftwareKeyIsShared) {
  RegKey k32 = CreateBase(RegRoot::LocalMachine, RegView::Bits32);
  ASSERT_EQ(k32.SetValue("bits", platform::kRegSz, Bytes("32")), RegStatus::Ok);
  RegKey k64;
  // The 32-bit key exists by now, so NotFound shows that the 64-bit view does not fall back to the
  // other one.
  EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, base_, RegAccess::Read, k64, RegView::Bits64),
            RegStatus::NotFound);
  k64 = CreateBase(RegRoot::LocalMachine, RegView::Bits64);
  ASSERT_EQ(k64.SetValue("bits", platform::kRegSz, Bytes("64")), RegStatus::Ok);
  RegValue v;
  // Read again after the 64-bit write under the same path and name: a shared key would now give
  // "64".
  ASSERT_EQ(k32.GetValue("bits", v), RegStatus::Ok);
  EXPECT_EQ(v.data, Bytes("32"));
  // Subkeys keep the view of the key they were opened from.
  RegKey sub;
  ASSERT_EQ(k32.CreateSubKey("Sub", RegAccess::ReadWrite, sub), RegStatus::Ok);
  EXPECT_EQ(k64.OpenSubKey("Sub", RegAccess::Read, sub), RegStatus::NotFound);
  // The native view is one of the two.
  RegKey native;
  ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, base_, RegAccess::Read, native), RegStatus::Ok);
  ASSERT_EQ(native.GetValue("bits", v), RegStatus::Ok);
  // A build with 8-byte pointers sees the 64-bit view by default, and one with 4-byte pointers the
  // 32-bit view.
  EXPECT_EQ(v.data, Bytes(sizeof(void*) == 8 ? "64" : "32"));

  // Under the user's hive one key serves both views: what is written through the 32-bit view is
  // read through the 64-bit one.
  RegKey user32 = CreateBase(RegRoot::CurrentUser, RegView::Bits32);
  ASSERT_EQ(user32.SetValue("shared", platform::kRegSz, Bytes("yes")), RegStatus::Ok);
  RegKey user64;
  ASSERT_EQ(RegKey::Open(RegRoot::CurrentUser, base_, RegAccess::Read, user64, RegView::Bits64),
            RegStatus::Ok);
  ASSERT_EQ(user64.GetValue("shared", v), RegStatus::Ok);
}

TEST_F(PlatformRegistry, ThreadsChangingOneKeyLoseNothing) {
  RegKey key = CreateBase();
  constexpr int kThreads = 4;
  constexpr int kValues = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      RegKey own;
      // Assertions are left to the main thread. A thread that can't open the key returns, and its
      // 25 missing values then fail the count.
      if (RegKey::Open(RegRoot::CurrentUser, base_, RegAccess::ReadWrite, own) != RegStatus::Ok) return;
      for (int i = 0; i < kValues; ++i) {
        const std::string name = "t" + std::to_string(t) + "v" + std::to_string(i);
        // The names differ between threads, such as "t2v7", so no write replaces another. A change
        // built on a stale copy of the key would drop a neighbour's value, and fewer than 100
        // would remain.
        own.SetValue(name, platform::kRegSz, Bytes(name));
      }
    });
  }
  for (std::thread& th : threads) th.join();
  std::string name;
  RegValue v;
  std::uint32_t count = 0;
  while (key.EnumValue(count, name, v) == RegStatus::Ok) ++count;
  EXPECT_EQ(count, static_cast<std::uint32_t>(kThreads * kValues));
}

// The POSIX store's file: damage is reported, never repaired or crashed on,
// and a failed write leaves the store as it was.
class PlatformRegistryStore : public PlatformRegistry {
 protected:
  void SetUp() override {
    if (OnWindows()) GTEST_SKIP() << "the Win32 registry has no store file of ours";
    // Comes first because it points the store at the scratch folder and sets base_, which
    // CreateBase uses. The value written next makes sure that a hive file exists to be damaged.
    PlatformRegistry::SetUp();
    RegKey key = CreateBase();
    ASSERT_EQ(key.SetValue("v", platform::kRegSz, Bytes("kept")), RegStatus::Ok);
    hive_ = fs::path(platform::GetKnownFolder(platform::KnownFolder::RegistryStore)) / "HKCU.hive";
    ASSERT_TRUE(fs::is_regular_file(hive_));
    good_ = ReadFile(hive_);
  }

  void WriteHive(const std::string& bytes) {
    // trunc drops the old contents, so a shorter image leaves no tail behind. The stream closes at
    // the end of the function, before the next registry call reads the file.
    std::ofstream out(hive_, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  // Every operation on a damaged hive gives Damaged and leaves the file.
  void ExpectDamagedAndUnchanged() {
    const std::string before = ReadFile(hive_);
    RegKey key;
    // Asks for write access too, so that a store inclined to repair or replace a damaged file
    // would have the chance to do so.
    EXPECT_EQ(RegKey::Open(RegRoot::CurrentUser, base_, RegAccess::ReadWrite, key), RegStatus::Damaged);
    EXPECT_EQ(RegKey::Create(RegRoot::CurrentUser, base_ + "\\New", RegAccess::ReadWrite, key),
              RegStatus::Damaged);
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ(ReadFile(hive_), before);
    // The machine hive is another file and unaffected.
    EXPECT_EQ(RegKey::Create(RegRoot::LocalMachine, base_, RegAccess::ReadWrite, key), RegStatus::Ok);
  }

  fs::path hive_;
  // The intact hive file as it was after SetUp, from which the damaged images are made.
  std::string good_;
};

TEST_F(PlatformRegistryStore, CutFilesAtEveryLengthAreDamaged) {
  // Runs over each proper prefix, from the empty file to one that lacks just its last byte, so no
  // cut point may pass for a complete hive.
  for (std::size_t n = 0; n < good_.size(); ++n) {
    SCOPED_TRACE(n);
    WriteHive(good_.substr(0, n));
    RegKey key;
    const RegStatus rc = RegKey::Open(RegRoot::CurrentUser, base_, RegAccess::Read, key);
    // An empty or cut file is damage, not an empty hive (only a missing file is).
    EXPECT_EQ(rc, RegStatus::Damaged);
    EXPECT_EQ(ReadFile(hive_), good_.substr(0, n));
  }
  // With the full bytes back the key opens again. So the cuts alone caused the errors, and an
  // earlier Damaged result is not remembered.
  WriteHive(good_);
  RegKey key;
  ASSERT_EQ(RegKey::Open(RegRoot::CurrentUser, base_, RegAccess::Read, key), RegStatus::Ok);
}

TEST_F(PlatformRegistryStore, DamagedBytesAreReportedAndLeftAlone) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Four bytes of 0xFF read as an unsigned 32-bit count are 4294967295, far more values than the
  // file could hold. The count has to be checked against the bytes that are left, not believed.
  std::string huge = good_;
  // The root's value count (after the magic and the empty root name) made huge.
  huge[10] = huge[11] = huge[12] = huge[13] = '\xFF';
  // The hive before the extra byte is complete, so the reader must also insist that the file ends
  // where the data does.
  std::string trailing = good_ + "x";
  std::string badMagic = good_;
  badMagic[0] = 'X';
  const Case cases[] = {{"bad magic", badMagic}, {"huge count", huge}, {"trailing bytes", trailing}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteHive(c.bytes);
    ExpectDamagedAndUnchanged();
  }
}

TEST_F(PlatformRegistryStore, LinksAndFoldersInPlaceOfTheFileAreDamaged) {
  fs::remove(hive_);
  fs::create_directory(hive_);
  RegKey key;
  EXPECT_EQ(RegKey::Open(RegRoot::CurrentUser, base_, RegAccess::Read, key), RegStatus::Damaged);
  // remove deletes a folder only when it is empty and throws otherwise, so this also shows that
  // the failed open put nothing inside.
  fs::remove(hive_);
  const fs::path target = temp_.path() / "elsewhere.hive";
  {
    std::ofstream out(target, std::ios::binary);
    // The link leads to a valid hive, so Damaged can only come from the link itself and not from
    // the contents.
    out << good_;
  }
  fs::create_symlink(target, hive_);
  EXPECT_EQ(RegKey::Open(RegRoot::CurrentUser, base_, RegAccess::Read, key), RegStatus::Damaged);
  EXPECT_EQ(RegKey::Create(RegRoot::CurrentUser, base_ + "\\x", RegAccess::ReadWrite, key),
            RegStatus::Damaged);
  // A store that followed the link when writing would have changed this file.
  EXPECT_EQ(ReadFile(target), good_);
}

TEST_F(PlatformRegistryStore, AFailedWriteChangesNothing) {
  RegKey key;
  ASSERT_EQ(RegKey::Open(RegRoot::CurrentUser, base_, RegAccess::ReadWrite, key), RegStatus::Ok);
  struct Case {
    const char* what;
    // The changes take a const RegKey because they alter the store and not the handle. The lambdas
    // capture nothing, which lets them convert to this plain function pointer.
    RegStatus (*change)(const RegKey&);
  };
  const Case cases[] = {
      {"set", [](const RegKey& k) { return k.SetValue("b", platform::kRegSz, Bytes("2")); }},
      {"create", [](const RegKey& k) { RegKey s; return k.CreateSubKey("s", RegAccess::ReadWrite, s); }},
      {"delete value", [](const RegKey& k) { return k.DeleteValue("v"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The argument is the number of writes that still succeed: with 1, setting "a" goes through
    // and the change under test is the one that fails.
    ASSERT_TRUE(platform::SetRegistryWriteFailureForTest(1));
    EXPECT_EQ(key.SetValue("a", platform::kRegSz, Bytes("1")), RegStatus::Ok);
    // Taken after the good write, which may change the file itself, so the comparison covers the
    // failed change alone.
    const std::string before = ReadFile(hive_);
    EXPECT_EQ(c.change(key), RegStatus::Failed);
    EXPECT_EQ(ReadFile(hive_), before);
    // No partly written file may stay beside the hive after the failure.
    EXPECT_FALSE(fs::exists(hive_.string() + ".new"));
  }
  // One failure each: the store works on afterwards.
  RegValue v;
  // Reading through the same handle shows that the failed set did not survive in memory either,
  // and the next line shows the same for the failed delete of "v".
  EXPECT_EQ(key.GetValue("b", v), RegStatus::NotFound);
  EXPECT_EQ(key.GetValue("v", v), RegStatus::Ok);
  EXPECT_EQ(key.SetValue("b", platform::kRegSz, Bytes("2")), RegStatus::Ok);
  EXPECT_EQ(key.GetValue("b", v), RegStatus::Ok);
}

}  // namespace
