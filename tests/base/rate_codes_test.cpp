/*
 * Compares the three conversions with fixed tables: bus rate to adapter code, bus rate to FDL
 * code, and baud index to FDL code.
 */
#include "base/rate_codes.h"

#include <gtest/gtest.h>

using namespace bus;

namespace {

struct Row {
  std::int32_t in;
  std::int32_t out;
};

// Unlisted rates fall back to 2, the code of 187500, so a 2 does not prove that the rate was
// known.
TEST(RateCodes, AdapterBaudCodes) {
  const Row rows[] = {{9600, 0},     {19200, 1},    {45450, 5},    {93750, 6},
                      {500000, 3},   {750000, 8},   {1500000, 4},  {3000000, 9},
                      {6000000, 10}, {12000000, 11}, {187500, 2},  {0, 2},
                      {-1, 2},       {31250, 2}};
  for (const Row& r : rows) EXPECT_EQ(RateToAdapterBaudCode(r.in), r.out) << r.in;
}

// The fallback here is 3, again the code of 187500, but 31250 has its own code, 11.
TEST(RateCodes, FdlBaudCodes) {
  const Row rows[] = {{9600, 0},    {19200, 1},    {93750, 2},    {500000, 4},
                      {375000, 5},  {750000, 6},   {1500000, 7},  {3000000, 8},
                      {6000000, 9}, {12000000, 10}, {31250, 11},  {45450, 12},
                      {187500, 3},  {0, 3},         {-9600, 3}};
  for (const Row& r : rows) EXPECT_EQ(RateToFdlBaudCode(r.in), r.out) << r.in;
}

TEST(RateCodes, BaudIndexToFdlBaudCode) {
  const std::int32_t codes[] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 5};
  for (std::int32_t i = 0; i < 13; ++i) EXPECT_EQ(BaudIndexToFdlBaudCode(i), codes[i]) << i;
  // An index has no fallback: outside 0 to 12 the answer is -1, which callers must check.
  for (std::int32_t i : {-1, 13, 100, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(BaudIndexToFdlBaudCode(i), -1) << i;
  }
}

}  // namespace
