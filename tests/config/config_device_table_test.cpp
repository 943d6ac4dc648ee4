#include "config/model/device_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "config/model/library_function_table.h"
#include "config/model/program_options.h"
#include "config/model/text_tables.h"
#include "platform/dynlib.h"
#include "platform/env.h"
#include "platform/module.h"
#include "tests/config/frame_test_kit.h"
#include "tests/config/narrow_setting.h"
#include "tests/support/scratch_root.h"

namespace fs = std::filesystem;
using config::DeviceTable;
using config::LibraryFunctionTable;
using configtest::ReadFile;
using configtest::WriteFile;

namespace {

// A program folder (configuration file, optionally a Tarlin40 stand-in), a
// parameter directory, and the scenario and call log of the stand-in.
class ConfigDeviceTableTest : public ::testing::Test {
 protected:
  ConfigDeviceTableTest() : root_("devtable") {
    root_.PointKnownFolders();
    fs::create_directories(ParaDir());
    platform::SetEnv("TARLIN40_SCENARIO", (root_.path() / "scenario.txt").string());
    platform::SetEnv("TARLIN40_LOG", LogPath().string());
  }
  ~ConfigDeviceTableTest() override {
    table_.reset();
    library_.reset();
    platform::SetEnv("TARLIN40_SCENARIO", std::nullopt);
    platform::SetEnv("TARLIN40_LOG", std::nullopt);
  }

  // One program folder per library build: a library stays mapped by its
  // path, so a folder never gets a second build.
  fs::path ProgramDir() const { return root_.path() / ("program-" + variant_); }
  fs::path ParaDir() const { return root_.path() / "params"; }
  fs::path LogPath() const { return root_.path() / "calls.log"; }

  // Puts a build of the stand-in into the program folder under its real name.
  void InstallLibrary(const std::string& variant) {
    variant_ = variant;
    const std::string name = platform::SharedLibraryFileName(config::kLibraryBaseName);
    fs::create_directories(ProgramDir());
    fs::copy_file(fs::path(platform::CurrentModuleFolder()) / ("tarlin40-" + variant) / name,
                  ProgramDir() / name, fs::copy_options::overwrite_existing);
  }

  void Start(const std::string& settings, const std::string& scenario = {}) {
    WriteFile(root_.path() / "scenario.txt", scenario);
    WriteFile(ProgramDir() / "Cfg.xml", "<Cfg><Settings>" + settings + "</Settings></Cfg>");
    options_ = std::make_unique<config::ProgramOptions>(ProgramDir().string(), "Cfg", false,
                                                        texts_, messages_);
    ASSERT_TRUE(options_->CheckProgramConfigFile());
    library_ = std::make_unique<LibraryFunctionTable>((ProgramDir() / "Cfg").string());
    bound_ = library_->BindLibrary(*options_);
    types_.LoadDeviceTypeTable("S7_TCPIP,S7_ZVPRO,RFC_1006", texts_);
    table_ = std::make_unique<DeviceTable>(*library_, *options_, types_, texts_, messages_);
    ASSERT_TRUE(table_->AllocDeviceTables());
    ASSERT_TRUE(table_->LoadAllDevices(ParaDir().string()));
  }

  fs::path DeviceFile(int device) const {
    char name[32];
    std::snprintf(name, sizeof(name), "Tarlin40CfgDev%04d.xml", device);
    return ParaDir() / name;
  }

  testkit::ScratchRoot root_;
  configtest::BracketTranslator texts_;
  configtest::RecordingMessages messages_;
  std::unique_ptr<config::ProgramOptions> options_;
  std::unique_ptr<LibraryFunctionTable> library_;
  config::TextTables types_;
  std::unique_ptr<DeviceTable> table_;
  bool bound_ = false;
  std::string variant_ = "none";
};

TEST_F(ConfigDeviceTableTest, MissingFilesLoadTheStoresDefaultsAndCountAsUnchanged) {
  Start("<DeviceCount>4</DeviceCount>");
  EXPECT_FALSE(bound_);
  EXPECT_EQ(table_->GetDeviceCount(), 4);
  const config::DeviceEntry* e = table_->GetDeviceEntry(0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, -1);
  EXPECT_EQ(e->block1.Conn[0].PortNr, 102);
  EXPECT_FALSE(table_->IsDevicesChanged());
  EXPECT_EQ(table_->GetDeviceEntry(4), nullptr);
  EXPECT_EQ(table_->GetDeviceEntry(-1), nullptr);
  // Every block the store carries holds its defaults; the type-22 area,
  // which it does not carry, stays zero.
  EXPECT_EQ(e->block19.Conn[0].Primary.KeepAliveTime, 15);
  EXPECT_EQ(e->block19.Conn[0].Secondary.RetryTime, 5);
  const config::DeviceEntry zero{};
  EXPECT_EQ(std::memcmp(&e->block22, &zero.block22, sizeof(zero.block22)), 0);
  EXPECT_TRUE(table_->WriteChangedDevices());
  EXPECT_FALSE(fs::exists(DeviceFile(0)));
}

TEST_F(ConfigDeviceTableTest, AnotherTypesBlockIsSavedWithTheEntry) {
  Start("<DeviceCount>4</DeviceCount>");
  EXPECT_EQ(table_->SetDeviceType(2, 3), -1);
  std::strcpy(table_->GetDeviceEntry(2)->block1.Conn[0].Address, "10.1.2.3");
  table_->GetDeviceEntry(2)->block19.Conn[1].Primary.PlcNr = 7;
  EXPECT_TRUE(table_->IsDevicesChanged());
  ASSERT_TRUE(table_->WriteChangedDevices());
  EXPECT_FALSE(table_->IsDevicesChanged());
  EXPECT_TRUE(fs::exists(DeviceFile(2)));
  EXPECT_FALSE(fs::exists(DeviceFile(1)));

  // A fresh start reads both back.
  table_.reset();
  library_.reset();
  Start("<DeviceCount>4</DeviceCount>");
  const config::DeviceEntry* e = table_->GetDeviceEntry(2);
  EXPECT_EQ(e->type, 3);
  EXPECT_STREQ(e->block1.Conn[0].Address, "10.1.2.3");
  EXPECT_EQ(e->block19.Conn[1].Primary.PlcNr, 7);
  EXPECT_FALSE(table_->IsDevicesChanged());
}

// The folder comes in the narrow encoding, the message goes to the windows
// in UTF-8: the folder is converted, not pasted in as bytes.
TEST_F(ConfigDeviceTableTest, ARefusedFolderIsNamedInTheMessage) {
  configtest::NarrowAsWindows1252 narrow;
  if (platform::NarrowToUtf8("\xFC") != "\xC3\xBC") GTEST_SKIP() << "ANSI code page is not 1252";
  Start("");
  messages_.shown.clear();
  EXPECT_FALSE(table_->SetParaPath("Gr\xFCn/params"));  // relative: refused by the store
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_NE(messages_.shown[0].text.find("\nGr\xC3\xBCn/params"), std::string::npos)
      << messages_.shown[0].text;
}

TEST_F(ConfigDeviceTableTest, TypesListsAndBadIndexes) {
  Start("<DeviceCount>2</DeviceCount>");
  EXPECT_EQ(table_->SetDeviceType(0, 3), -1);
  EXPECT_EQ(table_->GetDeviceType(0), 3);
  table_->SetDeviceType(0, 7);  // not offered
  EXPECT_EQ(table_->GetDeviceType(0), -2);
  EXPECT_EQ(table_->SetDeviceType(0, -9), 7);
  EXPECT_EQ(table_->GetDeviceEntry(0)->type, -1);
  EXPECT_EQ(table_->SetDeviceType(2, 3), -1);
  EXPECT_EQ(table_->GetDeviceType(5), -1);

  auto* base = reinterpret_cast<std::uint8_t*>(table_->GetDeviceEntry(0));
  struct Case {
    std::int32_t type;
    std::size_t block, projConn, routing;
  } cases[] = {{3, offsetof(config::DeviceEntry, block3), 176, 688},
               {1, offsetof(config::DeviceEntry, block1), 2048, 2560},
               {7, offsetof(config::DeviceEntry, block7), 120, 632}};
  for (const Case& c : cases) {
    table_->SetDeviceType(0, c.type);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(table_->GetProjConnList(0)),
              base + c.block + c.projConn) << c.type;
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(table_->GetRoutingList(0)),
              base + c.block + c.routing) << c.type;
  }
  table_->SetDeviceType(0, 20);
  EXPECT_EQ(table_->GetProjConnList(0), nullptr);
  EXPECT_EQ(table_->GetRoutingList(0), nullptr);
  EXPECT_EQ(table_->GetProjConnList(9), nullptr);
}

TEST_F(ConfigDeviceTableTest, DeviceCountLimits) {
  Start("<DeviceCount>300</DeviceCount>");
  EXPECT_EQ(table_->GetDeviceCount(), 256);
  EXPECT_TRUE(options_->IsSettingsChanged());

  InstallLibrary("plain");
  table_.reset();
  library_.reset();
  Start("<DeviceCount>300</DeviceCount>", "maxdevices 64\n");
  EXPECT_TRUE(bound_);
  EXPECT_EQ(table_->GetDeviceCount(), 64);
}

TEST_F(ConfigDeviceTableTest, FailedSaveIsRetriedForTheDevicesStillDifferent) {
  Start("<DeviceCount>4</DeviceCount>");
  table_->SetDeviceType(0, 1);
  table_->SetDeviceType(1, 1);
  // A folder where device 1's file belongs: its save fails.
  fs::create_directories(DeviceFile(1));
  EXPECT_FALSE(table_->WriteChangedDevices());
  ASSERT_EQ(messages_.shown.size(), 1u);
  // The file that was not written and why, below the message.
  EXPECT_EQ(configtest::WriteFailureMismatch(messages_.shown[0].text,
                                             "tarlin_para_error_write_failed", EISDIR,
                                             DeviceFile(1)),
            "");
  EXPECT_EQ(messages_.shown[0].caption, "<msg_caption_error>");
  EXPECT_TRUE(fs::exists(DeviceFile(0)));
  EXPECT_TRUE(table_->IsDevicesChanged());

  fs::remove(DeviceFile(0));
  fs::remove(DeviceFile(1));
  EXPECT_TRUE(table_->WriteChangedDevices());
  EXPECT_EQ(messages_.shown.size(), 1u);
  EXPECT_TRUE(fs::exists(DeviceFile(0)));
  EXPECT_TRUE(fs::exists(DeviceFile(1)));
  EXPECT_FALSE(fs::exists(DeviceFile(2)));
  EXPECT_FALSE(table_->IsDevicesChanged());
}

// A device file written by the program, with device type 1 and a PLC
// address in its block: the stuff the faults below are made from.
std::string GoodDeviceFile(DeviceTable& table, const fs::path& file) {
  table.SetDeviceType(0, 1);
  std::strcpy(table.GetDeviceEntry(0)->block1.Conn[0].Address, "10.1.2.3");
  EXPECT_TRUE(table.WriteChangedDevices());
  return ReadFile(file);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Each byte followed by a zero, behind the byte-order mark: the file as an
// editor saves it in UTF-16.
std::string Utf16(const std::string& text) {
  std::string out = "\xFF\xFE";
  for (char c : text) {
    out += c;
    out += '\0';
  }
  return out;
}

// Device files the store cannot read are named with their faults in one
// message at the load and shown as not active; unchanged they are left
// alone, and before their devices are saved each is kept under another
// name (where no name is free, its device is not saved and the file stays).
TEST_F(ConfigDeviceTableTest, UnreadableDeviceFilesAreNamedAndKeptBeforeASave) {
  Start("<DeviceCount>8</DeviceCount>");
  const std::string good = GoodDeviceFile(*table_, DeviceFile(0));
  ASSERT_NE(good.find("<DevType>S7_TCPIP</DevType>"), std::string::npos) << good;
  ASSERT_NE(good.find("10.1.2.3"), std::string::npos);
  struct Case {
    const char* name;
    std::string text;
    const char* fault;
  } cases[] = {
      {"cut in the middle", good.substr(0, good.size() / 2), "<tarlin_para_fault_not_xml>"},
      {"unknown DevType", Replaced(good, ">S7_TCPIP<", ">S7_TELEPATHY<"),
       "<tarlin_para_fault_unknown_devtype> \"S7_TELEPATHY\""},
      {"missing DevType", Replaced(good, "<DevType>S7_TCPIP</DevType>", ""),
       "<tarlin_para_fault_no_devtype>"},
      {"UTF-16", Utf16(good), "<tarlin_para_fault_encoding>"},
      {"empty", "", "<tarlin_para_fault_not_xml>"},
      {"no Device element", "<Tarlin><Geraet><DevType>S7_TCPIP</DevType></Geraet></Tarlin>",
       "<tarlin_para_fault_no_device>"},
  };
  constexpr int kCases = static_cast<int>(std::size(cases));
  for (int d = 0; d < kCases; ++d) WriteFile(DeviceFile(d + 1), cases[d].text);
  // No name is free beside the last one's file.
  const std::string last = DeviceFile(kCases).string();
  WriteFile(last + ".damaged", "x");
  for (int n = 2; n <= 100; ++n) WriteFile(last + ".damaged" + std::to_string(n), "x");

  table_.reset();
  library_.reset();
  messages_.shown.clear();
  Start("<DeviceCount>8</DeviceCount>");
  ASSERT_EQ(messages_.shown.size(), 1u);
  std::string expected = "<tarlin_para_file_damaged>";
  for (int d = 0; d < kCases; ++d)
    expected += "\n\n" + DeviceFile(d + 1).string() + "\n" + cases[d].fault;
  EXPECT_EQ(messages_.shown[0].text, expected);
  EXPECT_EQ(messages_.shown[0].caption, "<msg_caption_error>");
  EXPECT_EQ(table_->GetDeviceType(0), 1);
  for (int d = 0; d < kCases; ++d) EXPECT_EQ(table_->GetDeviceType(d + 1), -1) << cases[d].name;

  // Unchanged, nothing is written or moved.
  EXPECT_TRUE(table_->WriteChangedDevices());
  EXPECT_EQ(messages_.shown.size(), 1u);
  for (int d = 0; d < kCases; ++d) {
    EXPECT_EQ(ReadFile(DeviceFile(d + 1)), cases[d].text) << cases[d].name;
    if (d + 1 < kCases) {
      EXPECT_FALSE(fs::exists(DeviceFile(d + 1).string() + ".damaged")) << cases[d].name;
    }
  }
  EXPECT_EQ(ReadFile(last + ".damaged"), "x");

  // The user gives each a type and saves.
  for (int d = 1; d <= kCases; ++d) table_->SetDeviceType(d, 3);
  EXPECT_FALSE(table_->WriteChangedDevices());
  ASSERT_EQ(messages_.shown.size(), 3u);
  std::string moved = "<tarlin_para_file_damaged_moved>";
  for (int d = 1; d < kCases; ++d) moved += "\n" + DeviceFile(d).string() + ".damaged";
  EXPECT_EQ(messages_.shown[1].text, moved);
  EXPECT_EQ(messages_.shown[2].text,
            "<tarlin_para_error_write_failed>\n<tarlin_para_file_damaged_kept>\n" + last);
  for (int d = 0; d < kCases - 1; ++d) {
    EXPECT_EQ(ReadFile(DeviceFile(d + 1).string() + ".damaged"), cases[d].text) << cases[d].name;
    EXPECT_NE(ReadFile(DeviceFile(d + 1)).find("<DevType>S7_ZVPRO</DevType>"), std::string::npos)
        << cases[d].name;
  }
  EXPECT_EQ(ReadFile(last), cases[kCases - 1].text);

  // Once moved, a later save writes the new file in its place.
  table_->GetDeviceEntry(1)->block3.Bus.PGAdr = 5;
  messages_.shown.clear();
  fs::remove(last + ".damaged50");
  EXPECT_TRUE(table_->WriteChangedDevices());
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].text, "<tarlin_para_file_damaged_moved>\n" + last + ".damaged50");
  EXPECT_EQ(ReadFile(DeviceFile(1).string() + ".damaged"), cases[0].text);
  EXPECT_FALSE(fs::exists(DeviceFile(1).string() + ".damaged2"));
  EXPECT_FALSE(table_->IsDevicesChanged());
}

// Files the store reads, some of unusual form, are read without a word and
// kept byte for byte while their devices are unchanged; a saved one is
// written in its place, not moved aside.
TEST_F(ConfigDeviceTableTest, ReadableDeviceFilesAreReadAndKeptAsTheyAre) {
  Start("<DeviceCount>8</DeviceCount>");
  const std::string good = GoodDeviceFile(*table_, DeviceFile(0));
  std::string crlf;
  for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  struct Case {
    const char* name;
    std::string text;
    std::int32_t type;
  } cases[] = {
      {"as written", good, 1},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + good, 1},
      {"CR LF, a comment, the type in small letters between blanks",
       Replaced(Replaced(crlf, "<DevType>S7_TCPIP</DevType>", "<!-- by hand --><DevType>  s7_tcpip \r\n</DevType>"),
                "<Tarlin>", "<Tarlin>\r\n"),
       1},
      {"no type", Replaced(good, ">S7_TCPIP<", ">UNKNOWN<"), -1},
      {"elements of another program, Optimize",
       Replaced(good, "<DevType>", "<Optimize>0</Optimize><Extra a=\"1\">x</Extra><DevType>"), 1},
  };
  constexpr int kCases = static_cast<int>(std::size(cases));
  for (int d = 0; d < kCases; ++d) WriteFile(DeviceFile(d + 1), cases[d].text);
  table_.reset();
  library_.reset();
  messages_.shown.clear();
  Start("<DeviceCount>8</DeviceCount>");
  EXPECT_TRUE(messages_.shown.empty()) << messages_.shown[0].text;
  for (int d = 0; d < kCases; ++d) {
    EXPECT_EQ(table_->GetDeviceEntry(d + 1)->type, cases[d].type) << cases[d].name;
    if (cases[d].type == 1) {
      EXPECT_STREQ(table_->GetDeviceEntry(d + 1)->block1.Conn[0].Address, "10.1.2.3") << cases[d].name;
    }
  }
  // Another device saved: these stay as they are.
  table_->SetDeviceType(7, 1);
  EXPECT_TRUE(table_->WriteChangedDevices());
  EXPECT_TRUE(messages_.shown.empty());
  for (int d = 0; d < kCases; ++d) EXPECT_EQ(ReadFile(DeviceFile(d + 1)), cases[d].text) << cases[d].name;
  // Each saved: written in place, nothing moved aside.
  for (int d = 1; d <= kCases; ++d) table_->SetDeviceType(d, 3);
  EXPECT_TRUE(table_->WriteChangedDevices());
  EXPECT_TRUE(messages_.shown.empty());
  for (int d = 0; d < kCases; ++d) {
    EXPECT_NE(ReadFile(DeviceFile(d + 1)).find("<DevType>S7_ZVPRO</DevType>"), std::string::npos)
        << cases[d].name;
    EXPECT_FALSE(fs::exists(DeviceFile(d + 1).string() + ".damaged")) << cases[d].name;
  }
}

TEST_F(ConfigDeviceTableTest, BindLibraryWithWithoutAndWithAMissingName) {
  Start("");
  EXPECT_FALSE(bound_);
  EXPECT_FALSE(library_->IsLibraryBound());
  EXPECT_EQ(library_->GetErrorMsg, nullptr);
  EXPECT_NE(library_->GetParas, nullptr);
  EXPECT_EQ(library_->GetLibraryPath(), "");

  table_.reset();
  library_.reset();
  InstallLibrary("plain");
  Start("", "maxdevices 200\nerror 0xFFF00002 bad device\\n\nerror 0xFFF00003 " +
                std::string(300, 'e') + "\nversion 4 1 2 33 build x\n");
  ASSERT_TRUE(bound_);
  EXPECT_EQ(options_->DeviceCountInEffect, 16);
  ASSERT_NE(library_->GetErrorMsg, nullptr);
  char text[256] = {};
  EXPECT_EQ(library_->GetErrorMsg(0xFFF00002, text, sizeof(text)), 11);
  EXPECT_STREQ(text, "bad device\n");
  EXPECT_EQ(library_->ErrorText(0xFFF00002), "bad device");
  EXPECT_EQ(library_->ErrorText(0xFFF00003), std::string(255, 'e'));
  EXPECT_EQ(library_->ErrorText(0x1234), "");
  EXPECT_EQ(library_->VersionText(), "4.1.2.33 build x");
  const std::string expected =
      (ProgramDir() / platform::SharedLibraryFileName(config::kLibraryBaseName)).string();
  EXPECT_EQ(library_->GetLibraryPath(), expected);
  const std::string log = ReadFile(LogPath());
  EXPECT_NE(log.find("TRL_GetMaxDevices() -> 200"), std::string::npos);
  EXPECT_EQ(log.find("TRL_GetMaxDevices"), log.rfind("TRL_GetMaxDevices"));
  // Both read the same parameter directory.
  EXPECT_NE(log.find("TRL_SetParaPath(" + ParaDir().string() + ") -> 0x00000000"),
            std::string::npos);

  // Replaced only once unloaded.
  table_.reset();
  library_.reset();
  InstallLibrary("noversion");
  fs::remove(LogPath());
  Start("<DeviceCount>100</DeviceCount>", "maxdevices 8\n");
  EXPECT_FALSE(bound_);
  EXPECT_EQ(library_->SetParaPath, nullptr);
  EXPECT_EQ(library_->GetErrorMsg, nullptr);
  EXPECT_EQ(library_->ErrorText(0xFFF00002), "");
  EXPECT_EQ(library_->VersionText(), "");
  EXPECT_NE(library_->WriteDevice, nullptr);
  EXPECT_EQ(table_->GetDeviceCount(), 100);
  EXPECT_EQ(ReadFile(LogPath()).find("TRL_GetMaxDevices"), std::string::npos);
}

// The symbol functions come from the library itself when it has all seven,
// else from "Tarlin40_Sym" beside it; with neither none is bound.
TEST_F(ConfigDeviceTableTest, SymbolFunctionsFromTheLibraryOrTheSymbolLibrary) {
  const std::string libName = platform::SharedLibraryFileName(config::kLibraryBaseName);
  const std::string symName = platform::SharedLibraryFileName(config::kSymbolLibraryBaseName);
  const fs::path project = root_.path() / "project.txt";
  WriteFile(project, "PLC_1\nPLC_2\n");
  // Lists the project's programs through the bound functions.
  const auto programs = [&] {
    std::vector<std::string> names;
    std::int32_t handle = 0;
    if (library_->SymOpenProject(project.string().c_str(), &handle) != 0) return names;
    char name[config::kProgramNameSize] = {};
    for (auto r = library_->SymFindFirstProgram(handle, name); r == 0;
         r = library_->SymFindNextProgram(handle, name))
      names.emplace_back(name);
    library_->SymFindCloseProgram(handle);
    library_->SymCloseProject(handle);
    return names;
  };
  const std::vector<std::string> expected = {"PLC_1", "PLC_2"};

  InstallLibrary("plain");
  Start("");
  ASSERT_TRUE(bound_);
  EXPECT_FALSE(library_->BindSymbolFunctions());
  EXPECT_EQ(library_->SymOpenProject, nullptr);
  EXPECT_EQ(library_->symbolLibrary, nullptr);
  table_.reset();
  library_.reset();

  // The same folder with the symbol library beside the plain one.
  fs::copy_file(fs::path(platform::CurrentModuleFolder()) / "tarlin40-sym" / libName,
                ProgramDir() / symName);
  Start("");
  ASSERT_TRUE(library_->BindSymbolFunctions());
  EXPECT_NE(library_->symbolLibrary, nullptr);
  EXPECT_EQ(programs(), expected);
  library_->UnbindLibrary();
  EXPECT_EQ(library_->SymOpenProject, nullptr);
  EXPECT_EQ(library_->symbolLibrary, nullptr);
  table_.reset();
  library_.reset();

  InstallLibrary("sym");
  Start("");
  ASSERT_TRUE(library_->BindSymbolFunctions());
  EXPECT_EQ(library_->symbolLibrary, nullptr);
  EXPECT_EQ(programs(), expected);
  EXPECT_TRUE(library_->BindSymbolFunctions());  // bound once
}

}  // namespace
