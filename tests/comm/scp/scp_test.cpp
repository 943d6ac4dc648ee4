// The SCP front end over a scripted layer 5: request blocks turning into
// jobs, answers shaped by the job callback, the receive with its waits and
// partial copies, window notification and hostile request blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/device_table.h"
#include "comm/framework/pass_scope.h"
#include "comm/scp/scp_answers.h"
#include "comm/scp/scp_device.h"
#include "comm/scp/scp_device_block.h"
#include "comm/scp/scp_requests.h"
#include "platform/messages.h"
#include "platform/module.h"
#include "platform/semaphore.h"
#include "tests/comm/scp/scp_fixture.h"
#include "tests/support/trace_capture.h"

using namespace comm;

namespace {

using namespace scptest;
using namespace scp;

class ScpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::ResetOpenEvent(kDev);
    base::SetOpenFailed(kDev, false);
    l5_ = new ScriptedLayer5(static_cast<std::int32_t>(kDev));
    l5_->m_DevTimeout = 2000;
    l5_->m_DevNotification.CB = &TRL_SCP_Callback;
    base::SetDeviceStack(kDev, l5_);
    l5_->Open();
    base::SetOpenEvent(kDev);
    block_ = OpenBlock();
    ASSERT_NE(block_, nullptr);
  }
  void TearDown() override {
    FreeBlock(kDev);
    // A test that closed the device has left no stack.
    if (base::DeviceStack(kDev) == l5_) {
      l5_->Shutdown();
      delete base::TakeDeviceStack(kDev);
    }
  }

  std::int32_t Send(const Req& r, std::uint32_t sub = 0) {
    return TRL_SCP_Send(kDev | sub << 8, r.length, r.b);
  }
  // The job of the last request sent on the sub-handle.
  ScriptedLayer5::Started Last(std::int32_t sub = 0) {
    ScriptedLayer5::Started s{};
    EXPECT_TRUE(l5_->FindJob(block_->RequestCounter + sub, s));
    return s;
  }
  // Calls the callback as layer 5 would for this job, with its outcome.
  void Finish(const ScriptedLayer5::Started& s, trl::Result err, std::int32_t answerLength = 0) {
    JobRecord job = s.job;
    job.ErrCode = err;
    job.AnswerLength = answerLength;
    TRL_SCP_Callback(job.ConnNr, s.jobNr, &job);
  }
  struct Answer {
    std::int32_t result;
    std::uint16_t length;
    std::vector<std::uint8_t> b;
    std::uint16_t Get(std::size_t at) const { return Get16(b.data(), at); }
  };
  Answer Receive(std::uint16_t room = kBufferSize, std::uint32_t sub = 0,
                 std::uint16_t timeout = 5) {
    Answer a{0, 0, std::vector<std::uint8_t>(kBufferSize, 0)};
    a.result = TRL_SCP_Receive(kDev | sub << 8, timeout, &a.length, room, a.b.data());
    return a;
  }
  std::int32_t FreeBuffers(std::int32_t sub = 0) {
    std::lock_guard<std::mutex> lk(block_->BlockLock);
    std::int32_t n = 0;
    for (std::int32_t s : block_->Areas[sub].BufferState) n += s == kBufFree;
    return n;
  }
  // Opens a connection and connects it; answers conn_id.
  std::uint16_t Connected(std::uint8_t station = 2) {
    EXPECT_EQ(Send(S7(kL4OpenReq, 0)), 0);
    const Answer open = Receive();
    const std::uint16_t id = open.Get(off::kConnId);
    Req c = S7(kL4ConnectReq, id);
    c.Data(ConnectData(station, 0x02));
    EXPECT_EQ(Send(c), 0);
    Finish(Last(), 0);
    EXPECT_EQ(Receive().Get(off::kResponse), 1);
    return id;
  }

  testkit::DeviceTableScope table_;
  ScriptedLayer5* l5_ = nullptr;
  ScpDeviceBlock* block_ = nullptr;
};

// Tests that read the trace: the trace library is loaded before layer 5's
// thread starts and unloaded after it has stopped, as the DLL does, so that
// no thread traces while it comes or goes.
class ScpTraceTest : public ScpTest {
 protected:
  void SetUp() override {
    trace_.emplace();
    ScpTest::SetUp();
  }
  void TearDown() override {
    ScpTest::TearDown();
    trace_.reset();
  }
  testkit::TraceCapture& Trace() { return *trace_; }

 private:
  std::optional<testkit::TraceCapture> trace_;
};

// --- requests into jobs ------------------------------------------------------

struct GoldenJob {
  const char* name;
  Req req;
  std::int32_t func, subFunc;
  std::uint32_t connNr;  // device 3 added
  // Effective: the 5,000 ms floor for the slow ones, else the base (the
  // device time-out of 2,000 ms for device-wide jobs, 30,000 per index).
  std::int32_t timeout;
  // The jobs answered into the data part (the bus functions, SRD, receive,
  // data-set read) get the whole part as room.
  std::int32_t length;
  std::int32_t queue;
};

TEST_F(ScpTest, EveryServiceOfTheDispatchTableBecomesItsJob) {
  const std::uint16_t id = Connected(9);  // conn index 0 at station 9, rack 0 slot 2
  const std::uint32_t conn = MakeConnNr(kDev, 9, 0, 2, 0);
  std::vector<GoldenJob> table = {
      {"SRD", Fdl(kFdlSrd).Byte(off::kRemoteStation, 0x85).Set(off::kOffset2, 200)
                  .Set(off::kRoom2, 50).Data(std::vector<std::uint8_t>(20, 1)),
       12, 3, MakeConnNr(kDev, 5, 0, 0, 3), 30000, kDataSize, 0},
      {"bus paras 11", Fdl(kFdlBusParas), 9, 0, kDev, 5000, kDataSize, 0},
      {"bus paras 40", Fdl(kFdlBusParas2), 9, 0, kDev, 5000, kDataSize, 0},
      {"SAP on", Fdl(kFdlSapActivate).Byte(off::kRemoteSap, 33), 12, 11,
       MakeConnNr(kDev, 0, 0, 0, 5), 30000, 40, 0},
      {"SAP off", Fdl(kFdlSapDeactivate).Byte(off::kRemoteSap, 33), 12, 13,
       MakeConnNr(kDev, 0, 0, 0, 3), 30000, 0, 0},
      {"direct PLC", Fdl(kFdlDirectPlc), 8, 0, kDev, 2000, kDataSize, 0},
      {"lifelist 26", Fdl(kFdlLifeList), 7, 0, kDev, 5000, kDataSize, 0},
      {"lifelist 27", Fdl(kFdlLifeList2), 7, 0, kDev, 5000, kDataSize, 0},
      {"slave diagnosis", Req(kSubsystemDp, kDpSlaveDiagnosis).Byte(off::kSlaveAddress, 12)
                              .Set(off::kRoom1, 240),
       10, 0, MakeConnNr(kDev, 12), 2000, 240, 0},
      {"set slave address", Req(kSubsystemDp, kDpSetSlaveAddress).Byte(off::kSlaveAddress, 12),
       11, 0, MakeConnNr(kDev, 12), 2000, 9, 0},
      {"data", S7(kL4DataReq, id).Data(std::vector<std::uint8_t>(30, 7)), 24, 3, conn, 30000, 30,
       0},
      {"receive", S7(kL4ReceiveReq, id).Set(off::kRoom1, 100), 24, 4, conn, -1, 1024, 1},
      {"DS write", S7(kL4DataSetWrite, id).Data(std::vector<std::uint8_t>(10, 7)), 24, 1, conn,
       30000, 14, 0},
      {"DS read", S7(kL4DataSetRead, id).Set(off::kRoom1, 60), 24, 1, conn, 30000, kDataSize,
       0},
      {"disconnect", S7(kL4DisconnectReq, id), 23, kSubFuncDisconnectAll, conn, 30000, 0, 0},
  };
  for (const GoldenJob& g : table) {
    SCOPED_TRACE(g.name);
    ASSERT_EQ(Send(g.req), 0);
    const ScriptedLayer5::Started s = Last();
    EXPECT_EQ(s.job.Func, g.func);
    EXPECT_EQ(s.job.SubFunc, g.subFunc);
    EXPECT_EQ(s.job.ConnNr, g.connNr);
    EXPECT_EQ(s.job.Timeout, g.timeout);
    EXPECT_EQ(s.job.Length, g.length);
    EXPECT_EQ(JobNrQueue(s.jobNr), g.queue);
    EXPECT_EQ(s.job.UserVal & 3, 0);
  }
}

TEST_F(ScpTest, OpenAndConnectFillTheConnectionTable) {
  ASSERT_EQ(Send(S7(kL4OpenReq, 0)), 0);
  const Answer open = Receive();
  EXPECT_EQ(open.result, 0);
  EXPECT_EQ(open.length, kHeaderSize);
  EXPECT_EQ(open.Get(off::kResponse), 1);
  EXPECT_EQ(open.Get(off::kConnId), 1);
  EXPECT_EQ(block_->Areas[0].ConnTable[0],
            static_cast<std::int32_t>(MakeConnNr(kDev, 127, 7, 31, 0)));

  Req c = S7(kL4DataSetConnect, 1);
  std::vector<std::uint8_t> d = ConnectData(4, 1 * 32 + 3);
  d.resize(20, 0);
  d[15] = 3;  // a connection block of 3 bytes after TSAP 2
  c.Data(d);
  c.Set(off::kFillLength2, 6).Set(off::kOffset2, 140);
  c.length = 146;
  ASSERT_EQ(Send(c), 0);
  const ScriptedLayer5::Started s = Last();
  EXPECT_EQ(s.job.Func, kFuncConnect);
  EXPECT_EQ(s.job.ConnNr, MakeConnNr(kDev, 4, 1, 3, 0));
  EXPECT_EQ(s.job.Length, 20);
  // index, station, rack, slot, TSAP lengths, a connection block, part 2's length.
  EXPECT_EQ(l5_->lastParas, (std::vector<std::int32_t>{0, 4, 1, 3, 2, 2, 1, 6}));
}

TEST_F(ScpTest, SixtyFiveRequestsWithoutReceiveFindNoBuffer) {
  for (int i = 0; i < kBuffersPerArea; ++i) ASSERT_EQ(Send(Fdl(kFdlUnknownFunc01)), 0);
  EXPECT_EQ(Send(Fdl(kFdlUnknownFunc01)), kScpErrNoBuffer);
  EXPECT_EQ(Send(Fdl(kFdlUnknownFunc01), 1), 0);  // each sub-handle has its own
}

TEST_F(ScpTest, RefusalsFreeTheirBuffer) {
  struct Case {
    const char* name;
    Req req;
  };
  l5_->findResult = trl::TRL_ERR_NO_INDEX;
  l5_->allocResult = trl::TRL_ERR_NO_INDEX;
  const std::vector<Case> cases = {
      {"unknown FDL", Fdl(99)},
      {"unknown DP", Req(kSubsystemDp, 0x40)},
      {"unknown S7", S7(40)},
      {"unknown subsystem", Req(0x11, 0)},
      {"SRD without index", Fdl(kFdlSrd).Set(off::kOffset2, 100)},
      {"SAP on without index", Fdl(kFdlSapActivate)},
      {"SAP off without index", Fdl(kFdlSapDeactivate)},
      {"data on a connection never opened", S7(kL4DataReq, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Send(c.req), kScpErrRefused);
    EXPECT_EQ(FreeBuffers(), kBuffersPerArea);
  }
  l5_->nextIndex = kMaxIndexCount;
  EXPECT_EQ(Send(S7(kL4OpenReq, 0)), kScpErrRefused);
  EXPECT_EQ(FreeBuffers(), kBuffersPerArea);
}

TEST_F(ScpTest, DataSetRequestsAreRefusedOnAPacedDevice) {
  const std::uint16_t id = Connected();
  block_->SendSpacing = 22;
  EXPECT_EQ(Send(S7(kL4DataSetWrite, id).Data({1, 2})), kScpErrRefused);
  EXPECT_EQ(Send(S7(kL4DataSetRead, id)), kScpErrRefused);
}

TEST_F(ScpTest, PacingKeepsTheSpacingBetweenDataSends) {
  // Only a paced device's block gets the pulse timer that paced sends wait on.
  EXPECT_EQ(block_->TimerId, 0u);
  FreeBlock(kDev);
  block_ = CreateBlock(kDev);
  ASSERT_NE(block_, nullptr);
  block_->SendSpacing = 30;
  PrepareBlock(kDev, *block_);
  block_->UseCount = 1;
  EXPECT_NE(block_->TimerId, 0u);
  const std::uint16_t id = Connected();
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(Send(S7(kL4DataReq, id).Data({0x32, 1})), 0);
  ASSERT_EQ(Send(S7(kL4DataReq, id).Data({0x32, 1})), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(29));
}

TEST_F(ScpTest, AJobTheKernelRefusesFreesItsBuffer) {
  // Without a stack in the table AddJob fails: no answer would ever come.
  l5_->Shutdown();
  delete base::TakeDeviceStack(kDev);
  l5_ = new ScriptedLayer5(static_cast<std::int32_t>(kDev));
  EXPECT_EQ(Send(Fdl(kFdlDirectPlc)), kScpErrRefused);
  EXPECT_EQ(FreeBuffers(), kBuffersPerArea);
  base::SetDeviceStack(kDev, l5_);
}

TEST_F(ScpTest, SubHandlesFromFourAndSlotsWithoutBlockAreRefused) {
  EXPECT_EQ(Send(Fdl(kFdlUnknownFunc01), 4), kScpErrNoDeviceBlock);
  std::uint16_t len = 0;
  std::uint8_t buf[kBufferSize];
  EXPECT_EQ(TRL_SCP_Receive(kDev | 4 << 8, 0, &len, sizeof buf, buf), kScpErrNoDeviceBlock);
  EXPECT_EQ(TRL_SCP_SetHWndMsg(kDev | 7 << 8, nullptr, 1), kScpErrNoDeviceBlock);
  EXPECT_EQ(TRL_SCP_Send(kDev + 1, 80, buf), kScpErrNoDeviceBlock);
  EXPECT_EQ(TRL_SCP_SetHWndMsg(kDev + 1, nullptr, 1), kScpErrNoDeviceBlock);
}

// --- answers -------------------------------------------------------------------

TEST_F(ScpTest, LifeListAnswers) {
  struct Case {
    trl::Result err;
    std::uint32_t error;
    std::uint16_t response;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{trl::TRL40_TIMEOUT, 0, 17}, Case{0, 0x1234, 0x1234}}) {
    ASSERT_EQ(Send(Fdl(kFdlLifeList)), 0);
    const ScriptedLayer5::Started s = Last();
    auto* d = static_cast<std::uint8_t*>(s.job.Data);
    bytes::StoreLE32(d + 2, c.error);
    d[6] = 2;
    for (int i = 0; i < 127; ++i) d[8 + i] = static_cast<std::uint8_t>(i & 0x30);
    Finish(s, c.err);
    const Answer a = Receive();
    EXPECT_EQ(a.Get(off::kResponse), c.response);
    EXPECT_EQ(a.Get(off::kFdlStatus), c.response);
    EXPECT_EQ(a.Get(off::kFillLength1), 127);
    EXPECT_EQ(a.length, 80 + 127);
    EXPECT_EQ(a.b[off::kOpcode], 1);
    EXPECT_EQ(a.b[kHeaderSize + 0x31], 0x30);
    EXPECT_EQ(a.b[off::kLocalStation], c.response == 0 ? 2 : 0);
  }
}

TEST_F(ScpTest, ConnectAnswers) {
  ASSERT_EQ(Send(S7(kL4OpenReq, 0)), 0);
  Receive();
  // A connect that cannot be made (refused by the peer, no address, no
  // entry for the station) is a refusal, only a time-out answers 16.
  for (auto [err, response] : {std::pair<trl::Result, std::uint16_t>{0, 1},
                               {trl::TRL40_DISCONNECT_REQUEST, 22},
                               {trl::TRL_ERR_CONNECT_FAILED, 22},
                               {trl::TRL_ERR_BAD_PARAM, 22},
                               {trl::TRL_ERR_NO_INDEX, 22},
                               {trl::TRL40_TIMEOUT, 16}}) {
    ASSERT_EQ(Send(S7(kL4ConnectReq, 1).Data(ConnectData(2, 2))), 0);
    Finish(Last(), err);
    const Answer a = Receive();
    EXPECT_EQ(a.Get(off::kResponse), response);
    EXPECT_EQ(a.length, 80 + 14);
  }
}

TEST_F(ScpTest, SrdAnswersCarryTheLayerTwoStatus) {
  for (auto [err, response] : {std::pair<trl::Result, std::uint16_t>{0, 8},
                               {trl::MakeDirectL2Error(0x03), 3},
                               {trl::TRL40_FUNC_NOT_IMPLEMENTED, 21},
                               {trl::TRL40_TIMEOUT, 21}}) {
    ASSERT_EQ(Send(Fdl(kFdlSrd).Set(off::kOffset2, 100).Set(off::kRoom2, 20)), 0);
    // The stack's answer: the peer's status 0 and two reply bytes in the area.
    const ScriptedLayer5::Started s = Last();
    std::uint8_t* area = static_cast<std::uint8_t*>(s.job.Data) + 100 - kHeaderSize;
    area[1] = 2, area[4] = 0, area[9] = 0x71, area[10] = 0x72;
    Finish(s, err, 2);
    const Answer a = Receive();
    EXPECT_EQ(a.Get(off::kResponse), response);
    EXPECT_EQ(a.Get(off::kFdlStatus), response);
    if (err == 0) {
      EXPECT_EQ(a.Get(off::kFillLength2), 11);  // reply tag 9 + 2 reply bytes
      EXPECT_EQ(a.b[off::kReceiveLength], 2);
      EXPECT_EQ(a.length, 100 + 11);
      EXPECT_EQ(a.b[110], 0x72);
    }
  }
}

// A success whose reply area no answer wrote, beyond the caller's block in a
// buffer that an earlier request filled: nothing of that request comes back,
// and the answer claims no reply data.
TEST_F(ScpTest, AnSrdAnswerNeverCarriesBytesNobodyWrote) {
  std::vector<std::uint8_t> dirty(kBufferSize, 0xEE);
  std::memcpy(dirty.data(), Fdl(kFdlUnknownFunc01).b, kHeaderSize);
  dirty[304] = 0;  // a status byte that would read as "with data"
  ASSERT_EQ(TRL_SCP_Send(kDev, kBufferSize, dirty.data()), 0);
  ASSERT_EQ(Receive().length, kBufferSize);  // frees the buffer for the next request

  Req srd = Fdl(kFdlSrd).Set(off::kOffset2, 300).Set(off::kRoom2, 40);
  ASSERT_EQ(Send(srd.Byte(off::kReceiveLength, 20)), 0);
  Finish(Last(), 0);
  const Answer a = Receive();
  EXPECT_EQ(a.Get(off::kResponse), 10);
  EXPECT_EQ(a.Get(off::kFillLength2), 9);
  EXPECT_EQ(a.b[off::kReceiveLength], 0);
  EXPECT_EQ(a.length, 300 + 9);
  EXPECT_EQ(std::count(a.b.begin() + kHeaderSize, a.b.begin() + a.length, 0xEE), 0);
}

TEST_F(ScpTest, DisconnectAnswersAPendingAwaitCloseFirst) {
  const std::uint16_t id = Connected();
  ASSERT_EQ(Send(S7(kL4AwaitCloseReq, id)), 0);
  ASSERT_EQ(Send(S7(kL4DisconnectReq, id)), 0);
  Finish(Last(), 0);
  const Answer first = Receive();
  EXPECT_EQ(first.b[off::kOpcode], kL4AwaitCloseReq);
  EXPECT_EQ(first.Get(off::kResponse), 7);
  const Answer second = Receive();
  EXPECT_EQ(second.b[off::kOpcode], kL4DisconnectReq);
  EXPECT_EQ(second.Get(off::kResponse), 7);
  EXPECT_EQ(l5_->lastParas[1], -1);  // the connection's parameters are freed
}

TEST_F(ScpTest, ReceiveFailuresAfterAndWithoutClose) {
  const std::uint16_t id = Connected();
  struct Case {
    trl::Result err;
    std::uint16_t open, afterClose;
  };
  for (const Case& c : {Case{trl::TRL40_DISCONNECT_REQUEST, 14, 7},
                        Case{trl::TRL40_NOT_CONNECTED, 6, 7}, Case{trl::TRL40_TIMEOUT, 16, 16},
                        Case{trl::TRL40_ERROR_ADAPTER_REMOVED, 14, 14}}) {
    for (bool closed : {false, true}) {
      block_->Areas[0].LastWasClose = closed ? 1 : 0;
      ASSERT_EQ(Send(S7(kL4ReceiveReq, id).Set(off::kRoom1, 100 + closed)), 0);
      Finish(Last(), c.err);
      const Answer a = Receive();
      EXPECT_EQ(a.Get(off::kResponse), closed ? c.afterClose : c.open);
      EXPECT_EQ(a.length, kHeaderSize);
    }
  }
}

// The last close meets a receive waiting on the handle and a send in a
// loop: both end with the error of a closed handle, the waiter at once, and
// the block goes only after both have left it.
TEST_F(ScpTest, CloseWakesTheWaitingReceiverAndStopsTheSender) {
  l5_->finishAdapterJobs = true;
  const auto start = std::chrono::steady_clock::now();
  const auto bounded = [](const auto& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    return done();
  };
  std::future<std::int32_t> receiver = std::async(std::launch::async, [] {
    std::uint16_t length = 1;
    std::vector<std::uint8_t> b(kBufferSize, 0);
    // The longest wait there is (60 s).
    return TRL_SCP_Receive(kDev, 0xFFFF, &length, kBufferSize, b.data());
  });
  ASSERT_TRUE(bounded([] { return BlockHolds(kDev) >= 1; }));
  // A sender on the second sub-handle, fetching its own answers.
  std::atomic<int> sends{0};
  std::future<std::int32_t> sender = std::async(std::launch::async, [&sends] {
    const Req r = S7(kL4OpenReq, 0);
    const std::uint32_t handle = kDev | 1u << 8;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::int32_t last = 0;
    while (last != kScpErrNoDeviceBlock && std::chrono::steady_clock::now() < until) {
      last = TRL_SCP_Send(handle, r.length, r.b);
      ++sends;
      std::uint16_t length = 0;
      std::vector<std::uint8_t> b(kBufferSize, 0);
      TRL_SCP_Receive(handle, 0, &length, kBufferSize, b.data());
    }
    return last;
  });
  ASSERT_TRUE(bounded([&sends] { return sends >= 3; }));
  EXPECT_EQ(TRL_SCP_close(kDev), 0u);
  block_ = nullptr;
  EXPECT_EQ(Block(kDev), nullptr);
  ASSERT_EQ(receiver.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(receiver.get(), kScpErrNoDeviceBlock);
  // Far below the receive's 60 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  ASSERT_EQ(sender.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(sender.get(), kScpErrNoDeviceBlock);
}

TEST_F(ScpTest, AReceivedAnswerLongerThanTheBufferIsRefused) {
  const std::uint16_t id = Connected();
  ASSERT_EQ(Send(S7(kL4ReceiveReq, id).Set(off::kRoom1, 200)), 0);
  Finish(Last(), 0, kDataSize + 1);
  const Answer a = Receive();
  EXPECT_EQ(a.Get(off::kResponse), 14);
  EXPECT_EQ(a.length, kHeaderSize);
}

TEST_F(ScpTest, DataSetWriteAndReadAnswers) {
  const std::uint16_t id = Connected();
  ASSERT_EQ(Send(S7(kL4DataSetWrite, id).Byte(36, 0x12).Byte(37, 0x34).Data({9, 8, 7})), 0);
  ScriptedLayer5::Started s = Last();
  auto* d = static_cast<std::uint8_t*>(s.job.Data);
  EXPECT_EQ(std::vector<std::uint8_t>(d, d + 7),
            (std::vector<std::uint8_t>{0x5F, 0x12, 0x34, 3, 9, 8, 7}));
  d[1] = 0xA1, d[2] = 0xA2, d[3] = 0xA3;
  Finish(s, trl::TRL40_TIMEOUT);
  Answer a = Receive();
  EXPECT_EQ(a.Get(off::kResponse), 48);
  EXPECT_EQ(a.b[38], 0xA1);
  EXPECT_EQ(a.b[40], 0xA3);

  ASSERT_EQ(Send(S7(kL4DataSetRead, id).Set(off::kRoom1, 60)), 0);
  s = Last();
  d = static_cast<std::uint8_t*>(s.job.Data);
  EXPECT_EQ(d[0], 0x5E);
  EXPECT_EQ(d[3], 60);
  d[3] = 2, d[4] = 0x55, d[5] = 0x66;
  Finish(s, 0, 6);  // the confirmation: header and two bytes
  a = Receive();
  EXPECT_EQ(a.Get(off::kResponse), 1);
  EXPECT_EQ(a.Get(off::kFillLength1), 2);
  EXPECT_EQ(a.b[kHeaderSize], 0x55);
  EXPECT_EQ(a.b[kHeaderSize + 1], 0x66);
}

// --- receive -------------------------------------------------------------------

TEST(ScpReceiveWait, TimeOutMapping) {
  std::uint8_t connect[kHeaderSize] = {};
  connect[off::kSubsystem] = kSubsystemS7;
  connect[off::kOpcode] = kL4ConnectReq;
  struct Case {
    std::uint16_t t;
    const void* buffer;
    std::uint16_t size;
    bool nc;
    std::uint32_t ms;
  };
  for (const Case& c : {Case{0xFFFF, nullptr, 0, false, 60000}, Case{120, nullptr, 0, false, 120000},
                        Case{1, nullptr, 0, true, 1000}, Case{0xFFFE, nullptr, 0, false, 65534000},
                        Case{0, connect, 80, false, 20000}, Case{0, connect, 79, false, 25},
                        Case{0, nullptr, 80, false, 25}, Case{0, nullptr, 0, true, 0}}) {
    EXPECT_EQ(ScpReceiveWaitMs(c.t, c.buffer, c.size, c.nc), c.ms) << c.t << " " << c.size;
  }
}

// The NC host: by its own file name, or as the 64-bit engineering host while
// the NC server runs beside it.
bool g_NcServerRunning = false;
std::vector<std::string> g_AskedFor;
bool FakeRunning(const char* exeName) {
  g_AskedFor.emplace_back(exeName);
  return g_NcServerRunning;
}

TEST(ScpNcHost, RecognisedByNameOrByTheServerBesideTheEngineeringHost) {
  struct Case {
    const char* exe;
    bool serverRunning;
    bool nc;
    bool asks;  // whether the process list is consulted
  };
  for (const Case& c : {Case{"C:\\Program Files\\NC\\ncdde.exe", false, true, false},
                        Case{"C:\\x\\NcDdeServer.EXE", false, true, false},
                        Case{"C:\\Eng\\r7eruzad64.exe", true, true, true},
                        Case{"C:\\Eng\\R7ERUZAD64.EXE", false, false, true},
                        Case{"C:\\Eng\\R7ERUZAD.EXE", true, false, false},
                        Case{"C:\\Other\\host.exe", true, false, false},
                        Case{"", true, false, false}}) {
    g_NcServerRunning = c.serverRunning;
    g_AskedFor.clear();
    EXPECT_EQ(IsNcHost(c.exe, &FakeRunning), c.nc) << c.exe;
    EXPECT_EQ(g_AskedFor, c.asks ? std::vector<std::string>{"NCDDE.EXE"} : std::vector<std::string>{})
        << c.exe;
  }
}

// Japanese Windows: the trail byte of "\x83\x4E" is 'N' and starts no
// "NCDDE"; the trail byte of "\x83\x72" ('r') starts no "R7ERUZAD64".
TEST(ScpNcHost, TrailBytesStartNoName) {
  if (platform::PathSeparator() != '\\') GTEST_SKIP() << "POSIX paths are bytes";
  platform::SetPathCodePage(932);
  g_NcServerRunning = true;
  EXPECT_FALSE(IsNcHost("C:\\x\\\x83\x4E" "CDDE.exe", &FakeRunning));
  EXPECT_FALSE(IsNcHost("C:\\x\\\x83\x6E" "cdde.exe", &FakeRunning));
  EXPECT_FALSE(IsNcHost("C:\\x\\\x83\x72" "7eruzad64.exe", &FakeRunning));
  EXPECT_TRUE(IsNcHost("C:\\x\\\x83\x4E" "NCDDE.exe", &FakeRunning));
  EXPECT_TRUE(IsNcHost("C:\\\x83\x4E\\r7eruzad64.exe", &FakeRunning));
  platform::SetPathCodePage(0);
}

TEST(ScpNcHost, TheProcessListIsSearchedAfterItsFirstEntryInAnyCase) {
  const std::vector<platform::ProcessEntry> list = {
      {0, 0, "NCDDE.EXE"},  // the idle process's place: never a match
      {4, 0, "System"},
      {812, 4, "ncdde.Exe"},
  };
  EXPECT_TRUE(ProcessListHas(list, "NCDDE.EXE"));
  EXPECT_TRUE(ProcessListHas(list, "system"));
  EXPECT_FALSE(ProcessListHas({list[0], list[1]}, "NCDDE.EXE"));
  EXPECT_FALSE(ProcessListHas(list, "NCDDE"));
  EXPECT_FALSE(ProcessListHas(list, nullptr));
  EXPECT_FALSE(ProcessListHas({}, "NCDDE.EXE"));
}

TEST_F(ScpTest, ReceiveWithoutAnswerReturnsEmptyAfterThePoll) {
  const auto t0 = std::chrono::steady_clock::now();
  const Answer a = Receive(kBufferSize, 0, 0);
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.length, 0);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(20));
}

TEST_F(ScpTest, ALongReceivedPacketIsHandedOutInPieces) {
  const std::uint16_t id = Connected();
  const Req rec = S7(kL4ReceiveReq, id).Set(off::kRoom1, 200);
  ASSERT_EQ(Send(rec), 0);
  const ScriptedLayer5::Started s = Last();
  auto* d = static_cast<std::uint8_t*>(s.job.Data);
  for (int i = 0; i < 600; ++i) d[i] = static_cast<std::uint8_t>(i / 200 + 1);
  Finish(s, 0, 600);
  // Another answer queued behind: the continuation must overtake it.
  ASSERT_EQ(Send(Fdl(kFdlUnknownFunc01)), 0);

  Answer a = Receive();
  EXPECT_EQ(a.length, 280);
  EXPECT_EQ(a.Get(off::kResponse), 1);
  EXPECT_EQ(a.Get(off::kFillLength1), 200);
  EXPECT_EQ(a.b[279], 1);

  for (std::uint8_t piece : {2, 3}) {
    ASSERT_EQ(Send(rec), 0);
    a = Receive();
    EXPECT_EQ(a.b[off::kSubsystem], kSubsystemS7) << "the continuation comes first";
    EXPECT_EQ(a.length, 280);
    EXPECT_EQ(a.Get(off::kResponse), piece == 3 ? 3 : 1);
    EXPECT_EQ(a.b[kHeaderSize], piece);
    EXPECT_EQ(a.b[279], piece);
  }
  EXPECT_EQ(Receive().b[off::kSubsystem], kSubsystemFdl);
  EXPECT_EQ(FreeBuffers(), kBuffersPerArea);
}

TEST_F(ScpTest, ASecondIdenticalReceiveIsNotInserted) {
  const std::uint16_t id = Connected();
  const Req rec = S7(kL4ReceiveReq, id).Set(off::kRoom1, 200);
  ASSERT_EQ(Send(rec), 0);
  const ScriptedLayer5::Started first = Last();
  ASSERT_EQ(Send(rec), 0);
  ScriptedLayer5::Started second{};
  EXPECT_FALSE(l5_->FindJob(block_->RequestCounter, second));
  EXPECT_EQ(first.job.Func, kFuncData);
  EXPECT_EQ(FreeBuffers(), kBuffersPerArea - 1);
}

TEST_F(ScpTest, TheRequestCounterNeverTurnsNegative) {
  block_->RequestCounter = 0x7FFFFFF8;
  for (std::int32_t sub = 0; sub < kAreaCount; ++sub) {
    const std::int32_t u = NextUserValue(*block_, sub);
    EXPECT_GT(u, 0);
    EXPECT_EQ(u & 3, sub);
  }
}

TEST_F(ScpTest, AnAnswerPostsTheSubHandlesWindowMessage) {
  platform::MessageInbox inbox;
  ASSERT_TRUE(inbox.Valid());
  ASSERT_EQ(TRL_SCP_SetHWndMsg(kDev | 2 << 8, inbox.Window(), 1524), 0);
  ASSERT_EQ(Send(Fdl(kFdlDirectPlc), 2), 0);
  // Through layer 5's own finish and its device notification.
  const ScriptedLayer5::Started s = Last(2);
  l5_->StopJob(s.jobNr, kJobDone, 0, -1);
  platform::PostedMessage m;
  ASSERT_TRUE(inbox.Receive(m, 5000));
  EXPECT_EQ(m.message, 1524u);
  EXPECT_EQ(m.window, inbox.Window());
  const Answer a = Receive(kBufferSize, 2);
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.b[off::kOpcode], 1);
}

// --- hostile request blocks ---------------------------------------------------

TEST_F(ScpTest, HostileLengthsAndOffsetsAreRefused) {
  const std::uint16_t id = Connected();
  struct Case {
    const char* name;
    Req req;
  };
  std::vector<std::uint8_t> longA = ConnectData(2, 2);
  longA[1] = 200;
  std::vector<std::uint8_t> longC = ConnectData(2, 2);
  longC[11] = 3;
  std::vector<std::uint8_t> longBlock = ConnectData(2, 2);
  longBlock.resize(16, 0);
  longBlock[15] = 31;
  Req dsConnect = S7(kL4DataSetConnect, id).Data(ConnectData(2, 2));
  dsConnect.Set(off::kFillLength2, 10).Set(off::kOffset2, 1100);
  const std::vector<Case> cases = {
      {"header cut short", [] { Req r = Fdl(kFdlUnknownFunc01); r.length = 79; return r; }()},
      {"SRD reply area past the buffer", Fdl(kFdlSrd).Set(off::kOffset2, 1101)},
      {"SRD reply area in the header", Fdl(kFdlSrd).Set(off::kOffset2, 79)},
      {"SRD send data past the buffer",
       Fdl(kFdlSrd).Set(off::kOffset2, 100).Set(off::kOffset1, 1100).Byte(off::kSendLength, 5)},
      {"diagnosis room past the data part",
       Req(kSubsystemDp, kDpSlaveDiagnosis).Set(off::kRoom1, 1025)},
      {"conn_id 0", S7(kL4DataReq, 0)},
      {"conn_id 17", S7(kL4DataReq, 17)},
      {"conn_id 0xFFFF", S7(kL4ReceiveReq, 0xFFFF)},
      {"data fill_length_1 past the copy", S7(kL4DataReq, id).Set(off::kFillLength1, 1)},
      {"data fill_length_1 past the buffer", S7(kL4DataReq, id).Set(off::kFillLength1, 0xFFFF)},
      {"DS write past the buffer",
       [&] { Req r = S7(kL4DataSetWrite, id).Data(std::vector<std::uint8_t>(1021, 1)); return r; }()},
      {"connect TSAP 1 past fill_length_1", S7(kL4ConnectReq, id).Data(longA)},
      {"connect TSAP 2 past fill_length_1", S7(kL4ConnectReq, id).Data(longC)},
      {"connect block past fill_length_1", S7(kL4ConnectReq, id).Data(longBlock)},
      {"connect fill_length_1 of 1", S7(kL4ConnectReq, id).Data({0})},
      {"connect fill_length_1 past the copy",
       S7(kL4ConnectReq, id).Data(ConnectData(2, 2)).Set(off::kFillLength1, 15)},
      {"DS connect part 2 past the copy", dsConnect},
  };
  // The connect job reaches the layer-5 thread on its own time; count from
  // after it.
  ScriptedLayer5::Started connect{};
  ASSERT_TRUE(l5_->WaitStarted(1, connect));
  const std::size_t jobs = l5_->StartedCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Send(c.req), kScpErrRefused);
    EXPECT_EQ(FreeBuffers(), kBuffersPerArea);
  }
  EXPECT_EQ(l5_->StartedCount(), jobs);
  // At the limits the requests pass.
  EXPECT_EQ(Send(Fdl(kFdlSrd).Set(off::kOffset2, 1100)), 0);
  EXPECT_EQ(Send(S7(kL4DataSetWrite, id).Data(std::vector<std::uint8_t>(1020, 1))), 0);
  EXPECT_EQ(Send(Req(kSubsystemDp, kDpSlaveDiagnosis).Set(off::kRoom1, 1024)), 0);
}

TEST_F(ScpTest, ABlockLongerThanTheBufferIsCut) {
  std::vector<std::uint8_t> big(2000, 0xEE);
  std::memcpy(big.data(), Fdl(kFdlUnknownFunc01).b, kHeaderSize);
  ASSERT_EQ(TRL_SCP_Send(kDev, static_cast<std::uint16_t>(big.size()), big.data()), 0);
  const Answer a = Receive();
  EXPECT_EQ(a.length, kBufferSize);
}

// The receiver is woken only once the block lock is free: released under the
// lock, it would wake only to block on the lock at once.
TEST(ScpAnswerWakeups, TheSemaphoreIsReleasedAfterTheLockIsLeft) {
  ScpSubHandleArea area{};
  area.AnswerSemaphore = platform::CreateSemaphoreHandle(0, kAnswerSemaphoreMax);
  ASSERT_NE(area.AnswerSemaphore, nullptr);
  std::mutex lock;
  {
    AnswerWakeups wake;
    std::lock_guard<std::mutex> guard(lock);
    MakeReady(area, 3, false, &wake);
    MakeReady(area, 5, true, &wake);
    EXPECT_EQ(platform::WaitSemaphore(area.AnswerSemaphore, 0), platform::WaitResult::kTimeout);
    EXPECT_EQ(area.BufferState[3], kBufReady);
    EXPECT_EQ(area.BufferState[5], kBufReady);
  }
  EXPECT_EQ(platform::WaitSemaphore(area.AnswerSemaphore, 0), platform::WaitResult::kSignalled);
  EXPECT_EQ(platform::WaitSemaphore(area.AnswerSemaphore, 0), platform::WaitResult::kSignalled);
  EXPECT_EQ(platform::WaitSemaphore(area.AnswerSemaphore, 0), platform::WaitResult::kTimeout);
  // More answers than it gathers are released at once, none is lost.
  {
    AnswerWakeups wake;
    for (std::int32_t i = 0; i < 6; ++i) MakeReady(area, i, false, &wake);
    std::int32_t now = 0;
    while (platform::WaitSemaphore(area.AnswerSemaphore, 0) == platform::WaitResult::kSignalled) {
      ++now;
    }
    EXPECT_EQ(now, 2);
  }
  std::int32_t later = 0;
  while (platform::WaitSemaphore(area.AnswerSemaphore, 0) == platform::WaitResult::kSignalled) {
    ++later;
  }
  EXPECT_EQ(later, 4);
  platform::CloseSemaphoreHandle(area.AnswerSemaphore);
}

// Inside a worker's pass (the answer came in under the device lock, which
// the receiver's next request takes) the release waits for the pass's end.
TEST(ScpAnswerWakeups, InsideAWorkersPassTheSemaphoreIsReleasedAtItsEnd) {
  ScpSubHandleArea area{};
  area.AnswerSemaphore = platform::CreateSemaphoreHandle(0, kAnswerSemaphoreMax);
  ASSERT_NE(area.AnswerSemaphore, nullptr);
  {
    const comm::PassScope pass;
    {
      AnswerWakeups wake;
      MakeReady(area, 2, false, &wake);
    }
    EXPECT_EQ(platform::WaitSemaphore(area.AnswerSemaphore, 0), platform::WaitResult::kTimeout);
  }
  EXPECT_EQ(platform::WaitSemaphore(area.AnswerSemaphore, 0), platform::WaitResult::kSignalled);
  EXPECT_EQ(platform::WaitSemaphore(area.AnswerSemaphore, 0), platform::WaitResult::kTimeout);
  platform::CloseSemaphoreHandle(area.AnswerSemaphore);
}

// --- trace lines -------------------------------------------------------------

// An exchange of every kind writes each trace text as one line, without a
// line break of its own (the trace library ends every line).
TEST_F(ScpTraceTest, TraceTextsAreSingleLines) {
  testkit::TraceCapture& trace = Trace();
  ASSERT_TRUE(trace.On());
  const std::uint16_t id = Connected();
  ASSERT_EQ(Send(S7(kL4DataReq, id).Data({0x32, 1, 0, 0, 0, 1, 0, 0})), 0);
  Finish(Last(), 0);
  Receive();
  ASSERT_EQ(Send(S7(kL4ReceiveReq, id).Set(off::kRoom1, 200)), 0);
  Finish(Last(), 0, 10);
  Receive();
  ASSERT_EQ(Send(Fdl(kFdlBusParas)), 0);
  Finish(Last(), trl::TRL40_TIMEOUT);
  Receive();
  EXPECT_EQ(Send(Fdl(0x7F)), kScpErrRefused);
  ASSERT_EQ(Send(S7(kL4DisconnectReq, id)), 0);
  Finish(Last(), 0);
  Receive();
  Receive(kBufferSize, 0, 0);

  // A text that ends in a line break leaves an empty line behind it. Layer
  // 5's lock lines keep theirs; the front end's lines have none.
  const std::vector<std::string> raw = trace.RawLines();
  ASSERT_FALSE(raw.empty());
  for (std::size_t i = 1; i < raw.size(); ++i) {
    if (!raw[i].empty()) continue;
    const std::string& before = raw[i - 1];
    EXPECT_TRUE(before.find("mod=00400000") == std::string::npos &&
                before.find("| TRL_SCP_") == std::string::npos)
        << before;
  }
  const std::vector<std::string> lines = trace.Lines();
  for (const char* text :
       {"Dev 3: SCP: L4_OPEN_REQ for conn_id 0", "Dev 3: SCP Connect successfull",
        "Dev 3: SCP: Sending EOM data with UserVal 12", "Dev 3: SCP Callback for GET_BUSPARAS",
        "Dev 3: SCP: Sending unknown L2 level func 127, Userval 24",
        "Dev 3: SCP: L4_DISCONNECT_REQ for conn_id 0",
        "Dev 3: SCP_receive with no existing data and timeout 0 (1)"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), text), lines.end()) << text;
  }
}

// The callback names the sub-handle and, in a second line, the buffer that
// takes the answer.
TEST_F(ScpTraceTest, TheCallbackTracesTheBufferIndex) {
  testkit::TraceCapture& trace = Trace();
  ASSERT_TRUE(trace.On());
  ASSERT_EQ(Send(Fdl(kFdlLifeList)), 0);
  ASSERT_EQ(Send(Fdl(kFdlLifeList)), 0);  // the second buffer
  const ScriptedLayer5::Started s = Last();
  Finish(s, 0);
  char first[160];
  char second[160];
  std::snprintf(first, sizeof first,
                "TRL_SCP_Callback: Dev 3, Index 0, ConnNr %08X, UserVal %d, ErrCode 0",
                static_cast<unsigned>(s.job.ConnNr), static_cast<int>(s.job.UserVal));
  std::snprintf(second, sizeof second,
                "TRL_SCP_Callback: Dev 3, Index 0, BuffInd 1, ConnNr %08X, UserVal %d, ErrCode 0",
                static_cast<unsigned>(s.job.ConnNr), static_cast<int>(s.job.UserVal));
  const std::vector<std::string> lines = trace.Lines();
  const auto at = std::find(lines.begin(), lines.end(), first);
  ASSERT_NE(at, lines.end()) << first;
  // Other threads' lines (the layer-5 thread's lock trace) may come between.
  EXPECT_NE(std::find(at + 1, lines.end(), second), lines.end()) << second;
}

// The receive's first timing line measures from the previous timing line of
// the library, as every timing line does.
TEST_F(ScpTraceTest, TheReceiveTimingLineSharesTheRememberedClock) {
  testkit::TraceCapture& trace = Trace();
  ASSERT_TRUE(trace.On());
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(Send(Fdl(kFdlUnknownFunc01)), 0);  // ends with "TRL_SCP_Send 2"
    Receive();
  }
  const std::vector<std::string> lines = trace.Lines();
  unsigned previousAbs = 0;
  int checked = 0;
  for (const std::string& line : lines) {
    unsigned abs = 0;
    unsigned diff = 0;
    int timeout = 0;
    if (std::sscanf(line.c_str(), "TRL_SCP_Receive 1: Dev 3: Timeout: %d, Abs: %u, Diff: %u",
                    &timeout, &abs, &diff) == 3) {
      EXPECT_EQ(diff, abs - previousAbs) << line;
      ++checked;
    } else if (line.find("Diff: ") == std::string::npos ||
               std::sscanf(line.c_str() + line.find("Abs: "), "Abs: %u", &abs) != 1) {
      continue;
    }
    previousAbs = abs;
  }
  EXPECT_EQ(checked, 2);
}

}  // namespace
