// A type-33 device (S7 connection layer over RFC1006 over TCPIP) against the
// stand-in PLC on a loopback address of its own: open, dial-up, connection
// to the PLC's rack and slot, S7 PDUs as jobs, disconnect, close; the local
// bus answers of this type; a refused connect; a close with jobs pending;
// and opens and closes from several threads that leave no thread or socket.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "base/device_table.h"
#include "comm/devices/devices.h"
#include "comm/layers/z7orozad.h"
#include "params/ethernet_blocks.h"
#include "params/param_store.h"
#include "standins/plc/plc_standin.h"
#include "tests/support/eventually.h"
#include "tests/support/job_kit.h"
#include "tests/support/loopback_plc_test.h"
#include "tests/support/process_counts.h"

using namespace comm;

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

using namespace testkit::loopbackplc;

// --- finished jobs, as their callbacks report them ------------------------------

using testkit::Pdu;
using testkit::WaitFinished;
const JobNotification& kCallback = testkit::FinishedJobCallback();

// A callback that uses the job API from the thread that finishes the job,
// possibly with the device lock held, while the close takes the stack out of
// the table: the job API must not wait for the device-table lock there.
std::atomic<int> g_AskedDuringFinish{0};
void PLATFORM_STDCALL OnJobAsking(std::uint32_t connNr, JobNr jobNr, JobRecord* job) {
  const std::uint32_t devNr = ConnNrDevNr(connNr);
  DeviceIsOpen(devNr);
  JobResult result{};
  TRL_GetJobResult(devNr, jobNr, &result);
  AddJob(connNr, -1000, 0, kJobQueueReceive, kFuncData, kSubFuncDataReceive);
  ++g_AskedDuringFinish;
  testkit::RecordFinishedJob(connNr, jobNr, *job);
}
const JobNotification kAskingCallback{nullptr, 0, 0, 0, nullptr, &OnJobAsking};

using testkit::ProcEntries;
using testkit::SettlesAtOrBelow;

// --- the fixture -----------------------------------------------------------------

class TcpipDeviceTest : public testkit::LoopbackPlcTest {
 protected:
  static constexpr std::uint32_t kDev = 20;

  // Four devices, each with the block: index 0 the PLC, index 1 the port
  // where nothing listens, index 2 an S7-200 at station 3, index 3 a
  // station number beyond the lifelist.
  void SetUp() override {
    testkit::LoopbackPlcTest::SetUp();
    if (HasFatalFailure()) return;
    // A port beside it where nothing listens.
    m_DeadPort = static_cast<std::uint16_t>(m_Port == 59999 ? m_Port - 1 : m_Port + 1);
    params::S7_TCPIP_PARAS block = PlcBlock();
    block.Conn[1].wPlcNr = 5;
    block.Conn[1].bRemSlotNr = kSlot;
    Aim(block.Conn[1], m_DeadPort);
    block.Conn[2].wPlcNr = 3;
    block.Conn[2].bIs200 = 1;
    Aim(block.Conn[2], m_Port);
    block.Conn[3].wPlcNr = 200;
    Aim(block.Conn[3], m_Port);
    for (std::uint32_t dev = 0; dev < 4; ++dev) Configure(kDev + dev, block);
  }

  static Z7Orozad* Top(std::uint32_t devNr) {
    return dynamic_cast<Z7Orozad*>(base::DeviceStack(devNr));
  }

  // The connection index for station, rack and slot with the TSAPs of a PG
  // connection to that rack and slot, as the SCP requests set it up.
  static std::int32_t Prepare(std::uint32_t devNr, std::int32_t plcNr, std::int32_t rack,
                              std::int32_t slot) {
    Z7Orozad* top = Top(devNr);
    if (top == nullptr) return -1;
    const trl::Result index = top->AllocConn(plcNr, rack, slot);
    if (trl::Failed(index)) return -1;
    const std::uint8_t local[2] = {0x01, 0x00};
    const std::uint8_t remote[2] = {0x01, static_cast<std::uint8_t>(rack * 32 + slot)};
    top->SetConnParas4Index(static_cast<std::int32_t>(index), plcNr, rack, slot, 2, local, 2,
                            remote, nullptr, 0, 0);
    return static_cast<std::int32_t>(index);
  }

  static ConnNr Conn(std::uint32_t devNr, std::int32_t plcNr, std::int32_t rack,
                     std::int32_t slot, std::int32_t index) {
    return MakeConnNr(devNr, static_cast<std::uint32_t>(plcNr), static_cast<std::uint32_t>(rack),
                      static_cast<std::uint32_t>(slot), static_cast<std::uint32_t>(index));
  }

  // An asynchronous job with the test callback; its finished record.
  static JobRecord RunJob(ConnNr connNr, std::int32_t func, std::int32_t subFunc, void* data,
                          std::int32_t length, std::int32_t* resultWord = nullptr) {
    return testkit::RunJob(connNr, func, subFunc, data, length, kJobTimeout, resultWord);
  }

  // One S7 PDU out as a send job, its answer in by a receive job.
  static Bytes Exchange(ConnNr connNr, Bytes pdu) {
    return testkit::Exchange(connNr, std::move(pdu), kJobTimeout);
  }

  std::uint16_t m_DeadPort = 0;
};

TEST_F(TcpipDeviceTest, OpensDialsUpTalksToThePlcAndCloses) {
  ASSERT_EQ(TRL_OpenDevice(kDev), 0u);
  Z7Orozad* top = Top(kDev);
  ASSERT_NE(top, nullptr);
  ASSERT_NE(top->pDown, nullptr);
  EXPECT_EQ(top->pDown->m_Kind, eKindRFC1006);
  ASSERT_NE(top->pDown->pDown, nullptr);
  EXPECT_EQ(top->pDown->pDown->m_Kind, eKindTCPIP);
  EXPECT_EQ(top->pDown->pDown->pDown, nullptr);
  EXPECT_EQ(top->m_DevTimeout, kJobTimeout);  // the block's first word

  EXPECT_EQ(TRL_DialUp(kDev, kJobTimeout, 0), 0u);
  EXPECT_EQ(TRL_InitAdapter(kDev, kJobTimeout, 0), 0u);

  const std::int32_t index = Prepare(kDev, kPlcNr, kRack, kSlot);
  ASSERT_EQ(index, 0);
  const ConnNr conn = Conn(kDev, kPlcNr, kRack, kSlot, index);
  std::int32_t resultWord = 0;
  const JobRecord connected = RunJob(conn, kFuncConnect, 0, nullptr, 0, &resultWord);
  ASSERT_EQ(connected.ErrCode, 0u) << std::hex << connected.ErrCode;
  EXPECT_EQ(m_Plc->Confirmed(), 1);

  // Communication set-up, PDU size 240.
  const Bytes setup = Exchange(conn, Pdu(1, 0x0100, {0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xF0}, {}));
  ASSERT_GE(setup.size(), 20u);
  EXPECT_EQ(setup[1], 0x03);
  EXPECT_EQ(Bytes(setup.end() - 8, setup.end()), (Bytes{0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xF0}));

  // System status list 0x0111: the order number.
  const Bytes szl = Exchange(conn, Pdu(7, 0x0200, {0x00, 0x01, 0x12, 0x04, 0x11, 0x44, 0x01, 0x00},
                                       {0xFF, 0x09, 0x00, 0x04, 0x01, 0x11, 0x00, 0x01}));
  ASSERT_GE(szl.size(), 10u);
  EXPECT_EQ(szl[1], 0x07);
  const std::size_t p = bytes::LoadBE16(szl.data() + 6);
  ASSERT_GE(szl.size(), 10 + p + 34);
  EXPECT_EQ(std::string(szl.begin() + 10 + p + 14, szl.begin() + 10 + p + 34), "6ES7 315-2EH14-0AB0 ");

  // 8 flag bytes from byte 4.
  const Bytes read = Exchange(conn, Pdu(1, 0x0300,
                                        {0x04, 0x01, 0x12, 0x0A, 0x10, 0x02, 0x00, 0x08, 0x00, 0x00,
                                         0x83, 0x00, 0x00, 0x20},
                                        {}));
  ASSERT_GE(read.size(), 10u + 2 + 4 + 8);
  EXPECT_EQ(read[1], 0x03);
  EXPECT_EQ(Bytes(read.end() - 8, read.end()),
            (Bytes{0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B}));

  EXPECT_EQ(TRL_PLCDisconnectIntern(conn, kJobTimeout, 0), 0u);
  {
    base::DeviceLockGuard device(kDev);
    EXPECT_EQ(top->m_ConnectTry[0], 0);
    EXPECT_EQ(top->m_Connect[0], 0);
  }
  EXPECT_EQ(TRL_ExitAdapter(kDev, kJobTimeout, 0), 0u);
  EXPECT_EQ(TRL_HangUp(kDev, kJobTimeout, 0), 0u);
  EXPECT_EQ(TRL_CloseDevice(kDev), 0u);
  EXPECT_EQ(base::DeviceStack(kDev), nullptr);
  EXPECT_EQ(TRL_DialUp(kDev, kJobTimeout, 0), trl::TRL_ERR_DEVICE_NOT_OPEN);
}

TEST_F(TcpipDeviceTest, AnswersTheBusFunctionsLocally) {
  ASSERT_EQ(TRL_OpenDevice(kDev), 0u);
  ASSERT_EQ(TRL_DialUp(kDev, kJobTimeout, 0), 0u);

  Bytes direct(9, 0xEE);
  JobRecord job = RunJob(kDev, kFuncDirectPLC, 0, direct.data(), 9);
  EXPECT_EQ(job.State, kJobDone);
  EXPECT_EQ(direct, (Bytes{0x08, 0x00, 0x11, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00}));

  Bytes bus(37, 0xEE);
  job = RunJob(kDev, kFuncBusParas, 0, bus.data(), 37);
  EXPECT_EQ(job.State, kJobDone);
  EXPECT_EQ(bus, (Bytes{0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7E, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00,
                        0x00, 0x02, 0x00, 0xFF, 0x00, 0x9F, 0x01, 0x00, 0x00, 0x0C, 0x00, 0x14, 0x00,
                        0x90, 0x01, 0x00, 0x86, 0x00, 0x00, 0x05, 0x01, 0x00, 0x00, 0x00}));

  Bytes life(136, 0xEE);
  job = RunJob(kDev, kFuncLifeList, 0, life.data(), 136);
  EXPECT_EQ(job.State, kJobDone);
  Bytes expected{0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7E};
  expected.resize(136, 0x10);
  expected[8 + kPlcNr] = 0x30;  // index 0: an S7-300/400
  expected[8 + 5] = 0x30;       // index 1: named, though nothing listens
  expected[8 + 3] = 0x00;       // index 2: an S7-200
  EXPECT_EQ(life, expected);    // index 3's station 200 is beyond the list

  EXPECT_EQ(TRL_CloseDevice(kDev), 0u);
}

TEST_F(TcpipDeviceTest, RefusedConnectEndsInTimeAndLeavesTheIndexFree) {
  ASSERT_EQ(TRL_OpenDevice(kDev), 0u);
  ASSERT_EQ(TRL_DialUp(kDev, kJobTimeout, 0), 0u);
  Z7Orozad* top = Top(kDev);
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(Prepare(kDev, kPlcNr, kRack, kSlot), 0);  // index 0 taken by the PLC
  const std::int32_t index = Prepare(kDev, 5, 0, kSlot);
  ASSERT_EQ(index, 1);  // the dead port's entry

  std::int32_t resultWord = 0;
  const auto start = std::chrono::steady_clock::now();
  const JobRecord job = RunJob(Conn(kDev, 5, 0, kSlot, index), kFuncConnect, 0, nullptr, 0, &resultWord);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(job.State, kJobFailed);
  EXPECT_TRUE(trl::Failed(job.ErrCode));
  EXPECT_NE(job.ErrCode, trl::TRL40_TIMEOUT) << "the layer's failure, not the job's time-out";
  EXPECT_LT(took, std::chrono::milliseconds(kJobTimeout));
  RecordProperty("refused_after_ms", static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_EQ(resultWord, -1);
  {
    base::DeviceLockGuard device(kDev);
    EXPECT_EQ(top->m_ConnectTry[index], 0);
    EXPECT_EQ(top->m_Connect[index], 0);
  }
  EXPECT_EQ(m_Plc->Confirmed(), 0);

  // The index serves again: the PLC's connection on index 0 still comes up.
  const ConnNr plc = Conn(kDev, kPlcNr, kRack, kSlot, 0);
  EXPECT_EQ(RunJob(plc, kFuncConnect, 0, nullptr, 0).ErrCode, 0u);
  EXPECT_EQ(TRL_PLCDisconnectIntern(plc, kJobTimeout, 0), 0u);
  EXPECT_EQ(TRL_CloseDevice(kDev), 0u);
}

TEST_F(TcpipDeviceTest, CloseEndsPendingJobsWithTheirResults) {
  ASSERT_EQ(TRL_OpenDevice(kDev), 0u);
  ASSERT_EQ(TRL_InitAdapter(kDev, kJobTimeout, 0), 0u);
  const std::int32_t index = Prepare(kDev, kPlcNr, kRack, kSlot);
  const ConnNr conn = Conn(kDev, kPlcNr, kRack, kSlot, index);
  ASSERT_EQ(RunJob(conn, kFuncConnect, 0, nullptr, 0).ErrCode, 0u);

  // Receive jobs with nothing sent: they wait for answers that never come.
  g_AskedDuringFinish = 0;
  std::vector<JobNr> pending;
  Bytes answers[3];
  for (Bytes& a : answers) {
    a.resize(256);
    const trl::Result r = AddJobN(conn, -30000, 0, kJobQueueReceive, kFuncData,
                                  kSubFuncDataReceive, a.data(), 256, 0, 0, 0, nullptr, nullptr,
                                  &kAskingCallback, 0);
    ASSERT_TRUE(IsJobNr(r));
    pending.push_back(static_cast<JobNr>(r));
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(TRL_CloseDevice(kDev), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(base::DeviceStack(kDev), nullptr);
  for (JobNr jobNr : pending) {
    JobRecord job{};
    ASSERT_TRUE(WaitFinished(kDev, jobNr, job, 1s)) << jobNr;
    EXPECT_EQ(job.State, kJobFailed);
    EXPECT_EQ(job.ErrCode, trl::TRL40_CONNECTION_CLOSED) << std::hex << job.ErrCode;
  }
  EXPECT_EQ(g_AskedDuringFinish.load(), 3);
}

TEST_F(TcpipDeviceTest, OpenAndCloseFromSeveralThreadsLeaveNothingBehind) {
  // One round first: what a process keeps once (the trace facility, the
  // socket library) is not a leak.
  ASSERT_EQ(TRL_OpenDevice(kDev), 0u);
  ASSERT_EQ(TRL_DialUp(kDev, kJobTimeout, 0), 0u);
  ASSERT_EQ(TRL_CloseDevice(kDev), 0u);
  const int threadsBefore = ProcEntries("/proc/self/task");
  const int filesBefore = ProcEntries("/proc/self/fd");

  constexpr int kThreads = 4;
  constexpr int kRounds = 5;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Two threads on each of two devices: opens and closes of one device
    // meet with its other user's.
    const std::uint32_t dev = kDev + static_cast<std::uint32_t>(t % 2);
    threads.emplace_back([dev, &failures] {
      for (int round = 0; round < kRounds; ++round) {
        if (TRL_OpenDevice(dev) != 0) ++failures;
        if (TRL_DialUp(dev, kJobTimeout, 0) != 0) ++failures;
        if (TRL_CloseDevice(dev) != 0) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(base::DeviceStack(kDev), nullptr);
  EXPECT_EQ(base::DeviceStack(kDev + 1), nullptr);

  // Not above the count before: under wine the process's own descriptors
  // (the emulator's caches) may shrink meanwhile, and it gives closed
  // sockets and ended threads back a little later; a leak stays.
  if (threadsBefore >= 0) {
    EXPECT_TRUE(SettlesAtOrBelow("/proc/self/task", threadsBefore))
        << ProcEntries("/proc/self/task") << " threads, " << threadsBefore << " before";
  }
  if (filesBefore >= 0) {
    EXPECT_TRUE(SettlesAtOrBelow("/proc/self/fd", filesBefore))
        << ProcEntries("/proc/self/fd") << " descriptors, " << filesBefore << " before";
  }
  RecordProperty("counted", threadsBefore >= 0 ? "yes" : "no (no /proc here)");
}

}  // namespace
