// The ZV layer's own behaviour: the frames it writes (golden bytes), the
// start-up's failures and its message numbers over a fake TCP layer, the
// send window and ring, the adapter kind, hostile frames, and the whole
// start-up through every branch over real sockets against the simulated
// classic adapter.
#include "comm/layers/zv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "base/bus_timing.h"
#include "base/byte_order.h"
#include "base/device_table.h"
#include "comm/framework/pass_scope.h"
#include "comm/layers/s7pg.h"
#include "comm/layers/tcpip.h"
#include "comm/layers/zv_adapter_info.h"
#include "params/layer_para_record.h"
#include "platform/env.h"
#include "standins/adapters/classic_adapter_sim.h"
#include "standins/plc/sim_bus.h"
#include "tests/comm/layers/fdl_rig.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_layer.h"
#include "tests/support/layer_trio.h"

using namespace comm;

namespace fdltest {
namespace {

using testkit::Call;
using testkit::CallLog;
using testkit::Cat;
using testkit::FakeLayer;

constexpr std::int32_t kDev = 13;
constexpr std::uint32_t kLoopback = 0x0100007F;

// --- over a fake TCP layer ---------------------------------------------------------

class ZVFake : public ::testing::Test, protected testkit::LayerTrio<ZV> {
 protected:
  ZVFake() : LayerTrio(kDev, "l4", "tcp"), zv_(layer_), tcp_(bottom_) {
    tcp_->SetSendTakesPieces(true);
    zv_->SetWaits({0, 0, 0});
  }

  void Paras(const Bytes& record) {
    zv_->SetParas(record.data(), static_cast<std::int32_t>(record.size()));
  }
  std::vector<Bytes> Sent() const { return SentDown(); }
  // What was sent, frame by frame (a receive pass sends its frames in one write).
  std::vector<Bytes> Frames() const {
    std::vector<Bytes> out;
    for (const Bytes& w : Sent()) {
      for (std::size_t at = 0; at + 8 <= w.size();) {
        const std::size_t n = std::min<std::size_t>(w[at + 2] + 8u, w.size() - at);
        out.emplace_back(w.begin() + static_cast<std::ptrdiff_t>(at),
                         w.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
      }
    }
    return out;
  }
  Bytes LastSent() const {
    const auto s = Sent();
    return s.empty() ? Bytes{} : s.back();
  }
  trl::Result Deliver(const Bytes& b) { return tcp_->Raise({0, eReadOK, b}).result; }
  // Answers the last frame sent.
  void Answer(std::uint8_t answer, const Bytes& data, std::uint8_t error = 0) {
    const Bytes last = LastSent();
    ASSERT_GE(last.size(), 8u);
    Deliver(ZVAnswer(answer, last[3], data, error, last[0]));
  }
  static Bytes Ident(const char* word) {
    Bytes ident(32, 0);
    std::copy_n("ABCD", 4, ident.begin());
    std::copy_n("WXYZ", 4, ident.begin() + 8);
    if (word != nullptr) std::copy_n(word, 4, ident.begin() + 24);
    return ident;
  }
  static Bytes Version(const char* major, const char* minor) {
    Bytes v(32, ' ');
    std::copy_n(major, 2, v.begin() + 17);
    std::copy_n(minor, 2, v.begin() + 20);
    return v;
  }
  // Start-up up to the bus parameter read.
  void ToBusRead(const char* minor = "22", const Bytes& sub5 = {0, '5', '0'}) {
    ASSERT_EQ(zv_->InitAdapter(), kPending);
    tcp_->Raise({0, eConnectOK, {}});
    Answer(0x01, Ident("KV01"));
    Answer(0x01, sub5);
    Answer(0x01, Version("01", minor));
  }
  // A layer that is up with a master connection on index 0 to station 5.
  void UpWithMaster() {
    Up();
    ConnectMaster();
  }
  void Up() {
    Paras(ZVRecord(1, 31, 0, 187500, 0, 0));
    ToBusRead();
    Answer(0x04, Cat({Bytes(4, 0), ZVBusReading(31, 0, 3, 1, 415, 0, 12, 20, 60, 9984, 5)}));
    ASSERT_EQ(Ups(eFuncOK).size(), 1u);
  }
  void ConnectMaster() {
    zv_->SetConnParas(0, 5, 0, 2, 0, -1, 0, 0);
    zv_->Connect(0);
    Bytes ll(128, 0x10);
    ll[5] = 0x30;
    Answer(0x96, Cat({Bytes(8, 0), ll}));
    Answer(0x97, {20, 0});
    log_->Clear();
  }

  ZV* const zv_;
  FakeLayer* const tcp_;
};

TEST_F(ZVFake, StartUpFramesAreGolden) {
  Paras(ZVRecord(0, 31, 0, 187500, 0, 0));
  ASSERT_EQ(zv_->InitAdapter(), kPending);
  EXPECT_EQ(log_->Calls("Connect").back().args, (std::vector<std::int64_t>{0}));
  tcp_->Raise({0, eConnectOK, {}});
  EXPECT_EQ(LastSent(), (Bytes{0x00, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x0F}));
  Answer(0x01, Ident("KV02"));
  EXPECT_EQ(LastSent(), (Bytes{0x00, 0xFF, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x05}));
  Answer(0x01, {0x00, '5', '0', 0x00});
  EXPECT_TRUE(zv_->Variant50());
  EXPECT_EQ(LastSent(), (Bytes{0x00, 0xFF, 0x01, 0x02, 0x00, 0x00, 0x01, 0x00, 0x04}));
  Answer(0x01, Version("01", "21"));
  EXPECT_FALSE(zv_->NewFirmware());
  EXPECT_EQ(LastSent(), (Bytes{0x00, 0xFF, 0x03, 0x03, 0x00, 0x00, 0x04, 0x00, 0x03, 0x07, 0x02}));
  // Different bus parameters with old firmware: restart first.
  Answer(0x04, Cat({Bytes(4, 0), ZVBusReading(15, 0, 3, 1, 415, 0, 12, 20, 60, 9984, 5)}));
  EXPECT_EQ(LastSent(), (Bytes{0x00, 0xFF, 0x01, 0x04, 0x00, 0x00, 0x01, 0x00, 0x01}));
  Answer(0x01, {});
  EXPECT_EQ(log_->Calls("Disconnect").size(), 1u);
  EXPECT_EQ(log_->Calls("Connect").size(), 2u);
  // The reopened connection writes the table block of profile 0 at 187500.
  tcp_->Raise({0, eConnectOK, {}});
  const Bytes f2 = LastSent();
  ASSERT_EQ(f2.size(), 40u);
  EXPECT_EQ(Bytes(f2.begin(), f2.begin() + 8), (Bytes{0x07, 0xFF, 0x20, 0x05, 0x00, 0x00, 0xF2, 0x00}));
  bus::AdapterBusBlock want{};
  ASSERT_TRUE(bus::FillAdapterBusBlock(want, 3, 0, 31, 0));
  Bytes block(reinterpret_cast<const std::uint8_t*>(&want),
              reinterpret_cast<const std::uint8_t*>(&want) + sizeof want);
  block[0] = 32;
  block[1] = 0;
  EXPECT_EQ(Bytes(f2.begin() + 8, f2.end()), block);
  EXPECT_EQ(bytes::LoadLE32(f2.data() + 8 + 12), (31u + 8u) * 256u);  // MPI: ttr from HSA
  Answer(0xF2, {});
  ASSERT_EQ(Ups(eFuncOK).size(), 1u);
  EXPECT_EQ(Ups(eFuncOK)[0].data, (Bytes{3, 0, 0, 0, 0, 0}));
}

TEST_F(ZVFake, FdlRequestFramesAreGolden) {
  Up();
  log_->Clear();
  // Lifelist, activate, deactivate: receiver 7, sender 0xFF, the running number.
  EXPECT_EQ(zv_->GetLifeList(0, nullptr), kPending);
  Bytes f = LastSent();
  EXPECT_EQ(f, (Bytes{0x07, 0xFF, 0x00, f[3], 0x00, 0x00, 0x96, 0x00}));
  Bytes ll(128, 0x10);
  ll[5] = 0x30;
  Answer(0x96, Cat({Bytes(8, 0), ll}));
  zv_->SetConnParas(0, 5, 0, 2, 0, -1, 0, 0);
  EXPECT_EQ(zv_->Connect(0), kPending);
  f = LastSent();
  EXPECT_EQ(f, (Bytes{0x07, 0xFF, 0x02, f[3], 0x00, 0x00, 0x97, 0x00, 20, 0xFF}));
  Answer(0x97, {20, 0});
  EXPECT_EQ(zv_->Disconnect(0), kPending);
  f = LastSent();
  EXPECT_EQ(f, (Bytes{0x07, 0xFF, 0x01, f[3], 0x00, 0x00, 0x9A, 0x00, 20}));
  // Read slave diagnosis: SSAP 62 to DSAP 60 of the slave, flag 1, no data.
  EXPECT_EQ(zv_->ReadSlaveDiagnosis(9, nullptr), kPending);
  Answer(0x97, {62, 0});
  f = LastSent();
  EXPECT_EQ(f, (Bytes{0x07, 0xFF, 0x05, f[3], 0x00, 0x00, 0x82, 0x00, 62, 60, 9, 1, 0}));
  // An empty lifelist answer (L = 8) stores no status byte.
  EXPECT_EQ(zv_->GetLifeList(0, nullptr), kPending);
  Answer(0x96, Bytes(8, 0));
  EXPECT_EQ(zv_->LifeListStatus(5), 0x30);
  EXPECT_EQ(Ups(eFuncOK).back().data, (Bytes{5, 0, 0, 0, 0, 0, 0, 31}));
}

TEST_F(ZVFake, UserDefinedAndAutoDetectBlocks) {
  struct Case {
    const char* name;
    std::uint32_t profile, flags;
    Bytes block;
  };
  // ttr 0x1234, tslot 300, tmin 11, tmax 70, tset 2, tquiet 1, gap 10, retries 3
  const Bytes timing = {0x34, 0x12, 0, 0, 0x2C, 0x01, 11, 0, 70, 0, 0, 0, 2, 1, 10, 3};
  const auto kIndex = static_cast<std::uint8_t>(bus::RateToBaudIndex(1500000, 4));
  const Case cases[] = {
      {"user-defined", 4, 0,
       {32, 0, 2, kIndex, 0x2C, 0x01, 11, 0, 70, 0, 1, 2, 0x34, 0x12, 0, 0, 10, 63, 3, 0, 0, 0, 10, 0,
        120, 0, 0x20, 0x01, 0, 0, 0, 0}},
      {"auto-detect", 4, 0x100,
       {32, 0, 2, 15, 0x2C, 0x01, 11, 0, 70, 0, 1, 2, 0x34, 0x12, 0, 0, 10, 63, 3, 0, 0, 0, 10, 0,
        120, 0, 0x20, 0x01, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_->Clear();
    zv_->ExitAdapter();
    Paras(ZVRecord(0, 63, 2, 1500000, c.profile, c.flags, timing));
    ToBusRead("22", {0, ' ', ' '});
    // 207: the adapter asks to be written.
    Answer(0x04, Cat({Bytes(4, 0), ZVBusReading(63, 2, 207, 3, 300, 1, 2, 11, 70, 0x1234, 10)}));
    const Bytes f2 = LastSent();
    ASSERT_EQ(f2.size(), 40u);
    EXPECT_EQ(f2[6], 0xF2);
    EXPECT_EQ(Bytes(f2.begin() + 8, f2.end()), c.block);
  }
}

TEST_F(ZVFake, StartUpFailures) {
  struct Case {
    const char* name;
    int failAt;  // 0 ident, 1 sub 5, 2 version, 3 bus read, 4 write
    bool error;  // error byte; else an answer too short
    trl::Result result;
  };
  const Case cases[] = {
      {"ident error", 0, true, trl::TRL_ERR_L3_COMMAND},
      {"ident short", 0, false, trl::TRL_ERR_L3_COMMAND},
      {"sub 5 error", 1, true, trl::TRL_ERR_L3_COMMAND},
      {"version error", 2, true, trl::TRL_ERR_L3_COMMAND},
      {"version short", 2, false, trl::TRL_ERR_L3_COMMAND},
      {"bus read error", 3, true, trl::TRL_ERR_L3_BUSPARAS},
      {"bus read short", 3, false, trl::TRL_ERR_L3_BUSPARAS},
      {"write error", 4, true, trl::TRL_ERR_L3_SETUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_->Clear();
    zv_->ExitAdapter();
    Paras(ZVRecord(0, 31, 0, 187500, 0, 0));
    ASSERT_EQ(zv_->InitAdapter(), kPending);
    tcp_->Raise({0, eConnectOK, {}});
    const Bytes answers[] = {Ident("KV02"), {0, '5', '0'}, Version("01", "22"),
                             Cat({Bytes(4, 0), ZVBusReading(9, 9, 3, 1, 1, 1, 1, 1, 1, 1, 1)}), {}};
    const std::uint8_t codes[] = {0x01, 0x01, 0x01, 0x04, 0xF2};
    for (int step = 0; step <= c.failAt; ++step) {
      if (step < c.failAt) {
        Answer(codes[step], answers[step]);
      } else if (c.error) {
        Answer(codes[step], answers[step], 1);
      } else {
        const Bytes& a = answers[step];
        Answer(codes[step], Bytes(a.begin(), a.end() - 1));
      }
    }
    const auto err = Ups(eFuncError);
    ASSERT_EQ(err.size(), 1u);
    EXPECT_EQ(bytes::LoadLE16(err[0].data.data()), 3);
    EXPECT_EQ(bytes::LoadLE32(err[0].data.data() + 2), c.result);
    EXPECT_TRUE(Ups(eFuncOK).empty());
  }
}

TEST_F(ZVFake, DataFramesAndTheirWindow) {
  UpWithMaster();
  // 244 data bytes: L = 249, 257 bytes in all; 245 are refused.
  const Bytes big(244, 0x5A);
  EXPECT_EQ(zv_->Send(0, big.data(), 244, 0), 244u);
  const Bytes f = LastSent();
  ASSERT_EQ(f.size(), 257u);
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 13),
            (Bytes{0x07, 0xFF, 249, f[3], 0, 0, 0x82, 0, 20, 0, 5, 0, 244}));
  EXPECT_EQ(zv_->Send(0, Bytes(245, 0).data(), 245, 0), trl::TRL_ERR_BAD_PARAM);
  // One frame outstanding: the next only queues.
  const Bytes dr = {0x80};
  EXPECT_EQ(zv_->Send(0, dr.data(), 1, 1), 0u);
  EXPECT_EQ(Sent().size(), 1u);
  // An answer with another number leaves the window occupied.
  Deliver(ZVAnswer(0x82, static_cast<std::uint8_t>(f[3] + 1), {20, 0, 5, 0, 9}));
  EXPECT_EQ(zv_->Outstanding(), 1);
  EXPECT_TRUE(Ups(eWriteOK).empty());
  // The right number: confirmed, and the queued DR leaves with SSAP 0.
  Deliver(ZVAnswer(0x82, f[3], {20, 0, 5, 0, 9}));
  EXPECT_EQ(Ups(eWriteOK).size(), 1u);
  EXPECT_EQ(LastSent(), (Bytes{0x07, 0xFF, 6, static_cast<std::uint8_t>(f[3] + 1), 0, 0, 0x82, 0,
                               0x00, 0, 5, 1, 1, 0x80}));
}

TEST_F(ZVFake, FastAckOnlyWithAMasterConnection) {
  Up();
  log_->Clear();
  EXPECT_EQ(zv_->Send(0, nullptr, 0, 0), 0u);
  EXPECT_TRUE(Sent().empty());
  ConnectMaster();
  EXPECT_EQ(zv_->Send(0, nullptr, 0, 0), 0u);
  EXPECT_EQ(LastSent(), (Bytes{0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}));
}

// What one receive pass hands down (here the Fast ACK that the confirmation's
// receiver asks for, then the telegram it queued) leaves in one write, in
// order; a close inside the pass lets them leave first.
TEST_F(ZVFake, FramesOfOneReceivePassLeaveTogetherAndBeforeAClose) {
  struct Case {
    const char* name;
    bool close;
  };
  for (const Case& c : {Case{"send", false}, Case{"send and close", true}}) {
    SCOPED_TRACE(c.name);
    log_->Clear();
    UpWithMaster();
    const Bytes t = {0xF1, 0x00, 0x01};
    ASSERT_EQ(zv_->Send(0, t.data(), 3, 0), 3u);
    const Bytes first = LastSent();
    const Bytes next = {0xB0, 0x07, 0x01};
    top_->SetOnCall([&](const Call& call) {
      if (call.op != "CallBack" || call.args.size() < 2 || call.args[1] != eWriteOK) return;
      zv_->Send(0, nullptr, 0, 0);
      zv_->Send(0, next.data(), 3, 0);
      if (c.close) zv_->ExitAdapter();
    });
    log_->Clear();
    Deliver(ZVAnswer(0x82, first[3], {20, 0, 5, 0, 9}));
    top_->SetOnCall(nullptr);

    const Bytes fastAck = {0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00};
    const Bytes frame = {0x07, 0xFF, 8, static_cast<std::uint8_t>(first[3] + 1), 0, 0, 0x82, 0,
                         20, 0, 5, 0, 3, 0xB0, 0x07, 0x01};
    std::vector<std::string> down;
    for (const std::string& p : log_->Path())
      if (p == "tcp.Send" || p == "tcp.Disconnect") down.push_back(p);
    if (c.close) {
      // The close comes before the confirmation's pass has ended: the Fast
      // ACK leaves before it, the telegram it queued after it finds no link.
      EXPECT_EQ(down, (std::vector<std::string>{"tcp.Send", "tcp.Disconnect", "tcp.Send"}));
      ASSERT_EQ(Sent().size(), 2u);
      EXPECT_EQ(Sent()[0], fastAck);
      EXPECT_EQ(Sent()[1], frame);
    } else {
      EXPECT_EQ(down, std::vector<std::string>{"tcp.Send"});
      EXPECT_EQ(Sent(), std::vector<Bytes>{Cat({fastAck, frame})});
    }
    tcp_->Raise({0, eClosedError, {}});
  }
}

// A receive pass that hands down Fast ACKs alone lets them leave only after
// the wake-ups it keeps (a caller whose answer came in it does not wait for
// their write); frames that an answer is awaited for leave within the pass.
// Whatever goes down before the kept Fast ACKs leave takes them along in
// front, and a lost link drops them.
TEST_F(ZVFake, FastAcksAloneLeaveAfterTheWakeUpsOfTheirPass) {
  const Bytes fastAck = {0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00};
  enum class Then { kNothing, kQueued, kSendAfter, kLinkLost };
  struct Case {
    const char* name;
    Then then;
  };
  for (const Case& c : {Case{"answer alone", Then::kNothing},
                        Case{"answer with a telegram queued", Then::kQueued},
                        Case{"a telegram sent before the pass ends", Then::kSendAfter},
                        Case{"the link lost in the pass", Then::kLinkLost}}) {
    SCOPED_TRACE(c.name);
    log_->Clear();
    UpWithMaster();
    const Bytes t = {0xF1, 0x00, 0x01};
    ASSERT_EQ(zv_->Send(0, t.data(), 3, 0), 3u);
    const Bytes first = LastSent();
    const Bytes next = {0xB0, 0x07, 0x01};
    if (c.then == Then::kQueued) {
      ASSERT_EQ(zv_->Send(0, next.data(), 3, 0), 0u);
    }
    // The confirmation's wake-up, kept by the pass as a job's end would be:
    // it counts the writes made before it.
    std::optional<std::size_t> sentAtWake;
    std::function<void()> probe = [&] { sentAtWake = Sent().size(); };
    top_->SetOnCall([&](const Call& call) {
      if (call.op != "CallBack" || call.args.size() < 2 || call.args[1] != eWriteOK) return;
      PassScope::Defer(
          [](void* p, std::uintptr_t, std::uintptr_t) { (*static_cast<std::function<void()>*>(p))(); },
          &probe, 0);
    });
    log_->Clear();
    std::size_t sentInPass = 0;
    {
      const PassScope pass;
      Deliver(ZVAnswer(0x82, first[3], {20, 0, 5, 0, 9}));
      top_->SetOnCall(nullptr);
      if (c.then == Then::kSendAfter) {
        ASSERT_EQ(zv_->Send(0, next.data(), 3, 0), 3u);
      }
      if (c.then == Then::kLinkLost) tcp_->Raise({0, eClosedError, {}});
      sentInPass = Sent().size();
    }
    ASSERT_TRUE(sentAtWake.has_value());
    const Bytes frame = {0x07, 0xFF, 8, static_cast<std::uint8_t>(first[3] + 1), 0, 0, 0x82, 0,
                         20, 0, 5, 0, 3, 0xB0, 0x07, 0x01};
    switch (c.then) {
      case Then::kNothing:
        EXPECT_EQ(sentInPass, 0u);
        EXPECT_EQ(*sentAtWake, 0u);
        EXPECT_EQ(Sent(), std::vector<Bytes>{fastAck});
        break;
      case Then::kQueued:
        // The telegram waits for its answer: it leaves at once, behind the
        // Fast ACK, before the wake-up.
        EXPECT_EQ(*sentAtWake, 1u);
        EXPECT_EQ(Sent(), (std::vector<Bytes>{Cat({frame})}));
        break;
      case Then::kSendAfter:
        EXPECT_EQ(sentInPass, 1u);
        EXPECT_EQ(Sent(), std::vector<Bytes>{Cat({fastAck, frame})});
        break;
      case Then::kLinkLost:
        EXPECT_TRUE(Sent().empty());
        break;
    }
    if (c.then != Then::kLinkLost) tcp_->Raise({0, eClosedError, {}});
  }
}

// The ring holds 32 telegrams behind the one out. The connection is cleared
// while they wait: they go nowhere, and nothing of them, nor the answer of
// the one that was out, goes up on the index (it may hold another
// connection by then).
TEST_F(ZVFake, TheRingHoldsThirtyTwoTelegramsAndClearedConnectionsDropTheirs) {
  UpWithMaster();
  const Bytes t = {0xF1, 0x00, 0x01};
  ASSERT_EQ(zv_->Send(0, t.data(), 3, 0), 3u);  // leaves, the window is full
  for (int i = 0; i < FdlFamily::kRingSize; ++i) ASSERT_EQ(zv_->Send(0, t.data(), 3, 0), 0u) << i;
  EXPECT_EQ(zv_->Send(0, t.data(), 3, 0), trl::TRL40_ERROR_NO_RESOURCES);
  const Bytes first = Sent().front();
  EXPECT_EQ(zv_->Disconnect(0), kPending);
  Answer(0x9A, {20});
  EXPECT_EQ(zv_->Conn(0).ssap, 0);
  const std::size_t sent = Sent().size();
  Deliver(ZVAnswer(0x82, first[3], {20, 0, 5, 0, 9}));
  EXPECT_TRUE(Ups(eWriteError).empty());
  EXPECT_TRUE(Ups(eWriteOK).empty());
  EXPECT_EQ(Sent().size(), sent) << "none sent";
  EXPECT_EQ(zv_->Outstanding(), 0);
  EXPECT_EQ(zv_->RingCount(), 0);
}

// A refused connect (status 3 on the CR) is ended by the layer above with a
// disconnect while its DC waits in the ring: the DC goes nowhere, never to
// station 0 and DSAP 0 of the cleared connection, and nothing of it goes up.
TEST_F(ZVFake, TelegramsOfAClearedConnectionNeverLeave) {
  UpWithMaster();
  const Bytes cr = {0xE0, 0x04, 0x00, 0x80, 0x00, 0x02, 0x00, 0x02, 0x01, 0x00, 0x01, 0x02};
  ASSERT_EQ(zv_->Send(0, cr.data(), static_cast<std::int32_t>(cr.size()), 1), cr.size());
  const Bytes crFrame = LastSent();
  const Bytes dc = {0xC0};
  ASSERT_EQ(zv_->Send(0, dc.data(), 1, 0), 0u);
  top_->SetOnCall([&](const Call& call) {
    if (call.op == "CallBack" && call.args.size() > 1 && call.args[1] == eReadOK)
      zv_->Disconnect(0);
  });
  Deliver(ZVAnswer(0x82, crFrame[3], {20, 0, 5, 0, 3}));
  top_->SetOnCall(nullptr);
  ASSERT_EQ(Ups(eReadOK).size(), 1u);
  EXPECT_EQ(Ups(eReadOK)[0].data, Bytes{0x80});
  for (const Bytes& f : Frames()) EXPECT_FALSE(f[6] == 0x82 && f != crFrame) << f.size();
  EXPECT_TRUE(Ups(eWriteError).empty());
  EXPECT_EQ(zv_->RingCount(), 0);
}

// Two connects to one station at once: each activates a SAP of its own, and
// both confirmations count although the second request left before the
// first was answered.
TEST_F(ZVFake, SystemRequestsInFlightAreAllAnswered) {
  Up();
  log_->Clear();
  zv_->SetConnParas(0, 5, 0, 2, 0, -1, 0, 0);
  zv_->SetConnParas(1, 5, 0, 2, 0, -1, 0, 0);
  EXPECT_EQ(zv_->Connect(0), kPending);
  EXPECT_EQ(zv_->Connect(1), kPending);
  Bytes ll(128, 0x10);
  ll[5] = 0x30;
  Answer(0x96, Cat({Bytes(8, 0), ll}));
  std::vector<Bytes> activations;
  for (const Bytes& f : Frames())
    if (f.size() > 8 && f[6] == 0x97) activations.push_back(f);
  ASSERT_EQ(activations.size(), 2u);
  EXPECT_EQ(activations[0][8], 20);
  EXPECT_EQ(activations[1][8], 21);
  Deliver(ZVAnswer(0x97, activations[0][3], {20, 0}));
  Deliver(ZVAnswer(0x97, activations[1][3], {21, 0}));
  const auto ok = Ups(eConnectOK);
  ASSERT_EQ(ok.size(), 2u);
  EXPECT_EQ(ok[0].args[0], 0);
  EXPECT_EQ(ok[1].args[0], 1);
  // An answer counts once: the same confirmation again is skipped.
  Deliver(ZVAnswer(0x97, activations[1][3], {21, 0}));
  EXPECT_EQ(Ups(eConnectOK).size(), 2u);
}

// A start-up that timed out while the adapter restarted leaves nothing
// behind: the next one identifies the adapter again.
TEST_F(ZVFake, AStartUpTimedOutInTheRestartLeavesNothingBehind) {
  Paras(ZVRecord(0, 31, 0, 187500, 0, 0));
  ToBusRead("21");
  Answer(0x04, Cat({Bytes(4, 0), ZVBusReading(15, 0, 3, 1, 415, 0, 12, 20, 60, 9984, 5)}));
  ASSERT_EQ(LastSent(), (Bytes{0x00, 0xFF, 0x01, LastSent()[3], 0x00, 0x00, 0x01, 0x00, 0x01}));
  zv_->TOF(0, eTOF_InitAdapter);
  log_->Clear();
  ASSERT_EQ(zv_->InitAdapter(), kPending);
  tcp_->Raise({0, eConnectOK, {}});
  const Bytes f = LastSent();
  ASSERT_EQ(f.size(), 9u);
  EXPECT_EQ(f[6], 0x01);
  EXPECT_EQ(f[8], 0x0F);
}

// A failed transfer on the adapter's link ends every connection over it,
// not just the one it is reported for.
TEST_F(ZVFake, ATransferErrorEndsEveryConnection) {
  for (const std::int32_t event : {eReadError, eWriteError}) {
    SCOPED_TRACE(event);
    log_->Clear();
    UpWithMaster();
    zv_->SetConnParas(2, 7, 0, 2, 0, -1, 0, 0);
    zv_->Connect(2);
    Bytes ll(128, 0x10);
    ll[5] = 0x30;
    ll[7] = 0x00;
    Answer(0x96, Cat({Bytes(8, 0), ll}));
    Answer(0x97, {0x32, 0});
    ASSERT_EQ(zv_->Conn(2).ssap, 0x32);
    tcp_->Raise({0, event, {}});
    const auto closed = Ups(eClosedError);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].args[0], -1);
    EXPECT_EQ(zv_->Conn(0).ssap, 0);
    EXPECT_EQ(zv_->Conn(2).ssap, 0);
    EXPECT_EQ(zv_->Sap(0).sap, 0);
    EXPECT_EQ(zv_->Sap(1).sap, 0);
    EXPECT_EQ(zv_->LifeListStatus(5), FdlFamily::kNoStation);
    EXPECT_EQ(zv_->Send(0, Bytes{0x05}.data(), 1, 0), trl::TRL_ERR_NOT_INITIALISED);
  }
}

TEST_F(ZVFake, MessageNumbersWrapAndSurviveAReconnect) {
  UpWithMaster();
  const Bytes t = {0xF1, 0x00};
  for (int i = 0; i < 300; ++i) {
    zv_->Send(0, t.data(), 2, 0);
    const Bytes f = LastSent();
    Deliver(ZVAnswer(0x82, f[3], {20, 0, 5, 0, 9}));
  }
  const std::uint8_t before = zv_->MessageNumber();
  tcp_->Raise({0, eClosedError, {}});
  EXPECT_EQ(Ups(eClosedError).back().args[0], -1);
  ASSERT_EQ(zv_->InitAdapter(), kPending);
  tcp_->Raise({0, eConnectOK, {}});
  EXPECT_EQ(LastSent()[3], before);
}

TEST_F(ZVFake, FramesThatCountPastTheirLengthAreDropped) {
  UpWithMaster();
  const Bytes t = {0xF1, 0x00};
  zv_->Send(0, t.data(), 2, 0);
  const Bytes f = LastSent();
  // n = 10 with only two bytes: dropped, the window freed, nothing passed up.
  Bytes answer = ZVAnswer(0x82, f[3], {20, 0, 5, 0, 8, 10, 0xAA, 0xBB});
  EXPECT_EQ(Deliver(answer), answer.size());
  EXPECT_TRUE(Ups(eWriteOK).empty());
  EXPECT_TRUE(Ups(eReadOK).empty());
  EXPECT_EQ(zv_->Outstanding(), 0);
  Bytes ind = ZVAnswer(0x00, 0, {20, 0x12, 5, 0, 0, 0, 40, 0x01});
  ind[6] = 0xC2;
  EXPECT_EQ(Deliver(ind), ind.size());
  EXPECT_TRUE(Ups(eReadOK).empty());
  // A frame split over two deliveries is taken when whole.
  Bytes good = ZVAnswer(0x00, 0, {20, 0x12, 5, 0, 0, 0, 2, 0x01, 0x02});
  good[6] = 0xC2;
  EXPECT_EQ(Deliver(Bytes(good.begin(), good.begin() + 10)), 0u);
  EXPECT_EQ(Deliver(good), good.size());
  ASSERT_EQ(Ups(eReadOK).size(), 1u);
  EXPECT_EQ(Ups(eReadOK)[0].data, (Bytes{0x01, 0x02}));
}

TEST_F(ZVFake, AdapterKindFromIdentificationOrEnvironment) {
  struct Case {
    const char* word;
    const char* force;
    const char* env;
    std::int32_t type;
  };
  const Case cases[] = {
      {"KV02", nullptr, nullptr, 2},      {"KV01", nullptr, nullptr, 1},
      {"IBHS", nullptr, nullptr, 0},      {nullptr, nullptr, nullptr, -1},
      {"KV01", nullptr, "KV02", 2},       {nullptr, nullptr, "IBHS", 0},
      {"KV02", "kv01", nullptr, 1},       {"KV02", "none", nullptr, -1},
  };
  Paras(ZVRecord(1, 31, 0, 187500, 0, 0));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.word ? c.word : "-") << " " << (c.force ? c.force : "-")
                                    << " " << (c.env ? c.env : "-"));
    zv_->ExitAdapter();
    ASSERT_EQ(zv_->InitAdapter(), kPending);
    tcp_->Raise({0, eConnectOK, {}});
    Answer(0x01, Ident(c.word));
    platform::SetEnv("FORCE_ORVIX_PLEXON_ZVTYPE",
                     c.force ? std::optional<std::string>(c.force) : std::nullopt);
    platform::SetEnv("ORVIX_PLEXON_ZVTYPE", c.env ? std::optional<std::string>(c.env) : std::nullopt);
    ZVAdapterInfo info{};
    std::int32_t length = 20;
    EXPECT_EQ(zv_->GetAdapterInfo(&info, &length), 0u);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(info.AdapterType, c.type);
    EXPECT_EQ(info.IdWord0, 0x41424344u);
    EXPECT_EQ(info.IdWord8, 0x5758595Au);
    EXPECT_EQ(info.MPIBaud, 187500u);
  }
  platform::SetEnv("FORCE_ORVIX_PLEXON_ZVTYPE", std::nullopt);
  platform::SetEnv("ORVIX_PLEXON_ZVTYPE", std::nullopt);
  std::int32_t shortLength = 15;
  ZVAdapterInfo info{};
  EXPECT_EQ(zv_->GetAdapterInfo(&info, &shortLength), trl::TRL_ERR_BAD_PARAM);
  EXPECT_EQ(zv_->GetAdapterInfo(nullptr, &shortLength), trl::TRL_ERR_BAD_PARAM);
}

// --- under S7PG -------------------------------------------------------------------------

// ZV ends a connected index itself on an FDL status of a data answer: its
// SAP is deactivated and the confirmation closes the index. The closing
// event tells S7PG that the lower index is let go: no DR follows on it (it
// could only be dropped below, as a write error), and the layer above hears
// one closing event and no write error.
struct ZvEndCase {
  const char* name;
  std::uint8_t status;  // of the data answer to the SC
};

class ZVUnderS7PG : public ZVFake, public ::testing::WithParamInterface<ZvEndCase> {
 protected:
  ZVUnderS7PG() : s7_(new S7PG(kDev)) {
    top_->pDown = s7_;
    s7_->pUp = top_;
    s7_->pDown = zv_;
    zv_->pUp = s7_;
  }
  Bytes Indication(const Bytes& data) const {
    Bytes f = ZVAnswer(0x00, 0,
                       Cat({{20, 2, 5, 0, 0, 0, static_cast<std::uint8_t>(data.size())}, data}));
    f[6] = ZVFrame::kIndicationData;
    return f;
  }
  // The data frames sent that carry these bytes.
  std::size_t DataFramesWith(const Bytes& data) const {
    const auto frames = Frames();
    return static_cast<std::size_t>(std::count_if(frames.begin(), frames.end(), [&](const Bytes& f) {
      return f.size() > 13 && f[6] == ZVFrame::kCmdData && Bytes(f.begin() + 13, f.end()) == data;
    }));
  }

  S7PG* const s7_;  // owned by the stack through top_
};

std::string ZvEndName(const ::testing::TestParamInfo<ZvEndCase>& param) {
  return param.param.name;
}

TEST_P(ZVUnderS7PG, ItsOwnEndClosesOnceWithoutADR) {
  Up();
  s7_->SetConnParas(0, 5, 0, 2, 0, -1, 0, 0);
  ASSERT_FALSE(trl::Failed(s7_->Connect(0)));
  Bytes ll(128, 0x10);
  ll[5] = 0x30;
  Answer(0x96, Cat({Bytes(8, 0), ll}));
  Answer(0x97, {20, 0});
  const Bytes cr = LastSent();
  ASSERT_EQ(cr[13], 0xE0) << "the CR left";
  Deliver(ZVAnswer(0x82, cr[3], {20, 0, 5, 0, 9}));
  Deliver(Indication({0xD0}));
  const Bytes sc = LastSent();
  ASSERT_EQ(Bytes(sc.begin() + 13, sc.end()), (Bytes{0x05, 0x07})) << "the SC left";
  Deliver(Indication({0x05, 0x07}));
  ASSERT_EQ(UpCount(eConnectOK), 1u);
  ASSERT_EQ(s7_->Read(0).useCount, 1);

  Deliver(ZVAnswer(0x82, sc[3], {20, 2, 5, 0, GetParam().status}));
  ASSERT_EQ(LastSent()[6], ZVFrame::kCmdSapDeactivate);
  Answer(0x9A, {20});
  EXPECT_EQ(zv_->Conn(0).ssap, 0);
  EXPECT_EQ(UpCount(eClosedOK), 1u);
  EXPECT_EQ(UpCount(eWriteError), 0u) << "no write error before or after the closing event";
  EXPECT_EQ(DataFramesWith({0x80}), 0u) << "no DR";
  const auto st = s7_->Read(0);
  EXPECT_EQ(st.useCount, 0);
  EXPECT_EQ(st.connectCount, 0);
  EXPECT_EQ(zv_->RingCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(FdlStatus, ZVUnderS7PG,
                         ::testing::Values(ZvEndCase{"NoResource", 2},
                                           ZvEndCase{"AnyOtherEndingStatus", 4}),
                         ZvEndName);

// --- the whole start-up against the simulated adapter ---------------------------------

class ZVSim : public ::testing::Test {
 protected:
  void Run(const sim::ClassicSimAdapter& adapter, const Bytes& zvRecord) {
    log_ = std::make_shared<CallLog>();
    sim_ = std::make_unique<sim::ClassicAdapterSim>();
    sim::ClassicSimAdapter a = adapter;
    a.ipAddress = kLoopback;
    a.tcpPort = 0;
    a.simBus = &bus_;
    sim_->AddAdapter(a);
    ASSERT_TRUE(sim_->Start(false));
    testkit::SignalDeviceOpen(kDev);
    top_ = new FakeLayer(kDev, "l4", log_);
    zv_ = new ZV(kDev);
    zv_->SetWaits({20, 0, 0});
    stack_ = testkit::LinkStack({top_, zv_, new TCPIP(kDev)});
    params::LayerParaList list;
    const auto tcp = list.AddRecord(params::kParaIdTcpip, 80, 1);
    std::memcpy(tcp.data(), "127.0.0.1", 10);
    bytes::StoreLE32(tcp.data() + 64, sim_->TcpPort(0));
    Bytes all = Cat({zvRecord, list.bytes()});
    zv_->SetParas(all.data(), static_cast<std::int32_t>(all.size()));
    ASSERT_EQ(zv_->InitAdapter(), kPending);
    ASSERT_TRUE(testkit::Eventually([&] {
      return log_->Count("CallBack") > 0 &&
             (Count(eFuncOK) + Count(eFuncError) + Count(eConnectError) + Count(eClosedError)) > 0;
    }));
  }
  std::size_t Count(std::int32_t event) const {
    std::size_t n = 0;
    for (const Call& c : log_->Calls("CallBack"))
      if (c.args[1] == event) ++n;
    return n;
  }
  void TearDown() override {
    stack_.reset();
    if (sim_) sim_->Stop();
  }

  testkit::DeviceTableScope table_;
  plc::SimBus bus_;
  std::unique_ptr<sim::ClassicAdapterSim> sim_;
  std::shared_ptr<CallLog> log_;
  FakeLayer* top_ = nullptr;
  ZV* zv_ = nullptr;
  std::unique_ptr<Layer> stack_;
};

TEST_F(ZVSim, StartUpThroughEveryBranch) {
  struct Case {
    const char* name;
    std::uint32_t useFlash, flags;
    std::uint16_t baudCode;  // the adapter's
    std::uint8_t hsa;        // the adapter's (the record says 31)
    bool variant50;
    const char* version;  // of the information block
    bool unanswered;
    bool written, restarted;
    std::uint32_t rateAfter;  // MPIBaud afterwards; 0: the rate of the adapter's code
  };
  const Case cases[] = {
      {"equal", 0, 0, 3, 31, true, "V01.22", false, false, false, 187500},
      {"differs, new firmware", 0, 0, 3, 15, true, "V01.22", false, true, false, 187500},
      {"differs, old firmware", 0, 0, 3, 15, true, "V01.21", false, true, true, 187500},
      {"old firmware, closed unanswered", 0, 0, 3, 15, true, "V01.21", true, true, true, 187500},
      {"code 207", 0, 0, 207, 31, true, "V01.22", false, true, false, 187500},
      {"detected, auto-detect, variant 50", 0, 0x100, 0x80 | 6, 31, true, "V01.22", false, false,
       false, 0},
      {"detected without variant 50", 0, 0x100, 0x80 | 6, 31, false, "V01.22", false, true, false,
       187500},
      {"auto-detect, variant 50, not detected", 0, 0x100, 3, 31, true, "V01.22", false, true, false,
       187500},
      {"flash parameters", 1, 0, 1, 15, true, "V01.22", false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::ClassicSimAdapter a;
    a.bus.hsa = c.hsa;
    a.bus.fdlAddress = 0;
    a.bus.fdlBaudCode = c.baudCode;
    const bus::BusParamSet& row = bus::BusTimingTable[0][3];
    a.bus.tslot = row.tslot;
    a.bus.minTsdr = row.minTsdr;
    a.bus.maxTsdr = row.maxTsdr;
    a.bus.tqui = row.tqui;
    a.bus.tset = row.tset;
    a.bus.ttr = (c.hsa + 8) * 256;
    a.bus.gapFactor = row.gapFactor;
    a.bus.retryLimit = row.retryLimit;
    a.variant50 = c.variant50;
    a.version = c.version;
    a.restartUnanswered = c.unanswered;
    Run(a, ZVRecord(c.useFlash, 31, 0, 187500, 0, c.flags));
    ASSERT_EQ(Count(eFuncOK), 1u);
    const sim::ClassicSimBusStats stats = sim_->BusStats(0);
    EXPECT_EQ(!stats.writtenBlock.empty(), c.written);
    EXPECT_EQ(stats.restarts > 0, c.restarted);
    const auto adopted = static_cast<std::uint32_t>(bus::BaudIndexToRate(
        static_cast<std::uint32_t>(bus::FdlBaudCodeToBaudIndex(c.baudCode & 0x7F))));
    EXPECT_EQ(zv_->Entry().MPIBaud, c.rateAfter != 0 ? c.rateAfter : adopted);
    if (c.written) {
      EXPECT_EQ(sim_->Adapter(0).bus.hsa, 31);
    }
    EXPECT_EQ(zv_->ExitAdapter(), 0u);
    TearDown();
  }
}

TEST_F(ZVSim, AnUnknownAdapterStartsButReportsNoKind) {
  sim::ClassicSimAdapter a;
  a.kindWord.clear();
  a.version = "V01.22";
  a.bus.hsa = 31;
  Run(a, ZVRecord(1, 31, 0, 187500, 0, 0));
  ASSERT_EQ(Count(eFuncOK), 1u);
  ZVAdapterInfo info{};
  std::int32_t length = 16;
  ASSERT_EQ(zv_->GetAdapterInfo(&info, &length), 0u);
  EXPECT_EQ(info.AdapterType, -1);
}

TEST_F(ZVSim, ALostLinkResetsTheLayerAndPassesTheLossUp) {
  sim::ClassicSimAdapter a;
  a.version = "V01.22";
  Run(a, ZVRecord(1, 31, 0, 187500, 0, 0));
  ASSERT_EQ(Count(eFuncOK), 1u);
  sim_->DropLinks(0);
  ASSERT_TRUE(testkit::Eventually([&] { return Count(eClosedOK) + Count(eClosedError) > 0; }));
  EXPECT_EQ(zv_->Send(0, "\x01", 1, 0), trl::TRL_ERR_NOT_INITIALISED);
  // It opens again.
  ASSERT_EQ(zv_->InitAdapter(), kPending);
  ASSERT_TRUE(testkit::Eventually([&] { return Count(eFuncOK) == 2; }));
}

}  // namespace
}  // namespace fdltest
