// The Softing board layer against the simulated board behind its device
// file: a missing board and a late control answer leave nothing open, pieces
// joined into one write, writes pending too long, refused as busy for a
// while or for ever, reads delivered one by one, a 0-byte read ending the
// reading, and a second connect that only counts.
#include "comm/layers/softingl2.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "params/layer_para_record.h"
#include "standins/boards/softing_board_sim.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_layer.h"
#include "tests/support/scratch_root.h"
#include "tests/support/trace_capture.h"

using namespace comm;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kDev = 35;
constexpr std::int32_t kBoard = 1;
// Longer than the layer's waits of 2,000 ms, so the layer gives up first,
// also when a busy machine (the thread sanitizer's build) wakes it late.
constexpr std::uint32_t kLateMs = 4000;
// The layer measures with the kernel's millisecond clock, the test with the
// steady clock: they may differ by a tick.
constexpr std::chrono::milliseconds kClockSlack{20};

class SoftingL2Test : public testing::Test {
 protected:
  SoftingL2Test() : m_Scratch("softingl2") { m_Scratch.PointKnownFolders(); }
  ~SoftingL2Test() override {
    Drop();
    if (m_Sim) m_Sim->Stop();
  }
  // As a device close does: the worker ends before the stack goes.
  void Drop() {
    if (m_Layer != nullptr) m_Layer->Close();
    m_Top.reset();
    m_Layer = nullptr;
  }

  // The board, started with these options (not started: a missing board).
  boardsim::SoftingBoardSim& Board(boardsim::SoftingOptions options = {}, bool start = true) {
    options.board = kBoard;
    boardsim::Scenario scenario;
    scenario.own = 0;
    m_Sim = std::make_unique<boardsim::SoftingBoardSim>(scenario, options);
    if (start) {
      EXPECT_TRUE(m_Sim->Start());
    }
    return *m_Sim;
  }

  SoftingL2& Make() {
    testkit::SignalDeviceOpen(static_cast<std::uint32_t>(kDev));
    m_Upper = new testkit::FakeLayer(kDev, "upper");
    m_Layer = new SoftingL2(kDev);
    m_Top = testkit::LinkStack({m_Upper, m_Layer});
    params::LayerParaList list;
    const auto e = list.AddRecord(params::kParaIdSoftingL2, sizeof(SoftingL2ParaEntry), 1);
    e[0] = kBoard;
    m_Layer->SetParas(list.bytes().data(), static_cast<std::int32_t>(list.bytes().size()));
    return *m_Layer;
  }

  std::vector<testkit::Call> Events(std::int32_t event) const {
    return m_Upper->Log().EventsAt("upper", event);
  }
  bool WaitEvents(std::int32_t event, std::size_t n) {
    return testkit::Eventually([&] { return Events(event).size() >= n; });
  }
  // Nothing of the board stays open, on either side.
  void ExpectClosed() {
    EXPECT_FALSE(m_Layer->BoardOpen());
    if (m_Sim) {
      EXPECT_TRUE(testkit::Eventually([&] { return m_Sim->OpenConnections() == 0; }));
    }
  }
  // Connects and waits until the board has seen both handles (through a
  // relay it learns of them after the open returned).
  void ConnectBoth() {
    ASSERT_EQ(m_Layer->Connect(0), 0u);
    ASSERT_TRUE(testkit::Eventually([&] { return m_Sim->OpenConnections() == 2; }));
  }
  trl::Result SendPieces(const std::vector<Bytes>& pieces) {
    std::vector<SendPiece> list;
    for (const Bytes& p : pieces) list.push_back({static_cast<std::int32_t>(p.size()), p.data()});
    return m_Layer->Send(0, list.data(), static_cast<std::int32_t>(list.size()), 0);
  }

  testkit::DeviceTableScope m_Table;
  testkit::ScratchRoot m_Scratch;
  std::unique_ptr<boardsim::SoftingBoardSim> m_Sim;
  testkit::FakeLayer* m_Upper = nullptr;
  SoftingL2* m_Layer = nullptr;
  std::unique_ptr<Layer> m_Top;
};

TEST_F(SoftingL2Test, AMissingBoardOrALateControlAnswerLeavesNothingOpen) {
  Make();
  EXPECT_EQ(m_Layer->Connect(0), trl::TRL_ERR_BOARD);
  ExpectClosed();
  EXPECT_TRUE(Events(eConnectOK).empty());

  boardsim::SoftingOptions late;
  late.controlDelayMs = kLateMs;
  Board(late);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(m_Layer->Connect(0), trl::TRL_ERR_BOARD);
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(SoftingL2::kControlWaitMs) - kClockSlack);
  EXPECT_EQ(m_Sim->Opens(), 2);  // both handles were opened
  ExpectClosed();
  EXPECT_TRUE(Events(eConnectOK).empty());
}

TEST_F(SoftingL2Test, ASecondConnectOnlyCounts) {
  Board();
  Make();
  ASSERT_EQ(m_Layer->Connect(0), 0u);
  EXPECT_EQ(Events(eConnectOK).size(), 1u);
  EXPECT_EQ(m_Layer->Connect(0), 0u);
  EXPECT_EQ(Events(eConnectOK).size(), 1u);
  EXPECT_TRUE(testkit::Eventually([&] { return m_Sim->Opens() == 2; }));
  EXPECT_EQ(m_Layer->Disconnect(0), 0u);
  EXPECT_TRUE(m_Layer->BoardOpen());
  EXPECT_EQ(m_Layer->Disconnect(0), 0u);
  ExpectClosed();
  EXPECT_EQ(m_Layer->Disconnect(0), trl::TRL_ERR_BAD_PARAM);
}

TEST_F(SoftingL2Test, PiecesAreJoinedIntoOneWriteWithinTheBuffer) {
  Board();
  Make();
  ASSERT_EQ(m_Layer->Connect(0), 0u);
  EXPECT_EQ(SendPieces({Bytes(10, 1), Bytes(20, 2), Bytes(30, 3)}), 0u);
  ASSERT_EQ(Events(eWriteOK).size(), 1u);  // before Send returned
  EXPECT_EQ(Events(eWriteOK)[0].data.size(), 60u);
  // Through a relay the board sees a write after it was taken.
  EXPECT_TRUE(testkit::Eventually([&] { return !m_Sim->WriteLengths().empty(); }));
  EXPECT_EQ(m_Sim->WriteLengths(), (std::vector<std::uint32_t>{60}));
  // One piece goes as it is; pieces beyond the joining buffer are refused.
  EXPECT_EQ(SendPieces({Bytes(300, 4)}), 0u);
  EXPECT_EQ(SendPieces({Bytes(200, 5), Bytes(65, 6)}), trl::TRL_ERR_BAD_PARAM);
  EXPECT_TRUE(testkit::Eventually([&] { return m_Sim->WriteLengths().size() >= 2; }));
  EXPECT_EQ(m_Sim->WriteLengths(), (std::vector<std::uint32_t>{60, 300}));
  EXPECT_TRUE(Events(eWriteError).empty());
}

TEST_F(SoftingL2Test, WritesBusyForAWhileAreRepeatedAndPendingOnesWaited) {
  struct Case {
    const char* name;
    std::int32_t busy;
    std::uint32_t pendingMs;
    bool ok;
  };
  const Case cases[] = {
      {"busy then taken", 3, 0, true},
      {"pending, ends in time", 0, 50, true},
      {"pending past 2000 ms", 0, kLateMs, false},
      {"busy for ever", -1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drop();
    boardsim::SoftingOptions options;
    options.busyWrites = c.busy;
    options.pendingWriteMs = c.pendingMs;
    Board(options);
    Make();
    ASSERT_EQ(m_Layer->Connect(0), 0u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SendPieces({Bytes{0x00, 0x00, 0x05, 0x1A, 0, 0, 0, 0}}), 0u);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(Events(eWriteOK).size(), c.ok ? 1u : 0u);
    EXPECT_EQ(Events(eWriteError).size(), c.ok ? 0u : 1u);
    if (!c.ok) {
      // Given up after the bound, and the board is closed.
      EXPECT_GE(took, std::chrono::milliseconds(SoftingL2::kRetryLimitMs) - kClockSlack);
      EXPECT_LT(took, std::chrono::milliseconds(kLateMs));
      ExpectClosed();
    } else {
      EXPECT_TRUE(m_Layer->BoardOpen());
    }
  }
}

TEST_F(SoftingL2Test, ReadsAreDeliveredOneByOneAndAZeroByteReadEndsThem) {
  testkit::TraceCapture trace;
  Board();
  Make();
  ConnectBoth();
  const Bytes a = {0, 0, 8, 0x1A, 1, 0, 0, 0, 0, 0};
  const Bytes b = {0, 0, 14, 0x02, 2, 20, 0, 0, 20, 2, 3, 0, 0, 1, 0xF1};
  m_Sim->Deliver(a);
  m_Sim->Deliver(b);
  ASSERT_TRUE(WaitEvents(eReadOK, 2));
  EXPECT_EQ(Events(eReadOK)[0].data, a);
  EXPECT_EQ(Events(eReadOK)[1].data, b);
  m_Sim->Deliver({});
  ASSERT_TRUE(WaitEvents(eClosedError, 1));
  ExpectClosed();
  if (trace.On()) {
    EXPECT_TRUE(trace.WaitForLine("Connection closed (InBuffUsed == 0), LastError = 00000000",
                                  testkit::kEventuallyTimeout));
  }
  // Opened again, the board reads again.
  ConnectBoth();
  m_Sim->Deliver(a);
  EXPECT_TRUE(WaitEvents(eReadOK, 3));
  // The worker ends before the trace is switched off.
  Drop();
}

TEST_F(SoftingL2Test, ABoardThatGoesAwayEndsTheReading) {
  Board();
  Make();
  ASSERT_EQ(m_Layer->Connect(0), 0u);
  m_Sim->Stop();
  ASSERT_TRUE(WaitEvents(eClosedError, 1));
  ExpectClosed();
}

TEST_F(SoftingL2Test, DestroyedWhileReadingCancelsTheRead) {
  Board();
  Make();
  ASSERT_EQ(m_Layer->Connect(0), 0u);
  Drop();
  EXPECT_TRUE(testkit::Eventually([&] { return m_Sim->OpenConnections() == 0; }));
}

// Closed while a burst of reads is still on its way up and a caller keeps
// writing, then destroyed with reads still waiting: round after round,
// nothing hangs and nothing of the board stays open.
TEST_F(SoftingL2Test, ClosedAndDestroyedUnderLoadRoundAfterRound) {
  constexpr int kRounds = 12;
  constexpr int kBurst = 100;
  constexpr int kWrites = 20;
  constexpr std::size_t kReadsBeforeClose = 3;
  const Bytes indication = {0, 0, 14, 0x02, 2, 20, 0, 0, 20, 2, 3, 0, 0, 1, 0xF1};
  const Bytes stop = {0x00, 0x00, 0x05, 0x15, 0, 0, 0, 0};
  Board();
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    Make();
    ConnectBoth();
    for (int i = 0; i < kBurst; ++i) m_Sim->Deliver(indication);
    EXPECT_TRUE(WaitEvents(eReadOK, kReadsBeforeClose));
    std::thread writer([&] {
      for (int i = 0; i < kWrites; ++i) SendPieces({stop});
    });
    m_Layer->Close();
    writer.join();
    for (int i = 0; i < kBurst; ++i) m_Sim->Deliver(indication);
    m_Top.reset();
    m_Layer = nullptr;
    EXPECT_TRUE(testkit::Eventually([&] { return m_Sim->OpenConnections() == 0; }));
  }
}

}  // namespace
