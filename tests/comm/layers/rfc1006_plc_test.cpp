// RFC1006 over TCPIP against the stand-in PLC on loopback: the connection
// for the PLC's rack and slot is confirmed and another refused, and the S7
// requests of the diagnosis come back with their answers where the diagnosis
// reads them (order number, area bytes), with S7 errors for the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "comm/layers/rfc1006.h"
#include "comm/layers/tcpip.h"
#include "params/layer_para_record.h"
#include "standins/plc/plc_standin.h"
#include "tests/support/fake_layer.h"

using namespace comm;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kDev = 21;
// An upper limit only: the waits end as soon as their condition holds, so a passing run does not
// spend this time.
constexpr auto kWait = std::chrono::seconds(10);

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The S7 connection layer's part in this test: TSAPs for each index, and the
// answers that come up.
class S7Client : public CallBackBase {
 public:
  void SetRemoteTsap(std::int32_t index, Bytes tsap) {
    std::lock_guard<std::mutex> lk(lock_);
    remote_[index] = std::move(tsap);
  }

  // Runs on the layers' worker thread while the test thread waits, so all shared state is touched
  // under lock_. A TSAP request is answered on the spot and leaves no entry in events_; every
  // other call is recorded there.
  trl::Result CallBack(std::int32_t index, std::int32_t event, void* data,
                       std::int32_t length) override {
    std::lock_guard<std::mutex> lk(lock_);
    if (event == eTSAPReq && data != nullptr && length == sizeof(TsapPairBlock)) {
      TsapPairBlock b{};
      b.localTsapLength = 2;
      b.localTsap[0] = 0x01;
      b.localTsap[1] = 0x00;
      // An index without a SetRemoteTsap call gets an empty entry here and so a remote TSAP length
      // of 0.
      const Bytes& remote = remote_[index];
      b.remoteTsapLength = static_cast<std::uint32_t>(remote.size());
      std::copy(remote.begin(), remote.end(), b.remoteTsap);
      std::memcpy(data, &b, sizeof b);
      return 0;
    }
    events_.push_back({index, event});
    if (event == eReadOK) {
      const auto* p = static_cast<const std::uint8_t*>(data);
      answers_.emplace_back(p, p + length);
    }
    changed_.notify_all();
    // For received data the result is the number of bytes taken; the full length says that nothing
    // is left over.
    return event == eReadOK ? static_cast<trl::Result>(length) : 0;
  }

  // Looks through every event recorded so far, so one that came before the call still counts, and
  // so does an old one from an earlier connect on the same index.
  bool WaitFor(std::int32_t event, std::int32_t index) {
    std::unique_lock<std::mutex> lk(lock_);
    return changed_.wait_for(lk, kWait, [&] { return Seen(event, index); });
  }
  // Ends on a close of either kind or on a failed connect, because a refusal may come up as any of
  // these.
  bool WaitForEnd(std::int32_t index) {
    std::unique_lock<std::mutex> lk(lock_);
    return changed_.wait_for(lk, kWait, [&] {
      return Seen(eClosedOK, index) || Seen(eClosedError, index) || Seen(eConnectError, index);
    });
  }
  bool Connected(std::int32_t index) {
    std::lock_guard<std::mutex> lk(lock_);
    return Seen(eConnectOK, index);
  }
  // Waits for the next answer after the n already taken.
  Bytes Answer(std::size_t n) {
    std::unique_lock<std::mutex> lk(lock_);
    if (!changed_.wait_for(lk, kWait, [&] { return answers_.size() > n; })) return {};
    return answers_[n];
  }

 private:
  // The caller must hold lock_. Taking it here would deadlock, as std::mutex is not recursive.
  bool Seen(std::int32_t event, std::int32_t index) const {
    for (const auto& [i, e] : events_)
      if (i == index && e == event) return true;
    return false;
  }
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::int32_t, Bytes> remote_;
  std::vector<std::pair<std::int32_t, std::int32_t>> events_;
  std::vector<Bytes> answers_;
};

// An S7 PDU as the diagnosis builds it: 32, type, 00 00, the reference
// little-endian, parameter and data lengths big-endian, then both.
Bytes Pdu(std::uint8_t type, std::uint16_t ref, const Bytes& param, const Bytes& data) {
  Bytes p{0x32, type, 0x00, 0x00, static_cast<std::uint8_t>(ref), static_cast<std::uint8_t>(ref >> 8)};
  p.push_back(static_cast<std::uint8_t>(param.size() >> 8));
  p.push_back(static_cast<std::uint8_t>(param.size()));
  p.push_back(static_cast<std::uint8_t>(data.size() >> 8));
  p.push_back(static_cast<std::uint8_t>(data.size()));
  p.insert(p.end(), param.begin(), param.end());
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

// Both lengths lie in the fixed header, so the PDU must hold at least 10 bytes before either is
// read.
std::size_t ParamLength(const Bytes& p) { return bytes::LoadBE16(p.data() + 6); }
std::size_t DataLength(const Bytes& p) { return bytes::LoadBE16(p.data() + 8); }

class PlcStackTest : public ::testing::Test {
 protected:
  PlcStackTest() {
    plc::PlcConfig config;
    // Port 0 lets the system choose a free one; SetUp reads the actual number from Port() after
    // Listen.
    config.port = 0;
    config.rack = 0;
    config.slot = 2;
    config.orderNumber = "6ES7 315-2EH14-0AB0";
    plc_ = std::make_unique<plc::PlcStandin>(config);
  }

  void SetUp() override {
    plc_->SetArea(plc::kAreaSystemInfo, 0, Text("CPU 315-2 PN/DP "));
    Bytes flags(64);
    // Each flag byte holds its own address plus 0x40, so a read shows where it began: byte 3 is
    // 0x43.
    for (std::size_t i = 0; i < flags.size(); ++i) flags[i] = static_cast<std::uint8_t>(i + 0x40);
    plc_->SetArea(plc::kAreaFlags, 0, flags);
    plc_->SetArea(plc::kAreaDataBlock, 5, Text("data block five!"));
    ASSERT_TRUE(plc_->Listen());

    testkit::SignalDeviceOpen(kDev);
    rfc_ = new RFC1006(kDev);
    tcp_ = new TCPIP(kDev);
    stack_ = testkit::LinkStack({rfc_, tcp_});
    rfc_->pUp = &client_;
    params::LayerParaList list;
    // The record has 16 entries of 80 bytes, but just the first two are filled, for the indexes 0
    // and 1 that the tests connect.
    const auto entries = list.AddRecord(params::kParaIdTcpip, 80, 16);
    for (std::uint32_t i = 0; i < 2; ++i) {
      params::EntryWriter(params::LayerParaList::Entry(entries, 80, i))
          .Text("127.0.0.1", 9, 64).U32(plc_->Port()).U32(0).U32(0).U32(0);
    }
    // The list enters at the top and RFC1006 passes it down; the size of the TCPIP record coming
    // back shows that it arrived there.
    ASSERT_EQ(rfc_->SetParas(list.data(), list.length()), TCPIP::kRecordSize);
  }

  void TearDown() override {
    stack_.reset();  // the layers first: their worker thread calls the client
  }

  Bytes Exchange(const Bytes& pdu) {
    // The number is claimed before the send and stays used even if no answer comes. Each request
    // must therefore bring exactly one answer, or later exchanges wait for the wrong one.
    const std::size_t n = answers_++;
    EXPECT_EQ(rfc_->Send(0, pdu.data(), static_cast<std::int32_t>(pdu.size()), 0), 0u);
    return client_.Answer(n);
  }

  testkit::DeviceTableScope table_;
  std::unique_ptr<plc::PlcStandin> plc_;
  S7Client client_;
  RFC1006* rfc_ = nullptr;
  TCPIP* tcp_ = nullptr;
  // Owns both layers. rfc_ and tcp_ point into it and are invalid after the reset in TearDown.
  std::unique_ptr<Layer> stack_;
  std::size_t answers_ = 0;
};

TEST_F(PlcStackTest, ConfirmsItsRackAndSlotAndRefusesOthers) {
  client_.SetRemoteTsap(0, {0x01, 0x02});
  client_.SetRemoteTsap(1, {0x01, 0x03});
  // Pending means only that the connect is under way; its outcome comes up later as an event.
  EXPECT_EQ(rfc_->Connect(0), kPending);
  ASSERT_TRUE(client_.WaitFor(eConnectOK, 0));
  EXPECT_EQ(rfc_->Connect(1), kPending);
  ASSERT_TRUE(client_.WaitForEnd(1));
  EXPECT_FALSE(client_.Connected(1));
  EXPECT_EQ(plc_->Confirmed(), 1);
  EXPECT_EQ(plc_->Refused(), 1);
}

TEST_F(PlcStackTest, AnswersWhatTheDiagnosisAsks) {
  client_.SetRemoteTsap(0, {0x01, 0x02});
  ASSERT_EQ(rfc_->Connect(0), kPending);
  ASSERT_TRUE(client_.WaitFor(eConnectOK, 0));

  // Communication set-up: one job each way, PDU size 240.
  const Bytes setup = Exchange(Pdu(1, 0, {0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xF0}, {}));
  // A type 3 answer has two error bytes behind the 10 header bytes, so its parameters start at 12:
  // 12 + 8 gives these 20 bytes.
  EXPECT_EQ(setup, (Bytes{0x32, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00,
                          0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xF0}));

  // System status list 0x0111, index 1: the order number at 10 + P + 14.
  const Bytes szl = Exchange(Pdu(7, 1, {0x00, 0x01, 0x12, 0x04, 0x11, 0x44, 0x01, 0x00},
                                 {0xFF, 0x09, 0x00, 0x04, 0x01, 0x11, 0x00, 0x01}));
  ASSERT_GE(szl.size(), 10u);
  EXPECT_EQ(szl[1], 0x07);
  EXPECT_EQ(bytes::LoadLE16(szl.data() + 4), 1);
  const std::size_t p = ParamLength(szl);
  // A data length of 4 is the bare data header, the answer for a list that does not exist.
  EXPECT_NE(DataLength(szl), 4u);
  // The 14 bytes are 4 of data header, 8 of list header and 2 of record index. The order number
  // has 19 characters and is padded with a blank to 20.
  ASSERT_GE(szl.size(), 10 + p + 14 + 20);
  EXPECT_EQ(std::string(szl.begin() + 10 + p + 14, szl.begin() + 10 + p + 34), "6ES7 315-2EH14-0AB0 ");

  // 16 bytes of area 3 from address 0: at 10 + P + 6 when D is above 4.
  const Bytes area = Exchange(Pdu(1, 2, {0x04, 0x01, 0x12, 0x0A, 0x10, 0x02, 0x00, 0x10, 0x00, 0x00,
                                         0x03, 0x00, 0x00, 0x00},
                                  {}));
  ASSERT_GE(area.size(), 12u);
  EXPECT_EQ(area[1], 0x03);
  const std::size_t ap = ParamLength(area);
  EXPECT_GT(DataLength(area), 4u);
  // The 6 bytes are the two error bytes and the 4-byte item header. With P = 2 the text fills
  // bytes 18 to 33.
  ASSERT_GE(area.size(), 10 + ap + 6 + 16);
  EXPECT_EQ(std::string(area.begin() + 10 + ap + 6, area.begin() + 10 + ap + 22), "CPU 315-2 PN/DP ");
}

TEST_F(PlcStackTest, ReadsAreasAndAnswersErrors) {
  client_.SetRemoteTsap(0, {0x01, 0x02});
  ASSERT_EQ(rfc_->Connect(0), kPending);
  ASSERT_TRUE(client_.WaitFor(eConnectOK, 0));

  // Four flag bytes from MB3, and DB5 bytes 0 to 4 in one request.
  const Bytes two = Exchange(Pdu(1, 3,
                                 {0x04, 0x02,                                      //
                                  0x12, 0x0A, 0x10, 0x02, 0x00, 0x04, 0x00, 0x00,  //
                                  0x83, 0x00, 0x00, 0x18,                          //
                                  0x12, 0x0A, 0x10, 0x02, 0x00, 0x05, 0x00, 0x05,  //
                                  0x84, 0x00, 0x00, 0x00},
                                 {}));
  ASSERT_GE(two.size(), 14u);
  // Addresses and returned lengths count bits: 0x18 is byte 3, 0x20 is 4 bytes and 0x28 is 5
  // bytes. Each item has its own return code, 0xFF for success.
  EXPECT_EQ(Bytes(two.begin() + 12, two.end()),
            (Bytes{0x04, 0x02, 0xFF, 0x04, 0x00, 0x20, 0x43, 0x44, 0x45, 0x46, 0xFF, 0x04, 0x00,
                   0x28, 'd', 'a', 't', 'a', ' '}));

  // A data block that is not there, and bytes beyond an area.
  const Bytes missing = Exchange(Pdu(1, 4,
                                     {0x04, 0x02,                                      //
                                      0x12, 0x0A, 0x10, 0x02, 0x00, 0x01, 0x00, 0x09,  //
                                      0x84, 0x00, 0x00, 0x00,                          //
                                      0x12, 0x0A, 0x10, 0x02, 0x00, 0x10, 0x00, 0x00,  //
                                      0x83, 0x00, 0x01, 0x90},
                                     {}));
  ASSERT_GE(missing.size(), 14u);
  // Items fail one by one inside a normal answer: 0x0A for the absent DB9, 0x05 for the range. Bit
  // address 0x190 is byte 50, and 16 bytes from there would reach 66 in an area of 64.
  EXPECT_EQ(Bytes(missing.begin() + 14, missing.end()),
            (Bytes{0x0A, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00}));

  // A function the stand-in does not serve (write), and a list it has not.
  const Bytes write = Exchange(Pdu(1, 5, {0x05, 0x00}, {}));
  // An unserved function fails as a whole: the answer is a bare 12-byte header of type 2 with the
  // error code in its last two bytes.
  ASSERT_EQ(write.size(), 12u);
  EXPECT_EQ(write[1], 0x02);
  EXPECT_EQ(bytes::LoadBE16(write.data() + 10), 0x8104);
  const Bytes noList = Exchange(Pdu(7, 6, {0x00, 0x01, 0x12, 0x04, 0x11, 0x44, 0x01, 0x00},
                                    {0xFF, 0x09, 0x00, 0x04, 0x00, 0x74, 0x00, 0x00}));
  EXPECT_EQ(DataLength(noList), 4u);
}

}  // namespace
