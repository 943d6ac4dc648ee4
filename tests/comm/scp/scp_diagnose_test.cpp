// The diagnosis collection against a scripted SCP peer: what each level
// fills, failed sends and receives reported as failures, PLC lengths that
// point outside the answer, and a peer that never sends our answer.
#include "comm/scp/scp_diagnose.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "comm/scp/scp_errors.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs the diagnosis collection against an in-memory peer and checks the block it fills. GetInfo
// gets its calls from FakeCalls, whose lambdas reach the current test's Peer through g_Peer. A
// successful send builds the answer at once and queues it, and a receive takes the oldest one. The
// peer remembers the station last connected and the reference and type of the last PDU sent, so a
// later receive request is answered to match. Counters and failure switches in the peer let each
// test spoil one step and check what remains.
std::uint16_t LE16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
void PutLE16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// A peer with a bus: station 2 active (the own station), 5 active, 9
// passive. Each request is answered in place; hooks spoil answers.
struct Peer {
  int sends = 0;
  int receives = 0;
  int opens = 0;
  int closes = 0;
  // Compared with the counter before it is incremented, so 0 fails the first send and -1 fails
  // none.
  std::int32_t failSendAt = -1;  // n-th send fails
  std::int32_t failReceiveAt = -1;
  std::int32_t err = 0;
  std::deque<Bytes> answers;
  std::function<void(Bytes&)> spoilPdu;  // applied to every PDU answer
  bool passiveHasNoSzl = true;
  bool foreignReferencesOnly = false;
  std::uint16_t station = 0;

  Bytes Answer(const std::uint8_t* req, std::uint16_t len) {
    Bytes a(req, req + len);
    const std::uint8_t sub = req[12];
    const std::uint8_t op = req[13];
    // Cutting to 80 bytes keeps the request's header and drops its payload. The answer's own data
    // then starts at offset 80, with the response at 14 and the data length at 16.
    auto setData = [&](const Bytes& data, std::uint16_t response) {
      a.resize(80);
      a.insert(a.end(), data.begin(), data.end());
      PutLE16(&a[14], response);
      PutLE16(&a[16], static_cast<std::uint16_t>(data.size()));
    };
    // A service other than 11 or 26 gets its request back unchanged.
    if (sub == 0x22) {
      const std::uint16_t service = LE16(&req[38]);
      if (service == 11) {
        Bytes bus(31, 0);
        bus[1] = 2;  // own station
        bus[2] = 0x55;
        setData(bus, 0);
      } else if (service == 26) {
        Bytes life(127, 0x10);
        life[5] = 0x30;
        life[9] = 0x00;
        setData(life, 0);
      }
      return a;
    }
    switch (op) {
      case 0:
        PutLE16(&a[34], 1);
        setData({}, 1);
        return a;
      case 1:
        // Kept for the later receives, because the texts and the refused list depend on which
        // station is connected.
        station = req[80 + 9];
        setData({}, 1);
        return a;
      case 6: {
        lastRef = LE16(&req[80 + 4]);
        lastPduType = req[81];
        setData({}, 1);
        return a;
      }
      case 7: {
        Bytes pdu = {0x32, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        // Adding 100 makes the reference differ from the request's, so the answer cannot be paired
        // with it.
        PutLE16(&pdu[4], foreignReferencesOnly ? static_cast<std::uint16_t>(lastRef + 100)
                                               : lastRef);
        Bytes param = {0x00, 0x01};
        Bytes data;
        // The reference selects the content: 1 is the order number list, 2 the area read, and
        // others get parameters without data.
        if (lastRef == 1) {  // SZL 0x0111
          if (station == 9 && passiveHasNoSzl) {
            data = {0x0A, 0x00, 0x00, 0x00};
          } else {
            data = {0xFF, 0x09, 0x00, 0x20, 0x01, 0x11, 0x00, 0x01, 0x00, 0x1C, 0x00, 0x01,
                    0x00, 0x01};
            // The prefix has 18 characters and the station digit makes 19, so station 5's text
            // ends in one padding space.
            std::string order = "6ES7 315-2EH14-0AB" + std::to_string(station);
            order.resize(20, ' ');
            data.insert(data.end(), order.begin(), order.end());
          }
        } else if (lastRef == 2) {  // area read
          // The length counts bits: 0x80 is 128, the 16 bytes of text that follow.
          data = {0xFF, 0x04, 0x00, 0x80};
          std::string text = "AREA-TEXT-ST" + std::to_string(station);
          text.resize(16, '.');
          data.insert(data.end(), text.begin(), text.end());
        }
        pdu[6] = 0;
        pdu[7] = static_cast<std::uint8_t>(param.size());
        pdu[8] = static_cast<std::uint8_t>(data.size() >> 8);
        pdu[9] = static_cast<std::uint8_t>(data.size());
        // Ack-data answers (type 3) carry two error bytes in their header.
        pdu.resize(lastPduType == 1 ? 12 : 10);
        pdu[1] = lastPduType == 1 ? 3 : 7;
        pdu.insert(pdu.end(), param.begin(), param.end());
        pdu.insert(pdu.end(), data.begin(), data.end());
        // Runs after the lengths are written, so a spoiler can make them disagree with the bytes
        // present.
        if (spoilPdu) spoilPdu(pdu);
        setData(pdu, 3);
        return a;
      }
      case 12:
        setData({}, 1);
        return a;
      default:
        setData({}, 0x21);
        return a;
    }
  }
  std::uint16_t lastRef = 0;
  std::uint8_t lastPduType = 0;
};
Peer* g_Peer = nullptr;

// g_Peer must be set before any of these calls is used.
scp::ScpCalls FakeCalls() {
  scp::ScpCalls c{};
  c.open = [](const char* name) -> std::int32_t {
    ++g_Peer->opens;
    if (std::strcmp(name, "missing") == 0) {
      g_Peer->err = scp::kScpErrNoRecord;
      return -1;
    }
    return 3;
  };
  c.send = [](std::int32_t, std::uint16_t len, const void* block) -> std::int32_t {
    if (g_Peer->sends++ == g_Peer->failSendAt) {
      g_Peer->err = scp::kScpErrRefused;
      return -1;
    }
    g_Peer->answers.push_back(g_Peer->Answer(static_cast<const std::uint8_t*>(block), len));
    return 0;
  };
  c.receive = [](std::int32_t, std::uint16_t, std::uint16_t* len, std::uint16_t size,
                 void* buffer) -> std::int32_t {
    // The answer is lost with the failure, and one must be queued here. The length is still set to
    // 80, so a caller that looks only at the length would take the failure for an answer.
    if (g_Peer->receives++ == g_Peer->failReceiveAt) {
      g_Peer->answers.pop_front();
      g_Peer->err = scp::kScpErrNoAnswerReady;
      *len = 80;
      return -1;
    }
    // An empty queue is a success with length 0, not an error.
    if (g_Peer->answers.empty()) {
      *len = 0;
      return 0;
    }
    Bytes a = std::move(g_Peer->answers.front());
    g_Peer->answers.pop_front();
    const std::size_t n = std::min<std::size_t>(a.size(), size);
    std::memcpy(buffer, a.data(), n);
    *len = static_cast<std::uint16_t>(n);
    return 0;
  };
  c.close = [](std::int32_t) -> std::int32_t {
    ++g_Peer->closes;
    return 0;
  };
  c.getErrno = [] { return g_Peer->err; };
  c.stationTimeout = []() -> std::uint16_t { return 1; };
  // Waits return at once, so retries cost the tests no time.
  c.sleepMs = [](std::uint32_t) {};
  return c;
}

class ScpDiagnoseTest : public ::testing::Test {
 protected:
  void SetUp() override { g_Peer = &peer_; }
  void TearDown() override { g_Peer = nullptr; }
  std::int32_t Run(std::int32_t level, const char* own = "ENGINEERING") {
    return scp::GetInfo(FakeCalls(), "PLC", own, level, info_.data());
  }
  std::string Text(std::size_t station) const {
    return reinterpret_cast<const char*>(&info_[scp::kInfoTextsOffset + station * 32]);
  }
  Peer peer_;
  // Filled with 0xEE, a value the tests never expect, so bytes that GetInfo leaves unwritten show
  // up.
  std::vector<std::uint8_t> info_ = std::vector<std::uint8_t>(scp::kInfoBlockSize, 0xEE);
};

TEST_F(ScpDiagnoseTest, LevelsFillPresetsBusParametersLifeListAndTexts) {
  EXPECT_EQ(Run(-1), 0);
  EXPECT_EQ(peer_.opens, 1);
  EXPECT_EQ(peer_.closes, 1);
  EXPECT_EQ(peer_.sends, 0);
  for (std::size_t i = 0; i < 128; ++i) ASSERT_EQ(info_[i], 0x10);
  for (std::size_t i = 128; i < scp::kInfoBlockSize; ++i) ASSERT_EQ(info_[i], 0);

  EXPECT_EQ(Run(1), 0);
  EXPECT_EQ(info_[129], 2);
  EXPECT_EQ(info_[130], 0x55);
  EXPECT_EQ(info_[5], 0x30);
  EXPECT_EQ(info_[9], 0x00);
  EXPECT_EQ(info_[127], 0x10);
  EXPECT_EQ(Text(5), "");

  EXPECT_EQ(Run(2, "A very long own text of more than thirty-one characters"), 0);
  // The peer's life list gives station 2 as 0x10, so this 0x30 comes from the collection itself.
  EXPECT_EQ(info_[2], 0x30);  // the own station
  // 31 characters and the terminator fill the 32-byte entry; a longer copy would run into station
  // 3's text, checked empty below.
  EXPECT_EQ(Text(2), std::string("A very long own text of more than").substr(0, 31));
  EXPECT_EQ(Text(5), "6ES7 315-2EH14-0AB5 ");
  // A passive station without the list gets the 16 bytes of the area read.
  EXPECT_EQ(Text(9), "AREA-TEXT-ST9...");
  EXPECT_EQ(Text(3), "");
}

TEST_F(ScpDiagnoseTest, FailedSendOrReceiveIsReportedNotTakenForSuccess) {
  peer_.failSendAt = 0;  // bus parameters
  EXPECT_EQ(Run(2), scp::kScpErrRefused);
  EXPECT_EQ(peer_.closes, 1);

  // Assigning in place keeps the address that g_Peer holds.
  peer_ = Peer{};
  peer_.failReceiveAt = 1;  // life list
  EXPECT_EQ(Run(2), scp::kScpErrNoAnswerReady);
  EXPECT_EQ(info_[5], 0x10);  // nothing of the failed step
  // The bus parameters came with the first receive and stay in the block although the next step
  // failed.
  EXPECT_EQ(info_[129], 2);
  EXPECT_EQ(peer_.closes, 1);
}

TEST_F(ScpDiagnoseTest, OpenFailureReturnsTheErrorNumberWithOnlyThePresets) {
  EXPECT_EQ(scp::GetInfo(FakeCalls(), "missing", "x", 2, info_.data()), scp::kScpErrNoRecord);
  EXPECT_EQ(peer_.closes, 0);
  // The presets are there even though the open failed.
  EXPECT_EQ(info_[0], 0x10);
  EXPECT_EQ(info_[129], 0);
}

TEST_F(ScpDiagnoseTest, PlcLengthsPointingOutsideTheAnswerCopyNothing) {
  // In the second case a 10-byte header and 48 parameter bytes put the data at 58, while the whole
  // order number answer has 46 bytes.
  const std::function<void(Bytes&)> spoilers[] = {
      [](Bytes& p) { p[6] = 0xFF; p[7] = 0xF0; },  // parameter length far beyond
      [](Bytes& p) { p[7] = 0x30; },               // order number would end past the data
      [](Bytes& p) { p.resize(8); },               // not even a PDU header
  };
  for (const auto& spoil : spoilers) {
    peer_ = Peer{};
    peer_.spoilPdu = spoil;
    // A spoiled station answer only leaves its text empty; the collection as a whole still
    // succeeds.
    EXPECT_EQ(Run(2), 0);
    EXPECT_EQ(Text(5), "");
    EXPECT_EQ(Text(9), "");
  }
}

TEST_F(ScpDiagnoseTest, AnswersWithOtherReferencesAreReadOnlyABoundedNumberOfTimes) {
  peer_.foreignReferencesOnly = true;
  EXPECT_EQ(Run(2), 0);
  EXPECT_EQ(Text(5), "");
  // Per station: open, connect, one data send and the bounded receives of
  // the set-up exchange, close.
  const int perStation = 1 + 1 + 1 + (scp::kMaxForeignAnswers + 1) + 1;
  // The leading 2 are the bus parameters and the life list; the factor 2 stands for stations 5 and
  // 9, as the own station 2 is not connected to. With a bound of k the total is 2k + 12.
  EXPECT_EQ(peer_.sends, 2 + 2 * perStation);
}

}  // namespace
