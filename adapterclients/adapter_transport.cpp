/*
 * Sends UDP broadcasts, collects their replies and runs a TCP channel, calling Winsock through a
 * loaded function table. The constructor loads the table, opens a socket with its own event per
 * usable address and makes the TCP event; the destructor undoes however much of that was reached.
 * Selecting events makes a socket non-blocking, so the TCP calls try the operation first and wait
 * on the event only when it would block. ConnectTcp must succeed before SendTcp or ReceiveTcp do
 * anything. The three UDP vectors run in parallel: one index names a socket, its bound address and
 * its event.
 */
#include "adapterclients/adapter_transport.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>

namespace adapterclients {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kWinsockVersion = 0x0202;
// The bytes 7F 00 00 01 as a little-endian integer, so it compares directly with the addresses in
// the table.
constexpr std::uint32_t kLoopback = 0x0100007F;  // 127.0.0.1, network order
constexpr std::uint32_t kAllOnes = 0xFFFFFFFF;

// Rounds up, so 0.3 ms left still gives a wait of 1 ms instead of a zero wait just before the
// deadline. A deadline already passed gives 0.
std::uint32_t MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<std::uint32_t>(left) : 0;
}

// Takes the address in network order as it stands but converts the port from host order. It calls
// through the Winsock table, which must therefore be loaded first.
sock::SockAddrIn MakeAddress(std::uint32_t address, std::uint16_t port) {
  sock::SockAddrIn a{};
  a.family = sock::kAfInet;
  a.port = sock::Winsock().htons(port);
  a.address = address;
  return a;
}

}  // namespace

// The volatile pointer obliges the compiler to carry out each store even when the memory is not
// read again, as with the stack buffer in WaitReplies.
void WipeBytes(void* data, std::size_t size) {
  volatile std::uint8_t* p = static_cast<volatile std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

AdapterTransport::AdapterTransport(std::uint16_t localUdpPort, std::uint16_t remoteUdpPort) {
  sock::WsaData data;
  if (sock::LoadWinsockTable(kWinsockVersion, &data) != 0) return;
  // Set before anything else can fail, because the destructor does nothing at all without it: the
  // early returns below rely on it to get their handles closed and the table released.
  tableLoaded_ = true;
  if (!OpenUdpSockets(localUdpPort)) return;
  broadcast_ = MakeAddress(sock::kInaddrBroadcast, remoteUdpPort);
  tcpEvent_ = sock::Winsock().WSACreateEvent();
  if (tcpEvent_ == sock::kInvalidEvent) return;
  initialised_ = true;
}

// Answers false as soon as one socket cannot be set up, but true with an empty set when the
// machine has no usable address. Sockets opened before a failure stay in the vectors for the
// destructor.
bool AdapterTransport::OpenUdpSockets(std::uint16_t localPort) {
  const sock::WinsockTable& ws = sock::Winsock();
  // The table's size first; it may grow before it is read, so ask again
  // a few times.
  std::unique_ptr<std::uint8_t[]> storage;
  std::uint32_t size = 0;
  std::uint32_t rc = ws.GetIpAddrTable(nullptr, &size, 0);
  for (int tries = 0; rc == sock::kErrorInsufficientBuffer && tries < 4; ++tries) {
    storage.reset(new (std::nothrow) std::uint8_t[size]);
    if (!storage) return false;
    rc = ws.GetIpAddrTable(reinterpret_cast<sock::IpAddrTable*>(storage.get()), &size, 0);
  }
  // No readable table: a machine without usable addresses, whose searches
  // find nothing.
  if (rc != sock::kNoError || !storage || size < offsetof(sock::IpAddrTable, rows)) return true;

  const auto* table = reinterpret_cast<const sock::IpAddrTable*>(storage.get());
  // The row count reported by the table is capped by the rows that fit into the bytes received. If
  // the part before the rows took 4 bytes and a row 24, a size of 100 would allow 4 rows.
  const std::size_t fit = (size - offsetof(sock::IpAddrTable, rows)) / sizeof(sock::IpAddrRow);
  const std::size_t rows = std::min<std::size_t>(table->count, fit);
  for (std::size_t i = 0; i < rows; ++i) {
    const std::uint32_t address = table->rows[i].address;
    if (address == 0 || address == kLoopback || address == kAllOnes) continue;
    // Room in the vectors is made before the socket exists, so the push_backs below need not
    // allocate while a new socket and event have no owner yet.
    if (udp_.size() == udp_.capacity()) {
      udp_.reserve(udp_.size() + 8);
      local_.reserve(udp_.size() + 8);
      udpEvents_.reserve(udp_.size() + 8);
    }
    const sock::Socket s = ws.socket(sock::kAfInet, sock::kSockDgram, sock::kIpProtoUdp);
    if (s == sock::kInvalidSocket) return false;
    const sock::SockAddrIn bound = MakeAddress(address, localPort);
    if (ws.bind(s, &bound, sizeof bound) != 0) {
      ws.closesocket(s);
      return false;
    }
    const int on = 1;
    ws.setsockopt(s, sock::kSolSocket, sock::kSoBroadcast, reinterpret_cast<const char*>(&on),
                  sizeof on);
    const sock::Event ev = ws.WSACreateEvent();
    if (ev == sock::kInvalidEvent) {
      ws.closesocket(s);
      return false;
    }
    // Stored before the event selection, so that if the selection fails the destructor still
    // closes both handles.
    udp_.push_back(s);
    local_.push_back(bound);
    udpEvents_.push_back(ev);
    if (ws.WSAEventSelect(s, ev, sock::kFdRead | sock::kFdClose) != 0) return false;
  }
  return true;
}

AdapterTransport::~AdapterTransport() {
  if (!tableLoaded_) return;
  const sock::WinsockTable& ws = sock::Winsock();
  CloseTcp();
  if (tcpEvent_ != sock::kInvalidEvent) ws.WSACloseEvent(tcpEvent_);
  for (std::size_t i = 0; i < udp_.size(); ++i) {
    ws.closesocket(udp_[i]);
    ws.WSACloseEvent(udpEvents_[i]);
  }
  // Released last, since the closing calls above go through the table.
  sock::ReleaseWinsockTable();
}

// ---- TCP ----

void AdapterTransport::ResetTcpEvent() {
  // WSAEnumNetworkEvents clears the socket's recorded events and resets the event object in one
  // step; the record itself is thrown away. A read event lost this way does no harm, because
  // ReceiveTcp tries to read before it waits.
  sock::NetworkEvents ne;
  sock::Winsock().WSAEnumNetworkEvents(tcp_, tcpEvent_, &ne);
}

// Leaves either a connected channel or none: each failure after the socket is made goes through
// CloseTcp. tcpEvent_ is reused from one connection to the next.
bool AdapterTransport::ConnectTcp(std::uint32_t address, std::uint16_t port,
                                  std::uint32_t timeoutMs) {
  CloseTcp();
  if (tcpEvent_ == sock::kInvalidEvent) return false;
  const sock::WinsockTable& ws = sock::Winsock();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  tcp_ = ws.socket(sock::kAfInet, sock::kSockStream, sock::kIpProtoTcp);
  if (tcp_ == sock::kInvalidSocket) return false;
  const int on = 1;
  ws.setsockopt(tcp_, sock::kIpProtoTcp, sock::kTcpNoDelay, reinterpret_cast<const char*>(&on),
                sizeof on);
  // Also switches the socket to non-blocking mode, which is why WSAConnect below normally reports
  // that it would block and the outcome arrives as a connect event.
  if (ws.WSAEventSelect(tcp_, tcpEvent_, sock::kFdConnect | sock::kFdClose) != 0) {
    CloseTcp();
    return false;
  }
  ResetTcpEvent();

  const sock::SockAddrIn to = MakeAddress(address, port);
  if (ws.WSAConnect(tcp_, &to, sizeof to, nullptr, nullptr, nullptr, nullptr) != 0 &&
      ws.WSAGetLastError() != sock::kWsaEWouldBlock) {
    CloseTcp();
    return false;
  }
  for (;;) {
    const std::uint32_t w = ws.WSAWaitForMultipleEvents(1, &tcpEvent_, 0, MsLeft(deadline), 0);
    sock::NetworkEvents ne{};
    // A time-out ends the loop here as well, because it is not the first event's wait result.
    if (w != sock::kWaitEvent0 || ws.WSAEnumNetworkEvents(tcp_, tcpEvent_, &ne) != 0) break;
    if ((ne.events & sock::kFdConnect) == 0) {
      if ((ne.events & sock::kFdClose) != 0) break;
      continue;
    }
    if (ne.errors[sock::kFdConnectBit] != 0) break;
    // Writes are selected only while a send waits for room (SendTcp), so
    // that a wait for a reply is not woken by a socket that can send.
    if (ws.WSAEventSelect(tcp_, tcpEvent_, sock::kFdRead | sock::kFdClose) != 0) break;
    ResetTcpEvent();
    connected_ = true;
    return true;
  }
  CloseTcp();
  return false;
}

// Adds the write event to the selection for the length of one wait. WSAEventSelect also records
// conditions that already hold, so room that appeared between the failed send and this call is
// still noticed.
bool AdapterTransport::WaitWritable() {
  const sock::WinsockTable& ws = sock::Winsock();
  if (ws.WSAEventSelect(tcp_, tcpEvent_, sock::kFdRead | sock::kFdWrite | sock::kFdClose) != 0)
    return false;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kSendWaitMs);
  bool writable = false;
  for (;;) {
    const std::uint32_t w = ws.WSAWaitForMultipleEvents(1, &tcpEvent_, 0, MsLeft(deadline), 0);
    sock::NetworkEvents ne{};
    if (w != sock::kWaitEvent0 || ws.WSAEnumNetworkEvents(tcp_, tcpEvent_, &ne) != 0) break;
    if ((ne.events & sock::kFdClose) != 0) break;
    if ((ne.events & sock::kFdWrite) != 0) {
      writable = ne.errors[sock::kFdWriteBit] == 0;
      break;
    }
  }
  // The selection is put back first, whatever the wait brought, so that later waits for a reply
  // are not woken by write events.
  return ws.WSAEventSelect(tcp_, tcpEvent_, sock::kFdRead | sock::kFdClose) == 0 && writable;
}

// The length is limited to 0x7FFFFFFF because it is returned as a signed 32-bit number. An answer
// of 0 does not mean that nothing went out: earlier parts may already have been sent.
std::int32_t AdapterTransport::SendTcp(const std::uint8_t* bytes, std::uint32_t length) {
  if (!connected_ || bytes == nullptr || length == 0 || length > 0x7FFFFFFF) return 0;
  const sock::WinsockTable& ws = sock::Winsock();
  std::uint32_t done = 0;
  bool waited = false;
  while (done < length) {
    sock::WsaBuf b{length - done, reinterpret_cast<char*>(const_cast<std::uint8_t*>(bytes + done))};
    std::uint32_t n = 0;
    const int rc = ws.WSASend(tcp_, &b, 1, &n, 0, nullptr, nullptr);
    // Progress clears the stall flag, so each stall gets its own wait of kSendWaitMs. Of 1000
    // bytes, 600 may go out at once, the next send stall and wait, and the remaining 400 follow. A
    // success with 0 bytes counts as a stall.
    if (rc == 0 && n > 0) {
      done += std::min(n, length - done);
      waited = false;
      continue;
    }
    if (rc != 0 && ws.WSAGetLastError() != sock::kWsaEWouldBlock) return 0;
    // No room: one bounded wait per stall; a second stall in a row without
    // progress gives up.
    if (waited || !WaitWritable()) return 0;
    waited = true;
  }
  return static_cast<std::int32_t>(length);
}

std::uint32_t AdapterTransport::ReceiveTcp(std::uint8_t* buffer, std::uint32_t size,
                                           std::uint32_t timeoutMs, const Framing& framing) {
  if (!connected_ || buffer == nullptr || size == 0 || framing.headBytes == 0) return 0;
  const sock::WinsockTable& ws = sock::Winsock();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::size_t have = 0;
  // The first goal is the head alone, then the length that the head states. With an 8-byte head
  // and a 20-byte message, want goes from 8 to 20, and bytes of a following message stay in the
  // socket.
  std::size_t want = std::min<std::size_t>(framing.headBytes, size);
  bool lengthKnown = false;
  for (;;) {
    // A buffer smaller than the head never gets here, so messageLength is not called on an
    // incomplete head.
    if (!lengthKnown && have >= framing.headBytes) {
      const std::size_t total = std::max(framing.messageLength(buffer), framing.headBytes);
      want = std::min<std::size_t>(total, size);
      lengthKnown = true;
    }
    // Whole, or as much as the buffer holds (which may be less than a head).
    if (have >= want) return static_cast<std::uint32_t>(have);

    sock::WsaBuf b{static_cast<std::uint32_t>(want - have),
                   reinterpret_cast<char*>(buffer + have)};
    std::uint32_t n = 0, flags = 0;
    // Reading comes before waiting, so data already in the socket is taken even with a time-out of
    // 0, and events cleared elsewhere are not missed.
    const int rc = ws.WSARecv(tcp_, &b, 1, &n, &flags, nullptr, nullptr);
    if (rc == 0) {
      if (n == 0) return 0;  // closed before the whole message came
      have += std::min<std::size_t>(n, want - have);
      continue;
    }
    if (ws.WSAGetLastError() != sock::kWsaEWouldBlock) return 0;

    const std::uint32_t left = MsLeft(deadline);
    if (left == 0) return 0;
    const std::uint32_t w = ws.WSAWaitForMultipleEvents(1, &tcpEvent_, 0, left, 0);
    sock::NetworkEvents ne{};
    if (w != sock::kWaitEvent0 || ws.WSAEnumNetworkEvents(tcp_, tcpEvent_, &ne) != 0) return 0;
    if ((ne.events & sock::kFdRead) != 0 && ne.errors[sock::kFdReadBit] != 0) return 0;
    // A close without an error does not end the call, since unread data may still be in the
    // socket. The loop reads on until the message is whole or WSARecv reports 0 bytes.
    if ((ne.events & sock::kFdClose) != 0 && ne.errors[sock::kFdCloseBit] != 0) return 0;
  }
}

// May be called with no channel open. It keeps tcpEvent_, which the next ConnectTcp needs.
void AdapterTransport::CloseTcp() {
  if (tcp_ != sock::kInvalidSocket) sock::Winsock().closesocket(tcp_);
  tcp_ = sock::kInvalidSocket;
  connected_ = false;
}

// ---- UDP ----

bool AdapterTransport::SendBroadcast(std::size_t socketIndex, bytes::ConstBytes datagram) {
  if (socketIndex >= udp_.size() || datagram.empty()) return false;
  const sock::WinsockTable& ws = sock::Winsock();
  sock::WsaBuf b{static_cast<std::uint32_t>(datagram.size()),
                 reinterpret_cast<char*>(const_cast<std::uint8_t*>(datagram.data()))};
  std::uint32_t sent = 0;
  return ws.WSASendTo(udp_[socketIndex], &b, 1, &sent, 0, &broadcast_, sizeof broadcast_,
                      nullptr, nullptr) == 0 &&
         sent == datagram.size();
}

// Stops at the first failure, when earlier sockets have already sent. Without sockets it answers
// true.
bool AdapterTransport::BroadcastRequest(bytes::ConstBytes datagram) {
  for (std::size_t i = 0; i < udp_.size(); ++i)
    if (!SendBroadcast(i, datagram)) return false;
  return true;
}

AdapterTransport::WaitEnd AdapterTransport::WaitReplies(std::uint32_t timeoutMs,
                                                        const DatagramHandler& handler,
                                                        bool firstEventMustBeRead) {
  // Nothing can arrive without a socket to arrive on.
  if (udp_.empty()) return WaitEnd::TimedOut;
  const sock::WinsockTable& ws = sock::Winsock();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::array<std::uint8_t, kDatagramBufferSize> buffer;
  // Wipes the receive buffer on each way out, including an exception thrown by the handler.
  struct Wipe {
    std::array<std::uint8_t, kDatagramBufferSize>& b;
    ~Wipe() { WipeBytes(b.data(), b.size()); }
  } wipe{buffer};

  for (;;) {
    const std::uint32_t left = MsLeft(deadline);
    if (left == 0) return WaitEnd::TimedOut;
    const std::uint32_t w = ws.WSAWaitForMultipleEvents(
        static_cast<std::uint32_t>(udpEvents_.size()), udpEvents_.data(), 0, left, 0);
    if (w == sock::kWaitTimeout) return WaitEnd::TimedOut;
    if (w >= udpEvents_.size()) return WaitEnd::Failed;
    const std::size_t i = w;

    sock::NetworkEvents ne{};
    if (ws.WSAEnumNetworkEvents(udp_[i], udpEvents_[i], &ne) != 0) return WaitEnd::Failed;
    if (ne.events == 0) continue;  // signalled with nothing recorded: no event at all
    if ((ne.events & sock::kFdRead) == 0) {
      // Despite its name, the flag is tested at each recorded event, not just at the first.
      if (firstEventMustBeRead) return WaitEnd::Failed;
      if ((ne.events & sock::kFdClose) != 0) return WaitEnd::Closed;
      continue;
    }
    if (ne.errors[sock::kFdReadBit] != 0) return WaitEnd::Failed;

    // Every datagram waiting on this socket, each on its own.
    while (Clock::now() < deadline) {
      sock::WsaBuf b{static_cast<std::uint32_t>(buffer.size()),
                     reinterpret_cast<char*>(buffer.data())};
      std::uint32_t n = 0, flags = 0;
      if (ws.WSARecv(udp_[i], &b, 1, &n, &flags, nullptr, nullptr) != 0) {
        // Winsock has discarded the rest of the oversized datagram, so the next read starts at a
        // new one. Other errors, such as an empty socket, lead back to the wait.
        if (ws.WSAGetLastError() == sock::kWsaEMsgSize) continue;  // too long: dropped
        break;
      }
      const std::size_t got = std::min<std::size_t>(n, buffer.size());
      if (handler(bytes::ConstBytes(buffer.data(), got))) return WaitEnd::Stopped;
    }
  }
}

}  // namespace adapterclients
