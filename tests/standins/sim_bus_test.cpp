// The simulated bus station and bus: the packets of the S7 transport a
// station sends for what it receives (master, slave and PPI variants), and
// what the bus answers and indicates per station kind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "standins/plc/bus_station.h"
#include "standins/plc/plc_standin.h"
#include "standins/plc/sim_bus.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using plc::BusStation;
using plc::StationKind;
using plc::StationOptions;

// Joins the parts in the order given, so a test can write a packet as its header bytes followed by
// the S7 message. An empty part adds nothing.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// S7 jobs and their answers as the responder gives them.
const Bytes kSetup{0x32, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x08, 0x00, 0x00,
                   0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0xE0};
// The answer repeats the job's bytes from F0 on, but its header is two bytes longer, which makes
// 20 bytes against the job's 18. The last two bytes, 01 E0, are the PDU size 480 and agree with
// the default maxPdu of Plc(); change one and the other has to follow.
const Bytes kSetupAnswer{0x32, 0x03, 0x00, 0x00, 0x01, 0x00, 0x00, 0x08, 0x00, 0x00,
                         0x00, 0x00, 0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0xE0};
// Reads n bytes of DB 1 from byte 0.
Bytes ReadDb1(std::uint16_t n) {
  // The count goes in with its high byte first: n = 300 gives 01 2C. The 0E near the front is the
  // length of the 14 bytes from 04 to the end, so it stays right for any n.
  return {0x32, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x04, 0x01, 0x12, 0x0A,
          0x10, 0x02, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n),
          0x00, 0x01, 0x84, 0x00, 0x00, 0x00};
}
// Builds the answer to ReadDb1(n) with n data bytes that are all equal to fill. The 18 bytes
// before the data make 318 bytes for n = 300.
Bytes ReadDb1Answer(std::uint16_t n, std::uint8_t fill) {
  // The data part counts the four bytes FF 04 and length as well as the data, so n = 300 gives
  // 304, or 01 30. The item's own length below is in bits: 300 * 8 = 2400, or 09 60. As it has 16
  // bits, n can be at most 8191.
  const std::uint16_t data = static_cast<std::uint16_t>(n + 4);
  Bytes b{0x32, 0x03, 0x00, 0x00, 0x02, 0x00, 0x00, 0x02,
          static_cast<std::uint8_t>(data >> 8), static_cast<std::uint8_t>(data), 0x00, 0x00,
          0x04, 0x01, 0xFF, 0x04, static_cast<std::uint8_t>((n * 8) >> 8),
          static_cast<std::uint8_t>(n * 8)};
  b.insert(b.end(), n, fill);
  return b;
}

// A responder whose DB 1 holds 1024 bytes of 0x5A, which is why the expected read answers are
// built with fill 0x5A. It is handed out as a shared pointer because several stations may answer
// from the same one.
std::shared_ptr<plc::S7Responder> Plc(std::uint16_t maxPdu = 480) {
  auto r = std::make_shared<plc::S7Responder>(plc::kDefaultOrderNumber, maxPdu);
  r->SetArea(plc::kAreaDataBlock, 1, Bytes(1024, 0x5A));
  return r;
}

// The short CR of the transport: calling TSAP {01 00}, called {01 02}.
const Bytes kCR{0xE0, 0x04, 0x00, 0x80, 0x00, 0x02, 0x00, 0x02, 0x01, 0x00, 0x01, 0x02};
// The request that opens a passive connection. Its bytes A1 to A4 come back at the end of the
// station's answer, 57 33 00 00 A1 A2 A3 A4, and its last eight bytes are the same as those of
// kCR.
const Bytes kW{0x57, 0x00, 0x00, 0x00, 0x05, 0x89, 0x03, 0x81, 0xA1, 0xA2, 0xA3, 0xA4,
               0x00, 0x02, 0x00, 0x02, 0x01, 0x00, 0x01, 0x02};

// Puts the four byte header before a message, with the message's length in the last of them:
// kSetup has 18 bytes and gives 51 00 00 12. The length is a single byte, so a message may have at
// most 255 bytes here; the 318 byte read answer would not fit.
Bytes Q(const Bytes& message) {
  return Cat({{0x51, 0x00, 0x00, static_cast<std::uint8_t>(message.size())}, message});
}

// One step of a dialogue with one station: a packet in, the sends (active)
// or the reply (passive, PPI) expected.
struct Step {
  // Empty for a poll that carries no data, as when the PC fetches the reply of a passive or PPI
  // station.
  Bytes in;
  // The whole list in order. It is compared exactly, so an empty list demands that the station
  // sends nothing for this step.
  std::vector<Bytes> sends;
  Bytes reply;
  // Set when a further reply is already waiting behind this one, as with the V that goes out
  // before the answer to W.
  bool more = false;
};

// A complete conversation with a new station. The steps build on each other, so moving or removing
// one changes what the later ones have to expect. The name becomes part of the gtest name and must
// therefore be unique and made of letters and digits.
struct Dialogue {
  std::string name;
  StationOptions options;
  std::vector<Step> steps;
};

// Leaves kind at its default, which the dialogues rely on being the active station. The credit is
// the second byte of the 05 packet that the station sends back when the connection is set up.
StationOptions Active(std::uint8_t credit) {
  StationOptions o;
  o.credit = credit;
  return o;
}

StationOptions Passive() {
  StationOptions o;
  o.kind = StationKind::kPassive;
  return o;
}

// Connects an active station: CR, CC, the PC's SC with its credit 7, the
// station's SC.
std::vector<Step> Connected(std::uint8_t credit) {
  // The CC is the CR with its first byte changed from E0 to D0 and the rest returned unchanged.
  // The connection carries data only after the second step, the exchange of the two 05 packets.
  return {{kCR, {Cat({{0xD0}, Bytes(kCR.begin() + 1, kCR.end())})}, {}},
          {{0x05, 0x07}, {{0x05, credit}}, {}}};
}

// Takes the first list by value and appends to it, so that a dialogue can be written as the common
// opening followed by its own steps.
std::vector<Step> Then(std::vector<Step> first, std::vector<Step> more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// Builds the options and the steps of every dialogue. The option sets are changed copies of one
// another, so each must be complete before it is copied.
std::vector<Dialogue> Dialogues() {
  const Bytes big = ReadDb1Answer(300, 0x5A);  // 318 bytes: F0 240, F1 78
  const Bytes bigHead(big.begin(), big.begin() + 240);
  const Bytes bigTail(big.begin() + 240, big.end());
  StationOptions refusing = Active(7);
  refusing.refuseConnect = true;
  StationOptions losingAck = Active(7);
  // Counted from 0, so this loses the B0 for the station's first data packet.
  losingAck.loseAck = 0;
  StationOptions closing = Active(7);
  // One message is answered in the normal way; the next is still confirmed with B0, but then a DR
  // (80) follows in place of its answer.
  closing.closeAfter = 1;
  StationOptions withV = Passive();
  withV.sendV = true;
  // Appears with its high byte first in the V packet, 56 33 01 F4.
  withV.idleTime10ms = 0x01F4;
  StationOptions refusingW = Passive();
  refusingW.refuseConnect = true;
  StationOptions rejecting = Passive();
  // Counted from 0, so the very first Q is turned down with D1 straight away and leaves nothing to
  // poll for.
  rejecting.rejectAfter = 0;
  StationOptions closesD7 = Passive();
  // With closeWith left at its default the station closes with D7. The two copies below keep
  // closeAfter = 1 and change only the closing packet: D8 goes out as D8 01 2D and 58 as 58 01 2D
  // 00.
  closesD7.closeAfter = 1;
  StationOptions closesD8 = closesD7;
  closesD8.closeWith = 0xD8;
  StationOptions closesX = closesD7;
  closesX.closeWith = 0x58;
  StationOptions ppi;
  ppi.kind = StationKind::kPpi;
  // In the active dialogues F1 ends a message and F0 says that more of it follows; the byte after
  // it numbers the packet, with F0 and F1 sharing one count. Each direction counts for itself:
  // after the station's F0 00 and F1 01 its next answer is F1 02, while the PC is only at F1 01. A
  // B0 07 nn confirms the packet numbered nn.
  return {
      {"ActiveConnectsWithCredit7", Active(7), Connected(7)},
      {"ActiveConnectsWithCredit1", Active(1), Connected(1)},
      {"ActiveRefusesWithDR", refusing, {{kCR, {{0x80}}, {}}}},
      {"ActiveAnswersOneFragment",
       Active(7),
       Then(Connected(7), {{Cat({{0xF1, 0x00}, kSetup}), {{0xB0, 0x07, 0x00},
                                                           Cat({{0xF1, 0x00}, kSetupAnswer})},
                            {}}})},
      {"ActiveConfirmsEachF0WithCredit1",
       Active(1),
       Then(Connected(1), {{Cat({{0xF0, 0x00}, Bytes(240, 1)}), {{0x05, 0x01}}, {}},
                           {Cat({{0xF0, 0x01}, Bytes(240, 2)}), {{0x05, 0x01}}, {}}})},
      {"ActiveTakesF0SilentlyWithCredit7",
       Active(7),
       Then(Connected(7), {{Cat({{0xF0, 0x00}, Bytes(240, 1)}), {}, {}}})},
      {"ActiveSendsALongAnswerInFragments",
       Active(7),
       Then(Connected(7),
            {{Cat({{0xF1, 0x00}, ReadDb1(300)}),
              {{0xB0, 0x07, 0x00}, Cat({{0xF0, 0x00}, bigHead}), Cat({{0xF1, 0x01}, bigTail})},
              {}},
             // The next answer waits for the B0 of the last F1.
             {Cat({{0xF1, 0x01}, kSetup}), {{0xB0, 0x07, 0x01}}, {}},
             {{0xB0, 0x07, 0x01}, {Cat({{0xF1, 0x02}, kSetupAnswer})}, {}}})},
      // The PC's first B0 is lost: the station takes no other B0 for it,
      // and sends the packet again when the PC next sends data.
      {"ActiveRepeatsItsLastPacketWhenItsB0IsLost",
       losingAck,
       Then(Connected(7),
            {{Cat({{0xF1, 0x00}, kSetup}), {{0xB0, 0x07, 0x00}, Cat({{0xF1, 0x00}, kSetupAnswer})},
              {}},
             {{0xB0, 0x07, 0x00}, {}, {}},
             {{0xB0, 0x07, 0x05}, {}, {}},
             {Cat({{0xF1, 0x01}, kSetup}),
              {Cat({{0xF1, 0x00}, kSetupAnswer}), {0xB0, 0x07, 0x01}},
              {}},
             {{0xB0, 0x07, 0x00}, {Cat({{0xF1, 0x01}, kSetupAnswer})}, {}}})},
      {"ActiveWaitsForSCAfterAWindowOfOne",
       Active(7),
       // The PC's SC gives a window of 1: each F0 waits for its SC.
       {{kCR, {Cat({{0xD0}, Bytes(kCR.begin() + 1, kCR.end())})}, {}},
        {{0x05, 0x01}, {{0x05, 0x07}}, {}},
        {Cat({{0xF1, 0x00}, ReadDb1(300)}), {{0xB0, 0x07, 0x00}, Cat({{0xF0, 0x00}, bigHead})}, {}},
        {{0x05, 0x07}, {Cat({{0xF1, 0x01}, bigTail})}, {}}}},
      {"ActiveAnswersDRWithDC", Active(7), Then(Connected(7), {{{0x80}, {{0xC0}}, {}}})},
      {"ActiveClosesInsteadOfTheSecondAnswer",
       closing,
       Then(Connected(7), {{Cat({{0xF1, 0x00}, kSetup}), {{0xB0, 0x07, 0x00},
                                                           Cat({{0xF1, 0x00}, kSetupAnswer})},
                            {}},
                           {{0xB0, 0x07, 0x00}, {}, {}},
                           {Cat({{0xF1, 0x01}, kSetup}), {{0xB0, 0x07, 0x01}, {0x80}}, {}},
                           {{0xC0}, {}, {}}})},
      {"PassiveAnswersW",
       Passive(),
       {{kW, {}, {0x57, 0x33, 0x00, 0x00, 0xA1, 0xA2, 0xA3, 0xA4}}}},
      {"PassiveSendsVBeforeW",
       withV,
       {{kW, {}, {0x56, 0x33, 0x01, 0xF4}, true},
        {{}, {}, {0x57, 0x33, 0x00, 0x00, 0xA1, 0xA2, 0xA3, 0xA4}}}},
      {"PassiveRefusesW", refusingW, {{kW, {}, {0x80}}}},
      {"PassiveAnswersQAtThePoll",
       Passive(),
       {{kW, {}, {0x57, 0x33, 0x00, 0x00, 0xA1, 0xA2, 0xA3, 0xA4}},
        {Q(kSetup), {}, {}},
        {{}, {}, Q(kSetupAnswer)},
        {{0x48}, {}, {0x48, 0x00}},
        {Q(kSetup), {}, {}},
        {{0x49, 0x00}, {}, Q(kSetupAnswer)}}},
      {"PassiveDropsATornQ",
       Passive(),
       {{kW, {}, {0x57, 0x33, 0x00, 0x00, 0xA1, 0xA2, 0xA3, 0xA4}},
        {{0x51, 0x00, 0x00, 0x09, 0x32}, {}, {}},
        {{0x48, 0x00}, {}, {0x48, 0x00}}}},
      {"PassiveRejects",
       rejecting,
       {{kW, {}, {0x57, 0x33, 0x00, 0x00, 0xA1, 0xA2, 0xA3, 0xA4}}, {Q(kSetup), {}, {0xD1}}}},
      {"PassiveClosesWithD7",
       closesD7,
       {{kW, {}, {0x57, 0x33, 0x00, 0x00, 0xA1, 0xA2, 0xA3, 0xA4}},
        {Q(kSetup), {}, {}},
        {{0x48}, {}, Q(kSetupAnswer)},
        {Q(kSetup), {}, {0xD7}},
        {{0x48}, {}, {}}}},
      {"PassiveClosesWithD8",
       closesD8,
       {{kW, {}, {0x57, 0x33, 0x00, 0x00, 0xA1, 0xA2, 0xA3, 0xA4}},
        {Q(kSetup), {}, {}},
        {{0x48}, {}, Q(kSetupAnswer)},
        {Q(kSetup), {}, {0xD8, 0x01, 0x2D}}}},
      {"PassiveClosesWithX",
       closesX,
       {{kW, {}, {0x57, 0x33, 0x00, 0x00, 0xA1, 0xA2, 0xA3, 0xA4}},
        {Q(kSetup), {}, {}},
        {{0x48}, {}, Q(kSetupAnswer)},
        {Q(kSetup), {}, {0x58, 0x01, 0x2D, 0x00}}}},
      {"PassiveTakesX",
       Passive(),
       {{kW, {}, {0x57, 0x33, 0x00, 0x00, 0xA1, 0xA2, 0xA3, 0xA4}},
        {{0x58, 0x01, 0x2D, 0x00}, {}, {}},
        {{0x48}, {}, {}},
        {Q(kSetup), {}, {0xD1}}}},
      {"PpiAnswersWhenPolled",
       ppi,
       {{kSetup, {}, {}}, {{}, {}, kSetupAnswer}, {{}, {}, {}}}},
  };
}

// gtest finds this by argument lookup, so it must stay in the namespace of Dialogue. Without it a
// failure would print the raw bytes of the struct in place of the name.
void PrintTo(const Dialogue& d, std::ostream* os) { *os << d.name; }

// Carries no state of its own; the test body makes the station, so no dialogue can influence
// another.
class StationDialogue : public testing::TestWithParam<Dialogue> {};

// Feeds every step to one station, as the right answer to a packet depends on those before it.
// EXPECT lets the dialogue run on after a mismatch; the first failing step is the one to look at,
// since later ones may only follow from it.
TEST_P(StationDialogue, SendsWhatThePacketTablesSay) {
  BusStation station(Plc(), GetParam().options);
  int i = 0;
  for (const Step& step : GetParam().steps) {
    // Names the step in failure messages, counted from 0 in the order of the table.
    SCOPED_TRACE("step " + std::to_string(i++));
    const plc::StationOutput out = station.Receive(step.in);
    EXPECT_EQ(out.sends, step.sends);
    EXPECT_EQ(out.reply, step.reply);
    EXPECT_EQ(out.more, step.more);
  }
}

INSTANTIATE_TEST_SUITE_P(Packets, StationDialogue, testing::ValuesIn(Dialogues()),
                         [](const testing::TestParamInfo<Dialogue>& p) {
                           // Shows the dialogue's name in the test list in place of a bare number,
                           // so that a single dialogue can be picked with a filter.
                           return p.param.name;
                         });

// AnswerMessage takes and gives whole S7 messages, without F0, F1 and B0. The 318 byte answer
// therefore arrives in one piece, where Receive would split it at 240 bytes. Connecting still goes
// through Receive.
TEST(BusStation, AnswersWholeMessagesForAdaptersThatRunTheTransport) {
  StationOptions closing = Active(7);
  closing.closeAfter = 1;
  BusStation station(Plc(), closing);
  // Sent before the CR, so it must get nothing. It must not use up the single answer that
  // closeAfter = 1 allows either, or the read below would already meet the DR.
  EXPECT_TRUE(station.AnswerMessage(kSetup).sends.empty()) << "not connected yet";
  for (const Step& step : Connected(7)) station.Receive(step.in);
  EXPECT_EQ(station.AnswerMessage(ReadDb1(300)).sends, std::vector<Bytes>{ReadDb1Answer(300, 0x5A)});
  EXPECT_EQ(station.AnswerMessage(kSetup).sends, std::vector<Bytes>{{0x80}});
}

// --- the bus -----------------------------------------------------------------

constexpr std::uint8_t kPc = 0;

// A telegram from the PC. Its ssap is the PC's own SAP and returns as the dsap of what the station
// sends, which is how the tests tell connections apart. A CR goes to SAP 0 of an active station,
// later packets to the SAP from which the station answered.
plc::Telegram To(std::uint8_t station, std::uint8_t dsap, std::uint8_t ssap, Bytes data) {
  plc::Telegram t;
  t.destination = station;
  t.source = kPc;
  t.dsap = dsap;
  t.ssap = ssap;
  t.data = std::move(data);
  return t;
}

class SimBusTest : public testing::Test {
 protected:
  // Puts one station of each kind on the bus: 2 active, 3 passive, 4 PPI, 5 silent and 6 a DP
  // slave. Addresses 7 and up stay free for tests that need an absent station or add their own.
  SimBusTest() {
    bus.AddS7Station(2, plc_, Active(7));
    bus.AddS7Station(3, plc_, Passive());
    StationOptions ppi;
    ppi.kind = StationKind::kPpi;
    bus.AddS7Station(4, plc_, ppi);
    // Shows up in the life list as ready but takes no telegrams: a request to it ends with
    // kNoStation, just as for an address where nobody is.
    bus.AddSilentStation(5, plc::kLifeReady);
    // These six bytes are what the slave returns when its diagnosis SAP is asked.
    bus.AddDpSlave(6, {0x02, 0x05, 0x00, 0xFF, 0x80, 0x6A});
  }
  std::shared_ptr<plc::S7Responder> plc_ = Plc();
  plc::SimBus bus;
};

TEST_F(SimBusTest, LifelistShowsEachStationsStatus) {
  // The index is the station address, from 0 up to 127.
  const auto list = bus.LifeList();
  EXPECT_EQ(list[2], plc::kLifeActive);
  EXPECT_EQ(list[3], plc::kLifePassive);
  EXPECT_EQ(list[4], plc::kLifePassive);
  EXPECT_EQ(list[5], plc::kLifeReady);
  EXPECT_EQ(list[6], plc::kLifePassive);
  EXPECT_EQ(list[7], plc::kLifeAbsent);
  EXPECT_EQ(list[127], plc::kLifeAbsent);
  EXPECT_EQ(bus.Status(2), plc::kLifeActive);
}

// Checks the status that the bus gives at once and the data that comes with it. An active
// station's own packets do not show here, as they arrive later as indications; its requests
// therefore end with kNoData.
TEST_F(SimBusTest, RepliesByStationKind) {
  struct Case {
    std::string what;
    plc::Telegram request;
    std::uint8_t status;
    Bytes data;
  };
  // The cases share one bus and run in this order: the poll of station 3 finds its answer only
  // because W and Q went before it, and the poll of station 4 needs the message of the case above
  // it. A request from SAP 21, where no CR came from, is still accepted by the active station and
  // gives kNoData.
  const std::vector<Case> cases{
      {"absent", To(7, 0, 20, kCR), plc::fdl::kNoStation, {}},
      {"not in ring", To(5, 0, 20, kCR), plc::fdl::kNoStation, {}},
      {"active takes the CR", To(2, 0, 20, kCR), plc::fdl::kNoData, {}},
      {"active without connection", To(2, 0, 21, {0x05, 0x07}), plc::fdl::kNoData, {}},
      {"passive answers W", To(3, 0x31, 0x32, kW), plc::fdl::kDataLow,
       {0x57, 0x33, 0x00, 0x00, 0xA1, 0xA2, 0xA3, 0xA4}},
      {"passive takes Q", To(3, 0x33, 0x32, Q(kSetup)), plc::fdl::kNoData, {}},
      {"passive answers the poll", To(3, 0x33, 0x32, {}), plc::fdl::kDataLow, Q(kSetupAnswer)},
      {"ppi takes a message", To(4, 0x40, 0x40, kSetup), plc::fdl::kNoData, {}},
      {"ppi answers the poll", To(4, 0x40, 0x40, {}), plc::fdl::kDataLow, kSetupAnswer},
      {"dp diagnosis", To(6, plc::kSapDpDiagnosis, plc::kSapDpMaster, {}), plc::fdl::kDataLow,
       {0x02, 0x05, 0x00, 0xFF, 0x80, 0x6A}},
      {"dp other sap", To(6, 0x20, plc::kSapDpMaster, {}), plc::fdl::kNoSap, {}},
      {"dp set address to a taken one", To(6, plc::kSapDpSetAddress, plc::kSapDpMaster, {2}),
       plc::fdl::kNoResource, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const plc::Reply r = bus.Request(c.request);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.data, c.data);
  }
}

// Two CRs from different PC SAPs must open two connections, each with a station SAP of its own
// counted up from kFirstMasterSap. The listener is told once for each packet.
TEST_F(SimBusTest, ActiveStationSendsFromASapPerConnection) {
  int told = 0;
  bus.SetIndicationListener([&] { ++told; });
  bus.Request(To(2, 0, 20, kCR));
  bus.Request(To(2, 0, 21, kCR));
  const auto ind = bus.TakeIndications(kPc);
  // ASSERT, because the lines below index into the list and must not run when it is too short.
  ASSERT_EQ(ind.size(), 2u);
  EXPECT_EQ(told, 2);
  EXPECT_EQ(ind[0].source, 2);
  EXPECT_EQ(ind[0].destination, kPc);
  EXPECT_EQ(ind[0].dsap, 20);
  EXPECT_EQ(ind[0].ssap, plc::kFirstMasterSap);
  EXPECT_EQ(ind[0].data[0], 0xD0);
  EXPECT_EQ(ind[1].dsap, 21);
  EXPECT_EQ(ind[1].ssap, plc::kFirstMasterSap + 1);
  // The first call took everything out of the queue, so a second one finds it empty.
  EXPECT_TRUE(bus.TakeIndications(kPc).empty());
}

// An active station numbers its data packets as configured: from its first
// byte, on after 255, and on the next connection from the first byte again
// or on from where the last one stopped.
TEST(SimBusNumbering, ActiveStationNumbersItsPacketsAsConfigured) {
  struct Case {
    const char* name;
    std::uint8_t first;
    std::uint8_t after255;
    bool across;
    // Index 256, counted from 0. Starting at 1 and going on to 0, index 254 holds 255, index 255
    // holds 0 and index 256 holds 1.
    std::uint8_t at256;     // the byte of the 257th packet
    // After 258 packets. Starting at 1, going on to 1 and keeping the count, the last two packets
    // carry 2 and 3, so the next connection begins with 4. Without keeping it, this is simply the
    // first byte again.
    std::uint8_t nextConn;  // the first byte of the next connection
  };
  const Case cases[] = {{"from 0, on to 1", 0, 1, false, 1, 0},
                        {"from 1, on to 0", 1, 0, false, 1, 1},
                        {"from 0, on to 0, across", 0, 0, true, 0, 2},
                        {"from 1, on to 1, across", 1, 1, true, 2, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StationOptions options = Active(7);
    options.firstSequence = c.first;
    options.sequenceAfter255 = c.after255;
    options.sequenceAcrossConnections = c.across;
    // A new bus and station for each case, as the count under test is state of the station.
    plc::SimBus bus;
    bus.AddS7Station(2, Plc(), options);
    // One answer per request; the byte of its F1.
    const auto answer = [&] {
      bus.Request(To(2, plc::kFirstMasterSap, 20, Cat({{0xF1, 0x00}, kSetup})));
      const auto ind = bus.TakeIndications(kPc);
      EXPECT_EQ(ind.size(), 2u);  // B0, F1
      // Falls back to 0 when the number of packets is wrong, so that a failed expectation does not
      // lead to a read past the end of the list.
      const std::uint8_t byte = ind.size() == 2 ? ind[1].data[1] : 0;
      // Confirms the answer with its own number. Left out, the station would hold back its next
      // answer and the following round would see only a B0.
      bus.Request(To(2, plc::kFirstMasterSap, 20, {0xB0, 0x07, byte}));
      return byte;
    };
    const auto connect = [&] {
      bus.Request(To(2, 0, 20, kCR));
      bus.Request(To(2, plc::kFirstMasterSap, 20, {0x05, 0x07}));
      // Throws away the CC and the 05 packet, so that answer() counts only its own B0 and F1.
      bus.TakeIndications(kPc);
    };
    connect();
    std::vector<std::uint8_t> bytes;
    // 258 rounds take both starting values past 255 and go one beyond index 256, which is checked
    // below.
    for (int n = 0; n < 258; ++n) bytes.push_back(answer());
    EXPECT_EQ(bytes[0], c.first);
    // The packet numbered 255 is at index 255 when the count starts at 0 and at index 254 when it
    // starts at 1.
    EXPECT_EQ(bytes[255 - c.first], 255);
    EXPECT_EQ(bytes[256], c.at256);
    // A new CR from the same PC SAP, with no DR before it. The test goes on using kFirstMasterSap,
    // so the new connection must be served at that SAP again.
    connect();
    EXPECT_EQ(answer(), c.nextConn);
  }
}

TEST_F(SimBusTest, MoreWaitingGivesAHighPriorityReply) {
  StationOptions withV = Passive();
  withV.sendV = true;
  bus.AddS7Station(8, plc_, withV);
  const plc::Reply v = bus.Request(To(8, 0x31, 0x32, kW));
  // The V is not the end of the reply: the answer to W still waits behind it, and the high
  // priority status tells the PC to ask again. With that answer fetched nothing more waits, and
  // the status is low.
  EXPECT_EQ(v.status, plc::fdl::kDataHigh);
  EXPECT_EQ(v.data[0], 0x56);
  EXPECT_EQ(bus.Request(To(8, 0x33, 0x32, {0x49})).status, plc::fdl::kDataLow);
}

TEST_F(SimBusTest, FailedTelegramsReachNoStation) {
  // The next two telegrams to station 2 fail with the given status. The third CR is then taken as
  // usual and yields one indication, which shows that the station never saw the first two.
  bus.FailNext(2, plc::fdl::kNoResource, 2);
  EXPECT_EQ(bus.Request(To(2, 0, 20, kCR)).status, plc::fdl::kNoResource);
  EXPECT_EQ(bus.Request(To(2, 0, 20, kCR)).status, plc::fdl::kNoResource);
  EXPECT_TRUE(bus.TakeIndications(kPc).empty());
  EXPECT_EQ(bus.Request(To(2, 0, 20, kCR)).status, plc::fdl::kNoData);
  EXPECT_EQ(bus.TakeIndications(kPc).size(), 1u);
}

TEST_F(SimBusTest, DpSlaveMovesToItsNewAddress) {
  // The first data byte is the new address, 9. The slave must then be gone from 6 and listed as
  // passive at 9.
  EXPECT_EQ(bus.Request(To(6, plc::kSapDpSetAddress, plc::kSapDpMaster, {9, 0, 0, 0})).status,
            plc::fdl::kOk);
  EXPECT_EQ(bus.Status(6), plc::kLifeAbsent);
  EXPECT_EQ(bus.Status(9), plc::kLifePassive);
}

TEST_F(SimBusTest, LeavingStationSaysDROnItsOpenConnections) {
  bus.Request(To(2, 0, 20, kCR));
  bus.Request(To(2, plc::kFirstMasterSap, 20, {0x05, 0x07}));
  bus.TakeIndications(kPc);
  // With true the station says goodbye first: the packet is still delivered to the PC although the
  // station has already left, and the DC that the PC sends in return meets kNoStation.
  bus.Remove(2, true);
  const auto ind = bus.TakeIndications(kPc);
  ASSERT_EQ(ind.size(), 1u);
  EXPECT_EQ(ind[0].data, Bytes{0x80});
  EXPECT_EQ(bus.Status(2), plc::kLifeAbsent);
  EXPECT_EQ(bus.Request(To(2, plc::kFirstMasterSap, 20, {0xC0})).status, plc::fdl::kNoStation);
}

// An active station can send by itself, so its DR comes at once as an indication. A passive one
// speaks only when polled, so its D7 waits for the next request; that is why there is just one
// indication for two closed stations.
TEST_F(SimBusTest, ClosingStationEndsEveryConnection) {
  bus.Request(To(2, 0, 20, kCR));
  bus.Request(To(2, plc::kFirstMasterSap, 20, {0x05, 0x07}));
  bus.Request(To(3, 0x31, 0x32, kW));
  bus.TakeIndications(kPc);
  bus.CloseConnections(2);
  bus.CloseConnections(3);
  const auto ind = bus.TakeIndications(kPc);
  ASSERT_EQ(ind.size(), 1u);
  EXPECT_EQ(ind[0].data, Bytes{0x80});
  EXPECT_EQ(bus.Request(To(3, 0x33, 0x32, {0x48})).data, Bytes{0xD7});
}

TEST_F(SimBusTest, AnswersWholeMessagesOfAnActiveConnection) {
  // No connection exists yet, so there is no answer. The message is not counted either:
  // Messages(2) below is 1 after two calls.
  EXPECT_TRUE(bus.AnswerMessage(To(2, 0, 20, kSetup)).empty());
  bus.Request(To(2, 0, 20, kCR));
  bus.Request(To(2, plc::kFirstMasterSap, 20, {0x05, 0x07}));
  EXPECT_EQ(bus.AnswerMessage(To(2, plc::kFirstMasterSap, 20, kSetup)),
            std::vector<Bytes>{kSetupAnswer});
  EXPECT_EQ(bus.Messages(2), 1);
}

// One PLC on ISO-on-TCP and on the bus: what is set through the TCP side is
// read over the bus.
TEST(OnePlcTwoWays, TcpStandinAndBusStationShareTheResponder) {
  auto responder = std::make_shared<plc::S7Responder>();
  plc::PlcStandin tcp({}, responder);
  EXPECT_EQ(tcp.Responder(), responder);
  tcp.SetArea(plc::kAreaDataBlock, 1, Bytes(8, 0x77));
  plc::SimBus bus;
  StationOptions ppi;
  ppi.kind = StationKind::kPpi;
  bus.AddS7Station(2, responder, ppi);
  // A PPI station takes a message first and gives the answer at the next poll, hence the two
  // requests. The read covers the whole of the 8 byte data block.
  bus.Request(To(2, 0x40, 0x40, ReadDb1(8)));
  EXPECT_EQ(bus.Request(To(2, 0x40, 0x40, {})).data, ReadDb1Answer(8, 0x77));
}

}  // namespace
