/*
 * Checks the pure helpers under the job API, with no device or thread involved: packing and
 * unpacking of job and connection numbers, the index and queue chosen from a job's function, the
 * effective time-out, and the local time stamp. The packing tests run both ways, so a value built
 * from its fields must also give those fields back. Most cases sit at the limits of a field or of
 * the integer type, where a wrong shift or mask would show.
 */
#include "comm/jobs/job.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>

using namespace comm;

namespace {

TEST(JobNumbers, JobNrPacksSlotAndQueue) {
  struct Case {
    std::int32_t slot, queue;
    JobNr jobNr;
  };
  // The slot takes the low 16 bits and the queue starts at bit 16: slot 127 in queue 1 gives
  // 0x10000 + 0x7F = 0x1007F.
  const Case cases[] = {{0, 0, 0}, {0xFFFF, 0, 0xFFFF}, {0, 1, 0x10000}, {511, 0, 511},
                        {127, 1, 0x1007F}, {0xFFFF, 1, 0x1FFFF}};
  for (const Case& c : cases) {
    EXPECT_EQ(MakeJobNr(c.slot, c.queue), c.jobNr);
    EXPECT_EQ(JobNrSlot(c.jobNr), c.slot);
    EXPECT_EQ(JobNrQueue(c.jobNr), c.queue);
  }
  // A slot too wide for 16 bits cannot reach into the queue number.
  EXPECT_EQ(MakeJobNr(0x10000, 0), 0);
  // Queue-1 numbers have bits of 0xFFFF0000 set; only negative results fail.
  EXPECT_TRUE(IsJobNr(0x1FFFFu));
  EXPECT_TRUE(IsJobNr(0));
  EXPECT_FALSE(IsJobNr(trl::TRL_ERR_NO_JOB));
  EXPECT_FALSE(IsJobNr(trl::TRL_ERR_DEVICE_NOT_OPEN));
}

TEST(JobNumbers, ConnNrRoundTripsEveryFieldAtItsLimits) {
  struct Fields {
    std::uint32_t dev, station, rack, slot, index;
  };
  // Raising one field at a time to its maximum shows an overlap with a neighbour, which the
  // all-maximum row alone could hide.
  const Fields cases[] = {
      {0, 0, 0, 0, 0},        {1023, 0, 0, 0, 0},   {0, 127, 0, 0, 0},
      {0, 0, 7, 0, 0},        {0, 0, 0, 31, 0},     {0, 0, 0, 0, 63},
      {1023, 127, 7, 31, 63}, {255, 2, 0, 1, 15},   {5, 126, 6, 30, 62},
  };
  for (const Fields& f : cases) {
    const ConnNr c = MakeConnNr(f.dev, f.station, f.rack, f.slot, f.index);
    EXPECT_EQ(ConnNrDevNr(c), f.dev);
    EXPECT_EQ(ConnNrStation(c), f.station);
    EXPECT_EQ(ConnNrRack(c), f.rack);
    EXPECT_EQ(ConnNrSlot(c), f.slot);
    EXPECT_EQ(ConnNrIndex(c), static_cast<std::int32_t>(f.index));
    EXPECT_EQ(c & 0x80000000u, 0u);
  }
  // The fields take 10 + 7 + 3 + 5 + 6 = 31 bits, so all maxima together fill everything below the
  // sign bit.
  EXPECT_EQ(MakeConnNr(1023, 127, 7, 31, 63), 0x7FFFFFFFu);
  EXPECT_EQ(MakeConnNr(3, 0, 0, 0, 15), 3u | (15u << 25));
  // Values beyond a field are cut to it and leave the others alone.
  const ConnNr over = MakeConnNr(1024 + 9, 128 + 1, 8 + 2, 32 + 3, 64 + 4);
  // 1024 + 9 keeps its low 10 bits, which leaves 9.
  EXPECT_EQ(ConnNrDevNr(over), 9u);
  EXPECT_EQ(ConnNrStation(over), 1u);
  EXPECT_EQ(ConnNrRack(over), 2u);
  EXPECT_EQ(ConnNrSlot(over), 3u);
  EXPECT_EQ(ConnNrIndex(over), 4);
  EXPECT_EQ(over & 0x80000000u, 0u);
}

TEST(JobNumbers, IndexAndQueueOfAJobFollowItsFunction) {
  const ConnNr c = MakeConnNr(4, 2, 0, 1, 9);
  for (std::int32_t func : {3, 4, 5, 6, 7, 8, 9, 10, 11}) EXPECT_EQ(JobIndex(func, c), -1) << func;
  for (std::int32_t func : {12, 21, 22, 23, 24}) EXPECT_EQ(JobIndex(func, c), 9) << func;
  EXPECT_EQ(JobQueueFor(kFuncData, kSubFuncDataReceive), kJobQueueReceive);
  for (std::int32_t sub : {1, 3}) EXPECT_EQ(JobQueueFor(kFuncData, sub), kJobQueueMain);
  EXPECT_EQ(JobQueueFor(kFuncConnect, 4), kJobQueueMain);
  EXPECT_TRUE(IsConnectFunc(21));
  EXPECT_TRUE(IsConnectFunc(22));
  EXPECT_FALSE(IsConnectFunc(23));
}

TEST(JobTimeouts, EffectiveTimeoutFromTheCallersValue) {
  struct Case {
    std::int32_t base, t, effective;
  };
  // A value of 0 or 1 selects the base, -1 stays -1, and other negatives count by magnitude, so
  // -5000 gives 5000. INT_MIN has no positive counterpart and becomes INT_MAX.
  const Case cases[] = {
      {30000, -1, -1},       {30000, 0, 30000},   {30000, 1, 30000},   {4000, 1, 4000},
      {30000, 2, 2},         {30000, 7, 7},       {30000, -5000, 5000}, {30000, -2, 2},
      {30000, INT_MAX, INT_MAX}, {30000, INT_MIN, INT_MAX}, {-1, 1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EffectiveTimeout(c.base, c.t), c.effective) << c.base << " " << c.t;
  }
}

TEST(JobTimeStamp, IsTheLocalDateWithItsDayOfWeek) {
  JobTime t{};
  GetJobTimeStamp(t);
  EXPECT_GE(t.wYear, 2020);
  ASSERT_GE(t.wMonth, 1);
  ASSERT_LE(t.wMonth, 12);
  ASSERT_GE(t.wDay, 1);
  EXPECT_LE(t.wHour, 23);
  EXPECT_LE(t.wMinute, 59);
  EXPECT_LE(t.wMilliseconds, 999);
  using namespace std::chrono;
  // The weekday is recomputed from the date itself, counting from Sunday as 0.
  const year_month_day ymd{year{t.wYear}, month{t.wMonth}, day{t.wDay}};
  ASSERT_TRUE(ymd.ok());
  EXPECT_EQ(t.wDayOfWeek, weekday{sys_days{ymd}}.c_encoding());
}

}  // namespace
