// The setup helper's rules against tables: the judge of logical-device
// files (on the fixture files), the folder scan, the version rule, the
// device prefix and the process walks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "setup/full_path_check.h"
#include "setup/log_device_file.h"
#include "setup/machine_queries.h"
#include "setup/wide_text.h"
#include "tests/setup/fake_setup_system.h"
#include "tests/support/test_paths.h"

namespace {

using setup::Decision;
using setup_test::FakeSetupSystem;
using setup_test::TextValue;

// ASSERT macros need a void function, so a missing file is noted with EXPECT and the case goes on
// with an empty text. Binary mode hands the judge the bytes exactly as stored, line endings
// included.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(testpaths::kSetupFixtures) / "logdevice" / name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The folders the fixtures' Units name that exist on the fake machine.
FakeSetupSystem MachineWithFolders() {
  FakeSetupSystem system;
  // Lower case with a closing backslash is the shape that SplitPath's drive and folder give when
  // joined, as in "c:" and "\zuvexist\".
  system.folders = {L"c:\\zuvexist\\", L"c:\\"};
  return system;
}

struct JudgeCase {
  const char* file;
  Decision expected;
};

// googletest finds this by argument-dependent lookup. Without it a failed case would be shown as
// the raw bytes of the struct, pointer included.
void PrintTo(const JudgeCase& c, std::ostream* os) { *os << c.file; }

class LogDeviceJudge : public testing::TestWithParam<JudgeCase> {};

TEST_P(LogDeviceJudge, DecidesAsTheRulesSay) {
  FakeSetupSystem system = MachineWithFolders();
  EXPECT_EQ(setup::JudgeLogDeviceXml(system, Fixture(GetParam().file)), GetParam().expected)
      << GetParam().file;
}

// Undecided is an answer of its own and not a no: a folder scan goes on past such a file, while
// FullPath and NoFullPath end it. That is why broken, incomplete or ambiguous files expect
// Undecided here.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, LogDeviceJudge,
    testing::Values(JudgeCase{"full_path.xml", Decision::FullPath},
                    JudgeCase{"full_path_upper.xml", Decision::FullPath},
                    JudgeCase{"full_path_siemens.xml", Decision::FullPath},
                    JudgeCase{"id_sieqz_upper.xml", Decision::Undecided},
                    JudgeCase{"id_sieqz_mixed.xml", Decision::Undecided},
                    JudgeCase{"id_siekv.xml", Decision::Undecided},
                    JudgeCase{"id_missing.xml", Decision::Undecided},
                    JudgeCase{"id_empty.xml", Decision::Undecided},
                    JudgeCase{"unit_brace_open.xml", Decision::Undecided},
                    JudgeCase{"unit_brace_close.xml", Decision::Undecided},
                    JudgeCase{"unit_six.xml", Decision::Undecided},
                    JudgeCase{"unit_seven.xml", Decision::NoFullPath},
                    JudgeCase{"unit_empty.xml", Decision::Undecided},
                    JudgeCase{"unit_missing.xml", Decision::Undecided},
                    JudgeCase{"unit_twice.xml", Decision::Undecided},
                    JudgeCase{"bare_name.xml", Decision::NoFullPath},
                    JudgeCase{"missing_folder.xml", Decision::NoFullPath},
                    JudgeCase{"other_name.xml", Decision::NoFullPath},
                    JudgeCase{"other_name_missing_folder.xml", Decision::Undecided},
                    JudgeCase{"long_folder.xml", Decision::Undecided},
                    JudgeCase{"long_name.xml", Decision::Undecided},
                    JudgeCase{"two_roots.xml", Decision::Undecided},
                    JudgeCase{"not_xml.xml", Decision::Undecided}),
    [](const testing::TestParamInfo<JudgeCase>& param) {
      // googletest allows only letters, digits and underscores in a parameter's name, so the dot
      // has to go: "full_path.xml" has 13 characters and is cut to the 9 of "full_path". File
      // names in the table must therefore be unique and free of other punctuation.
      std::string name = param.param.file;
      name.resize(name.size() - std::string_view(".xml").size());
      return name;
    });

TEST(SetupPathSplit, KeepsEachPartInsideItsRoom) {
  setup::PathParts parts;
  // The name runs up to the last dot, so "name.tar.dll" keeps "name.tar" and gives ".dll". The
  // folder keeps its separators as they were written, the forward slash included.
  ASSERT_TRUE(setup::SplitPath(L"c:\\dir\\sub/name.tar.dll", parts));
  EXPECT_EQ(parts.drive, L"c:");
  EXPECT_EQ(parts.folder, L"\\dir\\sub/");
  EXPECT_EQ(parts.name, L"name.tar");
  EXPECT_EQ(parts.extension, L".dll");

  // The folder part holds both separators: 255 characters fit, 256 do not.
  const std::wstring fits(setup::kFolderRoom - 3, L'a');
  // With kFolderRoom at 256, fits is 253 letters and the two separators make 255, one less than
  // the room. The extra letter on the next line fills the room exactly and is refused.
  EXPECT_TRUE(setup::SplitPath(L"\\" + fits + L"\\x.dll", parts));
  EXPECT_FALSE(setup::SplitPath(L"\\" + fits + L"a\\x.dll", parts));
  EXPECT_FALSE(setup::SplitPath(std::wstring(setup::kNameRoom, L'n') + L".dll", parts));
  // The extension counts its dot, so this one is kExtensionRoom + 1 characters long.
  EXPECT_FALSE(setup::SplitPath(L"x." + std::wstring(setup::kExtensionRoom, L'e'), parts));
}

TEST(SetupStackDllName, NeedsLengthPrefixAndExtension) {
  // Seven characters is the shortest name accepted here. "s7.dll" has a good start and ending but
  // only six, so its length alone refuses it; "xs7onl.dll" is long enough but holds the prefix in
  // the wrong place.
  EXPECT_TRUE(setup::IsStackDllName(L"s7x.dll"));
  EXPECT_TRUE(setup::IsStackDllName(L"siemens.dll"));
  EXPECT_FALSE(setup::IsStackDllName(L"s7.dll"));
  EXPECT_FALSE(setup::IsStackDllName(L"s7onlinx.dl"));
  EXPECT_FALSE(setup::IsStackDllName(L"xs7onl.dll"));
  EXPECT_FALSE(setup::IsStackDllName(L"S7ONLINX.DLL"));  // the judge lower-cases first
}

// One deciding file per folder: the order is the file system's.
TEST(SetupFolderScan, FirstDecidingFileWinsOverUndecidedOnes) {
  FakeSetupSystem system = MachineWithFolders();
  // The listing gives bare names in the order the scan meets them, and the scan joins each with
  // the folder to look up its text. c.xml is listed without a text, so reading it fails and the
  // scan must still reach d.xml.
  system.listings[L"c:\\logdev\\*.xml"] = {L"a.xml", L"b.xml", L"c.xml", L"d.xml"};
  system.files[L"c:\\logdev\\a.xml"] = Fixture("id_sieqz_upper.xml");
  system.files[L"c:\\logdev\\b.xml"] = Fixture("not_xml.xml");
  // c.xml cannot be read
  system.files[L"c:\\logdev\\d.xml"] = Fixture("bare_name.xml");
  EXPECT_EQ(setup::ScanLogDeviceFolder(system, L"c:\\logdev"), Decision::NoFullPath);
  // No version is set on this machine, and a missing version means true, so false has to come from
  // d.xml.
  EXPECT_FALSE(setup::LogDeviceNeedsFullPath(system, L"c:\\logdev"));
  // a.xml now decides and comes first, so the opposite answer of d.xml no longer counts.
  system.files[L"c:\\logdev\\a.xml"] = Fixture("full_path.xml");
  EXPECT_TRUE(setup::LogDeviceNeedsFullPath(system, L"c:\\logdev"));
}

TEST(SetupFolderScan, TrailingSeparatorGivesDoubledSeparator) {
  FakeSetupSystem system = MachineWithFolders();
  // The scan puts its own backslash behind the folder text without looking at how that ends. The
  // fake is keyed by the exact text, so the doubled separator must appear in both the search
  // pattern and the file's path.
  system.listings[L"c:\\logdev\\\\*.xml"] = {L"a.xml"};
  system.files[L"c:\\logdev\\\\a.xml"] = Fixture("full_path.xml");
  EXPECT_EQ(setup::ScanLogDeviceFolder(system, L"c:\\logdev\\"), Decision::FullPath);
  EXPECT_EQ(system.filesRead, std::vector<std::wstring>{L"c:\\logdev\\\\a.xml"});
}

TEST(SetupFolderScan, EmptyFolderTextIsTrueWithoutFileAccess) {
  FakeSetupSystem system;
  // This version alone would give false, so the true below can only come from the empty folder
  // text.
  system.version = TextValue("V13.0.2.0");
  EXPECT_TRUE(setup::LogDeviceNeedsFullPath(system, L""));
  EXPECT_EQ(system.fileCalls, 0);
}

struct VersionCase {
  // An empty optional is a machine without the version key.
  std::optional<platform::RegValue> value;
  bool needsFullPath;
  const char* what;
};

platform::RegValue DwordValue() {
  platform::RegValue v;
  v.type = platform::kRegDword;
  // The number 13 in little-endian bytes. The case is about the type: a value that is not a string
  // cannot clear the need for a full path.
  v.data = {13, 0, 0, 0};
  return v;
}

// Undecided folders fall back to the version.
TEST(SetupVersionRule, Table) {
  // False takes a first part of exactly V13, four parts in all, and an update of at least 1.4. The
  // third part is compared first: 2 or 10 passes whatever follows, while 1 needs a fourth part of
  // 4 or more, so 1.4 passes and 1.3 does not. Whatever cannot be read as such a version gives
  // true. The overlong value starts like the first case, so its length alone turns the answer.
  const std::vector<VersionCase> cases = {
      {TextValue("V13.0.2.0"), false, "update 2"},
      {TextValue("V13.0.1.4"), false, "update 1.4"},
      {TextValue("V13.0.10x.0"), false, "leading digits of the third part"},
      {TextValue("V13.0.1.3"), true, "update 1.3"},
      {TextValue("V13.0.0.9"), true, "update 0"},
      {TextValue("V14.0.0.0"), true, "another version"},
      {TextValue("v13.0.2.0"), true, "the first part exactly"},
      {TextValue("V13.0.2"), true, "three parts"},
      {TextValue("V13.0.2.0.1"), true, "five parts"},
      {TextValue("V13.0.x.9"), true, "no digits in the third part"},
      {TextValue("V13.0.2.0" + std::string(setup::kVersionValueBytes, ' ')), true, "too long"},
      {std::nullopt, true, "missing key"},
      {DwordValue(), true, "a number value"},
  };
  for (const VersionCase& c : cases) {
    FakeSetupSystem system;
    system.version = c.value;
    // The fresh fake lists nothing for this folder, so the scan stays undecided and the version
    // answers.
    EXPECT_EQ(setup::LogDeviceNeedsFullPath(system, L"c:\\nofiles"), c.needsFullPath) << c.what;
  }
}

TEST(SetupVersionRule, UnterminatedValueStaysInsideItsBytes) {
  platform::RegValue v;
  v.type = platform::kRegSz;
  const std::string text = "V13.0.1.4";
  // Registry strings may be stored without a closing zero, and here the bytes end with the 4.
  // Reading on to a terminator would leave the vector, and dropping the last byte as if it were
  // one would lose the digit that decides.
  v.data.assign(text.begin(), text.end());
  EXPECT_FALSE(setup::VersionValueNeedsFullPath(v));
}

TEST(SetupWideText, ConvertsWithTheTerminator) {
  const char text[] = "rundll32.exe";
  const std::wstring wide = setup::WideFromNarrow(text);
  EXPECT_EQ(wide, L"rundll32.exe");
  // sizeof counts the terminator, 13 bytes for 12 characters. The wide string must have it behind
  // its end, not inside its length, or comparisons with module names would fail.
  EXPECT_EQ(wide.size(), sizeof text - 1);
  EXPECT_EQ(wide.c_str()[wide.size()], L'\0');
  EXPECT_EQ(setup::WideFromNarrow(""), L"");
  EXPECT_EQ(setup::WideFromNarrow(nullptr), L"");
}

TEST(SetupDevicePrefix, CaseCountsAndFailuresAreTwo) {
  FakeSetupSystem system;
  system.devices.obtained = true;
  // The middle device has no readable id. The search must pass over it to find the USB device
  // behind it, and it does not by itself turn an absent answer into a failure.
  system.devices.ids = {std::wstring(L"PCI\\VEN_8086&DEV_1237\\0"), std::nullopt,
                        std::wstring(L"USB\\VID_0908&PID_02A4\\1234")};
  EXPECT_EQ(setup::UsbDeviceIsPluggedIn(system, L"USB\\VID_0908"), setup::kDevicePresent);
  EXPECT_EQ(setup::UsbDeviceIsPluggedIn(system, L"usb\\vid_0908"), setup::kDeviceAbsent);
  EXPECT_EQ(setup::UsbDeviceIsPluggedIn(system, L"USB\\VID_0909"), setup::kDeviceAbsent);

  // The ids gathered before the failure stay in the list. A match among them is still a sure
  // answer; without a match the device could be among those not listed, so the result is a failure
  // and not absent.
  system.devices.failed = true;
  EXPECT_EQ(setup::UsbDeviceIsPluggedIn(system, L"USB\\VID_0908"), setup::kDevicePresent);
  EXPECT_EQ(setup::UsbDeviceIsPluggedIn(system, L"USB\\VID_0909"),
            setup::kDeviceEnumerationFailed);

  system.devices = setup::DeviceIdList{};  // no list at all
  EXPECT_EQ(setup::UsbDeviceIsPluggedIn(system, L"USB\\VID_0908"),
            setup::kDeviceEnumerationFailed);
}

platform::ProcessEntry Process(std::uint32_t id, const char* exe) {
  platform::ProcessEntry p;
  p.processId = id;
  p.exeName = exe;
  return p;
}

struct WalkCase {
  std::vector<platform::ProcessEntry> processes;
  // Keyed by process id. A process without an entry here is one whose module list cannot be read.
  std::map<std::uint32_t, std::vector<std::string>> modules;
  int expected;
  const char* what;
};

TEST(SetupProcessWalk, Table) {
  const std::vector<std::string> applet = {"rundll32.exe", "ntdll.dll", "s7epatdx.cpl"};
  const std::vector<std::string> plain = {"RUNDLL32.EXE", "ntdll.dll", "shell32.dll"};
  // The walk asks each process of the given executable and stops at the first that has the module;
  // otherwise the last one asked gives the answer. With 4 read and 5 unreadable the result is
  // unreadable, with 4 unreadable and 5 read it is not loaded, and cmd.exe is never asked.
  const std::vector<WalkCase> cases = {
      {{}, {}, setup::kListUnreadable, "no snapshot"},
      {{Process(4, "explorer.exe")}, {{4, plain}}, setup::kModuleNotLoaded, "no such process"},
      {{Process(4, "RunDll32.EXE")}, {{4, applet}}, setup::kModuleLoaded, "names without case"},
      {{Process(4, "rundll32.exe")}, {{4, plain}}, setup::kModuleNotLoaded, "without the applet"},
      {{Process(4, "rundll32.exe"), Process(5, "rundll32.exe")},
       {{4, applet}, {5, plain}},
       setup::kModuleLoaded,
       "a 1 ends the walk"},
      {{Process(4, "rundll32.exe"), Process(5, "rundll32.exe")},
       {{4, plain}},
       setup::kListUnreadable,
       "the last process's answer"},
      {{Process(4, "rundll32.exe"), Process(5, "rundll32.exe"), Process(6, "cmd.exe")},
       {{5, plain}},
       setup::kModuleNotLoaded,
       "the last process of that executable"},
  };
  for (const WalkCase& c : cases) {
    FakeSetupSystem system;
    system.processes = c.processes;
    system.modules = c.modules;
    EXPECT_EQ(setup::DoesProcessWithModuleExist(system, L"rundll32.exe", L"S7EPATDX.CPL"),
              c.expected)
        << c.what;
  }
}

TEST(SetupProcessWalk, ModuleListOfOneProcess) {
  FakeSetupSystem system;
  system.modules[7] = {"a.exe", "S7EPATDX.cpl"};
  EXPECT_EQ(setup::DoesProcessReferenceModule(system, 7, L"s7epatdx.CPL"), setup::kModuleLoaded);
  // The whole file name is compared, so leaving out the extension finds nothing.
  EXPECT_EQ(setup::DoesProcessReferenceModule(system, 7, L"s7epatdx"), setup::kModuleNotLoaded);
  EXPECT_EQ(setup::DoesProcessReferenceModule(system, 8, L"a.exe"), setup::kListUnreadable);
}

}  // namespace
