// The SCP front end over a real type-33 device (S7 connection layer over
// RFC1006 over TCPIP) against the stand-in PLC on a loopback address of its
// own: open with dial-up and adapter start, the local bus answers as FDL
// requests, an S7 exchange through send and receive, a shared open; bursts
// of writes from several threads to a PLC that reads slowly or stops
// reading; and the undo of an open whose device, dial-up or adapter start
// fails.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/device_table.h"
#include "comm/devices/devices.h"
#include "comm/scp/scp_answers.h"
#include "comm/scp/scp_device.h"
#include "comm/scp/scp_device_block.h"
#include "comm/scp/scp_requests.h"
#include "comm/layers/tcpip.h"
#include "comm/layers/z7orozad.h"
#include "params/ethernet_blocks.h"
#include "params/param_store.h"
#include "standins/plc/plc_standin.h"
#include "tests/support/eventually.h"
#include "tests/support/loopback_plc_test.h"
#include "tests/support/plc_on_loopback.h"
#include "tests/support/scripted_layer5.h"
#include "tests/support/store_fixture.h"
#include "tests/support/fake_layer.h"
#include "tests/support/scp_exchange_checks.h"

using namespace comm;

namespace {

using namespace scp;
using Bytes = std::vector<std::uint8_t>;

using namespace testkit::loopbackplc;

using testkit::scpx::Answer;
using testkit::scpx::Fdl;
using testkit::scpx::Pdu;
using testkit::scpx::Req;
using testkit::scpx::S7;

Bytes ConnectData() { return testkit::scpx::ConnectData(kPlcNr, kRack, kSlot); }

class ScpPlcTest : public testkit::LoopbackPlcTest {
 protected:
  static constexpr std::uint32_t kDev = 6;

  // One connection entry: the PLC as station 2 (an S7-300/400).
  void SetUp() override {
    testkit::LoopbackPlcTest::SetUp();
    if (HasFatalFailure()) return;
    Configure(kDev, PlcBlock());
  }

  void TearDown() override {
    while (scp::Block(kDev) != nullptr) TRL_SCP_close(kDev);
    testkit::LoopbackPlcTest::TearDown();
  }

  static std::int32_t Send(const Req& r) { return testkit::scpx::Send(kDev, r); }
  static Answer Receive() { return testkit::scpx::Receive(kDev); }
  static Answer Ask(const Req& r) { return testkit::scpx::CheckedAsk(kDev, r); }
  static Bytes Exchange(std::uint16_t connId, const Bytes& pdu) {
    return testkit::scpx::Exchange(kDev, connId, pdu);
  }

};

// The bus functions of a device without bus are answered by its layer 5 into
// the request's data part, and the answers carry that data to the caller.
TEST_F(ScpPlcTest, FdlBusRequestsCarryTheLocalAnswers) {
  ASSERT_EQ(TRL_SCP_open(kDev), 0u);

  const Answer life = Ask(Fdl(kFdlLifeList).Room(128));
  EXPECT_EQ(life.Response(), 0);
  EXPECT_EQ(life.b[off::kFdlStatus], 0);
  ASSERT_EQ(life.Fill1(), 127);
  Bytes stations(127, 0x10);
  stations[kPlcNr] = 0x30;
  EXPECT_EQ(life.Part1(), stations);
  EXPECT_EQ(life.length, kHeaderSize + 127);

  const Answer bus = Ask(Fdl(kFdlBusParas).Room(128));
  EXPECT_EQ(bus.Response(), 0);
  ASSERT_EQ(bus.Fill1(), 31);
  EXPECT_EQ(bus.Part1(), (Bytes{0x7E, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0xFF,
                                0x00, 0x9F, 0x01, 0x00, 0x00, 0x0C, 0x00, 0x14, 0x00, 0x90, 0x01,
                                0x00, 0x86, 0x00, 0x00, 0x05, 0x01, 0x00, 0x00, 0x00}));

  // No PLC directly attached: the error word's low half is the answer code.
  const Answer direct = Ask(Fdl(kFdlDirectPlc));
  EXPECT_EQ(direct.Response(), 0x11);
  EXPECT_EQ(direct.b[off::kFdlStatus], 0x11);

  EXPECT_EQ(TRL_SCP_close(kDev), 0u);
}

TEST_F(ScpPlcTest, AnS7ExchangeThroughSendAndReceive) {
  ASSERT_EQ(TRL_SCP_open(kDev), 0u);
  auto* top = dynamic_cast<Z7Orozad*>(base::DeviceStack(kDev));
  ASSERT_NE(top, nullptr);
  {
    base::DeviceLockGuard device(kDev);
    EXPECT_EQ(top->m_DialUp, 1);
    EXPECT_EQ(top->m_InitAdapter, 1);
  }

  const Answer open = Ask(S7(kL4OpenReq, 0));
  EXPECT_EQ(open.Response(), 1);
  const std::uint16_t id = Get16(open.b.data(), off::kConnId);
  ASSERT_GE(id, 1);

  const Answer connected = Ask(S7(kL4ConnectReq, id).Data(ConnectData()));
  ASSERT_EQ(connected.Response(), 1);
  EXPECT_EQ(m_Plc->Confirmed(), 1);

  // Communication set-up, PDU size 240.
  const Bytes setup =
      Exchange(id, Pdu(1, 0x0100, {0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xF0}, {}));
  ASSERT_GE(setup.size(), 20u);
  EXPECT_EQ(setup[1], 0x03);
  EXPECT_EQ(Bytes(setup.end() - 8, setup.end()),
            (Bytes{0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xF0}));

  // System status list 0x0111: the order number.
  const Bytes szl = Exchange(id, Pdu(7, 0x0200, {0x00, 0x01, 0x12, 0x04, 0x11, 0x44, 0x01, 0x00},
                                     {0xFF, 0x09, 0x00, 0x04, 0x01, 0x11, 0x00, 0x01}));
  ASSERT_GE(szl.size(), 10u);
  EXPECT_EQ(szl[1], 0x07);
  const std::size_t p = static_cast<std::size_t>(szl[6] << 8 | szl[7]);
  ASSERT_GE(szl.size(), 10 + p + 34);
  EXPECT_EQ(std::string(szl.begin() + static_cast<std::ptrdiff_t>(10 + p + 14),
                        szl.begin() + static_cast<std::ptrdiff_t>(10 + p + 34)),
            "6ES7 315-2EH14-0AB0 ");

  // 8 flag bytes from byte 4.
  const Bytes read = Exchange(id, Pdu(1, 0x0300,
                                      {0x04, 0x01, 0x12, 0x0A, 0x10, 0x02, 0x00, 0x08, 0x00, 0x00,
                                       0x83, 0x00, 0x00, 0x20},
                                      {}));
  ASSERT_GE(read.size(), 10u + 2 + 4 + 8);
  EXPECT_EQ(read[1], 0x03);
  EXPECT_EQ(Bytes(read.end() - 8, read.end()),
            (Bytes{0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B}));

  EXPECT_EQ(Ask(S7(kL4DisconnectReq, id)).Response(), 7);
  {
    base::DeviceLockGuard device(kDev);
    EXPECT_EQ(top->m_Connect[id - 1], 0);
    EXPECT_EQ(top->m_ConnectTry[id - 1], 0);
  }

  EXPECT_EQ(TRL_SCP_close(kDev), 0u);
  EXPECT_EQ(scp::Block(kDev), nullptr);
  EXPECT_EQ(base::DeviceStack(kDev), nullptr);
  EXPECT_EQ(TRL_SCP_Send(kDev, open.length, open.b.data()), kScpErrNoDeviceBlock);
}

// A second open of the slot only counts; the device stays dialled up once
// and closes with the last close.
TEST_F(ScpPlcTest, ASecondOpenOnlyCounts) {
  ASSERT_EQ(TRL_SCP_open(kDev), 0u);
  auto* top = dynamic_cast<Z7Orozad*>(base::DeviceStack(kDev));
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(TRL_SCP_open(kDev), 0u);
  ASSERT_EQ(TRL_SCP_open(kDev | 1u << 8), 0u);  // another sub-handle of the slot
  ASSERT_NE(scp::Block(kDev), nullptr);
  EXPECT_EQ(scp::Block(kDev)->UseCount, 3);
  EXPECT_EQ(base::DeviceStack(kDev), top);
  {
    base::DeviceLockGuard device(kDev);
    EXPECT_EQ(top->m_OpenCount, 1);
    EXPECT_EQ(top->m_DialUp, 1);
    EXPECT_EQ(top->m_DialUpTry, 1);
    EXPECT_EQ(top->m_InitAdapter, 1);
  }
  EXPECT_EQ(TRL_SCP_close(kDev), 0u);
  EXPECT_EQ(TRL_SCP_close(kDev), 0u);
  EXPECT_EQ(base::DeviceStack(kDev), top);
  EXPECT_EQ(Ask(Fdl(kFdlLifeList).Room(128)).Response(), 0);  // still served
  EXPECT_EQ(TRL_SCP_close(kDev), 0u);
  EXPECT_EQ(scp::Block(kDev), nullptr);
  EXPECT_EQ(base::DeviceStack(kDev), nullptr);
}

// --- a burst to a slowly reading PLC ------------------------------------------

// A PLC that reads 1 KB of a connection every 20 ms through a small receive
// buffer, reached as stations 2 to 5, each connection on an SCP sub-handle
// of its own (one area of 64 request buffers).
class ScpSlowPlcTest : public testkit::LoopbackPlcTest {
 protected:
  static constexpr std::uint32_t kDev = 8;
  static constexpr int kStations = kAreaCount;
  static constexpr std::size_t kWriteBytes = 900;

  void SetUp() override {
    testkit::LoopbackPlcTest::SetUp();
    if (HasFatalFailure()) return;
    testkit::LoopbackPlc started = testkit::StartSlowlyReadingPlc(kRack, kSlot, 20);
    ASSERT_NE(started.plc, nullptr) << "no free loopback address and port";
    m_Slow = std::move(started.plc);
    m_SlowAddress = started.address;
    m_SlowPort = started.port;
    params::S7_TCPIP_PARAS block = PlcBlock();
    for (int s = 0; s < kStations; ++s) {
      params::S7TcpipConnEntry& c = block.Conn[s];
      c.lTimeOut = 30000;
      c.wPlcNr = static_cast<std::uint16_t>(kPlcNr + s);
      c.bRemRackNr = kRack;
      c.bRemSlotNr = kSlot;
      std::memset(c.Address, 0, sizeof c.Address);
      std::strncpy(c.Address, m_SlowAddress.c_str(), sizeof c.Address - 1);
      c.Flags = params::kEthFlagUsePort;
      c.PortNr = m_SlowPort;
    }
    Configure(kDev, block);
  }

  void TearDown() override {
    testkit::scpx::CloseAll(kDev);
    m_Slow.reset();
    testkit::LoopbackPlcTest::TearDown();
  }

  static std::uint32_t Handle(int sub) { return kDev | static_cast<std::uint32_t>(sub) << 8; }

  static TCPIP* Tcp() {
    auto* top = dynamic_cast<Z7Orozad*>(base::DeviceStack(kDev));
    return top != nullptr && top->pDown != nullptr ? dynamic_cast<TCPIP*>(top->pDown->pDown)
                                                    : nullptr;
  }

  static Bytes WritePdu(std::uint16_t reference) {
    return testkit::WritePdu(reference, kWriteBytes);
  }

  struct Burst {
    const char* name;
    int connections;
    int threads;     // per connection, all on its sub-handle
    int depth;       // writes of each thread, out at once
    bool receives;   // the PLC's answers taken too, else only the writes' own
    bool peerReads;  // else the PLC never reads again
  };
  struct Tally {
    std::atomic<int> posted{0};    // writes handed to TRL_SCP_Send
    std::atomic<int> sent{0};      // writes answered 1
    std::atomic<int> received{0};  // receive requests answered 3
    std::atomic<int> failed{0};    // any other answer, or a request refused
    std::atomic<std::int64_t> firstFailureMs{-1};  // since the burst began
  };
  // The requests of one connection's sub-handle, shared by its threads: an
  // answer goes to whichever thread asks first. A sub-handle keeps one
  // receive request of a connection open at a time (a second one like it
  // is not taken); the PLC's answers wait for it in layer 5.
  struct Lane {
    std::atomic<int> out{0};           // requests not yet answered
    std::atomic<int> receivesLeft{0};  // receive requests still to make
    std::atomic<bool> receiving{false};
  };

  // Opens the sub-handles, one connection on each.
  static void ConnectAll(int connections, std::uint16_t ids[kStations]) {
    for (int s = 0; s < connections; ++s) {
      ASSERT_EQ(TRL_SCP_open(Handle(s)), 0u);
      const Answer open = testkit::scpx::CheckedAsk(Handle(s), S7(kL4OpenReq, 0));
      ASSERT_EQ(open.Response(), 1);
      ids[s] = Get16(open.b.data(), off::kConnId);
      const Answer connected = testkit::scpx::CheckedAsk(
          Handle(s), S7(kL4ConnectReq, ids[s])
                         .Data(testkit::scpx::ConnectData(static_cast<std::uint8_t>(kPlcNr + s),
                                                          kRack, kSlot)));
      ASSERT_EQ(connected.Response(), 1);
    }
  }

  // One thread: its writes out, then receive requests as answers come in,
  // answers taken until its lane has none out and none to make.
  static void Writer(const Burst& b, std::uint32_t handle, std::uint16_t connId, int seed,
                     Lane& lane, Tally& tally, std::chrono::steady_clock::time_point since,
                     std::chrono::steady_clock::time_point deadline) {
    const auto fail = [&] {
      ++tally.failed;
      std::int64_t none = -1;
      tally.firstFailureMs.compare_exchange_strong(
          none, std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - since)
                    .count());
    };
    const auto post = [&](const Req& r) {
      ++lane.out;
      if (testkit::scpx::Send(handle, r) != kScpOk) {
        --lane.out;
        fail();
      }
    };
    const auto postReceive = [&] {
      if (lane.receivesLeft.load() <= 0 || lane.receiving.exchange(true)) return;
      --lane.receivesLeft;
      ++lane.out;
      if (testkit::scpx::Send(handle, S7(kL4ReceiveReq, connId).Room(kDataSize)) != kScpOk) {
        --lane.out;
        lane.receiving = false;
        fail();
      }
    };
    for (int k = 0; k < b.depth; ++k) {
      post(S7(kL4DataReq, connId).Data(WritePdu(static_cast<std::uint16_t>(seed * 256 + k + 1))));
      ++tally.posted;
    }
    postReceive();
    while ((lane.out.load() > 0 || lane.receivesLeft.load() > 0) &&
           std::chrono::steady_clock::now() < deadline) {
      Answer a;
      a.result = TRL_SCP_Receive(handle, 1, &a.length, kBufferSize, a.b.data());
      if (a.result == kScpOk && a.length >= kHeaderSize) {
        --lane.out;
        const bool data = a.b[off::kOpcode] == kL4DataReq;
        const std::uint16_t response = a.Response();
        if (!data) lane.receiving = false;
        if (data && response == 1) {
          ++tally.sent;
        } else if (!data && response == 3) {
          ++tally.received;
        } else {
          fail();
        }
      }
      postReceive();
    }
  }

  std::unique_ptr<plc::PlcStandin> m_Slow;
  std::string m_SlowAddress;
  std::uint16_t m_SlowPort = 0;
};

// Threads that write to a PLC faster than it reads fill a connection's
// send ring; a write started under the device lock then waits for room
// and goes once the PLC reads, in its order. Only a PLC that stops reading
// ends the connection, at the send bound of 10 s, not when the ring fills.
TEST_F(ScpSlowPlcTest, ABurstToASlowlyReadingPlcWaitsForRoom) {
  const Burst bursts[] = {
      // 60 writes out on a connection: more than its ring and socket hold.
      {"one connection, 4 threads", 1, 4, 15, true, true},
      // Each connection keeps a receive request open: a sender that waited
      // for one connection's socket would hold back the others' receives
      // until their answers were lost.
      {"4 connections x 4 threads", 4, 4, 15, true, true},
      {"a PLC that stops reading", 1, 4, 15, true, false},
  };
  for (const Burst& b : bursts) {
    SCOPED_TRACE(b.name);
    const int acceptedBefore = m_Slow->Accepted();
    std::uint16_t ids[kStations] = {};
    ConnectAll(b.connections, ids);
    if (HasFatalFailure()) return;
    ASSERT_EQ(m_Slow->Accepted() - acceptedBefore, b.connections);
    const int shrunk = testkit::ShrinkSendBuffers(m_SlowAddress, m_SlowPort);
    if (shrunk >= 0) {
      EXPECT_EQ(shrunk, b.connections);
    } else if (!b.peerReads) {
      // The socket buffers take megabytes here: a PLC that stops reading
      // would leave every write in them, and none would wait for room.
      testkit::scpx::CloseAll(kDev);
      continue;
    }
    TCPIP* tcp = Tcp();
    ASSERT_NE(tcp, nullptr);

    // The PLC reads nothing until every write is out and every ring is
    // full (on the old rule: until the connections have ended).
    m_Slow->HoldReading(true);
    Tally tally;
    Lane lanes[kStations];
    for (int s = 0; s < b.connections; ++s) {
      lanes[s].receivesLeft = b.receives ? b.threads * b.depth : 0;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(40);
    std::vector<std::thread> writers;
    for (int s = 0; s < b.connections; ++s) {
      for (int t = 0; t < b.threads; ++t) {
        writers.emplace_back(Writer, std::cref(b), Handle(s), ids[s], s * b.threads + t + 1,
                             std::ref(lanes[s]), std::ref(tally), start, deadline);
      }
    }
    // No thread waits in its write for the PLC: every write is handed over
    // and every ring fills.
    const int firstWrites = b.connections * b.threads * b.depth;
    const bool full = testkit::Eventually(
        [&] {
          if (tally.posted.load() < firstWrites) return false;
          for (int s = 0; s < b.connections && shrunk >= 0; ++s) {
            const std::int32_t index = ids[s] - 1;
            if (tcp->State(index) == TCPIP::kStateConnected &&
                tcp->Unsent(index) < TCPIP::kSendSlots) {
              return false;
            }
          }
          return true;
        },
        std::chrono::seconds(5));
    EXPECT_TRUE(full) << "writes out " << tally.posted.load() << " of " << firstWrites
                      << ", unsent " << tcp->Unsent(ids[0] - 1);
    const auto filled = std::chrono::steady_clock::now();
    if (b.peerReads) m_Slow->HoldReading(false);
    for (std::thread& w : writers) w.join();

    const int writes = b.connections * b.threads * b.depth;
    int missing = 0;
    for (int s = 0; s < b.connections; ++s) missing += lanes[s].out + lanes[s].receivesLeft;
    EXPECT_EQ(missing, 0) << "every request is answered";
    if (b.peerReads) {
      EXPECT_EQ(tally.sent.load(), writes);
      EXPECT_EQ(tally.received.load(), b.receives ? writes : 0);
      EXPECT_EQ(tally.failed.load(), 0);
      for (int s = 0; s < b.connections; ++s) {
        EXPECT_EQ(tcp->State(ids[s] - 1), TCPIP::kStateConnected) << "station " << kPlcNr + s;
      }
      EXPECT_EQ(m_Slow->Accepted() - acceptedBefore, b.connections)
          << "no connection was made anew";
    } else {
      EXPECT_GT(tally.failed.load(), 0);
      EXPECT_EQ(tcp->State(ids[0] - 1), TCPIP::kStateClosed);
      // The connection ends at the send bound, not when the ring fills.
      const auto heldMs = std::chrono::duration_cast<std::chrono::milliseconds>(filled - start);
      EXPECT_GE(tally.firstFailureMs.load() - heldMs.count(), 5000);
    }
    m_Slow->HoldReading(false);
    testkit::scpx::CloseAll(kDev);
  }
}

// --- undo of a failed open ------------------------------------------------------

constexpr trl::Result kBelowFails = 0xFFF2000Au;

class ScpOpenUndoTest : public storetest::StoreTest {
 protected:
  static constexpr std::uint32_t kDev = 7;

  void TearDown() override {
    while (scp::Block(kDev) != nullptr) TRL_SCP_close(kDev);
    while (base::DeviceStack(kDev) != nullptr) {
      if (TRL_CloseDevice(kDev) != 0) break;
    }
    storetest::StoreTest::TearDown();
  }
};

TEST_F(ScpOpenUndoTest, ADeviceThatDoesNotOpenLeavesNoBlock) {
  ASSERT_EQ(TRL_SetDevType(kDev, 40), 0u);  // no stack for the type
  EXPECT_EQ(TRL_SCP_open(kDev), trl::TRL_ERR_NO_DEVICE);
  EXPECT_EQ(scp::Block(kDev), nullptr);
  EXPECT_EQ(base::DeviceStack(kDev), nullptr);
  EXPECT_EQ(TRL_SCP_Send(kDev, kHeaderSize, Fdl(kFdlLifeList).b), kScpErrNoDeviceBlock);
}

// The device is held open by another user (the test) throughout, so that its
// counts show what the failed SCP open left behind.
TEST_F(ScpOpenUndoTest, AFailedDialUpOrAdapterStartIsUndone) {
  struct Case {
    const char* failing;
    std::vector<std::string> path;  // the calls that reach the layer below
  };
  const Case cases[] = {
      {"DialUp", {"below.DialUp"}},
      {"InitAdapter", {"below.DialUp", "below.InitAdapter", "below.HangUp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    base::ResetOpenEvent(kDev);
    base::SetOpenFailed(kDev, false);
    // Layer 5 carries out the device functions at once through its own
    // counting operations, over a scripted layer below that fails the one
    // the case names.
    auto* l5 = new testkit::ScriptedLayer5(static_cast<std::int32_t>(kDev), kMaxIndexCount,
                                           &testkit::ScriptedLayer5::DeviceFunctionsAtOnce);
    auto* below = new testkit::FakeLayer(static_cast<std::int32_t>(kDev), "below");
    below->SetResult(c.failing, kBelowFails);
    l5->pDown = below;
    below->pUp = l5;
    {
      std::lock_guard<std::recursive_mutex> table(base::DeviceTableLock());
      base::SetDeviceStack(kDev, l5);
    }
    ASSERT_EQ(l5->Open(), 0u);
    base::SetOpenEvent(kDev);
    below->Log().Clear();

    EXPECT_EQ(TRL_SCP_open(kDev), kBelowFails);
    EXPECT_EQ(scp::Block(kDev), nullptr);
    ASSERT_EQ(base::DeviceStack(kDev), l5);
    std::vector<std::string> path = below->Log().Path();
    std::erase(path, "below.Tick");
    EXPECT_EQ(path, c.path);
    {
      base::DeviceLockGuard device(kDev);
      EXPECT_EQ(l5->m_OpenCount, 1) << "the SCP open's own open is closed again";
      EXPECT_EQ(l5->m_DialUp, 0);
      EXPECT_EQ(l5->m_InitAdapter, 0);
      EXPECT_EQ(l5->m_InitAdapterTry, 0);
    }
    EXPECT_EQ(TRL_SCP_Send(kDev, kHeaderSize, Fdl(kFdlLifeList).b), kScpErrNoDeviceBlock);
    ASSERT_EQ(TRL_CloseDevice(kDev), 0u);
    EXPECT_EQ(base::DeviceStack(kDev), nullptr);
  }
}

}  // namespace
