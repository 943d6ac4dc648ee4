// The TCPIP layer against real sockets on loopback: active connects that
// succeed or are refused, the peer's close, listening and accepting (only the
// partner an entry names), passive mode, sends that must leave whole or fail
// visibly, a receive buffer the layer above never empties, and many messages
// both ways between two layers with nothing lost or reordered.
#include "comm/layers/tcpip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "base/device_table.h"
#include "comm/framework/pass_scope.h"
#include "params/layer_para_record.h"
#include "platform/socket.h"
#include "standins/adapters/sim_loop.h"
#include "tests/support/fake_layer.h"
#include "tests/support/eventually.h"

using namespace comm;

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace ps = platform::sock;

constexpr std::int32_t kDevA = 11;
constexpr std::int32_t kDevB = 12;
constexpr std::uint32_t kLoopback = 0x0100007F;      // 127.0.0.1, network order
constexpr std::uint32_t kLoopbackTwo = 0x0200007F;   // 127.0.0.2
constexpr auto kWait = std::chrono::seconds(10);     // bound of waits that should succeed

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Pattern(std::size_t n, std::uint32_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
  return b;
}

// The layer above: records every event with its thread and, for eReadOK,
// takes all bytes, only whole frames ([u16 big-endian length][payload]), or
// nothing.
class Collector : public CallBackBase {
 public:
  enum class Mode { kAll, kFrames, kNone };
  struct Ev {
    std::int32_t index;
    std::int32_t event;
    Bytes data;
    std::thread::id thread;
  };

  explicit Collector(Mode mode = Mode::kAll) : mode_(mode) {}

  trl::Result CallBack(std::int32_t index, std::int32_t event, void* data,
                       std::int32_t length) override {
    std::lock_guard<std::mutex> lk(lock_);
    const auto* p = static_cast<const std::uint8_t*>(data);
    Bytes bytes = p != nullptr && length > 0 ? Bytes(p, p + length) : Bytes{};
    trl::Result result = 0;
    if (event == eReadOK) {
      if (mode_ == Mode::kAll) {
        stream_[index].insert(stream_[index].end(), bytes.begin(), bytes.end());
        result = static_cast<trl::Result>(length);
      } else if (mode_ == Mode::kFrames) {
        std::size_t at = 0;
        while (bytes.size() - at >= 2) {
          const std::size_t n = bytes::LoadBE16(bytes.data() + at);
          if (bytes.size() - at - 2 < n) break;
          frames_[index].emplace_back(bytes.begin() + at + 2, bytes.begin() + at + 2 + n);
          at += 2 + n;
        }
        result = static_cast<trl::Result>(at);
      }
    }
    events_.push_back(Ev{index, event, std::move(bytes), std::this_thread::get_id()});
    changed_.notify_all();
    return result;
  }

  bool WaitFor(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lk(lock_);
    return changed_.wait_for(lk, kWait, [&] { return done(); });
  }
  // For use inside WaitFor's predicate and elsewhere.
  std::size_t CountLocked(std::int32_t event, std::int32_t index) const {
    std::size_t n = 0;
    for (const Ev& e : events_) n += e.event == event && (index < 0 || e.index == index) ? 1 : 0;
    return n;
  }
  std::size_t Count(std::int32_t event, std::int32_t index = -1) const {
    std::lock_guard<std::mutex> lk(lock_);
    return CountLocked(event, index);
  }
  bool WaitForEvent(std::int32_t event, std::int32_t index, std::size_t n = 1) {
    return WaitFor([&] { return CountLocked(event, index) >= n; });
  }
  std::vector<Ev> Events(std::int32_t event) const {
    std::lock_guard<std::mutex> lk(lock_);
    std::vector<Ev> out;
    for (const Ev& e : events_)
      if (e.event == event) out.push_back(e);
    return out;
  }
  std::vector<Ev> All() const {
    std::lock_guard<std::mutex> lk(lock_);
    return events_;
  }
  Bytes Stream(std::int32_t index) const {
    std::lock_guard<std::mutex> lk(lock_);
    auto it = stream_.find(index);
    return it == stream_.end() ? Bytes{} : it->second;
  }
  std::size_t StreamSizeLocked(std::int32_t index) const {
    auto it = stream_.find(index);
    return it == stream_.end() ? 0 : it->second.size();
  }
  std::size_t FrameCountLocked(std::int32_t index) const {
    auto it = frames_.find(index);
    return it == frames_.end() ? 0 : it->second.size();
  }
  std::vector<Bytes> Frames(std::int32_t index) const {
    std::lock_guard<std::mutex> lk(lock_);
    auto it = frames_.find(index);
    return it == frames_.end() ? std::vector<Bytes>{} : it->second;
  }

 private:
  const Mode mode_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Ev> events_;
  std::map<std::int32_t, Bytes> stream_;
  std::map<std::int32_t, std::vector<Bytes>> frames_;
};

// A plain TCP server on loopback (127.0.0.1 unless told another loopback
// address): echoes, only takes, or floods once; a message ending in "BYE!"
// makes it close that connection in order.
class TestServer : public sim::SimLoop {
 public:
  enum class Mode { kEcho, kSink, kFlood };
  explicit TestServer(Mode mode, std::size_t flood = 0, std::uint32_t address = kLoopback)
      : mode_(mode), flood_(flood) {
    listener_ = AddListener(address, 0);
    port_ = ListenerPort(listener_);
    Start();
  }
  ~TestServer() override { Stop(); }

  std::uint16_t Port() const { return port_; }
  Bytes Received() {
    std::lock_guard<std::mutex> lk(lock_);
    return received_;
  }
  std::size_t ReceivedSize() {
    std::lock_guard<std::mutex> lk(lock_);
    return received_.size();
  }
  // Whether `part` is among the bytes received from *from on; *from moves on
  // to where the next look must start, so that a poll searches each byte
  // about once. No copy: the loop reads only 4 KB per turn under this lock,
  // and a poll that copied megabytes every millisecond would keep it from
  // reading at all (under wine).
  bool ReceivedHas(const Bytes& part, std::size_t* from) {
    std::lock_guard<std::mutex> lk(lock_);
    const auto start = received_.begin() + static_cast<std::ptrdiff_t>(
                                               std::min(*from, received_.size()));
    if (std::search(start, received_.end(), part.begin(), part.end()) != received_.end()) {
      return true;
    }
    // A part that began among the last bytes may still be completed.
    const std::size_t keep = part.empty() ? 0 : part.size() - 1;
    *from = std::max(*from, received_.size() > keep ? received_.size() - keep : 0);
    return false;
  }

 protected:
  void OnDatagram(bytes::ConstBytes, std::uint32_t, std::uint16_t) override {}
  void OnConnectionData(ConnId conn, int, std::vector<std::uint8_t>& buffer) override {
    received_.insert(received_.end(), buffer.begin(), buffer.end());
    if (mode_ == Mode::kEcho) SendTcp(conn, buffer, false);
    if (mode_ == Mode::kFlood && !flooded_) {
      flooded_ = true;
      const Bytes flood = Pattern(flood_, 5);
      SendTcp(conn, flood, false);
    }
    const bool bye = buffer.size() >= 4 && std::memcmp(buffer.data() + buffer.size() - 4, "BYE!", 4) == 0;
    buffer.clear();
    if (bye) CloseConnection(conn);
  }

 private:
  const Mode mode_;
  const std::size_t flood_;
  bool flooded_ = false;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  Bytes received_;
};

// A loopback port that nothing listens on (free a moment ago).
std::uint16_t FreePort() {
  struct Probe : sim::SimLoop {
    void OnDatagram(bytes::ConstBytes, std::uint32_t, std::uint16_t) override {}
    void OnConnectionData(ConnId, int, std::vector<std::uint8_t>&) override {}
  } probe;
  return probe.ListenerPort(probe.AddListener(kLoopback, 0));
}

struct EntrySpec {
  std::uint32_t index;
  std::string host;
  std::uint32_t port;
  std::uint32_t flags = 0;
  std::uint32_t ownAddress = 0;
  std::uint32_t ownPort = 0;
};

// A 0x20001 record with the given entries (the rest zero), count 16.
params::LayerParaList TcpipList(const std::vector<EntrySpec>& specs, std::int32_t flags = 0) {
  params::LayerParaList list;
  const auto entries = list.AddRecord(params::kParaIdTcpip, 80, 16);
  for (const EntrySpec& s : specs) {
    auto e = params::LayerParaList::Entry(entries, 80, s.index);
    params::EntryWriter w(e);
    w.Text(s.host.c_str(), s.host.size(), 64).U32(s.port).U32(s.flags).U32(s.ownAddress).U32(
        s.ownPort);
  }
  if (flags != 0) bytes::StoreLE32(const_cast<std::uint8_t*>(list.data()) + 16, static_cast<std::uint32_t>(flags));
  return list;
}

class TcpipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::SignalDeviceOpen(kDevA);
    testkit::SignalDeviceOpen(kDevB);
  }

  static std::unique_ptr<TCPIP> Make(std::int32_t dev, Collector& up) {
    auto layer = std::make_unique<TCPIP>(dev);
    layer->pUp = &up;
    return layer;
  }
  static void Configure(TCPIP& layer, const std::vector<EntrySpec>& specs) {
    const params::LayerParaList list = TcpipList(specs);
    EXPECT_EQ(layer.SetParas(list.data(), list.length()), TCPIP::kRecordSize);
  }
  static trl::Result SendText(TCPIP& layer, std::int32_t index, const std::string& text) {
    const SendPiece piece{static_cast<std::int32_t>(text.size()), text.data()};
    return layer.Send(index, &piece, 1, 0);
  }
  // A layer of device A whose index 0 has connected to the port.
  static std::unique_ptr<TCPIP> ConnectedTo(std::uint16_t port, Collector& up) {
    auto layer = Make(kDevA, up);
    Configure(*layer, {{0, "127.0.0.1", port}});
    EXPECT_EQ(layer->Connect(0), kPending);
    EXPECT_TRUE(up.WaitForEvent(eConnectOK, 0));
    return layer;
  }
  // Waits for the state, which the worker thread sets.
  static bool WaitState(const TCPIP& layer, std::int32_t index, std::int32_t state) {
    return testkit::Eventually([&] { return layer.State(index) == state; }, kWait);
  }

  testkit::DeviceTableScope table_;
};

// --- active connections ---------------------------------------------------------

TEST_F(TcpipTest, ConnectExchangeAndOrderlyCloseByThePeer) {
  TestServer server(TestServer::Mode::kEcho);
  Collector up;
  auto tcp = Make(kDevA, up);
  EXPECT_EQ(tcp->m_Kind, eKindTCPIP);
  Configure(*tcp, {{0, "127.0.0.1", server.Port()}});

  EXPECT_EQ(tcp->Connect(0), kPending);
  ASSERT_TRUE(up.WaitForEvent(eConnectOK, 0));
  EXPECT_EQ(tcp->State(0), TCPIP::kStateConnected);
  // In use: nothing happens.
  EXPECT_EQ(tcp->Connect(0), 0u);

  // Several pieces leave as one frame; the outcome comes before Send returns,
  // on the sender's thread, with the bytes sent.
  const std::string parts[] = {"hello", " ", "world"};
  const SendPiece pieces[] = {{5, parts[0].data()}, {1, parts[1].data()}, {5, parts[2].data()}};
  EXPECT_EQ(tcp->Send(0, pieces, 3, 0), 0u);
  const auto written = up.Events(eWriteOK);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].data, Text("hello world"));
  EXPECT_EQ(written[0].thread, std::this_thread::get_id());
  ASSERT_TRUE(up.WaitFor([&] { return up.StreamSizeLocked(0) >= 11; }));
  EXPECT_EQ(up.Stream(0), Text("hello world"));
  EXPECT_NE(up.Events(eReadOK)[0].thread, std::this_thread::get_id());

  // The peer closes in order: eClosedOK once, the index closed and unused.
  EXPECT_EQ(SendText(*tcp, 0, "BYE!"), 0u);
  ASSERT_TRUE(up.WaitForEvent(eClosedOK, 0));
  EXPECT_EQ(tcp->State(0), TCPIP::kStateClosed);
  EXPECT_EQ(tcp->Disconnect(0), trl::TRL_ERR_BAD_PARAM);
  EXPECT_EQ(up.Count(eClosedOK), 1u);
  EXPECT_EQ(up.Count(eClosedError) + up.Count(eReadError), 0u);
  // Connectable again.
  EXPECT_EQ(tcp->Connect(0), kPending);
  ASSERT_TRUE(up.WaitForEvent(eConnectOK, 0, 2));
}

TEST_F(TcpipTest, RefusedConnectAndHostsThatDoNotResolve) {
  const std::uint16_t port = FreePort();
  Collector up;
  auto tcp = Make(kDevA, up);
  Configure(*tcp, {{0, "127.0.0.1", port}, {1, "no-such-host.invalid", port}});

  EXPECT_EQ(tcp->Connect(0), kPending);
  ASSERT_TRUE(up.WaitForEvent(eConnectError, 0));
  EXPECT_NE(up.Events(eConnectError)[0].thread, std::this_thread::get_id());
  EXPECT_EQ(tcp->State(0), TCPIP::kStateClosed);
  EXPECT_EQ(tcp->Disconnect(0), trl::TRL_ERR_BAD_PARAM);

  // A name that resolves to nothing: the connect fails at once, without any
  // event.
  EXPECT_EQ(tcp->Connect(1), trl::TRL_ERR_BAD_PARAM);
  EXPECT_EQ(tcp->Connect(16), trl::TRL_ERR_BAD_PARAM);
  EXPECT_EQ(tcp->Connect(-1), trl::TRL_ERR_BAD_PARAM);
  EXPECT_EQ(up.All().size(), 1u);
}

TEST_F(TcpipTest, SendOnAClosedIndex) {
  Collector up;
  auto tcp = Make(kDevA, up);
  EXPECT_EQ(SendText(*tcp, 4, "x"), trl::TRL40_NOT_CONNECTED);
  const auto errors = up.Events(eWriteError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].index, 4);
  EXPECT_EQ(errors[0].thread, std::this_thread::get_id());
}

TEST_F(TcpipTest, GathersLargerThanASlotLeaveWholeOrNotAtAll) {
  TestServer server(TestServer::Mode::kSink);
  Collector up;
  auto tcp = Make(kDevA, up);
  Configure(*tcp, {{0, "127.0.0.1", server.Port()}});
  ASSERT_EQ(tcp->Connect(0), kPending);
  ASSERT_TRUE(up.WaitForEvent(eConnectOK, 0));

  const Bytes a = Pattern(1000, 1), b = Pattern(1040, 2), c = Pattern(960, 3);
  const SendPiece three[] = {{1000, a.data()}, {1040, b.data()}, {960, c.data()}};
  EXPECT_EQ(tcp->Send(0, three, 3, 0), 0u);
  Bytes expected = a;
  expected.insert(expected.end(), b.begin(), b.end());
  expected.insert(expected.end(), c.begin(), c.end());
  ASSERT_EQ(up.Count(eWriteOK), 1u);
  EXPECT_EQ(up.Events(eWriteOK)[0].data, expected);

  // The whole send ring in one gather still leaves whole.
  const Bytes ring = Pattern(TCPIP::kSendRingSize, 4);
  const SendPiece one{static_cast<std::int32_t>(ring.size()), ring.data()};
  EXPECT_EQ(tcp->Send(0, &one, 1, 0), 0u);
  ASSERT_EQ(up.Count(eWriteOK), 2u);
  expected.insert(expected.end(), ring.begin(), ring.end());
  ASSERT_TRUE(testkit::Eventually([&] { return server.ReceivedSize() >= expected.size(); }, kWait));
  EXPECT_EQ(server.Received(), expected);

  // More than the ring holds is refused visibly, and nothing of it leaves.
  const Bytes tooBig = Pattern(TCPIP::kSendRingSize + 1, 5);
  const SendPiece big{static_cast<std::int32_t>(tooBig.size()), tooBig.data()};
  EXPECT_EQ(tcp->Send(0, &big, 1, 0), 0u);
  EXPECT_EQ(up.Count(eWriteError), 1u);
  EXPECT_EQ(tcp->State(0), TCPIP::kStateClosed);
  EXPECT_EQ(server.Received().size(), expected.size());
}

TEST_F(TcpipTest, AFullReceiveBufferClosesTheConnectionWithAnError) {
  TestServer server(TestServer::Mode::kFlood, 40000);
  Collector up(Collector::Mode::kNone);  // never takes a byte
  auto tcp = Make(kDevA, up);
  Configure(*tcp, {{0, "127.0.0.1", server.Port()}});
  ASSERT_EQ(tcp->Connect(0), kPending);
  ASSERT_TRUE(up.WaitForEvent(eConnectOK, 0));
  EXPECT_EQ(SendText(*tcp, 0, "go"), 0u);

  ASSERT_TRUE(up.WaitForEvent(eClosedError, 0));
  EXPECT_EQ(up.Count(eClosedOK), 0u);
  const auto reads = up.Events(eReadOK);
  ASSERT_FALSE(reads.empty());
  // Each eReadOK carries all bytes held so far; the last fills the buffer.
  for (std::size_t i = 1; i < reads.size(); ++i)
    EXPECT_GT(reads[i].data.size(), reads[i - 1].data.size());
  EXPECT_EQ(reads.back().data.size(), static_cast<std::size_t>(TCPIP::kReceiveBufferSize));
  EXPECT_EQ(reads.back().data, Pattern(TCPIP::kReceiveBufferSize, 5));
  EXPECT_TRUE(WaitState(*tcp, 0, TCPIP::kStateClosed));
}

// --- listening --------------------------------------------------------------------

TEST_F(TcpipTest, ListenAcceptOnePeerAndExchange) {
  const std::uint16_t port = FreePort();
  Collector upA, upB;
  auto a = Make(kDevA, upA);
  auto b = Make(kDevB, upB);
  Configure(*a, {{0, "", port, params::kTcpipFlagPassive}});
  Configure(*b, {{0, "127.0.0.1", port}, {1, "127.0.0.1", port}});

  EXPECT_EQ(a->Connect(0), kPending);
  EXPECT_EQ(a->State(0), TCPIP::kStatePending);
  EXPECT_EQ(b->Connect(0), kPending);
  ASSERT_TRUE(upA.WaitForEvent(eConnectReq, 0));
  ASSERT_TRUE(upB.WaitForEvent(eConnectOK, 0));
  EXPECT_EQ(upA.Events(eConnectReq)[0].data, Text("127.0.0.1"));
  EXPECT_STREQ(a->Entry(0).host, "127.0.0.1");
  EXPECT_EQ(a->State(0), TCPIP::kStateConnected);

  // The listening socket is gone: a second peer is refused.
  EXPECT_EQ(b->Connect(1), kPending);
  ASSERT_TRUE(upB.WaitForEvent(eConnectError, 1));

  EXPECT_EQ(SendText(*b, 0, "ping"), 0u);
  EXPECT_EQ(SendText(*a, 0, "pong"), 0u);
  ASSERT_TRUE(upA.WaitFor([&] { return upA.StreamSizeLocked(0) >= 4; }));
  ASSERT_TRUE(upB.WaitFor([&] { return upB.StreamSizeLocked(0) >= 4; }));
  EXPECT_EQ(upA.Stream(0), Text("ping"));
  EXPECT_EQ(upB.Stream(0), Text("pong"));

  // The active side lets go: the connection closes on both sides.
  EXPECT_EQ(b->Disconnect(0), 0u);
  ASSERT_TRUE(upA.WaitFor([&] {
    return upA.CountLocked(eClosedOK, 0) + upA.CountLocked(eClosedError, 0) == 1;
  }));
  EXPECT_TRUE(WaitState(*a, 0, TCPIP::kStateClosed));
}

TEST_F(TcpipTest, AListeningIndexAcceptsOnlyTheNamedPartner) {
  const std::uint16_t port = FreePort();
  Collector upA, upB;
  auto a = Make(kDevA, upA);
  auto b = Make(kDevB, upB);
  Configure(*a, {{0, "127.0.0.2", port, params::kTcpipFlagPassive}});
  Configure(*b, {{0, "127.0.0.1", port},
                 {1, "127.0.0.1", port, params::kTcpipFlagOwnAddress, kLoopbackTwo}});
  ASSERT_EQ(a->Connect(0), kPending);

  // From 127.0.0.1: closed at once (the peer sees its connect fail, or the
  // connection end); the index goes on listening, silently.
  ASSERT_EQ(b->Connect(0), kPending);
  ASSERT_TRUE(upB.WaitFor([&] {
    return upB.CountLocked(eConnectError, 0) + upB.CountLocked(eClosedOK, 0) +
               upB.CountLocked(eClosedError, 0) ==
           1;
  }));
  EXPECT_TRUE(upA.All().empty());
  EXPECT_EQ(a->State(0), TCPIP::kStatePending);

  // From the partner's address: accepted.
  ASSERT_EQ(b->Connect(1), kPending);
  ASSERT_TRUE(upA.WaitForEvent(eConnectReq, 0));
  ASSERT_TRUE(upB.WaitForEvent(eConnectOK, 1));
  EXPECT_EQ(upA.Events(eConnectReq)[0].data, Text("127.0.0.2"));
  EXPECT_EQ(upA.All().size(), 1u);
}

TEST_F(TcpipTest, PassiveModeMovesTheListenerOn) {
  const std::uint16_t port = FreePort();
  Collector upA, upB;
  auto a = Make(kDevA, upA);
  auto b = Make(kDevB, upB);
  std::vector<EntrySpec> all;
  for (std::uint32_t i = 0; i < 16; ++i) all.push_back({i, "", port});
  Configure(*a, all);
  Configure(*b, {{0, "127.0.0.1", port}, {1, "127.0.0.1", port}});

  EXPECT_EQ(a->SetMode(0x55), kPending);
  EXPECT_EQ(a->m_Mode, 0x55);
  EXPECT_EQ(a->ListeningIndex(), 0);
  EXPECT_NE(a->Entry(15).flags & params::kTcpipFlagPassive, 0u);

  ASSERT_EQ(b->Connect(0), kPending);
  ASSERT_TRUE(upA.WaitForEvent(eConnectReq, 0));
  EXPECT_EQ(a->ListeningIndex(), 1);
  EXPECT_EQ(a->State(1), TCPIP::kStatePending);

  ASSERT_EQ(b->Connect(1), kPending);
  ASSERT_TRUE(upA.WaitForEvent(eConnectReq, 1));
  EXPECT_EQ(a->ListeningIndex(), 2);
  ASSERT_TRUE(upB.WaitForEvent(eConnectOK, 1));

  // Both connections carry data.
  EXPECT_EQ(SendText(*b, 1, "one"), 0u);
  ASSERT_TRUE(upA.WaitFor([&] { return upA.StreamSizeLocked(1) >= 3; }));
  EXPECT_EQ(upA.Stream(1), Text("one"));
}

TEST_F(TcpipTest, ManyMessagesBothWaysNothingLostOrReordered) {
  const std::uint16_t port = FreePort();
  Collector upA(Collector::Mode::kFrames), upB(Collector::Mode::kFrames);
  auto a = Make(kDevA, upA);
  auto b = Make(kDevB, upB);
  Configure(*a, {{0, "", port, params::kTcpipFlagPassive}});
  Configure(*b, {{0, "127.0.0.1", port}});
  ASSERT_EQ(a->Connect(0), kPending);
  ASSERT_EQ(b->Connect(0), kPending);
  ASSERT_TRUE(upA.WaitForEvent(eConnectReq, 0));
  ASSERT_TRUE(upB.WaitForEvent(eConnectOK, 0));

  constexpr int kMessages = 400;
  auto payload = [](int i, std::uint32_t side) { return Pattern(1 + (i * 37) % 1900, side * 1000 + i); };
  auto sender = [&](TCPIP& layer, std::uint32_t side) {
    for (int i = 0; i < kMessages; ++i) {
      const Bytes p = payload(i, side);
      std::uint8_t head[2];
      bytes::StoreBE16(head, static_cast<std::uint16_t>(p.size()));
      const SendPiece pieces[] = {{2, head}, {static_cast<std::int32_t>(p.size()), p.data()}};
      layer.Send(0, pieces, 2, 0);
    }
  };
  std::thread fromA(sender, std::ref(*a), 1);
  std::thread fromB(sender, std::ref(*b), 2);
  fromA.join();
  fromB.join();

  EXPECT_TRUE(upB.WaitFor([&] { return upB.FrameCountLocked(0) >= kMessages; }));
  EXPECT_TRUE(upA.WaitFor([&] { return upA.FrameCountLocked(0) >= kMessages; }));
  EXPECT_EQ(upA.Count(eWriteOK), static_cast<std::size_t>(kMessages));
  EXPECT_EQ(upB.Count(eWriteOK), static_cast<std::size_t>(kMessages));
  EXPECT_EQ(upA.Count(eWriteError) + upB.Count(eWriteError), 0u);
  const std::vector<Bytes> atA = upA.Frames(0), atB = upB.Frames(0);
  ASSERT_EQ(atA.size(), static_cast<std::size_t>(kMessages));
  ASSERT_EQ(atB.size(), static_cast<std::size_t>(kMessages));
  for (int i = 0; i < kMessages; ++i) {
    ASSERT_EQ(atA[i], payload(i, 2)) << "message " << i << " from B";
    ASSERT_EQ(atB[i], payload(i, 1)) << "message " << i << " from A";
  }
}

TEST_F(TcpipTest, SendersOnOneIndexNeverMixTheirMessages) {
  const std::uint16_t port = FreePort();
  Collector upA(Collector::Mode::kFrames), upB;
  auto a = Make(kDevA, upA);
  auto b = Make(kDevB, upB);
  Configure(*a, {{0, "", port, params::kTcpipFlagPassive}});
  Configure(*b, {{0, "127.0.0.1", port}});
  ASSERT_EQ(a->Connect(0), kPending);
  ASSERT_EQ(b->Connect(0), kPending);
  ASSERT_TRUE(upA.WaitForEvent(eConnectReq, 0));
  ASSERT_TRUE(upB.WaitForEvent(eConnectOK, 0));

  // Each message: sender, sequence number, then a pattern of both; large
  // enough that one message takes several slots.
  constexpr int kSenders = 3, kEach = 150;
  auto message = [](int sender, int seq) {
    Bytes m = Pattern(2 + (seq * 53 + sender * 400) % 3000, static_cast<std::uint32_t>(sender * 7919 + seq));
    m[0] = static_cast<std::uint8_t>(sender);
    m[1] = static_cast<std::uint8_t>(seq);
    return m;
  };
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      for (int i = 0; i < kEach; ++i) {
        const Bytes m = message(s, i);
        std::uint8_t head[2];
        bytes::StoreBE16(head, static_cast<std::uint16_t>(m.size()));
        const SendPiece pieces[] = {{2, head}, {static_cast<std::int32_t>(m.size()), m.data()}};
        b->Send(0, pieces, 2, 0);
      }
    });
  }
  for (std::thread& t : senders) t.join();
  ASSERT_TRUE(upA.WaitFor([&] { return upA.FrameCountLocked(0) >= kSenders * kEach; }));
  int next[kSenders] = {};
  for (const Bytes& f : upA.Frames(0)) {
    ASSERT_GE(f.size(), 2u);
    ASSERT_LT(f[0], kSenders);
    const int s = f[0];
    ASSERT_EQ(f, message(s, next[s])) << "sender " << s << " message " << next[s];
    ++next[s];
  }
  for (int s = 0; s < kSenders; ++s) EXPECT_EQ(next[s], kEach);
}

// --- parameters, release, mailbox ------------------------------------------------

TEST_F(TcpipTest, ParametersReachIdleIndexesOnlyAndHostTextsStayBounded) {
  TestServer server(TestServer::Mode::kSink);
  Collector up;
  auto tcp = Make(kDevA, up);
  Configure(*tcp, {{0, "127.0.0.1", server.Port()}});
  ASSERT_EQ(tcp->Connect(0), kPending);
  ASSERT_TRUE(up.WaitForEvent(eConnectOK, 0));

  // Entry 1's host fills all 64 bytes without a terminator.
  params::LayerParaList list;
  const auto entries = list.AddRecord(params::kParaIdTcpip, 80, 2);
  params::EntryWriter(params::LayerParaList::Entry(entries, 80, 0))
      .Text("10.1.2.3", 8, 64).U32(1).U32(0).U32(0).U32(0);
  auto e1 = params::LayerParaList::Entry(entries, 80, 1);
  std::memset(e1.data(), 'h', 64);
  params::EntryWriter(e1.subspan(64)).U32(0x01010101).U32(0x10).U32(0x0101017F).U32(0x01010101);
  EXPECT_EQ(tcp->SetParas(list.data(), list.length()), 180u);

  EXPECT_STREQ(tcp->Entry(0).host, "127.0.0.1");
  EXPECT_EQ(tcp->Entry(0).port, server.Port());
  const params::TcpipParaEntry taken = tcp->Entry(1);
  EXPECT_EQ(std::string(taken.host), std::string(63, 'h'));
  EXPECT_EQ(taken.port, 0x01010101u);
  EXPECT_EQ(taken.flags, 0x10u);
  EXPECT_EQ(taken.ownAddress, 0x0101017Fu);
  EXPECT_EQ(taken.ownPort, 0x01010101u);

  // Negative flags: the record is found, nothing is taken.
  const params::LayerParaList ignored = TcpipList({{1, "1.1.1.1", 5}}, -1);
  EXPECT_EQ(tcp->SetParas(ignored.data(), ignored.length()), TCPIP::kRecordSize);
  EXPECT_EQ(tcp->Entry(1).flags, 0x10u);
  // No record of its own: 0.
  params::LayerParaList other;
  other.AddRecord(params::kParaIdRfc1006, 44, 16);
  EXPECT_EQ(tcp->SetParas(other.data(), other.length()), 0u);
}

TEST_F(TcpipTest, TimeOutReleasesTheIndex) {
  TestServer server(TestServer::Mode::kSink);
  Collector up;
  auto tcp = Make(kDevA, up);
  Configure(*tcp, {{2, "127.0.0.1", server.Port()}});
  ASSERT_EQ(tcp->Connect(2), kPending);
  ASSERT_TRUE(up.WaitForEvent(eConnectOK, 2));
  tcp->TOF(2, eTOF_DialUp);  // not a connection kind: nothing
  EXPECT_EQ(tcp->State(2), TCPIP::kStateConnected);
  tcp->TOF(2, eTOF_Connect);
  EXPECT_EQ(tcp->State(2), TCPIP::kStateClosed);
  EXPECT_EQ(tcp->Disconnect(2), trl::TRL_ERR_BAD_PARAM);
  EXPECT_EQ(SendText(*tcp, 2, "x"), trl::TRL40_NOT_CONNECTED);
}

TEST_F(TcpipTest, WriteMessagesOfTheMailboxBecomeEvents) {
  Collector up;
  auto tcp = Make(kDevA, up);
  ASSERT_GE(tcp->Put(TRLMESSAGE{TCPIP::TCPIP_WRITE_OK, 5, 0, 12}, 1000), 0);
  ASSERT_TRUE(up.WaitForEvent(eWriteOK, 5));
  const auto ok = up.Events(eWriteOK)[0];
  EXPECT_NE(ok.thread, std::this_thread::get_id());
  ASSERT_GE(tcp->Put(TRLMESSAGE{TCPIP::TCPIP_WRITE_ERROR, 6, 0, 0}, 1000), 0);
  ASSERT_TRUE(up.WaitForEvent(eWriteError, 6));
  EXPECT_EQ(tcp->Close(), 0u);
  EXPECT_FALSE(tcp->Running());
}

// The socket library as the layers see it: its start and clean-up counted,
// and a start that fails on request.
struct SocketLibraryCounter {
  static inline int startups = 0;
  static inline int cleanups = 0;
  static inline int startupResult = 0;  // non-zero: the start fails with it
  static inline ps::FnWSAStartup realStartup = nullptr;
  static inline ps::FnWSACleanup realCleanup = nullptr;

  static int PLATFORM_STDCALL Startup(std::uint16_t version, ps::WsaData* data) {
    ++startups;
    return startupResult != 0 ? startupResult : realStartup(version, data);
  }
  static int PLATFORM_STDCALL Cleanup() {
    ++cleanups;
    return realCleanup();
  }
  static void* Find(platform::LibHandle lib, const char* name) {
    void* entry = ps::FindEntry(lib, name);
    if (std::strcmp(name, "WSAStartup") == 0) {
      realStartup = reinterpret_cast<ps::FnWSAStartup>(entry);
      return reinterpret_cast<void*>(&Startup);
    }
    if (std::strcmp(name, "WSACleanup") == 0) {
      realCleanup = reinterpret_cast<ps::FnWSACleanup>(entry);
      return reinterpret_cast<void*>(&Cleanup);
    }
    return entry;
  }
  static constexpr ps::SocketLibraryProvider kProvider{&ps::OpenLibrary, &Find,
                                                       &ps::CloseLibrary};

  // Counts from zero for each use, so that the test also holds when repeated.
  SocketLibraryCounter() {
    startups = cleanups = 0;
    ps::SetSocketLibraryProviderForTest(&kProvider);
  }
  ~SocketLibraryCounter() {
    ps::SetSocketLibraryProviderForTest(nullptr);
    startupResult = 0;
  }
};

TEST_F(TcpipTest, LayersHoldTheSocketLibraryAndTheLastGivesItBack) {
  ASSERT_EQ(ps::WinsockUseCount(), 0);
  SocketLibraryCounter counter;
  Collector up;
  {
    auto a = Make(kDevA, up);
    auto b = Make(kDevB, up);
    EXPECT_TRUE(a->SocketsReady());
    EXPECT_TRUE(b->SocketsReady());
    EXPECT_EQ(ps::WinsockUseCount(), 2);
    EXPECT_EQ(SocketLibraryCounter::startups, 1);
    a.reset();
    EXPECT_EQ(SocketLibraryCounter::cleanups, 0);
  }
  EXPECT_EQ(ps::WinsockUseCount(), 0);
  EXPECT_EQ(SocketLibraryCounter::cleanups, 1);

  // A start that fails: the layer connects nowhere, and the next layer
  // starts the library anew.
  SocketLibraryCounter::startupResult = ps::kWsaSysNotReady;
  {
    auto failed = Make(kDevA, up);
    EXPECT_FALSE(failed->SocketsReady());
    Configure(*failed, {{0, "127.0.0.1", 102}});
    EXPECT_EQ(failed->Connect(0), trl::TRL_ERR_BAD_PARAM);
  }
  EXPECT_EQ(ps::WinsockUseCount(), 0);
  EXPECT_EQ(SocketLibraryCounter::cleanups, 1);
  SocketLibraryCounter::startupResult = 0;

  TestServer server(TestServer::Mode::kSink);
  auto again = Make(kDevA, up);
  EXPECT_TRUE(again->SocketsReady());
  EXPECT_EQ(SocketLibraryCounter::startups, 3);
  Configure(*again, {{0, "127.0.0.1", server.Port()}});
  EXPECT_EQ(again->Connect(0), kPending);
  EXPECT_TRUE(up.WaitForEvent(eConnectOK, 0));
  again.reset();
  EXPECT_EQ(SocketLibraryCounter::cleanups, 2);
}

// A host text read as inet_addr reads it: what follows a blank after the
// address is not read, so a device stored so by an older program opens.
TEST_F(TcpipTest, AHostWithTextAfterABlankReachesItsAddress) {
  TestServer server(TestServer::Mode::kEcho);
  Collector up;
  auto tcp = Make(kDevA, up);
  Configure(*tcp, {{0, "127.0.0.1 plc", server.Port()}, {1, "0x7F000001\tplc", server.Port()}});
  for (const int index : {0, 1}) {
    SCOPED_TRACE(index);
    ASSERT_EQ(tcp->Connect(index), kPending);
    ASSERT_TRUE(up.WaitForEvent(eConnectOK, index));
  }
}

// The soft-PLC pages store a blank address as an empty text; the host lookup
// takes it as this computer.
TEST_F(TcpipTest, AnEmptyHostIsThisComputer) {
  Collector up;
  auto tcp = Make(kDevA, up);
  std::uint32_t own = 0;
  ASSERT_TRUE(ps::ResolveIPv4("", &own));
  const std::uint8_t first = static_cast<std::uint8_t>(own & 0xFF);  // network order
  if (first != 127) {
    // Tests connect to loopback only: the lookup's answer is all we check.
    GTEST_SKIP() << "this computer's name resolves outside loopback";
  }
  TestServer server(TestServer::Mode::kEcho, 0, own);
  Configure(*tcp, {{0, "", server.Port()}});
  EXPECT_EQ(tcp->Connect(0), kPending);
  ASSERT_TRUE(up.WaitForEvent(eConnectOK, 0));
  EXPECT_EQ(SendText(*tcp, 0, "ping"), 0u);
  ASSERT_TRUE(up.WaitFor([&] { return up.StreamSizeLocked(0) >= 4; }));
  EXPECT_EQ(up.Stream(0), Text("ping"));
}

// A listener that never accepts: a connection to it completes in its
// backlog and nobody reads, so the buffers fill and a send finds no room.
class StuckPeer {
 public:
  StuckPeer() {
    lib_ = ps::OpenLibrary(ps::Library::Winsock);
    if (lib_ == nullptr) return;
    auto socketFn = reinterpret_cast<ps::Fnsocket>(ps::FindEntry(lib_, "socket"));
    auto bindFn = reinterpret_cast<ps::Fnbind>(ps::FindEntry(lib_, "bind"));
    auto listenFn = reinterpret_cast<ps::Fnlisten>(ps::FindEntry(lib_, "listen"));
    auto nameFn = reinterpret_cast<ps::Fngetsockname>(ps::FindEntry(lib_, "getsockname"));
    close_ = reinterpret_cast<ps::Fnclosesocket>(ps::FindEntry(lib_, "closesocket"));
    accept_ = reinterpret_cast<ps::Fnaccept>(ps::FindEntry(lib_, "accept"));
    send_ = reinterpret_cast<ps::Fnsend>(ps::FindEntry(lib_, "send"));
    auto startFn = reinterpret_cast<ps::FnWSAStartup>(ps::FindEntry(lib_, "WSAStartup"));
    if (!socketFn || !bindFn || !listenFn || !nameFn || !close_ || !accept_ || !send_ ||
        !startFn) {
      return;
    }
    ps::WsaData data;
    if (startFn(0x0202, &data) != 0) return;
    listener_ = socketFn(ps::kAfInet, ps::kSockStream, ps::kIpProtoTcp);
    ps::SockAddrIn at{};
    at.family = ps::kAfInet;
    at.address = kLoopback;
    int length = sizeof at;
    if (bindFn(listener_, &at, sizeof at) != 0 || listenFn(listener_, 1) != 0 ||
        nameFn(listener_, &at, &length) != 0) {
      return;
    }
    port_ = bytes::LoadBE16(reinterpret_cast<const std::uint8_t*>(&at.port));
  }
  ~StuckPeer() {
    if (close_ != nullptr && taken_ != ps::kInvalidSocket) close_(taken_);
    if (close_ != nullptr && listener_ != ps::kInvalidSocket) close_(listener_);
  }
  StuckPeer(const StuckPeer&) = delete;
  StuckPeer& operator=(const StuckPeer&) = delete;
  // 0 when the listener could not be made.
  std::uint16_t Port() const { return port_; }
  // Takes the connection that completed in the backlog, to write on it; it
  // still reads nothing.
  bool Accept() {
    taken_ = accept_(listener_, nullptr, nullptr);
    return taken_ != ps::kInvalidSocket;
  }
  bool Write(const Bytes& b) {
    return send_(taken_, reinterpret_cast<const char*>(b.data()), static_cast<int>(b.size()), 0) ==
           static_cast<int>(b.size());
  }

 private:
  platform::LibHandle lib_ = nullptr;
  ps::Fnclosesocket close_ = nullptr;
  ps::Fnaccept accept_ = nullptr;
  ps::Fnsend send_ = nullptr;
  ps::Socket taken_ = ps::kInvalidSocket;
  ps::Socket listener_ = ps::kInvalidSocket;
  std::uint16_t port_ = 0;
};

TEST_F(TcpipTest, ASendThatFindsNoRoomInTimeFails) {
  StuckPeer stuck;
  ASSERT_NE(stuck.Port(), 0);
  Collector up;
  auto tcp = ConnectedTo(stuck.Port(), up);
  ASSERT_EQ(tcp->State(0), TCPIP::kStateConnected);
  const Bytes chunk = Pattern(TCPIP::kSendRingSize, 9);
  const SendPiece piece{static_cast<std::int32_t>(chunk.size()), chunk.data()};
  int sends = 0;
  while (up.Count(eWriteError) == 0 && sends < 4000) {
    EXPECT_EQ(tcp->Send(0, &piece, 1, 0), 0u);
    ++sends;
  }
  EXPECT_EQ(up.Count(eWriteError), 1u);
  // Every message before the one that failed left; a send that waited
  // behind it for slots may have seen the connection end instead.
  EXPECT_GE(up.Count(eWriteOK) + 2, static_cast<std::size_t>(sends));
  EXPECT_LE(up.Count(eWriteOK) + 1, static_cast<std::size_t>(sends));
  EXPECT_EQ(tcp->State(0), TCPIP::kStateClosed);
}

// Sends one message of the whole ring after another, from a thread of its
// own, until told to stop or a write fails, so that a send waits for room.
class RingFiller {
 public:
  RingFiller(TCPIP& tcp, const Collector& up, std::uint32_t seed)
      : chunk_(Pattern(TCPIP::kSendRingSize, seed)), thread_([this, &tcp, &up] { Run(tcp, up); }) {}
  ~RingFiller() {
    StopAfterThisSend();
    Join();
  }
  RingFiller(const RingFiller&) = delete;
  RingFiller& operator=(const RingFiller&) = delete;

  // A send that has waited a whole second: on a loaded machine loopback can
  // stall a send for a few hundred milliseconds and then take its bytes.
  bool Waiting() {
    std::lock_guard<std::mutex> hold(sending_);
    return inSend_ && Clock::now() - since_ > std::chrono::milliseconds(1000);
  }
  void StopAfterThisSend() { stop_ = true; }
  // The send under way ends within the layer's send wait.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  using Clock = std::chrono::steady_clock;
  void Run(TCPIP& tcp, const Collector& up) {
    const SendPiece piece{static_cast<std::int32_t>(chunk_.size()), chunk_.data()};
    for (int i = 0; i < 4000 && !stop_.load() && up.Count(eWriteError) == 0; ++i) {
      {
        std::lock_guard<std::mutex> hold(sending_);
        inSend_ = true;
        since_ = Clock::now();
      }
      tcp.Send(0, &piece, 1, 0);
      std::lock_guard<std::mutex> hold(sending_);
      inSend_ = false;
    }
  }

  const Bytes chunk_;
  std::atomic<bool> stop_{false};
  // The send under way and when it began, read together: read apart, a
  // check could pair the new send's count with the old send's start.
  std::mutex sending_;
  bool inSend_ = false;
  Clock::time_point since_;
  std::thread thread_;  // last: it starts once the rest is in place
};

// A send that waits for room holds no device lock, and when its connection
// ends meanwhile and the index connects anew, its failure does not end the
// new connection.
TEST_F(TcpipTest, ASendWaitingForRoomLeavesTheLockFreeAndTheNextConnectionAlone) {
  StuckPeer stuck;
  ASSERT_NE(stuck.Port(), 0);
  TestServer echo(TestServer::Mode::kEcho);
  Collector up;
  auto tcp = ConnectedTo(stuck.Port(), up);
  ASSERT_EQ(tcp->State(0), TCPIP::kStateConnected);

  // Sends until one waits for room.
  RingFiller filler(*tcp, up, 5);
  ASSERT_TRUE(testkit::Eventually([&] { return filler.Waiting(); }, std::chrono::seconds(20)));
  filler.StopAfterThisSend();
  EXPECT_TRUE(testkit::Eventually([&] {
    std::recursive_mutex& device = base::DeviceLock(static_cast<std::uint32_t>(kDevA));
    if (!device.try_lock()) return false;
    device.unlock();
    return true;
  }));
  EXPECT_TRUE(filler.Waiting()) << "the send ended before the connection did";

  // The connection ends and the index gets a new one while the send waits.
  EXPECT_EQ(tcp->Disconnect(0), 0u);
  Configure(*tcp, {{0, "127.0.0.1", echo.Port()}});
  ASSERT_EQ(tcp->Connect(0), kPending);
  ASSERT_TRUE(up.WaitForEvent(eConnectOK, 0, 2));
  filler.Join();
  EXPECT_EQ(up.Count(eWriteError), 0u);
  EXPECT_EQ(tcp->State(0), TCPIP::kStateConnected);
  EXPECT_EQ(SendText(*tcp, 0, "ping"), 0u);
  EXPECT_TRUE(up.WaitFor([&] { return up.StreamSizeLocked(0) >= 4; }));
  EXPECT_EQ(up.Stream(0), Text("ping"));
}

// A layer above that, on the next eReadOK armed for, sends a short message
// from inside that event (the worker's pass) and notes how long it took.
class SenderInPass : public Collector {
 public:
  TCPIP* below = nullptr;
  std::atomic<bool> armed{false};
  std::atomic<bool> sent{false};
  std::atomic<std::int64_t> tookMs{-1};

  trl::Result CallBack(std::int32_t index, std::int32_t event, void* data,
                       std::int32_t length) override {
    const trl::Result r = Collector::CallBack(index, event, data, length);
    if (event == eReadOK && armed.exchange(false)) {
      tookMs = SendTimed(*below, index);
      sent = true;
    }
    return r;
  }
  static std::int64_t SendTimed(TCPIP& layer, std::int32_t index) {
    const auto start = std::chrono::steady_clock::now();
    const Bytes m = Text("control");
    const SendPiece piece{static_cast<std::int32_t>(m.size()), m.data()};
    layer.Send(index, &piece, 1, 0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - start)
        .count();
  }
};

// The slots of a full send ring come free only under the device lock, on
// the thread that sends the messages in them. A send made while its own
// thread holds the device lock (inside the worker's pass, or under a hold
// of a layer above) cannot see them freed: one that cannot be made again
// later (a connect confirm, an adapter's frame) fails at once, ending the
// connection as a failed write does, and the device lock is not held for
// the whole send wait.
TEST_F(TcpipTest, ASendThatCannotWaitUnderAHeldDeviceLockFindingTheRingFullFailsAtOnce) {
  struct Case {
    const char* name;
    bool inWorkersPass;  // else the test thread sends under a hold of its own
  };
  const Case cases[] = {{"inside the worker's pass", true}, {"under a caller's hold", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StuckPeer stuck;
    ASSERT_NE(stuck.Port(), 0);
    SenderInPass up;
    auto tcp = ConnectedTo(stuck.Port(), up);
    up.below = tcp.get();
    ASSERT_TRUE(stuck.Accept());

    // Messages of the whole ring that the peer does not take: one holds
    // every slot, the filler's next send waits for them.
    RingFiller filler(*tcp, up, 6);
    ASSERT_TRUE(testkit::Eventually([&] { return filler.Waiting(); }, std::chrono::seconds(20)));

    if (c.inWorkersPass) {
      up.armed = true;
      ASSERT_TRUE(stuck.Write(Text("x")));
      // Well below the send wait of 10 s.
      EXPECT_TRUE(testkit::Eventually([&] { return up.sent.load(); }, std::chrono::seconds(3)))
          << "the send in the worker's pass waits for slots that cannot come free";
    } else {
      base::DeviceLockGuard hold(static_cast<std::uint32_t>(kDevA));
      up.tookMs = SenderInPass::SendTimed(*tcp, 0);
    }
    EXPECT_GE(up.tookMs.load(), 0);
    EXPECT_LT(up.tookMs.load(), 1000);
    EXPECT_TRUE(up.WaitForEvent(eWriteError, 0));
    EXPECT_TRUE(WaitState(*tcp, 0, TCPIP::kStateClosed));
    filler.StopAfterThisSend();
    filler.Join();
    EXPECT_EQ(up.Count(eWriteError), 1u) << "one failure for the connection";
  }
}

// A send that its caller makes again later (layer 5's data, through
// RFC1006) and that finds the ring full under its hold takes nothing and
// raises nothing: it answers kNoRoom at once, the connection stays, and once
// the peer reads and the slots come free the same send goes.
TEST_F(TcpipTest, ASendThatMayRetryUnderAHeldDeviceLockFindingTheRingFullGoesOnceSlotsFree) {
  TestServer peer(TestServer::Mode::kSink);
  peer.HoldReading(true);
  Collector up;
  auto tcp = ConnectedTo(peer.Port(), up);
  // Messages of the whole ring that the peer does not take: one holds
  // every slot, the filler's next send waits for them.
  RingFiller filler(*tcp, up, 7);
  ASSERT_TRUE(testkit::Eventually([&] { return filler.Waiting(); }, std::chrono::seconds(20)));

  const Bytes control = Text("control");
  const SendPiece piece{static_cast<std::int32_t>(control.size()), control.data()};
  const auto sendHeld = [&] {
    base::DeviceLockGuard hold(static_cast<std::uint32_t>(kDevA));
    return tcp->Send(0, &piece, 1, kSendMayRetry);
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sendHeld(), kNoRoom);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(up.Count(eWriteError), 0u);
  EXPECT_EQ(tcp->State(0), TCPIP::kStateConnected);
  EXPECT_EQ(tcp->Unsent(0), 1);

  // The peer reads again: the ring's message leaves, and the send goes.
  filler.StopAfterThisSend();
  peer.HoldReading(false);
  trl::Result r = kNoRoom;
  EXPECT_TRUE(testkit::Eventually([&] { return (r = sendHeld()) != kNoRoom; }, kWait));
  EXPECT_EQ(r, trl::TRL40_SUCCESS);
  filler.Join();
  // The filler's send that waited for slots may take them before or after
  // it: the control message arrives whole, not necessarily last. Megabytes
  // of the filler's messages may be ahead of it in the socket buffers (the
  // ring is empty long before they are read), which the peer reads slowly on
  // a loaded machine.
  std::size_t searched = 0;
  EXPECT_TRUE(
      testkit::Eventually([&] { return peer.ReceivedHas(control, &searched); }, 3 * kWait))
      << "unsent " << tcp->Unsent(0) << ", received " << peer.ReceivedSize() << ", ok "
      << up.Count(eWriteOK);
  EXPECT_EQ(up.Count(eWriteError), 0u);
  EXPECT_EQ(tcp->State(0), TCPIP::kStateConnected);
}

}  // namespace

namespace {

// A layer above that, when the first message's eWriteOK comes, sends two
// more messages of half the ring each from inside that event, then checks
// that the frame the event points at is still the first message.
class NestedSender : public CallBackBase {
 public:
  TCPIP* below = nullptr;
  Bytes first;
  std::atomic<int> writeOK{0}, writeError{0};
  std::atomic<bool> intact{false};

  trl::Result CallBack(std::int32_t index, std::int32_t event, void* data,
                       std::int32_t length) override {
    if (event == eWriteError) ++writeError;
    if (event != eWriteOK) return 0;
    if (++writeOK > 1) return 0;
    const Bytes half = Pattern(TCPIP::kSendRingSize / 2, 3);
    const SendPiece piece{static_cast<std::int32_t>(half.size()), half.data()};
    for (int i = 0; i < 2; ++i) below->Send(index, &piece, 1, 0);
    const auto* p = static_cast<const std::uint8_t*>(data);
    intact = p != nullptr && Bytes(p, p + length) == first;
    return 0;
  }
};

}  // namespace

// A message's slot stays its sender's until the layer above has seen its
// eWriteOK: sends made from inside that event gather elsewhere in the ring,
// and one that finds no free slot there fails rather than take a slot in use.
TEST_F(TcpipTest, ASlotIsNotRewrittenWhileTheLayerAboveReadsItsFrame) {
  TestServer sink(TestServer::Mode::kSink);
  NestedSender up;
  auto tcp = std::make_unique<TCPIP>(kDevA);
  tcp->pUp = &up;
  up.below = tcp.get();
  Configure(*tcp, {{0, "127.0.0.1", sink.Port()}});
  ASSERT_EQ(tcp->Connect(0), kPending);
  ASSERT_TRUE(WaitState(*tcp, 0, TCPIP::kStateConnected));
  up.first = Text("the first message");
  const SendPiece piece{static_cast<std::int32_t>(up.first.size()), up.first.data()};
  EXPECT_EQ(tcp->Send(0, &piece, 1, 0), 0u);
  EXPECT_TRUE(up.intact.load());
  EXPECT_EQ(up.writeOK.load(), 1);
  EXPECT_EQ(up.writeError.load(), 1);
}

// Messages handed down inside a PassScope (layer 5 hands a job's
// bytes down under its hold of the device lock) are gathered at once, so
// that the caller's bytes are its own again, and leave in their order, with
// their outcomes, only when the scope ends.
TEST_F(TcpipTest, MessagesHeldBackInAScopeLeaveInOrderWhenItEnds) {
  TestServer echo(TestServer::Mode::kEcho);
  Collector up;
  auto tcp = ConnectedTo(echo.Port(), up);
  {
    const PassScope held;
    {
      base::DeviceLockGuard guard(static_cast<std::uint32_t>(kDevA));
      Bytes first = Text("first");
      const SendPiece piece{static_cast<std::int32_t>(first.size()), first.data()};
      EXPECT_EQ(tcp->Send(0, &piece, 1, 0), 0u);
      std::fill(first.begin(), first.end(), 'x');
      EXPECT_EQ(SendText(*tcp, 0, "second"), 0u);
    }
    EXPECT_EQ(up.Count(eWriteOK), 0u);
  }
  const auto oks = up.Events(eWriteOK);
  ASSERT_EQ(oks.size(), 2u);
  EXPECT_EQ(oks[0].data, Text("first"));
  EXPECT_EQ(oks[1].data, Text("second"));
  for (const auto& e : oks) EXPECT_EQ(e.thread, std::this_thread::get_id());
  EXPECT_TRUE(up.WaitFor([&] { return up.StreamSizeLocked(0) >= 11; }));
  EXPECT_EQ(up.Stream(0), Text("firstsecond"));
}
