// The INAT import without the toolkit: the INI reader over line ends,
// comments, brackets and duplicates; the conversion of entries into alias
// lines through the stand-in communication library (the record it was
// handed, the line written); the alias file's header and its failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <ostream>
#include <filesystem>
#include <string>
#include <vector>

#include "config/model/inat_item.h"
#include "config/model/ini_file.h"
#include "config/model/library_function_table.h"
#include "config/model/opc_alias_file.h"
#include "platform/dynlib.h"
#include "platform/env.h"
#include "platform/module.h"
#include "tests/config/frame_test_kit.h"
#include "tests/support/scratch_root.h"

namespace fs = std::filesystem;
using config::IniFile;
using config::InatItemResult;
using config::OpcAliasFile;
using config::OpcAliasOptions;

namespace {

using Sections = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

// Turns the reader's sections into plain nested pairs, so one EXPECT_EQ compares names, entries,
// duplicates and their order at once.
Sections Flatten(const IniFile& ini) {
  Sections out;
  for (const auto& s : ini.Sections()) {
    // The section goes in before its entries, so one without entries still counts: "[]" must come
    // out as {"", {}}.
    out.push_back({s.name, {}});
    for (const auto& e : s.entries) out.back().second.push_back({e.key, e.value});
  }
  return out;
}

// The text is a std::string, not a C string, because one case carries a zero byte in its middle.
struct IniCase {
  const char* name;
  std::string text;
  Sections expected;
};

// Googletest finds this by argument lookup and shows the case's short name instead of its
// contents.
void PrintTo(const IniCase& c, std::ostream* os) { *os << c.name; }

class IniFileTest : public ::testing::TestWithParam<IniCase> {
 protected:
  // Googletest builds a new fixture object for each case, so each one writes its inat.ini through
  // a root_ of its own.
  testkit::ScratchRoot root_{"inifile"};
};

TEST_P(IniFileTest, LoadsSectionsAndEntriesInFileOrder) {
  const fs::path file = root_.path() / "inat.ini";
  configtest::WriteFile(file, GetParam().text);
  IniFile ini;
  // The result is not asserted, only the sections are compared; the EmptyFile case therefore says
  // nothing about what Load returns for an empty file.
  ini.Load(file.string());
  EXPECT_EQ(Flatten(ini), GetParam().expected);
}

// The line-end cases and the comment case share this one expected result, which shows that they
// differ in form only.
const Sections kTwo = {{"S1", {{"a", "MW1"}, {"b", "MW2"}}}, {"S2", {{"c", "MW3"}}}};

// An entry before the first section is dropped, as x=MW0 in Comments, and blanks before a comment
// or line end go. In Brackets "[open" starts nothing, "[]" starts a section without a name, text
// after the closing bracket is ignored and "[x]y]" ends at the first bracket, giving "x". A line
// splits at its first '=', so "a==MW2" yields the value "=MW2", while an empty key, an empty value
// or no '=' yields no entry. The zero-byte text needs its length 17 (10 + 1 + 6), since a C string
// would end at the zero.
INSTANTIATE_TEST_SUITE_P(
    Texts, IniFileTest,
    ::testing::Values(
        IniCase{"Lf", "[S1]\na=MW1\nb=MW2\n[S2]\nc=MW3\n", kTwo},
        IniCase{"Cr", "[S1]\ra=MW1\rb=MW2\r[S2]\rc=MW3\r", kTwo},
        IniCase{"CrLf", "[S1]\r\na=MW1\r\nb=MW2\r\n[S2]\r\nc=MW3\r\n", kTwo},
        IniCase{"NoFinalLineEnd", "[S1]\na=MW1\nb=MW2\n[S2]\nc=MW3", kTwo},
        IniCase{"EmptyLinesVanish", "\n\n[S1]\r\n\r\na=MW1\n\nb=MW2\n[S2]\n\nc=MW3\n\n", kTwo},
        IniCase{"Comments",
                "; head\nx=MW0\n[S1]\n;a=MW9\na=MW1 ; one\nb=MW2;two\n[S2]\nc=MW3\t \n", kTwo},
        // The key keeps its blanks, the value its leading ones.
        IniCase{"BlanksKept", "[S]\nMotor1 = MW10 ; speed\n", {{"S", {{"Motor1 ", " MW10"}}}}},
        IniCase{"Brackets",
                "[open\n[]\n[S1] rest=ignored\na=MW1\n[x]y]\nb=MW2\n",
                {{"", {}}, {"S1", {{"a", "MW1"}}}, {"x", {{"b", "MW2"}}}}},
        IniCase{"EmptyKeyOrValueAndNoAssign",
                "[S]\n=MW1\na=\nplain\na==MW2\n",
                {{"S", {{"a", "=MW2"}}}}},
        IniCase{"Duplicates", "[Test]\na=MW1\na=MW2\n[test]\nb=MW3\n",
                {{"Test", {{"a", "MW1"}, {"a", "MW2"}}}, {"test", {{"b", "MW3"}}}}},
        IniCase{"EmptyFile", "", {}},
        IniCase{"EndsAtCodeZero", std::string("[S]\na=MW1\n\0b=MW2\n", 17), {{"S", {{"a", "MW1"}}}}}),
    [](const auto& p) { return std::string(p.param.name); });

// Two sections differ only in case. Find("test") must still give the first, although the second
// matches exactly: file order decides, not the better match.
TEST(IniFile, FindIgnoresCaseAndTakesTheFirst) {
  IniFile ini;
  ini.Parse("[Test]\na=MW1\n[test]\nb=MW2\n");
  ASSERT_NE(ini.Find("TEST"), nullptr);
  // Comparing addresses tells the two sections apart, which a look at the entries' presence would
  // not.
  EXPECT_EQ(ini.Find("TEST"), &ini.Sections()[0]);
  EXPECT_EQ(ini.Find("test"), &ini.Sections()[0]);
  EXPECT_EQ(ini.Find("other"), nullptr);
  ini.Clear();
  EXPECT_EQ(ini.Find("Test"), nullptr);
}

// Japanese Windows: a section name is read in whole characters. The trail
// byte of "\x83\x5D" is ']' and ends no name; names differing in the trail
// byte 'A' ("\x83\x41") or 'a' ("\x83\x61") are two.
TEST(IniFile, DoubleByteCharactersInSectionNamesAreWhole) {
  if (platform::PathSeparator() != '\\') GTEST_SKIP() << "POSIX paths are bytes";
  // The code page has to be set before Parse and Find, as both must take the byte 0x83 as the lead
  // of a two-byte character.
  platform::SetPathCodePage(932);
  IniFile ini;
  ini.Parse("[a\x83\x5D]\nx=MW1\n[S\x83\x61]\ny=MW2\n[S\x83\x41]\nz=MW3\n");
  ASSERT_EQ(ini.Sections().size(), 3u);
  // A reader that stopped at the first ']' byte would give "a\x83" here.
  EXPECT_EQ(ini.Sections()[0].name, "a\x83\x5D");
  EXPECT_EQ(ini.Find("a\x83\x5D"), &ini.Sections()[0]);
  // This lookup tells character folding from byte folding. The 's' still matches 'S', but folding
  // the trail bytes 0x41 and 0x61 together would return section 1, which comes first.
  EXPECT_EQ(ini.Find("s\x83\x41"), &ini.Sections()[2]);
  EXPECT_EQ(ini.Find("S\x83\x61"), &ini.Sections()[1]);
  platform::SetPathCodePage(0);
}

TEST(IniFile, MissingAndOversizedFilesReadAsEmpty) {
  testkit::ScratchRoot root("inifile-size");
  IniFile ini;
  // Loaded content comes first, so the failing Load below also has to drop what the object held.
  ini.Parse("[S]\na=MW1\n");
  EXPECT_FALSE(ini.Load((root.path() / "missing.ini").string()));
  EXPECT_TRUE(ini.Sections().empty());
  const fs::path big = root.path() / "big.ini";
  std::string text = "[S]\na=MW1\n";
  // The padding continues as one long comment line. The file is one byte over the limit but
  // otherwise well formed, so only its size can be the reason for the refusal.
  text.resize(config::kMaxIniFileSize + 1, ';');
  configtest::WriteFile(big, text);
  EXPECT_FALSE(ini.Load(big.string()));
  EXPECT_TRUE(ini.Sections().empty());
  // Exactly the limit is still accepted, and the comment padding adds no section.
  text.resize(config::kMaxIniFileSize);
  configtest::WriteFile(big, text);
  EXPECT_TRUE(ini.Load(big.string()));
  EXPECT_EQ(ini.Sections().size(), 1u);
}

// ---- conversion through the stand-in library ----

class AliasFileTest : public ::testing::Test {
 protected:
  AliasFileTest() : root_("aliasfile") {
    const fs::path lib = fs::path(platform::CurrentModuleFolder()) / "tarlin40-plain" /
                         platform::SharedLibraryFileName(config::kLibraryBaseName);
    library_ = platform::LoadLibraryByPath(lib.string());
    convert_ = reinterpret_cast<config::FnDataRW>(
        platform::FindSymbol(library_, "TRL_DataRW2Text"));
    platform::SetEnv("TARLIN40_LOG", Log().string());
    platform::SetEnv("TARLIN40_SCENARIO", (root_.path() / "scenario.txt").string());
  }
  // The variables are cleared so that later tests in this process do not use this test's folder.
  // convert_ points into the library and must not be called once the handle is freed.
  ~AliasFileTest() override {
    platform::SetEnv("TARLIN40_LOG", std::nullopt);
    platform::SetEnv("TARLIN40_SCENARIO", std::nullopt);
    if (library_ != nullptr) platform::FreeLibraryHandle(library_);
  }
  // A fatal failure in SetUp keeps the test body from running, so no test calls a null converter
  // by accident.
  void SetUp() override { ASSERT_NE(convert_, nullptr); }

  fs::path Log() const { return root_.path() / "tarlin40.log"; }

  // The defaults turn '.' in a key into '/' and leave the points of an address as they are. The
  // version reappears in the header that WriteAliasFileTest expects.
  OpcAliasOptions Options(char delimiter = '/', char dot = '.') const {
    OpcAliasOptions o;
    o.namespaceDelimiter = delimiter;
    o.dotReplacement = dot;
    o.dataRW2Text = convert_;
    o.version = "3.5.6.0";
    return o;
  }

  // One entry converted into a file of its own: what was written and what
  // the library was handed.
  struct Converted {
    InatItemResult result;
    std::string line;
    std::string log;
  };
  Converted Convert(const std::string& key, const std::string& value,
                    const OpcAliasOptions& options) {
    // The log is removed first, so what is read afterwards belongs to this one conversion. Skipped
    // entries rely on a missing log being read as empty text.
    fs::remove(Log());
    const fs::path out = root_.path() / "item.txt";
    // Binary mode keeps the "\r\n" of the line as written on each platform.
    std::FILE* f = std::fopen(out.string().c_str(), "wb");
    // No INI file is needed, since ConvertInatItem is handed the key and the value directly.
    OpcAliasFile alias(nullptr, options);
    const InatItemResult r = alias.ConvertInatItem(key, value, f);
    // Closing flushes the buffered line; reading the file earlier could miss it.
    std::fclose(f);
    return {r, configtest::ReadFile(out), configtest::ReadFile(Log())};
  }

  testkit::ScratchRoot root_;
  platform::LibHandle library_ = nullptr;
  config::FnDataRW convert_ = nullptr;
};

struct ItemCase {
  const char* name;
  // Both are raw, as the INI reader delivers them: the key may end in a blank and the value may
  // begin with one.
  std::string key, value;
  // The record's six fields as the stand-in logs them; empty: not converted.
  std::string record;
  // The expected line is tab, alias, tab, item, tab and CR LF; the last column stays empty.
  std::string line;
};

void PrintTo(const ItemCase& c, std::ostream* os) { *os << c.name; }

class ConvertInatItemTest : public AliasFileTest, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(ConvertInatItemTest, HandsTheRecordToTheLibraryAndWritesTheLine) {
  const ItemCase& c = GetParam();
  const Converted got = Convert(c.key, c.value, Options());
  // An empty record marks an entry that must be refused before the library is called, hence the
  // empty log besides the empty line.
  if (c.record.empty()) {
    EXPECT_EQ(got.result, InatItemResult::Skipped);
    EXPECT_EQ(got.line, "");
    EXPECT_EQ(got.log, "");
    return;
  }
  EXPECT_EQ(got.result, InatItemResult::Written);
  // The whole log is compared, so a second call or a result other than zero would fail too.
  EXPECT_EQ(got.log, "TRL_DataRW2Text(" + c.record + ") -> 0x00000000\n");
  EXPECT_EQ(got.line, c.line);
}

// In "DB10.DW4.5" the 5 is no bit: it becomes the range [1..5] in the line and the record's last
// field stays 0, whereas "E1.3" puts its 3 there. The first letter after the point picks the
// width, so "DB10.W4" gives DBW4 but "DB10.DBW4" gives DBD4. "PW7" names no direction; the key
// PAW7 makes it an output (fourth field -1, PAW7), and the key X leaves it an input (0, PEW7).
INSTANTIATE_TEST_SUITE_P(
    Addresses, ConvertInatItemTest,
    ::testing::Values(
        ItemCase{"FlagWordKeyWithBlank", "Motor1 ", " MW10", "2, 2, 1, 0, 10, 0",
                 "\tMotor1 \tMW10\t\r\n"},
        ItemCase{"DbWord", "k", "DB10.W4", "3, 2, 1, 10, 4, 0", "\tk\tDB10.DBW4\t\r\n"},
        ItemCase{"DbDoubleWordArray", "k", "DB10.DW4.5", "3, 3, 1, 10, 4, 0",
                 "\tk\tDB10.DBD4[1..5]\t\r\n"},
        ItemCase{"DbLetterAfterSeparatorSelectsWidth", "k", "DB10.DBW4", "3, 3, 1, 10, 4, 0",
                 "\tk\tDB10.DBD4\t\r\n"},
        ItemCase{"DiWithComma", "k", "DI7,DI8", "3, 3, 1, 7, 8, 0", "\tk\tDB7.DBD8:DINT\t\r\n"},
        ItemCase{"InputBit", "k", "E1.3", "0, 0, 1, 0, 1, 3", "\tk\tE1.3\t\r\n"},
        ItemCase{"BitWithoutBitNumber", "k", "E1", "", ""},
        ItemCase{"TrailingTextIgnored", "k", "MW10ABC", "2, 2, 1, 0, 10, 0", "\tk\tMW10\t\r\n"},
        ItemCase{"BlanksRemovedLowerCaseRaised", "k", "m w 10", "2, 2, 1, 0, 10, 0",
                 "\tk\tMW10\t\r\n"},
        ItemCase{"PeripheryOutputWord", "k", "PAW256", "10, 2, 1, -1, 256, 0",
                 "\tk\tPAW256\t\r\n"},
        ItemCase{"PeripheryInputWord", "k", "PEW256", "10, 2, 1, 0, 256, 0", "\tk\tPEW256\t\r\n"},
        ItemCase{"PeripheryDirectionFromName", "PAW7", "PW7", "10, 2, 1, -1, 7, 0",
                 "\tPAW7\tPAW7\t\r\n"},
        ItemCase{"PeripheryInputWithoutNamedDirection", "X", "PW7", "10, 2, 1, 0, 7, 0",
                 "\tX\tPEW7\t\r\n"},
        ItemCase{"PeripheryUnknownKind", "k", "PX7", "", ""},
        ItemCase{"Real", "k", "MR100", "2, 3, 1, 0, 100, 0", "\tk\tMD100:REAL\t\r\n"},
        ItemCase{"StringArray", "k", "MS20.30", "2, 1, 1, 0, 20, 0",
                 "\tk\tMB20:STRING[1..30]\t\r\n"},
        ItemCase{"Char", "k", "AC3", "1, 1, 1, 0, 3, 0", "\tk\tAB3:CHAR\t\r\n"},
        ItemCase{"Int", "k", "MI4", "2, 2, 1, 0, 4, 0", "\tk\tMW4:INT\t\r\n"},
        ItemCase{"ExplicitBit", "k", "AX2.7", "1, 0, 1, 0, 2, 7", "\tk\tA2.7\t\r\n"},
        ItemCase{"Timer", "k", "T5", "4, 5, 1, 0, 5, 0", "\tk\tT5\t\r\n"},
        ItemCase{"Counter", "k", "Z3", "5, 4, 1, 0, 3, 0", "\tk\tZ3\t\r\n"},
        ItemCase{"TimerValueInDb", "k", "DB2.#T6", "3, 5, 1, 2, 6, 0", "\tk\tDB2.DB?6\t\r\n"},
        ItemCase{"NamespaceDelimiter", "a.b", "MB1", "2, 1, 1, 0, 1, 0", "\ta/b\tMB1\t\r\n"},
        ItemCase{"DNotDataBlock", "k", "DX1", "", ""},
        ItemCase{"UnknownArea", "k", "Q1", "", ""},
        ItemCase{"NoNumber", "k", "MW", "", ""}),
    [](const auto& p) { return std::string(p.param.name); });

// The first character replaces each point of the key, the second each point of the item. The
// range's two points are replaced as well, so [1..5] becomes [1,,5].
TEST_F(AliasFileTest, OtherDelimitersReplaceThePoints) {
  Converted got = Convert("line.motor.speed", "DB10.DW4.5", Options('_', ','));
  EXPECT_EQ(got.line, "\tline_motor_speed\tDB10,DBD4[1,,5]\t\r\n");
  got = Convert("a.b", "E1.3", Options('\\', '-'));
  EXPECT_EQ(got.line, "\ta\\b\tE1-3\t\r\n");
}

// Two ways to get no line: without a converter no call is made at all, while a failing converter
// is called and its result then rejects the entry.
TEST_F(AliasFileTest, NoConverterOrAFailingOneWritesAndCountsNothing) {
  OpcAliasOptions none = Options();
  none.dataRW2Text = nullptr;
  Converted got = Convert("k", "MW10", none);
  EXPECT_EQ(got.result, InatItemResult::Skipped);
  EXPECT_EQ(got.line, "");
  EXPECT_EQ(got.log, "");

  configtest::WriteFile(root_.path() / "scenario.txt", "result TRL_DataRW2Text 0xFFF00001\n");
  got = Convert("k", "MW10", Options());
  EXPECT_EQ(got.result, InatItemResult::Skipped);
  EXPECT_EQ(got.line, "");
  // The logged call proves that "MW10" was parsed and handed over, so the skip comes from the
  // library's result.
  EXPECT_NE(got.log.find("-> 0xFFF00001"), std::string::npos);
}

// ---- the whole file ----

class WriteAliasFileTest : public AliasFileTest {
 protected:
  // Three entries of which two convert: "E1" lacks its bit number. "m.2" covers the delimiter in a
  // key and a range in an address.
  WriteAliasFileTest() {
    ini_.Parse("[Motors]\nm1=MW10\nbad=E1\nm.2=DB1.DW2.3\n[Empty]\n");
  }
  // The date line gets no line end here because CTime already brings one.
  std::string Header(std::time_t now, const std::string& inat, const std::string& section) {
    return "#\t- Automatically created by Gantre Configurator -\r\n"
           "#\tDate:    " + CTime(now) +
           "#\tVersion: 3.5.6.0\r\n"
           "#\tImport-File:    '" + inat + "'\r\n"
           "#\tImport-Section: '" + section + "'\r\n"
           "\r\n"
           "#\tAlias Name\tSyntax Item\tKommentar\r\n";
  }
  // std::ctime ends its text with a single '\n'; inserting '\r' before that last character gives
  // the file's CR LF. The text is in local time, so it is computed here and not written out as a
  // constant.
  static std::string CTime(std::time_t now) {
    std::string text = std::ctime(&now);
    text.insert(text.size() - 1, "\r");
    return text;
  }

  // OpcAliasFile takes a pointer to this object, so it is a member that outlives the alias files
  // made in the tests.
  IniFile ini_;
};

TEST_F(WriteAliasFileTest, HeaderByteForByteThenOneLinePerConvertedEntry) {
  OpcAliasOptions o = Options();
  // A fixed time makes the date line reproducible.
  o.now = 1718000000;
  OpcAliasFile alias(&ini_, o);
  const fs::path out = root_.path() / "alias.txt";
  int count = -1;
  std::string error;
  // The section is asked for as "motors" and found as [Motors], but the header repeats the name as
  // it was asked for.
  ASSERT_TRUE(alias.WriteAliasFile("C:\\inat\\plant.ini", "motors", out.string(), count, error));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(configtest::ReadFile(out), Header(o.now, "C:\\inat\\plant.ini", "motors") +
                                           "\tm1\tMW10\t\r\n"
                                           "\tm/2\tDB1.DBD2[1..3]\t\r\n");
  // A section without entries, or none of that name: the header only.
  for (const char* section : {"Empty", "absent"}) {
    // The same output file is used again, so it must be replaced and not appended to, and the
    // count must fall from 2 back to 0.
    ASSERT_TRUE(alias.WriteAliasFile("i", section, out.string(), count, error));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(configtest::ReadFile(out), Header(o.now, "i", section));
  }
}

TEST_F(WriteAliasFileTest, FileThatCannotBeCreatedNamesTheSystemsReason) {
  OpcAliasFile alias(&ini_, Options());
  int count = -1;
  std::string error;
  // The parent folders "no/dir" do not exist, so opening the file fails. The count has to become 0
  // even so, not keep its -1.
  EXPECT_FALSE(alias.WriteAliasFile("i", "Motors", (root_.path() / "no" / "dir" / "a.txt").string(),
                                    count, error));
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(error.empty());
}

#if !defined(_WIN32)
// A full disk: every write is checked, so the import is not reported as a
// success, and only lines that were written are counted.
TEST_F(WriteAliasFileTest, FullDiskIsNoSuccess) {
  // This Linux device can be opened, but writing to it fails with "no space left". With buffered
  // output that may show only when the buffer is flushed.
  ASSERT_TRUE(fs::exists("/dev/full"));
  OpcAliasFile alias(&ini_, Options());
  int count = -1;
  std::string error;
  EXPECT_FALSE(alias.WriteAliasFile("i", "Motors", "/dev/full", count, error));
  EXPECT_EQ(count, 0);
}
#endif

// A missing INI object is a failure, unlike an absent section, for which WriteAliasFile succeeds
// with the header alone. Here the items are written directly, so the file stays empty.
TEST_F(WriteAliasFileTest, WithoutLoadedFileNoItemIsWritten) {
  OpcAliasFile alias(nullptr, Options());
  const fs::path out = root_.path() / "alias.txt";
  std::FILE* f = std::fopen(out.string().c_str(), "wb");
  int count = -1;
  EXPECT_FALSE(alias.WriteAliasItems("Motors", f, count));
  std::fclose(f);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(configtest::ReadFile(out), "");
}

}  // namespace
