// The S7 connection layer over a fake lower layer: its connection table and
// parameter record, every job kind from start to end, the events of the
// layer below, the result rings, the PDU watch and a close racing answers.
#include "comm/layers/z7orozad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/device_table.h"
#include "params/layer_para_record.h"
#include "platform/thread.h"
#include "params/param_store.h"
#include "params/store_startup.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_layer.h"
#include "tests/support/manual_clock.h"
#include "tests/support/trace_capture.h"

using namespace comm;

namespace {

using namespace std::chrono_literals;
using testkit::Event;
using testkit::FakeLayer;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kDev = 9;

struct Finished {
  std::mutex lock;
  std::condition_variable changed;
  std::map<JobNr, JobResult> jobs;
};
Finished g_Finished;

void PLATFORM_STDCALL OnJob(std::uint32_t, JobNr jobNr, JobRecord* job) {
  std::lock_guard<std::mutex> lk(g_Finished.lock);
  g_Finished.jobs[jobNr] = JobResult{job->State, job->ErrCode, job->TimeStamp, 0, job->UserVal};
  g_Finished.changed.notify_all();
}
const JobNotification kCallback{nullptr, 0, 0, 0, nullptr, &OnJob};

Bytes S7Pdu(std::uint8_t type, std::uint16_t ref, std::size_t size = 10) {
  Bytes b(size, 0);
  b[0] = 0x32;
  b[1] = type;
  b[4] = static_cast<std::uint8_t>(ref & 0xFF);
  b[5] = static_cast<std::uint8_t>(ref >> 8);
  return b;
}

class Z7OrozadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> lk(g_Finished.lock);
      g_Finished.jobs.clear();
    }
    ASSERT_TRUE(Paras_LibraryInit());
    m_Trace = std::make_unique<testkit::TraceCapture>();
    Build(3);  // a device with a bus
  }

  void TearDown() override {
    Destroy();
    m_Trace.reset();
    Paras_Cleanup();
  }

  void Build(std::int32_t devType) {
    ASSERT_EQ(TRL_SetDevType(kDev, devType), 0u);
    base::ResetOpenEvent(kDev);
    base::SetOpenFailed(kDev, false);
    m_L5 = new Z7Orozad(static_cast<std::int32_t>(kDev));
    m_Below = new FakeLayer(static_cast<std::int32_t>(kDev), "below");
    m_L5->pDown = m_Below;
    m_Below->pUp = m_L5;
    base::SetDeviceStack(kDev, m_L5);
    ASSERT_EQ(m_L5->Open(), 0u);
    testkit::SignalDeviceOpen(kDev);
  }

  void Destroy() {
    if (m_L5 == nullptr) return;
    m_L5->Shutdown();
    {
      std::lock_guard<std::recursive_mutex> table(base::DeviceTableLock());
      base::TakeDeviceStack(kDev);
    }
    delete m_L5;
    m_L5 = nullptr;
  }

  JobNr Submit(std::int32_t index, std::int32_t func, std::int32_t subFunc, void* data = nullptr,
               std::int32_t length = 0, std::int32_t timeout = -5000, std::uint32_t station = 2) {
    const trl::Result r =
        AddJobN(MakeConnNr(kDev, station, 0, 1, static_cast<std::uint32_t>(index)), timeout, 77,
                JobQueueFor(func, subFunc), func, subFunc, data, length, 0, 0, 0, nullptr,
                nullptr, &kCallback, 0);
    EXPECT_TRUE(IsJobNr(r)) << std::hex << r;
    return static_cast<JobNr>(r);
  }

  static bool WaitFinished(JobNr jobNr, JobResult& out) {
    std::unique_lock<std::mutex> lk(g_Finished.lock);
    const bool ok = g_Finished.changed.wait_for(
        lk, 5s, [&] { return g_Finished.jobs.count(jobNr) != 0; });
    if (ok) out = g_Finished.jobs[jobNr];
    return ok;
  }
  static bool IsFinished(JobNr jobNr) {
    std::lock_guard<std::mutex> lk(g_Finished.lock);
    return g_Finished.jobs.count(jobNr) != 0;
  }

  template <typename P>
  bool WaitUntil(P pred) {
    return testkit::Eventually(pred, 5s);
  }
  std::int32_t State(JobNr nr) {
    return m_L5->JobQueue(JobNrQueue(nr))->Snapshot(JobNrSlot(nr)).State;
  }
  bool WaitStarted(JobNr nr) { return WaitUntil([&] { return State(nr) == kJobStarted; }); }

  template <typename F>
  auto Locked(F f) {
    return testkit::UnderDeviceLock(kDev, f);
  }
  void Connected(std::int32_t index) {
    ASSERT_EQ(m_L5->Connect(index), 0u);
  }
  trl::Result Raise(std::int32_t index, std::int32_t event, Bytes data = {}) {
    return m_Below->Raise(Event{index, event, std::move(data)}).result;
  }
  void Tick() { m_L5->PutJobMessage(TRLMESSAGE{TRL_TICK, 0, 0, 0}, base::kInfinite); }

  testkit::ManualClock m_Clock;
  std::unique_ptr<testkit::TraceCapture> m_Trace;
  Z7Orozad* m_L5 = nullptr;
  FakeLayer* m_Below = nullptr;
};

// --- connection table ----------------------------------------------------------------

TEST_F(Z7OrozadTest, AllocConnSharesAnEntryAndTheLastFreeConnReleasesIt) {
  const trl::Result a = m_L5->AllocConn(2, 0, 1);
  ASSERT_FALSE(trl::Failed(a));
  EXPECT_EQ(m_L5->AllocConn(2, 0, 1), a);
  EXPECT_EQ(m_L5->Conn(static_cast<std::int32_t>(a)).UseCount, 2);
  EXPECT_EQ(m_L5->FreeConn(2, 0, 1), a);
  EXPECT_EQ(m_L5->FindConn(2, 0, 1), a);
  EXPECT_EQ(m_L5->FreeConn(2, 0, 1), a);
  EXPECT_EQ(m_L5->FindConn(2, 0, 1), trl::TRL_ERR_NO_INDEX);
  EXPECT_EQ(m_L5->FreeConn(2, 0, 1), trl::TRL_ERR_NO_INDEX);
  // Round robin: the freed entry is not the next one offered.
  for (std::int32_t s = 10; s < 10 + Z7Orozad::kIndexCount; ++s) {
    ASSERT_FALSE(trl::Failed(m_L5->AllocConn(s, 0, 0))) << s;
  }
  EXPECT_EQ(m_L5->AllocConn(99, 0, 0), trl::TRL_ERR_NO_INDEX);
  EXPECT_EQ(m_L5->GetIndex4Conn(99, 0, 0), trl::TRL_ERR_NO_INDEX);
}

TEST_F(Z7OrozadTest, GetIndex4ConnOffersTheSameFreeEntryOnlyOnDirectTcpip) {
  struct Case {
    std::int32_t devType;
    bool same;
  };
  for (const Case c : {Case{1, true}, Case{1 | 0x20, true}, Case{3, false}}) {
    SCOPED_TRACE(c.devType);
    Destroy();
    Build(c.devType);
    const trl::Result first = m_L5->GetIndex4Conn(5, 0, 2);
    ASSERT_FALSE(trl::Failed(first));
    EXPECT_EQ(m_L5->Conn(static_cast<std::int32_t>(first)).UseCount, 0);
    // The same station is found again without a new entry.
    EXPECT_EQ(m_L5->GetIndex4Conn(5, 0, 2), first);
    // Not used after all: the entry is free again.
    m_L5->SetConnParas4Index(static_cast<std::int32_t>(first), -1, -1, -1, 0, nullptr, 0, nullptr,
                             nullptr, 0, 0);
    const trl::Result second = m_L5->GetIndex4Conn(6, 0, 2);
    EXPECT_EQ(first == second, c.same);
  }
}

TEST_F(Z7OrozadTest, SetConnParas4IndexChecksIndexAndLengths) {
  const std::uint8_t tsap[20] = {1, 2, 3};
  Bytes block(64, 0xAB);
  block[0] = 200;  // says more than the 31 bytes the block holds
  m_L5->SetConnParas4Index(16, 1, 0, 2, 2, tsap, 2, tsap, block.data(), 0, 0);
  m_L5->SetConnParas4Index(-1, 1, 0, 2, 2, tsap, 2, tsap, block.data(), 0, 0);
  m_L5->SetConnParas4Index(3, 1, 0, 2, 17, tsap, 16, tsap, block.data(), 5, 6);
  const ConnParas c = m_L5->Conn(3);
  EXPECT_EQ(c.PLCNr, 1);
  EXPECT_EQ(c.Tsaps.localTsapLength, 0u);  // 17 is too long
  EXPECT_EQ(c.Tsaps.remoteTsapLength, 16u);
  EXPECT_EQ(c.ConnBlock[0], 31);
  EXPECT_EQ(c.ConnBlock[31], 0xAB);
  EXPECT_EQ(c.ValueA, 5);
  for (std::int32_t i = 0; i < Z7Orozad::kIndexCount; ++i) {
    if (i != 3) {
      EXPECT_EQ(m_L5->Conn(i).PLCNr, -1) << i;
    }
  }
}

// --- record 0x50001 ------------------------------------------------------------------

TEST_F(Z7OrozadTest, TheRecordClampsCreditsAndPduSizeAndSparesIndexesInUse) {
  struct Case {
    std::int32_t credits, pdu, wantCredits, wantPdu;
  };
  const Case cases[] = {{5, 480, 5, 480},   {0, 1920, 32, 960}, {40, 200, 32, 960},
                        {32, 112, 32, 112}, {1, 240, 1, 240},   {-3, 960, 32, 960}};
  params::LayerParaList list;
  auto entries = list.AddRecord(params::kParaIdZ7Orozad, 24, 16);
  for (std::uint32_t i = 0; i < 16; ++i) {
    const Case& c = cases[i % std::size(cases)];
    params::EntryWriter(params::LayerParaList::Entry(entries, 24, i))
        .I32(1000 + static_cast<std::int32_t>(i)).I32(0).I32(3000).I32(c.credits).I32(c.pdu);
  }
  Locked([&] { return m_L5->m_ConnectTry[2] = 1; });
  EXPECT_EQ(m_L5->SetParas(list.data(), list.length()), static_cast<trl::Result>(20 + 16 * 24));
  for (std::int32_t i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[static_cast<std::size_t>(i) % std::size(cases)];
    const ConnState s = Locked([&] { return *m_L5->State(i); });
    if (i == 2) {
      EXPECT_EQ(s.PDUSize, 1024);
      EXPECT_EQ(s.RecordValue, 0);
      continue;
    }
    EXPECT_EQ(s.ConfiguredCredits, c.wantCredits);
    EXPECT_EQ(s.PDUSize, c.wantPdu);
    EXPECT_EQ(s.DefaultTimeout, 3000);
    EXPECT_EQ(s.RecordValue, 1000 + i);
    EXPECT_EQ(s.m_MaxCredits, 32);
  }
  Locked([&] { return m_L5->m_ConnectTry[2] = 0; });
  // The list passes down whole.
  EXPECT_EQ(m_Below->Log().Count("SetParas"), 1u);
}

// --- connection jobs -----------------------------------------------------------------

TEST_F(Z7OrozadTest, AConnectJobPassesTheTsapValuesAndEndsOnConnectOK) {
  struct Case {
    std::uint32_t localLen;
    std::int64_t calling;
    std::int64_t connType;
  };
  for (const Case c : {Case{2, 0x0201, 3}, Case{3, -1, 3}}) {
    const std::uint8_t local[3] = {0x01, 0x02, 0x09};
    const std::uint8_t remote[2] = {0x03, 0x01};
    m_L5->SetConnParas4Index(1, 2, 0, 1, static_cast<std::int32_t>(c.localLen), local, 2, remote,
                             nullptr, 11, 12);
    m_Below->SetResult("Connect", kPending);
    m_Below->Log().Clear();
    const JobNr nr = Submit(1, kFuncConnect, 0);
    ASSERT_TRUE(m_Below->Log().WaitForCount("Connect", 1, 5s));
    const auto paras = m_Below->Log().Calls("SetConnParas");
    ASSERT_EQ(paras.size(), 1u);
    EXPECT_EQ(paras[0].args, (std::vector<std::int64_t>{1, 2, 0, 1, c.connType, c.calling, 11, 12}));
    Raise(1, eConnectOK);
    JobResult r{};
    ASSERT_TRUE(WaitFinished(nr, r));
    EXPECT_EQ(r.State, kJobDone);
    EXPECT_EQ(Locked([&] { return m_L5->m_Connect[1] * 10 + m_L5->m_ConnectTry[1]; }), 11);
    // A disconnect job on the last user closes below; the entry stays its
    // caller's until the caller releases it.
    m_Below->SetResult("Disconnect", 0);
    const JobNr d = Submit(1, kFuncDisconnect, 0);
    ASSERT_TRUE(WaitFinished(d, r));
    EXPECT_EQ(r.State, kJobDone);
    EXPECT_EQ(m_L5->Conn(1).PLCNr, 2);
    EXPECT_EQ(Locked([&] { return m_L5->m_Connect[1] + m_L5->m_ConnectTry[1]; }), 0);
    m_L5->SetConnParas4Index(1, -1, -1, -1, 0, nullptr, 0, nullptr, nullptr, 0, 0);
    EXPECT_EQ(m_L5->Conn(1).PLCNr, -1);
  }
}

// An entry that a caller's connection id names (offered by GetIndex4Conn,
// or described for a connect) stays taken through every end of its
// connection, so that no second connection gets the index while the first
// caller still addresses it; the caller's release frees it. Entries shared
// by AllocConn are freed by the ends as before (the lost-connection test).
TEST_F(Z7OrozadTest, AnEntryACallerNamesStaysTakenThroughEveryEnd) {
  struct Case {
    const char* name;
    std::int32_t event;  // -1: the caller's disconnect job
    std::int32_t eventIndex;
  };
  const Case cases[] = {{"caller's disconnect", -1, 0},     {"eClosedOK", eClosedOK, 0},
                        {"eClosedReqOK", eClosedReqOK, 0},  {"eConnectError", eConnectError, 0},
                        {"eWriteError", eWriteError, 0},    {"eReadError", eReadError, 0},
                        {"eClosedError", eClosedError, -1}};
  for (const bool described : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (described ? ", described" : ", opened"));
      Destroy();
      {
        // A new layer numbers its jobs from the start again.
        std::lock_guard<std::mutex> lk(g_Finished.lock);
        g_Finished.jobs.clear();
      }
      Build(1);  // direct TCP/IP: the free entry is offered until it is used
      const trl::Result taken = m_L5->GetIndex4Conn(127, 7, 31);
      ASSERT_FALSE(trl::Failed(taken));
      const auto index = static_cast<std::int32_t>(taken);
      if (described) {
        const std::uint8_t tsap[2] = {0x01, 0x02};
        m_L5->SetConnParas4Index(index, 2, 0, 1, 2, tsap, 2, tsap, nullptr, 0, 0);
      }
      Connected(index);
      if (c.event < 0) {
        m_Below->SetResult("Disconnect", 0);
        JobResult r{};
        ASSERT_TRUE(WaitFinished(Submit(index, kFuncDisconnect, 0), r));
      } else {
        Raise(c.eventIndex < 0 ? c.eventIndex : index, c.event);
      }
      EXPECT_EQ(Locked([&] { return m_L5->m_Connect[index] * 10 + m_L5->m_ConnectTry[index]; }), 0)
          << "the ended index counts as connected";
      EXPECT_NE(m_L5->Conn(index).PLCNr, -1);
      const trl::Result other = m_L5->GetIndex4Conn(127, 7, 31);
      EXPECT_NE(other, taken) << "the index went to a second connection";
      if (!trl::Failed(other)) {
        m_L5->SetConnParas4Index(static_cast<std::int32_t>(other), -1, -1, -1, 0, nullptr, 0,
                                 nullptr, nullptr, 0, 0);
      }
      m_L5->SetConnParas4Index(index, -1, -1, -1, 0, nullptr, 0, nullptr, nullptr, 0, 0);
      EXPECT_EQ(m_L5->Conn(index).PLCNr, -1);
      EXPECT_EQ(m_L5->GetIndex4Conn(127, 7, 31), taken) << "the released index is free again";
    }
  }
}

TEST_F(Z7OrozadTest, DisconnectCountsItsUsers) {
  // Not connected at all: closed, both counts 0.
  EXPECT_EQ(m_L5->Disconnect(0), trl::TRL40_CONNECTION_CLOSED);
  EXPECT_EQ(m_L5->Disconnect(16), trl::TRL_ERR_BAD_PARAM);
  Connected(0);
  Connected(0);
  EXPECT_EQ(m_L5->Disconnect(0), 0u);
  EXPECT_EQ(m_Below->Log().Count("Disconnect"), 0u);
  EXPECT_EQ(m_L5->Disconnect(0), 0u);
  EXPECT_EQ(m_Below->Log().Count("Disconnect"), 1u);
  EXPECT_EQ(Locked([&] { return m_L5->m_Connect[0] + m_L5->m_ConnectTry[0]; }), 0);
  EXPECT_EQ(m_L5->Disconnect(0), trl::TRL40_CONNECTION_CLOSED);
  EXPECT_EQ(Locked([&] { return m_L5->m_Connect[0] + m_L5->m_ConnectTry[0]; }), 0);
}

// A connect that ends before its outcome arrives (the caller's disconnect
// while it is under way, or its time-out): the late outcome counts nothing
// and answers no job, the link it reports is ended below, and the next
// connect on the index goes below again and is answered by its own outcome.
TEST_F(Z7OrozadTest, AConnectOutcomeAfterItsConnectEndedCountsNothing) {
  enum class End { kDisconnect, kTimeout };
  for (const End end : {End::kTimeout, End::kDisconnect}) {
    SCOPED_TRACE(end == End::kDisconnect ? "disconnect while under way" : "time-out");
    m_L5->SetConnParas4Index(1, 2, 0, 1, 0, nullptr, 0, nullptr, nullptr, 0, 0);
    m_Below->SetResult("Connect", kPending);
    m_Below->SetResult("Disconnect", 0);
    m_Below->Log().Clear();
    const JobNr first = Submit(1, kFuncConnect, 0, nullptr, 0, -1000);
    ASSERT_TRUE(WaitStarted(first));
    // The job counts as started a moment before its connect goes below.
    ASSERT_TRUE(WaitUntil([&] { return Locked([&] { return m_L5->m_ConnectTry[1]; }) == 1; }));
    JobResult r{};
    if (end == End::kDisconnect) {
      EXPECT_EQ(m_L5->Disconnect(1), trl::TRL40_CONNECTION_CLOSED);
      ASSERT_TRUE(WaitFinished(first, r));
      EXPECT_EQ(r.ErrCode, trl::TRL40_CONNECTION_CLOSED);
    } else {
      m_Clock.AdvanceMs(2000);
      Tick();
      ASSERT_TRUE(WaitFinished(first, r));
      EXPECT_EQ(r.ErrCode, trl::TRL40_TIMEOUT);
      // The time-out answers the job first, then its connect error ends the
      // link below on the layer's thread.
      ASSERT_TRUE(m_Below->Log().WaitForCount("Disconnect", 1, 5s))
          << "the timed-out connect was not ended below";
    }
    EXPECT_EQ(r.State, kJobFailed);
    EXPECT_GE(m_Below->Log().Count("Disconnect") + m_Below->Log().Count("TOF"), 1u)
        << "the connect under way below was not ended";
    EXPECT_EQ(Locked([&] { return m_L5->m_Connect[1] * 10 + m_L5->m_ConnectTry[1]; }), 0);

    const std::size_t disconnects = m_Below->Log().Count("Disconnect");
    Raise(1, eConnectOK);
    EXPECT_EQ(Locked([&] { return m_L5->m_Connect[1] * 10 + m_L5->m_ConnectTry[1]; }), 0)
        << "a late connect outcome counted";
    EXPECT_EQ(m_Below->Log().Count("Disconnect"), disconnects + 1)
        << "the link of the late outcome was left up below";

    const JobNr second = Submit(1, kFuncConnect, 0);
    ASSERT_TRUE(m_Below->Log().WaitForCount("Connect", 2, 5s)) << "the next connect never went below";
    EXPECT_FALSE(IsFinished(second)) << "the next connect was answered before its outcome";
    Raise(1, eConnectOK);
    ASSERT_TRUE(WaitFinished(second, r));
    EXPECT_EQ(r.State, kJobDone);
    EXPECT_EQ(Locked([&] { return m_L5->m_Connect[1] * 10 + m_L5->m_ConnectTry[1]; }), 11);
    const JobNr d = Submit(1, kFuncDisconnect, 0);
    ASSERT_TRUE(WaitFinished(d, r));
    EXPECT_EQ(r.State, kJobDone);
    EXPECT_EQ(Locked([&] { return m_L5->m_Connect[1] * 10 + m_L5->m_ConnectTry[1]; }), 0);
    m_L5->SetConnParas4Index(1, -1, -1, -1, 0, nullptr, 0, nullptr, nullptr, 0, 0);
  }
}

// A disconnect job for every user (the S7 close of a connection id that was
// connected more than once) ends the link whatever the count; a plain
// disconnect job takes one user off.
TEST_F(Z7OrozadTest, ADisconnectForEveryUserEndsTheLink) {
  m_Below->SetResult("Disconnect", 0);
  for (const std::int32_t subFunc : {0, kSubFuncDisconnectAll}) {
    SCOPED_TRACE(subFunc);
    m_Below->Log().Clear();
    Connected(3);
    Connected(3);
    EXPECT_EQ(Locked([&] { return m_L5->m_Connect[3] * 10 + m_L5->m_ConnectTry[3]; }), 22);
    const JobNr d = Submit(3, kFuncDisconnect, subFunc);
    JobResult r{};
    ASSERT_TRUE(WaitFinished(d, r));
    EXPECT_EQ(r.State, kJobDone);
    if (subFunc == 0) {
      EXPECT_EQ(m_Below->Log().Count("Disconnect"), 0u);
      EXPECT_EQ(Locked([&] { return m_L5->m_Connect[3] * 10 + m_L5->m_ConnectTry[3]; }), 11);
      ASSERT_EQ(m_L5->Disconnect(3), 0u);
    }
    EXPECT_EQ(m_Below->Log().Count("Disconnect"), 1u);
    EXPECT_EQ(Locked([&] { return m_L5->m_Connect[3] * 10 + m_L5->m_ConnectTry[3]; }), 0);
  }
}

TEST_F(Z7OrozadTest, DataJobsOnIdleOrBadIndexesFail) {
  Bytes pdu = S7Pdu(1, 0x10);
  struct Case {
    std::int32_t func, sub;
    trl::Result want;
  };
  const Case cases[] = {{kFuncData, kSubFuncDataSend, trl::TRL40_NOT_CONNECTED},
                        {kFuncData, kSubFuncDataReceive, trl::TRL40_NOT_CONNECTED},
                        {kFuncData, 9, trl::TRL40_NOT_CONNECTED},
                        {30, 0, trl::TRL40_FUNC_NOT_IMPLEMENTED}};
  for (const Case& c : cases) {
    const JobNr nr = Submit(4, c.func, c.sub, pdu.data(), static_cast<std::int32_t>(pdu.size()));
    JobResult r{};
    ASSERT_TRUE(WaitFinished(nr, r));
    EXPECT_EQ(r.State, kJobFailed);
    EXPECT_EQ(r.ErrCode, c.want);
  }
  // An index outside the table (ConnNr carries up to 63) on a receive job.
  const JobNr nr = Submit(40, kFuncData, kSubFuncDataReceive, pdu.data(), 10);
  JobResult r{};
  ASSERT_TRUE(WaitFinished(nr, r));
  EXPECT_EQ(r.ErrCode, trl::TRL_ERR_BAD_PARAM);
  Connected(4);
  const JobNr bad = Submit(4, kFuncData, 9, pdu.data(), 10);
  ASSERT_TRUE(WaitFinished(bad, r));
  EXPECT_EQ(r.ErrCode, trl::TRL40_FUNC_NOT_IMPLEMENTED);
}

// An S7 PDU through send, write confirmation and answer: the PDU watch
// follows it, the answer waits in the ring for the receive job.
TEST_F(Z7OrozadTest, AnS7PduIsSentConfirmedAndItsAnswerBufferedForTheReceiveJob) {
  Connected(2);
  Bytes pdu = S7Pdu(1, 0x1234);
  const JobNr send = Submit(2, kFuncData, kSubFuncDataSend, pdu.data(), 10);
  ASSERT_TRUE(m_Below->Log().WaitForCount("Send", 1, 5s));
  EXPECT_EQ(m_Below->Log().Calls("Send")[0].args[2], 0);  // flag 0
  EXPECT_EQ(m_L5->Check(2)->Outstanding(), 1);
  EXPECT_EQ(Locked([&] { return m_L5->State(2)->OpenSendCount; }), 1);
  EXPECT_FALSE(IsFinished(send));
  Raise(2, eWriteOK);
  JobResult r{};
  ASSERT_TRUE(WaitFinished(send, r));
  EXPECT_EQ(r.State, kJobDone);

  Bytes answer = S7Pdu(3, 0x1234, 14);
  answer[13] = 0x77;
  Raise(2, eReadOK, answer);
  EXPECT_EQ(m_L5->Check(2)->Outstanding(), 0);
  EXPECT_EQ(Locked([&] { return m_L5->State(2)->OpenSendCount; }), 0);
  EXPECT_EQ(m_L5->BufferedAnswers(2), 1);

  Bytes in(64, 0);
  const JobNr recv = Submit(2, kFuncData, kSubFuncDataReceive, in.data(), 64);
  ASSERT_TRUE(WaitFinished(recv, r));
  EXPECT_EQ(r.State, kJobDone);
  EXPECT_EQ(in[13], 0x77);
  EXPECT_EQ(m_L5->BufferedAnswers(2), 0);
}

TEST_F(Z7OrozadTest, AWaitingReceiveJobTakesTheAnswerAtOnce) {
  Connected(1);
  Bytes in(4, 0);
  const JobNr recv = Submit(1, kFuncData, kSubFuncDataReceive, in.data(), 4);
  ASSERT_TRUE(WaitUntil([&] { return State(recv) == kJobQueued || State(recv) == kJobStarted; }));
  Tick();
  // Cut to the job's area.
  Raise(1, eReadOK, Bytes{1, 2, 3, 4, 5, 6});
  JobResult r{};
  ASSERT_TRUE(WaitFinished(recv, r));
  EXPECT_EQ(r.State, kJobDone);
  EXPECT_EQ(in, (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(m_L5->BufferedAnswers(1), 0);
}

// A data job that the layer-5 thread would start at once starts on the
// submitting thread: the send goes down, and an eWriteOK raised inside it
// ends the job, before the submission returns; a receive whose answer is
// buffered ends inside its submission too. A job queued behind a started
// one of its index, and a receive left waiting, still go the thread's way.
TEST_F(Z7OrozadTest, DataJobsThatCanStartAtOnceStartOnTheSubmittingThread) {
  Connected(2);
  m_Below->RaiseDuring("Send", Event{2, eWriteOK, {}});
  Bytes pdu = S7Pdu(1, 0x0101);
  const JobNr send = Submit(2, kFuncData, kSubFuncDataSend, pdu.data(), 10);
  EXPECT_TRUE(IsFinished(send));
  ASSERT_EQ(m_Below->Log().Count("Send"), 1u);
  EXPECT_EQ(m_Below->Log().Calls("Send")[0].threadId, platform::CurrentThreadId());
  JobResult r{};
  ASSERT_TRUE(WaitFinished(send, r));
  EXPECT_EQ(r.State, kJobDone);

  Raise(2, eReadOK, S7Pdu(3, 0x0101, 14));
  ASSERT_EQ(m_L5->BufferedAnswers(2), 1);
  Bytes in(64, 0);
  const JobNr buffered = Submit(2, kFuncData, kSubFuncDataReceive, in.data(), 64);
  EXPECT_TRUE(IsFinished(buffered));
  EXPECT_EQ(in[1], 3);

  // Without an answer inside the send, the job stays started; a second
  // job of the index then goes to the thread, which starts it.
  m_Below->ClearRaiseDuring("Send");
  Bytes first = S7Pdu(1, 0x0202), second = S7Pdu(1, 0x0303);
  const JobNr a = Submit(2, kFuncData, kSubFuncDataSend, first.data(), 10);
  EXPECT_EQ(State(a), kJobStarted);
  EXPECT_EQ(m_Below->Log().Count("Send"), 2u);
  const JobNr b = Submit(2, kFuncData, kSubFuncDataSend, second.data(), 10);
  ASSERT_TRUE(m_Below->Log().WaitForCount("Send", 3, 5s));
  EXPECT_NE(m_Below->Log().Calls("Send")[2].threadId, platform::CurrentThreadId());
  Raise(2, eWriteOK);
  ASSERT_TRUE(WaitFinished(a, r));
  Raise(2, eWriteOK);
  ASSERT_TRUE(WaitFinished(b, r));

  // A receive with nothing buffered waits, and its time-out still comes
  // from the thread, which was waiting without end.
  const JobNr waiting = Submit(2, kFuncData, kSubFuncDataReceive, in.data(), 64, -1000);
  EXPECT_FALSE(IsFinished(waiting));
  m_Clock.AdvanceMs(2000);
  ASSERT_TRUE(WaitFinished(waiting, r));
  EXPECT_EQ(r.ErrCode, trl::TRL40_TIMEOUT);
}

// A frame above a ring slot fails the receive job that waits for it, as it
// fails the one that finds it buffered: nothing of it is copied.
TEST_F(Z7OrozadTest, AnAnswerTooLargeToBufferFailsTheWaitingReceive) {
  Connected(1);
  Bytes in(ResultRing::kSlotSize, 0xFF);
  const JobNr recv =
      Submit(1, kFuncData, kSubFuncDataReceive, in.data(), static_cast<std::int32_t>(in.size()));
  ASSERT_TRUE(testkit::Eventually([&] { return State(recv) == kJobQueued || State(recv) == kJobStarted; }));
  Tick();
  Raise(1, eReadOK, Bytes(ResultRing::kSlotSize + 1, 0x11));
  JobResult r{};
  ASSERT_TRUE(WaitFinished(recv, r));
  EXPECT_EQ(r.State, kJobFailed);
  EXPECT_EQ(r.ErrCode, trl::TRL_ERR_L4);
  EXPECT_EQ(in, Bytes(ResultRing::kSlotSize, 0xFF));
  EXPECT_EQ(m_L5->BufferedAnswers(1), 0);
}

// Answers beyond the ring's eight places wait behind it in their order, up
// to its bound, and only then are dropped; a frame too large for a slot
// holds its place so that the receive job it was due to fails.
TEST_F(Z7OrozadTest, TheRingKeepsEveryAnswerInOrderUpToItsBoundAndMarksOversizedFrames) {
  Connected(3);
  constexpr int kKept = ResultRing::kSlots + static_cast<int>(ResultRing::kMaxWaiting);
  for (int i = 0; i < 3; ++i) Raise(3, eReadOK, Bytes{static_cast<std::uint8_t>(i)});
  Raise(3, eReadOK, Bytes(ResultRing::kSlotSize + 1, 0xEE));
  for (int i = 4; i < kKept + 2; ++i) Raise(3, eReadOK, Bytes{static_cast<std::uint8_t>(i)});
  EXPECT_EQ(m_L5->BufferedAnswers(3), kKept);
  EXPECT_TRUE(m_Trace->WaitForLine("Dropped result for Index 3 (buffer full)", 5s));
  EXPECT_TRUE(m_Trace->WaitForLine("Dropped result of 1025 bytes for Index 3", 5s));
  std::vector<std::int32_t> want;
  for (int i = 0; i < kKept; ++i) want.push_back(i == 3 ? -1 : (i & 0xFF));
  for (const std::int32_t w : want) {
    Bytes in(8, 0xFF);
    const JobNr recv = Submit(3, kFuncData, kSubFuncDataReceive, in.data(), 8);
    JobResult r{};
    ASSERT_TRUE(WaitFinished(recv, r));
    if (w < 0) {
      EXPECT_EQ(r.State, kJobFailed);
      EXPECT_EQ(r.ErrCode, Z7Orozad::kReceiveError);
    } else {
      EXPECT_EQ(r.State, kJobDone);
      EXPECT_EQ(in[0], w);
    }
  }
  EXPECT_EQ(m_L5->BufferedAnswers(3), 0);
}

TEST_F(Z7OrozadTest, PduReferencesOutOfOrderUnknownAndAtTheLimit) {
  Connected(0);
  std::vector<Bytes> sent;
  for (std::uint16_t ref = 1; ref <= 33; ++ref) sent.push_back(S7Pdu(1, ref));
  for (auto& p : sent) Submit(0, kFuncData, kSubFuncDataSend, p.data(), 10);
  ASSERT_TRUE(m_Below->Log().WaitForCount("Send", 33, 5s));
  EXPECT_EQ(m_L5->Check(0)->Outstanding(), 32);  // the 33rd went out, unwatched
  Raise(0, eReadOK, S7Pdu(3, 5));
  Raise(0, eReadOK, S7Pdu(3, 1));
  Raise(0, eReadOK, S7Pdu(2, 0x7777));  // unknown: logged, still delivered
  Raise(0, eReadOK, S7Pdu(1, 2));       // a request: no change
  EXPECT_EQ(m_L5->Check(0)->Outstanding(), 30);
  EXPECT_EQ(m_L5->Check(0)->Expected(), 2);
  EXPECT_EQ(m_L5->BufferedAnswers(0), 4);
  EXPECT_EQ(Locked([&] { return m_L5->State(0)->OpenSendCount; }), 30);
}

// The data-set answers: found job finished (ErrCode for the layer-4
// failures), no job traced and dropped.
TEST_F(Z7OrozadTest, DataSetAnswersFinishTheStartedJob) {
  Connected(5);
  struct Case {
    std::int32_t event;
    trl::Result err;
    const char* name;
  };
  const Case cases[] = {{eReadL4OK, 0, "eReadL4OK"},
                        {eWriteL4OK, 0, "eWriteL4OK"},
                        {eReadL4Error, trl::TRL_ERR_L4, "eReadL4Error"},
                        {eWriteL4Error, trl::TRL_ERR_L4, "eWriteL4Error"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes area(3, 0);
    m_Below->Log().Clear();
    const JobNr nr = Submit(5, kFuncData, kSubFuncDataSet, area.data(), 3);
    ASSERT_TRUE(m_Below->Log().WaitForCount("Send", 1, 5s));
    ASSERT_TRUE(WaitStarted(nr));
    Raise(5, c.event, Bytes{9, 8, 7, 6, 5});
    JobResult r{};
    ASSERT_TRUE(WaitFinished(nr, r));
    EXPECT_EQ(r.State, kJobDone);
    EXPECT_EQ(r.ErrCode, c.err);
    EXPECT_EQ(area, (Bytes{9, 8, 7}));
    EXPECT_EQ(m_L5->JobQueue(0)->Snapshot(JobNrSlot(nr)).AnswerLength, 3);
    Raise(5, c.event, Bytes{1});
    EXPECT_TRUE(m_Trace->WaitForLine(std::string("Job not fount for ") + c.name, 5s));
  }
}

// --- events that end connections ---------------------------------------------------

TEST_F(Z7OrozadTest, ALostConnectionEndsItsJobsAndFreesItsEntry) {
  struct Case {
    std::int32_t event;
    trl::Result err;
  };
  const Case cases[] = {{eClosedOK, trl::TRL40_CONNECTION_CLOSED},
                        {eClosedReqOK, trl::TRL40_DISCONNECT_REQUEST},
                        {eConnectError, trl::TRL40_NOT_CONNECTED},
                        {eWriteError, trl::TRL40_NOT_CONNECTED},
                        {eReadError, trl::TRL40_NOT_CONNECTED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    ASSERT_FALSE(trl::Failed(m_L5->AllocConn(2, 0, 1)));
    const std::int32_t index = static_cast<std::int32_t>(m_L5->FindConn(2, 0, 1));
    Connected(index);
    Bytes pdu = S7Pdu(1, 0x22);
    Bytes in(8, 0);
    m_Below->Log().Clear();
    const JobNr send = Submit(index, kFuncData, kSubFuncDataSend, pdu.data(), 10);
    const JobNr recv = Submit(index, kFuncData, kSubFuncDataReceive, in.data(), 8);
    ASSERT_TRUE(WaitStarted(send));
    ASSERT_TRUE(WaitUntil([&] { return State(recv) == kJobStarted || State(recv) == kJobQueued; }));
    Raise(index, c.event);
    JobResult r{};
    ASSERT_TRUE(WaitFinished(send, r));
    EXPECT_EQ(r.State, kJobFailed);
    EXPECT_EQ(r.ErrCode, c.err);
    ASSERT_TRUE(WaitFinished(recv, r));
    EXPECT_EQ(r.State, kJobFailed);
    EXPECT_EQ(m_L5->FindConn(2, 0, 1), trl::TRL_ERR_NO_INDEX);
    EXPECT_EQ(Locked([&] { return m_L5->m_Connect[index] + m_L5->m_ConnectTry[index]; }), 0);
  }
}

// Nothing of a connection reaches the next one on its index. The caller's
// disconnect fails every job of the connection still open (its sends that
// wait for their write confirmation among them), so that the confirmations
// of the next connection finish that connection's own jobs; answers buffered
// for the ended connection, or arriving after it ended, never go to a
// receive of the next one; the PDU watch starts empty with each connection.
TEST_F(Z7OrozadTest, NothingOfAnEndedConnectionReachesTheNextOneOnItsIndex) {
  Connected(2);
  std::vector<Bytes> oldPdus;
  for (std::uint16_t ref = 1; ref <= 3; ++ref) oldPdus.push_back(S7Pdu(1, ref));
  std::vector<JobNr> oldSends;
  for (Bytes& p : oldPdus) oldSends.push_back(Submit(2, kFuncData, kSubFuncDataSend, p.data(), 10));
  for (const JobNr nr : oldSends) ASSERT_TRUE(WaitStarted(nr));
  // Two answers of the old connection wait in the ring, one more arrives
  // after its end.
  Raise(2, eReadOK, S7Pdu(3, 1, 12));
  Raise(2, eReadOK, S7Pdu(3, 2, 12));
  ASSERT_EQ(m_L5->BufferedAnswers(2), 2);
  const JobNr disconnect = Submit(2, kFuncDisconnect, 0);
  JobResult r{};
  ASSERT_TRUE(WaitFinished(disconnect, r));
  EXPECT_EQ(r.ErrCode, 0u);
  for (const JobNr nr : oldSends) {
    ASSERT_TRUE(IsFinished(nr)) << "a send of the ended connection is still open";
    ASSERT_TRUE(WaitFinished(nr, r));
    EXPECT_EQ(r.State, kJobFailed);
    EXPECT_EQ(r.ErrCode, trl::TRL40_CONNECTION_CLOSED);
  }
  Raise(2, eReadOK, S7Pdu(3, 3, 12));

  Connected(2);
  EXPECT_EQ(m_L5->BufferedAnswers(2), 0);
  EXPECT_EQ(m_L5->Check(2)->Outstanding(), 0);
  // 20 exchanges, each confirmed and answered with its own reference.
  for (std::uint16_t ref = 0x100; ref < 0x100 + 20; ++ref) {
    SCOPED_TRACE(ref);
    Bytes pdu = S7Pdu(1, ref);
    const JobNr send = Submit(2, kFuncData, kSubFuncDataSend, pdu.data(), 10);
    ASSERT_TRUE(WaitStarted(send));
    Raise(2, eWriteOK);
    ASSERT_TRUE(IsFinished(send)) << "the confirmation finished another job";
    ASSERT_TRUE(WaitFinished(send, r));
    EXPECT_EQ(r.State, kJobDone);
    Raise(2, eReadOK, S7Pdu(3, ref, 12));
    Bytes in(12, 0);
    const JobNr recv = Submit(2, kFuncData, kSubFuncDataReceive, in.data(), 12);
    ASSERT_TRUE(WaitFinished(recv, r));
    EXPECT_EQ(r.State, kJobDone);
    EXPECT_EQ(in[4] | in[5] << 8, ref);
  }
  EXPECT_EQ(m_L5->Check(2)->Outstanding(), 0);
}

// An answer that arrives while the index has no confirmed connection (the
// old connection's late answer while the next connect is under way) is no
// answer of any connection: it is dropped, and the receive of the new
// connection gets the new connection's first answer. Both ways: an answer
// on a confirmed connection is still kept for its receive.
TEST_F(Z7OrozadTest, AnAnswerWithoutAConfirmedConnectionIsDropped) {
  Connected(6);
  Raise(6, eReadOK, S7Pdu(3, 0x11, 12));
  EXPECT_EQ(m_L5->BufferedAnswers(6), 1);
  const JobNr disconnect = Submit(6, kFuncDisconnect, 0);
  JobResult r{};
  ASSERT_TRUE(WaitFinished(disconnect, r));
  // The next connect is under way, not yet confirmed.
  m_Below->SetResult("Connect", kPending);
  const JobNr connect = Submit(6, kFuncConnect, 0);
  ASSERT_TRUE(WaitStarted(connect));
  Raise(6, eReadOK, S7Pdu(3, 0x12, 12));
  Raise(6, eReadL4OK, Bytes{1, 2, 3});
  EXPECT_TRUE(m_Trace->WaitForLine("Dropped eReadL4OK for Index 6 without a connection", 5s));
  Raise(6, eConnectOK);
  ASSERT_TRUE(WaitFinished(connect, r));
  EXPECT_EQ(r.ErrCode, 0u);
  EXPECT_EQ(m_L5->BufferedAnswers(6), 0);
  Raise(6, eReadOK, S7Pdu(3, 0x13, 12));
  Bytes in(12, 0);
  const JobNr recv = Submit(6, kFuncData, kSubFuncDataReceive, in.data(), 12);
  ASSERT_TRUE(WaitFinished(recv, r));
  EXPECT_EQ(r.State, kJobDone);
  EXPECT_EQ(in[4], 0x13);
}

TEST_F(Z7OrozadTest, TheAdapterGoneEndsEveryJobAndClearsTheCounts) {
  struct Case {
    std::int32_t index;
    trl::Result err;
    bool dialUpCleared;
  };
  for (const Case c : {Case{-2, trl::TRL_ERR_LINE_REMOVED, true},
                       Case{-1, trl::TRL40_ERROR_ADAPTER_REMOVED, false}}) {
    SCOPED_TRACE(c.index);
    m_Below->SetResult("DialUp", kPending);
    const JobNr dial = Submit(0, kFuncDialUp, 0);
    ASSERT_TRUE(m_Below->Log().WaitForCount("DialUp", 1, 5s));
    ASSERT_TRUE(WaitStarted(dial));
    Locked([&] { return m_L5->m_DialUp = 3, m_L5->m_DialUpTry = 3; });
    Connected(6);
    m_Below->SetResult("Disconnect", kPending);
    const JobNr disc = Submit(6, kFuncDisconnect, 0);
    ASSERT_TRUE(m_Below->Log().WaitForCount("Disconnect", 1, 5s));
    Raise(c.index, eClosedError);
    JobResult r{};
    ASSERT_TRUE(WaitFinished(dial, r));
    EXPECT_EQ(r.State, kJobFailed);
    EXPECT_EQ(r.ErrCode, c.err);
    ASSERT_TRUE(WaitFinished(disc, r));
    EXPECT_EQ(r.State, kJobDone);
    EXPECT_EQ(Locked([&] { return m_L5->m_DialUp; }), c.dialUpCleared ? 0 : 3);
    EXPECT_EQ(Locked([&] { return m_L5->m_L2FuncBusy + m_L5->m_Connect[6] + m_L5->m_ConnectTry[6]; }), 0);
    // The open requests went with the jobs: nothing is left to time out.
    EXPECT_TRUE(WaitUntil([&] { return !m_L5->RequestsOpen(); }));
    Locked([&] { return m_L5->m_DialUp = 0, m_L5->m_DialUpTry = 0; });
    m_Below->Log().Clear();
    g_Finished.jobs.clear();
  }
}

// --- device functions -----------------------------------------------------------------

// Each result block decoded into its job; the counts never go below zero.
TEST_F(Z7OrozadTest, EveryDeviceFunctionResultBlockIsDecoded) {
  struct Case {
    const char* name;
    std::int32_t func;
    const char* op;
    Bytes block;
    std::int32_t event;
    std::int32_t jobState;
    trl::Result err;
    Bytes want;  // the job's area afterwards (first bytes)
    std::int32_t answerLength;
  };
  Bytes life(136, 0x30);
  life[0] = 5;
  life[1] = 0;
  const Case cases[] = {
      {"dial-up failed", kFuncDialUp, "DialUp", {1, 0, 0x05, 0, 0xF2, 0xFF}, eFuncError,
       kJobFailed, 0xFFF20005, {}, 0},
      {"dial-up ok", kFuncDialUp, "DialUp", {1, 0, 0, 0, 0, 0}, eFuncOK, kJobDone, 0, {}, 0},
      {"init failed", kFuncInitAdapter, "InitAdapter", {3, 0, 1, 0, 0xF3, 0xFF}, eFuncError,
       kJobFailed, 0xFFF30001, {}, 0},
      {"lifelist", kFuncLifeList, "GetLifeList", life, eFuncOK, kJobDone, 0,
       Bytes(life.begin(), life.begin() + 10), 0},
      {"lifelist failed", kFuncLifeList, "GetLifeList", {5, 0, 1, 0, 0, 0}, eFuncError,
       kJobFailed, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x10}, 0},
      {"direct plc", kFuncDirectPLC, "GetDirectPLC", {6, 0, 0, 0, 0, 0, 3, 0, 0}, eFuncOK,
       kJobDone, 0, {6, 0, 0, 0, 0, 0, 3, 0, 0}, 0},
      {"bus paras", kFuncBusParas, "GetBusParas", {7, 0, 0, 0, 0, 0, 0x7E, 0}, eFuncOK, kJobDone,
       0, {7, 0, 0, 0, 0, 0, 0x7E, 0}, 0},
      {"slave diagnosis", kFuncSlaveDiagnosis, "ReadSlaveDiagnosis",
       {8, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, eFuncOK, kJobDone, 0,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 14},
      {"set slave address", kFuncSetSlaveAddress, "SetSlaveAddress", {9, 0, 0, 0, 0, 0},
       eFuncOK, kJobDone, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_Below->SetResult(c.op, kPending);
    m_Below->Log().Clear();
    Bytes area(256, 0);
    const JobNr nr = Submit(0, c.func, 0, area.data(), static_cast<std::int32_t>(area.size()));
    ASSERT_TRUE(m_Below->Log().WaitForCount(c.op, 1, 5s));
    // Busy from the moment the call below returned pending.
    EXPECT_TRUE(WaitUntil([&] { return Locked([&] { return m_L5->m_L2FuncBusy; }) == 1; }));
    EXPECT_EQ(Raise(-1, c.event, c.block), 0u);
    JobResult r{};
    ASSERT_TRUE(WaitFinished(nr, r));
    EXPECT_EQ(r.State, c.jobState);
    EXPECT_EQ(r.ErrCode, c.err);
    EXPECT_EQ(Bytes(area.begin(), area.begin() + static_cast<std::ptrdiff_t>(c.want.size())), c.want);
    if (c.answerLength != 0) {
      EXPECT_EQ(m_L5->JobQueue(0)->Snapshot(JobNrSlot(nr)).AnswerLength, c.answerLength);
    }
    EXPECT_EQ(Locked([&] { return m_L5->m_L2FuncBusy; }), 0);
    EXPECT_GE(Locked([&] { return std::min(m_L5->m_DialUp, m_L5->m_InitAdapter); }), 0);
    m_Below->ClearResult(c.op);
  }
  EXPECT_EQ(Locked([&] { return m_L5->m_DialUp; }), 1);
  EXPECT_EQ(Locked([&] { return m_L5->m_InitAdapter; }), 0);
}

// Only one device function is handed down at a time; the second starts
// once the first has been answered.
TEST_F(Z7OrozadTest, DeviceFunctionsAreSerialised) {
  m_Below->SetResult("GetDirectPLC", kPending);
  m_Below->SetResult("GetBusParas", kPending);
  Bytes a(16, 0), b(64, 0);
  const JobNr first = Submit(0, kFuncDirectPLC, 0, a.data(), 16);
  const JobNr second = Submit(0, kFuncBusParas, 0, b.data(), 64);
  ASSERT_TRUE(m_Below->Log().WaitForCount("GetDirectPLC", 1, 5s));
  for (int i = 0; i < 5; ++i) Tick();
  EXPECT_EQ(m_Below->Log().Count("GetBusParas"), 0u);
  Raise(-1, eFuncOK, Bytes{6, 0, 0, 0, 0, 0, 1, 0, 0});
  ASSERT_TRUE(m_Below->Log().WaitForCount("GetBusParas", 1, 5s));
  // The finished first job is never handed down again.
  EXPECT_EQ(m_Below->Log().Count("GetDirectPLC"), 1u);
  Raise(-1, eFuncOK, Bytes{7, 0, 0, 0, 0, 0, 1});
  JobResult r{};
  ASSERT_TRUE(WaitFinished(first, r));
  ASSERT_TRUE(WaitFinished(second, r));
  EXPECT_EQ(r.State, kJobDone);
}

TEST_F(Z7OrozadTest, ALifeListRefusedBelowMarksEveryStationAndTheErrorWord) {
  m_Below->SetResult("GetLifeList", trl::TRL_ERR_L2_FDL);
  Bytes area(136, 0);
  const JobNr nr = Submit(0, kFuncLifeList, 0, area.data(), 136);
  JobResult r{};
  ASSERT_TRUE(WaitFinished(nr, r));
  EXPECT_EQ(r.State, kJobFailed);
  EXPECT_EQ(r.ErrCode, trl::TRL_ERR_L2_FDL);
  EXPECT_EQ(area[2], 0x11);
  EXPECT_EQ(Bytes(area.begin() + 8, area.end()), Bytes(128, 0x10));
}

// A direct TCP/IP device has no bus: the three bus functions answer locally.
TEST_F(Z7OrozadTest, ADirectTcpipDeviceAnswersTheBusFunctionsItself) {
  Destroy();
  Build(1);
  struct Case {
    std::int32_t func;
    Bytes want;
  };
  const Case cases[] = {
      {kFuncDirectPLC, {0x08, 0x00, 0x11, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00}},
      {kFuncBusParas, {0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7E, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00,
                       0x00, 0x02, 0x00, 0xFF, 0x00, 0x9F, 0x01, 0x00, 0x00, 0x0C, 0x00, 0x14, 0x00,
                       0x90, 0x01, 0x00, 0x86, 0x00, 0x00, 0x05, 0x01, 0x00, 0x00, 0x00}},
      {kFuncLifeList, [] {
         Bytes b(136, 0x10);
         const Bytes head = {0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7E};
         std::copy(head.begin(), head.end(), b.begin());
         return b;
       }()},
  };
  for (const Case& c : cases) {
    Bytes area(200, 0xCC);
    const JobNr nr = Submit(0, c.func, 0, area.data(), 200);
    JobResult r{};
    ASSERT_TRUE(WaitFinished(nr, r));
    EXPECT_EQ(r.State, kJobDone);
    EXPECT_EQ(Bytes(area.begin(), area.begin() + static_cast<std::ptrdiff_t>(c.want.size())), c.want);
    EXPECT_EQ(area[c.want.size()], 0xCC);
  }
  EXPECT_EQ(m_Below->Log().Count("GetDirectPLC") + m_Below->Log().Count("GetBusParas") +
                m_Below->Log().Count("GetLifeList"),
            0u);
}

// An SRD answer lands in the job's answer area; positions that point
// outside the job's data are refused.
TEST_F(Z7OrozadTest, AnSrdAnswerFillsTheAnswerAreaWithinBounds) {
  struct Case {
    const char* name;
    std::uint16_t areaAt;
    std::uint8_t pos;
    std::uint16_t size;
    std::int32_t want;
  };
  const Case cases[] = {{"fits", 8, 6, 32, 4},
                        {"area too small", 8, 6, 8, 2},
                        {"area outside the data", 60, 6, 32, 0},
                        {"answer runs past the data", 8, 6, 200, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes area(24, 0);
    area[4] = static_cast<std::uint8_t>(c.areaAt);
    if (c.areaAt + 5 <= 24) {
      area[c.areaAt] = c.pos;
      area[c.areaAt + 2] = static_cast<std::uint8_t>(c.size);
    }
    m_Below->SetResult("FuncSRD", 0);
    m_Below->Log().Clear();
    const JobNr nr = Submit(1, kFuncFdl, kSubFuncFdlSRD, area.data(), 24, -5000, 17);
    ASSERT_TRUE(m_Below->Log().WaitForCount("FuncSRD", 1, 5s));
    // An answer from another station does not match.
    Raise(1, eFuncOK, Bytes{12, 0, 0, 0, 0, 0, 0, 0, 18, 0x5A, 1, 2, 3, 4});
    EXPECT_FALSE(IsFinished(nr));
    Raise(1, eFuncOK, Bytes{12, 0, 0, 0, 0, 0, 0, 0, 17, 0x5A, 1, 2, 3, 4});
    JobResult r{};
    ASSERT_TRUE(WaitFinished(nr, r));
    EXPECT_EQ(r.State, kJobDone);
    EXPECT_EQ(m_L5->JobQueue(0)->Snapshot(JobNrSlot(nr)).AnswerLength, c.want);
    if (c.want > 0) {
      EXPECT_EQ(area[c.areaAt + 4], 0x5A);
      EXPECT_EQ(area[c.areaAt + c.pos], 1);
    }
  }
}

// Lengths from below that are negative or shorter than a block are refused.
TEST_F(Z7OrozadTest, HostileLengthsFromBelowAreRefused) {
  Connected(1);
  Bytes data(16, 1);
  EXPECT_EQ(m_L5->CallBack(1, eReadOK, data.data(), -5), 0u);
  EXPECT_EQ(m_L5->CallBack(1, eReadOK, nullptr, 5), 0u);
  EXPECT_EQ(m_L5->BufferedAnswers(1), 0);
  EXPECT_EQ(m_L5->CallBack(1, eReadL4OK, data.data(), -1), 0u);
  EXPECT_EQ(m_L5->CallBack(1, eTSAPReq, data.data(), 16), 0u);  // too short for the TSAPs
  EXPECT_EQ(data, Bytes(16, 1));
  EXPECT_EQ(m_L5->CallBack(40, eReadOK, data.data(), 4), 0u);
  EXPECT_EQ(m_L5->CallBack(40, eConnectOK, nullptr, 0), 0u);
  m_Below->SetResult("DialUp", kPending);
  const JobNr dial = Submit(0, kFuncDialUp, 0);
  ASSERT_TRUE(m_Below->Log().WaitForCount("DialUp", 1, 5s));
  EXPECT_EQ(m_L5->FuncResult(-1, eFuncError, data.data(), 3), 0u);
  EXPECT_EQ(m_L5->FuncResult(-1, eFuncError, data.data(), -3), 0u);
  EXPECT_FALSE(IsFinished(dial));
  EXPECT_EQ(Locked([&] { return m_L5->m_DialUp; }), 0);
}

TEST_F(Z7OrozadTest, TheTsapAndRoutingRequestsAreAnswered) {
  const std::uint8_t local[2] = {0x10, 0x02};
  const std::uint8_t remote[3] = {0x03, 0x02, 0x01};
  const std::uint8_t block[4] = {3, 0xA, 0xB, 0xC};
  m_L5->SetConnParas4Index(2, 2, 0, 1, 2, local, 3, remote, block, 0, 0);
  Bytes tsaps(40, 0xFF);
  m_L5->CallBack(2, eTSAPReq, tsaps.data(), 40);
  TsapPairBlock t{};
  std::memcpy(&t, tsaps.data(), sizeof t);
  EXPECT_EQ(t.localTsapLength, 2u);
  EXPECT_EQ(t.remoteTsap[2], 0x01);
  Bytes routing(33, 0);
  m_L5->CallBack(2, eFuncReq, routing.data(), 33);
  EXPECT_EQ(Bytes(routing.begin(), routing.begin() + 5), (Bytes{3, 0xA, 0xB, 0xC, 0}));
}

std::atomic<std::uint32_t> g_ProgressValue{0};
std::atomic<JobNr> g_ProgressWParam{0};
void PLATFORM_STDCALL OnProgress(std::uint32_t value, JobNr wParam, JobRecord*) {
  g_ProgressValue = value;
  g_ProgressWParam = wParam;
}

TEST_F(Z7OrozadTest, ProgressReachesTheIndexsProgressNotification) {
  EXPECT_EQ(m_L5->Progress(1, 5, 7), 0);
  ASSERT_EQ(m_L5->SetProgressNotification(1, JobNotification{nullptr, 0, 0, 0, nullptr, &OnProgress}), 0u);
  EXPECT_EQ(m_L5->Progress(1, 5, 7), 1);
  EXPECT_EQ(g_ProgressValue.load(), 7u);
  EXPECT_EQ(g_ProgressWParam.load(), 5);
  EXPECT_EQ(m_L5->Progress(40, 5, 7), 0);
}

// --- time-outs and close -------------------------------------------------------------

TEST_F(Z7OrozadTest, PendingJobsTimeOutAndCountersStayAtZero) {
  m_Below->SetResult("DialUp", kPending);
  m_Below->SetResult("InitAdapter", kPending);
  const JobNr dial = Submit(0, kFuncDialUp, 0, nullptr, 0, -1000);
  ASSERT_TRUE(m_Below->Log().WaitForCount("DialUp", 1, 5s));
  m_Clock.AdvanceMs(2000);
  Tick();
  JobResult r{};
  ASSERT_TRUE(WaitFinished(dial, r));
  EXPECT_EQ(r.ErrCode, trl::TRL40_TIMEOUT);
  const JobNr init = Submit(0, kFuncInitAdapter, 0, nullptr, 0, -1000);
  ASSERT_TRUE(m_Below->Log().WaitForCount("InitAdapter", 1, 5s));
  m_Clock.AdvanceMs(2000);
  Tick();
  ASSERT_TRUE(WaitFinished(init, r));
  // A late failure answer of the dial-up leaves the count at zero.
  Raise(-1, eFuncError, Bytes{1, 0, 0, 0, 0xF2, 0xFF});
  Raise(-1, eFuncError, Bytes{3, 0, 0, 0, 0xF2, 0xFF});
  EXPECT_EQ(Locked([&] {
              return std::min({m_L5->m_DialUp, m_L5->m_DialUpTry, m_L5->m_InitAdapter,
                               m_L5->m_InitAdapterTry, m_L5->m_L2FuncBusy});
            }),
            0);
}

// The lower layer's thread keeps answering while the stack closes: no
// crash, no race (run under the sanitizers).
TEST_F(Z7OrozadTest, ACloseRacesWithAnswersFromBelow) {
  Connected(0);
  Bytes in(16, 0);
  for (int i = 0; i < 4; ++i) Submit(0, kFuncData, kSubFuncDataReceive, in.data(), 16);
  m_Below->Start();
  for (int i = 0; i < 300; ++i) {
    m_Below->RaiseFromThread(Event{0, i % 7 == 0 ? eConnectOK : eReadOK, S7Pdu(3, static_cast<std::uint16_t>(i))});
  }
  m_Below->RaiseFromThread(Event{0, eClosedOK, {}});
  EXPECT_EQ(m_L5->Close(), 0u);
  EXPECT_FALSE(m_L5->JobThreadActive());
  m_Below->Stop();
}

}  // namespace

// The event line of every frame from below is written only for a device
// whose layer-5 trace class is on; for any other nothing is formatted.
TEST_F(Z7OrozadTest, TheEventLineFollowsTheDevicesTraceClass) {
  struct Case {
    const char* label;
    std::uint32_t devices;
    std::uint32_t modules;
    std::uint32_t levels;
    bool written;
  };
  const std::uint32_t all = 0xFFFFFFFF;
  const std::uint32_t thisDevice = 1u << (kDev % 32);
  for (const Case& c :
       {Case{"all on", all, all, all, true}, Case{"only this device", thisDevice, all, all, true},
        Case{"other devices", all & ~thisDevice, all, all, false},
        Case{"no module", all, 0, all, false}, Case{"no level", all, all, 0, false}}) {
    // The trace library is swapped only while no layer-5 thread runs.
    Destroy();
    m_Trace.reset();
    m_Trace = std::make_unique<testkit::TraceCapture>(c.devices, c.modules, c.levels);
    ASSERT_TRUE(m_Trace->On()) << c.label;
    Build(3);
    EXPECT_EQ(m_L5->CallBack(40, eConnectOK, nullptr, 0), 0u) << c.label;
    const std::vector<std::string> lines = m_Trace->Lines();
    const bool found = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l == "L5_Z7Orozad CallBack: eConnectOK for Index 40 on Dev 9";
    });
    EXPECT_EQ(found, c.written) << c.label;
  }
}
