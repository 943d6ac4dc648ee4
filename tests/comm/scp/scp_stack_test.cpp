// The SCP front end over the real S7 connection layer and a fake layer below
// it: what goes down for a request, and the answers as the stack delivers
// them from below (data-set confirmations, SRD replies).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/device_table.h"
#include "comm/layers/z7orozad.h"
#include "comm/scp/scp_answers.h"
#include "comm/scp/scp_device_block.h"
#include "comm/scp/scp_requests.h"
#include "params/param_store.h"
#include "params/store_startup.h"
#include "tests/comm/scp/scp_fixture.h"
#include "tests/support/fake_layer.h"

using namespace comm;

namespace {

using namespace std::chrono_literals;
using namespace scptest;
using namespace scp;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kBusDeviceType = 3;
constexpr std::uint8_t kSap = 33;
constexpr std::uint8_t kStation = 17;

class ScpStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Paras_LibraryInit());
    ASSERT_EQ(TRL_SetDevType(kDev, kBusDeviceType), 0u);
    base::ResetOpenEvent(kDev);
    base::SetOpenFailed(kDev, false);
    l5_ = new Z7Orozad(static_cast<std::int32_t>(kDev));
    below_ = new testkit::FakeLayer(static_cast<std::int32_t>(kDev), "below");
    l5_->pDown = below_;
    below_->pUp = l5_;
    l5_->m_DevNotification.CB = &TRL_SCP_Callback;
    base::SetDeviceStack(kDev, l5_);
    ASSERT_EQ(l5_->Open(), 0u);
    testkit::SignalDeviceOpen(kDev);
    block_ = OpenBlock();
    ASSERT_NE(block_, nullptr);
  }
  void TearDown() override {
    FreeBlock(kDev);
    if (l5_ != nullptr) {
      l5_->Shutdown();
      {
        std::lock_guard<std::recursive_mutex> table(base::DeviceTableLock());
        base::TakeDeviceStack(kDev);
      }
      delete l5_;
    }
    Paras_Cleanup();
  }

  std::int32_t Send(const Req& r) { return TRL_SCP_Send(kDev, r.length, r.b); }
  struct Answer {
    std::uint16_t length = 0;
    Bytes b = Bytes(kBufferSize, 0);
    std::uint16_t Get(std::size_t at) const { return Get16(b.data(), at); }
  };
  Answer Receive() {
    Answer a;
    EXPECT_EQ(TRL_SCP_Receive(kDev, 5, &a.length, kBufferSize, a.b.data()), kScpOk);
    return a;
  }
  // The last call of op that the layer below got.
  testkit::Call LastCall(const char* op, std::size_t n) {
    EXPECT_TRUE(below_->Log().WaitForCount(op, n, 5s)) << op;
    const std::vector<testkit::Call> calls = below_->Log().Calls(op);
    return calls.empty() ? testkit::Call{} : calls.back();
  }
  // Opens and connects an S7 connection, confirmed from below; answers its
  // conn_id.
  std::uint16_t Connected() {
    below_->SetResult("Connect", 1);  // the connect is under way
    EXPECT_EQ(Send(S7(kL4OpenReq, 0)), kScpOk);
    const std::uint16_t id = Receive().Get(off::kConnId);
    EXPECT_EQ(Send(S7(kL4ConnectReq, id).Data(ConnectData(2, 0x02))), kScpOk);
    const auto index = static_cast<std::int32_t>(LastCall("Connect", 1).args.at(0));
    below_->Raise(testkit::Event{index, eConnectOK, {}});
    EXPECT_EQ(Receive().Get(off::kResponse), 1);
    return id;
  }

  Z7Orozad* l5_ = nullptr;
  testkit::FakeLayer* below_ = nullptr;
  ScpDeviceBlock* block_ = nullptr;
};

// The read request sends its 4-byte header alone; the confirmation that comes
// back, header and data, reaches the caller, as far as it carries data.
TEST_F(ScpStackTest, ADataSetReadHandsOutTheConfirmationsData) {
  const std::uint16_t id = Connected();
  struct Case {
    const char* name;
    Bytes confirmation;
    Bytes want;
  };
  const Case cases[] = {
      {"whole", {kDataSetReadTag, 0, 0, 6, 1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {"claims more than it brings", {kDataSetReadTag, 0, 0, 20, 7, 8, 9}, {7, 8, 9}},
  };
  std::size_t sends = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Send(S7(kL4DataSetRead, id)
                       .Byte(off::kDataSetAddress, 0x12)
                       .Byte(off::kDataSetAddress + 1, 0x34)
                       .Set(off::kRoom1, 60)),
              kScpOk);
    const testkit::Call sent = LastCall("Send", ++sends);
    EXPECT_EQ(sent.data, (Bytes{kDataSetReadTag, 0x12, 0x34, 60}));
    below_->Raise(
        testkit::Event{static_cast<std::int32_t>(sent.args.at(0)), eReadL4OK, c.confirmation});
    const Answer a = Receive();
    EXPECT_EQ(a.Get(off::kResponse), 1);
    EXPECT_EQ(a.Get(off::kFillLength1), c.want.size());
    EXPECT_EQ(a.length, kHeaderSize + c.want.size());
    EXPECT_EQ(Bytes(a.b.begin() + kHeaderSize, a.b.begin() + a.length), c.want);
  }
}

// The SRD reply area may lie beyond the caller's block anywhere in the
// buffer: the stack's reply fills it, and the answer reaches up to it.
TEST_F(ScpStackTest, AnSrdReplyBeyondTheCallersBlockIsAnswered) {
  below_->SetResult("ActivateSAP", 0);
  below_->SetResult("FuncSRD", 0);
  ASSERT_EQ(Send(Fdl(kFdlSapActivate).Byte(off::kRemoteSap, kSap)), kScpOk);
  EXPECT_EQ(Receive().Get(off::kResponse), 0);

  constexpr std::uint16_t kReplyAt = 300;
  ASSERT_EQ(Send(Fdl(kFdlSrd)
                     .Byte(off::kLocalSap, kSap)
                     .Byte(off::kRemoteStation, kStation)
                     .Set(off::kOffset2, kReplyAt)
                     .Set(off::kRoom2, 40)),
            kScpOk);
  const testkit::Call srd = LastCall("FuncSRD", 1);
  below_->Raise(testkit::Event{static_cast<std::int32_t>(srd.args.at(0)),
                               eFuncOK,
                               {12, 0, 0, 0, 0, 0, 0, 0, kStation, 0, 1, 2, 3, 4}});
  const Answer a = Receive();
  EXPECT_EQ(a.Get(off::kResponse), 8);
  EXPECT_EQ(a.Get(off::kFillLength2), 9 + 4);
  EXPECT_EQ(a.b[off::kReceiveLength], 4);
  ASSERT_EQ(a.length, kReplyAt + 9 + 4);
  EXPECT_EQ(Bytes(a.b.begin() + kReplyAt + 9, a.b.begin() + a.length), (Bytes{1, 2, 3, 4}));
}

}  // namespace
