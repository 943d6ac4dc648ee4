/*
 * Holds the table of S7PG packet exchanges expected of a layer 3 and the runner that plays one
 * case of it. Small builders make the steps and expected events, and the cases string these
 * together from a connect onwards. The runner puts a recorder above the layer, carries out the
 * steps against a simulated bus and polls the recorder's growing log until the expected events are
 * found in order. A mark into that log separates the events of a step from those before it; steps
 * in flight together share one mark.
 */
#include "tests/support/layer3_contract.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <utility>

#include "base/device_table.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_layer.h"

namespace testkit {

namespace {

using Bytes = std::vector<std::uint8_t>;
using S = Layer3Stations;
using Step = Layer3Step;

// The case indexes below are not 0, so a layer that falls back to index 0 raises its events where
// no case looks for them.
constexpr std::int32_t kDev = 12;
constexpr std::int32_t kIx = 3;
constexpr std::int32_t kOther = 4;

// Packets of S7PG as it sends them.
const Bytes kCR{0xE0, 0x04, 0x00, 0x80, 0x00, 0x02, 0x00, 0x02, 0x01, 0x00, 0x01, 0x02};
const Bytes kSC{0x05, 0x07};
const Bytes kW{0x57, 0x00, 0x00, 0x00, 0x05, 0x89, 0x03, 0x81, 0x00, 0x01, 0x80, 0x00,
               0x00, 0x02, 0x00, 0x02, 0x01, 0x00, 0x01, 0x02};
// S7 jobs: setup communication (PDU 480) and a read of 300 bytes of DB 1.
const Bytes kSetup{0x32, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x08, 0x00, 0x00,
                   0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0xE0};
// The length field 0x01, 0x2C is 300. That stays inside the 1024 bytes the responder holds for DB
// 1 and below the PDU size of 480, yet needs more than one fragment for the answer.
const Bytes kRead300{0x32, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x04, 0x01,
                     0x12, 0x0A, 0x10, 0x02, 0x01, 0x2C, 0x00, 0x01, 0x84, 0x00, 0x00, 0x00};
// Only the start of an S7 answer is compared, protocol id 0x32 and type 3, so the cases don't
// depend on its reference or its data.
const Bytes kAnswerHead{0x32, 0x03};

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Copies the value in the machine's own byte order, as an event carries a number in memory: 5000
// is 88 13 00 00 on a little-endian machine.
Bytes U32(std::uint32_t v) {
  Bytes b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

// The expected mode is the first data byte of eMsg, and eMsg must come before eConnectOK. No data
// is asked of eConnectOK, so whatever it carries is accepted.
Step Connect(std::int32_t index, std::uint8_t station, std::uint8_t mode) {
  return {Step::kConnect, index, station, {}, 0,
          {{index, {comm::eMsg}, {mode}}, {index, {comm::eConnectOK}, {}}}};
}
// Expects nothing here because a failure has two permitted forms; the runner checks for them
// itself.
Step ConnectFails(std::int32_t index, std::uint8_t station) {
  return {Step::kConnectFails, index, station, {}, 0, {}};
}
Step Send(std::int32_t index, Bytes data, std::int32_t flag, std::vector<Layer3Event> expect) {
  return {Step::kSend, index, 0, std::move(data), flag, std::move(expect)};
}
// The data is a prefix, so {0xD0} accepts a longer packet that starts with this byte, and empty
// data accepts anything.
Layer3Event Up(std::int32_t event, Bytes data = {}, std::int32_t index = kIx) {
  return {index, {event}, std::move(data)};
}
// The step leaves with the next one, before its own answers are awaited.
Step Together(Step s) {
  s.together = true;
  return s;
}

// The answers the step waits for may come up before it (see Layer3Step).
Step Polled(Step s) {
  s.mayLead = true;
  return s;
}

// A master connection on kIx to the active station: connect, CR, CC, SC.
std::vector<Step> MasterConnected() {
  // The confirmation of SC is not asked for. Should it come up late, during the next step, its
  // bytes 05 07 don't match the prefix wanted there and it is passed over.
  return {Connect(kIx, S::kActive, 0),
          Send(kIx, kCR, 1, {Up(comm::eWriteOK, kCR), Up(comm::eReadOK, {0xD0})}),
          Send(kIx, kSC, 0, {Up(comm::eReadOK, {0x05, 0x07})})};
}

// Appends to its own copy, so a connected prefix can be built afresh for each case that starts
// from it.
std::vector<Step> Then(std::vector<Step> first, std::vector<Step> more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// A slave connection on kIx to the passive station: connect, W, its W.
std::vector<Step> SlaveConnected() {
  return {Connect(kIx, S::kPassive, 1), Send(kIx, kW, 0, {Up(comm::eReadOK, {0x57})})};
}

Layer3Profile Ppi(bool advanced) { return Layer3Profile{true, advanced}; }

// Whether the wanted events appear in order among the seen ones.
bool InOrder(const std::vector<Call>& seen, const std::vector<Layer3Event>& want) {
  // Position of the next wanted event. One pass over the log is enough: a seen event either fills
  // this position or is skipped, and it never fills two. With nothing wanted the result is true at
  // once.
  std::size_t w = 0;
  for (const Call& c : seen) {
    if (w == want.size()) break;
    const Layer3Event& e = want[w];
    // A recorded callback has the index as its first argument and the event number as its second.
    if (c.args.size() < 2 || c.args[0] != e.index) continue;
    bool event = false;
    // One of the listed numbers is enough, which lets a disconnect end with eClosedOK or
    // eClosedReqOK.
    for (std::int32_t n : e.events) event = event || c.args[1] == n;
    if (!event) continue;
    // A packet that is too short or starts differently is no failure, as the wanted one may still
    // follow. The length test must come first, since std::equal would read past the end of a
    // shorter packet.
    if (c.data.size() < e.data.size() ||
        !std::equal(e.data.begin(), e.data.end(), c.data.begin())) {
      continue;
    }
    ++w;
  }
  return w == want.size();
}

// Each index's wanted events in order among the seen ones; the indexes'
// events may interleave in any way.
bool InOrderPerIndex(const std::vector<Call>& seen, const std::vector<Layer3Event>& want) {
  // With write and read wanted for index 3 and then for index 4, the log 3 write, 4 write, 3 read,
  // 4 read fails InOrder, which looks for the write of 4 only after the read of 3. Split by index,
  // both pairs are found.
  std::vector<std::int32_t> indexes;
  for (const Layer3Event& e : want)
    if (std::find(indexes.begin(), indexes.end(), e.index) == indexes.end())
      indexes.push_back(e.index);
  for (const std::int32_t index : indexes) {
    std::vector<Layer3Event> mine;
    for (const Layer3Event& e : want)
      if (e.index == index) mine.push_back(e);
    if (!InOrder(seen, mine)) return false;
  }
  return true;
}

// Prints the events for a failure message, with at most eight data bytes in hex and the full size
// behind them when there are more.
std::string Show(const std::vector<Call>& seen) {
  std::ostringstream s;
  for (const Call& c : seen) {
    s << "\n  index " << (c.args.empty() ? 0 : c.args[0]) << " event "
      << (c.args.size() > 1 ? c.args[1] : 0) << " data";
    for (std::size_t i = 0; i < c.data.size() && i < 8; ++i) {
      s << ' ' << std::hex << static_cast<int>(c.data[i]) << std::dec;
    }
    if (c.data.size() > 8) s << " ... (" << c.data.size() << ")";
  }
  return s.str();
}

}  // namespace

void AddLayer3Stations(plc::SimBus& bus) {
  // The S7 stations share this responder and so its data block; what tells them apart on the bus
  // is their address and their options.
  auto responder = std::make_shared<plc::S7Responder>(plc::kDefaultOrderNumber, 480);
  responder->SetArea(plc::kAreaDataBlock, 1, Bytes(1024, 0x5A));
  plc::StationOptions active;
  bus.AddS7Station(S::kActive, responder, active);
  plc::StationOptions refusing;
  refusing.refuseConnect = true;
  bus.AddS7Station(S::kRefusing, responder, refusing);
  plc::StationOptions passive;
  passive.kind = plc::StationKind::kPassive;
  bus.AddS7Station(S::kPassive, responder, passive);
  bus.AddS7Station(S::kPassive2, responder, passive);
  // Set only after the two plain passive stations were added, so that these are added without V.
  // The idle time counts in units of 10 ms: 500 makes the 5000 ms that the V case expects with
  // eIdleTime.
  passive.sendV = true;
  passive.idleTime10ms = 500;
  bus.AddS7Station(S::kPassiveV, responder, passive);
  plc::StationOptions ppi;
  ppi.kind = plc::StationKind::kPpi;
  bus.AddS7Station(S::kPpi, responder, ppi);
  bus.AddS7Station(S::kPpi2, responder, ppi);
  // On the bus but not in the ring, for the connect that must fail although the station exists.
  // kAbsent is not added at all, for the connect to an empty address.
  bus.AddSilentStation(S::kReady, plc::kLifeReady);
  bus.AddDpSlave(S::kDpSlave, {0x02, 0x05, 0x00, 0xFF, 0x80, 0x6A});
}

std::vector<Layer3Case> Layer3Cases() {
  using comm::eClosedError;
  using comm::eClosedOK;
  using comm::eClosedReqOK;
  using comm::eIdleTime;
  using comm::eReadOK;
  using comm::eWriteOK;
  // A case is its name, the bus profile and its steps; an empty profile is a bus without PPI. In
  // the slave cases the fourth byte of a message is the length of what follows: kSetup has 18
  // bytes and goes out with 0x12, its answer has 20 and comes up with 0x14. A send without data is
  // the poll that fetches such an answer.
  return {
      {"ActiveStationIsAMasterConnection", {}, {Connect(kIx, S::kActive, 0)}},
      {"PassiveStationIsASlaveConnection", {}, {Connect(kIx, S::kPassive, 1)}},
      {"PpiStationIsPolledRaw", Ppi(false), {Connect(kIx, S::kPpi, 2)}},
      {"AdvancedPpiStationIsASlaveWithTwoBytePolls", Ppi(true), {Connect(kIx, S::kPpi, 3)}},
      {"AbsentStationFailsTheConnect", {}, {ConnectFails(kIx, S::kAbsent)}},
      {"StationOutsideTheRingFailsTheConnect", {}, {ConnectFails(kIx, S::kReady)}},
      {"CrIsConfirmedAndTheStationsPacketsComeUpOneEach", {}, MasterConnected()},
      {"MessageInOneFragment",
       {},
       Then(MasterConnected(),
            {Send(kIx, Cat({{0xF1, 0x00}, kSetup}), 0,
                  {Up(eWriteOK, {0xF1, 0x00}), Up(eReadOK, {0xB0, 0x07, 0x00}),
                   Up(eReadOK, Cat({{0xF1, 0x00}, kAnswerHead}))})})},
      {"AnswerInSeveralFragments",
       {},
       Then(MasterConnected(),
            {Send(kIx, Cat({{0xF1, 0x00}, kRead300}), 0,
                  {Up(eReadOK, {0xB0, 0x07, 0x00}), Up(eReadOK, Cat({{0xF0, 0x00}, kAnswerHead})),
                   Up(eReadOK, {0xF1, 0x01})}),
             Send(kIx, {0xB0, 0x07, 0x01}, 0, {Up(eWriteOK, {0xB0, 0x07, 0x01})})})},
      {"RefusedConnectComesBackAsDR",
       {},
       {Connect(kIx, S::kRefusing, 0),
        Send(kIx, kCR, 1, {Up(eWriteOK, kCR), Up(eReadOK, {0x80})})}},
      {"DRIsAnsweredWithDC",
       {},
       Then(MasterConnected(), {Send(kIx, {0x80}, 0, {Up(eWriteOK, {0x80}), Up(eReadOK, {0xC0})})})},
      {"MasterStationThatClosesSendsDR",
       {},
       Then(MasterConnected(),
            {{Step::kStationCloses, kIx, S::kActive, {}, 0, {Up(eReadOK, {0x80})}}})},
      {"TwoIndexesToOneStationAreKeptApart",
       {},
       {Connect(kIx, S::kActive, 0), Connect(kOther, S::kActive, 0),
        Send(kOther, kCR, 1, {Up(eReadOK, {0xD0}, kOther)}),
        Send(kIx, kCR, 1, {Up(eReadOK, {0xD0}, kIx)}),
        Send(kOther, kSC, 0, {Up(eReadOK, {0x05}, kOther)})}},
      {"SlaveConnectWithVGivesTheIdleTimeThenW",
       {},
       {Connect(kIx, S::kPassiveV, 1),
        Send(kIx, kW, 0, {Up(eIdleTime, U32(5000)), Up(eWriteOK, kW)}),
        Polled(Send(kIx, {}, 0, {Up(eReadOK, {0x57})}))}},
      {"SlaveMessageIsConfirmedAndItsAnswerPolled",
       {},
       Then(SlaveConnected(),
            {Send(kIx, Cat({{0x51, 0x00, 0x00, static_cast<std::uint8_t>(kSetup.size())}, kSetup}),
                  0, {Up(eWriteOK, {0x51})}),
             Polled(Send(kIx, {}, 0, {Up(eReadOK, Cat({{0x51, 0x00, 0x00, 0x14}, kAnswerHead}))}))})},
      {"SlaveIdlePollIsAnsweredWithH",
       {},
       Then(SlaveConnected(), {Send(kIx, {0x48}, 0, {Up(eReadOK, {0x48})})})},
      {"SlaveStationThatClosesSaysSoAtThePoll",
       {},
       Then(SlaveConnected(), {{Step::kStationCloses, kIx, S::kPassive, {}, 0, {}},
                               Polled(Send(kIx, {}, 0, {Up(eReadOK, {0xD7})}))})},
      {"PpiMessageIsConfirmedAndItsAnswerPolled",
       Ppi(false),
       {Connect(kIx, S::kPpi, 2), Send(kIx, kSetup, 0, {Up(eWriteOK, kSetup)}),
        Polled(Send(kIx, {}, 0, {Up(eReadOK, kAnswerHead)}))}},
      {"DisconnectEndsTheIndex",
       {},
       {Connect(kIx, S::kActive, 0),
        {Step::kDisconnect, kIx, 0, {}, 0, {{kIx, {eClosedOK, eClosedReqOK}, {}}}}}},
      {"LostLinkIsClosedErrorForTheLayer",
       {},
       {Connect(kIx, S::kActive, 0),
        {Step::kBreakLink, 0, 0, {}, 0, {{-1, {eClosedError}, {}}}}}},
      // Two connections to one station made, opened and used at once.
      {"TwoConnectionsInFlightToOneStation",
       {},
       {Together(Connect(kIx, S::kActive, 0)), Connect(kOther, S::kActive, 0),
        Together(Send(kIx, kCR, 1, {Up(eWriteOK, kCR), Up(eReadOK, {0xD0})})),
        Send(kOther, kCR, 1, {Up(eWriteOK, kCR, kOther), Up(eReadOK, {0xD0}, kOther)}),
        Together(Send(kIx, kSC, 0, {Up(eReadOK, {0x05, 0x07})})),
        Send(kOther, kSC, 0, {Up(eReadOK, {0x05, 0x07}, kOther)}),
        Together(Send(kIx, Cat({{0xF1, 0x00}, kSetup}), 0,
                      {Up(eWriteOK, {0xF1, 0x00}), Up(eReadOK, {0xB0, 0x07, 0x00}),
                       Up(eReadOK, Cat({{0xF1, 0x00}, kAnswerHead}))})),
        Send(kOther, Cat({{0xF1, 0x00}, kSetup}), 0,
             {Up(eWriteOK, {0xF1, 0x00}, kOther), Up(eReadOK, {0xB0, 0x07, 0x00}, kOther),
              Up(eReadOK, Cat({{0xF1, 0x00}, kAnswerHead}), kOther)})}},
      // Two passive stations on indexes other than 0, their messages and
      // answers in flight together; each answer reaches its own index.
      {"TwoSlaveConnectionsAnswerEachTheirStation",
       {},
       {Connect(kIx, S::kPassive, 1), Connect(kOther, S::kPassive2, 1),
        Send(kIx, kW, 0, {Up(eReadOK, {0x57})}),
        Send(kOther, kW, 0, {Up(eReadOK, {0x57}, kOther)}),
        Together(Send(kIx, Cat({{0x51, 0x00, 0x00, static_cast<std::uint8_t>(kSetup.size())}, kSetup}),
                      0, {Up(eWriteOK, {0x51})})),
        Together(Send(kOther,
                      Cat({{0x51, 0x00, 0x00, static_cast<std::uint8_t>(kSetup.size())}, kSetup}), 0,
                      {Up(eWriteOK, {0x51}, kOther)})),
        Together(Send(kIx, {}, 0, {Up(eReadOK, Cat({{0x51, 0x00, 0x00, 0x14}, kAnswerHead}))})),
        Send(kOther, {}, 0, {Up(eReadOK, Cat({{0x51, 0x00, 0x00, 0x14}, kAnswerHead}), kOther)})}},
      // The same with two PPI stations.
      {"TwoPpiConnectionsAnswerEachTheirStation",
       Ppi(false),
       {Connect(kIx, S::kPpi, 2), Connect(kOther, S::kPpi2, 2),
        Together(Send(kIx, kSetup, 0, {Up(eWriteOK, kSetup)})),
        Together(Send(kOther, kSetup, 0, {Up(eWriteOK, kSetup, kOther)})),
        Together(Send(kIx, {}, 0, {Up(eReadOK, kAnswerHead)})),
        Send(kOther, {}, 0, {Up(eReadOK, kAnswerHead, kOther)})}},
      // A refused connect ends on its own index: the other connection to
      // another station goes on being served.
      {"RefusedConnectLeavesTheOtherConnectionServed",
       {},
       {Connect(kOther, S::kActive, 0),
        Send(kOther, kCR, 1, {Up(eReadOK, {0xD0}, kOther)}),
        Send(kOther, kSC, 0, {Up(eReadOK, {0x05, 0x07}, kOther)}),
        Connect(kIx, S::kRefusing, 0),
        Send(kIx, kCR, 1, {Up(eWriteOK, kCR), Up(eReadOK, {0x80})}),
        {Step::kDisconnect, kIx, 0, {}, 0, {{kIx, {eClosedOK, eClosedReqOK}, {}}}},
        Send(kOther, Cat({{0xF1, 0x00}, kSetup}), 0,
             {Up(eWriteOK, {0xF1, 0x00}, kOther), Up(eReadOK, {0xB0, 0x07, 0x00}, kOther),
              Up(eReadOK, Cat({{0xF1, 0x00}, kAnswerHead}), kOther)})}},
      // A lost link ends every connection: none connects again until the
      // layer is started anew.
      {"LostLinkEndsEveryConnection",
       {},
       Then(MasterConnected(),
            {Connect(kOther, S::kPassive, 1),
             {Step::kBreakLink, 0, 0, {}, 0, {{-1, {eClosedError}, {}}}},
             ConnectFails(kIx, S::kActive)})},
  };
}

// A name that is not in the table drops nothing and is not reported, so a renamed case comes back
// into the runs that left it out. The order of the rest is kept.
std::vector<Layer3Case> Layer3CasesExcept(const std::vector<std::string>& names) {
  std::vector<Layer3Case> out;
  for (Layer3Case& c : Layer3Cases())
    if (std::find(names.begin(), names.end(), c.name) == names.end()) out.push_back(std::move(c));
  return out;
}

std::vector<Layer3Case> Layer3WholeMessageCases() {
  // The same read that comes up in several fragments in the main table goes down here without a
  // fragment header, and its answer must come up as one packet that starts with the S7 header.
  return {{"WholeMessageGoesDownAndItsAnswerComesUpWhole",
           {},
           Then(MasterConnected(),
                {Send(kIx, kRead300, 2,
                      {Up(comm::eWriteOK, kRead300), Up(comm::eReadOK, kAnswerHead)})})}};
}

// GoogleTest puts this into the test's name, so case names must be unique and made of letters and
// digits only.
std::string Layer3CaseName(const testing::TestParamInfo<Layer3Case>& info) {
  return info.param.name;
}

void RunLayer3Case(const Layer3Case& c, const Layer3Factory& factory) {
  // The order of these locals matters, as they go in reverse: the rig, which works on the bus and
  // raises into the recorder, is declared last and so ends before both, also when an ASSERT
  // returns early.
  DeviceTableScope table;
  SignalDeviceOpen(kDev);
  plc::SimBus bus;
  AddLayer3Stations(bus);
  FakeLayer recorder(kDev, "s7pg");
  std::unique_ptr<Layer3Rig> rig = factory(bus, c.profile, kDev);
  ASSERT_TRUE(rig != nullptr);
  comm::Layer& layer = rig->Layer3();
  // Linked before Start, so that events raised during start-up already have a receiver.
  layer.pUp = &recorder;
  ASSERT_TRUE(rig->Start()) << "the layer 3 did not start";

  // Reads the whole log anew at each call, since the layer may raise events from its own threads
  // while the runner waits.
  const auto ups = [&] { return recorder.Log().Calls("CallBack"); };
  int n = 0;
  // Steps that leave together: the first one's mark and all they expect.
  bool carried = false;
  // Number of callbacks logged before the current step or group began; what lies before it doesn't
  // count for the step.
  std::size_t mark = 0;
  std::vector<Layer3Event> expect;
  for (const Layer3Step& step : c.steps) {
    SCOPED_TRACE("step " + std::to_string(n++));
    // A step behind a Together step, or one that may lead, keeps the earlier mark and adds to the
    // earlier expectations. For a message followed by its Polled send, the list becomes eWriteOK
    // then eReadOK, searched from before the message, so an answer that came up ahead of the poll
    // is still found.
    if (!carried && !step.mayLead) {
      mark = ups().size();
      expect.clear();
    }
    expect.insert(expect.end(), step.expect.begin(), step.expect.end());
    const auto since = [&] {
      std::vector<Call> all = ups();
      return std::vector<Call>(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end());
    };
    // Only the two connect kinds set this; a refusal by return value is one of the two ways a
    // connect may fail.
    bool failedAtOnce = false;
    switch (step.kind) {
      case Layer3Step::kConnect:
      case Layer3Step::kConnectFails: {
        layer.SetConnParas(step.index, step.station, 0, 2, -1, -1, 0, 0);
        const trl::Result r = layer.Connect(step.index);
        failedAtOnce = trl::Failed(r);
        if (step.kind == Layer3Step::kConnect) {
          EXPECT_FALSE(failedAtOnce) << std::hex << r;
        }
        break;
      }
      case Layer3Step::kSend: {
        // Ends with this case block, so the device lock is not held while the runner waits for the
        // events below.
        base::DeviceLockGuard lock(static_cast<std::uint32_t>(kDev));
        // An empty step is sent as a null pointer with length 0, the form the polls take.
        const void* data = step.data.empty() ? nullptr : step.data.data();
        layer.Send(step.index, data, static_cast<std::int32_t>(step.data.size()), step.flag);
        break;
      }
      case Layer3Step::kDisconnect:
        layer.Disconnect(step.index);
        break;
      case Layer3Step::kStationCloses:
        bus.CloseConnections(step.station);
        break;
      case Layer3Step::kBreakLink:
        rig->BreakLink();
        break;
    }
    if (step.kind == Layer3Step::kConnectFails) {
      // The refusal is the whole result, so no event is waited for.
      if (failedAtOnce) continue;
      const bool failed = Eventually([&] {
        return InOrder(since(), {{step.index, {comm::eConnectError}, {}}});
      });
      EXPECT_TRUE(failed) << "the connect neither failed nor raised eConnectError:"
                          << Show(since());
      // An eConnectError alone is not enough: the index must not have been reported as connected
      // since the step began.
      for (const Call& call : since()) {
        EXPECT_FALSE(call.args.size() > 1 && call.args[0] == step.index &&
                     call.args[1] == comm::eConnectOK);
      }
      continue;
    }
    // Leaves without waiting, with the mark and the expectations kept for the next step. A group
    // therefore needs a last step without this flag, as that one does the checking.
    if (step.together) {
      carried = true;
      continue;
    }
    // Kept in its own variable because carried is cleared for the next step before the check runs.
    // A group is checked index by index; a single step must see its events in the listed order
    // even across indexes.
    const bool group = carried;
    carried = false;
    const bool seen = Eventually([&] {
      return group ? InOrderPerIndex(since(), expect) : InOrder(since(), expect);
    });
    EXPECT_TRUE(seen) << "events up:" << Show(since());
    // Later steps build on the state this one should have reached, so going on would only add
    // follow-up failures and full waits.
    if (!seen) break;
  }
  rig.reset();  // its threads end before the recorder goes
}

}  // namespace testkit
