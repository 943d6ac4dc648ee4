// The settings pages' decisions that need no window: the serial port set,
// the time-out choice, the options page's texts and bounded paths, and the
// help tables.
#include "properties/pages/page_rules.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>
#include "platform/module.h"

namespace props {
namespace {

// Bit n - 1 of the mask stands for port n, so 0x45 (bits 0, 2 and 6) gives {1, 3, 7} in ascending
// order. The literal is unsigned because port 32 needs a shift by 31, which would not fit a signed
// int.
std::vector<int> Ports(std::uint32_t mask) {
  std::vector<int> ports;
  for (int n = 1; n <= kMaxComPort; ++n) {
    if ((mask & (1u << (n - 1))) != 0) ports.push_back(n);
  }
  return ports;
}

TEST(ValidComPortsTest, ConfiguredPortIsTakenEvenWhenAbsentAndOnlyPresentOnesAreTraced) {
  const std::set<int> present = {1, 3};
  std::vector<int> traced;
  // The first argument counts from 0 while both callbacks get port numbers counting from 1: 6
  // means port 7. Port 7 enters the mask although the presence callback denies it, and the trace
  // callback is not called for it.
  const PortSet set = ValidComPorts(
      6, [&](int port) { return present.count(port) != 0; }, [&](int port) { traced.push_back(port); });
  EXPECT_EQ(Ports(set.mask), (std::vector<int>{1, 3, 7}));
  EXPECT_EQ(set.count, 3);
  EXPECT_EQ(traced, (std::vector<int>{1, 3}));
}

TEST(ValidComPortsTest, NoPortsLeavesTheConfiguredOneAndCom32IsCovered) {
  // The trace callback may be left out. With no port present the set still holds the configured
  // one, so the count is 1 and not 0.
  const PortSet none = ValidComPorts(0, [](int) { return false; });
  EXPECT_EQ(Ports(none.mask), (std::vector<int>{1}));
  EXPECT_EQ(none.count, 1);
  // Port 32 uses the top bit of the 32-bit mask. Port 1 joins it only because board number 0 is
  // the configured one.
  const PortSet last = ValidComPorts(0, [](int port) { return port == kMaxComPort; });
  EXPECT_EQ(Ports(last.mask), (std::vector<int>{1, 32}));
  // A configured port beyond COM32 is not offered; nothing overflows the mask.
  const PortSet beyond = ValidComPorts(200, [](int) { return false; });
  EXPECT_EQ(beyond.count, 0);
  EXPECT_EQ(beyond.mask, 0u);
}

// Board number is port number minus one. Text without a usable number gives 0, the same answer as
// "COM1", so a caller cannot tell the two apart by the result.
TEST(ValidComPortsTest, PortTextGivesBoardNumber) {
  const struct {
    const char* text;
    std::uint32_t boardNo;
  } cases[] = {{"COM1", 0}, {"COM7", 6}, {"COM32", 31}, {"COM", 0}, {"", 0}, {"COM0", 0}, {"COMx", 0}};
  for (const auto& c : cases) EXPECT_EQ(BoardNoOfPortText(c.text), c.boardNo) << c.text;
}

// Each entry covers a range that includes its upper limit: 10000 is still entry 0 and 10001 is
// entry 1, 30000 is still entry 1 and 30001 is entry 2. A time-out of 0 selects nothing (-1).
TEST(TimeoutTest, SelectionAndApply) {
  const struct {
    std::uint32_t ms;
    int index;
  } cases[] = {{0, -1}, {1, 0}, {10000, 0}, {10001, 1}, {20000, 1}, {30000, 1}, {30001, 2}, {1000000, 2}};
  for (const auto& c : cases) EXPECT_EQ(TimeoutSelection(c.ms), c.index) << c.ms;
  // Showing and applying is not lossless: 20000 ms selects entry 1, and entry 1 is applied as
  // 30000 ms.
  EXPECT_EQ(TimeoutOfSelection(TimeoutSelection(20000)), 30000u);
  EXPECT_EQ(TimeoutOfSelection(0), 10000u);
  EXPECT_EQ(TimeoutOfSelection(2), 100000u);
  // Indexes on either side of the three entries give 0, so "nothing selected" turns back into the
  // 0 ms that it was shown for.
  EXPECT_EQ(TimeoutOfSelection(-1), 0u);
  EXPECT_EQ(TimeoutOfSelection(3), 0u);
}

TEST(ListPositionTest, SelectionOutsideTheEntriesGivesZero) {
  // Position 255 is the last one accepted for this list and 256 already falls back to 0. An index
  // of -1, which Windows list controls report when nothing is selected, falls back as well.
  EXPECT_EQ(PositionOfSelection(255, kLibraryDeviceEntries), 255u);
  EXPECT_EQ(PositionOfSelection(256, kLibraryDeviceEntries), 0u);
  EXPECT_EQ(PositionOfSelection(-1, kBoardEntries), 0u);
  EXPECT_EQ(PositionOfSelection(9, kBoardEntries), 9u);
}

TEST(OptionsTextsTest, VersionDateAndListing) {
  // Each argument holds two 16-bit parts, high half first: 0x00030005 gives "3.5" and 0x00000002
  // gives "0.2".
  EXPECT_EQ(FileVersionText(0x00030005, 0x00000002), "3.5.0.2");
  // The parts are unsigned; 0xFFFF has to show as 65535 and not as -1.
  EXPECT_EQ(FileVersionText(0xFFFF0001, 0x0002FFFF), "65535.1.2.65535");
  EXPECT_EQ(WriteTimeText(1, 2, 2003, 4, 5, 6), "01.02.2003  04:05:06");
  // The extension alone decides between these names, and its case does not matter. Names with
  // another extension, or with none, stay out of the list.
  EXPECT_EQ(ListingOf("QZPlexon02X.dll"), ListedAs::kFileVersion);
  EXPECT_EQ(ListingOf("QZPlexon02L4.DLL"), ListedAs::kFileVersion);
  EXPECT_EQ(ListingOf("QZPlexon02B.hlp"), ListedAs::kWriteTime);
  EXPECT_EQ(ListingOf("QZPlexon02B.CNT"), ListedAs::kWriteTime);
  EXPECT_EQ(ListingOf("QZPlexon02.ini"), ListedAs::kNotListed);
  EXPECT_EQ(ListingOf("QZPlexon02"), ListedAs::kNotListed);
  EXPECT_EQ(DisplayLanguageShown(1), 1u);
  EXPECT_EQ(DisplayLanguageShown(2), 2u);
  // A language value other than the accepted ones is shown as 0; 5 stands for that case here.
  EXPECT_EQ(DisplayLanguageShown(5), 0u);
}

TEST(OptionsPathsTest, PathsThatDoNotFitAreSkippedNeverCut) {
  std::string out = "untouched";
  // 200 + 59 characters make 259, the longest path that fits a Windows buffer of 260 with its
  // terminating zero. One character more is refused.
  EXPECT_TRUE(JoinPath(std::string(200, 'a'), std::string(59, 'b'), out));
  EXPECT_EQ(out.size(), 259u);
  out = "untouched";
  EXPECT_FALSE(JoinPath(std::string(200, 'a'), std::string(60, 'b'), out));
  // A refused join must leave the output as it was, so the caller never sees a shortened path.
  EXPECT_EQ(out, "untouched");

  // The folder may come with or without its trailing separator; both forms must yield exactly one
  // before "bin".
  EXPECT_TRUE(EngineeringBinFolder("C:\\Siemens\\Step7\\", out));
  EXPECT_EQ(out, "C:\\Siemens\\Step7\\bin\\");
  EXPECT_TRUE(EngineeringBinFolder("C:\\S7", out));
  EXPECT_EQ(out, "C:\\S7\\bin\\");
  EXPECT_FALSE(EngineeringBinFolder("", out));
  // A value of 259 characters is accepted as a value but its bin folder
  // does not fit: skipped.
  EXPECT_FALSE(EngineeringBinFolder(std::string(259, 'c'), out));
  EXPECT_FALSE(EngineeringBinFolder(std::string(260, 'c'), out));
  // The added "\bin\" has 5 characters, so 254 is the longest folder without a trailing separator
  // that still fits: 254 + 5 = 259.
  EXPECT_TRUE(EngineeringBinFolder(std::string(254, 'c'), out));
  EXPECT_EQ(out.size(), 259u);
}

// A folder ending in a double-byte character whose trail byte is 0x5C
// (Japanese Windows) gets its separator before "bin".
TEST(PageRules, EngineeringBinFolderAfterDoubleByteCharacter) {
  if (platform::PathSeparator() != '\\') GTEST_SKIP() << "POSIX paths are bytes";
  // The code page must be set before the calls below. Read byte by byte, the trail byte 0x5C would
  // pass for a separator, and "bin" would be joined to the character without one.
  platform::SetPathCodePage(932);  // "\x95\x5C" is one character, its trail byte 0x5C
  const std::string hyo = "\x95\x5C";
  std::string out;
  EXPECT_TRUE(EngineeringBinFolder("C:\\" + hyo, out));
  EXPECT_EQ(out, "C:\\" + hyo + "\\bin\\");
  // Here the text ends in two 0x5C bytes, the trail byte and then a real separator, so no further
  // one may be added.
  EXPECT_TRUE(EngineeringBinFolder("C:\\" + hyo + "\\", out));
  EXPECT_EQ(out, "C:\\" + hyo + "\\bin\\");
  // The setting outlasts this test, so it goes back to 0 for those that follow. The checks above
  // are EXPECTs, which do not leave the test on failure, so this line is still reached.
  platform::SetPathCodePage(0);
}

// A help table is a flat list of control and context pairs closed by a pair of zeros. A control
// missing from the lists below, or added to them without its table, fails the size check.
TEST(HelpTablesTest, EveryControlHasItsContextAndEveryTableEndsWithZeroPair) {
  const struct {
    HelpTableId id;
    std::vector<std::uint32_t> controls;
  } tables[] = {
      {HelpTableId::kBusZV, {2000, 2001, 2002, 2003, 2004, 2005, 2006, 2007, 2008, 2009, 2010, 2121, 2122, 2123, 2124}},
      {HelpTableId::kBusZVPro, {2020, 2021, 2022, 2023, 2024, 2025, 2026, 2027, 2028, 2029, 2140, 2141, 2142, 2143, 2144}},
      {HelpTableId::kBusZVUsb, {2040, 2041, 2042, 2043, 2044, 2045, 2046, 2047, 2048, 2049}},
      {HelpTableId::kBoard, {2100, 2101, 2102, 2103, 2104, 2105, 2106, 2107, 2108, 2109, 2110}},
      {HelpTableId::kSoftPlc, {2080, 2081, 2082}},
      {HelpTableId::kLibDevice, {2187}},
      {HelpTableId::kSerial, {2188, 2189}},
      {HelpTableId::kOptions, {2200, 2201, 2202, 2203}},
      {HelpTableId::kDiagnosis, {2300, 2301, 2302, 2311, 2310}},
      {HelpTableId::kStationZV, {2420, 2421, 2422, 2423}},
      {HelpTableId::kSearchZV, {2500, 2501, 2502, 2503, 2504}},
      {HelpTableId::kPropertiesZV,
       {2520, 2521, 2522, 2523, 2524, 2526, 2527, 2528, 2529, 2531, 2532, 2533, 2534, 2535, 2530}},
      {HelpTableId::kChangeIp, {2560, 2561, 2562, 2563}},
      {HelpTableId::kStationZVPro, {2430, 2431, 2432, 2433, 2434, 2435}},
      {HelpTableId::kSearchZVPro, {2600, 2601, 2602, 2603, 2604}},
      {HelpTableId::kProperties,
       {2620, 2621, 2622, 2623, 2624, 2625, 2626, 2627, 2628, 2629, 2630, 2631, 2660, 2661, 2662, 2640}},
      {HelpTableId::kBusParams, {2400, 2401, 2402, 2403, 2404, 2405, 2406, 2407}},
  };
  for (const auto& t : tables) {
    const std::vector<std::uint32_t>& table = HelpTable(t.id);
    SCOPED_TRACE(static_cast<int>(t.id));
    // Three controls need 2 * 3 + 2 = 8 values. This is an ASSERT because the loop below indexes
    // the table by the expected count and would run past the end of a shorter one.
    ASSERT_EQ(table.size(), 2 * t.controls.size() + 2);
    std::set<std::uint32_t> listed;
    for (std::size_t i = 0; i < t.controls.size(); ++i) {
      const std::uint32_t control = table[2 * i];
      listed.insert(control);
      // The up-down control carries the context of its buddy edit.
      const std::uint32_t expected = kControlContextBase + (control == 2530 ? 2529 : control);
      EXPECT_EQ(table[2 * i + 1], expected) << control;
    }
    // Comparing sets leaves the order of the pairs free. A control listed twice still fails,
    // because the fixed size then leaves another one out.
    EXPECT_EQ(listed, std::set<std::uint32_t>(t.controls.begin(), t.controls.end()));
    EXPECT_EQ(table[table.size() - 2], 0u);
    EXPECT_EQ(table.back(), 0u);
  }
}

}  // namespace
}  // namespace props
