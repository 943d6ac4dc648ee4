// The FDL layer-3 fake: it passes the table of what S7PG relies on from a
// layer 3, and does what the stack tests ask of it beyond (confirmations held,
// connects completed from its thread, events on demand).
#include "tests/support/fdl_fake.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "comm/layers/s7pg.h"
#include "tests/support/fake_layer.h"
#include "tests/support/layer3_contract.h"

using namespace comm;

namespace {

using Bytes = std::vector<std::uint8_t>;
using testkit::FdlFake;

// Runs fakes of layer 3 in two ways. Two rigs each build a fake on a simulated bus and hand it to
// the shared table of layer-3 cases, which starts it and breaks its link through the rig; the
// second rig's fake polls stations by itself and runs the poll cases alone. A fixture then links a
// fake below a recording upper layer, and its tests drive the fake directly and read from the log
// which events went up, in what order and with what data.
class FdlFakeRig : public testkit::Layer3Rig {
 public:
  FdlFakeRig(plc::SimBus& bus, const testkit::Layer3Profile& profile, std::int32_t devNr)
      : fake_(std::make_unique<FdlFake>(devNr, bus)) {
    // The profile is applied while the rig is built, so the table's case finds the fake already in
    // its PPI mode when it first connects.
    fake_->SetPpi(profile.ppi, profile.advanced);
  }
  Layer& Layer3() override { return *fake_; }
  bool Start() override { return true; }
  void BreakLink() override { fake_->RaiseClosedError(-1); }

 private:
  std::unique_ptr<FdlFake> fake_;
};

std::unique_ptr<testkit::Layer3Rig> MakeFakeRig(plc::SimBus& bus,
                                                const testkit::Layer3Profile& profile,
                                                std::int32_t devNr) {
  return std::make_unique<FdlFakeRig>(bus, profile, devNr);
}

class FdlFakeContract : public testing::TestWithParam<testkit::Layer3Case> {};

TEST_P(FdlFakeContract, Holds) { testkit::RunLayer3Case(GetParam(), MakeFakeRig); }

// The fake has no adapter to start again: its link serves on after a break.
INSTANTIATE_TEST_SUITE_P(Layer3, FdlFakeContract,
                         testing::ValuesIn(testkit::Layer3CasesExcept({"LostLinkEndsEveryConnection"})),
                         testkit::Layer3CaseName);
// The same fixture takes a second table; the prefix must differ from Layer3, since gtest builds
// the test names from it.
INSTANTIATE_TEST_SUITE_P(WholeMessages, FdlFakeContract,
                         testing::ValuesIn(testkit::Layer3WholeMessageCases()),
                         testkit::Layer3CaseName);

// A layer 3 whose adapter polls passive and PPI stations itself, as the PRO
// and classic adapters do: the layer sends no empty telegrams, and a
// station's answer comes up right behind the confirm of the message, before
// the test could take its next step. The table's poll cases hold for it.
class SelfPollingFake : public FdlFake {
 public:
  using FdlFake::FdlFake;
  // Turns one message into two sends to the base class: the message itself, then, for a passive or
  // PPI station, an empty telegram that fetches the answer. Both are done before the caller gets
  // control back.
  trl::Result Send(std::int32_t index, const void* data, std::int32_t length,
                   std::int32_t flag) override {
    // An empty telegram from above counts as taken but goes nowhere, as the poll has already been
    // made here.
    if (data == nullptr || length == 0) return 0;
    const trl::Result r = FdlFake::Send(index, data, length, flag);
    const std::int32_t mode = ModeOf(index);
    // The call names the base class on purpose: through the override, the empty telegram would be
    // swallowed by the check above.
    if (mode == eSlave || mode == eSlavePPI || mode == eSlavePPIAdvanced)
      FdlFake::Send(index, nullptr, 0, 0);
    // The caller gets the message's own result; that of the poll is dropped.
    return r;
  }
};

class SelfPollingRig : public testkit::Layer3Rig {
 public:
  SelfPollingRig(plc::SimBus& bus, const testkit::Layer3Profile& profile, std::int32_t devNr)
      : fake_(std::make_unique<SelfPollingFake>(devNr, bus)) {
    fake_->SetPpi(profile.ppi, profile.advanced);
  }
  Layer& Layer3() override { return *fake_; }
  bool Start() override { return true; }
  void BreakLink() override { fake_->RaiseClosedError(-1); }

 private:
  std::unique_ptr<SelfPollingFake> fake_;
};

class SelfPollingContract : public testing::TestWithParam<testkit::Layer3Case> {};

TEST_P(SelfPollingContract, Holds) {
  testkit::RunLayer3Case(GetParam(), [](plc::SimBus& bus, const testkit::Layer3Profile& profile,
                                        std::int32_t devNr) {
    return std::make_unique<SelfPollingRig>(bus, profile, devNr);
  });
}

// Picks cases by their exact names, so one renamed in the table is no longer run here.
std::vector<testkit::Layer3Case> PollCases() {
  std::vector<testkit::Layer3Case> out;
  for (testkit::Layer3Case& c : testkit::Layer3Cases())
    if (c.name == "SlaveMessageIsConfirmedAndItsAnswerPolled" || c.name == "SlaveConnectWithVGivesTheIdleTimeThenW" ||
        c.name == "PpiMessageIsConfirmedAndItsAnswerPolled")
      out.push_back(std::move(c));
  return out;
}

INSTANTIATE_TEST_SUITE_P(AnswersBeforeThePoll, SelfPollingContract, testing::ValuesIn(PollCases()),
                         testkit::Layer3CaseName);

// The fake under a recorder, on the table's bus.
class FdlFakeTest : public testing::Test {
 protected:
  static constexpr std::int32_t kDev = 13;
  // The device table scope is a member and thus in place before the device is signalled open. The
  // stations join the bus before the fake is made on it.
  FdlFakeTest() {
    testkit::SignalDeviceOpen(kDev);
    testkit::AddLayer3Stations(bus_);
    fake_ = std::make_unique<FdlFake>(kDev, bus_, up_.SharedLog());
    fake_->pUp = &up_;
  }
  // The fake goes first, while the recorder its pUp points to and the bus still exist.
  ~FdlFakeTest() override { fake_.reset(); }

  std::vector<testkit::Call> Ups() const {
    std::vector<testkit::Call> out;
    for (const testkit::Call& c : up_.Log().Calls("CallBack")) out.push_back(c);
    return out;
  }
  // Counts by the event code in args[1]; args[0] holds the connection index.
  std::size_t Count(std::int32_t event) const {
    std::size_t n = 0;
    for (const testkit::Call& c : Ups()) n += c.args[1] == event ? 1 : 0;
    return n;
  }

  testkit::DeviceTableScope table_;
  plc::SimBus bus_;
  testkit::FakeLayer up_{kDev, "s7pg"};
  std::unique_ptr<FdlFake> fake_;
};

TEST_F(FdlFakeTest, HeldConfirmationsComeWhenTheTestSays) {
  fake_->SetHoldConfirmations(true);
  fake_->SetConnParas(1, testkit::Layer3Stations::kActive, 0, 2, -1, -1, 0, 0);
  ASSERT_EQ(fake_->Connect(1), 0u);
  const Bytes cr{0xE0, 0x04, 0x00, 0x80, 0x00, 0x02, 0x00, 0x02, 0x01, 0x00, 0x01, 0x02};
  fake_->Send(1, cr.data(), static_cast<std::int32_t>(cr.size()), 1);
  EXPECT_EQ(Count(eWriteOK), 0u);
  EXPECT_EQ(Count(eReadOK), 1u) << "the station's CC does not wait for the confirmation";
  fake_->ConfirmHeld();
  ASSERT_EQ(Count(eWriteOK), 1u);
  // The confirmation is the last event, behind the station's answer, and carries the telegram that
  // was sent.
  EXPECT_EQ(Ups().back().data, cr);
}

TEST_F(FdlFakeTest, ConnectCompletesFromItsThreadWhenAsked) {
  fake_->Start();
  fake_->SetConnectLater(true);
  fake_->SetConnParas(2, testkit::Layer3Stations::kPassive, 0, 2, -1, -1, 0, 0);
  EXPECT_EQ(fake_->Connect(2), kPending);
  // The events come from another thread, so the test waits for both, the mode message and the
  // connect, before it copies the log.
  ASSERT_TRUE(up_.Log().WaitForCount("CallBack", 2, std::chrono::seconds(5)));
  const auto ups = Ups();
  EXPECT_EQ(ups[0].args[1], eMsg);
  EXPECT_EQ(ups[0].data, Bytes{1});
  EXPECT_EQ(ups[1].args[1], eConnectOK);
  EXPECT_EQ(fake_->ModeOf(2), 1);
}

TEST_F(FdlFakeTest, EventsOnDemand) {
  fake_->RaiseIdleTime(3, 9000);
  fake_->RaiseConnectError(3);
  fake_->RaiseClosedOK(3);
  fake_->RaiseClosedError(-2);
  const auto ups = Ups();
  ASSERT_EQ(ups.size(), 4u);
  EXPECT_EQ(ups[0].args[1], eIdleTime);
  // The idle time goes up as four bytes, lowest first: 9000 is 0x2328, hence 28 23 00 00.
  EXPECT_EQ(ups[0].data, (Bytes{0x28, 0x23, 0x00, 0x00}));
  EXPECT_EQ(ups[1].args[1], eConnectError);
  EXPECT_EQ(ups[2].args[1], eClosedOK);
  // The value given to RaiseClosedError arrives unchanged as the index, even when negative.
  EXPECT_EQ(ups[3].args[0], -2);
  EXPECT_EQ(ups[3].args[1], eClosedError);
}

TEST_F(FdlFakeTest, SendWithoutConnectionIsRefused) {
  const Bytes b{0x05, 0x07};
  EXPECT_EQ(fake_->Send(0, b.data(), 2, 0), trl::TRL40_NOT_CONNECTED);
  // Neither index was connected in this test, and both get the same refusal.
  EXPECT_EQ(fake_->Send(16, b.data(), 2, 0), trl::TRL40_NOT_CONNECTED);
}

}  // namespace
