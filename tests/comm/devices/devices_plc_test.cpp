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
#include "comm/layers/tcpip.h"
#include "comm/layers/z7orozad.h"
#include "params/ethernet_blocks.h"
#include "params/param_store.h"
#include "standins/plc/plc_standin.h"
#include "tests/support/eventually.h"
#include "tests/support/job_kit.h"
#include "tests/support/loopback_plc_test.h"
#include "tests/support/plc_on_loopback.h"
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
  // One round on each device first: what a process keeps once (the trace
  // facility, the socket library, a device's own objects) is not a leak.
  for (const std::uint32_t dev : {kDev, kDev + 1}) {
    ASSERT_EQ(TRL_OpenDevice(dev), 0u);
    ASSERT_EQ(TRL_DialUp(dev, kJobTimeout, 0), 0u);
    ASSERT_EQ(TRL_CloseDevice(dev), 0u);
  }
  const int threadsBefore = ProcEntries("/proc/self/task");
  const int filesBefore = ProcEntries("/proc/self/fd");

  constexpr int kThreads = 4;
  constexpr int kRounds = 5;
#ifdef _WIN32
  // Under wine the emulator's own descriptors move by a few dozen whatever
  // the program does; a leak of one per open grows by kThreads * kRounds.
  constexpr int kFileSlack = kThreads * kRounds / 2;
#else
  constexpr int kFileSlack = 0;
#endif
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
    EXPECT_TRUE(SettlesAtOrBelow("/proc/self/fd", filesBefore + kFileSlack))
        << ProcEntries("/proc/self/fd") << " descriptors, " << filesBefore << " before";
  }
  RecordProperty("counted", threadsBefore >= 0 ? "yes" : "no (no /proc here)");
}

// --- a PLC that stops reading -------------------------------------------------------

// Type 33 against a PLC of its own that reads 1 KB every 5 ms through a
// 4 KB receive buffer and stops reading when told.
class PausingPlcTest : public TcpipDeviceTest {
 protected:
  static constexpr std::uint32_t kPausingDev = 30;
  static constexpr std::size_t kWriteBytes = 900;

  void SetUp() override {
    TcpipDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    testkit::LoopbackPlc started = testkit::StartSlowlyReadingPlc(kRack, kSlot, 5);
    ASSERT_NE(started.plc, nullptr) << "no free loopback address and port";
    m_Pausing = std::move(started.plc);
    m_PausingAddress = started.address;
    m_PausingPort = started.port;
    Bytes flags(kFlagBytes);
    for (std::size_t i = 0; i < flags.size(); ++i) {
      flags[i] = static_cast<std::uint8_t>(kFirstFlag + i);
    }
    m_Pausing->SetArea(plc::kAreaFlags, 0, flags);
    params::S7_TCPIP_PARAS block = PlcBlock();
    params::S7TcpipConnEntry& c = block.Conn[0];
    std::memset(c.Address, 0, sizeof c.Address);
    std::strncpy(c.Address, m_PausingAddress.c_str(), sizeof c.Address - 1);
    c.Flags = params::kEthFlagUsePort;
    c.PortNr = m_PausingPort;
    Configure(kPausingDev, block);
  }

  void TearDown() override {
    if (m_Pausing != nullptr) m_Pausing->HoldReading(false);
    while (base::DeviceStack(kPausingDev) != nullptr) {
      if (TRL_CloseDevice(kPausingDev) != 0) break;
    }
    m_Pausing.reset();
    TcpipDeviceTest::TearDown();
  }

  static TCPIP* Tcp() {
    Z7Orozad* top = Top(kPausingDev);
    return top != nullptr && top->pDown != nullptr ? dynamic_cast<TCPIP*>(top->pDown->pDown)
                                                    : nullptr;
  }

  static Bytes WritePdu(std::uint16_t reference) {
    return testkit::WritePdu(reference, kWriteBytes);
  }
  // A read of 4 flag bytes from byte `at`.
  static Bytes ReadPdu(std::uint16_t reference, std::uint8_t at) {
    return Pdu(1, reference,
               {0x04, 0x01, 0x12, 0x0A, 0x10, 0x02, 0x00, 0x04, 0x00, 0x00, 0x83, 0x00,
                static_cast<std::uint8_t>((at * 8) >> 8), static_cast<std::uint8_t>(at * 8)},
               {});
  }

  // Opens the device, connects index 0 and stops the PLC's reading; then
  // hands writes down one by one until the index's send ring below is full.
  // Every write job started (none waits for room): their JobNrs.
  std::vector<JobNr> FillTheSendRing(ConnNr& conn, std::vector<Bytes>& writes) {
    std::vector<JobNr> jobs;
    EXPECT_EQ(TRL_OpenDevice(kPausingDev), 0u);
    EXPECT_EQ(TRL_DialUp(kPausingDev, kJobTimeout, 0), 0u);
    const std::int32_t index = Prepare(kPausingDev, kPlcNr, kRack, kSlot);
    EXPECT_EQ(index, 0);
    conn = Conn(kPausingDev, kPlcNr, kRack, kSlot, index);
    EXPECT_EQ(RunJob(conn, kFuncConnect, 0, nullptr, 0).ErrCode, 0u);
    if (testkit::ShrinkSendBuffers(m_PausingAddress, m_PausingPort) <= 0) return jobs;
    TCPIP* tcp = Tcp();
    if (tcp == nullptr) return jobs;
    m_Pausing->HoldReading(true);
    Z7Orozad* top = Top(kPausingDev);
    writes.reserve(200);
    for (std::uint16_t ref = 1; ref < 200 && tcp->Unsent(index) < TCPIP::kSendSlots; ++ref) {
      writes.push_back(WritePdu(ref));
      const trl::Result r =
          AddJobN(conn, -30000, 0, kJobQueueMain, kFuncData, kSubFuncDataSend,
                  writes.back().data(), static_cast<std::int32_t>(writes.back().size()), 0, 0, 0,
                  nullptr, nullptr, &kCallback, 0);
      EXPECT_TRUE(IsJobNr(r));
      if (!IsJobNr(r)) break;
      const auto nr = static_cast<JobNr>(r);
      jobs.push_back(nr);
      // Started, and its bytes taken below (sent, or in the ring).
      EXPECT_TRUE(testkit::Eventually(
          [&] {
            const std::int32_t state =
                top->JobQueue(kJobQueueMain)->Snapshot(JobNrSlot(nr)).State;
            return state == kJobStarted || JobFinished(state);
          },
          5s));
    }
    EXPECT_EQ(tcp->Unsent(index), TCPIP::kSendSlots);
    return jobs;
  }

  std::unique_ptr<plc::PlcStandin> m_Pausing;
  std::string m_PausingAddress;
  std::uint16_t m_PausingPort = 0;
};

// The send ring full behind a PLC that stopped reading, then the caller's
// disconnect: every write of that connection ends with a failure by the
// disconnect's end. A connect on the same index, and 20 reads each get
// their own answer: no confirmation or answer of the old connection reaches
// the new one.
TEST_F(PausingPlcTest, ADisconnectWithTheSendRingFullFailsEveryOldRequest) {
  ConnNr conn = 0;
  std::vector<Bytes> writes;
  const std::vector<JobNr> old = FillTheSendRing(conn, writes);
  if (old.empty()) GTEST_SKIP() << "the device's socket cannot be found here";
  ASSERT_FALSE(HasFailure());
  const JobRecord closed = RunJob(conn, kFuncDisconnect, 0, nullptr, 0);
  ASSERT_EQ(closed.ErrCode, 0u) << std::hex << closed.ErrCode;
  int open = 0;
  int done = 0;
  for (const JobNr nr : old) {
    JobRecord job{};
    if (!WaitFinished(kPausingDev, nr, job, 0s)) {
      ++open;
    } else if (job.State == kJobDone) {
      ++done;
    } else {
      EXPECT_EQ(job.ErrCode, trl::TRL40_CONNECTION_CLOSED) << std::hex << job.ErrCode;
    }
  }
  // Those that left before the pause were confirmed; none stays open.
  EXPECT_EQ(open, 0) << "of " << old.size() << " writes";
  EXPECT_LT(done, static_cast<int>(old.size()) - TCPIP::kSendSlots + 1);
  m_Pausing->HoldReading(false);

  Z7Orozad* top = Top(kPausingDev);
  ASSERT_NE(top, nullptr);
  const std::uint8_t local[2] = {0x01, 0x00};
  const std::uint8_t remote[2] = {0x01, static_cast<std::uint8_t>(kRack * 32 + kSlot)};
  top->SetConnParas4Index(0, kPlcNr, kRack, kSlot, 2, local, 2, remote, nullptr, 0, 0);
  ASSERT_EQ(RunJob(conn, kFuncConnect, 0, nullptr, 0).ErrCode, 0u);
  for (std::uint16_t n = 0; n < 20; ++n) {
    SCOPED_TRACE(n);
    const auto ref = static_cast<std::uint16_t>(0x1000 + n);
    const auto at = static_cast<std::uint8_t>(n % (kFlagBytes - 4));
    const Bytes answer = Exchange(conn, ReadPdu(ref, at));
    ASSERT_GE(answer.size(), 10u + 2 + 4 + 4);
    EXPECT_EQ(answer[1], 0x03);
    EXPECT_EQ(bytes::LoadBE16(answer.data() + 4), ref);
    EXPECT_EQ(Bytes(answer.end() - 4, answer.end()),
              (Bytes{static_cast<std::uint8_t>(kFirstFlag + at),
                     static_cast<std::uint8_t>(kFirstFlag + at + 1),
                     static_cast<std::uint8_t>(kFirstFlag + at + 2),
                     static_cast<std::uint8_t>(kFirstFlag + at + 3)}));
  }
  EXPECT_EQ(RunJob(conn, kFuncDisconnect, 0, nullptr, 0).ErrCode, 0u);
}

// The device closed as its user closes it (the connection's disconnect,
// then the close) while its PLC does not read and more writes wait for room
// to send: the close ends within its bound, whether the PLC resumes
// meanwhile or not, and every job has ended by then.
TEST_F(PausingPlcTest, ClosingBehindAPausedPlcEndsWithinItsBound) {
  for (const bool resumes : {true, false}) {
    SCOPED_TRACE(resumes ? "the PLC resumes" : "the PLC stays paused");
    ConnNr conn = 0;
    std::vector<Bytes> writes;
    std::vector<JobNr> jobs = FillTheSendRing(conn, writes);
    if (jobs.empty()) GTEST_SKIP() << "the device's socket cannot be found here";
    ASSERT_FALSE(HasFailure());
    // More writes: they wait for room, queued again.
    for (std::uint16_t ref = 500; ref < 510; ++ref) {
      writes.push_back(WritePdu(ref));
      const trl::Result r =
          AddJobN(conn, -30000, 0, kJobQueueMain, kFuncData, kSubFuncDataSend,
                  writes.back().data(), static_cast<std::int32_t>(writes.back().size()), 0, 0, 0,
                  nullptr, nullptr, &kCallback, 0);
      ASSERT_TRUE(IsJobNr(r));
      jobs.push_back(static_cast<JobNr>(r));
    }
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration disconnected{};
    std::thread closer([&] {
      TRL_PLCDisconnectIntern(conn, kJobTimeout, 0);
      disconnected = std::chrono::steady_clock::now() - start;
      EXPECT_EQ(TRL_CloseDevice(kPausingDev), 0u);
    });
    if (resumes) m_Pausing->HoldReading(false);
    closer.join();
    const auto took = std::chrono::steady_clock::now() - start;
    const auto ms = [](auto d) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    EXPECT_LT(took, 3s) << ms(took) << " ms, the disconnect " << ms(disconnected) << " ms";
    EXPECT_EQ(base::DeviceStack(kPausingDev), nullptr);
    for (const JobNr nr : jobs) {
      JobRecord job{};
      EXPECT_TRUE(WaitFinished(kPausingDev, nr, job, 0s)) << nr;
    }
    m_Pausing->HoldReading(false);
  }
}

}  // namespace
