// The USB layer over a fake device access: the choice of driver mode, the
// connect with its retries, frames both ways (one per transfer, or one per
// pipe message in remote mode, joined across reads), frames too long for a
// transfer, and the ends of the read chain.
#include "comm/layers/usb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <algorithm>
#include <cstring>
#include <string>
#include <memory>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "base/device_table.h"
#include "base/result_codes.h"
#include "usbaccess/kv_usb.h"
#include "platform/env.h"
#include "platform/known_folders.h"
#include "platform/module.h"
#include "platform/message_pipe.h"
#include "platform/server_program.h"
#include "params/layer_para_record.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_layer.h"
#include "tests/support/usb_pipe_script.h"
#include "standins/adapters/pro_adapter_sim.h"
#include "standins/usbadapter/usb_adapter_sim.h"

using namespace comm;
using namespace usbaccess;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kDev = 21;
constexpr auto kWait = std::chrono::seconds(5);
constexpr std::int32_t kFailed = -4;  // a transfer that failed at once

Bytes Pattern(std::size_t n, std::uint32_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
  return b;
}

// A pipe message: u32 command, u32 payload length, payload.
Bytes PipeMessage(std::uint32_t command, const Bytes& payload) {
  Bytes m(USB::kPipeHeadSize);
  bytes::StoreLE32(m.data(), command);
  bytes::StoreLE32(m.data() + 4, static_cast<std::uint32_t>(payload.size()));
  m.insert(m.end(), payload.begin(), payload.end());
  return m;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The device access the layer owns: modes and opens as scripted, one bulk
// read pending at a time that the test completes with the bytes it chooses,
// writes recorded and completed by the test.
class FakeAccess : public UsbDeviceAccess {
 public:
  struct Script {
    std::vector<std::int32_t> usableModes;
    int failingOpens = 0;         // opens that fail before one succeeds
    std::int32_t readResult = KV_USB_PENDING;
    std::int32_t writeResult = KV_USB_PENDING;
  };
  struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    Script script;
    UsbCompletionSink* sink = nullptr;
    std::int32_t mode = eDV_None;
    int inits = 0, exits = 0, opens = 0, closes = 0, reads = 0;
    std::int32_t lastReadSize = 0;
    std::uint8_t* readBuffer = nullptr;
    std::int32_t transferred = 0;
    int pendingReads = 0;
    bool open = false;
    std::vector<Bytes> writes;
    // Runs at the start of every bulk write, outside the lock: a write whose
    // system call takes a while. Set before the layer is made.
    std::function<void()> beforeWrite;
  };

  explicit FakeAccess(std::shared_ptr<Shared> s) : s_(std::move(s)) {}

  void SetSink(UsbCompletionSink* sink) override {
    std::lock_guard<std::mutex> lk(s_->lock);
    s_->sink = sink;
  }
  void KeepWhileTransfers(std::shared_ptr<void> /*buffers*/) override {}
  std::int32_t Usb_Init(std::int32_t mode) override {
    std::lock_guard<std::mutex> lk(s_->lock);
    ++s_->inits;
    for (std::int32_t m : s_->script.usableModes) {
      if (m == mode) {
        s_->mode = mode;
        return KV_USB_OK;
      }
    }
    return -41;
  }
  std::int32_t Usb_Exit() override {
    std::lock_guard<std::mutex> lk(s_->lock);
    ++s_->exits;
    s_->mode = eDV_None;
    return KV_USB_OK;
  }
  std::int32_t Usb_OpenDriver() override {
    std::lock_guard<std::mutex> lk(s_->lock);
    ++s_->opens;
    if (s_->script.failingOpens > 0) {
      --s_->script.failingOpens;
      return -41;
    }
    s_->open = true;
    return KV_USB_OK;
  }
  std::int32_t Usb_CloseDriver() override {
    std::lock_guard<std::mutex> lk(s_->lock);
    ++s_->closes;
    s_->open = false;
    return KV_USB_OK;
  }
  std::int32_t Usb_BulkRead(std::uint8_t* buffer, std::int32_t size,
                            std::int32_t* /*received*/) override {
    std::lock_guard<std::mutex> lk(s_->lock);
    ++s_->reads;
    if (s_->script.readResult != KV_USB_PENDING) return s_->script.readResult;
    s_->readBuffer = buffer;
    s_->lastReadSize = size;
    ++s_->pendingReads;
    s_->changed.notify_all();
    return KV_USB_PENDING;
  }
  std::int32_t Usb_BulkWrite(const std::uint8_t* buffer, std::int32_t length) override {
    if (s_->beforeWrite) s_->beforeWrite();
    std::lock_guard<std::mutex> lk(s_->lock);
    if (s_->script.writeResult != KV_USB_PENDING) return s_->script.writeResult;
    s_->writes.emplace_back(buffer, buffer + length);
    s_->changed.notify_all();
    return KV_USB_PENDING;
  }
  std::int32_t Mode() const override {
    std::lock_guard<std::mutex> lk(s_->lock);
    return s_->mode;
  }
  std::int32_t InEndpointIndex() const override {
    std::lock_guard<std::mutex> lk(s_->lock);
    return s_->open ? 1 : -1;
  }
  std::int32_t OutEndpointIndex() const override { return InEndpointIndex() == -1 ? -1 : 0; }
  void ReadTaken() override {
    std::lock_guard<std::mutex> lk(s_->lock);
    if (--s_->pendingReads < 0) s_->pendingReads = 0;
  }
  std::int32_t ReadTransferred() const override {
    std::lock_guard<std::mutex> lk(s_->lock);
    return s_->transferred;
  }

 private:
  std::shared_ptr<Shared> s_;
};

// The layer above: every event with its bytes. Like ZVPro it may take the
// device lock in its CallBack and act on an event from there (ZVPro's exit
// answer disconnects the layer below).
class Recorder : public CallBackBase {
 public:
  struct Ev {
    std::int32_t index;
    std::int32_t event;
    Bytes data;
  };
  trl::Result CallBack(std::int32_t index, std::int32_t event, void* data,
                       std::int32_t length) override {
    std::unique_ptr<base::DeviceLockGuard> guard;
    if (lockDevice) guard = std::make_unique<base::DeviceLockGuard>(kDev);
    const auto* p = static_cast<const std::uint8_t*>(data);
    Bytes bytes = p != nullptr && length > 0 ? Bytes(p, p + length) : Bytes{};
    if (onEvent) onEvent(event, bytes);
    std::lock_guard<std::mutex> lk(lock_);
    events_.push_back({index, event, std::move(bytes)});
    changed_.notify_all();
    return 0;
  }
  // How often a payload went up with eReadOK.
  std::size_t ReadsOf(const Bytes& payload) {
    std::lock_guard<std::mutex> lk(lock_);
    return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(), [&](const Ev& e) {
      return e.event == eReadOK && e.data == payload;
    }));
  }
  std::atomic<bool> lockDevice{false};
  std::function<void(std::int32_t event, const Bytes& data)> onEvent;
  bool WaitCount(std::size_t n) {
    std::unique_lock<std::mutex> lk(lock_);
    return changed_.wait_for(lk, kWait, [&] { return events_.size() >= n; });
  }
  void Clear() {
    std::lock_guard<std::mutex> lk(lock_);
    events_.clear();
  }
  std::vector<Ev> Events() {
    std::lock_guard<std::mutex> lk(lock_);
    return events_;
  }
  std::vector<Ev> Of(std::int32_t event) {
    std::vector<Ev> out;
    for (const Ev& e : Events()) {
      if (e.event == event) out.push_back(e);
    }
    return out;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Ev> events_;
};

class UsbTest : public ::testing::Test {
 protected:
  void SetUp() override { testkit::SignalDeviceOpen(kDev); }

  void Make(FakeAccess::Script script) {
    shared_->script = std::move(script);
    layer_ = std::make_unique<USB>(kDev, std::make_unique<FakeAccess>(shared_));
    layer_->pUp = &up_;
  }
  void MakeConnected(std::int32_t mode) {
    Make({.usableModes = {mode}});
    ASSERT_EQ(layer_->Connect(0), 0);
    ASSERT_EQ(layer_->State(0), USB::kStateConnected);
  }

  // Waits for the n-th read to be pending, then completes it with the bytes.
  void CompleteRead(int n, const Bytes& data) {
    UsbCompletionSink* sink = nullptr;
    {
      std::unique_lock<std::mutex> lk(shared_->lock);
      ASSERT_TRUE(shared_->changed.wait_for(
          lk, kWait, [&] { return shared_->reads >= n && shared_->pendingReads > 0; }));
      ASSERT_LE(data.size(), static_cast<std::size_t>(shared_->lastReadSize));
      if (!data.empty()) std::memcpy(shared_->readBuffer, data.data(), data.size());
      shared_->transferred = static_cast<std::int32_t>(data.size());
      sink = shared_->sink;
    }
    sink->ReadCompleted();
  }
  void CompleteWrite() { shared_->sink->WriteCompleted(); }

  int Reads() {
    std::lock_guard<std::mutex> lk(shared_->lock);
    return shared_->reads;
  }
  std::vector<Bytes> Writes() {
    std::lock_guard<std::mutex> lk(shared_->lock);
    return shared_->writes;
  }

  trl::Result SendFrame(const Bytes& frame) {
    SendPiece piece{static_cast<std::int32_t>(frame.size()), frame.data()};
    return layer_->Send(0, &piece, 1, 0);
  }

  testkit::DeviceTableScope table_;
  std::shared_ptr<FakeAccess::Shared> shared_ = std::make_shared<FakeAccess::Shared>();
  Recorder up_;
  std::unique_ptr<USB> layer_;
};

// The mode is the first of remote, DriverX, WinUSB that the access can
// prepare; without one the layer lives on but cannot connect or send.
TEST_F(UsbTest, ModeIsFirstUsableOfRemoteDriverXWinUsb) {
  struct Case {
    std::vector<std::int32_t> usable;
    std::int32_t mode;
    int inits;
  };
  const Case cases[] = {
      {{eDV_Remote, eDV_DriverX, eDV_WinUSB}, eDV_Remote, 1},
      {{eDV_DriverX, eDV_WinUSB}, eDV_DriverX, 2},
      {{eDV_WinUSB}, eDV_WinUSB, 3},
      {{}, eDV_None, 3},
  };
  for (const Case& c : cases) {
    shared_ = std::make_shared<FakeAccess::Shared>();
    Make({.usableModes = c.usable});
    EXPECT_EQ(layer_->DriverMode(), c.mode);
    EXPECT_EQ(shared_->inits, c.inits);
    EXPECT_EQ(shared_->exits, c.inits - (c.mode == eDV_None ? 0 : 1));
    layer_.reset();
  }
}

TEST_F(UsbTest, WithoutModeConnectFailsAndSendRaisesWriteError) {
  Make({});
  EXPECT_EQ(layer_->Connect(0), trl::TRL40_ERROR_ADAPTER_NOT_FOUND);
  EXPECT_EQ(shared_->opens, 0);
  EXPECT_EQ(SendFrame(Pattern(10, 1)), 0);
  ASSERT_EQ(up_.Of(eWriteError).size(), 1u);
}

// Direct modes: one transfer is one frame each way; a connected index
// answers a second connect with 0 and no event.
TEST_F(UsbTest, DirectFramesBothWays) {
  MakeConnected(eDV_WinUSB);
  EXPECT_EQ(layer_->Connect(0), 0);
  ASSERT_EQ(up_.Of(eConnectOK).size(), 1u);
  EXPECT_EQ(shared_->lastReadSize, USB::kBufferSize);

  const Bytes in1 = Pattern(USB::kBufferSize, 2), in2 = Pattern(3, 3);
  CompleteRead(1, in1);
  CompleteRead(2, in2);
  ASSERT_TRUE(up_.WaitCount(3));
  auto reads = up_.Of(eReadOK);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].data, in1);
  EXPECT_EQ(reads[1].data, in2);

  const Bytes a = Pattern(5, 4), b = Pattern(7, 5);
  SendPiece pieces[] = {{5, a.data()}, {7, b.data()}};
  EXPECT_EQ(layer_->Send(0, pieces, 2, 0), 0);
  ASSERT_EQ(Writes().size(), 1u);
  EXPECT_EQ(Writes()[0], Join({a, b}));
  CompleteWrite();
  ASSERT_TRUE(up_.WaitCount(4));
  ASSERT_EQ(up_.Of(eWriteOK).size(), 1u);
  EXPECT_EQ(up_.Of(eWriteOK)[0].data, Join({a, b}));
}

// A frame longer than a transfer is refused with eWriteError and nothing is
// written (direct: 4104 bytes, remote: 4096 behind the 8-byte head).
TEST_F(UsbTest, SendRefusesFramesLongerThanATransfer) {
  struct Case {
    std::int32_t mode;
    std::size_t size;
    bool sent;
  };
  const Case cases[] = {
      {eDV_DriverX, 4104, true}, {eDV_DriverX, 4105, false},
      {eDV_Remote, 4096, true},  {eDV_Remote, 4097, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " size " << c.size);
    shared_ = std::make_shared<FakeAccess::Shared>();
    up_.Clear();
    MakeConnected(c.mode);
    const Bytes frame = Pattern(c.size, 6);
    EXPECT_EQ(SendFrame(frame), 0);
    if (c.sent) {
      ASSERT_EQ(Writes().size(), 1u);
      EXPECT_EQ(Writes()[0], c.mode == eDV_Remote ? PipeMessage(wire::eCMD_Data, frame) : frame);
      EXPECT_TRUE(up_.Of(eWriteError).empty());
    } else {
      EXPECT_TRUE(Writes().empty());
      EXPECT_EQ(up_.Of(eWriteError).size(), 1u);
      EXPECT_EQ(layer_->State(0), USB::kStateClosed);
    }
    layer_.reset();
  }
}

TEST_F(UsbTest, FailingWriteRaisesWriteErrorAndClosesTheIndex) {
  MakeConnected(eDV_DriverX);
  shared_->script.writeResult = kFailed;
  EXPECT_EQ(SendFrame(Pattern(4, 7)), 0);
  EXPECT_EQ(up_.Of(eWriteError).size(), 1u);
  EXPECT_EQ(layer_->State(0), USB::kStateClosed);
  EXPECT_EQ(shared_->closes, 1);
}

// An adapter that cannot be opened: ten tries in the direct modes, one in
// remote mode, each closed again; a later open succeeds on a try.
TEST_F(UsbTest, ConnectRetriesThenReportsAdapterNotFound) {
  struct Case {
    std::int32_t mode;
    int failing;
    trl::Result result;
    int opens;
  };
  const Case cases[] = {
      {eDV_DriverX, 100, trl::TRL40_ERROR_ADAPTER_NOT_FOUND, USB::kConnectTries},
      {eDV_Remote, 100, trl::TRL40_ERROR_ADAPTER_NOT_FOUND, USB::kConnectTriesRemote},
      {eDV_WinUSB, 2, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode);
    shared_ = std::make_shared<FakeAccess::Shared>();
    Make({.usableModes = {c.mode}, .failingOpens = c.failing});
    EXPECT_EQ(layer_->Connect(0), c.result);
    EXPECT_EQ(shared_->opens, c.opens);
    EXPECT_EQ(shared_->closes, c.result == 0 ? c.opens - 1 : c.opens);
    layer_.reset();
  }
}

TEST_F(UsbTest, FirstReadNotStartedGivesConnectErrorAndItsCode) {
  Make({.usableModes = {eDV_DriverX}, .readResult = kFailed});
  EXPECT_EQ(layer_->Connect(0), static_cast<trl::Result>(kFailed));
  EXPECT_EQ(up_.Of(eConnectError).size(), 1u);
  EXPECT_EQ(layer_->State(0), USB::kStateClosed);
}

// The read chain ends on a 0-byte read (unplugged) and on a next read that
// cannot start: eClosedError, the adapter closed, no further read.
TEST_F(UsbTest, ReadChainEndsWithClosedError) {
  for (const bool zeroBytes : {true, false}) {
    SCOPED_TRACE(zeroBytes ? "0 bytes" : "next read fails");
    shared_ = std::make_shared<FakeAccess::Shared>();
    up_.Clear();
    MakeConnected(eDV_DriverX);
    if (!zeroBytes) {
      std::lock_guard<std::mutex> lk(shared_->lock);
      shared_->script.readResult = kFailed;
    }
    CompleteRead(1, zeroBytes ? Bytes{} : Pattern(9, 8));
    ASSERT_TRUE(up_.WaitCount(zeroBytes ? 2 : 3));
    EXPECT_EQ(up_.Events().back().event, eClosedError);
    EXPECT_EQ(layer_->State(0), USB::kStateClosed);
    EXPECT_EQ(shared_->closes, 1);
    EXPECT_EQ(Reads(), zeroBytes ? 1 : 2);
    layer_.reset();
  }
}

// A read that completes after the adapter was closed goes up but starts no
// new read.
TEST_F(UsbTest, ReadAfterDisconnectGoesUpWithoutNextRead) {
  MakeConnected(eDV_WinUSB);
  layer_->Disconnect(0);
  EXPECT_EQ(layer_->State(0), USB::kStateClosed);
  CompleteRead(1, Pattern(6, 9));
  ASSERT_TRUE(up_.WaitCount(2));
  EXPECT_EQ(up_.Of(eReadOK).size(), 1u);
  EXPECT_EQ(Reads(), 1);
}

// A write's completion can wait in the layer's mailbox behind a frame whose
// event disconnects (as ZVPro's exit answer does, and as the remote access
// reports a write's end after the answer to it); meanwhile the caller's
// thread connects again and sends the next frame into the same buffer,
// whose write takes a while. The late completion and the next send meet on
// the layer's state and must not touch it at once (ThreadSanitizer watches
// this test): the layer's worker waits for the send to end. The late
// completion, reported after the close, confirms nothing; the next frame is
// confirmed by its own write's end.
TEST_F(UsbTest, LateWriteCompletionAndTheNextSendDoNotOverlap) {
  for (const std::int32_t mode : {eDV_Remote, eDV_DriverX}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    shared_ = std::make_shared<FakeAccess::Shared>();
    up_.Clear();
    std::atomic<int> writesStarted{0}, writeOks{0};
    std::atomic<bool> disconnected{false}, connectedAgain{false};
    // The second write lasts until the late completion has gone up, or a
    // short bound when the layer makes the completion wait for it.
    shared_->beforeWrite = [&] {
      if (++writesStarted != 2) return;
      (void)testkit::Eventually([&] { return writeOks.load() > 0; },
                                std::chrono::milliseconds(200));
    };
    MakeConnected(mode);
    const Bytes answer = Pattern(5, 20), first = Pattern(40, 21), next = Pattern(40, 22);
    up_.onEvent = [&](std::int32_t event, const Bytes& data) {
      if (event == eWriteOK) ++writeOks;
      if (event != eReadOK || data != answer || disconnected) return;
      layer_->Disconnect(0);
      CompleteWrite();  // the first frame's end, behind this event
      disconnected = true;
      (void)testkit::Eventually([&] { return connectedAgain.load(); });
    };
    ASSERT_EQ(SendFrame(first), 0);
    CompleteRead(1, mode == eDV_Remote ? PipeMessage(wire::eCMD_Data, answer) : answer);
    ASSERT_TRUE(testkit::Eventually([&] { return disconnected.load(); }));
    ASSERT_EQ(layer_->Connect(0), 0);
    connectedAgain = true;
    ASSERT_EQ(SendFrame(next), 0);
    CompleteWrite();
    // Only atomics here: the wait itself orders nothing before the worker.
    EXPECT_TRUE(testkit::Eventually([&] { return writeOks.load() == 1; }));
    layer_.reset();
    EXPECT_EQ(Writes().size(), 2u);
    const auto oks = up_.Of(eWriteOK);
    ASSERT_EQ(oks.size(), 1u);
    EXPECT_EQ(oks[0].data, next);
    up_.onEvent = nullptr;
  }
}

// A write's end reported while the link was still open can be taken by the
// worker only after the link was closed, opened again and the next frame
// sent. It belongs to the link it was written on: it confirms nothing of
// the new link, whose frame is confirmed by its own write's end alone.
TEST_F(UsbTest, AWriteEndOfAClosedLinkConfirmsNothingOfTheNext) {
  for (const std::int32_t mode : {eDV_Remote, eDV_DriverX, eDV_WinUSB}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    shared_ = std::make_shared<FakeAccess::Shared>();
    up_.Clear();
    std::atomic<bool> reopened{false}, held{false};
    MakeConnected(mode);
    const auto framed = [&](const Bytes& payload) {
      return mode == eDV_Remote ? PipeMessage(wire::eCMD_Data, payload) : payload;
    };
    const Bytes answer = Pattern(5, 30), marker = Pattern(6, 31);
    const Bytes first = Pattern(40, 32), next = Pattern(41, 33);
    // The worker, busy with the answer, finds the first write's end reported
    // behind it; the link is closed and opened again meanwhile.
    up_.onEvent = [&](std::int32_t event, const Bytes& data) {
      if (event != eReadOK || data != answer || held) return;
      held = true;
      CompleteWrite();
      (void)testkit::Eventually([&] { return reopened.load(); });
    };
    ASSERT_EQ(SendFrame(first), 0);
    CompleteRead(1, framed(answer));
    ASSERT_TRUE(testkit::Eventually([&] { return held.load(); }));
    layer_->Disconnect(0);
    ASSERT_EQ(layer_->Connect(0), 0);
    ASSERT_EQ(SendFrame(next), 0);
    reopened = true;
    // A read of the new link behind the stale end: once it is up, the stale
    // end has been taken.
    CompleteRead(3, framed(marker));
    ASSERT_TRUE(testkit::Eventually([&] { return up_.ReadsOf(marker) == 1; }));
    EXPECT_TRUE(up_.Of(eWriteOK).empty());
    CompleteWrite();
    ASSERT_TRUE(testkit::Eventually([&] { return !up_.Of(eWriteOK).empty(); }));
    const auto oks = up_.Of(eWriteOK);
    ASSERT_EQ(oks.size(), 1u);
    EXPECT_EQ(oks[0].data, next);
    up_.onEvent = nullptr;
    layer_.reset();
  }
}

// Remote mode: the reads carry pipe messages. Every eCMD_Data message goes up
// whole and in order, also when it is split across reads; other commands are
// dropped; a length no message can have ends the chain.
TEST_F(UsbTest, RemoteReadsCarryPipeMessages) {
  const Bytes p1 = Pattern(20, 10), p2 = Pattern(33, 11);
  const Bytes full = Pattern(wire::kPipePayloadMax, 12);
  const Bytes m1 = PipeMessage(wire::eCMD_Data, p1), m2 = PipeMessage(wire::eCMD_Data, p2);
  // Three frames of 3008 bytes as a byte-mode client reads them: 4104
  // bytes at a time, so a read lands on the part of a message held.
  const Bytes f1 = Pattern(3008, 15), f2 = Pattern(3008, 16), f3 = Pattern(3008, 17);
  const Bytes three = Join({PipeMessage(wire::eCMD_Data, f1), PipeMessage(wire::eCMD_Data, f2),
                            PipeMessage(wire::eCMD_Data, f3)});
  const auto chunk = [&](std::size_t from, std::size_t n) {
    return Bytes(three.begin() + static_cast<std::ptrdiff_t>(from),
                 three.begin() + static_cast<std::ptrdiff_t>(std::min(from + n, three.size())));
  };
  Bytes oversize = PipeMessage(wire::eCMD_Data, {});
  bytes::StoreLE32(oversize.data() + 4, wire::kPipePayloadMax + 1);
  struct Case {
    const char* name;
    std::vector<Bytes> reads;
    std::vector<Bytes> up;
    bool closed;
  };
  const Case cases[] = {
      {"two messages in one read", {Join({m1, m2})}, {p1, p2}, false},
      {"one and the head of the next", {Join({m1, Bytes(m2.begin(), m2.begin() + 5)}),
                                        Bytes(m2.begin() + 5, m2.end())}, {p1, p2}, false},
      {"full size", {PipeMessage(wire::eCMD_Data, full)}, {full}, false},
      {"full reads onto a held part", {chunk(0, 4104), chunk(4104, 4104), chunk(8208, 4104)},
       {f1, f2, f3}, false},
      {"other command dropped", {Join({PipeMessage(8, p1), m2})}, {p2}, false},
      {"oversize length", {oversize}, {}, true},
      {"0 bytes", {Bytes{}}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shared_ = std::make_shared<FakeAccess::Shared>();
    up_.Clear();
    MakeConnected(eDV_Remote);
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
      CompleteRead(static_cast<int>(i + 1), c.reads[i]);
    }
    const std::size_t expected = 1 + c.up.size() + (c.closed ? 1 : 0);
    ASSERT_TRUE(up_.WaitCount(expected));
    if (c.closed) {
      EXPECT_EQ(up_.Events().back().event, eClosedError);
    } else {
      // The next read is started after the last message.
      std::unique_lock<std::mutex> lk(shared_->lock);
      EXPECT_TRUE(shared_->changed.wait_for(lk, kWait, [&] {
        return shared_->reads == static_cast<int>(c.reads.size()) + 1;
      }));
    }
    const auto reads = up_.Of(eReadOK);
    ASSERT_EQ(reads.size(), c.up.size());
    for (std::size_t i = 0; i < reads.size(); ++i) EXPECT_EQ(reads[i].data, c.up[i]);
    layer_.reset();
  }
}

// The server's byte stream goes on across a disconnect and the next
// connect: a message cut at the disconnect is completed by the first read
// after the connect and goes up whole.
TEST_F(UsbTest, RemoteReconnectCompletesTheMessageHeld) {
  MakeConnected(eDV_Remote);
  const Bytes p1 = Pattern(12, 13);
  const Bytes m1 = PipeMessage(wire::eCMD_Data, p1);
  CompleteRead(1, Bytes(m1.begin(), m1.begin() + 6));
  ASSERT_TRUE(testkit::Eventually([&] { return Reads() == 2; }));
  layer_->Disconnect(0);
  ASSERT_EQ(layer_->Connect(0), 0);
  const Bytes p2 = Pattern(4, 14);
  CompleteRead(3, Join({Bytes(m1.begin() + 6, m1.end()), PipeMessage(wire::eCMD_Data, p2)}));
  ASSERT_TRUE(up_.WaitCount(4));
  const auto reads = up_.Of(eReadOK);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].data, p1);
  EXPECT_EQ(reads[1].data, p2);
  EXPECT_TRUE(up_.Of(eClosedError).empty());
}

// Record 0x20002: an idle index takes the name (at most 63 characters, also
// when the text has no terminator) and the flags; a connected index keeps its
// entry; a record of another layer is passed over.
TEST_F(UsbTest, SetParasTakesTheRecordForAnIdleIndexOnly) {
  const auto list = [](const std::string& name, std::uint32_t flags) {
    params::LayerParaList l;
    l.AddRecord(params::kParaIdZvPro, 44, 1);
    auto entries = l.AddRecord(params::kParaIdUsb, sizeof(UsbParaEntry), 1);
    auto e = params::LayerParaList::Entry(entries, sizeof(UsbParaEntry), 0);
    Bytes field(64);
    std::memcpy(field.data(), name.data(), std::min(name.size(), field.size()));
    params::EntryWriter(e).Bytes(field).Zero(4).U32(flags);
    return l;
  };
  Make({.usableModes = {eDV_DriverX}});
  const auto first = list("ZV1234567", 5);
  EXPECT_EQ(layer_->SetParas(first.data(), first.length()), 20u + sizeof(UsbParaEntry));
  EXPECT_STREQ(layer_->Entry(0).usbName, "ZV1234567");
  EXPECT_EQ(layer_->Entry(0).flags, 5u);

  const auto unterminated = list(std::string(64, 'A'), 6);
  layer_->SetParas(unterminated.data(), unterminated.length());
  EXPECT_EQ(std::string(layer_->Entry(0).usbName), std::string(63, 'A'));

  ASSERT_EQ(layer_->Connect(0), 0);
  const auto whileConnected = list("OTHER", 7);
  layer_->SetParas(whileConnected.data(), whileConnected.length());
  EXPECT_EQ(layer_->Entry(0).flags, 6u);
  EXPECT_EQ(std::string(layer_->Entry(0).usbName), std::string(63, 'A'));
}

}  // namespace

namespace {

// --- remote mode against a scripted pipe server ---------------------------------

using ScriptedServer = testkit::UsbPipeScript;

class UsbRemoteTest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    root_ = std::filesystem::temp_directory_path() /
            ("usbpipe-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             std::to_string(reinterpret_cast<std::uintptr_t>(this) % 100000));
    std::filesystem::create_directories(root_);
    platform::SetKnownFolderRoot(root_.string());
    // The client reads bytes, as on Windows: messages joined and cut.
    platform::SetClientByteModeReads(kByteModeSeed);
  }
  void TearDown() override {
    CloseBounded();
    server_.reset();
    platform::SetClientByteModeReads(0);
    platform::SetKnownFolderRoot("");
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  void MakeRemote() {
    auto access = std::make_unique<KV_USB>();
    kv_ = access.get();
    layer_ = std::make_unique<USB>(kDev, std::move(access));
    layer_->pUp = &up_;
  }
  trl::Result SendFrame(const Bytes& frame) {
    SendPiece piece{static_cast<std::int32_t>(frame.size()), frame.data()};
    return layer_->Send(0, &piece, 1, 0);
  }
  // The layer goes within the bound: no close waits for an answer that
  // cannot come.
  void CloseBounded() {
    const auto start = std::chrono::steady_clock::now();
    layer_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, kCloseBound);
  }
  // Runs the call and checks that it returned within the bound.
  template <typename F>
  auto Bounded(F&& call) {
    const auto start = std::chrono::steady_clock::now();
    auto r = call();
    EXPECT_LT(std::chrono::steady_clock::now() - start, kCallBound);
    return r;
  }
  static constexpr std::uint32_t kByteModeSeed = 0x5EED;
  static constexpr auto kCloseBound = std::chrono::milliseconds(1000);
  // Far below the 5 s a request waits for its answer.
  static constexpr auto kCallBound = std::chrono::milliseconds(1000);

  // Handshake, connect, a frame both ways, a request answered after a frame
  // (early) that goes up, and a connect while frames arrive.
  void Exchange(const Bytes& early);

  std::filesystem::path root_;
  std::unique_ptr<ScriptedServer> server_;
  KV_USB* kv_ = nullptr;
};

// Handshake, connect, frames both ways; a request while the read chain runs
// gets its answer, also with frames arriving first, which go up in order;
// the connect that follows does not stall.
TEST_F(UsbRemoteTest, HandshakeFramesAndAnswersWhileTheChainReads) {
  const Bytes early = {0x00, 0x03, 0x01, 0x07, 0x20};
  server_ = std::make_unique<ScriptedServer>(ScriptedServer::Script{wire::eCMD_GetDriverVerResp, 2, {early}});
  ASSERT_TRUE(server_->Listening());
#ifdef _WIN32
  // On Windows the server end must be the server program's image: a pipe
  // of this process is a decoy, and no server program lies in place.
  KV_USB decoy;
  EXPECT_EQ(decoy.Usb_Init(eDV_Remote), KV_USB_ERR_NOT_AVAILABLE);
  decoy.Usb_Exit();
  EXPECT_TRUE(server_->Commands().empty());  // not a byte of the handshake went there
  return;
#endif
  Exchange(early);
}

// The server program missing: the access starts it by its absolute path
// (the scripted one, put where the server lies), checks it and is served.
TEST_F(UsbRemoteTest, ServerStartedByItsPathServes) {
  const std::string program = platform::NativeSystemProgram(usbpipe::kServerProgram);
  ASSERT_FALSE(program.empty());
  std::filesystem::path script = platform::JoinPath(platform::CurrentModuleFolder(), "usb_pipe_script");
  if (!std::filesystem::exists(script)) script += ".exe";
  ASSERT_TRUE(std::filesystem::exists(script)) << script;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(program).parent_path(), ec);
  ASSERT_TRUE(std::filesystem::copy_file(script, program,
                                         std::filesystem::copy_options::overwrite_existing, ec))
      << ec.message();
  // The program finds the pipe folder under the same root.
  platform::SetEnv("ZUVALON_ROOT", root_.string());
  Exchange({0x00, 0x03, 0x01, 0x07, 0x20});
  layer_.reset();
  EXPECT_TRUE(testkit::Eventually([] { return !platform::ProgramRuns(usbpipe::kServerProgram); }));
  platform::SetEnv("ZUVALON_ROOT", std::nullopt);
  std::filesystem::remove(program, ec);
}

void UsbRemoteTest::Exchange(const Bytes& early) {
  MakeRemote();
  ASSERT_EQ(layer_->DriverMode(), eDV_Remote);
  EXPECT_EQ(kv_->ServerDriverType(), 2);
  ASSERT_EQ(layer_->Connect(0), 0);
  ASSERT_EQ(layer_->State(0), USB::kStateConnected);
  // The frame that came ahead of the connect's answer goes up as well.
  const Bytes frame = {0x00, 0x04, 0x01, 0x03, 0x20, 0x56};
  ASSERT_EQ(SendFrame(frame), 0);
  ASSERT_TRUE(testkit::Eventually([&] { return up_.ReadsOf(frame) == 1; }));
  EXPECT_TRUE(testkit::Eventually([&] { return up_.ReadsOf(early) == 1; }));
  // The write's completion and the answer's come on their own; under wine the
  // answer can be reported first.
  EXPECT_TRUE(testkit::Eventually([&] { return up_.Of(eWriteOK).size() == 1u; }));
  EXPECT_EQ(up_.Of(eWriteOK).size(), 1u);

  // The disconnect's answer comes while the chain reads, after a frame,
  // which goes up.
  EXPECT_EQ(Bounded([&] { return kv_->Usb_CloseDriver(); }), 0);
  ASSERT_TRUE(testkit::Eventually([&] { return up_.ReadsOf(early) == 2; }));
  // Disconnecting and connecting again while frames arrive.
  layer_->Disconnect(0);
  EXPECT_EQ(Bounded([&] { return layer_->Connect(0); }), 0);
  EXPECT_EQ(layer_->State(0), USB::kStateConnected);
  ASSERT_TRUE(testkit::Eventually([&] { return up_.ReadsOf(early) == 4; }));
  if (server_ != nullptr) {
    const auto commands = server_->Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), wire::eCMD_Connect), 2);
  }
}

// The layer above disconnects from inside a frame's event, on the layer's
// own thread (as ZVPro does on the adapter's exit answer): the request is
// answered at once, and the pipe stays usable for the next connect.
TEST_F(UsbRemoteTest, DisconnectFromInsideAFrameEventIsAnswered) {
  server_ = std::make_unique<ScriptedServer>(ScriptedServer::Script{});
#ifdef _WIN32
  GTEST_SKIP() << "the client serves itself only from the server program's image";
#endif
  MakeRemote();
  ASSERT_EQ(layer_->Connect(0), 0);
  const Bytes exitAnswer = {0x00, 0x03, 0x01, 0x09, 0x20};
  std::atomic<bool> disconnected{false};
  std::chrono::steady_clock::duration took{};
  up_.lockDevice = true;
  up_.onEvent = [&](std::int32_t event, const Bytes& data) {
    if (event != eReadOK || data != exitAnswer || disconnected) return;
    const auto start = std::chrono::steady_clock::now();
    layer_->Disconnect(0);
    took = std::chrono::steady_clock::now() - start;
    disconnected = true;
  };
  ASSERT_EQ(SendFrame(exitAnswer), 0);
  ASSERT_TRUE(testkit::Eventually([&] { return disconnected.load(); }));
  EXPECT_LT(took, kCallBound);
  EXPECT_EQ(layer_->State(0), USB::kStateClosed);
  EXPECT_EQ(Bounded([&] { return layer_->Connect(0); }), 0);
  EXPECT_EQ(layer_->State(0), USB::kStateConnected);
  const Bytes frame = {0x00, 0x02, 0x01, 0x05};
  ASSERT_EQ(SendFrame(frame), 0);
  EXPECT_TRUE(testkit::Eventually([&] { return up_.ReadsOf(frame) == 1; }));
}

// A caller holding the device lock (ZVPro's adapter start holds it around
// the connect) while frames arrive ahead of the server's answer, which the
// layer above can only take under that lock: the requests do not wait for
// the layer's thread, and the frames go up afterwards, in order.
TEST_F(UsbRemoteTest, RequestsUnderTheDeviceLockWhileFramesArrive) {
  const Bytes early1 = {0x00, 0x03, 0x01, 0x07, 0x21}, early2 = {0x00, 0x02, 0x01, 0x08};
  server_ = std::make_unique<ScriptedServer>(ScriptedServer::Script{
      wire::eCMD_GetDriverVerResp, 2, {early1, early2}});
#ifdef _WIN32
  GTEST_SKIP() << "the client serves itself only from the server program's image";
#endif
  MakeRemote();
  up_.lockDevice = true;
  ASSERT_EQ(layer_->Connect(0), 0);
  ASSERT_TRUE(testkit::Eventually([&] { return up_.ReadsOf(early2) == 1; }));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    {
      base::DeviceLockGuard held(kDev);
      layer_->Disconnect(0);
      EXPECT_EQ(Bounded([&] { return layer_->Connect(0); }), 0);
    }
    EXPECT_EQ(layer_->State(0), USB::kStateConnected);
    const std::size_t n = 2 * static_cast<std::size_t>(round) + 3;
    ASSERT_TRUE(testkit::Eventually([&] { return up_.ReadsOf(early2) == n; }));
  }
  const auto reads = up_.Of(eReadOK);
  for (std::size_t i = 0; i + 1 < reads.size(); i += 2) {
    EXPECT_EQ(reads[i].data, early1);
    EXPECT_EQ(reads[i + 1].data, early2);
  }
}

// No read of the chain under way while requests wait behind more frames
// than are kept for it: each answer is read in time and the pipe stands.
TEST_F(UsbRemoteTest, AnswersBehindMoreFramesThanAreKept) {
  std::vector<Bytes> flood;
  for (std::size_t i = 0; i < usbpipe::kFramesKeptMax + 44; ++i)
    flood.push_back(
        {0x00, 0x03, 0x01, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)});
  server_ = std::make_unique<ScriptedServer>(
      ScriptedServer::Script{wire::eCMD_GetDriverVerResp, 2, flood});
#ifdef _WIN32
  GTEST_SKIP() << "the client serves itself only from the server program's image";
#endif
  KV_USB k;
  ASSERT_EQ(k.Usb_Init(eDV_Remote), KV_USB_OK);
  EXPECT_EQ(Bounded([&] { return k.Usb_OpenDriver(); }), 0);
  EXPECT_EQ(Bounded([&] { return k.Usb_CloseDriver(); }), 0);
  EXPECT_EQ(Bounded([&] { return k.Usb_OpenDriver(); }), 0);
  k.Usb_Exit();
}

TEST_F(UsbRemoteTest, WrongHandshakeAnswerOrNoServerIsRefused) {
  server_ = std::make_unique<ScriptedServer>(ScriptedServer::Script{12, 2, {}});
  KV_USB wrong;
  EXPECT_EQ(wrong.Usb_Init(eDV_Remote), KV_USB_ERR_NOT_AVAILABLE);
  wrong.Usb_Exit();
  EXPECT_EQ(wrong.Mode(), eDV_None);
  server_.reset();
  // No server runs and none can be started: refused.
  KV_USB none;
  EXPECT_EQ(none.Usb_Init(eDV_Remote), KV_USB_ERR_NOT_AVAILABLE);
  none.Usb_Exit();
  // A request after the pipe closed.
  std::vector<std::uint8_t> m(wire::kPipeMessageMax, 0);
  EXPECT_EQ(none.Usb_SendAndReceiveRemote(m.data()), KV_USB_ERR_ARGUMENT);
}

// The layer over the device access of an adapter that ends a cancelled
// write late, after the layer has gone (a slow device): the layer goes at
// once (not after the access's wait for its cancelled transfers), and the
// late end still reads the frame that was sent from a buffer that lives
// until then, not from memory freed meanwhile (AddressSanitizer).
TEST(UsbOverTheAdapter, WriteEndingAfterTheLayerIsGone) {
  constexpr auto kCloseBound = std::chrono::milliseconds(500);
  testkit::DeviceTableScope table;
  testkit::SignalDeviceOpen(kDev);
  // No server can be found or started under an empty known-folder root, so
  // the layer takes the adapter directly.
  struct Root {
    Root() {
      std::filesystem::create_directories(path);
      platform::SetKnownFolderRoot(path.string());
    }
    ~Root() {
      KV_USB::UseHost(nullptr);
      platform::SetKnownFolderRoot("");
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("usblate-" + std::to_string(platform::ProcessId()));
  } root;
  sim::ProAdapterSim pro;
  sim::ProSimAdapter a;
  a.ipAddress = 0x0100007F;
  a.tcpPort = 0;
  pro.AddAdapter(a);
  sim::UsbAdapterSim usb(pro);
  sim::UsbSimDevice d;
  d.service = "winusb";
  usb.AddDevice(d);
  KV_USB::UseHost(&usb);
  Recorder up;
  auto layer = std::make_unique<USB>(kDev, std::make_unique<KV_USB>());
  layer->pUp = &up;
  EXPECT_EQ(layer->DriverMode(), eDV_WinUSB);
  ASSERT_EQ(layer->Connect(0), 0);
  usb.HoldWrites(true);
  const Bytes frame = {0x00, 0x05, 0x01, 0x07, 0x11, 0x22, 0x33};
  SendPiece piece{static_cast<std::int32_t>(frame.size()), frame.data()};
  ASSERT_EQ(layer->Send(0, &piece, 1, 0), 0);
  ASSERT_TRUE(testkit::Eventually([&] { return usb.HeldWrites() == 1; }));
  // The device's close: the adapter is closed (the abort leaves the write
  // under way), then the layer goes.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(layer->Disconnect(0), 0);
  layer.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, kCloseBound);
  EXPECT_EQ(usb.CompleteWrites(), 1);
  const auto sent = usb.OutFrames();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), frame);
}

// The client's choice after its first open, and where the server is started.
TEST(UsbServerStart, DecisionAndProgramPath) {
  using platform::PipeOpen;
  using usbpipe::StartDecision;
  struct Case {
    PipeOpen opened;
    bool runs;
    StartDecision decision;
  };
  const Case cases[] = {
      {PipeOpen::kOpened, false, StartDecision::kUse},
      {PipeOpen::kBusy, true, StartDecision::kWaitBusy},
      {PipeOpen::kNotFound, true, StartDecision::kRefuse},   // running without a pipe
      {PipeOpen::kNotFound, false, StartDecision::kStart},   // none runs
      {PipeOpen::kFailed, true, StartDecision::kRefuse},     // no second server
      {PipeOpen::kFailed, false, StartDecision::kStart},
  };
  for (const Case& c : cases)
    EXPECT_EQ(usbpipe::Decide(c.opened, c.runs), c.decision)
        << static_cast<int>(c.opened) << " " << c.runs;
  EXPECT_EQ(platform::NativeSystemProgramIn(true, "C:\\WINDOWS", "C:\\WINDOWS\\SysWOW64", "ZVUSBSvr.EXE"),
            "C:\\WINDOWS\\Sysnative\\ZVUSBSvr.EXE");
  EXPECT_EQ(platform::NativeSystemProgramIn(false, "C:\\WINDOWS", "C:\\WINDOWS\\system32", "ZVUSBSvr.EXE"),
            "C:\\WINDOWS\\system32\\ZVUSBSvr.EXE");
  EXPECT_EQ(platform::NativeSystemProgramIn(true, "", "C:\\WINDOWS\\system32", "ZVUSBSvr.EXE"), "");
}

// Japanese Windows: a system folder ending in a character whose trail byte
// is 0x5C gets its separator; a folder of such characters and '/' stays '/'.
TEST(UsbServerStart, SystemFolderEndingInDoubleByteCharacter) {
  if (platform::PathSeparator() != '\\') GTEST_SKIP() << "POSIX paths are bytes";
  platform::SetPathCodePage(932);
  const std::string hyo = "\x95\x5C";
  EXPECT_EQ(platform::NativeSystemProgramIn(false, "", "C:\\" + hyo, "Z.EXE"), "C:\\" + hyo + "\\Z.EXE");
  EXPECT_EQ(platform::NativeSystemProgramIn(false, "", "C:/" + hyo, "Z.EXE"), "C:/" + hyo + "/Z.EXE");
  platform::SetPathCodePage(0);
}

// Japanese Windows: image paths differing only in the trail byte of a
// double-byte character ('A' in "\x83\x41", 'a' in "\x83\x61") name two
// programs; the case of the letters of their own is ignored.
TEST(UsbServerStart, ImagesDifferingInATrailByteAreNotTheSame) {
  if (platform::PathSeparator() != '\\') GTEST_SKIP() << "POSIX paths are bytes";
  platform::SetPathCodePage(932);
  EXPECT_FALSE(platform::SameImage("C:\\\x83\x41\\ZVUSBSvr.EXE", "C:\\\x83\x61\\ZVUSBSvr.EXE"));
  EXPECT_TRUE(platform::SameImage("c:\\\x83\x41\\zvusbsvr.exe", "C:\\\x83\x41\\ZVUSBSvr.EXE"));
  platform::SetPathCodePage(0);
}

// The check of the pipe's server as a 32-bit client on 64-bit Windows sees
// it: GetWindowsDirectoryA "C:\WINDOWS", GetSystemDirectoryA
// "C:\WINDOWS\system32", and the server's image as the server process
// reports it. The path the client starts the server by ("Sysnative") is no
// path a running process reports.
TEST(UsbServerStart, ServerImageAsAWow64ClientSeesIt) {
  const std::string reported = "C:\\Windows\\System32\\ZVUSBSvr.exe";
  const std::string started =
      platform::NativeSystemProgramIn(true, "C:\\WINDOWS", "C:\\WINDOWS\\system32", "ZVUSBSvr.EXE");
  EXPECT_FALSE(platform::SameImage(reported, started));
  const std::string expected = platform::NativeSystemImageIn("C:\\WINDOWS\\system32", "ZVUSBSvr.EXE");
  EXPECT_TRUE(platform::SameImage(reported, expected));
  // The 32-bit system folder's copy, or one elsewhere, is not the server.
  EXPECT_FALSE(platform::SameImage("C:\\Windows\\SysWOW64\\ZVUSBSvr.exe", expected));
  EXPECT_FALSE(platform::SameImage("C:\\Temp\\ZVUSBSvr.exe", expected));
  EXPECT_FALSE(platform::SameImage(reported, ""));
}

}  // namespace
