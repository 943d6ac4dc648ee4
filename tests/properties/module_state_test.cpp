// Start-up of the properties DLL: names from the module path, the choice of
// the resource library, the display language in the registry, the XML
// folder and the text access. Each test uses registry keys of its own, so
// that the test cases may run side by side.
#include "properties/pages/module_state.h"
#include "properties/records/page_services.h"
#include "properties/records/working_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "props_test_support.h"
#include "resource_ids.h"
#include "platform/module.h"

namespace {

using props::g_Module;
using namespace props_test;

const std::string kLanguageRoot = "Software\\KORVALINDE\\";
const std::string kStep7Languages = "Software\\SIEMENS\\STEP7\\2.0\\General\\Languages";
const std::string kStep7Extensions = "Software\\SIEMENS\\STEP7\\2.0\\General\\LangExtensions";

// A base name unique to the running test, so that its registry keys are
// its own: "T" + test name + family digits.
std::string UniqueBase(const char* digits = "02") {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("T") + info->test_suite_name() + info->name();
  std::string base;
  for (char c : name) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      base += c;
    }
  }
  return base + digits;
}

std::string CommonAppData() {
  char value[MAX_PATH] = {};
  DWORD size = sizeof value;
  RegGetValueA(HKEY_LOCAL_MACHINE,
               "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
               "Common AppData", RRF_RT_REG_SZ, nullptr, value, &size);
  return value;
}

bool IsFolder(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(PropsModuleNames, FromModulePath) {
  struct Case {
    const char* path;
    const char* folder;
    const char* base;
    const char* app;
  };
  const Case cases[] = {
      {"C:\\Zuv\\QZPlexon02X.dll", "C:\\Zuv\\", "QZPlexon02", "QZPlexon02"},
      {"C:\\Zuv\\QZPlexon03_x64X.dll", "C:\\Zuv\\", "QZPlexon03_x64", "QZPlexon03"},
      {"C:\\Zuv\\qzplexon02x.DLL", "C:\\Zuv\\", "qzplexon02", "qzplexon02"},
      // One trailing X only, and "_x64" exactly.
      {"C:\\Zuv\\OrvixPlexonXX.dll", "C:\\Zuv\\", "OrvixPlexonX", "OrvixPlexonX"},
      {"C:\\Zuv\\QZPlexon02_X64X.dll", "C:\\Zuv\\", "QZPlexon02_X64", "QZPlexon02_X64"},
      {"C:\\Pro.gram\\QZPlexon02X", "C:\\Pro.gram\\", "QZPlexon02", "QZPlexon02"},
      {"D:QZPlexon02X.dll", "D:", "QZPlexon02", "QZPlexon02"},
  };
  for (const Case& c : cases) {
    props::ModuleNames names;
    ASSERT_TRUE(props::SplitModulePath(c.path, names)) << c.path;
    EXPECT_EQ(names.folder, c.folder) << c.path;
    EXPECT_EQ(names.baseName, c.base) << c.path;
    EXPECT_EQ(names.appName, c.app) << c.path;
  }
  props::ModuleNames names;
  EXPECT_FALSE(props::SplitModulePath("", names));
  EXPECT_FALSE(props::SplitModulePath("C:\\Zuv\\", names));
}

// Japanese Windows: the second byte of a character in the folder or the file
// name is read as part of it: 0x5C splits nothing, and 'X', 'x' or '_' there
// is no trailing "X" and starts no "_x64".
TEST(PropsModuleNames, DoubleByteCharacterSplitsNothing) {
  if (platform::PathSeparator() != '\\') GTEST_SKIP() << "POSIX paths are bytes";
  platform::SetPathCodePage(932);
  const std::string hyo = "\x95\x5C";  // its trail byte is '\\'
  const std::string su = "\x83\x58";   // 'X'
  const std::string be = "\x83\x78";   // 'x'
  const std::string da = "\x83\x5F";   // '_'
  struct Case {
    std::string path, folder, base, app;
  };
  const Case cases[] = {
      {"C:\\" + hyo + "\\OrvixPlexonX.dll", "C:\\" + hyo + "\\", "OrvixPlexon", "OrvixPlexon"},
      {"C:\\Zuv\\" + hyo + "X.dll", "C:\\Zuv\\", hyo, hyo},
      {"C:\\Zuv\\a" + hyo + "bX.dll", "C:\\Zuv\\", "a" + hyo + "b", "a" + hyo + "b"},
      {"C:\\Zuv\\a" + su + ".dll", "C:\\Zuv\\", "a" + su, "a" + su},
      {"C:\\Zuv\\a" + be + ".dll", "C:\\Zuv\\", "a" + be, "a" + be},
      {"C:\\Zuv\\a" + su + "X.dll", "C:\\Zuv\\", "a" + su, "a" + su},
      {"C:\\Zuv\\a" + da + "x64X.dll", "C:\\Zuv\\", "a" + da + "x64", "a" + da + "x64"},
      {"C:\\Zuv\\a" + da + "_x64X.dll", "C:\\Zuv\\", "a" + da + "_x64", "a" + da},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    props::ModuleNames names;
    ASSERT_TRUE(props::SplitModulePath(c.path, names));
    EXPECT_EQ(names.folder, c.folder);
    EXPECT_EQ(names.baseName, c.base);
    EXPECT_EQ(names.appName, c.app);
  }
  platform::SetPathCodePage(0);
}

TEST(PropsDisplayLanguageKeys, BothBitnessesShareTheMachineKey) {
  struct Case {
    const char* file;
    const char* user;
    const char* machine;
  };
  const Case cases[] = {
      {"C:\\Z\\QZPlexon02X.dll", "Software\\KORVALINDE\\QZPlexon02", "Software\\KORVALINDE\\QZPlexon"},
      {"C:\\Z\\QZPlexon03_x64X.dll", "Software\\KORVALINDE\\QZPlexon03_x64",
       "Software\\KORVALINDE\\QZPlexon"},
      {"C:\\Z\\Plexon7X.dll", "Software\\KORVALINDE\\Plexon7", "Software\\KORVALINDE\\Plexon"},
      {"C:\\Z\\QZ123X.dll", "Software\\KORVALINDE\\QZ123", "Software\\KORVALINDE\\QZ1"},
  };
  for (const Case& c : cases) {
    props::ModuleNames names;
    ASSERT_TRUE(props::SplitModulePath(c.file, names));
    g_Module.baseName = names.baseName;
    g_Module.appName = names.appName;
    EXPECT_EQ(props::DisplayLanguageUserKey(), c.user) << c.file;
    EXPECT_EQ(props::DisplayLanguageMachineKey(), c.machine) << c.file;
  }
}

// A module state with a unique base name; the registry keys it reads are
// removed before and after.
class PropsDisplayLanguage : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Module = props::ModuleState{};
    g_Module.baseName = UniqueBase();
    g_Module.appName = g_Module.baseName;
    userKey_ = props::DisplayLanguageUserKey();
    machineKey_ = props::DisplayLanguageMachineKey();
    Clear();
  }
  void TearDown() override { Clear(); }
  void Clear() {
    DeleteKeyTree(HKEY_CURRENT_USER, userKey_);
    DeleteKeyTree(HKEY_LOCAL_MACHINE, machineKey_);
  }
  std::string userKey_;
  std::string machineKey_;
};

TEST_F(PropsDisplayLanguage, UserValueFirstThenMachineValue) {
  struct Case {
    int user;     // -1 none, -2 a text value
    int machine;  // -1 none
    DWORD expected;
  };
  const Case cases[] = {
      {2, -1, 2}, {0, 1, 0}, {1, 2, 1},
      {7, 1, 1},   // out of range for the user: the machine decides
      {7, -1, 0},  // and without a machine value: follow the engineering software
      {-1, 5, 5},  // the machine value is taken unchecked
      {-2, 2, 2},  // a value of the wrong type counts as missing
      {-1, -1, 0},
  };
  for (const Case& c : cases) {
    Clear();
    if (c.user >= 0) {
      ASSERT_TRUE(SetDword(HKEY_CURRENT_USER, userKey_, "Language", static_cast<DWORD>(c.user)));
    } else if (c.user == -2) {
      ASSERT_TRUE(SetString(HKEY_CURRENT_USER, userKey_, "Language", "1"));
    }
    if (c.machine >= 0) {
      ASSERT_TRUE(SetDword(HKEY_LOCAL_MACHINE, machineKey_, "Language", static_cast<DWORD>(c.machine)));
    }
    g_Module.displayLanguage = 99;
    EXPECT_EQ(props::ReadDisplayLanguage(), c.expected) << c.user << "/" << c.machine;
    EXPECT_EQ(g_Module.displayLanguage, c.expected);
  }
}

TEST_F(PropsDisplayLanguage, WrittenForTheUserAndReadBack) {
  ASSERT_TRUE(SetDword(HKEY_LOCAL_MACHINE, machineKey_, "Language", 2));
  props::WriteDisplayLanguage(1);
  DWORD value = 0;
  DWORD size = sizeof value;
  ASSERT_EQ(RegGetValueA(HKEY_CURRENT_USER, userKey_.c_str(), "Language", RRF_RT_REG_DWORD,
                         nullptr, &value, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(props::ReadDisplayLanguage(), 1u);
}

TEST(PropsXmlFolder, CreatesEveryMissingLevel) {
  ScratchFolder scratch;
  ASSERT_FALSE(scratch.Path().empty());
  char before[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, before);

  std::string deep = scratch.Path() + "Quendrix\\QZPLEXON\\level\\";
  EXPECT_EQ(props::CreateXmlFolder(deep.c_str()), 1);
  EXPECT_TRUE(IsFolder(deep));
  EXPECT_EQ(props::CreateXmlFolder(deep.c_str()), 1);  // exists already
  std::string noBackslash = scratch.Path() + "other\\sub";
  EXPECT_EQ(props::CreateXmlFolder(noBackslash.c_str()), 1);
  EXPECT_TRUE(IsFolder(noBackslash));

  // Below a file nothing can be created.
  std::string file = scratch.Path() + "file";
  HANDLE handle = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  CloseHandle(handle);
  EXPECT_EQ(props::CreateXmlFolder((file + "\\sub\\").c_str()), 0);
  EXPECT_EQ(props::CreateXmlFolder(""), 0);

  char after[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, after);
  EXPECT_STREQ(before, after);
}

TEST(PropsCommonControls, VersionFrom472) {
  struct Case {
    DWORD major, minor;
    bool accepted;
  };
  const Case cases[] = {{4, 71, false}, {4, 72, true}, {4, 0, false}, {3, 99, false},
                        {5, 0, true},   {6, 10, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(props::ComCtlVersionAccepted(c.major, c.minor), c.accepted) << c.major << "." << c.minor;
  }
  // The system's library is recent enough.
  EXPECT_EQ(props::CheckComCtl(), 1);
}

TEST(PropsPlatform, SixtyFourBitBuild) {
  // The tests run in the 64-bit build, which reports Windows 7 and a 64-bit
  // system without asking.
  EXPECT_EQ(props::GetVersionOS(), 0x601u);
  EXPECT_EQ(props::Is64BitOs(), 1u);
}

// An own module (the built properties DLL as a data file) and a scratch
// folder into which each test puts the resource libraries it wants.
class PropsAttach : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(own_.get(), nullptr);
    ASSERT_NE(english_.get(), nullptr);
    NewFolder();
    base_ = UniqueBase();
    Clear();
  }
  void TearDown() override {
    props::OnProcessDetach(false);
    Clear();
  }
  void NewFolder() {
    props::OnProcessDetach(false);
    folder_ = std::make_unique<ScratchFolder>();
    ASSERT_FALSE(Folder().empty());
  }
  const std::string& Folder() const { return folder_->Path(); }
  std::string MachineKey() const {
    props::ModuleNames names;
    props::SplitModulePath(base_ + "X.dll", names);
    std::string machine = kLanguageRoot + names.appName;
    while (machine.back() >= '0' && machine.back() <= '9') {
      machine.pop_back();
    }
    return machine;
  }
  void Clear() {
    DeleteKeyTree(HKEY_CURRENT_USER, kLanguageRoot + base_);
    DeleteKeyTree(HKEY_LOCAL_MACHINE, MachineKey());
  }
  void Put(const char* letter) {
    ASSERT_TRUE(CopyInto(BinFolder() + "QZPlexonB.dll", Folder() + base_ + letter + ".dll"));
  }
  void PutOtherRelease(const char* letter) {
    ASSERT_TRUE(CopyWithOtherRelease(BinFolder() + "QZPlexonB.dll",
                                     Folder() + base_ + letter + ".dll", "V3.4.9.0"));
  }
  void SetUserLanguage(DWORD language) {
    ASSERT_TRUE(SetDword(HKEY_CURRENT_USER, kLanguageRoot + base_, "Language", language));
  }
  BOOL AttachNow() {
    props::OnProcessDetach(false);
    return props::OnProcessAttach(own_.get(), (Folder() + base_ + "X.dll").c_str());
  }

  DataFile own_{BinFolder() + "OrvixPlexonX.dll"};
  DataFile english_{BinFolder() + "QZPlexonB.dll"};
  std::unique_ptr<ScratchFolder> folder_;
  std::string base_;
};

TEST_F(PropsAttach, SetsTheModuleStateFromThe64BitFileName) {
  base_ = UniqueBase("03_x64");
  Clear();
  Put("B");
  ASSERT_TRUE(AttachNow());

  EXPECT_EQ(g_Module.moduleFolder, Folder());
  EXPECT_EQ(g_Module.baseName, base_);
  EXPECT_EQ(g_Module.appName, base_.substr(0, base_.size() - 4));
  EXPECT_EQ(g_Module.ownModule, own_.get());
  EXPECT_NE(g_Module.resourceLibrary, nullptr);
  EXPECT_NE(g_Module.resourceLibrary, own_.get());
  EXPECT_EQ(g_Module.languageLetter, "B");
  EXPECT_EQ(g_Module.helpFile, Folder() + base_ + "B.hlp");
  EXPECT_EQ(g_Module.is64BitOs, 1u);
  EXPECT_EQ(props::LoadResString(IDS_COMCTL_TOO_OLD), "At least V4.72 of COMCTL32.dll is necessary!");

  std::string appData = CommonAppData();
  ASSERT_FALSE(appData.empty());
  EXPECT_EQ(g_Module.xmlFolder, appData + "\\Quendrix\\QZPLEXON\\");
  EXPECT_TRUE(IsFolder(g_Module.xmlFolder));

  // The data layer sees the same values and texts.
  EXPECT_EQ(records::GetPageServices().xmlFolder, g_Module.xmlFolder);
  EXPECT_EQ(records::Is64BitOs(), 1u);
  EXPECT_EQ(records::LoadResString(1050), "*SIEQZ02");
}

TEST_F(PropsAttach, ChoosesTheLibraryOfTheDisplayLanguage) {
  struct Case {
    int userLanguage;  // -1: none
    int machineLanguage;  // -1: none
    const char* present;  // letters of the libraries in the folder; lower case: other release
    const char* expected;
  };
  const Case cases[] = {
      {1, -1, "AB", "A"},
      {2, -1, "AB", "B"},
      {1, -1, "B", "B"},   // no German library: English
      {1, -1, "aB", "B"},  // a German library of another release is refused
      {-1, 5, "AB", "B"},  // an unknown language: English
      {7, 1, "AB", "A"},   // the user's value is out of range: the machine's decides
  };
  for (const Case& c : cases) {
    NewFolder();
    Clear();
    for (const char* p = c.present; *p != '\0'; ++p) {
      char letter[2] = {static_cast<char>(*p & ~0x20), '\0'};
      if (*p >= 'a') {
        PutOtherRelease(letter);
      } else {
        Put(letter);
      }
    }
    if (c.userLanguage >= 0) {
      SetUserLanguage(static_cast<DWORD>(c.userLanguage));
    }
    if (c.machineLanguage >= 0) {
      ASSERT_TRUE(SetDword(HKEY_LOCAL_MACHINE, MachineKey(), "Language",
                           static_cast<DWORD>(c.machineLanguage)));
    }
    ASSERT_TRUE(AttachNow()) << c.present;
    EXPECT_EQ(g_Module.languageLetter, c.expected) << c.userLanguage << " " << c.present;
    EXPECT_EQ(g_Module.helpFile, Folder() + base_ + c.expected + ".hlp");
    EXPECT_EQ(props::LoadResString(IDS_RELEASE), "V3.5.0.0");
  }
}

TEST_F(PropsAttach, FollowsTheEngineeringSoftwaresLanguage) {
  // The only test that writes the engineering software's language keys;
  // others that follow it find no German library in their folders.
  Put("A");
  Put("B");
  const std::string name = "ZuvTestLanguage";
  struct Case {
    const char* current;
    const char* extension;
    const char* expected;
  };
  const Case cases[] = {
      {"ZuvTestLanguage", "A", "A"},
      {"ZuvTestLanguage", "AB", "B"},   // longer than one letter
      {"ZuvTestLanguage", nullptr, "B"},  // no extension for the language
      {nullptr, "A", "B"},               // no current language
      {"ZuvTestLanguage", "C", "B"},     // no library of that letter
  };
  for (const Case& c : cases) {
    DeleteValue(HKEY_LOCAL_MACHINE, kStep7Languages, "Current");
    DeleteValue(HKEY_LOCAL_MACHINE, kStep7Extensions, name.c_str());
    if (c.current != nullptr) {
      ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, kStep7Languages, "Current", c.current));
    }
    if (c.extension != nullptr) {
      ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, kStep7Extensions, name.c_str(), c.extension));
    }
    SetUserLanguage(props::kLangFollowEngineering);
    ASSERT_TRUE(AttachNow());
    EXPECT_EQ(g_Module.languageLetter, c.expected)
        << (c.current ? c.current : "-") << " " << (c.extension ? c.extension : "-");
  }
  DeleteValue(HKEY_LOCAL_MACHINE, kStep7Languages, "Current");
  DeleteValue(HKEY_LOCAL_MACHINE, kStep7Extensions, name.c_str());
}

TEST_F(PropsAttach, ALanguageChangeTakesEffectAtTheNextChoice) {
  Put("A");
  Put("B");
  SetUserLanguage(props::kLangEnglish);
  ASSERT_TRUE(AttachNow());
  EXPECT_EQ(g_Module.languageLetter, "B");
  HMODULE english = g_Module.resourceLibrary;

  props::WriteDisplayLanguage(props::kLangGerman);
  EXPECT_EQ(props::SetLanguageRes(), 1);
  EXPECT_EQ(g_Module.languageLetter, "A");
  EXPECT_NE(g_Module.resourceLibrary, english);
  EXPECT_EQ(g_Module.helpFile, Folder() + base_ + "A.hlp");

  // With no acceptable library the installed one stays, without a message.
  g_Module.baseName += "Gone";
  EXPECT_EQ(props::SetLanguageRes(), 1);
  EXPECT_EQ(g_Module.languageLetter, "A");
}

// The trace library of the build (beside the test) writes what it is given
// to the file that KVTRC_OUTPUT names.
TEST_F(PropsAttach, TracesItsStartUp) {
  Put("B");
  const std::string traceFile = Folder() + "trace.txt";
  ASSERT_TRUE(SetEnvironmentVariableA("KVTRC_OUTPUT", traceFile.c_str()));
  BOOL attached = AttachNow();
  props::OnProcessDetach(false);
  SetEnvironmentVariableA("KVTRC_OUTPUT", nullptr);
  ASSERT_TRUE(attached);

  std::ifstream in(traceFile);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string lines[] = {
      base_ + " dev=00000001 mod=00000001 lvl=00000001 | DllMain (OrvixPlexonX): Dateiordner '" +
          Folder() + "' Dateiname '" + base_ + "' Appname '" + base_ + "'",
      "lvl=00000001 | ReadDisplayLanguage\n",
      "lvl=00000002 | ReadDisplayLanguage: FEHLER Schl",
      "lvl=00000001 | ReadDisplayLanguage: Ermittelte Sprache 0\n",
      "lvl=00000001 | DllMain (OrvixPlexonX): XML-Ordner '" + CommonAppData() + "\\Quendrix\\QZPLEXON\\'",
      "lvl=00000001 | DllMain (OrvixPlexonX): 64-Bit OS = 1\n",
      "lvl=00000001 | DllMain (OrvixPlexonX) beendet.\n",
  };
  std::size_t at = 0;
  for (const std::string& line : lines) {
    std::size_t found = all.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\nin:\n" << all;
    at = found;
  }
}

TEST_F(PropsAttach, TextsOfTheLibraryAndTheFallback) {
  Put("B");
  ASSERT_TRUE(AttachNow());
  // Two texts in use at once keep their own storage.
  std::string caption = props::LoadResString(IDS_CAPTION_ERROR);
  std::string text = props::LoadResString(371);
  EXPECT_EQ(caption, "Error");
  EXPECT_EQ(text, "Cannot read data from Zuvalon lite!");

  EXPECT_EQ(props::LoadResString(363), "Error: 363");
  EXPECT_EQ(props::LoadResString(1263), "Error: 1263");
  EXPECT_EQ(props::LoadResString(1450), "Error: 1450");

  char buffer[8];
  EXPECT_STREQ(props::LoadResString(IDS_CAPTION_QUESTION, buffer, sizeof buffer), "Questio");
  EXPECT_EQ(props::LoadResString(IDS_CAPTION_QUESTION, buffer, sizeof buffer), buffer);
  char small[6];
  EXPECT_STREQ(props::LoadResString(4000, small, sizeof small), "Error");

  // Without a buffer: the thread's own, whatever the length says; it holds
  // the text until the thread's next call without buffer.
  const char* threads = props::LoadResString(IDS_CAPTION_ERROR, nullptr, 0);
  EXPECT_STREQ(threads, "Error");
  std::string otherThreads;
  const char* otherBuffer = nullptr;
  std::thread other([&] {
    otherBuffer = props::LoadResString(371, nullptr, 0);
    otherThreads = otherBuffer;
  });
  other.join();
  EXPECT_EQ(otherThreads, "Cannot read data from Zuvalon lite!");
  EXPECT_NE(otherBuffer, threads);
  EXPECT_STREQ(threads, "Error") << "another thread's call leaves this thread's text";
  EXPECT_EQ(props::LoadResString(363, nullptr, 3), threads);
  EXPECT_STREQ(threads, "Error: 363");
}

// The start-up sets up the working records of the pages.
TEST_F(PropsAttach, SetsUpTheWorkingRecords) {
  Put("B");
  std::memset(&records::WorkingSoftPlcRecord(), 0x5A, wire::kSoftPlcSize);
  for (std::size_t i = 0; i < records::kWorkingBusRecords; ++i) {
    std::memset(records::WorkingBusRecord(i), 0x5A, wire::kBusSize);
  }
  std::memset(&records::WorkingStationMapRecord(), 0x5A, wire::kStationMapSize);
  ASSERT_TRUE(AttachNow());

  const wire::SetInitData& soft = records::WorkingSoftPlcRecord();
  EXPECT_EQ(static_cast<std::uint32_t>(soft.head.size), wire::kSoftPlcSize);
  EXPECT_EQ(static_cast<std::uint32_t>(soft.head.ORPLEX_TYPE), wire::kTypeTvx);
  EXPECT_EQ(static_cast<std::uint32_t>(soft.softPlc.l4TimeoutMs), records::kDefaultTimeoutMs);
  EXPECT_STREQ(soft.softPlc.members[0].ipAddress, "localhost");
  for (std::size_t i = 0; i < records::kWorkingBusRecords; ++i) {
    const wire::SetInitData& bus = *records::WorkingBusRecord(i);
    EXPECT_EQ(static_cast<std::uint32_t>(bus.head.size), wire::kBusSize) << i;
    EXPECT_EQ(static_cast<std::uint32_t>(bus.head.ORPLEX_TYPE), 0u) << i;
    EXPECT_EQ(static_cast<std::uint32_t>(bus.bus.MultiMasterNetwork), 1u) << i;
    EXPECT_EQ(static_cast<std::uint32_t>(bus.bus.L4_Force_Dpt), 1u) << i;
    EXPECT_EQ(static_cast<std::uint32_t>(bus.bus.stations[511].Port), 0u) << i;
  }
  const wire::SetInitData& map = records::WorkingStationMapRecord();
  EXPECT_EQ(static_cast<std::uint32_t>(map.head.size), wire::kStationMapSize);
  EXPECT_EQ(static_cast<std::uint32_t>(map.head.cpType), wire::kCpH1);
  EXPECT_EQ(map.stationMap.stations[511].Name[0], '\0');
}

TEST(PropsTexts, NoLibraryGivesTheFallback) {
  g_Module = props::ModuleState{};
  EXPECT_EQ(props::LoadResString(IDS_RELEASE), "Error: 301");
}

}  // namespace
