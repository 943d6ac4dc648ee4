/*
 * Runs ProgramOptions against real files in a scratch folder and checks the values it reads, the
 * messages it shows and what a save leaves on disk. A test writes the configuration file and
 * perhaps a data file, then builds the object through Make or Start, changes public settings and
 * saves. The order matters: CheckProgramConfigFile comes before LoadUserDataFile, and
 * ReportDamagedDataFile and WriteUserDataFile follow them. The fixture holds one options object at
 * a time, so a new Make or Start ends the life of the one before, while the recorded messages
 * carry on through the whole test.
 */
#include "config/model/program_options.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <filesystem>
#include <string>

#include "platform/known_folders.h"
#include "platform/narrow_text.h"
#include "tests/config/frame_test_kit.h"
#include "tests/config/small_disk.h"
#include "tests/support/scratch_root.h"

namespace fs = std::filesystem;
using config::ProgramOptions;
using configtest::WriteFile;

namespace {

// A program folder and a data folder of the test's own; the data folder's
// maker folder is named per test, so that the Windows build (whose common
// application-data folder is the prefix's) never meets another test's file.
class ProgramOptionsTest : public ::testing::Test {
 protected:
  ProgramOptionsTest() : root_("progopts") {
    root_.PointKnownFolders();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    makerDir_ = std::string("ZuvTest_") + info->name();
    // A parameterised test has a slash in its name, which would split the folder in two:
    // "ZuvTest_Foo/0" becomes "ZuvTest_Foo_0".
    for (char& c : makerDir_)
      if (c == '/') c = '_';
  }
  ~ProgramOptionsTest() override {
    // A test that ends before Make leaves options_ null. The error_code overload is used because
    // an exception leaving a destructor would end the whole test run.
    if (options_) {
      std::error_code ec;
      fs::remove_all(platform::PathFromNarrow(options_->DataFolder()), ec);
    }
  }

  // An empty programDir_ means the default folder. A test that wants another one must set it
  // before WriteConfig and Make, since both come through here.
  fs::path ProgramDir() const { return programDir_.empty() ? root_.path() / "program" : programDir_; }

  // The configuration file with the given Settings children (ProgDataDir
  // added unless given) and extra elements under the root.
  void WriteConfig(const std::string& settings, const std::string& extra = {},
                   const std::string& rootName = "TarlinCfg") {
    // The search looks at the plain text, so a test that passes its own ProgDataDir gets exactly
    // one. Otherwise makerDir_ goes in, which makes the folder the program reads match
    // DataFolderFor().
    std::string s = settings;
    if (s.find("<ProgDataDir>") == std::string::npos)
      s += "<ProgDataDir>" + makerDir_ + "</ProgDataDir>";
    // The file keeps its name even when rootName differs, so a wrong root can be tested in a file
    // that is found.
    WriteFile(ProgramDir() / "TarlinCfg.xml",
              "<?xml version=\"1.0\" ?>\n<" + rootName + "><Settings>" + s + "</Settings>" + extra +
                  "</" + rootName + ">\n");
  }

  // References returned earlier dangle after this call, because the assignment destroys the former
  // object. Copy out whatever is needed later.
  ProgramOptions& Make(bool fixed = false) {
    options_ = std::make_unique<ProgramOptions>(platform::NarrowPath(ProgramDir()), "TarlinCfg", fixed, texts_,
                                                messages_);
    return *options_;
  }

  // Reads both files as the start does.
  ProgramOptions& Start() {
    ProgramOptions& o = Make();
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and so do not
    // compile in a function that returns a reference. A failure is recorded and the start goes on.
    EXPECT_TRUE(o.CheckProgramConfigFile());
    EXPECT_TRUE(o.LoadUserDataFile());
    return o;
  }

  // Uses makerDir_ as it is now, so a test that changes the folder name must do so first.
  void WriteData(const std::string& settings, bool v2 = true) {
    const std::string name = v2 ? "TarlinCfg_Data_V2.xml" : "TarlinCfg_Data.xml";
    WriteFile(fs::path(DataFolderFor()) / name,
              "<?xml version=\"1.0\" ?>\n<TarlinCfg><Settings>" + settings +
                  "</Settings></TarlinCfg>\n");
  }

  // Works the folder out without asking ProgramOptions, so that data files can be laid down before
  // an object exists. Both parts become paths before they are joined, which lets names beyond
  // ASCII through.
  std::string DataFolderFor() const {
    return platform::NarrowPath(platform::PathFromNarrow(platform::GetKnownFolder(platform::KnownFolder::CommonAppData)) /
                                platform::PathFromNarrow(makerDir_));
  }

  // Declared first, so it is destroyed after the members that work inside its folder.
  testkit::ScratchRoot root_;
  fs::path programDir_;
  std::string makerDir_;
  configtest::BracketTranslator texts_;
  // Collects messages from every object of the test. Make does not empty it, so counts add up
  // unless the test clears it.
  configtest::RecordingMessages messages_;
  // Declared last and so destroyed first, while messages_, which it reports to, still exists.
  std::unique_ptr<ProgramOptions> options_;
};

TEST_F(ProgramOptionsTest, MissingConfigFileShowsTheBilingualMessageWithTheFileName) {
  // No WriteConfig before this, so the program folder has no configuration file.
  ProgramOptions& o = Make();
  EXPECT_FALSE(o.CheckProgramConfigFile());
  ASSERT_EQ(messages_.shown.size(), 1u);
  const auto& m = messages_.shown[0];
  EXPECT_EQ(m.caption, "Fehler / Error");
  EXPECT_EQ(m.kind, config::MessageKind::Error);
  // With a start position of 0, rfind can match at the very beginning and nowhere else, which
  // makes this a prefix test.
  EXPECT_EQ(m.text.rfind("Programmkonfigurationsdatei nicht gefunden oder ung", 0), 0u);
  const std::string tail = "Dateiname / File name : " + o.ProgramConfigFilePath();
  EXPECT_EQ(m.text.substr(m.text.size() - tail.size()), tail);
}

TEST_F(ProgramOptionsTest, RootNamedOtherwiseNamesTheProgramsBaseName) {
  WriteConfig("<DeviceCount>4</DeviceCount>", {}, "OtherName");
  ProgramOptions& o = Make();
  EXPECT_FALSE(o.CheckProgramConfigFile());
  ASSERT_EQ(messages_.shown.size(), 1u);
  // The message names TarlinCfg, the base name given to the constructor, and not the OtherName
  // found in the file.
  EXPECT_EQ(messages_.shown[0].text,
            "Programmkonfigurationsdatei muss folgende Abschnitte enthalten:\n"
            "Program configuration file must contain the following sections:\n\n"
            "<TarlinCfg>, <Settings>\n\nProgramm wird beendet.\nAborting program.");
}

TEST_F(ProgramOptionsTest, DefaultsAndTheSecondCheckReturnsAtOnce) {
  // The file holds nothing but ProgDataDir, so the values below are the built-in defaults.
  WriteConfig("");
  ProgramOptions& o = Make();
  ASSERT_TRUE(o.CheckProgramConfigFile());
  EXPECT_FALSE(o.IsOpcConfig());
  EXPECT_TRUE(o.IsZVScan());
  EXPECT_EQ(o.GetZVScanTime(), 10000);
  EXPECT_TRUE(o.IsUseS7200());
  EXPECT_EQ(o.ConfiguredDeviceCount, 16);
  EXPECT_EQ(o.DeviceCountInEffect, 16);
  EXPECT_TRUE(o.AskSaveCancel.value);
  EXPECT_TRUE(o.EditOPCItems);
  EXPECT_TRUE(o.ChangePath);
  EXPECT_EQ(o.GetProductDir(), "ORVIX-Tarlin");
  // With the file gone, a second check that read again would fail and show a message. Success here
  // shows that the first result is kept.
  fs::remove(ProgramDir() / "TarlinCfg.xml");
  EXPECT_TRUE(o.CheckProgramConfigFile());
  EXPECT_TRUE(messages_.shown.empty());
}

// Numbers: automatic base, trailing blanks allowed, anything else after the
// number makes the key count as missing.
TEST_F(ProgramOptionsTest, NumberTextsReadAsTheStoreReadsThem) {
  // A leading zero means octal, so "010" gives 8, and "0x20" gives 2 * 16 = 32. "yes", "12ms" and
  // the empty text count as missing and give the default 10000. "-5" is taken as it is, because
  // this key has no lower bound, unlike DeviceCount.
  struct Case {
    const char* text;
    std::int32_t expected;
  } cases[] = {{"010", 8}, {"12  ", 12}, {"  0x20", 32}, {"yes", 10000}, {"12ms", 10000},
               {"", 10000}, {"-5", -5}};
  for (const Case& c : cases) {
    WriteConfig(std::string("<ZVScanTime>") + c.text + "</ZVScanTime>");
    // A new object for each case, since one that has passed its check does not read the file
    // again.
    ProgramOptions& o = Make();
    ASSERT_TRUE(o.CheckProgramConfigFile()) << c.text;
    EXPECT_EQ(o.GetZVScanTime(), c.expected) << c.text;
  }
}

TEST_F(ProgramOptionsTest, FlagsTextsAndTheFixedSwitch) {
  // Flags are read as numbers: 2 is not zero and so true, while "yes" is no number, which leaves
  // UseS7LOGO at its default of false.
  WriteConfig(
      "<OpcConfig>2</OpcConfig><UseS7200>0</UseS7200><UseS7LOGO>yes</UseS7LOGO>"
      "<DeviceList>S7_TCPIP,RFC1006</DeviceList><Language>de</Language>"
      "<AskSaveCancel>0</AskSaveCancel><ChangePath>1</ChangePath>"
      "<ProductDir>" + std::string(300, 'p') + "</ProductDir>");
  ProgramOptions& o = Make(/*fixed=*/true);
  ASSERT_TRUE(o.CheckProgramConfigFile());
  EXPECT_TRUE(o.IsOpcConfig());
  EXPECT_FALSE(o.IsUseS7200());
  EXPECT_FALSE(o.IsUseS7LOGO());
  EXPECT_EQ(o.GetDeviceListOption(), "S7_TCPIP,RFC1006");
  EXPECT_EQ(o.Language.value, "de");
  EXPECT_FALSE(o.AskSaveCancel.value);
  EXPECT_FALSE(o.ChangePath);
  // The 300 characters are cut to 255. Directories such as LastPath are treated differently: one
  // that is too long is dropped whole.
  EXPECT_EQ(o.GetProductDir(), std::string(255, 'p'));
  EXPECT_FALSE(o.IsSettingsChanged());
}

TEST_F(ProgramOptionsTest, DeviceCountBelowOneCountsAsMissing) {
  // Both texts parse as numbers, yet fall below the minimum of 1, so the default 16 applies.
  for (const char* text : {"0", "-3"}) {
    WriteConfig(std::string("<DeviceCount>") + text + "</DeviceCount>");
    ProgramOptions& o = Make();
    ASSERT_TRUE(o.CheckProgramConfigFile());
    EXPECT_EQ(o.ConfiguredDeviceCount, 16) << text;
  }
}

TEST_F(ProgramOptionsTest, TitleAndHelpOfTheCurrentLanguage) {
  WriteConfig("<Language>en</Language>",
              "<Help><de>hilfe.chm</de><en>help.chm</en></Help>"
              "<ProgramTitle><de>Titel</de><en>Title</en></ProgramTitle>");
  ProgramOptions& o = Make();
  ASSERT_TRUE(o.CheckProgramConfigFile());
  EXPECT_TRUE(o.ReadTitleAndHelp());
  EXPECT_EQ(o.GetHelpFile(), "help.chm");
  EXPECT_EQ(o.GetProgramTitle(), "Title");

  // The title is still there but the Help element is not, and the result is false: a title alone
  // is not enough.
  WriteConfig("<Language>en</Language>", "<ProgramTitle><en>Title</en></ProgramTitle>");
  ProgramOptions& without = Make();
  ASSERT_TRUE(without.CheckProgramConfigFile());
  EXPECT_FALSE(without.ReadTitleAndHelp());
}

TEST_F(ProgramOptionsTest, NoDataFileKeepsTheConfigurationFilesValues) {
  WriteConfig("<Language>de</Language><DeviceCount>8</DeviceCount>");
  // Start also expects LoadUserDataFile to succeed, so a missing data file is a normal case and no
  // error.
  ProgramOptions& o = Start();
  EXPECT_EQ(o.Language.value, "de");
  EXPECT_EQ(o.ConfiguredDeviceCount, 8);
  // Values from the configuration file are the baseline for changes. Differing from the built-in
  // defaults does not count as a change.
  EXPECT_FALSE(o.IsSettingsChanged());
}

TEST_F(ProgramOptionsTest, TheV2FileWinsOverTheOldNameWhichServesWhenV2IsMissingOrDamaged) {
  WriteConfig("");
  WriteData("<Language>en</Language>", /*v2=*/false);
  WriteData("<Language>fr</Language>", /*v2=*/true);
  // Both files exist and hold different languages, so "fr" can have come from the V2 file alone.
  EXPECT_EQ(Start().Language.value, "fr");

  // The elements are left open, so the parse fails and the load turns to the file with the old
  // name.
  WriteFile(fs::path(DataFolderFor()) / "TarlinCfg_Data_V2.xml", "<TarlinCfg><Settings>");
  EXPECT_EQ(Start().Language.value, "en");

  fs::remove(fs::path(DataFolderFor()) / "TarlinCfg_Data_V2.xml");
  EXPECT_EQ(Start().Language.value, "en");
}

TEST_F(ProgramOptionsTest, DataFileOverridesWhatItHolds) {
  WriteConfig("<LastPath>C:\\cfg</LastPath><Redundancy>1</Redundancy>");
  WriteData(
      "<LastPath></LastPath><Redundancy>0</Redundancy><DeviceCount>32</DeviceCount>"
      "<PathList><Path>C:\\a</Path><Path></Path><Path>C:\\b</Path></PathList>"
      "<UseLastPath>1</UseLastPath>");
  ProgramOptions& o = Start();
  // An empty text in the data file does not override, so the configuration file's path stays. The
  // "0" for Redundancy is a value and does override.
  EXPECT_EQ(o.LastPath.value, "C:\\cfg");
  EXPECT_FALSE(o.Redundancy.value);
  EXPECT_EQ(o.ConfiguredDeviceCount, 32);
  // Loading sets both counts. They part when the count in effect is lowered later.
  EXPECT_EQ(o.DeviceCountInEffect, 32);
  // The empty Path between the two is skipped, and the order of the others is kept.
  EXPECT_EQ(o.PathList.value, (std::vector<std::string>{"C:\\a", "C:\\b"}));
  EXPECT_TRUE(o.UseLastPath.value);
  // What the data file holds becomes the new baseline, so overriding the configuration file is no
  // change to save.
  EXPECT_FALSE(o.IsSettingsChanged());
}

// Directories are read as the store will take them: relative ones made
// absolute against the working folder, over-long ones never cut to another
// folder's name but left out.
TEST_F(ProgramOptionsTest, DirectoriesAreReadAbsoluteAndOverLongOnesLeftOut) {
  // 301 characters with the slash. Cut short, it would name a different folder, which is why it
  // has to be left out.
  const std::string tooLong = "/" + std::string(300, 'x');
  WriteConfig("<LastPath>cfg\\sub</LastPath>");
  WriteData("<LastPath>" + tooLong + "</LastPath><PathList><Path>rel</Path><Path>" + tooLong +
            "</Path><Path>\\\\server\\share</Path><Path>/abs</Path></PathList>");
  ProgramOptions& o = Start();
  const std::string cwd = fs::current_path().generic_string();
  // The data file's LastPath is too long and drops out, so the configuration file's "cfg\sub"
  // remains, made absolute and with forward slashes.
  EXPECT_EQ(o.LastPath.value, cwd + "/cfg/sub");
  EXPECT_EQ(o.PathList.value,
            (std::vector<std::string>{cwd + "/rel", "\\\\server\\share", "/abs"}));
  // Making paths absolute and leaving entries out happens while reading and must not look like a
  // change by the user.
  EXPECT_FALSE(o.IsSettingsChanged());
}

TEST_F(ProgramOptionsTest, DataFileWithoutSettingsEndsTheStart) {
  WriteConfig("");
  WriteFile(fs::path(DataFolderFor()) / "TarlinCfg_Data_V2.xml", "<TarlinCfg><Other/></TarlinCfg>");
  ProgramOptions& o = Make();
  ASSERT_TRUE(o.CheckProgramConfigFile());
  // This file parses but lacks Settings, and the load fails without a message. A file that does
  // not parse lets the start go on instead.
  EXPECT_FALSE(o.LoadUserDataFile());
  EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(ProgramOptionsTest, NothingChangedWritesNothing) {
  WriteConfig("");
  ProgramOptions& o = Start();
  EXPECT_TRUE(o.WriteUserDataFile());
  // No difference from the baseline means that the file is not even created.
  EXPECT_FALSE(fs::exists(o.DataFilePath()));
}

TEST_F(ProgramOptionsTest, OnlyTheChangedKeyIsWrittenOtherElementsStay) {
  WriteConfig("");
  WriteData("<Language>de</Language><Redundancy>1</Redundancy><Unknown>keep</Unknown>",
            /*v2=*/false);
  // The data comes from the file with the old name, and the save must carry over its other
  // elements, Unknown included.
  ProgramOptions& o = Start();
  o.Language.value = "en";
  o.Redundancy.value = true;  // unchanged value
  ASSERT_TRUE(o.WriteUserDataFile());
  EXPECT_FALSE(o.IsSettingsChanged());

  TiXmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(o.DataFilePath().c_str()));
  const TiXmlElement* s = doc.FirstChildElement("TarlinCfg")->FirstChildElement("Settings");
  ASSERT_NE(s, nullptr);
  std::vector<std::string> names;
  // GetText returns null for an element whose first child is not text, and a null must not be
  // added to a std::string. Such an element is listed with nothing after the "=".
  for (const TiXmlElement* e = s->FirstChildElement(); e; e = e->NextSiblingElement())
    names.push_back(std::string(e->Value()) + "=" + (e->GetText() ? e->GetText() : ""));
  EXPECT_EQ(names, (std::vector<std::string>{"Language=en", "Redundancy=1", "Unknown=keep"}));
  // The old file's declaration stays the only one.
  int declarations = 0;
  // ToDeclaration returns null for other kinds of node, so each declaration adds 1. A save that
  // added its own to the one it had read would give 2.
  for (const TiXmlNode* n = doc.FirstChild(); n; n = n->NextSibling())
    declarations += n->ToDeclaration() != nullptr;
  EXPECT_EQ(declarations, 1);
}

TEST_F(ProgramOptionsTest, NewFileHoldsEveryChangedKeyAndThePathListInOrder) {
  WriteConfig("");
  ProgramOptions& o = Start();
  o.AskSaveCancel.value = false;
  o.PLCOptimization.value = true;
  o.LastPath.value = "D:\\x";
  o.UseLastPath.value = true;
  o.PathList.value = {"D:\\x", "E:\\y"};
  ASSERT_TRUE(o.WriteUserDataFile());

  TiXmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(o.DataFilePath().c_str()));
  const TiXmlDeclaration* decl = doc.FirstChild()->ToDeclaration();
  ASSERT_NE(decl, nullptr);
  EXPECT_STREQ(decl->Version(), "1.0");
  EXPECT_STREQ(decl->Encoding(), "ISO-8859-1");
  EXPECT_STREQ(decl->Standalone(), "yes");
  const TiXmlElement* s = doc.FirstChildElement("TarlinCfg")->FirstChildElement("Settings");
  ASSERT_NE(s, nullptr);
  std::vector<std::string> names;
  for (const TiXmlElement* e = s->FirstChildElement(); e; e = e->NextSiblingElement())
    names.push_back(std::string(e->Value()) + "=" + (e->GetText() ? e->GetText() : ""));
  // The order is the writer's and not that of the assignments above: PathList was set last but
  // stands before LastPath. Its text is empty here because its children are Path elements.
  EXPECT_EQ(names, (std::vector<std::string>{"AskSaveCancel=0", "PLCOptimization=1", "PathList=",
                                             "LastPath=D:\\x", "UseLastPath=1"}));
  std::vector<std::string> paths;
  for (const TiXmlElement* p = s->FirstChildElement("PathList")->FirstChildElement("Path"); p;
       p = p->NextSiblingElement())
    paths.push_back(p->GetText());
  EXPECT_EQ(paths, o.PathList.value);

  // A second start reads back what was written.
  const std::vector<std::string> written = o.PathList.value;
  // Start replaces the object behind o, which is why the list was copied first. From here on o
  // must not be used.
  ProgramOptions& again = Start();
  EXPECT_EQ(again.PathList.value, written);
  EXPECT_EQ(again.LastPath.value, "D:\\x");
  EXPECT_FALSE(again.AskSaveCancel.value);
}

TEST_F(ProgramOptionsTest, FailedWriteKeepsTheSettingsChangedAndTellsTheUser) {
  WriteConfig("");
  ProgramOptions& o = Start();
  // A file where the data folder belongs: neither folder nor file can be made.
  const fs::path folder = o.DataFolder();
  // remove_all does not mind a folder that is missing, so this works whether or not the start made
  // one.
  fs::remove_all(folder);
  WriteFile(folder, "in the way");
  o.Language.value = "en";
  EXPECT_FALSE(o.WriteUserDataFile());
  ASSERT_EQ(messages_.shown.size(), 1u);
  // The file and why (its folder is none), below the message.
  EXPECT_EQ(configtest::WriteFailureMismatch(messages_.shown[0].text, "progconf_error_write_failed",
                                             ENOTDIR, o.DataFilePath()),
            "");
  EXPECT_EQ(messages_.shown[0].caption, "<msg_caption_error>");
  // After a failed save the change must stay pending, or the next save would find nothing to write
  // and the setting would be lost.
  EXPECT_TRUE(o.IsSettingsChanged());

  fs::remove(folder);
  // The same object tries again with the same change, now that the folder can be made.
  EXPECT_TRUE(o.WriteUserDataFile());
  EXPECT_FALSE(o.IsSettingsChanged());
}

#if !defined(_WIN32)
// A full disk: neither the first save (no file yet) nor a later one reports
// success, and no empty or cut file is left where the data file belongs.
TEST_F(ProgramOptionsTest, FullDiskIsNoSuccess) {
  WriteConfig("");
  // The lambda returns its first complaint, or an empty string when all is well, and the result
  // arrives in run.why.
  const configtest::SmallDiskRun run =
      configtest::OnSmallDisk(DataFolderFor(), 64, [this]() -> std::string {
        ProgramOptions& o = Start();
        // The disk is filled after the start, so that the save alone meets the lack of space.
        configtest::FillDisk(o.DataFolder());
        o.Language.value = "en";
        if (o.WriteUserDataFile()) return "the first save reported success";
        // A cut file under this name would count as damaged at the next start.
        if (fs::exists(o.DataFilePath())) return "a file was left behind";
        if (messages_.shown.size() != 1) return "no failure message";
        // The file and why, below the message.
        if (const std::string wrong = configtest::WriteFailureMismatch(
                messages_.shown[0].text, "progconf_error_write_failed", ENOSPC, o.DataFilePath());
            !wrong.empty())
          return wrong;
        if (!o.IsSettingsChanged()) return "the change counts as saved";
        return {};
      });
  // When the small disk could not be set up, why holds the reason for skipping. Otherwise it holds
  // the lambda's result.
  if (!run.ran) GTEST_SKIP() << run.why;
  EXPECT_EQ(run.why, "");
}
#endif

// A data file that does not parse is moved aside, with a word, before the
// save writes a new one; the old name's file served meanwhile.
TEST_F(ProgramOptionsTest, DamagedDataFileIsMovedAsideWithAMessageBeforeTheSave) {
  WriteConfig("");
  WriteData("<Language>de</Language>", false);
  const fs::path v2 = fs::path(DataFolderFor()) / "TarlinCfg_Data_V2.xml";
  WriteFile(v2, "<TarlinCfg><Settings>");
  ProgramOptions& o = Start();
  EXPECT_EQ(o.Language.value, "de");
  // The load falls back to the old name in silence. The message is left to ReportDamagedDataFile
  // or, as here, to the save.
  EXPECT_TRUE(messages_.shown.empty());
  // Without a change the save would write nothing and leave the damaged file alone.
  o.Language.value = "en";
  ASSERT_TRUE(o.WriteUserDataFile());
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].text,
            "<progconf_data_file_damaged_moved>\n" + v2.string() + ".damaged");
  EXPECT_EQ(configtest::ReadFile(v2.string() + ".damaged"), "<TarlinCfg><Settings>");
  EXPECT_NE(configtest::ReadFile(v2).find("<Language>en</Language>"), std::string::npos);
}

// The start tells of a data file that does not parse, once its texts
// translate: moved aside (and the save then writes a new one without a
// further word), or kept where no aside name is free (and no save replaces
// it).
TEST_F(ProgramOptionsTest, DamagedDataFileIsToldAtTheStart) {
  WriteConfig("");
  const fs::path v2 = fs::path(DataFolderFor()) / "TarlinCfg_Data_V2.xml";
  WriteFile(v2, "<TarlinCfg><Settings>");
  ProgramOptions& o = Start();
  EXPECT_TRUE(messages_.shown.empty());
  o.ReportDamagedDataFile();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].text, "<progconf_data_file_damaged_moved>\n" + v2.string() + ".damaged");
  EXPECT_EQ(messages_.shown[0].caption, "<msg_caption_error>");
  EXPECT_EQ(configtest::ReadFile(v2.string() + ".damaged"), "<TarlinCfg><Settings>");
  o.Language.value = "en";
  ASSERT_TRUE(o.WriteUserDataFile());
  // The report has already moved the file aside, so the save finds the name free and adds no
  // message.
  EXPECT_EQ(messages_.shown.size(), 1u);
  EXPECT_NE(configtest::ReadFile(v2).find("<Language>en</Language>"), std::string::npos);

  messages_.shown.clear();
  WriteFile(v2, "<TarlinCfg><Settings>");
  // The ".damaged" from the first half is still there. With ".damaged2" to ".damaged100" added,
  // all 100 names are taken and the file cannot be moved.
  for (int n = 2; n <= 100; ++n) WriteFile(v2.string() + ".damaged" + std::to_string(n), "x");
  ProgramOptions& again = Start();
  again.ReportDamagedDataFile();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].text, "<progconf_data_file_damaged_kept>\n" + v2.string());
  // Each save that it blocks says why.
  again.Language.value = "de";
  for (int save = 0; save < 2; ++save) {
    // The save refuses to overwrite a file it could not move aside, since that would destroy the
    // one copy of its content.
    EXPECT_FALSE(again.WriteUserDataFile());
    EXPECT_EQ(messages_.shown.back().text,
              "<progconf_error_write_failed>\n<progconf_data_file_damaged_kept>\n" + v2.string());
  }
  // One message from the report and one from each of the two saves.
  EXPECT_EQ(messages_.shown.size(), 3u);
  EXPECT_EQ(configtest::ReadFile(v2), "<TarlinCfg><Settings>");
}

// A folder where the data file belongs is no damaged file: it is told as a
// folder at the start and at each save, and left where it is.
TEST_F(ProgramOptionsTest, FolderAtTheDataFilesNameIsToldAsAFolder) {
  WriteConfig("");
  const fs::path v2 = fs::path(DataFolderFor()) / "TarlinCfg_Data_V2.xml";
  // The inner folder makes it possible to see at the end that the content was left alone.
  fs::create_directories(v2 / "inside");
  ProgramOptions& o = Start();
  o.ReportDamagedDataFile();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].text, "<progconf_data_file_is_folder>\n" + v2.string());
  o.Language.value = "en";
  for (int save = 0; save < 2; ++save) {
    EXPECT_FALSE(o.WriteUserDataFile());
    EXPECT_EQ(messages_.shown.back().text,
              "<progconf_error_write_failed>\n<progconf_data_file_is_folder>\n" + v2.string());
  }
  EXPECT_EQ(messages_.shown.size(), 3u);
  EXPECT_TRUE(fs::is_directory(v2 / "inside"));
  EXPECT_FALSE(fs::exists(v2.string() + ".damaged"));

  // Gone: the next save writes the file.
  fs::remove_all(v2);
  // Two failed saves have not used up the change, so this one still has the language to write.
  EXPECT_TRUE(o.WriteUserDataFile());
  EXPECT_NE(configtest::ReadFile(v2).find("<Language>en</Language>"), std::string::npos);
}

// A ProgDataDir that names a whole folder ("D:\Daten", "/srv/daten") is
// that folder; a relative one lies in the common application data.
TEST_F(ProgramOptionsTest, AbsoluteProgDataDirIsTakenAsGiven) {
  const fs::path own = root_.path() / "own data";
  fs::create_directories(own);
  // WriteConfig finds ProgDataDir in the text and does not add the test's usual one.
  WriteConfig("<ProgDataDir>" + platform::NarrowPath(own) + "</ProgDataDir>");
  ProgramOptions& o = Start();
  // Compared as paths and not as strings, so a different separator makes no difference.
  EXPECT_EQ(platform::PathFromNarrow(o.DataFolder()), own);
  EXPECT_EQ(platform::PathFromNarrow(o.DataFilePath()), own / "TarlinCfg_Data_V2.xml");
  o.Language.value = "en";
  ASSERT_TRUE(o.WriteUserDataFile());
  EXPECT_NE(configtest::ReadFile(own / "TarlinCfg_Data_V2.xml").find("<Language>en</Language>"),
            std::string::npos);

  WriteConfig("<ProgDataDir>" + makerDir_ + "/sub</ProgDataDir>");
  ProgramOptions& relative = Start();
  EXPECT_EQ(platform::PathFromNarrow(relative.DataFolder()),
            platform::PathFromNarrow(DataFolderFor()) / "sub");
  // The destructor removes the object's data folder, which is just "sub" here, so the maker folder
  // above it has to be removed by hand.
  std::error_code ec;
  fs::remove_all(platform::PathFromNarrow(DataFolderFor()), ec);
}

// Folders whose names hold letters of the code page beyond ASCII: the
// configuration file beside the program is found, and the data file is
// written into its folder and read from there again.
TEST_F(ProgramOptionsTest, NonAsciiProgramAndDataFolders) {
  // Set before WriteConfig and Start, which both take the folder from ProgramDir(). The euro sign
  // is in Windows-1252 but not in ISO-8859-1, so it tests more than the "ö" does.
  programDir_ = root_.path() / fs::u8path("Pr\xC3\xB6g \xE2\x82\xAC");
  std::string maker;
  // makerDir_ holds narrow text, so the UTF-8 bytes are converted before they are appended. This
  // must come before WriteConfig, which writes the name into the configuration file.
  ASSERT_TRUE(platform::Utf8ToNarrow(" K\xC3\xB6rv \xE2\x82\xAC", maker));
  makerDir_ += maker;
  WriteConfig("");
  ProgramOptions& o = Start();
  EXPECT_TRUE(messages_.shown.empty());
  o.Language.value = "en";
  ASSERT_TRUE(o.WriteUserDataFile());
  EXPECT_TRUE(messages_.shown.empty());
  EXPECT_NE(configtest::ReadFile(platform::PathFromNarrow(DataFolderFor()) / "TarlinCfg_Data_V2.xml")
                .find("<Language>en</Language>"),
            std::string::npos);
  EXPECT_EQ(Start().Language.value, "en");
}

// The data folder is writable by every user: a link another user planted
// under the name the save writes first is neither followed nor reused.
TEST_F(ProgramOptionsTest, TheSaveFollowsNoLinkPlantedBesideTheDataFile) {
  WriteConfig("");
  for (const bool hard : {true, false}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    ProgramOptions& o = Start();
    const fs::path folder = platform::PathFromNarrow(o.DataFolder());
    // Nothing has been saved in the first round, so the folder may not exist yet.
    fs::create_directories(folder);
    const fs::path victim = folder / "victim.txt";
    const fs::path planted = platform::PathFromNarrow(o.DataFilePath() + ".tmp");
    // Clears what an earlier round may have left, as making a link fails when the name is taken.
    fs::remove(planted);
    // The target must exist before a hard link to it can be made.
    WriteFile(victim, "keep");
    std::error_code ec;
    if (hard)
      fs::create_hard_link(victim, planted, ec);
    else
      fs::create_symlink(victim, planted, ec);
    if (ec) {
      ASSERT_FALSE(hard) << ec.message();
      continue;  // Windows lets only some users make symbolic links
    }
    // The second round starts from the "en" saved by the first, so it needs "de". The same
    // language again would be no change, and the save would write nothing.
    o.Language.value = hard ? "en" : "de";
    EXPECT_TRUE(o.WriteUserDataFile());
    // Both kinds of link lead to this file, so a save that opened the planted name for writing
    // would have put its XML here.
    EXPECT_EQ(configtest::ReadFile(victim), "keep");
    // Moving the planted link itself into place would make the data file a link to the other one.
    EXPECT_FALSE(fs::is_symlink(platform::PathFromNarrow(o.DataFilePath())));
    EXPECT_NE(configtest::ReadFile(platform::PathFromNarrow(o.DataFilePath())).find("<Language>" + o.Language.value + "</Language>"),
              std::string::npos);
  }
}

TEST_F(ProgramOptionsTest, LoweredDeviceCountIsWrittenAtEverySave) {
  WriteConfig("<DeviceCount>300</DeviceCount>");
  ProgramOptions& o = Start();
  // Lowers the count in effect while ConfiguredDeviceCount stays at 300. That difference alone
  // counts as a change.
  o.DeviceCountInEffect = config::kMaxDevices;
  EXPECT_TRUE(o.IsSettingsChanged());
  ASSERT_TRUE(o.WriteUserDataFile());
  // Still true after a successful save, because the two counts still differ. With other settings a
  // save ends the change.
  EXPECT_TRUE(o.IsSettingsChanged());
  TiXmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(o.DataFilePath().c_str()));
  const TiXmlElement* s = doc.FirstChildElement("TarlinCfg")->FirstChildElement("Settings");
  // The configured 300 is written and not the lowered count, so the limit does not replace the
  // number that was set.
  EXPECT_STREQ(s->FirstChildElement("DeviceCount")->GetText(), "300");
}

}  // namespace
