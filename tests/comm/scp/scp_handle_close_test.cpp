// The close of one SCP handle while another keeps its slot open, and the
// S7 connection indexes that the handles' connection ids hold, on a type-33
// device against the stand-in PLC and on a type-35 device against the
// simulated PRO adapter and its bus: a closed handle's answers reach no
// later open of its number, its S7 connections end with it, and no index is
// given to a second connection while a connection id names it. Every answer
// is checked against its request (opcode, connection id, PDU reference and
// data).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/device_table.h"
#include "comm/devices/devices.h"
#include "comm/layers/z7orozad.h"
#include "comm/scp/scp_answers.h"
#include "comm/scp/scp_device.h"
#include "comm/scp/scp_device_block.h"
#include "comm/scp/scp_requests.h"
#include "params/adapter_blocks.h"
#include "params/param_store.h"
#include "standins/adapters/pro_adapter_sim.h"
#include "standins/plc/s7_responder.h"
#include "standins/plc/sim_bus.h"
#include "tests/support/eventually.h"
#include "tests/support/loopback_plc_test.h"
#include "tests/support/scp_exchange_checks.h"

using namespace comm;

namespace {

using namespace scp;
using namespace testkit::loopbackplc;
using Bytes = std::vector<std::uint8_t>;
using testkit::scpx::Answer;
using testkit::scpx::Req;
using testkit::scpx::S7;

constexpr std::uint32_t kLoopback = 0x0100007F;
constexpr std::uint8_t kRefusedSlot = 3;  // the PLC answers only its own slot
constexpr std::int32_t kProDevType = 35;
// Far below the device's own bounds: the connections end at once.
constexpr auto kCloseBound = std::chrono::seconds(2);

enum class Device { kTcpip, kPro };

// A request and the answer to it: the same service and connection id.
Answer AskOwn(std::uint32_t h, const Req& r) {
  Answer a = testkit::scpx::CheckedAsk(h, r);
  EXPECT_EQ(a.b[off::kOpcode], r.b[off::kOpcode]) << "the answer of another request";
  if (r.b[off::kOpcode] != kL4OpenReq) {
    EXPECT_EQ(Get16(a.b.data(), off::kConnId), Get16(r.b, off::kConnId))
        << "the answer of another connection";
  }
  return a;
}

// Eight flag bytes read with the PDU reference; the answer must carry
// that reference and the flags MB4 to MB11.
void Read(std::uint32_t h, std::uint16_t id, std::uint16_t reference) {
  SCOPED_TRACE("read " + std::to_string(reference) + " on conn_id " + std::to_string(id));
  const Bytes pdu = testkit::Pdu(
      1, reference,
      {0x04, 0x01, 0x12, 0x0A, 0x10, 0x02, 0x00, 0x08, 0x00, 0x00, 0x83, 0x00, 0x00, 0x20}, {});
  EXPECT_EQ(AskOwn(h, S7(kL4DataReq, id).Data(pdu)).Response(), 1);
  const Answer got = AskOwn(h, S7(kL4ReceiveReq, id).Room(kDataSize));
  ASSERT_EQ(got.Response(), 3);
  const Bytes answer = got.Part1();
  ASSERT_GE(answer.size(), 12u + 4 + 8);
  EXPECT_EQ(answer[0], 0x32);
  EXPECT_EQ(answer[1], 0x03);
  EXPECT_EQ(answer[4] << 8 | answer[5], reference) << "the answer of another read";
  EXPECT_EQ(Bytes(answer.end() - 8, answer.end()),
            (Bytes{0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B}));
}

class ScpHandleCloseTest : public testkit::LoopbackPlcTest,
                           public ::testing::WithParamInterface<Device> {
 protected:
  static constexpr std::uint32_t kDev = 11;

  void SetUp() override {
    testkit::LoopbackPlcTest::SetUp();
    if (HasFatalFailure()) return;
    if (GetParam() == Device::kTcpip) {
      Configure(kDev, PlcBlock());
      return;
    }
    bus_ = std::make_shared<plc::SimBus>();
    auto responder = std::make_shared<plc::S7Responder>();
    Bytes flags(kFlagBytes);
    for (std::size_t i = 0; i < flags.size(); ++i) flags[i] = static_cast<std::uint8_t>(kFirstFlag + i);
    responder->SetArea(plc::kAreaFlags, 0, flags);
    plc::StationOptions active;
    active.kind = plc::StationKind::kActive;
    bus_->AddS7Station(static_cast<std::uint8_t>(kPlcNr), responder, active);
    sim_ = std::make_unique<sim::ProAdapterSim>();
    sim::ProSimAdapter a;
    a.serial = "ZVP000042";
    a.ipAddress = kLoopback;
    a.tcpPort = 0;
    a.bus = bus_;
    sim_->AddAdapter(a);
    ASSERT_TRUE(sim_->Start(false));
    params::S7_ZVPRO_PARAS block{};
    params::DefaultParas_S7_ZVPRO(block);
    std::memset(block.Address, 0, sizeof block.Address);
    std::strcpy(block.Address, "127.0.0.1");
    block.Flags = params::kAdapterFlagUsePort;
    block.PortNr = sim_->TcpPort(0);
    block.Bus.AutoDetect = 0;
    ASSERT_EQ(TRL_SetParas(static_cast<std::int32_t>(kDev), params::WithInMemoryBit(params::kS7ZvPro),
                           &block, sizeof block),
              0u);
    ASSERT_EQ(TRL_SetDevType(static_cast<std::int32_t>(kDev), kProDevType), 0u);
  }

  void TearDown() override {
    testkit::scpx::CloseAll(kDev);
    if (sim_ != nullptr) sim_->Stop();
    testkit::LoopbackPlcTest::TearDown();
  }

  static std::uint32_t Handle(int sub) { return kDev | static_cast<std::uint32_t>(sub) << 8; }

  // The links the PLC holds now.
  int Links() const {
    return GetParam() == Device::kTcpip ? m_Plc->OpenConnections()
                                        : bus_->OpenConnections(static_cast<std::uint8_t>(kPlcNr));
  }

  static std::uint16_t OpenId(std::uint32_t h) {
    const Answer open = AskOwn(h, S7(kL4OpenReq, 0));
    EXPECT_EQ(open.Response(), 1);
    return open.Response() == 1 ? Get16(open.b.data(), off::kConnId) : 0;
  }

  static std::uint16_t Connect(std::uint32_t h, std::uint16_t id, std::uint8_t slot = kSlot) {
    return AskOwn(h, S7(kL4ConnectReq, id)
                         .Data(testkit::scpx::ConnectData(static_cast<std::uint8_t>(kPlcNr), kRack,
                                                          slot)))
        .Response();
  }

  std::shared_ptr<plc::SimBus> bus_;
  std::unique_ptr<sim::ProAdapterSim> sim_;
};

// A handle posts a read and a receive and closes while another handle keeps
// the slot open, its answers either in or still on their way; the next open
// of the same handle number receives nothing of it, and its own exchange
// gets only its own answers.
TEST_P(ScpHandleCloseTest, AClosedHandlesAnswersReachNoLaterOpen) {
  ASSERT_EQ(TRL_SCP_open(Handle(1)), 0u);  // keeps the slot open
  const std::uint16_t kept = OpenId(Handle(1));
  ASSERT_EQ(Connect(Handle(1), kept), 1);
  Read(Handle(1), kept, 0x0101);
  for (const bool answersIn : {true, false}) {
    SCOPED_TRACE(answersIn ? "answers in at the close" : "answers on their way at the close");
    const std::uint32_t h = Handle(0);
    ASSERT_EQ(TRL_SCP_open(h), 0u);
    const std::uint16_t id = OpenId(h);
    ASSERT_EQ(Connect(h, id), 1);
    ASSERT_EQ(testkit::scpx::Send(h, S7(kL4DataReq, id).Data(testkit::scpx::FlagReadPdu())), kScpOk);
    ASSERT_EQ(testkit::scpx::Send(h, S7(kL4ReceiveReq, id).Room(kDataSize)), kScpOk);
    if (answersIn) {
      ScpDeviceBlock* block = scp::Block(kDev);
      ASSERT_NE(block, nullptr);
      EXPECT_TRUE(testkit::Eventually([&] {
        std::lock_guard<std::mutex> lock(block->BlockLock);
        return block->Areas[0].Ring.Count == 2;
      }));
    }
    ASSERT_EQ(TRL_SCP_close(h), 0u);

    ASSERT_EQ(TRL_SCP_open(h), 0u);
    // Answers in at the close had their chance at once; answers on their
    // way come within the second.
    Answer stray;
    stray.result =
        TRL_SCP_Receive(h, answersIn ? 0 : 1, &stray.length, kBufferSize, stray.b.data());
    EXPECT_EQ(stray.result, kScpOk);
    EXPECT_EQ(stray.length, 0) << "an answer of the closed handle, opcode " << int{stray.b[off::kOpcode]}
                               << ", response " << stray.Response();
    const std::uint16_t again = OpenId(h);
    ASSERT_NE(again, 0);
    EXPECT_NE(again, kept);
    ASSERT_EQ(Connect(h, again), 1);
    Read(h, again, 0x0202);
    EXPECT_EQ(AskOwn(h, S7(kL4CloseReq, again)).Response(), 7);
    ASSERT_EQ(TRL_SCP_close(h), 0u);
    Read(Handle(1), kept, 0x0303);
  }
}

// A receiver that waits on a handle when it is closed is woken at once and
// takes nothing; the slot's other handle goes on.
TEST_P(ScpHandleCloseTest, AReceiverOnAClosedHandleEndsAtTheClose) {
  ASSERT_EQ(TRL_SCP_open(Handle(1)), 0u);
  ASSERT_EQ(TRL_SCP_open(Handle(0)), 0u);
  const std::uint16_t id = OpenId(Handle(0));
  ASSERT_EQ(Connect(Handle(0), id), 1);
  std::atomic<std::int32_t> result{-1};
  std::atomic<bool> done{false};
  std::thread receiver([&] {
    Answer a;
    result = TRL_SCP_Receive(Handle(0), 30, &a.length, kBufferSize, a.b.data());
    done = true;
  });
  ASSERT_TRUE(testkit::Eventually([] { return BlockHolds(kDev) >= 1; }));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(TRL_SCP_close(Handle(0)), 0u);
  EXPECT_TRUE(testkit::Eventually([&] { return done.load(); }, std::chrono::seconds(5)));
  receiver.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, kCloseBound);
  EXPECT_EQ(result.load(), kScpErrNoDeviceBlock);
  const std::uint16_t kept = OpenId(Handle(1));
  ASSERT_EQ(Connect(Handle(1), kept), 1);
  Read(Handle(1), kept, 0x0404);
}

// Six rounds of a handle that connects three S7 connections and closes
// without their S7 close, beside a handle that keeps the slot open: the
// connections end with each close, a fresh S7 open is accepted, and the
// PLC's links come back to the kept handle's one.
TEST_P(ScpHandleCloseTest, ClosingAHandleEndsItsConnections) {
  ASSERT_EQ(TRL_SCP_open(Handle(1)), 0u);
  const std::uint16_t kept = OpenId(Handle(1));
  ASSERT_EQ(Connect(Handle(1), kept), 1);
  Read(Handle(1), kept, 0x0100);
  ASSERT_TRUE(testkit::Eventually([&] { return Links() == 1; })) << Links();
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::uint32_t h = Handle(0);
    ASSERT_EQ(TRL_SCP_open(h), 0u);
    for (int c = 0; c < 3; ++c) {
      const std::uint16_t id = OpenId(h);
      ASSERT_NE(id, 0) << "the S7 open was refused";
      EXPECT_NE(id, kept);
      ASSERT_EQ(Connect(h, id), 1);
      Read(h, id, static_cast<std::uint16_t>(0x1000 + round * 16 + c));
    }
    EXPECT_EQ(Links(), 4);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(TRL_SCP_close(h), 0u);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, kCloseBound) << "the close waited";
    EXPECT_TRUE(testkit::Eventually([&] { return Links() == 1; })) << Links();
    Read(Handle(1), kept, static_cast<std::uint16_t>(0x2000 + round));
    if (HasFailure()) return;
  }
  const std::uint32_t h = Handle(2);
  ASSERT_EQ(TRL_SCP_open(h), 0u);
  const std::uint16_t id = OpenId(h);
  ASSERT_NE(id, 0);
  ASSERT_EQ(Connect(h, id), 1);
  Read(h, id, 0x3000);
  EXPECT_EQ(AskOwn(h, S7(kL4CloseReq, id)).Response(), 7);
  EXPECT_TRUE(testkit::Eventually([&] { return Links() == 1; })) << Links();
  Read(Handle(1), kept, 0x3001);
}

// How long the mixed run goes: a few seconds here; ZUV_HANDLE_SOAK_SECONDS
// makes it a soak by hand.
std::chrono::seconds SoakTime() {
  const char* text = std::getenv("ZUV_HANDLE_SOAK_SECONDS");
  const int seconds = text != nullptr ? std::atoi(text) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds : 2);
}

// Two handles read on their connections without pause while a third opens,
// connects three connections, reads and closes, over and over (leaving a
// read and a receive behind every other round), and (on type 33)
// a fourth connects to a slot the PLC refuses and closes its connection
// id: every read gets its own answer,
// every refused connect reaches the PLC, and at the end the PLC's links are
// the two readers' and a fresh S7 open is accepted. The opens and closes
// are kept apart as the SCP interface's slot lock keeps them.
TEST_P(ScpHandleCloseTest, MixedHandlesKeepTheirOwnAnswers) {
  std::mutex opens;
  const auto open = [&](std::uint32_t h) {
    std::lock_guard<std::mutex> lock(opens);
    return TRL_SCP_open(h);
  };
  const auto close = [&](std::uint32_t h) {
    std::lock_guard<std::mutex> lock(opens);
    return TRL_SCP_close(h);
  };
  std::uint16_t kept[2] = {};
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(open(Handle(1 + k)), 0u);
    kept[k] = OpenId(Handle(1 + k));
    ASSERT_EQ(Connect(Handle(1 + k), kept[k]), 1);
  }
  const auto until = std::chrono::steady_clock::now() + SoakTime();
  std::atomic<int> reads{0};
  std::atomic<int> rounds{0};
  std::atomic<int> refusals{0};
  const int refusedBefore = m_Plc->Refused();
  std::vector<std::thread> threads;
  for (int k = 0; k < 2; ++k) {
    threads.emplace_back([&, k] {
      std::uint16_t reference = static_cast<std::uint16_t>(0x4000 * (k + 1));
      while (std::chrono::steady_clock::now() < until && !HasFailure()) {
        Read(Handle(1 + k), kept[k], ++reference);
        ++reads;
      }
    });
  }
  threads.emplace_back([&] {
    std::uint16_t reference = 0x0800;
    while (std::chrono::steady_clock::now() < until && !HasFailure()) {
      const std::uint32_t h = Handle(0);
      ASSERT_EQ(open(h), 0u);
      std::uint16_t last = 0;
      for (int c = 0; c < 3; ++c) {
        last = OpenId(h);
        ASSERT_NE(last, 0);
        ASSERT_EQ(Connect(h, last), 1);
        Read(h, last, ++reference);
        ++reads;
      }
      // A read and a receive left behind every other round: on the adapter
      // the index comes round again after sixteen connections, and nothing
      // of the ended one may reach the next.
      if (rounds % 2 == 0) {
        EXPECT_EQ(testkit::scpx::Send(h, S7(kL4DataReq, last).Data(testkit::scpx::FlagReadPdu())),
                  kScpOk);
        EXPECT_EQ(testkit::scpx::Send(h, S7(kL4ReceiveReq, last).Room(kDataSize)), kScpOk);
      }
      ASSERT_EQ(close(h), 0u);
      ++rounds;
    }
  });
  if (GetParam() == Device::kTcpip) {
    threads.emplace_back([&] {
      const std::uint32_t h = Handle(3);
      ASSERT_EQ(open(h), 0u);
      while (std::chrono::steady_clock::now() < until && !HasFailure()) {
        const std::uint16_t id = OpenId(h);
        ASSERT_NE(id, 0);
        EXPECT_EQ(Connect(h, id, kRefusedSlot), 22);
        EXPECT_EQ(AskOwn(h, S7(kL4CloseReq, id)).Response(), 6);
        ++refusals;
      }
      ASSERT_EQ(close(h), 0u);
    });
  }
  for (std::thread& t : threads) t.join();
  if (GetParam() == Device::kTcpip) {
    EXPECT_EQ(m_Plc->Refused() - refusedBefore, refusals.load());
  }
  EXPECT_TRUE(testkit::Eventually([&] { return Links() == 2; })) << Links();
  ASSERT_EQ(TRL_SCP_open(Handle(0)), 0u);
  const std::uint16_t id = OpenId(Handle(0));
  ASSERT_NE(id, 0);
  ASSERT_EQ(Connect(Handle(0), id), 1);
  Read(Handle(0), id, 0x7777);
  std::printf("%s: %d checked reads, %d handle rounds, %d refused connects\n",
              GetParam() == Device::kTcpip ? "type 33" : "type 35", reads.load(), rounds.load(),
              refusals.load());
}

INSTANTIATE_TEST_SUITE_P(Devices, ScpHandleCloseTest,
                         ::testing::Values(Device::kTcpip, Device::kPro),
                         [](const ::testing::TestParamInfo<Device>& p) {
                           return std::string(p.param == Device::kTcpip ? "Tcpip" : "Pro");
                         });

// Two handles on a type-33 device, one of which connects to a slot the PLC
// refuses: the other's connection never shares its index, the first's close
// does not touch it, and a connect on the first's index goes to the PLC
// again rather than finding it connected.
using ScpConnIndexTest = testkit::LoopbackPlcTest;

TEST_F(ScpConnIndexTest, ARefusedConnectsIndexStaysItsHandles) {
  constexpr std::uint32_t kDev = 12;
  Configure(kDev, PlcBlock());
  const std::uint32_t a = kDev;
  const std::uint32_t b = kDev | 1u << 8;
  ASSERT_EQ(TRL_SCP_open(a), 0u);
  ASSERT_EQ(TRL_SCP_open(b), 0u);
  const auto ask = [](std::uint32_t h, const Req& r) {
    Answer got = testkit::scpx::CheckedAsk(h, r);
    EXPECT_EQ(got.b[off::kOpcode], r.b[off::kOpcode]);
    return got;
  };
  const auto open = [&](std::uint32_t h) {
    const Answer got = ask(h, S7(kL4OpenReq, 0));
    EXPECT_EQ(got.Response(), 1);
    return Get16(got.b.data(), off::kConnId);
  };
  const auto connect = [&](std::uint32_t h, std::uint16_t id, std::uint8_t slot) {
    return ask(h, S7(kL4ConnectReq, id)
                      .Data(testkit::scpx::ConnectData(static_cast<std::uint8_t>(kPlcNr), kRack, slot)))
        .Response();
  };
  const auto read = [&](std::uint32_t h, std::uint16_t id, std::uint16_t reference) {
    const Bytes pdu = testkit::Pdu(
        1, reference,
        {0x04, 0x01, 0x12, 0x0A, 0x10, 0x02, 0x00, 0x08, 0x00, 0x00, 0x83, 0x00, 0x00, 0x20}, {});
    EXPECT_EQ(ask(h, S7(kL4DataReq, id).Data(pdu)).Response(), 1);
    const Answer got = ask(h, S7(kL4ReceiveReq, id).Room(kDataSize));
    EXPECT_EQ(got.Response(), 3) << "read " << reference;
    const Bytes answer = got.Part1();
    ASSERT_GE(answer.size(), 20u);
    EXPECT_EQ(answer[4] << 8 | answer[5], reference);
    EXPECT_EQ(Bytes(answer.end() - 8, answer.end()),
              (Bytes{0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B}));
  };

  const std::uint16_t idA = open(a);
  EXPECT_EQ(connect(a, idA, kRefusedSlot), 22);
  EXPECT_EQ(m_Plc->Refused(), 1);
  const std::uint16_t idB = open(b);
  EXPECT_NE(idB, idA) << "the refused connection's index went to another connection";
  ASSERT_EQ(connect(b, idB, kSlot), 1);
  read(b, idB, 0x0501);
  // A disconnect of a connection that is not up: 6, and B's link stays.
  EXPECT_EQ(ask(a, S7(kL4CloseReq, idA)).Response(), 6);
  read(b, idB, 0x0502);
  const std::uint16_t idA2 = open(a);
  EXPECT_NE(idA2, idB) << "an index another connection id names was given out";
  EXPECT_EQ(connect(a, idA2, kRefusedSlot), 22) << "a connect that the PLC never saw";
  EXPECT_EQ(m_Plc->Refused(), 2);
  EXPECT_EQ(connect(a, idA2, kRefusedSlot), 22) << "the ended index counted as connected";
  EXPECT_EQ(m_Plc->Refused(), 3);
  read(b, idB, 0x0503);
  EXPECT_EQ(ask(b, S7(kL4CloseReq, idB)).Response(), 7);
  EXPECT_EQ(ask(a, S7(kL4CloseReq, idA2)).Response(), 6);
  EXPECT_EQ(TRL_SCP_close(b), 0u);
  EXPECT_EQ(TRL_SCP_close(a), 0u);
}

// A connect the PLC is slow to answer ends at its time-out (a short one
// here), and its connection id's S7 close, sent before the connect was
// answered, answers that the connection is not up. The PLC's late answer
// leaves no link up that no one owns and counts nothing, so the next
// connect on the connection id goes to the PLC (a new link) and its reads
// get their own answers; at the end the PLC holds no link.
TEST_F(ScpConnIndexTest, AConnectEndedBeforeItsAnswerLeavesNoLinkBehind) {
  constexpr std::uint32_t kDev = 13;
  constexpr std::int32_t kShortTimeout = 1000;  // ms
  params::S7_TCPIP_PARAS block = PlcBlock();
  block.Conn[0].lTimeOut = kShortTimeout;
  Configure(kDev, block);
  const std::uint32_t h = kDev;
  ASSERT_EQ(TRL_SCP_open(h), 0u);
  const auto connect = [](std::uint16_t id) {
    return S7(kL4ConnectReq, id)
        .Data(testkit::scpx::ConnectData(static_cast<std::uint8_t>(kPlcNr), kRack, kSlot));
  };
  const auto open = [&] {
    const Answer opened = testkit::scpx::CheckedAsk(h, S7(kL4OpenReq, 0));
    EXPECT_EQ(opened.Response(), 1);
    return Get16(opened.b.data(), off::kConnId);
  };

  const std::uint16_t id = open();
  m_Plc->HoldConnects(true);
  ASSERT_EQ(testkit::scpx::Send(h, connect(id)), kScpOk);
  ASSERT_TRUE(testkit::Eventually([&] { return m_Plc->ConnectsHeld() == 1; }));
  ASSERT_EQ(testkit::scpx::Send(h, S7(kL4CloseReq, id)), kScpOk);
  const auto start = std::chrono::steady_clock::now();
  const Answer connectAnswer = testkit::scpx::Receive(h);
  const Answer closeAnswer = testkit::scpx::Receive(h);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(connectAnswer.b[off::kOpcode], kL4ConnectReq);
  EXPECT_EQ(connectAnswer.Response(), 16) << "the connect did not end at its time-out";
  EXPECT_EQ(closeAnswer.b[off::kOpcode], kL4CloseReq);
  EXPECT_EQ(closeAnswer.Response(), 6) << "the close of a connection that never came up";
  m_Plc->HoldConnects(false);
  EXPECT_TRUE(testkit::Eventually([&] { return m_Plc->OpenConnections() == 0; }))
      << m_Plc->OpenConnections() << " link(s) up that no connection id owns";

  const int confirmed = m_Plc->Confirmed();
  const std::uint16_t id2 = open();
  EXPECT_EQ(AskOwn(h, connect(id2)).Response(), 1);
  EXPECT_EQ(m_Plc->Confirmed(), confirmed + 1) << "a connect that the PLC never saw";
  EXPECT_EQ(m_Plc->OpenConnections(), 1);
  Read(h, id2, 0x0601);
  Read(h, id2, 0x0602);
  EXPECT_EQ(AskOwn(h, S7(kL4CloseReq, id2)).Response(), 7);
  EXPECT_TRUE(testkit::Eventually([&] { return m_Plc->OpenConnections() == 0; }))
      << m_Plc->OpenConnections();
  EXPECT_EQ(TRL_SCP_close(h), 0u);
}

// A connection id connected twice (the second connect answered at once on
// the same link) and then given up by its disconnect, its S7 close or its
// handle's close: the link ends with the id, so that no link is left up
// that no connection id owns, and a new connect goes to the PLC again.
TEST_F(ScpConnIndexTest, AConnectionIdConnectedTwiceLeavesNoLinkAtItsEnd) {
  constexpr std::uint32_t kDev = 14;
  Configure(kDev, PlcBlock());
  const std::uint32_t kept = kDev | 1u << 8;  // keeps the slot open
  ASSERT_EQ(TRL_SCP_open(kept), 0u);
  const auto connect = [](std::uint16_t id) {
    return S7(kL4ConnectReq, id)
        .Data(testkit::scpx::ConnectData(static_cast<std::uint8_t>(kPlcNr), kRack, kSlot));
  };
  enum class End { kDisconnect, kClose, kHandleClose };
  for (const End end : {End::kDisconnect, End::kClose, End::kHandleClose}) {
    SCOPED_TRACE(end == End::kDisconnect ? "disconnect" : end == End::kClose ? "S7 close" : "handle close");
    const std::uint32_t h = kDev;
    ASSERT_EQ(TRL_SCP_open(h), 0u);
    const Answer opened = testkit::scpx::CheckedAsk(h, S7(kL4OpenReq, 0));
    ASSERT_EQ(opened.Response(), 1);
    const std::uint16_t id = Get16(opened.b.data(), off::kConnId);
    const int confirmed = m_Plc->Confirmed();
    EXPECT_EQ(testkit::scpx::CheckedAsk(h, connect(id)).Response(), 1);
    EXPECT_EQ(testkit::scpx::CheckedAsk(h, connect(id)).Response(), 1);
    EXPECT_EQ(m_Plc->Confirmed(), confirmed + 1);
    EXPECT_EQ(m_Plc->OpenConnections(), 1);
    if (end == End::kHandleClose) {
      ASSERT_EQ(TRL_SCP_close(h), 0u);
    } else {
      EXPECT_EQ(testkit::scpx::CheckedAsk(h, S7(end == End::kDisconnect ? kL4DisconnectReq
                                                                       : kL4CloseReq, id))
                    .Response(),
                7);
    }
    EXPECT_TRUE(testkit::Eventually([&] { return m_Plc->OpenConnections() == 0; }))
        << m_Plc->OpenConnections() << " link(s) up that no connection id owns";
    if (end != End::kHandleClose) {
      ASSERT_EQ(TRL_SCP_close(h), 0u);
    }
    // The index is free and idle: the next connection's connect reaches the PLC.
    const Answer next = testkit::scpx::CheckedAsk(kept, S7(kL4OpenReq, 0));
    ASSERT_EQ(next.Response(), 1);
    const std::uint16_t nextId = Get16(next.b.data(), off::kConnId);
    EXPECT_EQ(testkit::scpx::CheckedAsk(kept, connect(nextId)).Response(), 1);
    EXPECT_EQ(m_Plc->Confirmed(), confirmed + 2) << "a connect that the PLC never saw";
    EXPECT_EQ(testkit::scpx::CheckedAsk(kept, S7(kL4CloseReq, nextId)).Response(), 7);
    EXPECT_TRUE(testkit::Eventually([&] { return m_Plc->OpenConnections() == 0; }));
  }
  EXPECT_EQ(TRL_SCP_close(kept), 0u);
}

}  // namespace
