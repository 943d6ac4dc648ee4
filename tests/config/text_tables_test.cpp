/*
 * Checks the lists of codes and texts that the configuration program offers: which rows the
 * settings add or remove, the lookups between code and text, and what the device, access point and
 * modem sources turn into. Settings travel the real way, from a written configuration file through
 * ProgramOptions into LoadTextTables. The access point and modem lists are mostly loaded on their
 * own from callbacks defined here. The scripted one answers from g_Names and g_NamesResult, which
 * a test must set before loading. The translator returns its key in angle brackets, so an expected
 * text such as "<ja>" names the key that was asked for.
 */
#include "config/model/text_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/model/program_options.h"
#include "params/param_store.h"
#include "platform/module.h"
#include "tests/config/frame_test_kit.h"
#include "tests/support/scratch_root.h"

using config::TextTables;
using configtest::WriteFile;

namespace {

// Options come from a configuration file written by the test.
class TextTablesTest : public ::testing::Test {
 protected:
  TextTablesTest() : root_("texttables") { root_.PointKnownFolders(); }

  // Each call rewrites Cfg.xml and replaces options_, so a reference returned earlier is dead
  // after the next call. The check is an EXPECT because an ASSERT cannot be used in a function
  // that returns a value; a refused file is reported and the test goes on.
  const config::ProgramOptions& Options(const std::string& settings) {
    WriteFile(root_.path() / "Cfg.xml", "<Cfg><Settings>" + settings + "</Settings></Cfg>");
    options_ = std::make_unique<config::ProgramOptions>(root_.str(), "Cfg", false, texts_,
                                                        messages_);
    EXPECT_TRUE(options_->CheckProgramConfigFile());
    return *options_;
  }

  // The nulls stand in for the access point and modem sources; the last is the place where the
  // store's modem function goes in the final test.
  TextTables Load(const std::string& settings) {
    TextTables t;
    t.LoadTextTables(Options(settings), texts_, nullptr, nullptr, nullptr);
    return t;
  }

  // Keeps the row order, so comparing the codes checks the order the user sees as well as the
  // content.
  static std::vector<std::int32_t> Codes(const std::vector<config::TextTableEntry>& rows) {
    std::vector<std::int32_t> out;
    for (const auto& r : rows) out.push_back(r.code);
    return out;
  }

  // Members are destroyed in reverse order, so options_ goes while the translator and message
  // recorder it was built with still exist.
  testkit::ScratchRoot root_;
  configtest::BracketTranslator texts_;
  configtest::RecordingMessages messages_;
  std::unique_ptr<config::ProgramOptions> options_;
};

TEST_F(TextTablesTest, OptionDependentRowsAndCounts) {
  // Family 1 is present by default and goes only when UseS7200 is 0. Routing adds connection type
  // 4, project connections add 3, and families 2 and 3 are inserted before 40 instead of being
  // appended.
  struct Case {
    const char* settings;
    std::vector<std::int32_t> connTypes;
    std::vector<std::int32_t> cpuFamilies;
  } cases[] = {
      {"", {0, 1, 2}, {0, 1, 40, 20, 21, 30}},
      {"<UseRouting>1</UseRouting><UseS7200>0</UseS7200>", {0, 1, 2, 4}, {0, 40, 20, 21, 30}},
      {"<UseProjConn>1</UseProjConn><UseRouting>1</UseRouting><UseS71200>1</UseS71200>"
       "<UseS7LOGO>1</UseS7LOGO>",
       {0, 1, 2, 3, 4},
       {0, 1, 2, 3, 40, 20, 21, 30}},
  };
  for (const Case& c : cases) {
    TextTables t = Load(c.settings);
    EXPECT_EQ(Codes(t.ConnType().Rows()), c.connTypes) << c.settings;
    EXPECT_EQ(Codes(t.CpuFamily().Rows()), c.cpuFamilies) << c.settings;
  }
  // With routing alone, code 4 sits at row index 3, so an index must not be used as a code.
  // IsKnownConnType returns the code itself when it is listed, else 0.
  TextTables t = Load("<UseRouting>1</UseRouting>");
  EXPECT_EQ(t.ConnType().Rows()[3].text, "<conn_route>");
  EXPECT_EQ(t.IsKnownConnType(3), 0);
  EXPECT_EQ(t.IsKnownConnType(4), 4);
}

TEST_F(TextTablesTest, FixedTablesAndLookups) {
  TextTables t = Load("");
  EXPECT_EQ(t.ComBaud().Count(), 5);
  EXPECT_EQ(t.BusBaud().Count(), 13);
  // An unlisted rate gives an empty text and an unknown text gives -1. The keys pad the rate to
  // eight digits, and the text with one zero too few must not match its neighbour.
  EXPECT_EQ(t.BusBaud().TextOfCode(750000), "");
  EXPECT_EQ(t.BusBaud().TextOfCode(187500), "<dp_baud_00187500>");
  EXPECT_EQ(t.BusBaud().CodeOfText("<dp_baud_12000000>"), 12000000);
  EXPECT_EQ(t.BusBaud().CodeOfText("<dp_baud_1200000>"), -1);
  // The codes of these tables are characters, not numbers: '7' is 55, not 7.
  EXPECT_EQ(t.Parity().TextOfCode('E'), "<com_parity_even>");
  EXPECT_EQ(t.AutoAnswer().Count(), 11);
  EXPECT_EQ(t.AutoAnswer().TextOfCode('7'), "<mdm_answer_7>");
  EXPECT_EQ(t.DialTone().CodeOfText("<mdm_wait_dialtone_yes>"), '4');
  EXPECT_EQ(t.ConnTypeEx().TextOfCode(3), "<connex_kv>");
  EXPECT_EQ(t.IsKnownConnTypeEx(9), 0);
  EXPECT_EQ(t.IecInterfaceTexts(),
            (std::vector<std::string>{"<iec_interface_arti>", "<iec_interface_gateway2>",
                                      "<iec_interface_gateway3>"}));
  EXPECT_EQ(t.YesText(), "<ja>");
  EXPECT_EQ(t.NoText(), "<nein>");
}

TEST_F(TextTablesTest, BusProfilesAndCpuFamilyMasks) {
  // Switching S7200 off must remove bus profile 5 and CPU family 1 from the lists asked for with
  // 3, and leave those for 7 and 64 as they are.
  for (bool s7200 : {true, false}) {
    TextTables t = Load(s7200 ? "" : "<UseS7200>0</UseS7200>");
    std::vector<std::int32_t> serial, pro;
    for (const auto* e : t.BusProfilesFor(7)) serial.push_back(e->profile);
    for (const auto* e : t.BusProfilesFor(3)) pro.push_back(e->profile);
    EXPECT_EQ(serial, (std::vector<std::int32_t>{0, 1, 2, 3}));
    const std::vector<std::int32_t> proWith{0, 1, 2, 3, 4, 5}, proWithout{0, 1, 2, 3, 4};
    EXPECT_EQ(pro, s7200 ? proWith : proWithout);
    EXPECT_TRUE(t.BusProfilesFor(1).empty());
    EXPECT_EQ(Codes(t.CpuFamiliesFor(64)), (std::vector<std::int32_t>{40, 20, 21, 30}));
    const std::vector<std::int32_t> cpuWith{0, 1}, cpuWithout{0};
    EXPECT_EQ(Codes(t.CpuFamiliesFor(3)), s7200 ? cpuWith : cpuWithout);
  }
}

TEST_F(TextTablesTest, DeviceListOffersTypesInCandidateOrderOnce) {
  // The rows follow the program's candidate order, not the text: "S7_TCPIP, s7_zvpro,S7_TCPIP"
  // gives 3 before 1, and 1 once. Case and blanks do not matter, unknown or empty names are
  // skipped, and rows -2 and -1 lead even an empty list.
  struct Case {
    const char* list;
    std::vector<std::int32_t> codes;
  } cases[] = {
      {"S7_TCPIP, s7_zvpro,S7_TCPIP", {-2, -1, 3, 1}},
      {"", {-2, -1}},
      {",,nothing, RFC_1006  ,", {-2, -1, 20}},
      {"RK,S7CONN_IE,S7_MPI_SER", {-2, -1, 7, 0, 15}},
  };
  for (const Case& c : cases) {
    TextTables t;
    t.LoadDeviceTypeTable(c.list, texts_);
    EXPECT_EQ(Codes(t.DeviceTypes().Rows()), c.codes) << c.list;
    EXPECT_EQ(t.DeviceTypeCount(), static_cast<int>(c.codes.size()));
  }
  TextTables t;
  t.LoadDeviceTypeTable("", texts_);
  // A type that is not offered falls back to -2, the first row.
  EXPECT_EQ(t.IsKnownDeviceType(3), -2);
  EXPECT_EQ(t.IsKnownDeviceType(-1), -1);
  // Loading again replaces the list. Type 1 is then a valid candidate but not offered, so its text
  // is the "not supported" one and the search by text gives -1, which is also the code of a
  // leading row.
  t.LoadDeviceTypeTable("S7_ZVPRO", texts_);
  EXPECT_EQ(t.IsKnownDeviceType(3), 3);
  EXPECT_EQ(t.DeviceTypeText(3), "<devtype_s7_zvpro>");
  EXPECT_EQ(t.DeviceTypeText(1), "<devtype_not_supported>");
  EXPECT_EQ(t.FindDeviceTypeByText("<devtype_s7_zvpro>"), 3);
  EXPECT_EQ(t.FindDeviceTypeByText("<devtype_s7_tcpip>"), -1);
}

// Scripted access point entries: a fixed list and protocols by name.
std::vector<std::string> g_Names;
// A negative value plays a failing source; otherwise ScriptedNames reports the bytes it used.
std::int32_t g_NamesResult = 0;

// Lays the entries one behind the other, each with its ending zero. The buffer is filled even when
// a failure is returned, so a loader that ignored the result would still find names.
std::int32_t ScriptedNames(char* buffer, std::int32_t size) {
  std::int32_t used = 0;
  for (const std::string& n : g_Names) {
    // Skips an entry that would not leave at least one byte free behind its ending zero.
    if (used + static_cast<std::int32_t>(n.size()) + 1 >= size) continue;
    std::memcpy(buffer + used, n.c_str(), n.size() + 1);
    used += static_cast<std::int32_t>(n.size()) + 1;
  }
  return g_NamesResult < 0 ? g_NamesResult : used;
}

// Protocols 0 and -1 are the two answers that must keep an entry out of the list.
std::int32_t ScriptedProtocol(const char* name) {
  const std::string n = name;
  if (n == "S7ONLINE") return 1;
  if (n == "Z7OROZAD") return 4;
  if (n == "PPI_AP") return 2;
  if (n == "OTHER") return 0;
  return -1;
}

TEST_F(TextTablesTest, AccessPointsOnlyWithListedProtocols) {
  // A tab parts the name from its description, and "=>" is shown only when there is a description.
  // OTHER (protocol 0) and GONE (-1) drop out, so PPI_AP moves up to index 2.
  g_Names = {"S7ONLINE\tPC Adapter(MPI)", "OTHER\tx", "Z7OROZAD\t", "PPI_AP", "GONE\ty"};
  g_NamesResult = 0;
  TextTables t;
  t.LoadAccessPoints(ScriptedNames, ScriptedProtocol);
  ASSERT_EQ(t.AccessPoints().size(), 3u);
  EXPECT_EQ(t.AccessPoints()[0].display, "S7ONLINE => PC Adapter(MPI)");
  EXPECT_EQ(t.AccessPoints()[1].display, "Z7OROZAD");
  EXPECT_EQ(t.AccessPoints()[2].name, "PPI_AP");
  EXPECT_EQ(t.AccessPoints()[2].protocol, 2);
  // The search ignores case and accepts null. The OrDefault form falls back to index 1, Z7OROZAD,
  // which is why the protocol found for "missing" is 4.
  EXPECT_EQ(t.FindAccessPoint("s7online"), 0);
  EXPECT_EQ(t.FindAccessPoint(nullptr), -1);
  EXPECT_EQ(t.FindAccessPointOrDefault("missing"), 1);
  EXPECT_EQ(t.FindAccessPointProtocol("missing"), 4);

  // The names are still set, so only the negative result can empty the list. With no rows left
  // there is no default either, and the protocol is -1.
  g_NamesResult = -14;
  t.LoadAccessPoints(ScriptedNames, ScriptedProtocol);
  EXPECT_TRUE(t.AccessPoints().empty());
  EXPECT_EQ(t.FindAccessPointProtocol("S7ONLINE"), -1);
}

// Japanese Windows: access point names differing only in the trail byte of
// a double-byte character ('A' in "\x83\x41", 'a' in "\x83\x61") are two.
TEST_F(TextTablesTest, AccessPointNamesDifferingInATrailByteAreTwo) {
  if (platform::PathSeparator() != '\\') GTEST_SKIP() << "POSIX paths are bytes";
  // The code page is set for the whole process, so the end of the test puts it back to 0 for those
  // that follow.
  platform::SetPathCodePage(932);
  g_Names = {"S7ONLINE\x83\x41\tx", "S7ONLINE\x83\x61\ty"};
  g_NamesResult = 0;
  TextTables t;
  t.LoadAccessPoints(ScriptedNames, [](const char*) -> std::int32_t { return 1; });
  ASSERT_EQ(t.AccessPoints().size(), 2u);
  // Folding case byte by byte would turn 0x61 into 0x41 and find entry 0. Only the plain letters
  // may be folded: "s7online" still matches, the trail byte must be equal.
  EXPECT_EQ(t.FindAccessPoint("S7ONLINE\x83\x61"), 1);
  EXPECT_EQ(t.FindAccessPoint("s7online\x83\x61"), 1);
  EXPECT_EQ(t.FindAccessPoint("s7online\x83\x41"), 0);
  platform::SetPathCodePage(0);
}

// An entry that fills its whole buffer without an end still stays bounded.
std::int32_t FullBuffer(char* buffer, std::int32_t size) {
  // Neither a zero nor a tab anywhere, so the reader can stop only at the byte count: one name of
  // 4096 bytes for access points, one of 2048 for modems.
  std::memset(buffer, 'A', static_cast<std::size_t>(size));
  return size;
}
std::int32_t AnyProtocol(const char*) { return 1; }

TEST_F(TextTablesTest, UnendedListsStayWithinTheirBuffers) {
  TextTables t;
  t.LoadAccessPoints(FullBuffer, AnyProtocol);
  ASSERT_EQ(t.AccessPoints().size(), 1u);
  EXPECT_EQ(t.AccessPoints()[0].name.size(), 4096u);
  t.LoadModems(FullBuffer);
  ASSERT_EQ(t.Modems().size(), 1u);
  EXPECT_EQ(t.Modems()[0].size(), 2048u);
}

std::int32_t TwoModems(char* buffer, std::int32_t) {
  // Two names of seven characters, each with its zero, make 16 bytes; the literal's own last zero
  // is not counted.
  std::memcpy(buffer, "Modem A\0Modem B\0", 16);
  return 16;
}
std::int32_t NoModems(char*, std::int32_t) { return 0; }

TEST_F(TextTablesTest, ModemListFromTheByteCount) {
  TextTables t;
  t.LoadModems(TwoModems);
  EXPECT_EQ(t.Modems(), (std::vector<std::string>{"Modem A", "Modem B"}));
  // Loading over the two modems shows that a source with no bytes clears the earlier list. A null
  // source is allowed and gives an empty list too.
  t.LoadModems(NoModems);
  EXPECT_TRUE(t.Modems().empty());
  t.LoadModems(nullptr);
  EXPECT_TRUE(t.Modems().empty());
}

// Without a modem line (no TAPI natively, none in a fresh wine prefix) the
// store's line names give an empty list.
TEST_F(TextTablesTest, StoresModemNamesWithoutModemsGiveAnEmptyList) {
  TextTables t;
  // Here the store's real function runs through the full LoadTextTables, not a scripted source
  // through LoadModems.
  t.LoadTextTables(Options(""), texts_, nullptr, nullptr, &TRL_GetTapiModemNames);
  EXPECT_TRUE(t.Modems().empty());
}

}  // namespace
