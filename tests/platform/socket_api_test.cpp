// The socket calls behave as Winsock's on every platform: the same checks
// run natively (this layer's own versions) and under wine (the system's
// WS2_32.DLL), on loopback only.
#include "platform/socket_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace platform::sock;

// On a little-endian machine the value lies in memory as the bytes 7F 00 00 01.
constexpr std::uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 in network order

// Nothing checks that F matches the entry's real signature; the caller must name the right type.
// An unknown name comes back as null, so results are tested before use.
template <typename F>
F Entry(platform::LibHandle lib, const char* name) {
  return reinterpret_cast<F>(FindEntry(lib, name));
}

// Tests reach the socket library only through function pointers looked up by name, so one test
// body serves both the native calls and the system's. The library handle is shared by the suite,
// while the pointers and the startup/cleanup pair belong to each test.
class SocketApiTest : public ::testing::Test {
 protected:
  // One load for the whole program: wine's WS2_32 does not work again once
  // it has been unloaded and loaded anew in the same process.
  static void SetUpTestSuite() { s_ws = OpenLibrary(Library::Winsock); }

  void SetUp() override {
    ws_ = s_ws;
    ASSERT_NE(ws_, nullptr);
    startup = Entry<FnWSAStartup>(ws_, "WSAStartup");
    cleanup = Entry<FnWSACleanup>(ws_, "WSACleanup");
    lastError = Entry<FnWSAGetLastError>(ws_, "WSAGetLastError");
    socket_ = Entry<Fnsocket>(ws_, "socket");
    bind_ = Entry<Fnbind>(ws_, "bind");
    listen_ = Entry<Fnlisten>(ws_, "listen");
    accept_ = Entry<Fnaccept>(ws_, "accept");
    close = Entry<Fnclosesocket>(ws_, "closesocket");
    sockname = Entry<Fngetsockname>(ws_, "getsockname");
    connect = Entry<FnWSAConnect>(ws_, "WSAConnect");
    createEvent = Entry<FnWSACreateEvent>(ws_, "WSACreateEvent");
    closeEvent = Entry<FnWSACloseEvent>(ws_, "WSACloseEvent");
    select = Entry<FnWSAEventSelect>(ws_, "WSAEventSelect");
    enumEvents = Entry<FnWSAEnumNetworkEvents>(ws_, "WSAEnumNetworkEvents");
    wait = Entry<FnWSAWaitForMultipleEvents>(ws_, "WSAWaitForMultipleEvents");
    wsaRecv = Entry<FnWSARecv>(ws_, "WSARecv");
    send_ = Entry<Fnsend>(ws_, "send");
    sendto_ = Entry<Fnsendto>(ws_, "sendto");
    poll = Entry<FnWSAPoll>(ws_, "WSAPoll");
    // The pointer fields have no initial value, so this check has to pass before the first call
    // through one of them.
    ASSERT_TRUE(startup && cleanup && lastError && socket_ && bind_ && listen_ && accept_ &&
                close && sockname && connect && createEvent && closeEvent && select &&
                enumEvents && wait && wsaRecv && send_ && sendto_ && poll);
    WsaData data;
    ASSERT_EQ(startup(0x0202, &data), 0);
    // TearDown runs even when an assertion above ended SetUp early; the flag keeps it from calling
    // cleanup without a matching startup.
    started_ = true;
  }
  void TearDown() override {
    if (started_) cleanup();
  }

  SockAddrIn Loopback(std::uint16_t portNet) {
    SockAddrIn a{};
    a.family = kAfInet;
    a.port = portNet;
    a.address = kLoopback;
    return a;
  }

  // A listening TCP socket on an ephemeral loopback port; its port in `addr`.
  Socket Listener(SockAddrIn& addr) {
    Socket s = socket_(kAfInet, kSockStream, kIpProtoTcp);
    EXPECT_NE(s, kInvalidSocket);
    // Port 0 lets the system pick a free port. The sockname call below then overwrites addr with
    // the real one, which makes addr ready to use as a connect target.
    addr = Loopback(0);
    EXPECT_EQ(bind_(s, &addr, sizeof addr), 0) << lastError();
    EXPECT_EQ(listen_(s, 4), 0);
    // Passed in as the room in addr and written back as the length used.
    int len = sizeof addr;
    EXPECT_EQ(sockname(s, &addr, &len), 0);
    return s;
  }

  // Gives kWaitEvent0 once the event is set, or kWaitTimeout after ms milliseconds.
  std::uint32_t WaitOne(Event ev, std::uint32_t ms) { return wait(1, &ev, 0, ms, 0); }

  // Nothing is recorded for a while. Wine may set an event once more with
  // nothing new in the record; callers wait on in that case.
  bool NothingNew(Socket s, Event ev) {
    if (WaitOne(ev, 100) == kWaitTimeout) return true;
    NetworkEvents ne{};
    // Reading the record also clears it and resets the event. A false result has therefore
    // consumed whatever was recorded, and the caller can't wait for it again.
    return enumEvents(s, ev, &ne) == 0 && ne.events == 0;
  }

  static inline platform::LibHandle s_ws = nullptr;
  platform::LibHandle ws_ = nullptr;
  bool started_ = false;
  FnWSAStartup startup;
  FnWSACleanup cleanup;
  FnWSAGetLastError lastError;
  Fnsocket socket_;
  Fnbind bind_;
  Fnlisten listen_;
  Fnaccept accept_;
  Fnclosesocket close;
  Fngetsockname sockname;
  FnWSAConnect connect;
  FnWSACreateEvent createEvent;
  FnWSACloseEvent closeEvent;
  FnWSAEventSelect select;
  FnWSAEnumNetworkEvents enumEvents;
  FnWSAWaitForMultipleEvents wait;
  FnWSARecv wsaRecv;
  Fnsend send_;
  Fnsendto sendto_;
  FnWSAPoll poll;
};

TEST_F(SocketApiTest, EveryEntryIsFoundByName) {
  for (const char* name :
       {"WSAStartup", "WSACleanup", "WSAConnect", "WSACloseEvent", "WSACreateEvent",
        "WSAEnumNetworkEvents", "WSAEventSelect", "WSARecv", "WSASend", "WSASendTo",
        "WSAWaitForMultipleEvents", "WSAGetLastError", "setsockopt", "socket", "bind",
        "gethostname", "gethostbyname", "inet_addr", "htons", "htonl", "closesocket",
        "getsockname", "listen", "accept", "recv", "send", "recvfrom", "sendto", "shutdown",
        "WSAPoll"})
    EXPECT_NE(FindEntry(ws_, name), nullptr) << name;
  // An unknown name and a null library both give null rather than a crash.
  EXPECT_EQ(FindEntry(ws_, "NoSuchSocketCall"), nullptr);
  EXPECT_EQ(FindEntry(nullptr, "socket"), nullptr);

  platform::LibHandle ip = OpenLibrary(Library::IpHelper);
  ASSERT_NE(ip, nullptr);
  EXPECT_NE(FindEntry(ip, "GetIpAddrTable"), nullptr);
  CloseLibrary(ip);
}

// Connect, data, orderly close: each network event is recorded once and the
// event object stays quiet in between.
TEST_F(SocketApiTest, TcpEventsFollowTheConnection) {
  SockAddrIn addr;
  Socket listener = Listener(addr);
  Socket c = socket_(kAfInet, kSockStream, kIpProtoTcp);
  ASSERT_NE(c, kInvalidSocket);
  Event ev = createEvent();
  ASSERT_NE(ev, kInvalidEvent);
  // Selecting events also makes the socket non-blocking, which is why the connect below reports
  // would-block and its outcome arrives through the event.
  ASSERT_EQ(select(c, ev, kFdConnect | kFdClose), 0);
  ASSERT_EQ(connect(c, &addr, sizeof addr, nullptr, nullptr, nullptr, nullptr), kSocketError);
  ASSERT_EQ(lastError(), kWsaEWouldBlock);
  ASSERT_EQ(WaitOne(ev, 5000), kWaitEvent0);
  NetworkEvents ne{};
  ASSERT_EQ(enumEvents(c, ev, &ne), 0);
  ASSERT_TRUE(ne.events & kFdConnect);
  EXPECT_EQ(ne.errors[kFdConnectBit], 0);

  // A new selection replaces the earlier one: connect is no longer watched, and reading is from
  // here on.
  ASSERT_EQ(select(c, ev, kFdRead | kFdClose), 0);
  EXPECT_TRUE(NothingNew(c, ev));

  // No events were selected on the listener, so it still blocks and accept can wait for the
  // connection.
  Socket server = accept_(listener, nullptr, nullptr);
  ASSERT_NE(server, kInvalidSocket);
  ASSERT_EQ(send_(server, "hello", 5, 0), 5);
  ASSERT_EQ(WaitOne(ev, 5000), kWaitEvent0);
  ASSERT_EQ(enumEvents(c, ev, &ne), 0);
  EXPECT_TRUE(ne.events & kFdRead);
  char buf[16];
  WsaBuf wb{sizeof buf, buf};
  // The flags are input as well as output, so they must be set before the call.
  std::uint32_t got = 0, flags = 0;
  ASSERT_EQ(wsaRecv(c, &wb, 1, &got, &flags, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(buf, got), "hello");
  // The read took all five bytes, so no further read event is due.
  EXPECT_TRUE(NothingNew(c, ev));

  close(server);
  ASSERT_EQ(WaitOne(ev, 5000), kWaitEvent0);
  ASSERT_EQ(enumEvents(c, ev, &ne), 0);
  EXPECT_TRUE(ne.events & kFdClose);
  // After an orderly close a read succeeds with zero bytes, which marks the end of the stream.
  EXPECT_EQ(wsaRecv(c, &wb, 1, &got, &flags, nullptr, nullptr), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_TRUE(NothingNew(c, ev));

  close(c);
  closeEvent(ev);
  close(listener);
}

TEST_F(SocketApiTest, WriteIsRecordedOnceAfterConnect) {
  SockAddrIn addr;
  Socket listener = Listener(addr);
  Socket c = socket_(kAfInet, kSockStream, kIpProtoTcp);
  Event ev = createEvent();
  ASSERT_EQ(select(c, ev, kFdConnect | kFdWrite | kFdClose), 0);
  connect(c, &addr, sizeof addr, nullptr, nullptr, nullptr, nullptr);
  NetworkEvents seen{};
  // Connect and write may be recorded together or in two wakes. If the first wake brings only
  // connect, the loop waits once more and merges both records; if it brings both, one pass is
  // enough.
  for (int i = 0; i < 2 && (seen.events & kFdWrite) == 0; ++i) {
    ASSERT_EQ(WaitOne(ev, 5000), kWaitEvent0);
    NetworkEvents ne{};
    ASSERT_EQ(enumEvents(c, ev, &ne), 0);
    seen.events |= ne.events;
  }
  EXPECT_TRUE(seen.events & kFdConnect);
  EXPECT_TRUE(seen.events & kFdWrite);
  // Write is recorded again only after a send has met a full buffer, and nothing was sent here.
  EXPECT_TRUE(NothingNew(c, ev));
  close(c);
  closeEvent(ev);
  close(listener);
}

TEST_F(SocketApiTest, ConnectToAPortWithoutListenerIsRefused) {
  SockAddrIn addr;
  Socket listener = Listener(addr);
  close(listener);  // the port is free again, nobody listens
  Socket c = socket_(kAfInet, kSockStream, kIpProtoTcp);
  Event ev = createEvent();
  ASSERT_EQ(select(c, ev, kFdConnect | kFdClose), 0);
  connect(c, &addr, sizeof addr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(WaitOne(ev, 5000), kWaitEvent0);
  NetworkEvents ne{};
  ASSERT_EQ(enumEvents(c, ev, &ne), 0);
  ASSERT_TRUE(ne.events & kFdConnect);
  // The refusal is reported in the record, not by connect itself. kFdConnect is the mask tested in
  // events, while kFdConnectBit is the index into errors.
  EXPECT_EQ(ne.errors[kFdConnectBit], kWsaEConnRefused);
  close(c);
  closeEvent(ev);
}

TEST_F(SocketApiTest, DatagramLargerThanTheBufferIsAnErrorAndConsumed) {
  Socket rx = socket_(kAfInet, kSockDgram, kIpProtoUdp);
  Socket tx = socket_(kAfInet, kSockDgram, kIpProtoUdp);
  SockAddrIn addr = Loopback(0);
  ASSERT_EQ(bind_(rx, &addr, sizeof addr), 0);
  int len = sizeof addr;
  ASSERT_EQ(sockname(rx, &addr, &len), 0);
  Event ev = createEvent();
  // This also makes rx non-blocking, so the retry loop below sees would-block instead of hanging.
  ASSERT_EQ(select(rx, ev, kFdRead | kFdClose), 0);

  char big[100];
  std::memset(big, 'x', sizeof big);
  // The large datagram goes first so that it is at the front of the queue when the small buffer is
  // offered.
  ASSERT_EQ(sendto_(tx, big, sizeof big, 0, &addr, sizeof addr), 100);
  ASSERT_EQ(sendto_(tx, "ok", 2, 0, &addr, sizeof addr), 2);
  ASSERT_EQ(WaitOne(ev, 5000), kWaitEvent0);
  NetworkEvents ne{};
  ASSERT_EQ(enumEvents(rx, ev, &ne), 0);
  EXPECT_TRUE(ne.events & kFdRead);

  char buf[10];
  WsaBuf wb{sizeof buf, buf};
  std::uint32_t got = 0, flags = 0;
  // 100 bytes meet a buffer of 10: the call fails and the rest of the datagram is dropped. Were it
  // kept in the queue, the next read would fail the same way and "ok" would never be reached.
  EXPECT_EQ(wsaRecv(rx, &wb, 1, &got, &flags, nullptr, nullptr), kSocketError);
  EXPECT_EQ(lastError(), kWsaEMsgSize);
  int rc;
  for (int i = 0; i < 50; ++i) {  // the second datagram may still be on its way
    rc = wsaRecv(rx, &wb, 1, &got, &flags, nullptr, nullptr);
    // Only would-block is worth another try; success or a different error ends the loop. The waits
    // add up to about 5 s at most (50 times 100 ms).
    if (rc == 0 || lastError() != kWsaEWouldBlock) break;
    WaitOne(ev, 100);
  }
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(std::string(buf, got), "ok");

  PollFd p{rx, kPollIn, 0};
  // Both datagrams have been read, so the poll runs out with no socket ready; the next one sent
  // makes the same entry ready.
  EXPECT_EQ(poll(&p, 1, 50), 0);
  ASSERT_EQ(sendto_(tx, "again", 5, 0, &addr, sizeof addr), 5);
  EXPECT_EQ(poll(&p, 1, 5000), 1);
  EXPECT_TRUE(p.revents & kPollIn);

  close(rx);
  close(tx);
  closeEvent(ev);
}

TEST_F(SocketApiTest, AddressTableTellsItsSizeFirst) {
  platform::LibHandle ip = OpenLibrary(Library::IpHelper);
  auto getTable = Entry<FnGetIpAddrTable>(ip, "GetIpAddrTable");
  ASSERT_NE(getTable, nullptr);
  std::uint32_t size = 0;
  // With no table given, the call fails but writes the needed byte count to size.
  ASSERT_EQ(getTable(nullptr, &size, 0), kErrorInsufficientBuffer);
  ASSERT_GE(size, offsetof(IpAddrTable, rows) + sizeof(IpAddrRow));
  std::string storage(size + 64, '\0');  // room for an address added meanwhile
  auto* table = reinterpret_cast<IpAddrTable*>(storage.data());
  // The size is now the room offered, padding included, not the count the first call asked for.
  size = static_cast<std::uint32_t>(storage.size());
  ASSERT_EQ(getTable(table, &size, 0), kNoError);
  bool loopback = false;
  // The order of the rows is not relied on; loopback may be in any of them.
  for (std::uint32_t i = 0; i < table->count; ++i)
    if (table->rows[i].address == kLoopback) loopback = true;
  EXPECT_TRUE(loopback);
  CloseLibrary(ip);
}

}  // namespace
