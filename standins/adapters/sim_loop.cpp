/*
 * Runs a small poll-driven network server on one thread, passing datagrams, stream bytes and a
 * regular turn to a subclass. The UDP port and the listeners are opened first, then Start launches
 * Run, which rebuilds its watch list each turn, polls, and reads what is ready. Handlers run on
 * that thread under lock_, while the wait itself holds no lock, so other threads can get at the
 * simulator's state in between. Listeners and connections are known by their index; closing one
 * only invalidates its socket and keeps the slot, so an id never passes to another. All socket
 * calls go through one table bound on first use.
 */
#include "standins/adapters/sim_loop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace sim {

namespace ps = platform::sock;

namespace {

// Longest wait in one poll, and so the usual gap between OnTurn calls on an idle loop and the
// delay before a stop request is noticed.
constexpr int kPollMs = 20;

// The socket calls the simulators use, bound once for the process and never
// released (wine's socket library does not come back after an unload).
struct Api {
  ps::Fnsocket socket = nullptr;
  ps::Fnbind bind = nullptr;
  ps::Fnlisten listen = nullptr;
  ps::Fnaccept accept = nullptr;
  ps::Fnclosesocket closesocket = nullptr;
  ps::Fnsetsockopt setsockopt = nullptr;
  ps::Fnrecv recv = nullptr;
  ps::Fnsend send = nullptr;
  ps::Fnrecvfrom recvfrom = nullptr;
  ps::Fnsendto sendto = nullptr;
  ps::FnWSAPoll poll = nullptr;
  ps::Fnhtons htons = nullptr;
  ps::Fngetsockname getsockname = nullptr;
  ps::FnWSAGetLastError lastError = nullptr;
  // False until binding and startup have both succeeded; the pointers above may be null while it
  // is, so callers test it before opening anything.
  bool ok = false;
};

// Binds on the first call and gives the same table ever after. A failure is kept too: it is not
// tried again in this process.
const Api& Sockets() {
  static const Api api = [] {
    Api a;
    platform::LibHandle lib = ps::OpenLibrary(ps::Library::Winsock);
    ps::FnWSAStartup startup = nullptr;
    const platform::Binding entries[] = {
        platform::Bind("WSAStartup", startup),   platform::Bind("socket", a.socket),
        platform::Bind("bind", a.bind),          platform::Bind("listen", a.listen),
        platform::Bind("accept", a.accept),      platform::Bind("closesocket", a.closesocket),
        platform::Bind("setsockopt", a.setsockopt), platform::Bind("recv", a.recv),
        platform::Bind("send", a.send),          platform::Bind("recvfrom", a.recvfrom),
        platform::Bind("sendto", a.sendto),      platform::Bind("WSAPoll", a.poll),
        platform::Bind("htons", a.htons),        platform::Bind("getsockname", a.getsockname),
        platform::Bind("WSAGetLastError", a.lastError),
    };
    const bool bound = platform::BindAll(lib, entries, nullptr, &ps::FindEntry);
    ps::WsaData data;
    // The && matters: startup may still be null when binding failed, and must not be called then.
    a.ok = bound && startup(0x0202, &data) == 0;
    return a;
  }();
  return api;
}

// Takes the port in host order and swaps it here; the address must already be in network order and
// is stored as it is.
ps::SockAddrIn Address(std::uint32_t address, std::uint16_t port) {
  ps::SockAddrIn a{};
  a.family = ps::kAfInet;
  a.port = Sockets().htons(port);
  a.address = address;
  return a;
}

void SetFlag(ps::Socket s, int level, int name) {
  const int on = 1;
  Sockets().setsockopt(s, level, name, reinterpret_cast<const char*>(&on), sizeof on);
}

// Why a port could not be had, from the socket error of the failed call,
// with the error's own name (Winsock's on Windows, errno's elsewhere).
std::string PortTrouble(int error, [[maybe_unused]] std::uint16_t port) {
#ifdef _WIN32
  const std::string system = "WSA";
#else
  const std::string system;
#endif
  switch (error) {
    case ps::kWsaEAddrInUse:
      return "in use by another program (" + system + "EADDRINUSE)";
    case ps::kWsaEAcces:
#ifdef _WIN32
      // Windows has no privileged ports: another program holds this one
      // exclusively, or the system keeps it for itself.
      return "held exclusively by another program or reserved by the system (WSAEACCES)";
#else
      // Port 0 is left out of the root case because it asks for any free port: 102 gives the root
      // text, 0 and 7777 the general one.
      return port != 0 && port < 1024 ? "a port below 1024 needs root (EACCES)"
                                      : "not permitted (EACCES)";
#endif
    case ps::kWsaEAddrNotAvail:
      return "not an address of this machine (" + system + "EADDRNOTAVAIL)";
    default:
      return "socket error " + std::to_string(error);
  }
}

}  // namespace

std::uint32_t ParseAddress(const std::string& text) {
  unsigned a, b, c, d;
  char tail;
  if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 ||
      b > 255 || c > 255 || d > 255)
    return 0;
  const std::uint8_t octets[4] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                                  static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d)};
  std::uint32_t v;
  // Copying the octets in text order gives network order on any host; shifting them together would
  // depend on the byte order of the machine.
  std::memcpy(&v, octets, 4);
  return v;
}

std::string FormatAddress(std::uint32_t address) {
  std::uint8_t o[4];
  std::memcpy(o, &address, 4);
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", o[0], o[1], o[2], o[3]);
  return text;
}

SimLoop::SimLoop() = default;

// The thread is joined before any socket is closed, since Run uses them without the lock. The
// subclass is already gone at this point, so a subclass whose handlers may still be called must
// call Stop in its own destructor.
SimLoop::~SimLoop() {
  Stop();
  const Api& api = Sockets();
  if (!api.ok) return;
  if (udp_ != ps::kInvalidSocket) api.closesocket(udp_);
  for (auto& l : listeners_)
    if (l.s != ps::kInvalidSocket) api.closesocket(l.s);
  for (auto& c : connections_)
    if (c.s != ps::kInvalidSocket) api.closesocket(c.s);
}

void SimLoop::NoteListenError(const char* protocol, std::uint32_t address, std::uint16_t port,
                              int error) {
  // Without the library there is no socket error to explain, so this case comes before the error
  // code is looked at.
  if (!Sockets().ok) {
    listenError_ = "the socket library cannot be loaded";
    return;
  }
  listenError_ = (address == ps::kInaddrAny ? std::string("every address") : FormatAddress(address)) +
                 " " + protocol + " port " + std::to_string(port) + ": " + PortTrouble(error, port);
}

bool SimLoop::OpenUdp(std::uint16_t port) {
  const Api& api = Sockets();
  if (api.ok) udp_ = api.socket(ps::kAfInet, ps::kSockDgram, ps::kIpProtoUdp);
  if (udp_ == ps::kInvalidSocket) {
    // lastError is a null pointer when the library did not load, hence the test before the call.
    NoteListenError("UDP", ps::kInaddrAny, port, api.ok ? api.lastError() : 0);
    return false;
  }
  // Sockets may not send to a broadcast address until this option is set.
  SetFlag(udp_, ps::kSolSocket, ps::kSoBroadcast);
  const ps::SockAddrIn any = Address(ps::kInaddrAny, port);
  if (api.bind(udp_, &any, sizeof any) != 0) {
    // The error is read before closesocket, which could replace it with its own.
    NoteListenError("UDP", ps::kInaddrAny, port, api.lastError());
    api.closesocket(udp_);
    udp_ = ps::kInvalidSocket;
    return false;
  }
  return true;
}

ps::Socket SimLoop::OpenListener(std::uint32_t address, std::uint16_t port, int* error) {
  const Api& api = Sockets();
  *error = 0;
  if (!api.ok) return ps::kInvalidSocket;
  ps::Socket s = api.socket(ps::kAfInet, ps::kSockStream, ps::kIpProtoTcp);
  if (s == ps::kInvalidSocket) {
    *error = api.lastError();
    return s;
  }
#ifndef _WIN32
  // Lets a stand-in start again at once on its port while connections of
  // its last run wait out their time. Windows needs none for that, and
  // there the option would let a second program take a port in use.
  SetFlag(s, ps::kSolSocket, ps::kSoReuseAddr);
#endif
  // Set before listen, because accepted connections inherit the size and TCP settles its window
  // scaling during the handshake.
  if (window_ > 0) {
    api.setsockopt(s, ps::kSolSocket, ps::kSoRcvBuf, reinterpret_cast<const char*>(&window_),
                   sizeof window_);
  }
  const ps::SockAddrIn at = Address(address, port);
  if (api.bind(s, &at, sizeof at) != 0 || api.listen(s, 8) != 0) {
    *error = api.lastError();
    api.closesocket(s);
    return ps::kInvalidSocket;
  }
  return s;
}

// Must come before Start: Run walks listeners_ without taking the lock. The id is the index in
// that list.
int SimLoop::AddListener(std::uint32_t address, std::uint16_t port) {
  int error = 0;
  const ps::Socket s = OpenListener(address, port, &error);
  if (s == ps::kInvalidSocket) {
    NoteListenError("TCP", address, port, error);
    return -1;
  }
  listeners_.push_back(Listener{s, address});
  return static_cast<int>(listeners_.size() - 1);
}

std::uint16_t SimLoop::ListenerPort(int listener) {
  if (listener < 0 || static_cast<std::size_t>(listener) >= listeners_.size()) return 0;
  const Listener& l = listeners_[static_cast<std::size_t>(listener)];
  if (l.s == ps::kInvalidSocket) return 0;
  ps::SockAddrIn at{};
  int length = sizeof at;
  // Asks the socket itself, so a listener opened on port 0 reports the port the system picked.
  if (Sockets().getsockname(l.s, &at, &length) != 0) return 0;
  return Sockets().htons(at.port);
}

void SimLoop::CloseListener(int listener) {
  if (listener < 0 || static_cast<std::size_t>(listener) >= listeners_.size()) return;
  Listener& l = listeners_[static_cast<std::size_t>(listener)];
  if (l.s != ps::kInvalidSocket) Sockets().closesocket(l.s);
  l.s = ps::kInvalidSocket;
}

// Keeps the id and the address and changes only the port. If the new port cannot be had, the old
// one is closed already and the slot stays empty, but a later call may try again.
int SimLoop::ReopenListener(int listener, std::uint16_t port) {
  if (listener < 0 || static_cast<std::size_t>(listener) >= listeners_.size()) return -1;
  CloseListener(listener);
  Listener& l = listeners_[static_cast<std::size_t>(listener)];
  int error = 0;
  l.s = OpenListener(l.address, port, &error);
  return l.s == ps::kInvalidSocket ? -1 : listener;
}

bool SimLoop::Start() {
  // A joinable thread means the loop was started and not yet stopped; after Stop it can be started
  // again.
  if (!Sockets().ok || thread_.joinable()) return false;
  // Cleared before the thread exists, or Run could see the old request and end at once.
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

// The pace and the pause may change while the loop runs; the window only affects listeners opened
// afterwards.
void SimLoop::PaceReading(std::size_t bytes, std::chrono::milliseconds pause, int window) {
  readBytes_ = bytes;
  readPauseMs_ = pause.count();
  window_ = window;
}

// Not for use in a handler: the loop thread cannot join itself. Calling it twice, or without a
// Start, does no harm.
void SimLoop::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void SimLoop::SendDatagram(std::uint32_t address, std::uint16_t port, bytes::ConstBytes data) {
  if (udp_ == ps::kInvalidSocket) return;
  const ps::SockAddrIn to = Address(address, port);
  Sockets().sendto(udp_, reinterpret_cast<const char*>(data.data()),
                   static_cast<int>(data.size()), 0, &to, sizeof to);
}

void SimLoop::SendTcp(ConnId conn, bytes::ConstBytes data, bool split) {
  if (conn >= connections_.size() || connections_[conn].s == ps::kInvalidSocket) return;
  const Api& api = Sockets();
  const ps::Socket s = connections_[conn].s;
  // A split sends 3 bytes first: a 10-byte message leaves as 3 and 7, while one of 3 bytes or
  // fewer goes whole.
  std::size_t first = split && data.size() > 3 ? 3 : data.size();
  api.send(s, reinterpret_cast<const char*>(data.data()), static_cast<int>(first), 0);
  if (first < data.size()) {
    // Long enough apart that the peer sees two segments.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    api.send(s, reinterpret_cast<const char*>(data.data() + first),
             static_cast<int>(data.size() - first), 0);
  }
}

bool SimLoop::ConnectionOpen(ConnId conn) const {
  return conn < connections_.size() && connections_[conn].s != ps::kInvalidSocket;
}

void SimLoop::CloseConnection(ConnId conn) {
  // The early return also keeps open_ right, as a second close of the same connection must not
  // count it down again.
  if (conn >= connections_.size() || connections_[conn].s == ps::kInvalidSocket) return;
  Sockets().closesocket(connections_[conn].s);
  connections_[conn].s = ps::kInvalidSocket;
  --open_;
  connections_[conn].buffer.clear();
}

void SimLoop::Run() {
  const Api& api = Sockets();
  // Larger than any UDP datagram can be, so none is cut short.
  std::vector<std::uint8_t> datagram(65536);
  while (!stop_) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      OnTurn();
    }
    // What to watch: the UDP port, the listeners, the open connections.
    enum Kind { kUdp, kListen, kConn };
    std::vector<ps::PollFd> fds;
    // Runs parallel to fds: entry k tells which kind of socket fds[k] is and its index in its own
    // list.
    std::vector<std::pair<Kind, std::size_t>> what;
    if (udp_ != ps::kInvalidSocket) {
      fds.push_back(ps::PollFd{udp_, ps::kPollIn, 0});
      what.emplace_back(kUdp, 0);
    }
    for (std::size_t i = 0; i < listeners_.size(); ++i)
      if (listeners_[i].s != ps::kInvalidSocket) {
        fds.push_back(ps::PollFd{listeners_[i].s, ps::kPollIn, 0});
        what.emplace_back(kListen, i);
      }
    // A paced connection is watched again once its pause has passed; a
    // held one not at all.
    const auto now = std::chrono::steady_clock::now();
    const bool held = holdReading_.load();
    int waitMs = kPollMs;
    for (std::size_t i = 0; i < connections_.size(); ++i) {
      if (connections_[i].s == ps::kInvalidSocket || held) continue;
      if (connections_[i].nextRead > now) {
        // The cast rounds down, so one is added: with 3.4 ms left the wait is 4 ms, and with 0.4
        // ms it is 1 instead of a zero wait that would spin.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              connections_[i].nextRead - now).count() + 1;
        waitMs = std::min<int>(waitMs, static_cast<int>(left));
        continue;
      }
      fds.push_back(ps::PollFd{connections_[i].s, ps::kPollIn, 0});
      what.emplace_back(kConn, i);
    }
    // WSAPoll fails at once on an empty set, which would turn the loop into a busy one, so it
    // sleeps instead.
    if (fds.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
      continue;
    }
    const int n = api.poll(fds.data(), static_cast<std::uint32_t>(fds.size()), waitMs);
    // A timeout and a failed poll both just begin the next turn.
    if (n <= 0) continue;

    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].revents == 0) continue;
      const auto [kind, index] = what[k];
      if (kind == kUdp) {
        ps::SockAddrIn from{};
        int fromLength = sizeof from;
        const int got = api.recvfrom(udp_, reinterpret_cast<char*>(datagram.data()),
                                     static_cast<int>(datagram.size()), 0, &from, &fromLength);
        if (got > 0) {
          const std::uint16_t port = api.htons(from.port);  // the same swap both ways
          std::lock_guard<std::mutex> guard(lock_);
          OnDatagram(bytes::ConstBytes(datagram.data(), static_cast<std::size_t>(got)),
                     from.address, port);
        }
      } else if (kind == kListen) {
        // A handler may have closed or replaced it meanwhile.
        if (listeners_[index].s != fds[k].fd) continue;
        const ps::Socket s = api.accept(listeners_[index].s, nullptr, nullptr);
        if (s != ps::kInvalidSocket) {
          // Sends small replies at once, without holding them back to be merged with later data.
          SetFlag(s, ps::kIpProtoTcp, ps::kTcpNoDelay);
          // May move the whole list, so no reference to a connection can be kept across an accept.
          connections_.push_back(Connection{s, static_cast<int>(index), {}});
          ++accepted_;
          ++open_;
        }
      } else {
        Connection& c = connections_[index];
        if (c.s != fds[k].fd) continue;
        char buf[4096];
        const std::size_t pace = readBytes_.load();
        // The pace is capped by the buffer: 16 reads at most 16 bytes, 10000 at most 4096.
        const std::size_t room = pace > 0 ? std::min(pace, sizeof buf) : sizeof buf;
        const int got = api.recv(c.s, buf, static_cast<int>(room), 0);
        // Zero means the peer closed, less than zero an error; either way an unfinished message in
        // the buffer is dropped.
        if (got <= 0) {
          CloseConnection(index);
          continue;
        }
        if (pace > 0) {
          c.nextRead = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(readPauseMs_.load());
        }
        c.buffer.insert(c.buffer.end(), buf, buf + got);
        std::lock_guard<std::mutex> guard(lock_);
        // The handler may open connections: work on a copy of the buffer.
        std::vector<std::uint8_t> pending = std::move(connections_[index].buffer);
        const int listener = connections_[index].listener;
        OnConnectionData(index, listener, pending);
        // Puts back what the handler left, to be continued by the next read. If the handler closed
        // the connection, the rest is discarded. The slot is looked up afresh because the list may
        // have moved.
        if (connections_[index].s != ps::kInvalidSocket)
          connections_[index].buffer = std::move(pending);
      }
    }
  }
}

}  // namespace sim
