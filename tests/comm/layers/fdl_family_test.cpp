// The rules every FDL layer-3 class shares, run as one table over the
// classes (a rig per class in fdl_rig.h): lifelist-driven connect and its
// tries, the master and slave SAP rules, SAP confirms, disconnect, the
// data-answer status rules and answer checks, indications, CR repetition on
// a manual clock, DP services and the synchronous blocks.
#include "comm/layers/fdl_family.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/trace.h"
#include "comm/layers/fdl_board.h"
#include "comm/layers/s7pg.h"
#include "tests/comm/layers/fdl_rig.h"
#include "tests/support/fake_layer.h"
#include "tests/support/manual_clock.h"
#include "tests/support/trace_capture.h"

using namespace comm;

namespace fdltest {
namespace {

using testkit::Call;
using testkit::CallLog;
using testkit::FakeLayer;

constexpr std::int32_t kDev = 11;

using RigFactory = std::unique_ptr<FdlRig> (*)();

class FdlFamilyTest : public ::testing::TestWithParam<RigFactory> {
 protected:
  FdlFamilyTest()
      : table_(std::make_unique<testkit::DeviceTableScope>()),
        rig_(GetParam()()),
        log_(std::make_shared<CallLog>()),
        top_(new FakeLayer(kDev, "l4", log_)),
        layer_(rig_->Make(kDev)),
        bottom_(new FakeLayer(kDev, "l2", log_)),
        stack_(testkit::LinkStack({top_, layer_, bottom_})) {}

  // A new stack, for a table of cases that each start afresh.
  void Fresh() {
    stack_.reset();
    rig_ = GetParam()();
    log_ = std::make_shared<CallLog>();
    top_ = new FakeLayer(kDev, "l4", log_);
    layer_ = rig_->Make(kDev);
    bottom_ = new FakeLayer(kDev, "l2", log_);
    stack_ = testkit::LinkStack({top_, layer_, bottom_});
  }

  void Up(const FdlSetup& setup = {}) {
    rig_->BringUp(*layer_, *bottom_, setup);
    log_->Clear();
  }

  std::vector<FdlRequest> Requests() const {
    std::vector<FdlRequest> out;
    for (const Call& c : log_->Calls("Send"))
      if (c.layer == "l2") out.push_back(rig_->Decode(c.data));
    return out;
  }
  FdlRequest Last() const {
    const auto r = Requests();
    return r.empty() ? FdlRequest{} : r.back();
  }
  // The last request of a kind (classes may send frames of their own after it).
  FdlRequest LastOf(FdlRequest::Kind kind) const {
    const auto r = Requests();
    for (auto it = r.rbegin(); it != r.rend(); ++it)
      if (it->kind == kind) return *it;
    return FdlRequest{};
  }
  std::vector<Call> Ups(std::int32_t event) const { return log_->EventsAt("l4", event); }
  void Deliver(const Bytes& b) { rig_->Deliver(*bottom_, b); }
  // A class with one request at layer 2 at a time needs the deactivation
  // that is out confirmed before the next request can leave.
  void Settle() {
    if (rig_->OneRequestAtATime() && Last().kind == FdlRequest::kDeactivate)
      Deliver(rig_->DeactivateConfirm(Last()));
  }

  void SetStation(std::int32_t index, std::int32_t station) {
    layer_->SetConnParas(index, station, 0, 2, 0, -1, 0, 0);
  }
  // Connects an index to a station that the lifelist shows with status.
  trl::Result ConnectTo(std::int32_t index, std::int32_t station, std::uint8_t status) {
    SetStation(index, station);
    const trl::Result r = layer_->Connect(index);
    if (r != kPending || Last().kind != FdlRequest::kLifeList) return r;
    Bytes ll(128, 0x10);
    ll[static_cast<std::size_t>(station)] = status;
    Deliver(rig_->LifeList(Last(), ll));
    return kPending;
  }
  // A master connection of the index, up with its SAP confirmed.
  void ConnectMaster(std::int32_t index, std::int32_t station) {
    ConnectTo(index, station, FdlFamily::kStationInRing);
    const FdlRequest a = Last();
    ASSERT_EQ(a.kind, FdlRequest::kActivate);
    Deliver(rig_->SapConfirm(a, 0));
    ASSERT_EQ(layer_->Conn(index).ssap, a.ssap);
  }
  void ConnectSlave(std::int32_t index, std::int32_t station) {
    ConnectTo(index, station, FdlFamily::kStationPassive);
    const FdlRequest a = Last();
    if (a.kind == FdlRequest::kActivate) Deliver(rig_->SapConfirm(a, 0));
  }
  // The SAP table entry holding the SAP; -1 when none does.
  std::int32_t FindEntry(std::uint8_t sap) const {
    for (std::int32_t e = 0; e < rig_->SapCount(); ++e)
      if (layer_->Sap(e).sap == sap) return e;
    return -1;
  }
  // Sends one telegram and answers the data request it makes.
  FdlRequest SendData(std::int32_t index, const Bytes& data, std::int32_t flag = 0) {
    layer_->Send(index, data.data(), static_cast<std::int32_t>(data.size()), flag);
    return Last();
  }

  // Declared first: it outlives the stack.
  std::unique_ptr<testkit::DeviceTableScope> table_;
  std::unique_ptr<FdlRig> rig_;
  std::shared_ptr<CallLog> log_;
  FakeLayer* top_;
  FdlFamily* layer_;
  FakeLayer* bottom_;
  std::unique_ptr<Layer> stack_;
};

TEST_P(FdlFamilyTest, AMasterConnectWaitsForTheLifelistThenActivatesItsSap) {
  Up();
  SetStation(0, 5);
  EXPECT_EQ(layer_->Connect(0), kPending);
  EXPECT_EQ(Last().kind, FdlRequest::kLifeList);
  EXPECT_TRUE(layer_->WaitsForLifeList(0));
  Bytes ll(128, 0x10);
  ll[5] = 0x30;
  Deliver(rig_->LifeList(Last(), ll));
  const FdlRequest a = Last();
  ASSERT_EQ(a.kind, FdlRequest::kActivate);
  EXPECT_EQ(a.ssap, rig_->FirstMasterSap(0));
  ASSERT_EQ(Ups(eMsg).size(), 1u);
  EXPECT_EQ(Ups(eMsg)[0].data, Bytes{eMaster});
  EXPECT_TRUE(Ups(eConnectOK).empty());
  Deliver(rig_->SapConfirm(a, 0));
  ASSERT_EQ(Ups(eConnectOK).size(), 1u);
  EXPECT_EQ(Ups(eConnectOK)[0].args[0], 0);
  EXPECT_EQ(layer_->Conn(0).type, eMaster);
  EXPECT_EQ(layer_->LifeListStatus(5), 0x30);
  EXPECT_FALSE(layer_->WaitsForLifeList(0));
}

// A connect given up while it waits for the lifelist ends there: the
// lifelist's answer neither connects the index (its station cleared) nor
// takes a SAP for it; a connect of another index waiting with it still
// comes up. The disconnect asks no SAP release: none was taken.
TEST_P(FdlFamilyTest, AConnectGivenUpWhileItWaitsForTheLifelistEndsThere) {
  Up();
  SetStation(0, 5);
  SetStation(1, 6);
  ASSERT_EQ(layer_->Connect(0), kPending);
  const FdlRequest ll = LastOf(FdlRequest::kLifeList);
  ASSERT_EQ(ll.kind, FdlRequest::kLifeList);
  ASSERT_EQ(layer_->Connect(1), kPending);
  ASSERT_TRUE(layer_->WaitsForLifeList(0));
  ASSERT_TRUE(layer_->WaitsForLifeList(1));
  EXPECT_EQ(layer_->Disconnect(0), 0u);
  EXPECT_FALSE(layer_->WaitsForLifeList(0)) << "its wait ends";
  EXPECT_TRUE(layer_->WaitsForLifeList(1)) << "the other waits on";
  EXPECT_EQ(LastOf(FdlRequest::kDeactivate).kind, FdlRequest::kOther);
  Bytes stations(128, FdlFamily::kNoStation);
  stations[0] = FdlFamily::kStationInRing;
  stations[5] = FdlFamily::kStationInRing;
  stations[6] = FdlFamily::kStationInRing;
  Deliver(rig_->LifeList(ll, stations));
  const FdlRequest a = LastOf(FdlRequest::kActivate);
  ASSERT_EQ(a.kind, FdlRequest::kActivate);
  EXPECT_EQ(a.ssap, rig_->FirstMasterSap(1)) << "for index 1 only";
  Deliver(rig_->SapConfirm(a, 0));
  ASSERT_EQ(Ups(eConnectOK).size(), 1u);
  EXPECT_EQ(Ups(eConnectOK)[0].args[0], 1);
  for (const Call& m : Ups(eMsg)) EXPECT_EQ(m.args[0], 1) << "index 0 is not connected";

  // The only waiter given up: the answer reaches no one.
  SetStation(2, 7);
  ASSERT_EQ(layer_->Connect(2), kPending);
  const FdlRequest again = Last();
  ASSERT_EQ(again.kind, FdlRequest::kLifeList);
  const auto upCalls = [this] {
    std::size_t n = 0;
    for (const Call& c : log_->Calls("CallBack")) n += c.layer == "l4" ? 1 : 0;
    return n;
  };
  const std::size_t ups = upCalls();
  EXPECT_EQ(layer_->Disconnect(2), 0u);
  stations[7] = FdlFamily::kStationInRing;
  Deliver(rig_->LifeList(again, stations));
  EXPECT_EQ(upCalls(), ups) << "no connect, no lifelist block unasked";
  EXPECT_FALSE(layer_->WaitsForLifeList(2));
}

TEST_P(FdlFamilyTest, SlaveAndPPIConnectsTakeTheirSapsAndReuseThem) {
  struct Case {
    std::uint32_t profile, flags;
    std::uint8_t status;  // the station's lifelist byte
    std::int32_t type;
    std::uint8_t ssap, dsap;
  };
  const Case cases[] = {
      {0, 0, 0x00, eSlave, 0x32, 0x31},
      {5, 0, 0x00, eSlavePPI, 0xFF, 0xFF},
      {5, FdlFamily::kFlagAdvancedPPI, 0x00, eSlavePPIAdvanced, 0x32, 0x31},
      // With PPI an absent station counts as passive.
      {5, 0, 0x10, eSlavePPI, 0xFF, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "profile " << c.profile << " status " << int(c.status));
    Fresh();
    Up({0, 31, c.profile, c.flags});
    if (c.status == 0x10) {
      SetStation(1, 7);
      EXPECT_EQ(layer_->Connect(1), kPending);  // no lifelist needed
    } else {
      EXPECT_EQ(ConnectTo(1, 7, c.status), kPending);
    }
    const FdlRequest a = Last();
    ASSERT_EQ(a.kind, FdlRequest::kActivate);
    const std::uint8_t ssap = c.ssap == 0xFF ? rig_->PpiSap() : c.ssap;
    const std::uint8_t dsap = c.dsap == 0xFF ? rig_->PpiSap() : c.dsap;
    EXPECT_EQ(a.ssap, ssap);
    EXPECT_EQ(Ups(eMsg).back().data, Bytes{static_cast<std::uint8_t>(c.type)});
    Deliver(rig_->SapConfirm(a, 0));
    EXPECT_EQ(layer_->Conn(1).type, c.type);
    EXPECT_EQ(layer_->Conn(1).dsap, dsap);
    EXPECT_EQ(Ups(eConnectOK).size(), 1u);
    // A second slave connect reuses the SAP at once.
    SetStation(2, 7);
    EXPECT_EQ(layer_->Connect(2), 0u);
    EXPECT_EQ(layer_->Conn(2).ssap, ssap);
    EXPECT_EQ(Ups(eConnectOK).size(), 2u);
  }
}

TEST_P(FdlFamilyTest, SlaveSapInUseFallsBackToTheOtherSlaveSap) {
  Up();
  ConnectTo(0, 9, 0x00);
  const FdlRequest a = Last();
  ASSERT_EQ(a.ssap, 0x32);
  Deliver(rig_->SapConfirm(a, 19));
  EXPECT_TRUE(Ups(eConnectOK).empty()) << "a SAP in use taken as ours";
  const FdlRequest b = Last();
  ASSERT_EQ(b.kind, FdlRequest::kActivate);
  EXPECT_EQ(b.ssap, 0x31);
  EXPECT_EQ(layer_->Conn(0).ssap, 0x31);
  Deliver(rig_->SapConfirm(b, 0));
  EXPECT_EQ(Ups(eConnectOK).size(), 1u);
}

// A confirmation that no activation waits for (repeated, late or unasked)
// changes nothing: no second user, no second eConnectOK, no DP request.
TEST_P(FdlFamilyTest, OnlyAPendingActivationTakesAConfirmation) {
  Up();
  ConnectMaster(0, 5);
  const FdlRequest a = LastOf(FdlRequest::kActivate);
  const std::size_t requests = Requests().size();
  Deliver(rig_->SapConfirm(a, 0));
  FdlRequest other = a;
  other.ssap = static_cast<std::uint8_t>(a.ssap + 1);
  Deliver(rig_->SapConfirm(other, 0));
  EXPECT_EQ(Ups(eConnectOK).size(), 1u);
  EXPECT_EQ(layer_->Sap(0).users, 1);
  FdlRequest dp = a;
  dp.ssap = FdlFamily::kSapDP;
  Deliver(rig_->SapConfirm(dp, 0));
  EXPECT_EQ(Requests().size(), requests);
  // The next connect is confirmed as before.
  ConnectTo(1, 6, FdlFamily::kStationInRing);
  if (Last().kind == FdlRequest::kActivate) Deliver(rig_->SapConfirm(Last(), 0));
  EXPECT_EQ(Ups(eConnectOK).size(), 2u);
}

// A deactivation confirmation that came before (repeated or late) does not
// close the connection that took the SAP since.
TEST_P(FdlFamilyTest, OnlyAPendingDeactivationTakesAConfirmation) {
  Up();
  ConnectMaster(0, 5);
  layer_->Disconnect(0);
  const FdlRequest d = LastOf(FdlRequest::kDeactivate);
  ASSERT_EQ(d.kind, FdlRequest::kDeactivate);
  Deliver(rig_->DeactivateConfirm(d));
  ASSERT_EQ(Ups(eClosedOK).size(), 1u);
  ConnectMaster(0, 5);
  ASSERT_EQ(layer_->Conn(0).ssap, d.ssap);
  Deliver(rig_->DeactivateConfirm(d));
  EXPECT_EQ(Ups(eClosedOK).size(), 1u);
  EXPECT_EQ(layer_->Conn(0).ssap, d.ssap);
  EXPECT_EQ(layer_->Sap(0).users, 1);
}

// A connect made while a SAP's release is still under way (the layer above
// gave up waiting for its answer) never takes that SAP before the release
// is confirmed: a board's index waits for its own SAP and activates it
// again, ZV takes another one. The confirmation closes no connection made
// since; the new one comes up on its activation.
TEST_P(FdlFamilyTest, AConnectNeverTakesASapWhoseReleaseIsUnderWay) {
  Up();
  for (const std::int32_t index : {0, 1}) {
    SCOPED_TRACE(index);
    log_->Clear();
    ConnectMaster(0, 5);
    const std::uint8_t sap = layer_->Conn(0).ssap;
    ASSERT_EQ(layer_->Disconnect(0), kPending);
    const FdlRequest d = LastOf(FdlRequest::kDeactivate);
    ASSERT_EQ(d.ssap, sap);
    log_->Clear();
    SetStation(index, 5);
    EXPECT_EQ(layer_->Connect(index), kPending);
    EXPECT_TRUE(Ups(eConnectOK).empty()) << "nothing up on a SAP still being released";
    for (const FdlRequest& r : Requests())
      EXPECT_FALSE(r.kind == FdlRequest::kActivate && r.ssap == sap) << "activated before released";
    const std::size_t before = Requests().size();
    Deliver(rig_->DeactivateConfirm(d));
    for (const Call& c : Ups(eClosedOK)) EXPECT_NE(c.args[0], index) << "the new one closed";
    const auto after = Requests();
    for (std::size_t i = 0; i < after.size(); ++i)
      if (after[i].kind == FdlRequest::kActivate) Deliver(rig_->SapConfirm(after[i], 0));
    ASSERT_EQ(Ups(eConnectOK).size(), 1u) << (after.size() - before) << " requests after";
    EXPECT_EQ(Ups(eConnectOK)[0].args[0], index);
    for (const Call& c : Ups(eClosedOK)) EXPECT_NE(c.args[0], index);
    EXPECT_NE(layer_->Conn(index).ssap, 0);
    if (layer_->Disconnect(index) == kPending)
      Deliver(rig_->DeactivateConfirm(LastOf(FdlRequest::kDeactivate)));
  }
}

// Slave or PPI connects that come while the shared SAP is being released
// (the connection before let it go) all wait for it. Its activation answers
// every one of them: each comes up once and counts as a user, so that one's
// end leaves the others up and the SAP active, and only the last end
// releases it. A refused activation gives each waiter its own end; a slave
// SAP in use moves every waiter to the other slave SAP.
TEST_P(FdlFamilyTest, EveryConnectWaitingForASharedSapIsAnsweredAndEndsAlone) {
  struct Case {
    std::uint32_t profile, flags;
    std::int32_t waiters;
    std::uint8_t status;  // of the activation after the release
    bool error;
  };
  const Case cases[] = {
      {0, 0, 2, 0, false},  {0, 0, 3, 0, false}, {5, 0, 2, 0, false},
      {5, 0, 3, 0, false},  {5, FdlFamily::kFlagAdvancedPPI, 3, 0, false},
      {0, 0, 3, 2, false},  {5, 0, 2, 0, true},  {0, 0, 3, 19, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "profile " << c.profile << " flags " << c.flags << ", "
                                    << c.waiters << " waiters, status " << int(c.status)
                                    << (c.error ? " error" : ""));
    Fresh();
    Up({0, 31, c.profile, c.flags});
    SetStation(0, 7);
    if (layer_->Connect(0) == kPending && Last().kind == FdlRequest::kLifeList) {
      Bytes ll(128, 0x10);
      for (std::size_t s = 7; s <= 10; ++s) ll[s] = FdlFamily::kStationPassive;
      Deliver(rig_->LifeList(Last(), ll));
    }
    ASSERT_EQ(Last().kind, FdlRequest::kActivate);
    Deliver(rig_->SapConfirm(Last(), 0));
    ASSERT_EQ(Ups(eConnectOK).size(), 1u);
    const std::uint8_t sap = layer_->Conn(0).ssap;
    ASSERT_EQ(layer_->Disconnect(0), kPending);
    const FdlRequest d = LastOf(FdlRequest::kDeactivate);
    ASSERT_EQ(d.ssap, sap);
    log_->Clear();
    for (std::int32_t w = 1; w <= c.waiters; ++w) {
      SetStation(w, 7 + w);
      EXPECT_EQ(layer_->Connect(w), kPending) << "index " << w;
    }
    EXPECT_TRUE(Ups(eConnectOK).empty()) << "nothing up on a SAP still being released";
    std::size_t answered = Requests().size();
    Deliver(rig_->DeactivateConfirm(d));
    // Every activation the layer asks for from here is answered: the first
    // as the case says, a further one (another SAP taken) with success.
    bool first = true;
    for (std::size_t turn = 0; turn < 4; ++turn) {
      const auto now = Requests();
      bool any = false;
      for (; answered < now.size(); ++answered) {
        if (now[answered].kind != FdlRequest::kActivate) continue;
        any = true;
        Deliver(first ? rig_->SapConfirm(now[answered], c.status, c.error)
                      : rig_->SapConfirm(now[answered], 0));
        first = false;
      }
      if (!any) break;
    }
    ASSERT_FALSE(first) << "the SAP was not activated again";
    const bool refused = c.error || c.status == 2;
    std::set<std::int32_t> up;
    for (const Call& u : Ups(eConnectOK)) {
      EXPECT_TRUE(up.insert(u.args[0]).second) << "index " << u.args[0] << " came up twice";
      EXPECT_GE(u.args[0], 1);
    }
    std::map<std::int32_t, int> closed;
    for (const Call& u : Ups(eClosedOK)) ++closed[u.args[0]];
    if (refused) {
      EXPECT_TRUE(up.empty());
      for (std::int32_t w = 1; w <= c.waiters; ++w)
        EXPECT_EQ(closed[w], 1) << "index " << w << " got no end of its own";
      continue;
    }
    EXPECT_EQ(up.size(), static_cast<std::size_t>(c.waiters)) << "every waiter comes up";
    for (std::int32_t w = 1; w <= c.waiters; ++w) EXPECT_EQ(closed[w], 0) << "index " << w;
    const std::uint8_t now = layer_->Conn(1).ssap;
    if (c.status == 19) {
      EXPECT_EQ(now, FdlFamily::kSapSlaveAlt);
    }
    const std::int32_t entry = FindEntry(now);
    ASSERT_GE(entry, 0);
    EXPECT_EQ(layer_->Sap(entry).users, c.waiters);
    // One end at a time: the others stay up, the SAP stays active until
    // the last one goes.
    for (std::int32_t w = 1; w <= c.waiters; ++w) {
      SCOPED_TRACE(testing::Message() << "end of index " << w);
      log_->Clear();
      const bool last = w == c.waiters;
      EXPECT_EQ(layer_->Disconnect(w), last ? kPending : 0u);
      const bool released = LastOf(FdlRequest::kDeactivate).kind == FdlRequest::kDeactivate;
      EXPECT_EQ(released, last);
      if (released) Deliver(rig_->DeactivateConfirm(LastOf(FdlRequest::kDeactivate)));
      ASSERT_EQ(Ups(eClosedOK).size(), 1u);
      EXPECT_EQ(Ups(eClosedOK)[0].args[0], w);
      for (std::int32_t o = w + 1; o <= c.waiters; ++o) EXPECT_EQ(layer_->Conn(o).ssap, now);
      EXPECT_EQ(layer_->Sap(entry).users, c.waiters - w);
    }
  }
}

// A connect that the caller gives up on while it waits for the shared SAP
// (its release or its activation) ends alone: the others that wait come
// up, no SAP is released under them, and its end is heard once. When every
// waiter has gone before the activation is confirmed, the SAP is given back.
TEST_P(FdlFamilyTest, AConnectGivenUpWhileItWaitsForTheSapEndsAlone) {
  struct Case {
    const char* name;
    bool atActivation;  // given up once the activation is out, else during the release
    bool everyone;      // every waiter gives up
  };
  const Case cases[] = {
      {"during the release", false, false},
      {"during the activation", true, false},
      {"everyone during the activation", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Up();
    ConnectSlave(0, 7);
    ASSERT_EQ(Ups(eConnectOK).size(), 1u);
    const std::uint8_t sap = layer_->Conn(0).ssap;
    ASSERT_EQ(layer_->Disconnect(0), kPending);
    const FdlRequest d = LastOf(FdlRequest::kDeactivate);
    for (const std::int32_t w : {1, 2}) {
      SetStation(w, 7);
      EXPECT_EQ(layer_->Connect(w), kPending);
    }
    log_->Clear();
    if (c.atActivation) Deliver(rig_->DeactivateConfirm(d));
    const std::size_t before = Requests().size();
    EXPECT_EQ(layer_->Disconnect(1), 0u) << "nothing of its own to release";
    std::size_t deactivations = 0;
    for (std::size_t i = before; i < Requests().size(); ++i)
      if (Requests()[i].kind == FdlRequest::kDeactivate) ++deactivations;
    EXPECT_EQ(deactivations, 0u) << "a SAP released under the other waiter";
    if (c.everyone) {
      EXPECT_EQ(layer_->Disconnect(2), kPending);
    }
    if (!c.atActivation) Deliver(rig_->DeactivateConfirm(d));
    const FdlRequest a = LastOf(FdlRequest::kActivate);
    ASSERT_EQ(a.ssap, sap);
    Deliver(rig_->SapConfirm(a, 0));
    std::map<std::int32_t, int> closed;
    if (c.everyone) {
      const FdlRequest back = LastOf(FdlRequest::kDeactivate);
      ASSERT_EQ(back.kind, FdlRequest::kDeactivate) << "the SAP no one waits for is kept";
      Deliver(rig_->DeactivateConfirm(back));
      EXPECT_TRUE(Ups(eConnectOK).empty());
      for (const Call& u : Ups(eClosedOK)) ++closed[u.args[0]];
      EXPECT_EQ(closed[1], 1);
      EXPECT_EQ(closed[2], 1);
      for (std::int32_t e = 0; e < rig_->SapCount(); ++e) EXPECT_NE(layer_->Sap(e).sap, sap);
      continue;
    }
    ASSERT_EQ(Ups(eConnectOK).size(), 1u);
    EXPECT_EQ(Ups(eConnectOK)[0].args[0], 2);
    for (const Call& u : Ups(eClosedOK)) ++closed[u.args[0]];
    EXPECT_EQ(closed[1], 1) << "its end heard once";
    EXPECT_EQ(closed[2], 0);
    EXPECT_EQ(layer_->Sap(FindEntry(sap)).users, 1);
  }
}

// A slave connect that comes while the shared SAP's activation is still out
// (another index asked for it) waits for that activation with it: both come
// up on the one confirmation, each once, whichever index is lower, and one
// that goes before the confirmation releases nothing under the other. The
// same for ZV's master connects to two stations, which share a SAP.
TEST_P(FdlFamilyTest, AConnectWhileItsSapIsBeingActivatedComesUpWithIt) {
  struct Case {
    std::int32_t first, second;  // the index that activates, the one that joins
    std::int32_t leaves;         // -1: none; else it ends before the confirmation
    bool master;
  };
  const Case cases[] = {{1, 0, -1, false}, {0, 1, -1, false}, {1, 0, 1, false},
                        {0, 1, 1, false},  {1, 0, -1, true},  {1, 0, 1, true}};
  for (const Case& c : cases) {
    if (c.master && rig_->FixedMasterSaps()) continue;
    SCOPED_TRACE(testing::Message() << "activating " << c.first << ", joining " << c.second
                                    << ", leaving " << c.leaves << (c.master ? ", master" : ""));
    Fresh();
    Up();
    const std::uint8_t status = c.master ? FdlFamily::kStationInRing : FdlFamily::kStationPassive;
    ConnectTo(c.first, 7, status);
    const FdlRequest a = Last();
    ASSERT_EQ(a.kind, FdlRequest::kActivate);
    if (c.master) {
      Bytes ll(128, 0x10);
      ll[7] = ll[8] = status;
      SetStation(c.second, 8);
      layer_->Connect(c.second);
      if (Last().kind == FdlRequest::kLifeList) Deliver(rig_->LifeList(Last(), ll));
      ASSERT_EQ(layer_->Conn(c.second).ssap, a.ssap) << "another SAP taken";
    } else {
      SetStation(c.second, 7);
      layer_->Connect(c.second);
    }
    EXPECT_TRUE(Ups(eConnectOK).empty()) << "up before its SAP is active";
    if (c.leaves >= 0) {
      log_->Clear();
      const std::size_t before = Requests().size();
      EXPECT_EQ(layer_->Disconnect(c.leaves), 0u);
      EXPECT_EQ(Requests().size(), before) << "a SAP released under the other";
    }
    Deliver(rig_->SapConfirm(a, 0));
    std::map<std::int32_t, int> up;
    for (const Call& u : Ups(eConnectOK)) ++up[u.args[0]];
    for (const std::int32_t i : {c.first, c.second})
      EXPECT_EQ(up[i], i == c.leaves ? 0 : 1) << "index " << i;
    const std::int32_t stays = c.leaves == c.first ? c.second : c.first;
    EXPECT_EQ(layer_->Sap(FindEntry(a.ssap)).users, c.leaves >= 0 ? 1 : 2);
    if (c.leaves < 0) {
      log_->Clear();
      EXPECT_EQ(layer_->Disconnect(c.second), 0u);
      EXPECT_TRUE(Requests().empty());
    }
    EXPECT_EQ(layer_->Conn(stays).ssap, a.ssap);
  }
}

TEST_P(FdlFamilyTest, RefusedSapActivationDisconnectsItsConnections) {
  for (const bool error : {false, true}) {
    SCOPED_TRACE(error);
    Fresh();
    Up();
    ConnectTo(0, 9, 0x30);
    Deliver(rig_->SapConfirm(Last(), error ? 0 : 2, error));
    EXPECT_TRUE(Ups(eConnectOK).empty());
    EXPECT_EQ(Ups(eClosedOK).size(), 1u);
    EXPECT_EQ(layer_->Conn(0).station, 0);
  }
}

TEST_P(FdlFamilyTest, LifelistTriesEndAfterEight) {
  Up();
  SetStation(3, 20);
  EXPECT_EQ(layer_->Connect(3), kPending);
  for (int i = 0; i < FdlFamily::kMaxLifeListTries - 1; ++i) {
    EXPECT_EQ(layer_->LLCounter(), i + 1);
    Deliver(rig_->LifeList(Last(), Bytes(128, 0x10)));
  }
  EXPECT_EQ(layer_->LLCounter(), FdlFamily::kMaxLifeListTries);
  EXPECT_EQ(Requests().size(), static_cast<std::size_t>(FdlFamily::kMaxLifeListTries));
  Deliver(rig_->LifeList(Last(), Bytes(128, 0x10)));
  // The ninth try fails the connect.
  ASSERT_EQ(Ups(eConnectError).size(), 1u);
  EXPECT_EQ(layer_->LLCounter(), 0);
  EXPECT_FALSE(layer_->WaitsForLifeList(3));
  // Called directly, the ninth try returns the failure.
  log_->Clear();
  EXPECT_EQ(layer_->Connect(3), kPending);
  if (rig_->OneLifeListAtATime()) {
    // No second request while one is under way: the connect only waits.
    const std::size_t before = Requests().size();
    EXPECT_EQ(layer_->Connect(3), kPending);
    EXPECT_EQ(Requests().size(), before);
    EXPECT_TRUE(layer_->WaitsForLifeList(3));
    return;
  }
  for (int i = 0; i < FdlFamily::kMaxLifeListTries - 1; ++i) {
    layer_->Connect(3);
  }
  EXPECT_EQ(layer_->Connect(3), trl::TRL_ERR_CONNECT_FAILED);
  EXPECT_EQ(layer_->LLCounter(), 0);
}

TEST_P(FdlFamilyTest, LifelistAnswersTheCallerAndMapsItsCodes) {
  Up({4, 31, 5, 0});
  EXPECT_EQ(layer_->GetLifeList(0, nullptr), kPending);
  Bytes ll = {0x30, 0xFF, 0x00, 0x20, 0x00};
  Deliver(rig_->LifeList(Last(), ll));
  const auto ok = Ups(eFuncOK);
  ASSERT_EQ(ok.size(), 1u);
  // {5, 0, own, HSA, n bytes}; 0xFF as 0x10, the own PPI station as 0x10.
  Bytes want = {5, 0, 0, 0, 0, 0, 4, 31, 0x30, 0x10, 0x00, 0x20, 0x10};
  want.resize(8 + rig_->LifeListBlockStations(ll.size()), 0x10);
  EXPECT_EQ(ok[0].data, want);
  EXPECT_EQ(layer_->LifeListStatus(1), 0x10);
  // An empty answer stores nothing; an error answers the caller with the FDL error.
  EXPECT_EQ(layer_->GetLifeList(0, nullptr), kPending);
  Deliver(rig_->LifeList(Last(), {}, true));
  const auto err = Ups(eFuncError);
  ASSERT_EQ(err.size(), 1u);
  EXPECT_EQ(bytes::LoadLE32(err[0].data.data() + 2), trl::TRL_ERR_L2_FDL);
  EXPECT_EQ(err[0].data.size(), 8u);
}

TEST_P(FdlFamilyTest, MasterConnectsReuseASapForAnotherStationOnly) {
  Up();
  if (rig_->FixedMasterSaps()) {
    // Each index has its SAP, whatever the station.
    ConnectMaster(0, 5);
    ConnectMaster(1, 6);
    ConnectMaster(2, 5);
    for (std::int32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(layer_->Conn(i).ssap, rig_->FirstMasterSap(i));
      EXPECT_EQ(layer_->Sap(i).users, 1);
    }
    EXPECT_EQ(layer_->Disconnect(1), kPending);
    EXPECT_EQ(LastOf(FdlRequest::kDeactivate).ssap, rig_->FirstMasterSap(1));
    return;
  }
  ConnectMaster(0, 5);
  const std::uint8_t first = layer_->Conn(0).ssap;
  // Another station: the SAP is reused at once.
  log_->Clear();
  ConnectTo(1, 6, 0x30);
  EXPECT_EQ(layer_->Conn(1).ssap, first);
  EXPECT_EQ(layer_->Sap(0).users, 2);
  EXPECT_EQ(Ups(eConnectOK).size(), 1u);
  EXPECT_EQ(LastOf(FdlRequest::kActivate).kind, FdlRequest::kOther);
  // The same station again: a new SAP.
  ConnectTo(2, 5, 0x30);
  EXPECT_EQ(Last().kind, FdlRequest::kActivate);
  EXPECT_NE(Last().ssap, first);
  log_->Clear();
  // Disconnects: the shared SAP loses one user, the last user deactivates it.
  EXPECT_EQ(layer_->Disconnect(1), 0u);
  EXPECT_EQ(Ups(eClosedOK).size(), 1u);
  EXPECT_EQ(layer_->Sap(0).users, 1);
  EXPECT_EQ(layer_->Disconnect(0), kPending);
  const FdlRequest d = Last();
  ASSERT_EQ(d.kind, FdlRequest::kDeactivate);
  EXPECT_EQ(d.ssap, first);
  Deliver(rig_->DeactivateConfirm(d));
  ASSERT_GE(Ups(eClosedOK).size(), 2u);
  EXPECT_EQ(Ups(eClosedOK)[1].args[0], 0);
  EXPECT_EQ(layer_->Sap(0).sap, 0);
}

// A connection that leaves a SAP others still use holds it no more: a
// reconnect of its index to the same station may take that SAP again (the
// first-generation adapter shares a master SAP among stations), and the
// SAP's deactivation, once its last user leaves, closes that user alone:
// a connect of the index made meanwhile (waiting for the lifelist) is not
// ended by it and comes up. Master SAPs shared, where the class shares
// them, and the shared slave SAP.
TEST_P(FdlFamilyTest, AConnectionLeavingASharedSapHoldsItNoMore) {
  const auto closedAt = [this](std::int32_t index) {
    const auto ups = Ups(eClosedOK);
    return std::count_if(ups.begin(), ups.end(), [&](const Call& c) { return c.args[0] == index; });
  };
  for (const bool master : {true, false}) {
    SCOPED_TRACE(master ? "master" : "slave");
    Fresh();
    if (master && rig_->FixedMasterSaps()) continue;
    Up();
    if (master) {
      ConnectMaster(0, 5);
      ConnectTo(1, 6, FdlFamily::kStationInRing);
    } else {
      ConnectSlave(0, 7);
      ConnectSlave(1, 8);
    }
    const std::uint8_t sap = layer_->Conn(0).ssap;
    ASSERT_EQ(layer_->Conn(1).ssap, sap) << "shared";
    ASSERT_EQ(Ups(eConnectOK).size(), 2u);
    EXPECT_EQ(layer_->Disconnect(0), 0u);
    EXPECT_EQ(closedAt(0), 1);
    if (master) {
      // The same station again: the SAP, held by a connection to another
      // station only, is taken at once.
      log_->Clear();
      ConnectTo(0, 5, FdlFamily::kStationInRing);
      EXPECT_EQ(LastOf(FdlRequest::kActivate).kind, FdlRequest::kOther) << "no SAP activated";
      EXPECT_EQ(Ups(eConnectOK).size(), 1u);
      EXPECT_EQ(layer_->Conn(0).ssap, sap);
      EXPECT_EQ(layer_->Sap(0).users, 2);
      EXPECT_EQ(layer_->Disconnect(0), 0u);
      EXPECT_EQ(closedAt(0), 1);
    }
    // The last user leaves, and index 0 connects meanwhile to a station not
    // yet seen: it waits for the lifelist, whose request crosses the SAP's
    // deactivation; the deactivation's confirmation still counts.
    log_->Clear();
    ASSERT_EQ(layer_->Disconnect(1), kPending);
    const FdlRequest d = LastOf(FdlRequest::kDeactivate);
    ASSERT_EQ(d.ssap, sap);
    SetStation(0, 9);
    ASSERT_EQ(layer_->Connect(0), kPending);
    Deliver(rig_->DeactivateConfirm(d));
    EXPECT_EQ(closedAt(1), 1);
    EXPECT_EQ(closedAt(0), 0) << "the SAP was not index 0's any more";
    EXPECT_TRUE(layer_->WaitsForLifeList(0)) << "its connect goes on";
    const FdlRequest ll = LastOf(FdlRequest::kLifeList);
    ASSERT_EQ(ll.kind, FdlRequest::kLifeList);
    Bytes stations(128, FdlFamily::kNoStation);
    stations[9] = master ? FdlFamily::kStationInRing : FdlFamily::kStationPassive;
    Deliver(rig_->LifeList(ll, stations));
    const FdlRequest a = LastOf(FdlRequest::kActivate);
    ASSERT_EQ(a.kind, FdlRequest::kActivate);
    Deliver(rig_->SapConfirm(a, 0));
    ASSERT_EQ(Ups(eConnectOK).size(), 1u);
    EXPECT_EQ(Ups(eConnectOK)[0].args[0], 0);
    EXPECT_EQ(closedAt(0), 0);
  }
}

TEST_P(FdlFamilyTest, NoFreeSapOrAStationBeyondTheBusIsRefused) {
  Up();
  SetStation(0, 128);
  EXPECT_EQ(layer_->Connect(0), trl::TRL40_ERROR_NO_RESOURCES);
  for (std::int32_t i = 0; i < rig_->SapCount(); ++i) {
    ConnectTo(i, 5, 0x30);  // one station: every connect needs a SAP of its own
  }
  // A class with a SAP for each index never runs out of them.
  if (rig_->SapCount() >= FdlFamily::kIndexCount) return;
  SetStation(rig_->SapCount(), 5);
  EXPECT_EQ(layer_->Connect(rig_->SapCount()), trl::TRL40_ERROR_NO_RESOURCES);
}

// The family's own lines and dumps go out in the module of the class that
// made it, which only hands its module to the family's constructor: captured
// with that module alone, a refused connect and the request a connect sends
// are seen; captured with every other module, nothing of them is.
TEST_P(FdlFamilyTest, FamilyLinesAreTracedInTheModuleOfTheClass) {
  const std::string name = rig_->Name();
  const std::uint32_t module = name == "ZV"          ? trace::kModZV
                               : name == "SoftingL3" ? trace::kModSoftingL3
                                                     : trace::kModCifL3;
  char mod[24];
  std::snprintf(mod, sizeof mod, " mod=%08X ", static_cast<unsigned>(module));
  const std::string refused = "Dev 11: L3 Connect: Returning TRL40_ERROR_NO_RESOURCES";
  for (const bool own : {true, false}) {
    Fresh();
    testkit::TraceCapture capture(0xFFFFFFFF, own ? module : ~module, 0xFFFFFFFF);
    ASSERT_TRUE(capture.On());
    Up();
    SetStation(0, 128);
    EXPECT_EQ(layer_->Connect(0), trl::TRL40_ERROR_NO_RESOURCES);
    SetStation(1, 5);
    layer_->Connect(1);  // asks layer 2 for the lifelist
    ASSERT_FALSE(Requests().empty());
    std::size_t lines = 0;
    bool sawRefused = false;
    for (const std::string& raw : capture.RawLines()) {
      if (raw.find(mod) == std::string::npos) continue;
      ++lines;
      sawRefused = sawRefused || raw.find(refused) != std::string::npos;
    }
    EXPECT_EQ(sawRefused, own) << name;
    if (own) EXPECT_GE(lines, 2u) << name;
    else EXPECT_EQ(lines, 0u) << name;
  }
}

// The status rules of a status-only data confirmation.
TEST_P(FdlFamilyTest, DataStatusRules) {
  struct Case {
    const char* name;
    std::uint8_t status;
    Bytes sent;
    std::vector<std::int32_t> events;  // to the layer above after the answer
    Bytes read;                        // the eReadOK data, if any
  };
  const Case cases[] = {
      {"9 confirms", 9, {0xF1, 0x01, 0x02}, {eWriteOK}, {}},
      {"3 on DR", 3, {0x80}, {eWriteOK, eReadOK}, {0xC0}},
      {"17 on CR", 17, {0xE0, 0x04}, {eWriteOK, eReadOK}, {0x80}},
      {"3 on data", 3, {0xF1, 0x01}, {}, {}},
      {"18", 18, {0xF1, 0x01}, {}, {}},
      {"2 on data", 2, {0xF1, 0x01}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Up();
    ConnectMaster(0, 5);
    log_->Clear();
    const FdlRequest rq = SendData(0, c.sent);
    ASSERT_EQ(rq.kind, FdlRequest::kData);
    EXPECT_EQ(rq.data, c.sent);
    Deliver(rig_->DataStatus(rq, c.status));
    if (c.status == 2 && rig_->ResendsOnNoResource()) {
      // The telegram goes out again at once; nothing comes up yet.
      EXPECT_EQ(Last().kind, FdlRequest::kData);
      EXPECT_EQ(Last().data, c.sent);
      EXPECT_NE(Last().raw, rq.raw);  // a new message number
      EXPECT_TRUE(Ups(eWriteOK).empty());
      continue;
    }
    std::vector<std::int32_t> events;
    for (const Call& call : log_->Calls("CallBack"))
      if (call.layer == "l4" && call.args[1] != eClosedOK) events.push_back(static_cast<std::int32_t>(call.args[1]));
    EXPECT_EQ(events, c.events);
    if (!c.read.empty()) {
      EXPECT_EQ(Ups(eReadOK).back().data, c.read);
    }
    const bool disconnected = c.events.empty();
    // A disconnect deactivates the SAP of its last user.
    EXPECT_EQ(disconnected, LastOf(FdlRequest::kDeactivate).kind == FdlRequest::kDeactivate);
    if (c.status == 17) {
      EXPECT_EQ(layer_->LifeListStatus(5), 0x10);
    }
  }
}

// A connection ends while telegrams of it wait in the ring, or while one is
// out at layer 2, and its index is connected anew at once (a slave
// connection on a SAP that another connection keeps: no release waits).
// Nothing of the old telegrams goes up on the index (no confirmation, no
// answer, no write error for one dropped), none reaches layer 2 after the
// end, and the new connection's own telegram is confirmed as its own.
TEST_P(FdlFamilyTest, NothingOfAnEndedConnectionReachesTheNextOnItsIndex) {
  const Bytes old = {0x51, 0x00, 0x00, 0x01, 0xAA};
  const Bytes own = {0x51, 0x00, 0x00, 0x01, 0xBB};
  for (const bool inFlight : {false, true}) {
    SCOPED_TRACE(inFlight ? "a telegram at layer 2" : "telegrams in the ring");
    Fresh();
    Up();
    ConnectSlave(1, 7);
    SetStation(0, 7);
    ASSERT_EQ(layer_->Connect(0), 0u);
    log_->Clear();
    if (inFlight) {
      ASSERT_EQ(SendData(0, old).kind, FdlRequest::kData);
    }
    // Index 1's telegrams fill layer 2's window; index 0's wait behind.
    for (std::uint8_t i = 0; i < 40; ++i) {
      const std::size_t before = Requests().size();
      SendData(1, {0x51, 0x00, 0x00, 0x01, i});
      if (Requests().size() == before) break;
    }
    if (!inFlight) {
      const std::size_t before = Requests().size();
      SendData(0, old);
      SendData(0, old);
      ASSERT_EQ(Requests().size(), before) << "queued behind index 1's";
    }
    layer_->Disconnect(0);
    SetStation(0, 7);
    ASSERT_EQ(layer_->Connect(0), 0u) << "the SAP is kept by index 1";
    const std::size_t sent = Requests().size();
    const std::size_t calls = log_->Calls("CallBack").size();
    // Layer 2 answers each data request in turn, as the window lets them
    // go: a telegram with the station's idle time (a class may poll on it),
    // a poll with the station's answer.
    const Bytes idle = {0x56, 0x31, 0x00, 0x01};
    for (std::size_t answered = 0; answered < Requests().size() && answered < 100; ++answered) {
      const FdlRequest rq = Requests()[answered];
      if (rq.kind != FdlRequest::kData) continue;
      Deliver(rig_->DataAnswer(rq, 8, rq.data.empty() ? Bytes{0x5E, 0x01} : idle));
    }
    const auto requests = Requests();
    for (std::size_t i = sent; i < requests.size(); ++i)
      EXPECT_NE(requests[i].data, old) << "an old telegram reached layer 2";
    const auto upAt0 = [&] {
      std::vector<std::int64_t> events;
      const auto all = log_->Calls("CallBack");
      for (std::size_t i = calls; i < all.size(); ++i)
        if (all[i].layer == "l4" && all[i].args[0] == 0) events.push_back(all[i].args[1]);
      return events;
    };
    EXPECT_EQ(upAt0(), std::vector<std::int64_t>{}) << "nothing of the old connection";
    const FdlRequest mine = SendData(0, own);
    ASSERT_EQ(mine.kind, FdlRequest::kData);
    EXPECT_EQ(mine.data, own);
    Deliver(rig_->DataAnswer(mine, 8, idle));
    const auto events = upAt0();
    EXPECT_EQ(std::count(events.begin(), events.end(), eWriteOK), 1) << "its own, once";
    EXPECT_EQ(std::count(events.begin(), events.end(), eWriteError), 0);
  }
}

// A connection ends (its SAP's release is out) and its index is connected
// again at once to a station the lifelist does not show yet: the release's
// confirmation closes nothing of the new connect, which comes up on the
// lifelist's answer.
TEST_P(FdlFamilyTest, TheReleaseOfAnEndedConnectionsSapClosesNotTheIndexsNewConnect) {
  Up();
  ConnectMaster(0, 5);
  log_->Clear();
  ASSERT_EQ(layer_->Disconnect(0), kPending);
  const FdlRequest release = LastOf(FdlRequest::kDeactivate);
  ASSERT_EQ(release.kind, FdlRequest::kDeactivate);
  SetStation(0, 6);
  ASSERT_EQ(layer_->Connect(0), kPending);
  Deliver(rig_->DeactivateConfirm(release));
  EXPECT_TRUE(Ups(eClosedOK).empty()) << "the release closes nothing of the new connect";
  const FdlRequest ll = LastOf(FdlRequest::kLifeList);
  ASSERT_EQ(ll.kind, FdlRequest::kLifeList);
  Bytes list(128, 0x10);
  list[6] = FdlFamily::kStationInRing;
  Deliver(rig_->LifeList(ll, list));
  const FdlRequest a = LastOf(FdlRequest::kActivate);
  ASSERT_EQ(a.kind, FdlRequest::kActivate);
  Deliver(rig_->SapConfirm(a, 0));
  EXPECT_EQ(Ups(eConnectOK).size(), 1u);
  EXPECT_TRUE(Ups(eClosedOK).empty());
  EXPECT_NE(layer_->Conn(0).ssap, 0);
}

// A connection ends and its index connects again to the same station; the
// new connect waits for a SAP (the old one's release, its own activation).
// What the station still sends to the ended connection's SAP meanwhile is
// nobody's: it goes up on no index and teaches the new connect no remote
// SAP. Once the new connection is up, its own indications find it.
TEST_P(FdlFamilyTest, AnEndedConnectionsLateIndicationReachesNotTheIndexsNewConnect) {
  Up();
  ConnectMaster(0, 5);
  const std::uint8_t old = layer_->Conn(0).ssap;
  Deliver(rig_->Indication(old, 0x12, 5, {0xF1, 0x00, 0x01}));
  ASSERT_EQ(layer_->Conn(0).dsap, 0x12);
  log_->Clear();
  ASSERT_EQ(layer_->Disconnect(0), kPending);
  const FdlRequest release = LastOf(FdlRequest::kDeactivate);
  ASSERT_EQ(release.kind, FdlRequest::kDeactivate);
  SetStation(0, 5);
  ASSERT_EQ(layer_->Connect(0), kPending);
  const Bytes late = {0xF1, 0x00, 0x02};
  Deliver(rig_->Indication(old, 0x12, 5, late));
  EXPECT_TRUE(Ups(eReadOK).empty()) << "waiting for the release";
  EXPECT_EQ(layer_->Conn(0).dsap, 0);
  Deliver(rig_->DeactivateConfirm(release));
  const FdlRequest a = LastOf(FdlRequest::kActivate);
  ASSERT_EQ(a.kind, FdlRequest::kActivate);
  Deliver(rig_->Indication(old, 0x12, 5, late));
  Deliver(rig_->Indication(a.ssap, 0x12, 5, late));
  EXPECT_TRUE(Ups(eReadOK).empty()) << "waiting for the activation";
  EXPECT_EQ(layer_->Conn(0).dsap, 0);
  Deliver(rig_->SapConfirm(a, 0));
  ASSERT_EQ(Ups(eConnectOK).size(), 1u);
  const Bytes own = {0xF1, 0x00, 0x03};
  Deliver(rig_->Indication(a.ssap, 0x13, 5, own));
  ASSERT_EQ(Ups(eReadOK).size(), 1u);
  EXPECT_EQ(Ups(eReadOK)[0].args[0], 0);
  EXPECT_EQ(Ups(eReadOK)[0].data, own);
  EXPECT_EQ(layer_->Conn(0).dsap, 0x13);
}

TEST_P(FdlFamilyTest, SlaveAnswersCarryIdleTimesAndTheirData) {
  Up();
  ConnectSlave(0, 9);
  log_->Clear();
  // An idle-time answer: the peer's SAP and the time in tens of ms.
  FdlRequest rq = SendData(0, {0x57, 0x01});
  Deliver(rig_->DataAnswer(rq, 8, {0x56, 0x33, 0x01, 0x02}));
  ASSERT_EQ(Ups(eIdleTime).size(), 1u);
  EXPECT_EQ(bytes::LoadLE32(Ups(eIdleTime)[0].data.data()), (256u + 2u) * 10u);
  EXPECT_EQ(layer_->Conn(0).dsap, 0x33);
  EXPECT_EQ(Ups(eWriteOK).size(), 1u);
  // An H gets the status in its second byte.
  rq = SendData(0, {0x51});
  Deliver(rig_->DataAnswer(rq, 8, {0x48, 0x00, 0x07}));
  EXPECT_EQ(Ups(eReadOK).back().data,
            rig_->KeepsHAnswers() ? (Bytes{0x48, 0, 0x07}) : (Bytes{0x48, 8, 0x07}));
}

TEST_P(FdlFamilyTest, IndicationsFindTheirConnection) {
  Up();
  ConnectMaster(0, 5);
  const std::uint8_t sap = layer_->Conn(0).ssap;
  log_->Clear();
  Deliver(rig_->Indication(sap, 0x12, 5, {0xF1, 0x00, 0x33}));
  ASSERT_EQ(Ups(eReadOK).size(), 1u);
  EXPECT_EQ(Ups(eReadOK)[0].data, (Bytes{0xF1, 0x00, 0x33}));
  EXPECT_EQ(layer_->Conn(0).dsap, 0x12);  // taken from the first indication
  // Another station or remote SAP: skipped.
  Deliver(rig_->Indication(sap, 0x12, 6, {0x01}));
  Deliver(rig_->Indication(sap, 0x13, 5, {0x01}));
  EXPECT_EQ(Ups(eReadOK).size(), 1u);
}

TEST_P(FdlFamilyTest, ACRAnsweredWithStatusTwoIsRepeatedOnTheClock) {
  testkit::ManualClock clock;
  Up();
  ConnectMaster(0, 5);
  log_->Clear();
  const FdlRequest cr = SendData(0, {0xE0, 0x04, 0x00}, 1);
  Deliver(rig_->DataStatus(cr, 2));
  EXPECT_EQ(layer_->Conn(0).repeat, 1);
  EXPECT_EQ(Requests().size(), 1u);
  clock.AdvanceMs(rig_->CrRepeatMs() - 1);
  layer_->Tick(false);
  EXPECT_EQ(Requests().size(), 1u);
  clock.AdvanceMs(1);
  layer_->Tick(false);
  ASSERT_EQ(Requests().size(), 2u);
  EXPECT_EQ(Last().data, cr.data);
  if (rig_->NumbersMessages()) {
    EXPECT_NE(Last().raw, cr.raw);  // a new message number
  }
  // Status 9 clears the repetition and confirms.
  Deliver(rig_->DataStatus(Last(), 9));
  EXPECT_EQ(layer_->Conn(0).crRetries, 0);
  EXPECT_EQ(Ups(eWriteOK).size(), 1u);
}

TEST_P(FdlFamilyTest, CRRepetitionEndsInADisconnectAfterItsLimit) {
  testkit::ManualClock clock;
  Up();
  ConnectMaster(0, 5);
  SendData(0, {0xE0, 0x04, 0x00}, 1);
  for (std::int32_t i = 0; i < rig_->CrRetryLimit(); ++i) {
    Deliver(rig_->DataStatus(Last(), 2));
    clock.AdvanceMs(rig_->CrRepeatMs());
    layer_->Tick(false);
  }
  EXPECT_EQ(layer_->Conn(0).crRetries, rig_->CrRetryLimit());
  const FdlRequest cr = Last();
  log_->Clear();
  Deliver(rig_->DataStatus(cr, 2));
  EXPECT_EQ(LastOf(FdlRequest::kDeactivate).ssap, layer_->Conn(0).ssap);
  EXPECT_EQ(layer_->Conn(0).station, 0);
}

TEST_P(FdlFamilyTest, DPServicesRunOnSap62) {
  Up();
  if (rig_->DpNeedsPassiveSlave()) {
    // Refused while the station is not known as passive.
    EXPECT_EQ(layer_->ReadSlaveDiagnosis(12, nullptr), trl::TRL_ERR_SLAVE_STATE);
    EXPECT_EQ(layer_->SetSlaveAddress(12, Bytes(32, 0).data()), trl::TRL_ERR_SLAVE_STATE);
    EXPECT_EQ(layer_->GetLifeList(0, nullptr), kPending);
    Bytes ll(128, 0x10);
    ll[12] = 0x00;
    Deliver(rig_->LifeList(Last(), ll));
    log_->Clear();
  }
  // Read slave diagnosis.
  EXPECT_EQ(layer_->ReadSlaveDiagnosis(12, nullptr), kPending);
  FdlRequest a = Last();
  ASSERT_EQ(a.kind, FdlRequest::kActivate);
  EXPECT_EQ(a.ssap, 62);
  Deliver(rig_->SapConfirm(a, 0));
  FdlRequest dp = Last();
  ASSERT_EQ(dp.kind, FdlRequest::kData);
  EXPECT_EQ(dp.ssap, 62);
  EXPECT_EQ(dp.dsap, 60);
  EXPECT_EQ(dp.station, 12);
  EXPECT_EQ(dp.flag, 1);
  EXPECT_TRUE(dp.data.empty());
  Deliver(rig_->DataAnswer(dp, 8, {0x02, 0x05, 0x00, 0xFF, 0x80, 0x3B}));
  EXPECT_EQ(Last().kind, FdlRequest::kDeactivate);
  Settle();
  ASSERT_EQ(Ups(eFuncOK).size(), 1u);
  Bytes diagnosis = {8, 0, 0, 0, 0, 0};
  if (rig_->DiagnosisHead() != 0) {
    const Bytes head = {dp.flag, dp.station, dp.dsap, dp.ssap, 0, 0, 0, 0};
    diagnosis.insert(diagnosis.end(), head.begin(), head.end());
  }
  const Bytes diag = {0x02, 0x05, 0x00, 0xFF, 0x80, 0x3B};
  diagnosis.insert(diagnosis.end(), diag.begin(), diag.end());
  EXPECT_EQ(Ups(eFuncOK)[0].data, diagnosis);
  // Set slave address: the new address and ident number reordered.
  Bytes rq(32, 0);
  rq[5] = 33;
  rq[6] = 0x11;
  rq[7] = 0x22;
  rq[8] = 0x01;
  EXPECT_EQ(layer_->SetSlaveAddress(12, rq.data()), kPending);
  // The job's request may be gone when the SAP is confirmed: its bytes
  // count as they were at the call.
  std::fill(rq.begin(), rq.end(), 0xEE);
  Deliver(rig_->SapConfirm(Last(), 0));
  dp = Last();
  EXPECT_EQ(dp.dsap, 55);
  EXPECT_EQ(dp.flag, 0);
  EXPECT_EQ(dp.data, (Bytes{33, 0x01, 0x22, 0x11}));
  Deliver(rig_->DataStatus(dp, 17));
  ASSERT_EQ(Ups(eFuncError).size(), 1u);
  EXPECT_EQ(Ups(eFuncError)[0].data, (Bytes{9, 0, 0x03, 0x00, 0xF3, 0xFF}));
  Settle();
  // A refused SAP 62 fails the service.
  EXPECT_EQ(layer_->ReadSlaveDiagnosis(12, nullptr), kPending);
  Deliver(rig_->SapConfirm(Last(), 2));
  EXPECT_EQ(Ups(eFuncError).back().data, (Bytes{8, 0, 0x03, 0x00, 0xF3, 0xFF}));
}

TEST_P(FdlFamilyTest, SynchronousBlocksAndFlagBit15) {
  Up({3, 63, 0, FdlFamily::kFlagNoSapTables});
  Bytes direct(9, 0xEE);
  EXPECT_EQ(layer_->GetDirectPLC(0, direct.data()), 0u);
  EXPECT_EQ(direct, (Bytes{8, 0, 0x11, 0x00, 0xFF, 0xFF, 0, 0, 0}));
  Bytes ll(136, 0);
  EXPECT_EQ(layer_->GetLifeList(0, ll.data()), 0u);
  EXPECT_EQ(Bytes(ll.begin(), ll.begin() + 8), (Bytes{5, 0, 0, 0, 0, 0, 0, 126}));
  EXPECT_EQ(Bytes(ll.begin() + 8, ll.end()), Bytes(128, 0x10));
  EXPECT_TRUE(Requests().empty());
}

TEST_P(FdlFamilyTest, StartUpAndStopTimeOutsResetTheLayer) {
  Up();
  ConnectMaster(0, 5);
  SendData(0, {0xF1, 0x00});
  layer_->TOF(0, eTOF_InitAdapter);
  const auto tofs = bottom_->Log().Calls("TOF");
  ASSERT_FALSE(tofs.empty());
  EXPECT_EQ(tofs.back().args, (std::vector<std::int64_t>{0, eTOF_Connect}));
  EXPECT_EQ(layer_->Sap(0).sap, 0);
  EXPECT_EQ(layer_->RingCount(), 0);
  EXPECT_EQ(layer_->Send(0, "\x01", 1, 0), trl::TRL_ERR_NOT_INITIALISED);
}

// The board classes' data window: the places a connection holds and the
// telegrams layer 2 does not take.
class FdlBoardTest : public FdlFamilyTest {
 protected:
  FdlBoard& Board() { return dynamic_cast<FdlBoard&>(*layer_); }
  // Disconnects the index and confirms the deactivation of its SAP.
  void Close(std::int32_t index) {
    layer_->Disconnect(index);
    const FdlRequest d = LastOf(FdlRequest::kDeactivate);
    if (d.kind == FdlRequest::kDeactivate) Deliver(rig_->DeactivateConfirm(d));
  }
};

TEST_P(FdlBoardTest, ADisconnectGivesBackTheWindowPlacesOfItsIndex) {
  Up();
  const Bytes cr = {0xE0, 0x04, 0x00};
  FdlRequest first;
  // More abandoned CR repetitions than either window has places.
  for (std::int32_t i = 0; i < FdlFamily::kIndexCount; ++i) {
    ConnectMaster(i, 5);
    const FdlRequest sent = SendData(i, cr, 1);
    ASSERT_EQ(sent.kind, FdlRequest::kData) << "index " << i;
    if (i == 0) first = sent;
    Deliver(rig_->DataStatus(sent, 2));
    ASSERT_EQ(layer_->Conn(i).repeat, 1);
    Close(i);
    ASSERT_EQ(Board().Outstanding(), 0) << "index " << i;
  }
  ConnectMaster(0, 5);
  log_->Clear();
  const FdlRequest next = SendData(0, {0xF1, 0x00, 0x01}, 0);
  ASSERT_EQ(next.kind, FdlRequest::kData);
  EXPECT_EQ(next.data, (Bytes{0xF1, 0x00, 0x01}));
  // The first connection's answer comes late: it belongs to no place now.
  Deliver(rig_->DataStatus(first, 9));
  EXPECT_TRUE(Ups(eWriteOK).empty());
  EXPECT_EQ(Board().Outstanding(), 1);
  Deliver(rig_->DataStatus(next, 9));
  ASSERT_EQ(Ups(eWriteOK).size(), 1u);
  EXPECT_EQ(Ups(eWriteOK)[0].data, (Bytes{0xF1, 0x00, 0x01}));
}

TEST_P(FdlBoardTest, ATelegramLayerTwoRefusesWaitsInTheRingForTheNextChance) {
  const struct {
    const char* chance;
    std::function<void()> give;
  } cases[] = {
      {"tick", [this] { layer_->Tick(false); }},
      {"layer 2 took a message", [this] { bottom_->Raise({0, eWriteOK, {}}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chance);
    Fresh();
    Up();
    ConnectMaster(0, 5);
    log_->Clear();
    const Bytes data = {0xF1, 0x00, 0x02};
    bottom_->SetResult("Send", trl::TRL40_ERROR_NO_RESOURCES);
    layer_->Send(0, data.data(), static_cast<std::int32_t>(data.size()), 0);
    EXPECT_EQ(Board().Outstanding(), 0);
    EXPECT_EQ(layer_->RingCount(), 1);
    bottom_->ClearResult("Send");
    log_->Clear();
    c.give();
    const FdlRequest sent = Last();
    ASSERT_EQ(sent.kind, FdlRequest::kData);
    EXPECT_EQ(sent.data, data);
    EXPECT_EQ(layer_->RingCount(), 0);
    Deliver(rig_->DataStatus(sent, 9));
    EXPECT_EQ(Ups(eWriteOK).size(), 1u);
    EXPECT_TRUE(Ups(eWriteError).empty());
    EXPECT_EQ(Board().Outstanding(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, FdlBoardTest, ::testing::Values(&MakeCifL3Rig, &MakeCifxL3Rig),
                         [](const ::testing::TestParamInfo<RigFactory>& p) {
                           return p.param()->Name();
                         });

INSTANTIATE_TEST_SUITE_P(Classes, FdlFamilyTest,
                         ::testing::Values(&MakeZVRig, &MakeCifL3Rig, &MakeCifxL3Rig,
                                           &MakeSoftingL3Rig),
                         [](const ::testing::TestParamInfo<RigFactory>& p) {
                           return p.param()->Name();
                         });

}  // namespace
}  // namespace fdltest
