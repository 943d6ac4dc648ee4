// The USB server's pipe side over the message pipe and the simulated USB
// adapter: every answer byte for byte, connect and disconnect with endpoint
// reuse, frames both ways, messages split over reads, oversize lengths, the
// spacing of bulk writes over several clients, exclusive mode and its end,
// no driver; and the communication library's own pipe client through it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "usbaccess/kv_usb.h"
#include "platform/known_folders.h"
#include "platform/message_pipe.h"
#include "standins/adapters/pro_adapter_sim.h"
#include "standins/plc/sim_bus.h"
#include "standins/usbadapter/usb_adapter_sim.h"
#include "tests/support/eventually.h"
#include "usbserver/usb_server.h"

// After the project's headers: windows.h defines "interface".
#include "tests/usbserver/server_pipe_kit.h"
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using usbsvrtest::Bytes;
using usbaccess::KV_USB;

constexpr std::uint32_t kIoMs = 5000;
// How long a test waits to see that nothing arrives.
constexpr std::uint32_t kQuietMs = 100;
// The adapter's exit command and its answer: one frame each way.
const Bytes kExitFrame = {0x00, 0x03, 0x01, 0x04, 0x20};

using usbsvrtest::Message;
using usbsvrtest::Status;

// A raw client of the server's pipe.
class Client {
 public:
  // wait: a busy pipe (every instance taken until the next listener's is
  // made) is waited for, as the library's client does.
  explicit Client(bool wait = true) {
    platform::PipeOpen how = platform::PipeOpen::kFailed;
    pipe_ = platform::OpenPipeClient("ZVUSB_PIPE", &how);
    if (pipe_ == nullptr && how == platform::PipeOpen::kBusy && wait &&
        platform::WaitForPipe("ZVUSB_PIPE", kIoMs))
      pipe_ = platform::OpenPipeClient("ZVUSB_PIPE", &how);
  }
  ~Client() { platform::ClosePipe(pipe_); }
  bool Open() const { return pipe_ != nullptr; }
  void Send(const Bytes& m) { ASSERT_TRUE(platform::PipeWrite(pipe_, m.data(), m.size(), kIoMs)); }
  bool TrySend(const Bytes& m) { return platform::PipeWrite(pipe_, m.data(), m.size(), kIoMs); }
  // The next message; empty when the pipe ended or nothing came in time.
  // The client reads bytes, as the library's client does: one read may
  // bring several messages, or part of one.
  Bytes Read(std::uint32_t timeoutMs = kIoMs) {
    for (;;) {
      if (held_.size() >= 8) {
        const std::size_t size = 8 + bytes::LoadLE32(held_.data() + 4);
        if (held_.size() >= size) {
          Bytes m(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(size));
          held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(size));
          return m;
        }
      }
      Bytes b(wire::kPipeMessageMax);
      const std::int32_t n = platform::PipeRead(pipe_, b.data(), b.size(), timeoutMs);
      if (n <= 0) return {};
      held_.insert(held_.end(), b.begin(), b.begin() + n);
    }
  }
  Bytes Ask(const Bytes& m) {
    Send(m);
    return Read();
  }
  // True when the server ended this connection.
  bool Ended() {
    // A client whose unread request was dropped sees a reset, not an end.
    const std::int32_t n = platform::PipeRead(pipe_, buffer_, sizeof buffer_, kIoMs);
    return n == 0 || n == platform::kPipeFailed;
  }

 private:
  platform::PipeHandle pipe_ = nullptr;
  std::uint8_t buffer_[wire::kPipeMessageMax] = {};
  Bytes held_;  // read, not yet taken
};

// The simulated adapter behind a host that notes when each WinUSB bulk
// write reaches it, and its bytes.
class TimedHost final : public platform::usb::Host {
 public:
  using Clock = std::chrono::steady_clock;
  explicit TimedHost(platform::usb::Host& inner) : in_(inner) {}
  std::vector<Clock::time_point> Writes() {
    std::lock_guard<std::mutex> lk(lock_);
    return writes_;
  }
  std::size_t WriteCount() {
    std::lock_guard<std::mutex> lk(lock_);
    return writes_.size();
  }
  // The place of the first write of these bytes; none: not written.
  std::optional<std::size_t> PlaceOf(const Bytes& frame) {
    std::lock_guard<std::mutex> lk(lock_);
    for (std::size_t i = 0; i < frames_.size(); ++i)
      if (frames_[i] == frame) return i;
    return std::nullopt;
  }

  std::int32_t LoadSetupApi() override { return in_.LoadSetupApi(); }
  void FreeSetupApi() override { in_.FreeSetupApi(); }
  std::int32_t LoadWinUsb() override { return in_.LoadWinUsb(); }
  void FreeWinUsb() override { in_.FreeWinUsb(); }
  platform::usb::DevInfoSet GetClassDevs(const platform::usb::Guid& c) override {
    return in_.GetClassDevs(c);
  }
  bool EnumDeviceInterfaces(platform::usb::DevInfoSet s, const platform::usb::Guid& c,
                            std::uint32_t i, std::uint32_t* e) override {
    return in_.EnumDeviceInterfaces(s, c, i, e);
  }
  bool GetDeviceInterfaceDetail(platform::usb::DevInfoSet s, const platform::usb::Guid& c,
                                std::uint32_t i, std::string* p, std::uint32_t* e) override {
    return in_.GetDeviceInterfaceDetail(s, c, i, p, e);
  }
  bool GetDeviceRegistryProperty(platform::usb::DevInfoSet s, const platform::usb::Guid& c,
                                 std::uint32_t i, std::uint32_t p, std::string* t,
                                 std::uint32_t* e) override {
    return in_.GetDeviceRegistryProperty(s, c, i, p, t, e);
  }
  void DestroyDeviceInfoList(platform::usb::DevInfoSet s) override { in_.DestroyDeviceInfoList(s); }
  platform::usb::DeviceHandle OpenDevice(const std::string& p) override { return in_.OpenDevice(p); }
  void CloseDevice(platform::usb::DeviceHandle d) override { in_.CloseDevice(d); }
  platform::usb::Io IoControl(platform::usb::DeviceHandle d, std::uint32_t code, const void* i,
                              std::uint32_t il, void* o, std::uint32_t ol, std::uint32_t* r,
                              platform::usb::Completion* c) override {
    return in_.IoControl(d, code, i, il, o, ol, r, c);
  }
  bool WinUsbInitialize(platform::usb::DeviceHandle d, platform::usb::InterfaceHandle* h) override {
    return in_.WinUsbInitialize(d, h);
  }
  void WinUsbFree(platform::usb::InterfaceHandle h) override { in_.WinUsbFree(h); }
  platform::usb::Io WinUsbReadPipe(platform::usb::InterfaceHandle h, std::uint8_t p, void* b,
                                   std::uint32_t l, platform::usb::Completion* c) override {
    return in_.WinUsbReadPipe(h, p, b, l, c);
  }
  platform::usb::Io WinUsbWritePipe(platform::usb::InterfaceHandle h, std::uint8_t p,
                                    const void* b, std::uint32_t l, std::uint32_t* w,
                                    platform::usb::Completion* c) override {
    {
      std::lock_guard<std::mutex> lk(lock_);
      writes_.push_back(Clock::now());
      const auto* bytes = static_cast<const std::uint8_t*>(b);
      frames_.emplace_back(bytes, bytes + l);
    }
    return in_.WinUsbWritePipe(h, p, b, l, w, c);
  }
  bool WinUsbAbortPipe(platform::usb::InterfaceHandle h, std::uint8_t p) override {
    return in_.WinUsbAbortPipe(h, p);
  }
  bool WinUsbResetPipe(platform::usb::InterfaceHandle h, std::uint8_t p) override {
    return in_.WinUsbResetPipe(h, p);
  }
  bool WinUsbQueryPipe(platform::usb::InterfaceHandle h, std::uint8_t a, std::uint8_t i,
                       platform::usb::PipeInformation* info) override {
    return in_.WinUsbQueryPipe(h, a, i, info);
  }
  bool WinUsbGetDescriptor(platform::usb::InterfaceHandle h, std::uint8_t t, std::uint8_t i,
                           std::uint16_t lang, std::uint8_t* b, std::uint32_t l,
                           std::uint32_t* g) override {
    return in_.WinUsbGetDescriptor(h, t, i, lang, b, l, g);
  }
  bool WinUsbQueryInterfaceSettings(platform::usb::InterfaceHandle h, std::uint8_t a,
                                    std::uint8_t* d) override {
    return in_.WinUsbQueryInterfaceSettings(h, a, d);
  }

 private:
  platform::usb::Host& in_;
  std::mutex lock_;
  std::vector<Clock::time_point> writes_;
  std::vector<Bytes> frames_;
};

class UsbServerTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("usbsvr-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             std::to_string(reinterpret_cast<std::uintptr_t>(this) % 100000));
    std::filesystem::create_directories(root_);
    platform::SetKnownFolderRoot(root_.string());
    pro_ = std::make_unique<sim::ProAdapterSim>();
    sim::ProSimAdapter a;
    a.tcpPort = 0;
    a.ipAddress = 0x0100007F;
    a.bus = std::make_shared<plc::SimBus>();
    pro_->AddAdapter(a);
    usb_ = std::make_unique<sim::UsbAdapterSim>(*pro_);
    KV_USB::UseHost(usb_.get());
  }
  void TearDown() override {
    server_.reset();
    KV_USB::UseHost(nullptr);
    usb_.reset();
    platform::SetKnownFolderRoot("");
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  void AddAdapter(const std::string& service = "winusb", int pairs = 2) {
    sim::UsbSimDevice d;
    d.service = service;
    d.pairs = pairs;
    usb_->AddDevice(d);
  }
  void StartServer(bool traceData = false) {
    usbsvr::ServerOptions o;
    o.bulkWriteSpacingMs = writeSpacingMs_;
    const bool print = std::getenv("USB_SERVER_TEST_TRACE") != nullptr;
    if (print || slowToLetGo_) {
      o.trace = [print, slow = slowToLetGo_](const std::string& line) {
        if (print) std::fprintf(stderr, "svr: %s\n", line.c_str());
        // The stand-in delay: a connection that has seen its client's end
        // gives the adapter back only a little later.
        if (slow && line == kClientLeftLine) std::this_thread::sleep_for(kLetGoDelay);
      };
    }
    if (traceData) {
      o.traceData = [this](usbsvr::DataDirection d, const std::uint8_t* data, std::size_t length,
                           const std::string& line) {
        std::lock_guard<std::mutex> lk(lock_);
        dataTraces_.push_back({d, Bytes(data, data + length), line});
      };
    }
    o.frameError = [this](const char* title, const std::uint8_t*, std::int32_t length,
                          std::int32_t told) {
      if (onFrameError_) onFrameError_(title);
      std::lock_guard<std::mutex> lk(lock_);
      frameErrors_.push_back(std::string(title) + " " + std::to_string(length) + " " +
                             std::to_string(told));
    };
    server_ = std::make_unique<usbsvr::ZVUsbSvr>(o);
    ASSERT_TRUE(server_->Start());
  }
  // A client of the server, connected to the adapter.
  static std::unique_ptr<Client> Connected() {
    auto c = std::make_unique<Client>();
    EXPECT_TRUE(c->Open());
    if (c->Open()) {
      EXPECT_EQ(c->Ask(Message(5)), Status(6, 0));
    }
    return c;
  }
  std::vector<std::string> FrameErrors() {
    std::lock_guard<std::mutex> lk(lock_);
    return frameErrors_;
  }
  bool ThreadsAre(int n) {
    return testkit::Eventually([&] { return server_->PipeThreads() == n; });
  }

  static constexpr char kClientLeftLine[] = "Exiting because of PipeBytesRead == 0";
  static constexpr auto kLetGoDelay = std::chrono::milliseconds(2);
  // Set before StartServer: connections give the adapter back late.
  bool slowToLetGo_ = false;
  // Set before StartServer: the server's spacing of bulk writes.
  std::uint32_t writeSpacingMs_ = usbsvr::kBulkWriteSpacingMs;
  std::filesystem::path root_;
  std::unique_ptr<sim::ProAdapterSim> pro_;
  std::unique_ptr<sim::UsbAdapterSim> usb_;
  std::unique_ptr<usbsvr::ZVUsbSvr> server_;
  std::mutex lock_;
  std::vector<std::string> frameErrors_;
  // Called with each frame error's title, in the thread that found it; set
  // before the server starts.
  std::function<void(const std::string&)> onFrameError_;
  struct DataTrace {
    usbsvr::DataDirection direction;
    Bytes data;
    std::string line;
  };
  std::vector<DataTrace> dataTraces_;
};

// Each request's answer, byte for byte, with one client and the listener.
TEST_F(UsbServerTest, AnswersByteForByte) {
  AddAdapter();
  StartServer();
  Client c;
  ASSERT_TRUE(c.Open());
  const Bytes unknown = Message(12);
  struct Case {
    std::uint32_t command;
    Bytes answer;
  };
  Bytes users(8, 0);
  bytes::StoreLE32(users.data() + 4, 1);
  const Case cases[] = {
      {1, Status(2, 2)},      // the driver type of the connection: WinUSB
      {15, Message(16, users)},
      {13, Status(14, -8)},   // no version resource here
      {7, Status(8, -7)},     // not connected
      {0, unknown}, {3, unknown}, {9, unknown}, {21, unknown}, {0xFFFFFFFF, unknown},
  };
  for (const Case& k : cases) EXPECT_EQ(c.Ask(Message(k.command)), k.answer) << k.command;
  for (std::uint32_t answer = 2; answer <= 20; answer += 2)
    EXPECT_EQ(c.Ask(Message(answer)), unknown) << answer;
  // A request's payload is not looked at.
  EXPECT_EQ(c.Ask(Message(15, Bytes(40, 0xEE))), Message(16, users));
}

// Connect, a frame each way, disconnect keeping the endpoints, connect
// again reusing them; a second connect is refused.
TEST_F(UsbServerTest, ConnectFramesDisconnectReuse) {
  AddAdapter();
  StartServer();
  Client c;
  ASSERT_TRUE(c.Open());
  EXPECT_EQ(c.Ask(Message(5)), Status(6, 0));
  EXPECT_EQ(c.Ask(Message(5)), Status(6, -7));
  c.Send(Message(11, kExitFrame));
  EXPECT_EQ(c.Read(), Message(11, kExitFrame));
  EXPECT_EQ(usb_->BulkOut(), 1);
  const int handles = usb_->OpenHandles();
  EXPECT_EQ(c.Ask(Message(7)), Status(8, 0));
  EXPECT_EQ(c.Ask(Message(7)), Status(8, -7));
  EXPECT_EQ(usb_->OpenHandles(), handles);  // still open
  EXPECT_EQ(c.Ask(Message(5)), Status(6, 0));
  EXPECT_EQ(usb_->OpenHandles(), handles);
  c.Send(Message(11, kExitFrame));
  EXPECT_EQ(c.Read(), Message(11, kExitFrame));
  EXPECT_TRUE(FrameErrors().empty());
}

// Each frame is traced with its bytes, at most 128 of them: down as it
// goes to the adapter, up as it goes to the client.
TEST_F(UsbServerTest, FramesAreTracedWithTheirData) {
  AddAdapter();
  StartServer(true);
  Client c;
  ASSERT_TRUE(c.Open());
  EXPECT_EQ(c.Ask(Message(5)), Status(6, 0));
  c.Send(Message(11, kExitFrame));
  EXPECT_EQ(c.Read(), Message(11, kExitFrame));
  Bytes big(300, 0);
  bytes::StoreBE16(big.data(), static_cast<std::uint16_t>(big.size() - 2));
  c.Send(Message(11, big));
  ASSERT_TRUE(testkit::Eventually([&] { return usb_->BulkOut() == 2; }));
  std::vector<DataTrace> traces;
  ASSERT_TRUE(testkit::Eventually([&] {
    std::lock_guard<std::mutex> lk(lock_);
    traces = dataTraces_;
    return traces.size() >= 3;
  }));
  ASSERT_EQ(traces.size(), 3u);
  // The adapter echoes the first frame at once: its up trace may come before
  // or after the down trace of the write that caused it.
  std::vector<DataTrace> down, up;
  for (const DataTrace& t : traces) (t.direction == usbsvr::DataDirection::kDown ? down : up).push_back(t);
  ASSERT_EQ(down.size(), 2u);
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(down[0].data, kExitFrame);
  EXPECT_EQ(down[0].line.rfind("Got 5 bytes from pipe for EPOut ", 0), 0u) << down[0].line;
  EXPECT_EQ(up[0].data, kExitFrame);
  EXPECT_EQ(up[0].line.rfind("Got 5 bytes for pipe from EPIn ", 0), 0u) << up[0].line;
  EXPECT_EQ(down[1].data, Bytes(big.begin(), big.begin() + usbsvr::ServerTrace::kDataTraceMax));
  EXPECT_EQ(down[1].line.rfind("Got 300 bytes from pipe", 0), 0u) << down[1].line;
}

// Data while not connected is dropped; a header split from its payload is
// handled once, after the payload came; two messages in one read both are.
TEST_F(UsbServerTest, DataDroppedSplitAndJoinedMessages) {
  AddAdapter();
  StartServer();
  Client c;
  ASSERT_TRUE(c.Open());
  c.Send(Message(11, kExitFrame));
  Bytes users(8, 0);
  bytes::StoreLE32(users.data() + 4, 1);
  EXPECT_EQ(c.Ask(Message(15)), Message(16, users));  // handled after the data
  EXPECT_EQ(usb_->BulkOut(), 0);

  EXPECT_EQ(c.Ask(Message(5)), Status(6, 0));
  const Bytes m = Message(11, kExitFrame);
  c.Send(Bytes(m.begin(), m.begin() + 8));
  EXPECT_TRUE(c.Read(kQuietMs).empty());
  EXPECT_EQ(usb_->BulkOut(), 0);
  c.Send(Bytes(m.begin() + 8, m.end()));
  EXPECT_EQ(c.Read(), Message(11, kExitFrame));
  EXPECT_EQ(usb_->BulkOut(), 1);

  Bytes two = Message(1);
  const Bytes more = Message(13);
  two.insert(two.end(), more.begin(), more.end());
  c.Send(two);
  EXPECT_EQ(c.Read(), Status(2, 2));
  EXPECT_EQ(c.Read(), Status(14, -8));
}

// A length above the payload maximum ends the connection; the server serves
// the next client.
TEST_F(UsbServerTest, OversizeLengthEndsTheConnection) {
  AddAdapter();
  StartServer();
  Client c;
  ASSERT_TRUE(c.Open());
  Bytes head(8, 0);
  bytes::StoreLE32(head.data(), 11);
  bytes::StoreLE32(head.data() + 4, wire::kPipePayloadMax + 1);
  c.Send(head);
  EXPECT_TRUE(c.Ended());
  Client next;
  ASSERT_TRUE(next.Open());
  EXPECT_EQ(next.Ask(Message(1)), Status(2, 2));
}

// Frames whose length word does not fit: 100 bytes saying 0x0062 go out
// unlogged, saying 0x0063 logged and sent all the same.
TEST_F(UsbServerTest, FrameLengthMismatchIsLoggedAndSent) {
  AddAdapter();
  StartServer();
  Client c;
  ASSERT_TRUE(c.Open());
  EXPECT_EQ(c.Ask(Message(5)), Status(6, 0));
  Bytes frame(100, 0);
  bytes::StoreBE16(frame.data(), 0x0062);
  c.Send(Message(11, frame));
  ASSERT_TRUE(testkit::Eventually([&] { return usb_->BulkOut() == 1; }));
  EXPECT_TRUE(FrameErrors().empty());
  bytes::StoreBE16(frame.data(), 0x0063);
  c.Send(Message(11, frame));
  ASSERT_TRUE(testkit::Eventually([&] { return usb_->BulkOut() == 2; }));
  EXPECT_EQ(FrameErrors(), std::vector<std::string>{"ZVUsbSvr: eCMD_Data from pipe 100 99"});
}

// Bulk writes of the whole process are at least 10 ms apart: two messages
// sent at once by one client, and by two clients.
TEST_F(UsbServerTest, BulkWritesAreSpaced) {
  AddAdapter("winusb", 2);
  TimedHost timed(*usb_);
  KV_USB::UseHost(&timed);
  StartServer();
  Client a;
  Client b;
  ASSERT_TRUE(a.Open());
  ASSERT_TRUE(b.Open());
  EXPECT_EQ(a.Ask(Message(5)), Status(6, 0));
  EXPECT_EQ(b.Ask(Message(5)), Status(6, 0));
  for (Client* second : {&a, &b}) {
    const std::size_t before = timed.Writes().size();
    a.Send(Message(11, kExitFrame));
    second->Send(Message(11, kExitFrame));
    ASSERT_TRUE(testkit::Eventually([&] { return timed.Writes().size() == before + 2; }));
    const auto w = timed.Writes();
    // The server spaces by the kernel's clock, which may run a little apart
    // from the steady clock (under wine by some tenths of a percent).
    constexpr auto kClockApart = std::chrono::microseconds(500);
    EXPECT_GE(w[before + 1] - w[before] + kClockApart, std::chrono::milliseconds(10));
  }
  server_.reset();  // before the host goes
}

// Exclusive mode with two clients: the other connection and the listener
// end, the user count is 0, a second request is refused; stopping it ends
// the holder's connection and the server admits clients again.
TEST_F(UsbServerTest, ExclusiveModeAndItsEnd) {
  AddAdapter("winusb", 2);
  StartServer();
  Client a;
  Client b;
  ASSERT_TRUE(a.Open());
  ASSERT_TRUE(b.Open());
  EXPECT_EQ(a.Ask(Message(19)), Status(20, -7));  // not exclusive: the connection stays
  EXPECT_EQ(a.Ask(Message(5)), Status(6, 0));
  EXPECT_EQ(a.Ask(Message(17)), Status(18, 0));
  EXPECT_TRUE(b.Ended());
  EXPECT_TRUE(server_->Exclusive());
  EXPECT_EQ(a.Ask(Message(15)), Message(16, Bytes(8, 0)));
  EXPECT_EQ(a.Ask(Message(17)), Status(18, -7));
  EXPECT_FALSE(Client(false).Open());  // no client is admitted
  EXPECT_EQ(a.Ask(Message(19)), Status(20, 0));
  EXPECT_TRUE(a.Ended());
  EXPECT_FALSE(server_->Exclusive());
  ASSERT_TRUE(ThreadsAre(1));
  Client c;
  ASSERT_TRUE(c.Open());
  EXPECT_EQ(c.Ask(Message(5)), Status(6, 0));
}

// The exclusive client leaving without stopping it: the server leaves
// exclusive mode and listens again.
TEST_F(UsbServerTest, ExclusiveHolderLeaving) {
  AddAdapter();
  StartServer();
  {
    Client a;
    ASSERT_TRUE(a.Open());
    EXPECT_EQ(a.Ask(Message(17)), Status(18, 0));
  }
  ASSERT_TRUE(testkit::Eventually([&] { return !server_->Exclusive(); }));
  // The next listener comes up as the holder's thread ends.
  std::unique_ptr<Client> c;
  ASSERT_TRUE(testkit::Eventually([&] {
    c = std::make_unique<Client>();
    return c->Open();
  }));
  EXPECT_EQ(c->Ask(Message(1)), Status(2, 2));
  EXPECT_TRUE(ThreadsAre(2));
}

// No adapter driver: the client's pipe closes unanswered and the next
// listener waits.
TEST_F(UsbServerTest, NoDriverClosesUnanswered) {
  StartServer();
  for (int i = 0; i < 2; ++i) {
    Client c;
    ASSERT_TRUE(c.Open());
    c.TrySend(Message(1));  // the server may have closed already
    EXPECT_TRUE(c.Ended());
  }
  EXPECT_TRUE(ThreadsAre(1));
}

// A client that opens the pipe and leaves at once, before the listener has
// taken its instance, leaves the server listening for the next.
TEST_F(UsbServerTest, ClientLeavingAtOnceKeepsTheListener) {
  AddAdapter();
  StartServer();
  for (int i = 0; i < 3; ++i) {
    Client gone;
    ASSERT_TRUE(gone.Open()) << i;
  }
  Client c;
  ASSERT_TRUE(c.Open());
  EXPECT_EQ(c.Ask(Message(1)), Status(2, 2));
}

// The server stopping ends every connection and thread.
TEST_F(UsbServerTest, StopEndsEveryConnection) {
  AddAdapter("winusb", 2);
  StartServer();
  Client a;
  Client b;
  ASSERT_TRUE(a.Open());
  ASSERT_TRUE(b.Open());
  EXPECT_EQ(a.Ask(Message(5)), Status(6, 0));
  EXPECT_EQ(b.Ask(Message(1)), Status(2, 2));
  server_->Stop();
  EXPECT_EQ(server_->PipeThreads(), 0);
  EXPECT_TRUE(a.Ended());
  EXPECT_TRUE(b.Ended());
}

// The server's pipe is guarded: natively its socket file is the user's
// alone; on Windows the access list read back from a client's handle gives
// full access to the system, the administrators and the server's user, and
// other authenticated users read and write without making instances.
TEST_F(UsbServerTest, PipeAccessIsGuarded) {
  AddAdapter();
  StartServer();
#ifdef _WIN32
  usbsvrtest::ExpectGuardedDacl(usbsvrtest::PipeDacl("ZVUSB_PIPE"));
#else
  struct stat st {};
  ASSERT_EQ(::stat(platform::PipePath("ZVUSB_PIPE").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A server that finds the pipe served by someone else fails rather than
  // joining it. (Under wine the first-instance flag is not enforced, so
  // there the access list is what is checked.)
  usbsvr::ZVUsbSvr second;
  EXPECT_FALSE(second.Start());
  Client c;
  ASSERT_TRUE(c.Open());
  EXPECT_EQ(c.Ask(Message(1)), Status(2, 2));  // the first server still serves
#endif
}

// A client that does not read for longer than the write wait still gets
// every frame, in order, once it reads again.
TEST_F(UsbServerTest, SlowClientLosesNoFrame) {
  AddAdapter();
  StartServer();
  auto client = Connected();
  Client& c = *client;
  // More than the pipe holds, so that writes wait for the reader.
  constexpr int kFrames = 120;
  for (int i = 0; i < kFrames; ++i) {
    Bytes f(wire::kPipePayloadMax, static_cast<std::uint8_t>(i));
    bytes::StoreBE16(f.data(), static_cast<std::uint16_t>(f.size() - 2));
    usb_->SendIn(0, 0, f);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  for (int i = 0; i < kFrames; ++i) {
    const Bytes m = c.Read(1000);
    ASSERT_EQ(m.size(), 8u + wire::kPipePayloadMax) << "frame " << i;
    EXPECT_EQ(m[8 + 2], static_cast<std::uint8_t>(i)) << "frame " << i;
  }
}

// A frame that comes while the adapter has not taken the previous one
// never overwrites it: the connection ends, and the frame in flight reaches
// the adapter unchanged.
TEST_F(UsbServerTest, FrameInFlightIsNeverOverwritten) {
  AddAdapter();
  StartServer();
  auto client = Connected();
  Client& c = *client;
  usb_->HoldWrites(true);
  const Bytes first = {0x00, 0x03, 0x01, 0x07, 0x01};
  const Bytes second = {0x00, 0x03, 0x01, 0x07, 0x02};
  c.Send(Message(11, first));
  ASSERT_TRUE(testkit::Eventually([&] { return usb_->HeldWrites() == 1; }));
  c.Send(Message(11, second));
  EXPECT_TRUE(c.Ended());
  EXPECT_EQ(usb_->HeldWrites(), 1);
  usb_->HoldWrites(false);
  EXPECT_EQ(usb_->OutFrames(), std::vector<Bytes>{first});
}

// A connect whose first read cannot start answers the read's failure; the
// adapter it opened is closed again, so a later connect opens it afresh.
TEST_F(UsbServerTest, ConnectAnswersAFailedFirstRead) {
  AddAdapter("winusb", 1);
  StartServer();
  Client c;
  ASSERT_TRUE(c.Open());
  usb_->FailReads(true);
  EXPECT_EQ(c.Ask(Message(5)), Status(6, usbaccess::KV_USB_ERR_TRANSFER));
  EXPECT_EQ(c.Ask(Message(7)), Status(8, -7));  // not connected
  usb_->FailReads(false);
  EXPECT_EQ(c.Ask(Message(5)), Status(6, 0));
  c.Send(Message(11, kExitFrame));
  EXPECT_EQ(c.Read(), Message(11, kExitFrame));
}

// Stopping with a frame in flight that the adapter does not take: the
// connection threads end at once, not after the data step's wait.
TEST_F(UsbServerTest, StopIsPromptWithAFrameInFlight) {
  AddAdapter();
  StartServer();
  auto client = Connected();
  Client& c = *client;
  usb_->HoldWrites(true);
  c.Send(Message(11, kExitFrame));
  ASSERT_TRUE(testkit::Eventually([&] { return usb_->HeldWrites() == 1; }));
  c.Send(Message(11, kExitFrame));  // waits for the first
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = std::chrono::steady_clock::now();
  server_->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(server_->PipeThreads(), 0);
}

// A client that leaves with frames still queued for the adapter gives its
// endpoint pair back at once: the next client connects without -41.
TEST_F(UsbServerTest, LeavingClientFreesItsEndpointsAtOnce) {
  AddAdapter("winusb", 1);
  StartServer();
  {
    auto a = Connected();
    for (int i = 0; i < 200; ++i) a->Send(Message(11, kExitFrame));
  }
  const auto left = std::chrono::steady_clock::now();
  ASSERT_TRUE(testkit::Eventually([&] {
    Client b;
    return b.Open() && b.Ask(Message(5)) == Status(6, 0);
  }));
  EXPECT_LT(std::chrono::steady_clock::now() - left, std::chrono::milliseconds(500));
}

// A client closes its pipe and the next one asks for the adapter at once,
// round after round, with one endpoint pair and connections that see their
// client's end late: each connect finds the pair free, with no retry.
// Under wine a client's open of the pipe alone takes about 0.1 s.
#ifdef _WIN32
constexpr int kReopenRounds = 40;
#else
constexpr int kReopenRounds = 300;
#endif

TEST_F(UsbServerTest, ReopenRightAfterCloseFindsTheEndpointPair) {
  AddAdapter("winusb", 1);
  slowToLetGo_ = true;
  StartServer();
  for (int round = 0; round < kReopenRounds; ++round) {
    Client c;
    ASSERT_TRUE(c.Open()) << "round " << round;
    ASSERT_EQ(c.Ask(Message(5)), Status(6, 0)) << "round " << round;
    ASSERT_EQ(c.Ask(Message(7)), Status(8, 0)) << "round " << round;
  }
  Client last;
  ASSERT_TRUE(last.Open());
  EXPECT_EQ(last.Ask(Message(5)), Status(6, 0));
}

// One client's flood of frames delays each frame of another client by no
// more than the flood's turn under way when the server took that frame.
// Counted from when the server took it, not from when it was sent or its
// answer came back: on a busy machine the other client's connection thread
// and the threads carrying its answer may wait for the CPU for several
// turns of the write spacing, while the flood's writes go on. Several
// frames of the other client, one after the other, while the flood lasts:
// a server whose turns go to whichever writer comes first lets the flood
// go ahead now and then.
TEST_F(UsbServerTest, FloodDoesNotHoldBackAnotherClient) {
  AddAdapter("winusb", 2);
  TimedHost timed(*usb_);
  KV_USB::UseHost(&timed);
  // A longer spacing than the adapter's: b's connection thread may lose the
  // CPU for tens of milliseconds on a busy machine (seen under the thread
  // checker), and each 10 ms of it let one more flood write pass.
  writeSpacingMs_ = 40;
  // b's frames have a length word that does not fit, so the server reports
  // each from b's connection thread right before the frame waits for its
  // turn; the writes counted then are those it may not wait for.
  constexpr std::size_t kNone = ~std::size_t{0};
  std::atomic<std::size_t> writtenWhenTaken{kNone};
  onFrameError_ = [&](const std::string& title) {
    if (title == "ZVUsbSvr: eCMD_Data from pipe") writtenWhenTaken = timed.WriteCount();
  };
  StartServer();
  auto clientA = Connected();
  auto clientB = Connected();
  Client& a = *clientA;
  Client& b = *clientB;
  // The flood goes on, its sends waiting while the server's queue of them
  // is full, until the other client's frames are through: at least 10 s.
  constexpr std::size_t kFloodMax = 1000;
  std::atomic<bool> flooding{true};
  std::atomic<bool> floodEnded{false};
  std::thread flood([&] {
    for (std::size_t i = 0; i < kFloodMax && flooding && a.TrySend(Message(11, kExitFrame)); ++i) {
    }
    floodEnded = true;
  });
  struct Ending {
    std::function<void()> run;
    ~Ending() { run(); }
  } ending{[&] {
    flooding = false;
    server_.reset();  // before the host goes; a send still waiting fails
    flood.join();
  }};
  ASSERT_TRUE(testkit::Eventually([&] { return timed.WriteCount() >= 3; }));
  constexpr std::size_t kOthers = 20;
  for (std::size_t i = 0; i < kOthers; ++i) {
    Bytes other = kExitFrame;
    bytes::StoreBE16(other.data(), 0x0004);
    other.back() = static_cast<std::uint8_t>(i);
    writtenWhenTaken = kNone;
    b.Send(Message(11, other));
    std::optional<std::size_t> place;
    ASSERT_TRUE(testkit::Eventually([&] { return (place = timed.PlaceOf(other)).has_value(); }))
        << "frame " << i << " of the other client was not written while the flood's "
        << timed.WriteCount() << " writes went on";
    const std::size_t taken = writtenWhenTaken;
    ASSERT_NE(taken, kNone);
    // One write of the flood may be under way when b's frame is taken, one
    // more when b's connection thread loses the CPU between the report and
    // taking its turn.
    EXPECT_LE(*place - taken, 2u) << "writes of the flood before frame " << i
                                  << " of the other client";
  }
  EXPECT_FALSE(floodEnded) << "the flood ended before the other client's frames were through";
}

// Exclusive mode is refused while another connection's thread has not
// ended within the wait: the server leaves it again and admits clients.
TEST_F(UsbServerTest, ExclusiveRefusedWhileAnotherRemains) {
  AddAdapter("winusb", 2);
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  usbsvr::ServerOptions o;
  o.exclusiveWaitMs = 200;
  // A connection being ended hangs in its last steps until released.
  o.trace = [&](const std::string& line) {
    if (line != "Got exit command") return;
    std::unique_lock<std::mutex> lk(m);
    cv.wait_for(lk, std::chrono::seconds(5), [&] { return release; });
  };
  server_ = std::make_unique<usbsvr::ZVUsbSvr>(o);
  ASSERT_TRUE(server_->Start());
  Client a;
  Client b;
  ASSERT_TRUE(a.Open());
  ASSERT_TRUE(b.Open());
  EXPECT_EQ(a.Ask(Message(1)), Status(2, 2));
  EXPECT_EQ(b.Ask(Message(1)), Status(2, 2));
  EXPECT_EQ(a.Ask(Message(17)), Status(18, -7));
  EXPECT_FALSE(server_->Exclusive());
  {
    std::lock_guard<std::mutex> lk(m);
    release = true;
  }
  cv.notify_all();
  Client c;
  ASSERT_TRUE(c.Open());
  EXPECT_EQ(c.Ask(Message(1)), Status(2, 2));
  EXPECT_EQ(a.Ask(Message(5)), Status(6, 0));  // a is served as before
}

// Exclusive mode asked for with no wait while another client is connected,
// round after round: each refusal or entry shuts the listening pipe while
// its thread may still listen on it, and starts the next listener. The
// server stays sound (a sanitizer build sees every use of a freed pipe)
// and admits the next client.
TEST_F(UsbServerTest, ExclusiveWithoutWaitKeepsTheListenerSound) {
  AddAdapter("winusb", 2);
  usbsvr::ServerOptions o;
  o.exclusiveWaitMs = 0;
  server_ = std::make_unique<usbsvr::ZVUsbSvr>(o);
  ASSERT_TRUE(server_->Start());
  constexpr int kRounds = 40;
  for (int i = 0; i < kRounds; ++i) {
    auto a = Connected();
    Client b;
    ASSERT_TRUE(b.Open()) << "round " << i;
    const Bytes answer = b.Ask(Message(17));
    ASSERT_TRUE(answer == Status(18, -7) || answer == Status(18, 0)) << "round " << i;
    if (answer == Status(18, 0)) {
      EXPECT_EQ(b.Ask(Message(19)), Status(20, 0)) << "round " << i;
    }
  }
  Client c;
  ASSERT_TRUE(c.Open());
  EXPECT_EQ(c.Ask(Message(1)), Status(2, 2));
}

class Sink final : public usbaccess::UsbCompletionSink {
 public:
  void ReadCompleted() override { ++reads; }
  void WriteCompleted() override { ++writes; }
  std::atomic<int> reads{0};
  std::atomic<int> writes{0};
};

// The communication library's pipe client through the server to the
// simulated adapter: handshake, connect, a frame each way, disconnect.
TEST_F(UsbServerTest, LibraryClientThroughTheServer) {
#ifdef _WIN32
  // There the client serves itself only from the server program's image.
  GTEST_SKIP() << "needs the server program";
#endif
  AddAdapter("drvxusb", 1);
  StartServer();
  KV_USB k;
  Sink sink;
  k.SetSink(&sink);
  ASSERT_EQ(k.Usb_Init(usbaccess::eDV_Remote), usbaccess::KV_USB_OK);
  EXPECT_EQ(k.ServerDriverType(), usbaccess::eDV_DriverX);
  ASSERT_EQ(k.Usb_OpenDriver(), 0);
  Bytes in(wire::kPipeMessageMax);
  std::int32_t got = 0;
  ASSERT_EQ(k.Usb_BulkRead(in.data(), static_cast<std::int32_t>(in.size()), &got),
            usbaccess::KV_USB_PENDING);
  const Bytes out = Message(11, kExitFrame);
  ASSERT_EQ(k.Usb_BulkWrite(out.data(), static_cast<std::int32_t>(out.size())),
            usbaccess::KV_USB_OK);
  ASSERT_TRUE(testkit::Eventually([&] { return sink.reads == 1; }));
  in.resize(static_cast<std::size_t>(k.ReadTransferred()));
  EXPECT_EQ(in, Message(11, kExitFrame));
  k.ReadTaken();
  EXPECT_EQ(usb_->BulkOut(), 1);
  // While a read of the chain waits, the disconnect gets its answer, and
  // the read goes on waiting for a frame.
  in.assign(wire::kPipeMessageMax, 0);
  ASSERT_EQ(k.Usb_BulkRead(in.data(), static_cast<std::int32_t>(in.size()), &got),
            usbaccess::KV_USB_PENDING);
  EXPECT_EQ(k.Usb_CloseDriver(), 0);
  EXPECT_EQ(sink.reads, 1);
  k.Usb_Exit();
}

// The library's client as a program uses it to close a device and open it
// again at once: handshake, connect, disconnect, pipe closed, round after
// round, each open answered 0 the first time (remote mode tries once).
TEST_F(UsbServerTest, LibraryClientReopensRightAfterClose) {
#ifdef _WIN32
  GTEST_SKIP() << "needs the server program";
#endif
  AddAdapter("drvxusb", 1);
  slowToLetGo_ = true;
  StartServer();
  for (int round = 0; round < kReopenRounds; ++round) {
    KV_USB k;
    // The owner's close, also when a round fails.
    struct Exit {
      KV_USB& k;
      ~Exit() { k.Usb_Exit(); }
    } exit{k};
    ASSERT_EQ(k.Usb_Init(usbaccess::eDV_Remote), usbaccess::KV_USB_OK) << "round " << round;
    ASSERT_EQ(k.Usb_OpenDriver(), 0) << "round " << round;
    ASSERT_EQ(k.Usb_CloseDriver(), 0) << "round " << round;
  }
}

}  // namespace
