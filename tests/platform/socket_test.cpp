// The socket helpers behave alike natively and under wine: the outcome of a
// non-blocking connect, readiness of listening and connected sockets, the
// stream options and name resolution, on loopback only.
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

using namespace platform::sock;

constexpr std::uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 in network order

template <typename F>
F Entry(platform::LibHandle lib, const char* name) {
  return reinterpret_cast<F>(FindEntry(lib, name));
}

class SocketHelperTest : public ::testing::Test {
 protected:
  // One load for the whole program: wine's WS2_32 does not come back after
  // an unload in the same process.
  static void SetUpTestSuite() { s_lib = OpenLibrary(Library::Winsock); }

  void SetUp() override {
    ASSERT_NE(s_lib, nullptr);
    startup_ = Entry<FnWSAStartup>(s_lib, "WSAStartup");
    cleanup_ = Entry<FnWSACleanup>(s_lib, "WSACleanup");
    socket_ = Entry<Fnsocket>(s_lib, "socket");
    bind_ = Entry<Fnbind>(s_lib, "bind");
    listen_ = Entry<Fnlisten>(s_lib, "listen");
    accept_ = Entry<Fnaccept>(s_lib, "accept");
    close_ = Entry<Fnclosesocket>(s_lib, "closesocket");
    name_ = Entry<Fngetsockname>(s_lib, "getsockname");
    connect_ = Entry<FnWSAConnect>(s_lib, "WSAConnect");
    send_ = Entry<Fnsend>(s_lib, "send");
    recv_ = Entry<Fnrecv>(s_lib, "recv");
    lastError_ = Entry<FnWSAGetLastError>(s_lib, "WSAGetLastError");
    ASSERT_TRUE(startup_ && cleanup_ && socket_ && bind_ && listen_ && accept_ && close_ &&
                name_ && connect_ && send_ && recv_ && lastError_);
    WsaData data;
    ASSERT_EQ(startup_(0x0202, &data), 0);
  }

  void TearDown() override {
    for (Socket s : open_) close_(s);
    cleanup_();
  }

  Socket NewSocket() {
    const Socket s = socket_(kAfInet, kSockStream, kIpProtoTcp);
    EXPECT_NE(s, kInvalidSocket);
    open_.push_back(s);
    return s;
  }
  void Close(Socket s) {
    close_(s);
    std::erase(open_, s);
  }

  static SockAddrIn Loopback(std::uint16_t portNetworkOrder) {
    SockAddrIn a{};
    a.family = kAfInet;
    a.port = portNetworkOrder;
    a.address = kLoopback;
    return a;
  }

  // A listening socket on a free loopback port; the port in network order.
  Socket Listener(std::uint16_t* port) {
    const Socket s = NewSocket();
    const SockAddrIn any = Loopback(0);
    EXPECT_EQ(bind_(s, &any, sizeof any), 0);
    EXPECT_EQ(listen_(s, 5), 0);
    SockAddrIn at{};
    int length = sizeof at;
    EXPECT_EQ(name_(s, &at, &length), 0);
    *port = at.port;
    return s;
  }

  // Starts a non-blocking connect to the port; the table's connect answers
  // would-block for every non-blocking connect, as Winsock does.
  Socket StartConnect(std::uint16_t port) {
    const Socket s = NewSocket();
    EXPECT_EQ(SetNonBlocking(s), 0);
    const SockAddrIn to = Loopback(port);
    const int rc = connect_(s, &to, sizeof to, nullptr, nullptr, nullptr, nullptr);
    if (rc != 0) {
      EXPECT_EQ(lastError_(), kWsaEWouldBlock);
    }
    return s;
  }

  // Waits (bounded) until the entry has an outcome.
  static bool WaitFor(WaitEntry& entry) {
    for (int i = 0; i < 50; ++i) {
      int error = 0;
      const int n = WaitSockets(std::span<WaitEntry>(&entry, 1), 100, &error);
      EXPECT_GE(n, 0) << "error " << error;
      if (n > 0) return true;
    }
    return false;
  }

  // A connected pair: the client's end and the accepted end.
  void Pair(Socket* client, Socket* server) {
    std::uint16_t port = 0;
    const Socket l = Listener(&port);
    *client = StartConnect(port);
    WaitEntry w{.socket = *client, .wantConnect = true};
    ASSERT_TRUE(WaitFor(w));
    ASSERT_TRUE(w.writable);
    *server = accept_(l, nullptr, nullptr);
    ASSERT_NE(*server, kInvalidSocket);
    open_.push_back(*server);
  }

  static inline platform::LibHandle s_lib = nullptr;
  FnWSAStartup startup_ = nullptr;
  FnWSACleanup cleanup_ = nullptr;
  Fnsocket socket_ = nullptr;
  Fnbind bind_ = nullptr;
  Fnlisten listen_ = nullptr;
  Fnaccept accept_ = nullptr;
  Fnclosesocket close_ = nullptr;
  Fngetsockname name_ = nullptr;
  FnWSAConnect connect_ = nullptr;
  Fnsend send_ = nullptr;
  Fnrecv recv_ = nullptr;
  FnWSAGetLastError lastError_ = nullptr;
  std::vector<Socket> open_;
};

TEST_F(SocketHelperTest, RefusedConnectIsAFailureNeverWritable) {
  // A port that was free a moment ago: nothing listens there now.
  std::uint16_t port = 0;
  Close(Listener(&port));
  const Socket s = StartConnect(port);
  WaitEntry w{.socket = s, .wantConnect = true};
  ASSERT_TRUE(WaitFor(w));
  EXPECT_TRUE(w.connectFailed);
  EXPECT_FALSE(w.writable);
  EXPECT_EQ(w.error, kWsaEConnRefused);
}

TEST_F(SocketHelperTest, ListenerReadableWithAWaitingConnection) {
  std::uint16_t port = 0;
  const Socket l = Listener(&port);
  WaitEntry idle{.socket = l, .wantRead = true};
  int error = 0;
  EXPECT_EQ(WaitSockets(std::span<WaitEntry>(&idle, 1), 0, &error), 0);
  EXPECT_FALSE(idle.readable);

  StartConnect(port);
  WaitEntry w{.socket = l, .wantRead = true};
  ASSERT_TRUE(WaitFor(w));
  EXPECT_TRUE(w.readable);
  EXPECT_FALSE(w.writable);
}

TEST_F(SocketHelperTest, DataAndBytesWaitingAndOrderlyClose) {
  Socket client = kInvalidSocket, server = kInvalidSocket;
  Pair(&client, &server);
  EXPECT_EQ(SetNonBlocking(server), 0);

  const char text[] = "hello";
  ASSERT_EQ(send_(client, text, 5, 0), 5);
  WaitEntry w{.socket = server, .wantRead = true};
  ASSERT_TRUE(WaitFor(w));
  EXPECT_TRUE(w.readable);
  std::uint32_t waiting = 0;
  EXPECT_EQ(BytesWaiting(server, &waiting), 0);
  EXPECT_EQ(waiting, 5u);
  char buf[16];
  EXPECT_EQ(recv_(server, buf, sizeof buf, 0), 5);

  Close(client);
  WaitEntry end{.socket = server, .wantRead = true};
  ASSERT_TRUE(WaitFor(end));
  EXPECT_TRUE(end.readable);
  EXPECT_EQ(recv_(server, buf, sizeof buf, 0), 0);
}

TEST_F(SocketHelperTest, StreamOptionsLetACloseEndTheConnectionAtOnce) {
  Socket client = kInvalidSocket, server = kInvalidSocket;
  Pair(&client, &server);
  EXPECT_EQ(SetStreamOptions(client), 0);
  EXPECT_EQ(SetStreamOptions(server), 0);
  Close(client);
  WaitEntry end{.socket = server, .wantRead = true};
  ASSERT_TRUE(WaitFor(end));
  // A reset where the system honours the zero linger time (wine closes in
  // order).
  char buf[4];
  const int got = recv_(server, buf, sizeof buf, 0);
  EXPECT_LE(got, 0);
  if (got < 0) {
    EXPECT_EQ(lastError_(), kWsaEConnReset);
  }
}

TEST_F(SocketHelperTest, ConnectedSocketIsWritable) {
  Socket client = kInvalidSocket, server = kInvalidSocket;
  Pair(&client, &server);
  WaitEntry w{.socket = server, .wantWrite = true};
  int error = 0;
  EXPECT_EQ(WaitSockets(std::span<WaitEntry>(&w, 1), 1000, &error), 1);
  EXPECT_TRUE(w.writable);
}

TEST_F(SocketHelperTest, HelpersReportErrorsOfClosedSockets) {
  const Socket s = NewSocket();
  Close(s);
  std::uint32_t waiting = 7;
  EXPECT_NE(BytesWaiting(s, &waiting), 0);
  EXPECT_EQ(waiting, 0u);
  EXPECT_NE(SetNonBlocking(s), 0);
  EXPECT_NE(SetStreamOptions(s), 0);
}

TEST_F(SocketHelperTest, ResolvesDottedTextAndLocalNames) {
  std::uint32_t a = 0;
  EXPECT_TRUE(ResolveIPv4("127.0.0.1", &a));
  EXPECT_EQ(a, kLoopback);
  a = 0;
  EXPECT_TRUE(ResolveIPv4("localhost", &a));
  EXPECT_EQ(a, kLoopback);
  EXPECT_FALSE(ResolveIPv4(nullptr, &a));
  EXPECT_FALSE(ResolveIPv4("no-such-host.invalid", &a));
}

TEST_F(SocketHelperTest, AnEmptyNameIsThisComputer) {
  // As the socket library's own host lookup takes an empty name.
  char own[256] = {};
  const auto hostName = Entry<Fngethostname>(s_lib, "gethostname");
  ASSERT_NE(hostName, nullptr);
  ASSERT_EQ(hostName(own, sizeof own), 0);
  std::uint32_t byName = 0;
  ASSERT_TRUE(ResolveIPv4(own, &byName)) << own;
  std::uint32_t empty = 0;
  ASSERT_TRUE(ResolveIPv4("", &empty));
  EXPECT_EQ(empty, byName);
}

}  // namespace
