/*
 * Checks the bus timing table and the conversions around it: bit rates to and from baud indexes
 * and stored baudrate codes, FDL codes to baud indexes, and the 32-byte adapter block filled from
 * a table row. ExpectedRow finds the expected timing for a profile and index, and its answer
 * drives the table check, the rate lookups and the block test alike. Block tests go through Fill,
 * which copies raw bytes in and out, and read single fields with U16 and U32. The tests share
 * constant tables only, so they can run in any order.
 */
#include "base/bus_timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace bus;

using Block = std::array<std::uint8_t, 32>;

// The timing rows as published for each profile, typed independently of the
// table in the library.
struct Row {
  // The baud index is stored with the row because the lists below leave out the indexes a profile
  // does not offer, so a row's position in its list is not its index.
  int index;
  std::uint32_t rate, ttr;
  std::uint16_t tslot, minTsdr, maxTsdr;
  // Rows are initialised by position, with Tset before Tqui. The adapter block stores these two
  // the other way round, Tqui at byte 10 and Tset at byte 11.
  std::uint8_t tset, tqui, gap, retry;
};

// The TTR of 2048 is what (HSA + 8) * 256 gives for HSA 0. A filled MPI block takes its TTR from
// that formula and not from this column.
const std::vector<Row> kMpi = {
    {1, 19200, 2048, 100, 22, 60, 2, 0, 10, 1},     {3, 187500, 2048, 415, 20, 60, 12, 0, 5, 2},
    {6, 1500000, 2048, 420, 20, 60, 12, 0, 5, 2},   {7, 3000000, 2048, 400, 12, 250, 4, 3, 1, 2},
    {8, 6000000, 2048, 600, 12, 450, 8, 6, 1, 3},   {9, 12000000, 2048, 1000, 12, 800, 16, 9, 1, 4},
};
const std::vector<Row> kDp = {
    {0, 9600, 25659, 100, 12, 60, 1, 0, 10, 1},       {1, 19200, 25659, 100, 12, 60, 1, 0, 10, 1},
    {2, 93750, 25665, 100, 12, 60, 1, 0, 10, 1},      {3, 187500, 25673, 100, 12, 60, 1, 0, 10, 1},
    {4, 500000, 26761, 200, 12, 100, 1, 0, 10, 1},    {6, 1500000, 27955, 300, 12, 150, 1, 0, 10, 1},
    {7, 3000000, 31305, 400, 12, 250, 4, 3, 10, 2},   {8, 6000000, 36373, 600, 12, 450, 8, 6, 10, 3},
    {9, 12000000, 44887, 1000, 12, 800, 16, 9, 10, 4}, {11, 45450, 65535, 640, 12, 400, 95, 0, 10, 1},
};
// Nothing above 1500000 is offered here, so asking this profile for 12000000 falls back to index
// 3.
const std::vector<Row> kUniversal = {
    {0, 9600, 25734, 100, 12, 55, 10, 0, 2, 1},     {1, 19200, 26008, 120, 16, 65, 15, 0, 4, 1},
    {2, 93750, 27764, 240, 46, 200, 45, 0, 20, 1},  {3, 187500, 30070, 400, 81, 360, 80, 0, 20, 1},
    {4, 500000, 36406, 1000, 81, 360, 80, 0, 30, 1}, {6, 1500000, 60784, 3000, 151, 980, 240, 0, 50, 1},
};
// The 187500 row differs from the MPI one in TTR alone.
const std::vector<Row> kPpi = {
    {0, 9600, 25600, 300, 22, 60, 2, 0, 10, 1},
    {1, 19200, 25600, 100, 22, 60, 2, 0, 10, 1},
    {3, 187500, 25600, 415, 20, 60, 12, 0, 5, 2},
};

// Profiles 0..5 in order: Standard and User defined repeat DP.
const std::array<const std::vector<Row>*, 6> kProfiles = {&kMpi, &kDp, &kDp, &kUniversal, &kDp, &kPpi};

// Null means the profile does not offer that index, which the tests treat as an expected result.
// The profile is not range checked, so callers must pass 0 to 5.
const Row* ExpectedRow(std::size_t profile, std::size_t index) {
  for (const Row& r : *kProfiles[profile]) {
    if (static_cast<std::size_t>(r.index) == index) return &r;
  }
  return nullptr;
}

// Packed fields cannot bind to the references that the EXPECT macros take.
Row Unpack(int index, const BusParamSet& s) {
  return {index, s.baudRate, s.ttr, s.tslot, s.minTsdr, s.maxTsdr, s.tset, s.tqui, s.gapFactor, s.retryLimit};
}

// The position is the baud index, and the rates do not rise throughout: 31250, 45450 and 375000
// come after 12000000 as indexes 10, 11 and 12.
const std::array<std::int32_t, 13> kIndexRates = {9600,    19200,   93750,    187500, 500000, 750000, 1500000,
                                                  3000000, 6000000, 12000000, 31250,  45450,  375000};

TEST(BusTiming, EveryRowOfEveryProfileMatchesThePublishedTable) {
  for (std::size_t p = 0; p < kBusProfileCount; ++p) {
    for (std::size_t i = 0; i < kBaudIndexCount; ++i) {
      SCOPED_TRACE(testing::Message() << "profile " << p << " index " << i);
      // A copy of the row, so that its raw bytes can be compared below.
      const BusParamSet got = BusTimingTable[p][i];
      const Row* want = ExpectedRow(p, i);
      if (want == nullptr) {
        // Comparing bytes instead of named fields makes a stray value anywhere in an absent row
        // fail the test.
        const BusParamSet zero{};
        EXPECT_EQ(std::memcmp(&got, &zero, sizeof got), 0) << "absent row not all zero";
        continue;
      }
      const Row row = Unpack(static_cast<int>(i), got);
      EXPECT_EQ(row.rate, want->rate);
      // Ties the row to its place in the table: a row with correct timing under the wrong index
      // would fail here.
      EXPECT_EQ(row.rate, static_cast<std::uint32_t>(kIndexRates[i]));
      EXPECT_EQ(row.ttr, want->ttr);
      EXPECT_EQ(row.tslot, want->tslot);
      EXPECT_EQ(row.minTsdr, want->minTsdr);
      EXPECT_EQ(row.maxTsdr, want->maxTsdr);
      EXPECT_EQ(row.tset, want->tset);
      EXPECT_EQ(row.tqui, want->tqui);
      EXPECT_EQ(row.gap, want->gap);
      EXPECT_EQ(row.retry, want->retry);
    }
  }
  for (std::size_t p = 0; p < kBusProfileCount; ++p) {
    EXPECT_EQ(Unpack(5, BusTimingTable[p][5]).rate, 0u) << "750000 is offered by no profile";
  }
}

// Profile -1 searches all rates, 0 to 5 only the rates that profile offers. A miss answers 3, the
// index of 187500, so a caller cannot tell a miss from a real 187500: 750000 gives 5 with profile
// -1 but 3 with profile 1.
TEST(BusTiming, RateToBaudIndexFollowsTheProfilesRows) {
  for (std::int32_t profile = -1; profile <= 5; ++profile) {
    for (std::size_t i = 0; i < kIndexRates.size(); ++i) {
      // The test for -1 must come first, since ExpectedRow would use the converted -1 as an array
      // position.
      const bool present = profile == -1 || ExpectedRow(static_cast<std::size_t>(profile), i) != nullptr;
      EXPECT_EQ(RateToBaudIndex(kIndexRates[i], profile), present ? static_cast<std::int32_t>(i) : 3)
          << "rate " << kIndexRates[i] << " profile " << profile;
    }
  }
  struct Case {
    std::int32_t rate, profile, index;
  };
  const Case cases[] = {
      {750000, -1, 5},  {750000, 1, 3},     {45450, 1, 11},     {45450, 0, 3},          {12000000, 3, 3},
      {93750, 5, 3},    {100000, -1, 3},    {100000, 1, 3},     {0, -1, 3},             {-1, -1, 3},
      {INT_MAX, 0, 3},  {375000, -1, 12},   {31250, -1, 10},    {31250, 1, 3},
      // Profiles outside -1..5 answer the default whatever the rate.
      {9600, 6, 3},     {750000, 6, 3},     {12000000, -2, 3},  {9600, INT_MIN, 3},     {9600, INT_MAX, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RateToBaudIndex(c.rate, c.profile), c.index) << "rate " << c.rate << " profile " << c.profile;
  }
}

TEST(BusTiming, BaudIndexToRateAndBack) {
  for (std::uint32_t i = 0; i < kIndexRates.size(); ++i) {
    const std::int32_t want = i == 3 ? 187500 : kIndexRates[i];
    EXPECT_EQ(BaudIndexToRate(i), want) << "index " << i;
    // Without a profile to narrow the search, each index must survive the round trip through its
    // rate.
    EXPECT_EQ(RateToBaudIndex(BaudIndexToRate(i), -1), static_cast<std::int32_t>(i));
  }
  EXPECT_EQ(BaudIndexToRate(12), 375000);
  // 13 is the first value past the end, and the two large ones would be negative if read as
  // signed.
  for (std::uint32_t bad : {13u, 255u, 0x80000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(BaudIndexToRate(bad), 187500) << bad;
  }
}

// FDL codes 0 to 4 equal the baud index. 375000 then takes code 5, which moves the rest up by one,
// so code 6 is index 5 and code 12 is index 11. Unlike the rate lookups, an unknown code gives -1
// and not the default 3.
TEST(BusTiming, FdlBaudCodeToBaudIndex) {
  // FDL code -> (baud index, bit rate)
  struct Case {
    std::uint32_t code;
    std::int32_t index, rate;
  };
  const Case cases[] = {
      {0, 0, 9600},      {1, 1, 19200},      {2, 2, 93750},      {3, 3, 187500},    {4, 4, 500000},
      {5, 12, 375000},   {6, 5, 750000},     {7, 6, 1500000},    {8, 7, 3000000},   {9, 8, 6000000},
      {10, 9, 12000000}, {11, 10, 31250},    {12, 11, 45450},
  };
  for (const Case& c : cases) {
    const std::int32_t index = FdlBaudCodeToBaudIndex(c.code);
    EXPECT_EQ(index, c.index) << "code " << c.code;
    EXPECT_EQ(BaudIndexToRate(static_cast<std::uint32_t>(index)), c.rate) << "code " << c.code;
  }
  for (std::uint32_t bad : {13u, 100u, 0x80000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(FdlBaudCodeToBaudIndex(bad), -1) << bad;
  }
}

TEST(BusTiming, IsRateInProfile) {
  for (std::uint16_t p = 0; p < kBusProfileCount; ++p) {
    for (std::size_t i = 0; i < kIndexRates.size(); ++i) {
      EXPECT_EQ(IsRateInProfile(p, kIndexRates[i]), ExpectedRow(p, i) != nullptr ? 1 : 0)
          << "profile " << p << " rate " << kIndexRates[i];
    }
    // 0 matters here because absent table rows hold a rate of 0, and matching one of those must
    // not count as an offered rate.
    for (std::int32_t rate : {0, -1, 100000, INT_MIN, INT_MAX}) {
      EXPECT_EQ(IsRateInProfile(p, rate), 0) << "profile " << p << " rate " << rate;
    }
  }
  EXPECT_EQ(IsRateInProfile(1, 750000), 0);
  EXPECT_EQ(IsRateInProfile(3, 0), 0);
  EXPECT_EQ(IsRateInProfile(5, 187500), 1);
  // A profile out of range offers nothing, not even 187500, which all the real profiles have.
  EXPECT_EQ(IsRateInProfile(6, 9600), 0);
  EXPECT_EQ(IsRateInProfile(0xFFFF, 187500), 0);
}

// Baudrate code <-> bit rate as stored in the interface parameter records.
struct CodeRate {
  std::uint32_t code, rate;
};
// This numbering is neither the baud index nor the FDL code: 6000000 is code 10 here, index 8 and
// FDL code 9. Code 3 is checked apart because it also stands for rates without a code.
const CodeRate kBaudCodes[] = {
    {0, 9600},         {1, 19200},        {2, 93750},    {4, 500000},   {6, 750000}, {7, 1500000},
    {8, 3000000},      {10, 6000000},     {11, 12000000}, {12, 45450},
};

TEST(BusTiming, BaudrateCodeInBothDirections) {
  for (const CodeRate& c : kBaudCodes) {
    EXPECT_EQ(RateToBaudCode(c.rate), c.code) << c.rate;
    EXPECT_EQ(BaudCodeToRate(c.code), c.rate) << "code " << c.code;
    // A stored value may also be the bit rate itself, which reads back unchanged if the rate has a
    // code.
    EXPECT_EQ(BaudCodeToRate(c.rate), c.rate) << "rate " << c.rate;
  }
  // Rates without a code of their own are stored as 3 and read back as 187500.
  for (std::uint32_t rate : {187500u, 31250u, 375000u, 0u, 3u, 100000u, 0xFFFFFFFFu}) {
    // These are rates, not codes: a rate of 0 is stored as 3, although code 0 means 9600.
    EXPECT_EQ(RateToBaudCode(rate), 3u) << rate;
  }
  EXPECT_EQ(BaudCodeToRate(RateToBaudCode(31250)), 187500u);
  for (std::uint32_t value : {3u, 5u, 9u, 13u, 187500u, 31250u, 375000u, 100000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(BaudCodeToRate(value), 187500u) << value;
  }
}

// Leading blanks and one sign are skipped and digits are read up to the first other character, so
// "11 2" is code 11 and gives 12000000. Text without a number counts as 0 and gives 9600, as does
// "0x10", whose number ends at the x.
TEST(BusTiming, BaudCodeTextToRate) {
  struct Case {
    const char* text;
    std::uint32_t rate;
  };
  const Case cases[] = {
      {"", 9600},
      {"abc", 9600},
      {"   ", 9600},
      {"+", 9600},
      {"- 5", 9600},
      {"0x10", 9600},
      {"-0", 9600},
      {"9600", 9600},
      {"1", 19200},
      {"  12", 45450},
      {"\t\n+7x", 1500000},
      {"11 2", 12000000},
      {"12000000", 12000000},
      {" 750000 ", 750000},
      {"3", 187500},
      {"5", 187500},
      {"-12", 187500},
      {"-4294967295", 187500},  // would wrap to 1 if the value were taken modulo 2^32
      {"4294967297", 187500},   // likewise
      {"2147483647", 187500},
      {"99999999999999999999", 187500},
      {"-99999999999999999999999999999999999999999", 187500},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BaudCodeTextToRate(c.text), c.rate) << '"' << c.text << '"';
  }
  EXPECT_EQ(BaudCodeTextToRate(nullptr), 9600u);
  // Far more digits than any integer type holds; the result must still be the default for an
  // unknown code.
  const std::string longDigits(10000, '9');
  EXPECT_EQ(BaudCodeTextToRate(longDigits.c_str()), 187500u);
}

// A block with recognisable bytes everywhere, to see what gets written.
Block Pattern(std::uint8_t fill) {
  Block b;
  b.fill(fill);
  return b;
}

// The bytes are copied back even when the call is refused, so a write made before the refusal
// shows up in the caller's block. Both copies use the size of AdapterBusBlock, which must
// therefore not exceed 32 bytes.
bool Fill(Block& bytes, std::int32_t index, std::uint8_t own, std::uint8_t hsa, std::uint32_t profile) {
  AdapterBusBlock block;
  std::memcpy(&block, bytes.data(), sizeof block);
  const bool ok = FillAdapterBusBlock(block, index, own, hsa, profile);
  std::memcpy(bytes.data(), &block, sizeof block);
  return ok;
}

// The low byte comes first: 0x9F, 0x01 reads as 0x019F, which is 415.
std::uint16_t U16(const Block& b, std::size_t off) {
  return static_cast<std::uint16_t>(b[off] | (b[off + 1] << 8));
}
// The high word is widened before the shift, so a set top bit cannot overflow a signed int.
std::uint32_t U32(const Block& b, std::size_t off) {
  return static_cast<std::uint32_t>(U16(b, off)) | (static_cast<std::uint32_t>(U16(b, off + 2)) << 16);
}

TEST(BusTiming, FillAdapterBusBlockMpiBytes) {
  // Starting from zeros leaves the word at offset 22 at 0, which is what lets the call write 10,
  // 120 and 288 there.
  Block b{};
  ASSERT_TRUE(Fill(b, 3, 2, 31, 0));
  const Block want = {
      0x20, 0x00,              // length 32
      0x02,                    // own address
      0x03,                    // baud index
      0x9F, 0x01,              // Tslot 415
      0x14, 0x00,              // MinTsdr 20
      0x3C, 0x00,              // MaxTsdr 60
      0x00,                    // Tqui 0
      0x0C,                    // Tset 12
      0x00, 0x27, 0x00, 0x00,  // TTR (31 + 8) * 256 = 9984
      0x05,                    // gap factor
      0x1F,                    // HSA 31
      0x02,                    // retry limit
      0x00, 0x00, 0x00,        // not written
      0x0A, 0x00,              // 10
      0x78, 0x00,              // 120
      0x20, 0x01,              // 288
      0x00, 0x00, 0x00, 0x00,  // not written
  };
  EXPECT_EQ(b, want);
}

TEST(BusTiming, FillAdapterBusBlockDpBytes) {
  // In this row Tqui is 9 and Tset 16, both non-zero and different, so swapping them would show.
  Block b{};
  ASSERT_TRUE(Fill(b, 9, 0, 126, 1));
  const Block want = {
      0x20, 0x00,              // length 32
      0x00,                    // own address
      0x09,                    // baud index
      0xE8, 0x03,              // Tslot 1000
      0x0C, 0x00,              // MinTsdr 12
      0x20, 0x03,              // MaxTsdr 800
      0x09,                    // Tqui 9
      0x10,                    // Tset 16
      0x57, 0xAF, 0x00, 0x00,  // TTR 44887 from the row, not from HSA
      0x0A,                    // gap factor
      0x7E,                    // HSA 126
      0x04,                    // retry limit
      0x00, 0x00, 0x00,        // not written
      0x0A, 0x00,              // 10
      0x78, 0x00,              // 120
      0x20, 0x01,              // 288
      0x00, 0x00, 0x00, 0x00,  // not written
  };
  EXPECT_EQ(b, want);
}

TEST(BusTiming, FillAdapterBusBlockWritesEveryRowWithTquiBeforeTset) {
  for (std::uint32_t p = 0; p < kBusProfileCount; ++p) {
    // This profile leaves the block as it was, so no row values could be expected in it.
    if (p == kProfileUserDefined) continue;
    for (std::size_t i = 0; i < kBaudIndexCount; ++i) {
      SCOPED_TRACE(testing::Message() << "profile " << p << " index " << i);
      const Row* r = ExpectedRow(p, i);
      const Row zero{};
      const Row& want = r != nullptr ? *r : zero;  // absent rows give zero timing
      Block b{};
      const std::uint8_t hsa = 126;
      // An index inside the table succeeds even if the profile has no such row, as with index 5.
      ASSERT_TRUE(Fill(b, static_cast<std::int32_t>(i), 5, hsa, p));
      EXPECT_EQ(U16(b, 0), 32);
      EXPECT_EQ(b[2], 5);
      EXPECT_EQ(b[3], i);
      EXPECT_EQ(U16(b, 4), want.tslot);
      EXPECT_EQ(U16(b, 6), want.minTsdr);
      EXPECT_EQ(U16(b, 8), want.maxTsdr);
      EXPECT_EQ(b[10], want.tqui);
      EXPECT_EQ(b[11], want.tset);
      // MPI computes the TTR even for an absent row: with HSA 126 it is (126 + 8) * 256 = 34304
      // where the other timing fields are 0.
      EXPECT_EQ(U32(b, 12), p == kProfileMpi ? (hsa + 8u) * 256u : want.ttr);
      EXPECT_EQ(b[16], want.gap);
      EXPECT_EQ(b[17], hsa);
      EXPECT_EQ(b[18], want.retry);
    }
  }
}

TEST(BusTiming, FillAdapterBusBlockMpiTtrFollowsHsa) {
  // 255 gives 263 * 256 = 67328, which needs more than 16 bits and would come out wrong if the sum
  // were kept in a byte.
  for (unsigned hsa : {0u, 31u, 126u, 255u}) {
    Block b{};
    ASSERT_TRUE(Fill(b, 3, 0, static_cast<std::uint8_t>(hsa), 0));
    EXPECT_EQ(U32(b, 12), (hsa + 8) * 256) << hsa;
  }
  Block b{};
  ASSERT_TRUE(Fill(b, 3, 0, 126, 0));
  EXPECT_EQ(U32(b, 12), 34304u);
}

TEST(BusTiming, FillAdapterBusBlockNeverWritesTheSpareBytes) {
  Block b = Pattern(0xA5);
  // The word at 22 must be zero or the fill pattern would pass for the caller's own values. Bytes
  // 24 to 27 keep the pattern and are still overwritten, so that first word alone decides for all
  // three.
  b[22] = 0;
  b[23] = 0;
  ASSERT_TRUE(Fill(b, 3, 1, 31, 0));
  for (std::size_t off : {19u, 20u, 21u, 28u, 29u, 30u, 31u}) EXPECT_EQ(b[off], 0xA5) << "offset " << off;
  EXPECT_EQ(U16(b, 22), 10);
  EXPECT_EQ(U16(b, 24), 120);
  EXPECT_EQ(U16(b, 26), 288);
}

TEST(BusTiming, FillAdapterBusBlockKeepsTheCallersWordsFrom22) {
  // Only the low byte set, then only the high byte: either makes the word non-zero.
  for (const std::array<std::uint8_t, 6>& mine :
       {std::array<std::uint8_t, 6>{5, 0, 0x11, 0x22, 0x33, 0x44}, std::array<std::uint8_t, 6>{0, 1, 0, 0, 0, 0}}) {
    Block b{};
    // These six bytes cover the words at 22, 24 and 26. In the second case the last two are zero
    // and must stay so, not be filled with 120 and 288.
    std::memcpy(b.data() + 22, mine.data(), mine.size());
    ASSERT_TRUE(Fill(b, 3, 2, 31, 0));
    EXPECT_TRUE(std::equal(mine.begin(), mine.end(), b.begin() + 22));
    EXPECT_EQ(U16(b, 4), 415) << "the rest is still filled";
  }
}

TEST(BusTiming, FillAdapterBusBlockLeavesTheBlockUnchanged) {
  struct Case {
    std::int32_t index;
    std::uint32_t profile;
    bool result;
  };
  const Case cases[] = {
      {3, kProfileUserDefined, true},  // the user's own values stay
      {99, kProfileUserDefined, true}, // checked before the index
      {3, 6, false},
      {3, 0xFFFFFFFF, false},
      {13, 0, false},
      {13, 1, false},
      {-1, 1, false},
      {INT_MIN, 3, false},
      {INT_MAX, 5, false},
  };
  for (const Case& c : cases) {
    Block b;
    // Each byte gets a different value, 0x80 to 0x9F, so a moved byte is noticed as well as an
    // overwritten one.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(0x80 + i);
    const Block before = b;
    EXPECT_EQ(Fill(b, c.index, 2, 31, c.profile), c.result) << "index " << c.index << " profile " << c.profile;
    EXPECT_EQ(b, before) << "index " << c.index << " profile " << c.profile;
  }
}

}  // namespace
