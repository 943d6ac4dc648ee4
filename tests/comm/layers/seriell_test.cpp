// The 3964R layer between a recording layer above and a fake serial port
// below, on a manual clock: byte-stream tables of what goes out on the line
// and what goes up for each input (sends, received bytes, ticks), the
// bit-rate search and detection, and the limits of the buffers.
#include "comm/layers/seriell.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "params/layer_para_record.h"
#include "tests/support/fake_layer.h"
#include "tests/support/fake_v24.h"
#include "tests/support/layer_bytes.h"
#include "tests/support/manual_clock.h"

namespace {

using namespace comm;
using testkit::Bytes;

constexpr std::int32_t kDev = 11;
// Control characters of the 3964R line protocol. STX asks to send, DLE agrees to it or confirms,
// NAK refuses, and DLE ETX ends a block. A DLE inside the data is doubled so that it can't be
// taken for the start of that end mark.
constexpr std::uint8_t STX = 0x02, ETX = 0x03, DLE = 0x10, NAK = 0x15;

// The layer above: every event with its bytes.
class Recorder : public CallBackBase {
 public:
  // The length is kept as it came, apart from the bytes, because a failed send reports its reason
  // there without any data: kSendRefused when the layer was busy, 0 when the block was too long.
  struct Ev {
    std::int32_t event;
    Bytes data;
    std::int32_t length;
  };
  trl::Result CallBack(std::int32_t, std::int32_t event, void* data,
                       std::int32_t length) override {
    const auto* p = static_cast<const std::uint8_t*>(data);
    // The bytes are copied during the call, so later checks don't depend on the layer's buffer. A
    // null pointer or a length of zero or less is recorded as an empty block.
    events.push_back({event, p != nullptr && length > 0 ? Bytes(p, p + length) : Bytes{}, length});
    // The event is recorded before the hook runs. A hook may send from here and so bring about
    // further events, and those must come after this one in the list.
    if (onEvent) onEvent(event);
    return 0;
  }
  // Gives the codes that came up since the last call by moving a mark forward. The events
  // themselves stay in the list, so a test can still look at events.back() after taking the codes.
  std::vector<std::int32_t> Take() {
    std::vector<std::int32_t> codes;
    for (std::size_t i = taken; i < events.size(); ++i) codes.push_back(events[i].event);
    taken = events.size();
    return codes;
  }
  std::vector<Ev> events;
  std::size_t taken = 0;
  std::function<void(std::int32_t)> onEvent;
};

// The defaults describe a fixed 38400 baud line with a check character and low priority. In a
// collision of two STX, priority 0 answers the partner with DLE, receives its block and sends its
// own afterwards; priority 1 goes on waiting for the partner's DLE. Procedure 1 leaves out the
// check character, and procedure 2 neither sends nor answers.
SeriellParaEntry Entry(std::int32_t start = 38400, std::int32_t lowest = 38400,
                       std::uint32_t autoRate = 0, std::uint32_t priority = 0,
                       std::uint32_t procedure = 0) {
  // The braces zero the fields not set below, such as flags and lineHandlingOff, which single
  // tests then switch on.
  SeriellParaEntry e{};
  e.startRate = start;
  e.lowestRate = lowest;
  e.autoRate = autoRate;
  e.priority = priority;
  e.currentRate = start;
  e.procedure = procedure;
  return e;
}

class SeriellTest : public ::testing::Test {
 protected:
  // Links the layer between port and recorder by hand and hands it the parameters before Connect,
  // since the rates and the procedure it works with come from them. A test must call this first:
  // layer_ and port_ are null until then.
  void Build(const SeriellParaEntry& e) {
    layer_ = std::make_unique<Seriell>(kDev);
    port_ = new testkit::FakeV24(kDev);
    layer_->pDown = port_;
    port_->pUp = layer_.get();
    layer_->pUp = &up_;
    params::LayerParaList list;
    auto entry = list.AddRecord(params::kParaIdSeriell, Seriell::kEntrySize, 1);
    // The entry travels as raw bytes inside a parameter record, so SeriellParaEntry must not be
    // larger than the kEntrySize bytes reserved for it.
    std::memcpy(entry.data(), &e, sizeof e);
    layer_->SetParas(list.data(), list.length());
    ASSERT_EQ(layer_->Connect(0), 0);
  }
  // Plays the port's part: the bytes go up as one finished read. The copy is there because
  // CallBack takes a pointer to non-const data. Several calls in a row show whether the layer
  // keeps its place in a block between reads.
  void Feed(const Bytes& b) {
    Bytes copy = b;
    layer_->CallBack(0, eReadOK, copy.data(), static_cast<std::int32_t>(copy.size()));
  }
  // Send is expected to return 0 even for a block it refuses; the refusal comes up as eWriteError.
  // Many callers pass a temporary that is gone when this returns, while the data goes out only
  // after the partner's DLE, so the layer has to keep its own copy.
  void SendBlock(const Bytes& b) {
    const SendPiece piece{static_cast<std::int32_t>(b.size()), b.data()};
    EXPECT_EQ(layer_->Send(0, &piece, 1, 0), 0);
  }
  // The clock moves first so that the layer sees the new time in this tick. Time stands still
  // otherwise, and one call gives the layer one tick however far it jumps, so each expected repeat
  // needs a call of its own.
  void Tick(std::uint32_t ms) {
    clock_.AdvanceMs(ms);
    layer_->Tick(false);
  }

  // The order of the members matters: they are destroyed from the last to the first, so the layer
  // goes while the recorder, the clock and the device table still exist.
  testkit::DeviceTableScope table_;
  testkit::ManualClock clock_;
  Recorder up_;
  std::unique_ptr<Seriell> layer_;
  testkit::FakeV24* port_ = nullptr;
};

// --- Byte-stream tables -------------------------------------------------------

enum class Op { kSend, kFeed, kTick };
// One input and its full effect. Empty out or events are checked too: they mean that the line
// stays silent or that nothing goes up.
struct Step {
  Op op;
  Bytes bytes;        // sent block or received bytes
  std::uint32_t ms;   // for kTick
  Bytes out;          // what goes out on the line during the step
  std::vector<std::int32_t> events;  // what goes up during the step
};
// The steps run in order on one layer, so each starts from the state the one before left.
struct Script {
  const char* name;
  SeriellParaEntry entry;
  std::vector<Step> steps;
};

// A failing row shows by its name.
void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

Step S(Bytes b, Bytes out, std::vector<std::int32_t> ev = {}) {
  return {Op::kSend, std::move(b), 0, std::move(out), std::move(ev)};
}
Step F(Bytes b, Bytes out, std::vector<std::int32_t> ev = {}) {
  return {Op::kFeed, std::move(b), 0, std::move(out), std::move(ev)};
}
Step T(std::uint32_t ms, Bytes out, std::vector<std::int32_t> ev = {}) {
  return {Op::kTick, {}, ms, std::move(out), std::move(ev)};
}

Bytes Repeat(std::uint8_t b, std::size_t n) { return Bytes(n, b); }

// The check character is the XOR of the bytes after STX up to and including DLE ETX. DLE ^ ETX is
// 0x13, so the block 0x41 ends in 0x52. A doubled DLE cancels itself out, so 41 10 10 42 10 03
// gives 0x41 ^ 0x42 ^ 0x13 = 0x10. That equals DLE, yet as a check character it is sent once and
// must not be read as a control character.
const std::vector<Script>& Scripts() {
  // The waits are tested close to their limits. A gap inside a block is accepted at 500 ms and
  // fails at 501; the final DLE may be missing for 4004 ms and fails at 4005. An STX goes out six
  // times in all, whether NAK or silence follows, before NAK and eWriteError end the attempt. A
  // received block refused with NAK raises no event, while a character time-out raises eReadError
  // and sends nothing.
  static const std::vector<Script> scripts = {
      {"SendDoublesDleAndChecksItAsZero", Entry(),
       {S({0x41, DLE, 0x42}, {STX}),
        F({DLE}, {0x41, DLE, DLE, 0x42, DLE, ETX, 0x41 ^ 0x42 ^ 0x13}),
        F({DLE}, {}, {eWriteOK})}},
      {"ReceiveUndoublesDle", Entry(),
       {F({STX}, {DLE}),
        F({0x41, DLE, DLE, 0x42, DLE, ETX, 0x41 ^ 0x42 ^ 0x13}, {DLE}, {eReadOK})}},
      {"ReceiveSplitAcrossReads", Entry(),
       {F({STX}, {DLE}), F({0x41}, {}), F({DLE}, {}), F({ETX}, {}),
        F({0x41 ^ 0x13}, {DLE}, {eReadOK})}},
      {"DoubleStxSkipped", Entry(),
       {F({STX}, {DLE}), F({STX, 0x41, DLE, ETX, 0x41 ^ 0x13}, {DLE}, {eReadOK})}},
      {"Procedure3964AnswersWithoutBlockCheck", Entry(38400, 38400, 0, 0, 1),
       {F({STX}, {DLE}), F({0x41, DLE, ETX}, {DLE}, {eReadOK}), S({0x55}, {STX}),
        F({DLE}, {0x55, DLE, ETX}), F({DLE}, {}, {eWriteOK})}},
      {"CollisionHighPriorityKeepsWaiting", Entry(38400, 38400, 0, 1),
       {S({0x55}, {STX}), F({STX}, {}), F({DLE}, {0x55, DLE, ETX, 0x55 ^ 0x13}),
        F({DLE}, {}, {eWriteOK})}},
      {"CollisionLowPriorityReceivesFirst", Entry(),
       {S({0x55}, {STX}), F({STX}, {DLE}),
        F({0x66, DLE, ETX, 0x66 ^ 0x13}, {DLE, STX}, {eReadOK}),
        F({DLE}, {0x55, DLE, ETX, 0x55 ^ 0x13}), F({DLE}, {}, {eWriteOK})}},
      {"NakSixTimesFails", Entry(),
       {S({0x01}, {STX}), F({NAK}, {STX}), F({NAK}, {STX}), F({NAK}, {STX}), F({NAK}, {STX}),
        F({NAK}, {STX}), F({NAK}, {NAK}, {eWriteError})}},
      {"NakAfterFrameRepeatsWholeBlock", Entry(),
       {S({0x01}, {STX}), F({DLE}, {0x01, DLE, ETX, 0x01 ^ 0x13}), F({NAK}, {STX}),
        F({DLE}, {0x01, DLE, ETX, 0x01 ^ 0x13}), F({DLE}, {}, {eWriteOK})}},
      {"SecondSendRefusedFirstGoesOn", Entry(),
       {S({0x01}, {STX}), S({0x02}, {}, {eWriteError}), F({DLE}, {0x01, DLE, ETX, 0x01 ^ 0x13}),
        F({DLE}, {}, {eWriteOK})}},
      {"NoAnswerToStxRepeatsThenFails", Entry(),
       {S({0x01}, {STX}), T(4001, {STX}), T(4001, {STX}), T(4001, {STX}), T(4001, {STX}),
        T(4001, {STX}), T(4001, {NAK}, {eWriteError})}},
      {"NoFinalDleFails", Entry(),
       {S({0x01}, {STX}), F({DLE}, {0x01, DLE, ETX, 0x01 ^ 0x13}), T(4004, {}),
        T(1, {}, {eWriteError})}},
      {"CharacterTimeoutInsideBlock", Entry(),
       {F({STX}, {DLE}), F({0x41}, {}), T(500, {}), T(1, {}, {eReadError})}},
      {"WrongChecksumNakAndRestDropped", Entry(),
       {F({STX}, {DLE}), F({0x41, DLE, ETX, 0x00, STX}, {NAK}), F({STX}, {DLE})}},
      {"WrongCharacterAfterDleNak", Entry(),
       {F({STX}, {DLE}), F({0x41, DLE, 0x42, STX}, {NAK})}},
      {"OwnBlockFollowsRefusedPartnerBlock", Entry(),
       {S({0x55}, {STX}), F({STX}, {DLE}), F({0x66, DLE, ETX, 0x00}, {NAK, STX}),
        F({DLE}, {0x55, DLE, ETX, 0x55 ^ 0x13})}},
      {"ReceivedBlockAbove4096Refused", Entry(),
       {F({STX}, {DLE}), F(Repeat(0x41, 4096), {}), F({0x42}, {NAK})}},
      {"ProcedureTwoDoesNothing", Entry(38400, 38400, 0, 0, 2),
       {S({0x01}, {}), F({STX}, {})}},
      // The search from 38400 down to the lowest rate of 9600.
      {"SearchStepsDownThenFails", Entry(38400, 9600, 1),
       {S({0x01}, {STX}), T(501, {STX}), T(501, {STX}), T(501, {}, {eWriteError})}},
      {"SearchAnsweredAtLowerRate", Entry(38400, 9600, 1),
       {S({0x01}, {STX}), T(501, {STX}), F({DLE}, {0x01, DLE, ETX, 0x01 ^ 0x13}),
        F({DLE}, {}, {eWriteOK})}},
      // A character at a foreign rate: NAK after 500 ms, and a block asked
      // for meanwhile goes out afterwards.
      {"DelayBeforeNakThenPendingSendGoesOut", Entry(19200, 9600, 1),
       {F({0x55}, {}), S({0x01}, {}), T(501, {NAK, STX}),
        F({DLE}, {0x01, DLE, ETX, 0x01 ^ 0x13}), F({DLE}, {}, {eWriteOK})}},
  };
  return scripts;
}

class SeriellScript : public SeriellTest, public ::testing::WithParamInterface<Script> {};

// Line and events are compared after each step, so a byte or event that comes too early fails at
// its own step and can't make up for one missing later.
TEST_P(SeriellScript, LineAndEventsFollowTheTable) {
  const Script& script = GetParam();
  Build(script.entry);
  for (std::size_t i = 0; i < script.steps.size(); ++i) {
    const Step& step = script.steps[i];
    switch (step.op) {
      case Op::kSend: SendBlock(step.bytes); break;
      case Op::kFeed: Feed(step.bytes); break;
      case Op::kTick: Tick(step.ms); break;
    }
    EXPECT_EQ(port_->TakeBytes(), step.out) << "step " << i;
    EXPECT_EQ(up_.Take(), step.events) << "step " << i;
  }
}

// The script's name becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Tables, SeriellScript, ::testing::ValuesIn(Scripts()),
                         [](const auto& p) { return std::string(p.param.name); });

// --- Data, rates and limits ---------------------------------------------------

TEST_F(SeriellTest, DeliversTheUndoubledBlockAndConfirmsTheSentOne) {
  Build(Entry());
  // The whole frame arrives in one read, with no pause for the layer's DLE after STX. What goes up
  // is the bare data: one DLE instead of two, and neither the end mark nor the check character.
  Feed({STX, 0x41, DLE, DLE, 0x42, DLE, ETX, 0x41 ^ 0x42 ^ 0x13});
  ASSERT_EQ(up_.events.size(), 1u);
  EXPECT_EQ(up_.events[0].data, (Bytes{0x41, DLE, 0x42}));
  SendBlock({0x07, 0x08});
  // The first DLE answers STX and releases the block, the second confirms it. Only then does
  // eWriteOK come up, with the sent bytes.
  Feed({DLE});
  Feed({DLE});
  ASSERT_EQ(up_.events.size(), 2u);
  EXPECT_EQ(up_.events[1].event, eWriteOK);
  EXPECT_EQ(up_.events[1].data, (Bytes{0x07, 0x08}));
}

TEST_F(SeriellTest, SearchSetsEachLowerRateOnThePort) {
  Build(Entry(38400, 9600, 1));
  SendBlock({0x01});
  // Each tick just past 500 ms without an answer moves the search one rate down: 38400 to 19200,
  // then to 9600. The start rate isn't in the port's list, as it was no change. A third such tick
  // would end the send with eWriteError.
  Tick(501);
  Tick(501);
  EXPECT_EQ(port_->Rates(), (std::vector<std::int32_t>{19200, 9600}));
  EXPECT_EQ(layer_->Read().currentRate, 9600);
}

TEST_F(SeriellTest, SearchIsOffWhenStartAndLowestRateAreEqual) {
  Build(Entry(19200, 19200, 1));
  EXPECT_FALSE(layer_->Read().searching);
  // The layer clears autoRate in its own copy of the entry, so a reader of the snapshot sees the
  // setting in force and not the one asked for.
  EXPECT_EQ(layer_->Read().entry.autoRate, 0u);
}

TEST_F(SeriellTest, FlagBitMakesThePriorityHigh) {
  SeriellParaEntry e = Entry();
  // The priority field is still 0 here, so the 1 read back can come only from the flag.
  e.flags = Seriell::kFlagHighPriority;
  Build(e);
  EXPECT_EQ(layer_->Read().entry.priority, 1u);
}

// Detection: the character seen at the current rate, the rate the port
// takes, and whether the layer answers it as the partner's STX.
struct DetectRow {
  std::int32_t current;
  std::uint8_t byte;
  std::int32_t portRate;  // 0: unchanged
  // True if the character counts as the partner's STX: the layer answers DLE and the search is
  // over.
  bool start;
  std::int32_t state;
};

class SeriellDetect : public SeriellTest, public ::testing::WithParamInterface<DetectRow> {};

TEST_P(SeriellDetect, SetsTheDerivedRate) {
  const DetectRow& row = GetParam();
  // The lowest rate must differ from the current one, or the search would be off and nothing would
  // be detected. That is why the 9600 rows use 4800.
  Build(Entry(row.current, row.current == 9600 ? 4800 : 9600, 1));
  Feed({row.byte});
  const auto snap = layer_->Read();
  EXPECT_EQ(snap.state, row.state);
  if (row.portRate == 0) {
    EXPECT_TRUE(port_->Rates().empty());
    EXPECT_EQ(snap.currentRate, row.current);
  } else {
    EXPECT_EQ(port_->Rates(), std::vector<std::int32_t>{row.portRate});
    EXPECT_EQ(snap.currentRate, row.portRate);
  }
  EXPECT_EQ(port_->TakeBytes(), row.start ? Bytes{DLE} : Bytes{});
  // A character not taken as STX has the port purged once and leaves the search on. After a
  // recognised STX nothing is purged, and the block can follow.
  EXPECT_EQ(port_->Purges(), row.start ? 0 : 1);
  EXPECT_EQ(snap.searching, !row.start);
}

// The 0x55 rows show a character that gives no STX. At 9600, 57600 and 115200 the port goes to
// 38400 and the layer is idle again; at 19200 and 38400 the rate stays and the layer waits before
// its NAK.
INSTANTIATE_TEST_SUITE_P(
    Rows, SeriellDetect,
    ::testing::Values(DetectRow{9600, 0xF0, 19200, true, ePS_DLE1Send},
                      DetectRow{9600, 0x55, 38400, false, ePS_Idle},
                      DetectRow{19200, 0xFE, 115200, true, ePS_DLE1Send},
                      DetectRow{19200, 0xFC, 57600, true, ePS_DLE1Send},
                      DetectRow{19200, 0xF0, 38400, true, ePS_DLE1Send},
                      DetectRow{19200, 0x18, 9600, true, ePS_DLE1Send},
                      DetectRow{19200, 0x55, 0, false, ePS_DelayBeforeNAK},
                      DetectRow{38400, 0xFC, 115200, true, ePS_DLE1Send},
                      DetectRow{38400, 0xC1, 57600, true, ePS_DLE1Send},
                      DetectRow{38400, 0x18, 19200, true, ePS_DLE1Send},
                      DetectRow{38400, 0x80, 9600, true, ePS_DLE1Send},
                      DetectRow{38400, 0x55, 0, false, ePS_DelayBeforeNAK},
                      DetectRow{57600, 0xF0, 115200, true, ePS_DLE1Send},
                      DetectRow{57600, 0x04, 38400, true, ePS_DLE1Send},
                      DetectRow{57600, 0xE0, 19200, true, ePS_DLE1Send},
                      DetectRow{57600, 0x55, 38400, false, ePS_Idle},
                      DetectRow{115200, 0x18, 57600, true, ePS_DLE1Send},
                      DetectRow{115200, 0xE0, 38400, true, ePS_DLE1Send},
                      DetectRow{115200, 0x55, 38400, false, ePS_Idle}));

TEST_F(SeriellTest, RefusesABlockWhoseStuffedFrameExceedsTheBlockSize) {
  Build(Entry());
  SendBlock(Repeat(DLE, 2047));  // 4094 + DLE ETX BCC = 4097
  EXPECT_EQ(up_.Take(), std::vector<std::int32_t>{eWriteError});
  EXPECT_TRUE(port_->TakeBytes().empty());
  // The refusal must leave no request behind, or the shorter block sent next would be turned away
  // as busy.
  EXPECT_FALSE(layer_->Read().sendReq);
  SendBlock(Repeat(DLE, 2046));  // 4095: fits
  EXPECT_EQ(port_->TakeBytes(), Bytes{STX});
  Feed({DLE});
  // STX went out before and doesn't count towards the block size: the 4095 bytes are 2046 doubled
  // DLE, the end mark and the check character.
  const Bytes frame = port_->TakeBytes();
  EXPECT_EQ(frame.size(), 4095u);
}

// The layer above can tell a block refused because one is still under way
// (offer it again later) from a block that failed.
TEST_F(SeriellTest, ABlockRefusedWhileBusySaysSo) {
  Build(Entry());
  SendBlock({0x01});
  EXPECT_EQ(port_->TakeBytes(), Bytes{STX});
  SendBlock({0x02});
  ASSERT_EQ(up_.Take(), std::vector<std::int32_t>{eWriteError});
  EXPECT_EQ(up_.events.back().length, Seriell::kSendRefused);
  EXPECT_TRUE(up_.events.back().data.empty());
  Feed({DLE});
  Feed({DLE});
  ASSERT_EQ(up_.Take(), std::vector<std::int32_t>{eWriteOK});
  // The bytes of the first block come back, so the refused second one has not overwritten them.
  EXPECT_EQ(up_.events.back().data, Bytes{0x01});
  // A block too long for the line fails as such.
  SendBlock(Repeat(DLE, 2047));
  ASSERT_EQ(up_.Take(), std::vector<std::int32_t>{eWriteError});
  EXPECT_EQ(up_.events.back().length, 0);
}

TEST_F(SeriellTest, RefusesPiecesAboveTheBlockSize) {
  Build(Entry());
  // Each piece fits alone, but together they make 4200 bytes, above 4096. The limit has to hold
  // for the sum.
  const Bytes a(3000, 0x41), b(1200, 0x42);
  const SendPiece pieces[] = {{3000, a.data()}, {1200, b.data()}};
  layer_->Send(0, pieces, 2, 0);
  EXPECT_EQ(up_.Take(), std::vector<std::int32_t>{eWriteError});
}

TEST_F(SeriellTest, EveryBlockSentInsideADeliveryIsStillAnswered) {
  // The layer above sends its next block from inside the delivery of the
  // received one, as PCA does; it must start once and end in one event.
  Build(Entry());
  up_.onEvent = [&](std::int32_t event) {
    // Sending on eReadOK alone keeps this finite: a send on eWriteOK as well would start a new
    // block after each confirmed one.
    if (event == eReadOK) SendBlock({0x77});
  };
  Feed({STX});
  Feed({0x41, DLE, ETX, 0x41 ^ 0x13});
  // The first DLE answers STX, the second confirms the block. The new STX must follow that
  // confirmation although the send was asked for inside the callback; ahead of it, the partner
  // would see an STX in place of its answer.
  EXPECT_EQ(port_->TakeBytes(), (Bytes{DLE, DLE, STX}));
  up_.onEvent = nullptr;
  Feed({DLE});
  Feed({DLE});
  EXPECT_EQ(up_.Take(), (std::vector<std::int32_t>{eReadOK, eWriteOK}));
}

TEST_F(SeriellTest, DialStateFollowsLineHandling) {
  SeriellParaEntry e = Entry();
  e.lineHandlingOff = 1;
  Build(e);
  EXPECT_EQ(layer_->DialUp(), 0);
  EXPECT_EQ(layer_->Read().dialState, 1);
  // HangUp reports success here though the dial state stays at 1, so its result alone doesn't tell
  // whether the line was dropped.
  EXPECT_EQ(layer_->HangUp(), 0);
  EXPECT_EQ(layer_->Read().dialState, 1);  // line handling off: not passed down
}

}  // namespace
