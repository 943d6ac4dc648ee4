/*
 * Pins down what a communication layer does by itself and as part of a stack of three linked fakes
 * for one device. Calls enter at the top and travel down until a layer answers them or the bottom
 * is reached. Events raised at the bottom travel up through CallBack, either inside a running call
 * or on the bottom layer's own thread. The fakes write to one shared call log, and the tests read
 * order, arguments, data and thread ids back from it. Tests that start a layer's thread must first
 * put the device's open event and failure flag into the wanted state, because the thread consults
 * them before it serves messages. The last tests compare trace lines and event names.
 */
#include "comm/framework/layer.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "base/device_table.h"
#include "base/trace.h"
#include "platform/thread.h"
#include "tests/support/fake_layer.h"
#include "tests/support/trace_capture.h"

using namespace comm;

namespace {

using testkit::Call;
using testkit::CallLog;
using testkit::Event;
using testkit::FakeLayer;

// The trace tests spell this number out: "on Dev 4" in the text and dev=00000010, which is 1 << 4,
// in the line's head. Changing it means changing those expectations too.
constexpr std::int32_t kDev = 4;
// Only a limit for a failing run; a wait ends as soon as the log holds the expected entries.
constexpr auto kWait = std::chrono::seconds(5);  // upper bound for waits that should succeed

// Tries the lock from a second thread, because the lock is reentrant and try_lock on the holder's
// own thread would succeed. A lock that was obtained is released again on that same thread, and
// get() waits for the verdict, so the probe leaves nothing locked behind.
bool DeviceLockFreeElsewhere(std::uint32_t dev) {
  return std::async(std::launch::async, [dev] {
           if (!base::DeviceLock(dev).try_lock()) return false;
           base::DeviceLock(dev).unlock();
           return true;
         }).get();
}

// The framework's behaviour of one layer alone: a layer whose pure operations
// do nothing, so that every other operation shows the base.
class BareLayer : public Layer {
 public:
  BareLayer() : Layer(kDev) {}
  trl::Result CallBack(std::int32_t, std::int32_t, void*, std::int32_t) override { return 0; }
  trl::Result Connect(std::int32_t) override { return 0; }
  trl::Result Disconnect(std::int32_t) override { return 0; }
  trl::Result Send(std::int32_t, const void*, std::int32_t, std::int32_t) override { return 0; }
  trl::Result SetParas(const void*, std::int32_t) override { return 0; }
};

// Top, middle and bottom fakes of one device, linked, with one shared log.
class StackTest : public ::testing::Test {
 protected:
  // The raw pointers are only for looking at the fakes; the linked stack is owned through stack_.
  // The log has to exist before the fakes that are handed it, which the declaration order of the
  // members ensures.
  StackTest()
      : log_(std::make_shared<CallLog>()),
        top_(new FakeLayer(kDev, "top", log_)),
        mid_(new FakeLayer(kDev, "mid", log_)),
        bottom_(new FakeLayer(kDev, "bottom", log_)),
        stack_(testkit::LinkStack({top_, mid_, bottom_})) {}

  // One call from the top can leave an entry per layer in the shared log, so counting by operation
  // name alone would mix the layers.
  std::size_t CallsOf(const std::string& layer, const std::string& op) const {
    std::size_t n = 0;
    for (const Call& c : log_->Calls(op)) n += c.layer == layer ? 1 : 0;
    return n;
  }

  // Declared first, so it is built before the layers and destroyed after them.
  testkit::DeviceTableScope table_;
  std::shared_ptr<CallLog> log_;
  FakeLayer* top_;
  FakeLayer* mid_;
  FakeLayer* bottom_;
  // Declared last, so the layers go first when the fixture ends, while the log and the device
  // table still exist. Deleting the top takes the two others with it, so none of the raw pointers
  // may be deleted separately.
  std::unique_ptr<Layer> stack_;
};

// --- one layer ---------------------------------------------------------------

TEST(LayerAlone, AnswersOfTheBottomOfAStack) {
  testkit::DeviceTableScope table;
  BareLayer layer;
  EXPECT_EQ(layer.m_DevNr, kDev);
  EXPECT_EQ(layer.pDown, nullptr);
  EXPECT_EQ(layer.pUp, nullptr);

  std::int32_t len = 16;
  std::uint8_t buf[16] = {};
  // With nothing below to ask, the base answers this error; the stack test for the adapter info
  // meets the same value at its bottom layer.
  EXPECT_EQ(layer.GetAdapterInfo(buf, &len), 0xFFF0000Au);
  EXPECT_EQ(layer.Open(), 0u);
  EXPECT_EQ(layer.Close(), 0u);
  EXPECT_EQ(layer.SetConnParas(0, 2, 0, 2, -1, -1, 0, 0), 0u);
  // Without a layer below, the length passed in comes back as the result: 37 in, 37 out.
  EXPECT_EQ(layer.DoFunc(3, 2, buf, 37), 37u);
  // These two give no result to compare; the calls show that a missing lower layer does not stop
  // them.
  layer.Tick(true);
  layer.TOF(0, eTOF_DialUp);

  // Each of the two calls sets a flag of its own, but both write the same m_Mode, so the later
  // call wins: 0x11 first, then 0x22.
  EXPECT_EQ(layer.SetMode(0x11), 0u);
  EXPECT_EQ(layer.m_ModeSet, 1);
  EXPECT_EQ(layer.m_ModeSet2, 0);
  EXPECT_EQ(layer.m_Mode, 0x11);
  EXPECT_EQ(layer.SetMode2(0x22), 0u);
  EXPECT_EQ(layer.m_ModeSet2, 1);
  EXPECT_EQ(layer.m_Mode, 0x22);
}

TEST(LayerAlone, UseCountsCountWithoutALayerBelowAndNeverGoNegative) {
  testkit::DeviceTableScope table;
  // Pointers to members let one loop body check both pairs, so the two counters are held to the
  // same rules.
  struct Pair {
    const char* name;
    trl::Result (Layer::*up)();
    trl::Result (Layer::*down)();
    std::int32_t Layer::*count;
  };
  const Pair pairs[] = {
      {"DialUp/HangUp", &Layer::DialUp, &Layer::HangUp, &Layer::m_DialUp},
      {"InitAdapter/ExitAdapter", &Layer::InitAdapter, &Layer::ExitAdapter, &Layer::m_InitAdapter},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.name);
    // A new layer for each pair, so both counts start at 0.
    BareLayer layer;
    EXPECT_EQ((layer.*p.down)(), 0u);  // nobody up: answered 0, stays 0
    EXPECT_EQ(layer.*p.count, 0);
    EXPECT_EQ((layer.*p.up)(), 0u);
    EXPECT_EQ((layer.*p.up)(), 0u);
    EXPECT_EQ(layer.*p.count, 2);
    // Three downs follow two ups: the count goes 2, 1, 0 and then stays at 0, and the surplus call
    // still answers 0.
    EXPECT_EQ((layer.*p.down)(), 0u);
    EXPECT_EQ((layer.*p.down)(), 0u);
    EXPECT_EQ((layer.*p.down)(), 0u);
    EXPECT_EQ(layer.*p.count, 0);
    layer.*p.count = -3;  // a count driven below 0 elsewhere is repaired, not followed
    EXPECT_EQ((layer.*p.down)(), 0u);
    EXPECT_EQ(layer.*p.count, 0);
  }
}

// This is the case with no layer below; BusOperationsAreNeverPassedDown shows that the answer is
// the same when there is one.
TEST(LayerAlone, BusOperationsAreNotImplemented) {
  testkit::DeviceTableScope table;
  BareLayer layer;
  std::uint8_t buf[256] = {};
  EXPECT_EQ(layer.GetDirectPLC(0, buf), trl::TRL40_FUNC_NOT_IMPLEMENTED);
  EXPECT_EQ(layer.GetLifeList(0, buf), trl::TRL40_FUNC_NOT_IMPLEMENTED);
  EXPECT_EQ(layer.GetBusParas(0, buf), trl::TRL40_FUNC_NOT_IMPLEMENTED);
  EXPECT_EQ(layer.ReadSlaveDiagnosis(5, buf), trl::TRL40_FUNC_NOT_IMPLEMENTED);
  EXPECT_EQ(layer.SetSlaveAddress(5, buf), trl::TRL40_FUNC_NOT_IMPLEMENTED);
  EXPECT_EQ(layer.ActivateSAP(0, 3, buf), trl::TRL40_FUNC_NOT_IMPLEMENTED);
  EXPECT_EQ(layer.DeactivateSAP(0, 3), trl::TRL40_FUNC_NOT_IMPLEMENTED);
  EXPECT_EQ(layer.FuncSRD(0, buf, 10), trl::TRL40_FUNC_NOT_IMPLEMENTED);
}

// --- use counting through a stack -------------------------------------------

struct CountedPair {
  // Both names serve as keys: they select the log entries and, in the tests that set one, the
  // bottom's result. They must therefore match the operations that the pointers in the same row
  // call.
  const char* up;
  const char* down;
  trl::Result (Layer::*callUp)();
  trl::Result (Layer::*callDown)();
  std::int32_t Layer::*count;
};
const CountedPair kPairs[] = {
    {"DialUp", "HangUp", &Layer::DialUp, &Layer::HangUp, &Layer::m_DialUp},
    {"InitAdapter", "ExitAdapter", &Layer::InitAdapter, &Layer::ExitAdapter,
     &Layer::m_InitAdapter},
};

TEST_F(StackTest, OnlyTheFirstAndTheLastUserReachTheLayerBelow) {
  for (const CountedPair& p : kPairs) {
    SCOPED_TRACE(p.up);
    // Both rounds use the same stack and log, so the entries of the previous pair are dropped
    // before calls are counted.
    log_->Clear();
    EXPECT_EQ((top_->*p.callUp)(), 0u);
    EXPECT_EQ((top_->*p.callUp)(), 0u);
    EXPECT_EQ(CallsOf("mid", p.up), 1u);
    EXPECT_EQ(CallsOf("bottom", p.up), 1u);
    // Two users at the top are one user for each layer below, because the top passed on only its
    // step from 0 to 1: the counts are 2, 1, 1.
    EXPECT_EQ(top_->*p.count, 2);
    EXPECT_EQ(mid_->*p.count, 1);
    EXPECT_EQ(bottom_->*p.count, 1);

    EXPECT_EQ((top_->*p.callDown)(), 0u);  // not the last user: stays in the top layer
    EXPECT_EQ(CallsOf("mid", p.down), 0u);
    EXPECT_EQ((top_->*p.callDown)(), 0u);  // the last user goes all the way down
    EXPECT_EQ(CallsOf("mid", p.down), 1u);
    EXPECT_EQ(CallsOf("bottom", p.down), 1u);
    EXPECT_EQ(top_->*p.count, 0);
    EXPECT_EQ(mid_->*p.count, 0);
    EXPECT_EQ(bottom_->*p.count, 0);

    EXPECT_EQ((top_->*p.callDown)(), 0u);  // one too many: answered at the top
    EXPECT_EQ(CallsOf("mid", p.down), 1u);
  }
}

TEST_F(StackTest, PendingLastHangUpKeepsTheCountUntilTheAnswer) {
  for (const CountedPair& p : kPairs) {
    SCOPED_TRACE(p.down);
    log_->Clear();
    ASSERT_EQ((top_->*p.callUp)(), 0u);
    // The bottom now leaves the request open, and that answer has to come back through the middle
    // to the top without any layer giving up its user.
    bottom_->SetResult(p.down, kPending);
    EXPECT_EQ((top_->*p.callDown)(), kPending);
    // Had the count dropped to 0 here, the repeated call would be answered at the top as one too
    // many and the bottom would never be asked to finish.
    EXPECT_EQ(top_->*p.count, 1);
    EXPECT_EQ(mid_->*p.count, 1);
    // Still the last user: asking again goes down again.
    EXPECT_EQ((top_->*p.callDown)(), kPending);
    EXPECT_EQ(CallsOf("bottom", p.down), 2u);

    // A failure below ends the use all the same, and is the answer.
    bottom_->SetResult(p.down, trl::TRL40_ERROR_ADAPTER_REMOVED);
    // Only a pending answer keeps the use alive. An error is final, so the counts of top and
    // middle go from 1 to 0 and the caller still gets the error.
    EXPECT_EQ((top_->*p.callDown)(), trl::TRL40_ERROR_ADAPTER_REMOVED);
    EXPECT_EQ(top_->*p.count, 0);
    EXPECT_EQ(mid_->*p.count, 0);
    bottom_->ClearResult(p.down);
  }
}

TEST_F(StackTest, FirstUserThatFailsOrIsPendingLeavesTheCountUnchanged) {
  for (const CountedPair& p : kPairs) {
    SCOPED_TRACE(p.up);
    log_->Clear();
    // Neither a failure nor a pending answer makes a user. A count of 1 here would keep the next
    // try in the top layer, and the layers below would never be brought up.
    for (trl::Result below : {trl::TRL40_ERROR_ADAPTER_NOT_FOUND, kPending}) {
      bottom_->SetResult(p.up, below);
      EXPECT_EQ((top_->*p.callUp)(), below);
      EXPECT_EQ(top_->*p.count, 0);
      EXPECT_EQ(mid_->*p.count, 0);
    }
    bottom_->ClearResult(p.up);
    EXPECT_EQ((top_->*p.callUp)(), 0u);  // the next try reaches the bottom again
    // The two tries that did not succeed and the one that did each reached the bottom, which makes
    // three.
    EXPECT_EQ(CallsOf("bottom", p.up), 3u);
    EXPECT_EQ(top_->*p.count, 1);
    ASSERT_EQ((top_->*p.callDown)(), 0u);
  }
}

// --- calls passing down -----------------------------------------------------

TEST_F(StackTest, CallsPassDownWithTheirArgumentsAndResults) {
  const std::uint8_t payload[] = {1, 2, 3, 4};
  std::uint8_t funcData[] = {9, 8, 7};
  int marker = 0;
  // An address as the seventh argument: on a 64-bit platform, a layer that cut it to 32 bits would
  // normally log a value other than the expected one.
  const auto valueA = reinterpret_cast<std::intptr_t>(&marker);
  // Four different results, so that an answer lost or swapped between operations on the way up
  // shows at the top.
  bottom_->SetResult("Open", 0x1234);
  bottom_->SetResult("Send", 7);
  bottom_->SetResult("SetParas", 84);
  bottom_->SetResult("DoFunc", 99);

  top_->Tick(true);
  top_->TOF(3, eTOF_Connect);
  EXPECT_EQ(top_->Open(), 0x1234u);
  EXPECT_EQ(top_->Close(), 0u);
  EXPECT_EQ(top_->SetConnParas(2, 5, 1, 3, 0x10, 0x0102, valueA, -7), 0u);
  EXPECT_EQ(top_->Connect(2), 0u);
  EXPECT_EQ(top_->Send(2, payload, 4, 1), 7u);
  EXPECT_EQ(top_->SetParas(payload, 4), 84u);
  EXPECT_EQ(top_->DoFunc(2, 4, funcData, 3), 99u);
  EXPECT_EQ(top_->Disconnect(2), 0u);

  struct Expect {
    const char* op;
    std::vector<std::int64_t> args;
  };
  // The arguments as the log keeps them: true becomes 1, and for buffers only the length is listed
  // here. The bytes themselves are compared separately below.
  const Expect expected[] = {
      {"Tick", {1}},
      {"TOF", {3, eTOF_Connect}},
      {"Open", {}},
      {"Close", {}},
      {"SetConnParas", {2, 5, 1, 3, 0x10, 0x0102, static_cast<std::int64_t>(valueA), -7}},
      {"Connect", {2}},
      {"Send", {2, 4, 1}},
      {"SetParas", {4}},
      {"DoFunc", {2, 4, 3}},
      {"Disconnect", {2}},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.op);
    for (const char* layer : {"mid", "bottom"}) {
      std::vector<Call> calls;
      for (const Call& c : log_->Calls(e.op)) {
        if (c.layer == layer) calls.push_back(c);
      }
      // Exactly one entry per layer: none would mean the call stopped above it, two that it was
      // passed on twice.
      ASSERT_EQ(calls.size(), 1u) << layer;
      EXPECT_EQ(calls[0].args, e.args) << layer;
    }
  }
  // Entries are logged on the way down, so the last one is the bottom's, and its bytes have passed
  // through both layers above.
  const auto sends = log_->Calls("Send");
  EXPECT_EQ(sends.back().data, std::vector<std::uint8_t>(payload, payload + 4));
  EXPECT_EQ(log_->Calls("DoFunc").back().data, std::vector<std::uint8_t>({9, 8, 7}));
  // Ten operations times three layers make 30, which also covers the top layer that the loop above
  // leaves out.
  EXPECT_EQ(log_->Path().size(), 30u);  // each call seen once by each of the three layers
}

TEST_F(StackTest, ModeIsStoredInEveryLayerOnTheWayDown) {
  EXPECT_EQ(top_->SetMode(0x55), 0u);
  // Each layer keeps its own copy of the mode, so it is not enough to look at the bottom.
  for (FakeLayer* l : {top_, mid_, bottom_}) {
    EXPECT_EQ(l->m_ModeSet, 1) << l->Name();
    EXPECT_EQ(l->m_ModeSet2, 0) << l->Name();
    EXPECT_EQ(l->m_Mode, 0x55) << l->Name();
  }
  EXPECT_EQ(top_->SetMode2(0x66), 0u);
  for (FakeLayer* l : {top_, mid_, bottom_}) {
    EXPECT_EQ(l->m_ModeSet2, 1) << l->Name();
    EXPECT_EQ(l->m_Mode, 0x66) << l->Name();
  }
}

TEST_F(StackTest, AdapterInfoComesFromTheBottom) {
  bottom_->SetAnswer("GetAdapterInfo", {0xAA, 0xBB});
  std::uint8_t buf[16] = {};
  std::int32_t len = 16;
  // The data and the result are separate: the bottom fills the buffer with its set answer, while
  // the result is still the one the base gives without a layer below.
  EXPECT_EQ(top_->GetAdapterInfo(buf, &len), 0xFFF0000Au);  // the bottom has no layer below
  EXPECT_EQ(buf[0], 0xAA);
  EXPECT_EQ(buf[1], 0xBB);
  // From here on the set result takes the place of the base's error.
  bottom_->SetResult("GetAdapterInfo", 0);
  EXPECT_EQ(top_->GetAdapterInfo(buf, &len), 0u);
  // The log holds the value behind the length pointer, 16, and not the pointer.
  EXPECT_EQ(log_->Calls("GetAdapterInfo").back().args, std::vector<std::int64_t>{16});
}

TEST_F(StackTest, BusOperationsAreNeverPassedDown) {
  std::uint8_t buf[64] = {};
  using Op = std::function<trl::Result()>;
  const std::pair<const char*, Op> ops[] = {
      {"GetDirectPLC", [&] { return top_->GetDirectPLC(-1, buf); }},
      {"GetLifeList", [&] { return top_->GetLifeList(-1, buf); }},
      {"GetBusParas", [&] { return top_->GetBusParas(0, buf); }},
      {"ReadSlaveDiagnosis", [&] { return top_->ReadSlaveDiagnosis(3, buf); }},
      {"SetSlaveAddress", [&] { return top_->SetSlaveAddress(3, buf); }},
      {"ActivateSAP", [&] { return top_->ActivateSAP(1, 20, buf); }},
      {"DeactivateSAP", [&] { return top_->DeactivateSAP(1, 20); }},
      {"FuncSRD", [&] { return top_->FuncSRD(1, buf, 8); }},
  };
  // The name must be the operation's name in the log. The count of 1 at the top guards the two
  // zeros after it, which a misspelt name would satisfy as well.
  for (const auto& [name, op] : ops) {
    SCOPED_TRACE(name);
    EXPECT_EQ(op(), trl::TRL40_FUNC_NOT_IMPLEMENTED);
    EXPECT_EQ(CallsOf("top", name), 1u);
    EXPECT_EQ(CallsOf("mid", name), 0u);
    EXPECT_EQ(CallsOf("bottom", name), 0u);
  }
}

TEST_F(StackTest, DeletingTheTopDeletesEveryLayerOnceTopFirst) {
  // From here on top_, mid_ and bottom_ point to deleted layers. The log can still be read because
  // the fixture holds it too.
  stack_.reset();
  std::vector<std::string> deletions;
  for (const Call& c : log_->Calls("~FakeLayer")) deletions.push_back(c.layer);
  EXPECT_EQ(deletions, (std::vector<std::string>{"top", "mid", "bottom"}));
}

// --- events passing up ------------------------------------------------------

TEST_F(StackTest, EventRaisedInsideACallGoingDownReachesTheTopBeforeTheCallReturns) {
  // kCallIndex makes the event take the index of the call it is raised in, so Connect(3) brings up
  // an event for index 3.
  bottom_->RaiseDuring("Connect", Event{testkit::kCallIndex, eConnectOK, {}});
  // Inside the top's CallBack: the device lock is held (by the raising layer)
  // and can be entered again by the same thread.
  bool lockedElsewhere = false;
  top_->SetOnCall([&](const Call& c) {
    // The hook also sees the top's other calls, such as the Connect that starts this test.
    if (c.op != "CallBack") return;
    top_->Lock();
    lockedElsewhere = !DeviceLockFreeElsewhere(kDev);
    top_->Unlock();
  });

  EXPECT_EQ(top_->Connect(3), 0u);
  // The raise is logged when it has come back from the top, so bottom.Raised stands last, after
  // both CallBack entries.
  EXPECT_EQ(log_->Path(), (std::vector<std::string>{"top.Connect", "mid.Connect", "bottom.Connect",
                                                    "mid.CallBack", "top.CallBack",
                                                    "bottom.Raised"}));
  const Call cb = log_->Calls("CallBack").back();
  EXPECT_EQ(cb.layer, "top");
  // The arguments of a CallBack entry are index, event and data length; this event carries no
  // data.
  EXPECT_EQ(cb.args, (std::vector<std::int64_t>{3, eConnectOK, 0}));
  EXPECT_EQ(cb.threadId, platform::CurrentThreadId());
  EXPECT_TRUE(lockedElsewhere);
  EXPECT_TRUE(DeviceLockFreeElsewhere(kDev));  // and released afterwards
}

TEST_F(StackTest, FrameDataTravelUpAndTheConsumedCountComesBack) {
  // The top claims 5 of the 6 bytes raised below. The two numbers differ so that a layer handing
  // back the length instead of the top's result would be noticed.
  top_->SetCallBackReply(eReadOK, {}, 5);
  const testkit::Raised r = bottom_->Raise(Event{1, eReadOK, {0x03, 0x00, 0x00, 0x07, 0x02, 0xF0}});
  EXPECT_EQ(r.result, 5u);
  const Call cb = log_->Calls("CallBack").back();
  EXPECT_EQ(cb.layer, "top");
  EXPECT_EQ(cb.args, (std::vector<std::int64_t>{1, eReadOK, 6}));
  EXPECT_EQ(cb.data, (std::vector<std::uint8_t>{0x03, 0x00, 0x00, 0x07, 0x02, 0xF0}));
}

TEST_F(StackTest, RequestEventIsAnsweredInTheAskingLayersBuffer) {
  std::vector<std::uint8_t> tsaps(40, 0);
  tsaps[0] = 2;
  tsaps[1] = 0x01;
  tsaps[2] = 0x00;
  top_->SetCallBackReply(eTSAPReq, tsaps, 0);
  // The reply is cut to the length the asking layer offers.
  top_->SetCallBackReply(eFuncReq, std::vector<std::uint8_t>(64, 0x5A), 0);

  // The asking buffer is filled with 0xFF, a value the reply does not contain, so a byte left
  // unwritten would show.
  const testkit::Raised t = bottom_->Raise(Event{2, eTSAPReq, std::vector<std::uint8_t>(40, 0xFF)});
  EXPECT_EQ(t.data, tsaps);
  // The reply holds 64 bytes but the buffer has room for 33, so exactly 33 bytes of 0x5A may come
  // back.
  const testkit::Raised f = bottom_->Raise(Event{2, eFuncReq, std::vector<std::uint8_t>(33, 0)});
  EXPECT_EQ(f.data, std::vector<std::uint8_t>(33, 0x5A));
}

TEST_F(StackTest, AdapterLossTravelsUpWithItsNegativeIndex) {
  bottom_->Raise(Event{-1, eClosedError, {}});
  bottom_->Raise(Event{-2, eClosedError, {}});
  std::vector<std::int64_t> indexes;
  for (const Call& c : log_->Calls("CallBack")) {
    // The middle layer logs each event on its way up as well; without this filter every index
    // would appear twice.
    if (c.layer == "top") indexes.push_back(c.args[0]);
  }
  EXPECT_EQ(indexes, (std::vector<std::int64_t>{-1, -2}));
}

TEST_F(StackTest, EventsFromTheLowerLayersThreadReachTheTopUnderTheDeviceLock) {
  bool lockedElsewhere = false;
  // The hook runs on the bottom layer's thread and, unlike the one in the Connect test, takes no
  // lock itself, so a busy lock is the raising side's. Each event sets the flag anew, and the
  // check below sees the value of the last one.
  top_->SetOnCall([&](const Call& c) {
    if (c.op == "CallBack") lockedElsewhere = !DeviceLockFreeElsewhere(kDev);
  });
  // As in the device open: the event exists before the layers' threads
  // start, and is signalled once the stack is open.
  ASSERT_TRUE(base::ResetOpenEvent(kDev));
  bottom_->Start();
  testkit::SignalDeviceOpen(kDev);
  bottom_->RaiseFromThread(Event{1, eReadOK, {1, 2, 3}});
  bottom_->RaiseFromThread(Event{1, eWriteOK, {}});
  // Raised is logged after the event has been to the top, so once both entries are there, both
  // CallBack entries and the flag are in place.
  ASSERT_TRUE(log_->WaitForCount("Raised", 2, kWait));

  std::vector<Call> atTop;
  for (const Call& c : log_->Calls("CallBack")) {
    if (c.layer == "top") atTop.push_back(c);
  }
  ASSERT_EQ(atTop.size(), 2u);
  EXPECT_EQ(atTop[0].args, (std::vector<std::int64_t>{1, eReadOK, 3}));
  EXPECT_EQ(atTop[0].data, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(atTop[1].args, (std::vector<std::int64_t>{1, eWriteOK, 0}));
  // Compared while the thread is still running, since a stopped KVThread answers 0 for its id.
  EXPECT_EQ(atTop[0].threadId, bottom_->ThreadId());
  EXPECT_NE(atTop[0].threadId, platform::CurrentThreadId());
  EXPECT_TRUE(lockedElsewhere);

  // Other messages put into its mailbox are recorded in order.
  bottom_->Put(TRLMESSAGE{TRL_NEW_JOB, 0x0102, 0, 0}, base::kInfinite);
  bottom_->Put(TRLMESSAGE{TRL_TICK, 0, 0, 0}, base::kInfinite);
  ASSERT_TRUE(log_->WaitForCount("Message", 2, kWait));
  const auto msgs = log_->Calls("Message");
  // The entry lists the message's four fields in order, the type first.
  EXPECT_EQ(msgs[0].args, (std::vector<std::int64_t>{TRL_NEW_JOB, 0x0102, 0, 0}));
  EXPECT_EQ(msgs[1].args, (std::vector<std::int64_t>{TRL_TICK, 0, 0, 0}));
  bottom_->Stop();
  EXPECT_FALSE(bottom_->Running());
}

TEST_F(StackTest, LayerThreadServesNothingWhenTheOpenFailsOrNeverComes) {
  // The open failed: the event is set so that the thread ends at once.
  base::SetOpenFailed(kDev, true);
  // The event is set before the thread starts, so the thread does not have to wait and the failure
  // flag alone decides that it serves nothing.
  testkit::SignalDeviceOpen(kDev);
  bottom_->Start();
  ASSERT_TRUE(log_->WaitForCount("ThreadFunc", 1, kWait));
  // The logged 0 marks a thread that found no open device to serve.
  EXPECT_EQ(log_->Calls("ThreadFunc")[0].args, std::vector<std::int64_t>{0});
  bottom_->RaiseFromThread(Event{0, eConnectOK, {}});
  bottom_->Stop();
  // Asked only after Stop, when the thread can no longer take the message, so the zero is final
  // and not just early.
  EXPECT_EQ(log_->Count("Raised"), 0u);

  // The open never comes: the thread gives up after its wait.
  base::SetOpenFailed(kDev, false);
  // With the failure flag off and the event not set, only the end of the wait can make this thread
  // give up.
  ASSERT_TRUE(base::ResetOpenEvent(kDev));
  // Shortened from the layer's ordinary wait, which the test would otherwise have to sit out.
  mid_->SetOpenWait(20);
  mid_->Start();
  ASSERT_TRUE(log_->WaitForCount("ThreadFunc", 2, kWait));
  // Entry 1, because the bottom's thread from the first half has already logged entry 0.
  EXPECT_EQ(log_->Calls("ThreadFunc")[1].args, std::vector<std::int64_t>{0});
  mid_->Stop();
}

// --- the device lock --------------------------------------------------------

TEST_F(StackTest, AllLayersOfADeviceShareOneReentrantLock) {
  testkit::FakeLayer other(kDev + 1, "other");
  top_->Lock();
  mid_->Lock();
  bottom_->Lock();
  EXPECT_FALSE(DeviceLockFreeElsewhere(kDev));
  // If both devices shared a lock, get() would never return, since this thread holds the lock of
  // kDev while it waits. Such an error shows as a hanging test.
  EXPECT_TRUE(std::async(std::launch::async, [&other] {
                other.Lock();  // another device is not held up
                other.Unlock();
                return true;
              }).get());
  bottom_->Unlock();
  mid_->Unlock();
  // Three locks and two unlocks leave one hold, so the lock is still taken; the unlock through the
  // top is the one that frees it.
  EXPECT_FALSE(DeviceLockFreeElsewhere(kDev));
  top_->Unlock();
  EXPECT_TRUE(DeviceLockFreeElsewhere(kDev));
}

// --- event names and their trace --------------------------------------------

TEST(LayerTrace, TraceEventNamesTheEventOrShowsItsNumber) {
  testkit::DeviceTableScope table;
  testkit::TraceCapture trace;
  ASSERT_TRUE(trace.On());
  BareLayer layer;  // device 4
  layer.TraceEvent("L2_TCPIP CallBack", 3, eConnectOK);
  layer.TraceEvent("L2_TCPIP CallBack", -1, eClosedError);
  layer.TraceEvent("L5_Z7Orozad CallBack", 0, eCallBackInProgress);
  // 18, 45 and 0 have no event name, so the line shows the number instead, as in "default (18)".
  layer.TraceEvent("L2_TCPIP CallBack", 3, 18);
  layer.TraceEvent("L2_TCPIP CallBack", 3, 45);
  layer.TraceEvent("L2_TCPIP CallBack", 3, 0);

  std::vector<std::string> lines;
  for (const std::string& raw : trace.RawLines()) {
    if (raw.find("CallBack") == std::string::npos) continue;  // the start-up line
    EXPECT_NE(raw.find(" dev=00000010 "), std::string::npos) << raw;  // the device's bit
    // Keeps what follows the " | " separator; the head before it varies from run to run and is
    // checked only for the device's bit.
    lines.push_back(raw.substr(raw.find(" | ") + 3));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "L2_TCPIP CallBack: eConnectOK for Index 3 on Dev 4",
                       "L2_TCPIP CallBack: eClosedError for Index -1 on Dev 4",
                       "L5_Z7Orozad CallBack: eCallBackInProgress for Index 0 on Dev 4",
                       "L2_TCPIP CallBack: default (18) for Index 3 on Dev 4",
                       "L2_TCPIP CallBack: default (45) for Index 3 on Dev 4",
                       "L2_TCPIP CallBack: default (0) for Index 3 on Dev 4",
                   }));
}

// A layer's own lines are the trace face's lines of its device in the module
// its constructor set: the same text (a line too long for the buffer cut
// where the face cuts it), the same masks; nothing in another module.
TEST(LayerTrace, TraceAndDumpWriteWhatTheTraceFaceWritesInTheLayersModule) {
  class TracedLayer : public BareLayer {
   public:
    explicit TracedLayer(std::uint32_t module) { SetTraceModule(module); }
  };
  testkit::DeviceTableScope table;
  // The module mask lets kModZV through but not kModPca, so the two layers below differ only in
  // whether their lines arrive.
  testkit::TraceCapture capture(0xFFFFFFFF, trace::kModZV | trace::kModS7PG, 0xFFFFFFFF);
  ASSERT_TRUE(capture.On());
  // Lines written when the capture starts are not part of the comparison, so they are counted and
  // skipped.
  const std::size_t startUp = capture.RawLines().size();
  const TracedLayer zv(trace::kModZV);
  const TracedLayer pca(trace::kModPca);  // not captured
  const std::string longText(700, 'x');
  const std::uint8_t bytes[] = {0x32, 0x01, 0x00, 0xFF, 0x10};
  const std::uint32_t dev = static_cast<std::uint32_t>(kDev);

  // Each call on the layer is followed at once by the same call on the trace face. The loop at the
  // end relies on this order to compare neighbouring lines.
  zv.Trace(trace::kLevelEvent, "Dev %d: Message number failed for Index %d", kDev, 3);
  trace::DevLine(dev, trace::kModZV, trace::kLevelEvent,
                 "Dev %d: Message number failed for Index %d", kDev, 3);
  zv.Trace(trace::kLevelDetail, "Dev %d: %s", kDev, longText.c_str());
  trace::DevLine(dev, trace::kModZV, trace::kLevelDetail, "Dev %d: %s", kDev, longText.c_str());
  zv.Dump(4, "L3 Out ", bytes, sizeof bytes);
  trace::DevDump(dev, trace::kModZV, 4, "L3 Out ", bytes, sizeof bytes);
  zv.Dump(4, "L3 Out ", bytes, 0);  // nothing without data
  pca.Trace(trace::kLevelEvent, "Dev %d: not in the captured modules", kDev);
  pca.Dump(4, "L3 In  ", bytes, sizeof bytes);
  EXPECT_TRUE(zv.Tracing(trace::kLevelEvent));
  EXPECT_FALSE(pca.Tracing(trace::kLevelEvent));

  const std::vector<std::string> raw = capture.RawLines();
  // Three pairs make six lines: the event text, the long text and the dump. The empty dump and
  // both calls on the other module add none.
  ASSERT_EQ(raw.size(), startUp + 6);
  for (std::size_t k = startUp; k < raw.size(); k += 2) {
    EXPECT_EQ(raw[k], raw[k + 1]);
    EXPECT_NE(raw[k].find(" mod=00000200 "), std::string::npos) << raw[k];
  }
  // This is the layer's own copy of the long line. It is shorter than the 700 characters of the
  // text alone, even with its head, so it really was cut.
  EXPECT_LT(raw[startUp + 2].size(), longText.size());
}

TEST(CallBackEventNames, NamedEventsAndTheGaps) {
  const std::pair<std::int32_t, const char*> named[] = {
      {1, "eClosedOK"},     {4, "eConnectOK"},       {9, "eReadOK"},
      {13, "eFuncReq"},     {14, "eTSAPReq"},        {17, "eGWReq"},
      {19, "eWrite"},       {26, "eReadL4OK"},       {33, "eReadLastOK"},
      {38, "eRing"},        {43, "eMdmCallFailed"},  {44, "eCallBackInProgress"},
  };
  // Compares the text and not the pointers; a missing name, which is null, fails the check without
  // being read.
  for (const auto& [event, name] : named) EXPECT_STREQ(CallBackEventName(event), name) << event;
  int count = 0;
  for (std::int32_t e = -1; e <= 46; ++e) count += CallBackEventName(e) != nullptr ? 1 : 0;
  // The loop asks for 48 numbers, -1 to 46, and five of them have no name; four of those are
  // listed in the next check. A new event name within this range changes the count.
  EXPECT_EQ(count, 43);
  for (std::int32_t e : {0, 18, 45, -1}) EXPECT_EQ(CallBackEventName(e), nullptr) << e;
}

}  // namespace
