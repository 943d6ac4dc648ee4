/*
 * Checks the bookkeeping of open requests: which of two lists, synchronous or asynchronous, takes
 * a job, how a cursor walks a list, how removal shifts entries under that cursor, and when a
 * request counts as timed out. Each list has its own cursor, and reading the current entry or
 * testing its time-out depends on a walk begun with FirstSync or FirstAsync. Start times come from
 * the clock, so tests that depend on them set a manual clock before adding requests. Some tests
 * also match trace text, so rewording those messages breaks them.
 */
#include "comm/jobs/open_requests.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/manual_clock.h"
#include "tests/support/trace_capture.h"

using namespace comm;

namespace {

std::vector<std::int32_t> SyncJobs(OR& o) {
  std::vector<std::int32_t> jobs;
  if (o.FirstSync()) {
    do {
      const OpenRequest e = o.CurrentSync();
      // NextSync still returns true when it steps past the last entry, where CurrentSync yields a
      // blank with jobNr -1. Without this check every walk would end in a stray -1.
      if (e.jobNr >= 0) jobs.push_back(e.jobNr);
    } while (o.NextSync());
  }
  o.ResetSync();
  return jobs;
}

TEST(OpenRequests, JobsOfQueueOneGoToTheAsynchronousList) {
  testkit::ManualClock clock;
  clock.SetMilliSecs(4321);
  OR o(1);
  EXPECT_FALSE(o.RequestsOpen());
  EXPECT_TRUE(o.AddOpenReq(3, 0x0005, 2, 1000));
  // 0xFFFF is the highest job number here that still lands on the synchronous list; 0x10000 below
  // is the first to go to the other one.
  EXPECT_TRUE(o.AddOpenReq(-1, 0xFFFF, 3, -1));
  EXPECT_TRUE(o.AddOpenReq(3, 0x10000, 2, 500));
  EXPECT_EQ(o.SyncCount(), 2);
  EXPECT_EQ(o.AsyncCount(), 1);
  EXPECT_TRUE(o.RequestsOpen());
  ASSERT_TRUE(o.FirstSync());
  const OpenRequest e = o.CurrentSync();
  EXPECT_EQ(e.state, 2);
  EXPECT_EQ(e.index, 3);
  EXPECT_EQ(e.jobNr, 5);
  EXPECT_EQ(e.reserved, 0);
  // The start is the manual clock's value at the time of adding, not an argument of AddOpenReq.
  EXPECT_EQ(e.start, 4321u);
  EXPECT_EQ(e.timeout, 1000);
  ASSERT_TRUE(o.FirstAsync());
  EXPECT_EQ(o.CurrentAsync().jobNr, 0x10000);
}

TEST(OpenRequests, FullListsDropNewEntries) {
  OR o(1);
  for (std::int32_t i = 0; i < OR::kSyncCapacity; ++i) ASSERT_TRUE(o.AddOpenReq(0, i, 2, -1));
  // 999 is not among the jobs 0 to 511 already stored, so the refusal comes from the full list and
  // not from a duplicate.
  EXPECT_FALSE(o.AddOpenReq(0, 999, 2, -1));
  EXPECT_EQ(o.SyncCount(), 512);
  for (std::int32_t i = 0; i < OR::kAsyncCapacity; ++i) {
    ASSERT_TRUE(o.AddOpenReq(0, 0x10000 + i, 2, -1));
  }
  EXPECT_FALSE(o.AddOpenReq(0, 0x10000 + 200, 2, -1));
  EXPECT_EQ(o.AsyncCount(), 128);
}

TEST(OpenRequests, CursorsWalkTheEntriesAndReadNothingOutsideThem) {
  OR o(1);
  EXPECT_FALSE(o.FirstSync());  // empty: no walk
  const OpenRequest none = o.CurrentSync();
  EXPECT_EQ(none.state, 0);
  EXPECT_EQ(none.jobNr, -1);
  EXPECT_EQ(none.index, -1);
  o.SetCurrentSync(3, 99);  // no entry: nothing happens
  for (std::int32_t j : {10, 11, 12}) o.AddOpenReq(1, j, 2, -1);
  ASSERT_TRUE(o.FirstSync());
  EXPECT_EQ(o.CurrentSync().jobNr, 10);
  EXPECT_TRUE(o.NextSync());
  EXPECT_TRUE(o.NextSync());
  EXPECT_EQ(o.CurrentSync().jobNr, 12);
  EXPECT_TRUE(o.NextSync());  // past the last entry
  EXPECT_EQ(o.CurrentSync().jobNr, -1);
  EXPECT_FALSE(o.NextSync());
  o.ResetSync();
  EXPECT_EQ(o.CurrentSync().jobNr, -1);

  ASSERT_TRUE(o.FirstSync());
  ASSERT_TRUE(o.NextSync());
  // Changes state and start of the entry under the cursor, here job 11. The second walk below
  // shows that the change is kept in the list and not just in a copy.
  o.SetCurrentSync(3, 777);
  o.ResetSync();
  ASSERT_TRUE(o.FirstSync());
  ASSERT_TRUE(o.NextSync());
  EXPECT_EQ(o.CurrentSync().state, 3);
  EXPECT_EQ(o.CurrentSync().start, 777u);
  // The argument is the index, not the state: entries with state 2 exist, yet asking for 2 gives
  // false because all were added with index 1.
  EXPECT_TRUE(o.HasQueuedSync(1));
  EXPECT_FALSE(o.HasQueuedSync(2));
}

TEST(OpenRequests, RemovalKeepsAWalkOnItsEntry) {
  testkit::TraceCapture trace;
  OR o(2);
  for (std::int32_t j : {20, 21, 22, 23}) o.AddOpenReq(0, j, 2, -1);
  ASSERT_TRUE(o.FirstSync());
  ASSERT_TRUE(o.NextSync());
  ASSERT_TRUE(o.NextSync());
  ASSERT_EQ(o.CurrentSync().jobNr, 22);
  // Entry 0 goes while the walk stands on entry 2: the cursor follows it.
  EXPECT_TRUE(o.RemoveOpenReqSync(0, 20));
  EXPECT_EQ(o.CurrentSync().jobNr, 22);
  // Behind the cursor: nothing moves under it.
  EXPECT_TRUE(o.RemoveOpenReqSync(0, 23));
  EXPECT_EQ(o.CurrentSync().jobNr, 22);
  o.ResetSync();
  EXPECT_EQ(SyncJobs(o), (std::vector<std::int32_t>{21, 22}));
  // Job numbers are traced in hex, so 20 appears as 14. The count is taken after the removal: 4
  // entries less 1 leaves 3.
  EXPECT_TRUE(trace.WaitForLine("RemoveOpenReqSync: Job 14 for Index 0 removed, 3 Jobs remaining",
                                std::chrono::seconds(5)));
}

TEST(OpenRequests, RemovalNeedsIndexAndJobNrExceptTheWildcardOfTheAsynchronousList) {
  testkit::TraceCapture trace;
  OR o(2);
  o.AddOpenReq(4, 30, 2, -1);
  EXPECT_FALSE(o.RemoveOpenReqSync(5, 30));
  EXPECT_FALSE(o.RemoveOpenReqSync(4, 31));
  EXPECT_EQ(o.SyncCount(), 1);
  EXPECT_TRUE(trace.WaitForLine("RemoveOpenReqSync: Job 1F for Index 4 not removed (1)",
                                std::chrono::seconds(5)));
  EXPECT_TRUE(trace.WaitForLine("Entry 0: Job 1E for Index 4", std::chrono::seconds(5)));
  EXPECT_TRUE(o.RemoveOpenReqSync(4, 30));
  EXPECT_FALSE(o.RemoveOpenReqSync(4, 30));
  // An empty list gets its own message instead of the "not removed" line with its entry dump.
  EXPECT_TRUE(trace.WaitForLine("RemoveOpenReqSync: No entrys found!", std::chrono::seconds(5)));

  // An asynchronous entry recorded with index 63 goes for any index.
  o.AddOpenReq(63, 0x10001, 2, -1);
  o.AddOpenReq(5, 0x10002, 2, -1);
  EXPECT_TRUE(o.RemoveOpenReqAsync(5, 0x10001));
  EXPECT_FALSE(o.RemoveOpenReqAsync(6, 0x10002));
  EXPECT_TRUE(o.RemoveOpenReqAsync(5, 0x10002));
  EXPECT_EQ(o.AsyncCount(), 0);
  // Index 63 is a wildcard only on the asynchronous list.
  o.AddOpenReq(63, 40, 2, -1);
  EXPECT_FALSE(o.RemoveOpenReqSync(5, 40));
}

// A request times out only when more than its time-out has passed, and a negative time-out never
// expires. Elapsed time is the 32-bit difference now - start: 0x100 - 0xFFFFFF00 wraps to 0x200,
// which equals the limit and so is not over. A difference with the top bit set, such as 1000 -
// 1100, means the start is still ahead.
TEST(OpenRequests, TimeOutTestAtTheBoundariesAndAcrossTheClocksWrap) {
  struct Case {
    const char* what;
    std::uint32_t start, now;
    std::int32_t timeout;
    bool timedOut;
  };
  const Case cases[] = {
      {"none", 0, 0xFFFFFFFEu, -1, false},
      {"0 ms, nothing passed", 1000, 1000, 0, false},
      {"0 ms, 1 ms passed", 1000, 1001, 0, true},
      {"exactly the time-out", 1000, 6000, 5000, false},
      {"1 ms over", 1000, 6001, 5000, true},
      // A start just before the wrap, now just after it: 0x200 ms passed.
      {"wrap, not yet", 0xFFFFFF00u, 0x100, 0x200, false},
      {"wrap, 1 ms over", 0xFFFFFF00u, 0x101, 0x200, true},
      {"wrap, long over", 0xFFFFFFFFu, 30000, 5000, true},
      // A start slightly after now lies in the future.
      {"start ahead of now", 1100, 1000, 0, false},
      {"start far ahead, across the wrap", 0x10, 0xFFFFFFF0u, 0, false},
      {"the longest time-out", 0, 0x7FFFFFFFu, 0x7FFFFFFE, true},
      {"other negative time-outs", 0, 0x7FFFFFFFu, -5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(OpenRequestTimedOut(c.now, c.start, c.timeout), c.timedOut);

    // The same through the lists, with the clock at the start.
    testkit::ManualClock clock;
    // Must precede the adds, which stamp the entries with this time.
    clock.SetMilliSecs(c.start);
    OR o(1);
    o.AddOpenReq(0, 1, 2, c.timeout);
    o.AddOpenReq(0, 0x10001, 2, c.timeout);
    EXPECT_FALSE(o.TimeoutSync(c.now));  // no walk: no entry
    ASSERT_TRUE(o.FirstSync());
    ASSERT_TRUE(o.FirstAsync());
    EXPECT_EQ(o.TimeoutSync(c.now), c.timedOut);
    EXPECT_EQ(o.TimeoutAsync(c.now), c.timedOut);
  }
}

TEST(OpenRequests, ASynchronousTimeOutIsTraced) {
  testkit::TraceCapture trace;
  testkit::ManualClock clock;
  clock.SetMilliSecs(100);
  OR o(1);
  o.AddOpenReq(2, 7, 2, 50);
  o.AddOpenReq(2, 8, 2, 5000);
  ASSERT_TRUE(o.FirstSync());
  // 151 - 100 = 51 ms, one more than the 50 allowed for the first entry.
  EXPECT_TRUE(o.TimeoutSync(151));
  EXPECT_TRUE(trace.WaitForLine("TimeoutSync: AktTime: 151, AktIndSync: 0, AktOpenReqsSync: 2",
                                std::chrono::seconds(5)));
  // The trace also lists entry 1, although its own 5000 ms are far from over.
  EXPECT_TRUE(trace.WaitForLine("TimeoutSync 1: StartTime: 100, Timeout: 5000",
                                std::chrono::seconds(5)));
}

}  // namespace
