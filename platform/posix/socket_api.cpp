// Winsock's calls over POSIX sockets. The event model of WSAEventSelect is
// kept per socket: which network events are selected, and which of them may
// be recorded again (Winsock re-enables FD_READ with the next receive,
// FD_WRITE when a send would block, FD_ACCEPT with the next accept, and
// reports FD_CONNECT and FD_CLOSE once). A wait polls the selected sockets and
// reports an event object signalled only when one of its enabled events has
// happened.
#include "platform/socket_api.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace platform::sock {

namespace {

// An event here holds no signalled flag; a wait works out its state from the selected socket. It
// has room for one socket, so selecting it for a second one takes it from the first.
struct EventObject {
  Socket selected = kInvalidSocket;  // the socket whose events signal this object
};

// What Winsock remembers about a socket and POSIX does not. A stream goes from new to
// connectPending to connected, or to listening; WantedPollEvents and Evaluate branch on these
// flags in the same order, so a change to one needs the other checked.
struct SocketState {
  int type = 0;
  bool listening = false;
  bool connected = false;
  bool connectPending = false;
  bool closeReported = false;
  bool ended = false;  // end of stream or a fatal error seen: no more data can come
  // The three enabled flags let an event be recorded. Evaluate clears them when it reports the
  // event with commit, and a later socket call sets them again.
  bool readEnabled = true;
  bool writeEnabled = true;
  bool acceptEnabled = true;
  int connectError = -1;  // errno of the finished connect, -1 until known
  // The event may since have been given to another socket, so code compares event->selected with
  // its own handle before clearing that field.
  EventObject* event = nullptr;
  std::int32_t selected = 0;
};

// Guards g_sockets and the selected field of the event objects. It is not held across a blocking
// call: a wait copies what it needs into a pollfd list and lets go before it polls.
std::mutex g_lock;
// Never destroyed: the network layers' threads may still use it while the
// process ends.
std::unordered_map<int, SocketState>& g_sockets = *new std::unordered_map<int, SocketState>;
// Kept per thread, as in Winsock. A successful call leaves the old value in place, so it means
// something only after a failure.
thread_local int t_lastError = 0;

// A value too large for a descriptor, such as 0x80000000, becomes -1; the system call then fails
// with EBADF, which is reported as kWsaENotSock.
int Fd(Socket s) { return s > 0x7FFFFFFF ? -1 : static_cast<int>(s); }

// Codes without a case come out as kWsaEInval, so an errno that callers must tell apart needs its
// own line. EWOULDBLOCK has no case because on Linux it is the same number as EAGAIN.
int ToWsaError(int e) {
  switch (e) {
    case 0: return 0;
    case EINTR: return kWsaEIntr;
    case EBADF: return kWsaENotSock;
    case EACCES:
    case EPERM: return kWsaEAcces;
    case EFAULT: return kWsaEFault;
    case EINVAL: return kWsaEInval;
    case EMFILE:
    case ENFILE: return kWsaEMfile;
    case EAGAIN: return kWsaEWouldBlock;
    case EINPROGRESS: return kWsaEWouldBlock;  // Winsock's answer to a connect that goes on
    case EALREADY: return kWsaEAlready;
    case ENOTSOCK: return kWsaENotSock;
    case EMSGSIZE: return kWsaEMsgSize;
    case EPROTONOSUPPORT: return kWsaEProtoNoSupport;
    case EOPNOTSUPP: return kWsaEOpNotSupp;
    case EAFNOSUPPORT: return kWsaEAfNoSupport;
    case EADDRINUSE: return kWsaEAddrInUse;
    case EADDRNOTAVAIL: return kWsaEAddrNotAvail;
    case ENETDOWN: return kWsaENetDown;
    case ENETUNREACH: return kWsaENetUnreach;
    case ECONNABORTED: return kWsaEConnAborted;
    case ECONNRESET:
    case EPIPE: return kWsaEConnReset;
    case ENOBUFS:
    case ENOMEM: return kWsaENoBufs;
    case EISCONN: return kWsaEIsConn;
    case ENOTCONN: return kWsaENotConn;
    case ETIMEDOUT: return kWsaETimedOut;
    case ECONNREFUSED: return kWsaEConnRefused;
    case EHOSTUNREACH: return kWsaEHostUnreach;
    default: return kWsaEInval;
  }
}

int Fail(int wsaError) {
  t_lastError = wsaError;
  return kSocketError;
}
int FailErrno() { return Fail(ToWsaError(errno)); }

// The caller holds g_lock, and the pointer is good just as long: Emuclosesocket may erase the
// entry once the lock is free.
SocketState* Find(Socket s) {
  auto it = g_sockets.find(Fd(s));
  return it == g_sockets.end() ? nullptr : &it->second;
}

// Port and address are copied unswapped, since both structures hold them in network order. False
// covers a null pointer, a short length and a family other than kAfInet; the callers turn it into
// kWsaEFault.
bool ToSockaddr(const SockAddrIn* in, int length, sockaddr_in& out) {
  if (in == nullptr || length < static_cast<int>(sizeof(SockAddrIn))) return false;
  if (in->family != kAfInet) return false;
  std::memset(&out, 0, sizeof out);
  out.sin_family = AF_INET;
  out.sin_port = in->port;
  out.sin_addr.s_addr = in->address;
  return true;
}

void FromSockaddr(const sockaddr_in& in, SockAddrIn& out) {
  std::memset(&out, 0, sizeof out);
  out.family = kAfInet;
  out.port = in.sin_port;
  out.address = in.sin_addr.s_addr;
}

void SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

bool IsNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

// The poll events that could signal a socket's selected network events now.
short WantedPollEvents(const SocketState& st) {
  // Asking for no more than is wanted keeps a wait from waking on conditions already reported. A
  // result of 0 means that the socket has nothing to signal now, and the wait leaves it out.
  short want = 0;
  const bool closeOpen = (st.selected & kFdClose) != 0 && !st.closeReported;
  if (st.listening) {
    if ((st.selected & kFdAccept) != 0 && st.acceptEnabled) want |= POLLIN;
    return want;
  }
  if (st.connectPending) {
    // A finished connect shows as POLLOUT. FD_WRITE waits for it as well, because Evaluate records
    // it together with a successful connect.
    if ((st.selected & (kFdConnect | kFdWrite)) != 0) want |= POLLOUT;
    return want;
  }
  if (st.type == SOCK_DGRAM) {
    if ((st.selected & kFdRead) != 0 && st.readEnabled) want |= POLLIN;
    return want;
  }
  // A stream that was never connected has nothing to report, yet poll on Linux gives POLLHUP for
  // it at once, so it stays out.
  if (!st.connected) return want;
  if (st.ended) {
    // A stream at its end stays readable, so POLLIN returns at once and the close still owed gets
    // reported.
    if (closeOpen) want |= POLLIN;
    return want;
  }
  // An orderly close by the peer shows up as readable, so FD_CLOSE needs POLLIN even while FD_READ
  // is disabled.
  if (((st.selected & kFdRead) != 0 && st.readEnabled) || closeOpen) want |= POLLIN;
  if ((st.selected & kFdWrite) != 0 && st.writeEnabled) want |= POLLOUT;
  return want;
}

int PendingSocketError(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

// The network events a socket would record for these poll results. With
// commit the socket's state moves on as Winsock's does when it reports them.
std::int32_t Evaluate(int fd, SocketState& st, short revents, NetworkEvents* out, bool commit) {
  // Used in two ways: a wait passes commit false and merely asks whether something would be
  // recorded, while EmuWSAEnumNetworkEvents passes true and uses the events up. The caller holds
  // g_lock.
  std::int32_t events = 0;
  std::int32_t errors[kFdMaxEvents] = {};
  // Events that were not selected are dropped here, so the branches below need not test the
  // selection.
  auto record = [&](std::int32_t bit, int index, int error) {
    if ((st.selected & bit) == 0) return;
    events |= bit;
    errors[index] = error;
  };

  if (st.listening) {
    if ((revents & POLLIN) != 0 && st.acceptEnabled) record(kFdAccept, kFdAcceptBit, 0);
  } else if (st.connectPending) {
    if ((revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      // Reading SO_ERROR clears it, so the first answer is kept.
      if (st.connectError < 0) st.connectError = PendingSocketError(fd);
      const int err = ToWsaError(st.connectError);
      record(kFdConnect, kFdConnectBit, err);
      if (err == 0) record(kFdWrite, kFdWriteBit, 0);  // a new connection may send
      // connectPending ends only on this path, so after a non-blocking connect the socket starts
      // to report data once the caller has enumerated its events.
      if (commit) {
        st.connectPending = false;
        st.connected = err == 0;
        if (err != 0) st.ended = true;
        if ((events & kFdWrite) != 0) st.writeEnabled = false;
      }
    }
  } else if (st.type == SOCK_DGRAM) {
    // POLLERR counts as readable so that the caller makes a receive and picks up the pending
    // error.
    if ((revents & (POLLIN | POLLERR)) != 0 && st.readEnabled) record(kFdRead, kFdReadBit, 0);
  } else if (st.connected) {
    if ((revents & (POLLIN | POLLERR | POLLHUP)) != 0 && !st.ended) {
      // Peeking one byte tells data, end of stream and error apart, which POLLIN alone cannot.
      // MSG_PEEK leaves the byte for the caller, and MSG_DONTWAIT keeps a blocking socket from
      // stalling here with g_lock held. Since the end of the stream shows only once the queue is
      // empty, an orderly FD_CLOSE follows the last data.
      char probe;
      const ssize_t n = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
      if (n > 0) {
        if (st.readEnabled) record(kFdRead, kFdReadBit, 0);
      } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        const int err = n == 0 ? 0 : ToWsaError(errno);
        if (commit) st.ended = true;
        if (!st.closeReported) record(kFdClose, kFdCloseBit, err);
      }
    } else if (st.ended && !st.closeReported && (revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      // Reached when the end was noticed while FD_CLOSE was not selected and it has been selected
      // since.
      record(kFdClose, kFdCloseBit, 0);
    }
    if ((revents & POLLOUT) != 0 && st.writeEnabled && !st.ended) record(kFdWrite, kFdWriteBit, 0);
  }

  if (commit) {
    // poll repeats a condition as long as it lasts; clearing the flag turns that into one report
    // until a socket call enables the event again.
    if ((events & kFdRead) != 0) st.readEnabled = false;
    if ((events & kFdWrite) != 0) st.writeEnabled = false;
    if ((events & kFdAccept) != 0) st.acceptEnabled = false;
    if ((events & kFdClose) != 0) st.closeReported = true;
  }
  if (out != nullptr) {
    out->events = events;
    std::memcpy(out->errors, errors, sizeof errors);
  }
  return events;
}

// ---- the entries ----

int PLATFORM_STDCALL EmuWSAStartup(std::uint16_t version, WsaData* data) {
  if (data == nullptr) return kWsaEFault;
  std::memset(data, 0, sizeof *data);
  // The low byte is the major version and the high byte the minor: 0x0101 asks for 1.1 and gets it
  // back, while a request with major 0 is refused.
  const std::uint8_t major = static_cast<std::uint8_t>(version);
  if (major < 1) return kWsaVerNotSupported;
  // wVersion and wHighVersion: the version granted, at most 2.2.
  const std::uint16_t granted = major >= 2 ? 0x0202 : version;
  std::memcpy(data->opaque, &granted, 2);
  const std::uint16_t high = 0x0202;
  std::memcpy(data->opaque + 2, &high, 2);
  return 0;
}

int PLATFORM_STDCALL EmuWSACleanup() { return 0; }

int PLATFORM_STDCALL EmuWSAGetLastError() { return t_lastError; }

Socket PLATFORM_STDCALL Emusocket(int family, int type, int protocol) {
  if (family != kAfInet) {
    Fail(kWsaEAfNoSupport);
    return kInvalidSocket;
  }
  int posixType;
  if (type == kSockStream) {
    posixType = SOCK_STREAM;
  } else if (type == kSockDgram) {
    posixType = SOCK_DGRAM;
  } else {
    Fail(kWsaEInval);
    return kInvalidSocket;
  }
  const int fd = ::socket(AF_INET, posixType | SOCK_CLOEXEC, protocol);
  if (fd < 0) {
    FailErrno();
    return kInvalidSocket;
  }
  // The descriptor itself is the handle; the entry adds what the event model needs. Assigning a
  // new state replaces whatever an earlier socket with the same number left.
  std::lock_guard<std::mutex> lock(g_lock);
  SocketState st;
  st.type = posixType;
  g_sockets[fd] = st;
  return static_cast<Socket>(fd);
}

int PLATFORM_STDCALL Emuclosesocket(Socket s) {
  const int fd = Fd(s);
  {
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = g_sockets.find(fd);
    if (it == g_sockets.end()) return Fail(kWsaENotSock);
    // The event may belong to another socket by now, hence the test. Left uncleared, it could be
    // signalled by a later socket that gets the same number and selects events of its own.
    if (it->second.event != nullptr && it->second.event->selected == s)
      it->second.event->selected = kInvalidSocket;
    // Erased before ::close frees the number: another thread could receive the same descriptor at
    // once, and erasing afterwards would drop its new entry.
    g_sockets.erase(it);
  }
  ::close(fd);
  return 0;
}

int PLATFORM_STDCALL Emubind(Socket s, const SockAddrIn* name, int nameLength) {
  sockaddr_in sa;
  if (!ToSockaddr(name, nameLength, sa)) return Fail(kWsaEFault);
  if (::bind(Fd(s), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return FailErrno();
  return 0;
}

int PLATFORM_STDCALL Emulisten(Socket s, int backlog) {
  if (::listen(Fd(s), backlog) != 0) return FailErrno();
  std::lock_guard<std::mutex> lock(g_lock);
  if (SocketState* st = Find(s)) st->listening = true;
  return 0;
}

Socket PLATFORM_STDCALL Emuaccept(Socket s, SockAddrIn* peer, int* peerLength) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    // Enabled before the call, so FD_ACCEPT comes back even when accept fails, and connections
    // still queued are recorded again.
    if (SocketState* st = Find(s)) st->acceptEnabled = true;
  }
  const int fd = ::accept4(Fd(s), reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
  if (fd < 0) {
    FailErrno();
    return kInvalidSocket;
  }
  if (peer != nullptr && peerLength != nullptr && *peerLength >= static_cast<int>(sizeof *peer)) {
    FromSockaddr(sa, *peer);
    *peerLength = sizeof *peer;
  }
  std::lock_guard<std::mutex> lock(g_lock);
  SocketState st;
  st.type = SOCK_STREAM;
  st.connected = true;
  g_sockets[fd] = st;
  return static_cast<Socket>(fd);
}

int PLATFORM_STDCALL EmuWSAConnect(Socket s, const SockAddrIn* name, int nameLength, WsaBuf*,
                                   WsaBuf*, void*, void*) {
  sockaddr_in sa;
  if (!ToSockaddr(name, nameLength, sa)) return Fail(kWsaEFault);
  const int fd = Fd(s);
  // Read here because the mode decides below how an immediate success is reported.
  const bool nonBlocking = IsNonBlocking(fd);
  const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  const int err = rc == 0 ? 0 : errno;
  std::lock_guard<std::mutex> lock(g_lock);
  SocketState* st = Find(s);
  if (rc == 0) {
    if (st != nullptr && nonBlocking) {
      // Winsock completes every non-blocking connect through FD_CONNECT.
      st->connectPending = true;
      // The result is already known, so Evaluate takes this 0 and does not ask for SO_ERROR. The
      // caller sees kWsaEWouldBlock first and then FD_CONNECT without an error.
      st->connectError = 0;
      return Fail(kWsaEWouldBlock);
    }
    if (st != nullptr) st->connected = true;
    return 0;
  }
  if (err == EINPROGRESS && st != nullptr) {
    st->connectPending = true;
    // -1 makes Evaluate fetch the outcome once poll shows the connect finished.
    st->connectError = -1;
  }
  return Fail(ToWsaError(err));
}

int PLATFORM_STDCALL Emusetsockopt(Socket s, int level, int name, const char* value, int length) {
  if (value == nullptr || length < 1) return Fail(kWsaEFault);
  // Winsock takes one byte for a boolean option; POSIX wants an int.
  int flag = 0;
  // Four bytes or more are taken as an int; with fewer, the first byte alone decides between 0 and
  // 1.
  if (length >= static_cast<int>(sizeof(int))) {
    std::memcpy(&flag, value, sizeof flag);
  } else {
    flag = value[0] != 0 ? 1 : 0;
  }
  int posixLevel, posixName;
  // Option numbers differ between Winsock and POSIX, so the supported pairs are mapped by hand; a
  // pair not listed fails with kWsaEInval.
  if (level == kSolSocket && name == kSoBroadcast) {
    posixLevel = SOL_SOCKET;
    posixName = SO_BROADCAST;
  } else if (level == kSolSocket && name == kSoReuseAddr) {
    posixLevel = SOL_SOCKET;
    posixName = SO_REUSEADDR;
  } else if (level == kIpProtoTcp && name == kTcpNoDelay) {
    posixLevel = IPPROTO_TCP;
    posixName = TCP_NODELAY;
  } else if (level == kSolSocket && (name == kSoSndBuf || name == kSoRcvBuf)) {
    // A size in bytes, not a boolean.
    if (length < static_cast<int>(sizeof(int))) return Fail(kWsaEFault);
    posixLevel = SOL_SOCKET;
    posixName = name == kSoSndBuf ? SO_SNDBUF : SO_RCVBUF;
  } else {
    return Fail(kWsaEInval);
  }
  if (::setsockopt(Fd(s), posixLevel, posixName, &flag, sizeof flag) != 0) return FailErrno();
  return 0;
}

int PLATFORM_STDCALL Emugetsockname(Socket s, SockAddrIn* name, int* nameLength) {
  if (name == nullptr || nameLength == nullptr ||
      *nameLength < static_cast<int>(sizeof(SockAddrIn)))
    return Fail(kWsaEFault);
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(Fd(s), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return FailErrno();
  FromSockaddr(sa, *name);
  *nameLength = sizeof *name;
  return 0;
}

// The caller owns the object until EmuWSACloseEvent deletes it. It starts with no socket and so
// cannot end a wait.
Event PLATFORM_STDCALL EmuWSACreateEvent() {
  auto* ev = new (std::nothrow) EventObject;
  if (ev == nullptr) Fail(kWsaENoBufs);
  return ev;
}

int PLATFORM_STDCALL EmuWSACloseEvent(Event event) {
  if (event == nullptr) {
    Fail(kWsaInvalidParameter);
    return 0;
  }
  auto* ev = static_cast<EventObject*>(event);
  {
    std::lock_guard<std::mutex> lock(g_lock);
    // More than one socket can still point at this event, because selecting it anew does not clear
    // the earlier socket's pointer. The whole table is therefore searched before the delete.
    for (auto& entry : g_sockets)
      if (entry.second.event == ev) {
        entry.second.event = nullptr;
        entry.second.selected = 0;
      }
  }
  delete ev;
  return 1;
}

int PLATFORM_STDCALL EmuWSAEventSelect(Socket s, Event event, std::int32_t events) {
  std::lock_guard<std::mutex> lock(g_lock);
  SocketState* st = Find(s);
  if (st == nullptr) return Fail(kWsaENotSock);
  if (st->event != nullptr && st->event->selected == s) st->event->selected = kInvalidSocket;
  auto* ev = static_cast<EventObject*>(event);
  if (ev == nullptr || events == 0) {
    st->event = nullptr;
    st->selected = 0;
  } else {
    st->event = ev;
    st->selected = events;
    ev->selected = s;
    // Selecting clears the record; present conditions are recorded anew.
    st->readEnabled = st->writeEnabled = st->acceptEnabled = true;
  }
  // Done on the clearing path too: the socket stays non-blocking after its selection has ended.
  SetNonBlocking(Fd(s));
  return 0;
}

int PLATFORM_STDCALL EmuWSAEnumNetworkEvents(Socket s, Event, NetworkEvents* out) {
  if (out == nullptr) return Fail(kWsaEFault);
  std::lock_guard<std::mutex> lock(g_lock);
  SocketState* st = Find(s);
  if (st == nullptr) return Fail(kWsaENotSock);
  const int fd = Fd(s);
  // Looks at the present state rather than at what a wait saw, so conditions that came up since
  // are included. A failed poll counts as no events.
  pollfd p{fd, static_cast<short>(POLLIN | POLLOUT), 0};
  if (::poll(&p, 1, 0) < 0) p.revents = 0;
  Evaluate(fd, *st, p.revents, out, true);
  return 0;
}

std::uint32_t PLATFORM_STDCALL EmuWSAWaitForMultipleEvents(std::uint32_t count,
                                                           const Event* events, int waitAll,
                                                           std::uint32_t timeoutMs, int) {
  if (count == 0 || count > kMaximumWaitEvents || events == nullptr || waitAll != 0) {
    Fail(kWsaInvalidParameter);
    return kWaitFailed;
  }
  using Clock = std::chrono::steady_clock;
  const bool forever = timeoutMs == kWaitInfinite;
  const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  // A socket whose poll result records nothing stays out of this wait:
  // nothing but the caller's own calls could change that.
  std::vector<bool> muted(count, false);
  for (;;) {
    std::vector<pollfd> fds;
    // fds leaves out events with nothing to poll, so owner maps a poll slot back to the event
    // index: if event 0 is skipped and event 1 is not, slot 0 belongs to event 1 and owner[0] is
    // 1.
    std::vector<std::uint32_t> owner;
    {
      std::lock_guard<std::mutex> lock(g_lock);
      // The list is built anew on each pass because other threads may select, close or receive
      // while poll sleeps without the lock.
      for (std::uint32_t i = 0; i < count; ++i) {
        auto* ev = static_cast<EventObject*>(events[i]);
        if (ev == nullptr) {
          Fail(kWsaInvalidParameter);
          return kWaitFailed;
        }
        if (muted[i] || ev->selected == kInvalidSocket) continue;
        SocketState* st = Find(ev->selected);
        if (st == nullptr) continue;
        const short want = WantedPollEvents(*st);
        if (want == 0) continue;
        fds.push_back(pollfd{Fd(ev->selected), want, 0});
        owner.push_back(i);
      }
    }
    int waitMs = -1;
    if (!forever) {
      // Rounded up, so that a wait never ends a fraction of a millisecond
      // early and spins until the deadline.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // With 0.4 ms left the rounding gives 1, not 0. A wait beyond the range of int is cut, and
      // the loop polls again until the deadline.
      waitMs = left > 0 ? static_cast<int>(std::min<long long>(left, 0x7FFFFFFF)) : 0;
    }
    const int n = ::poll(fds.empty() ? nullptr : fds.data(), fds.size(), waitMs);
    if (n < 0 && errno != EINTR) {
      FailErrno();
      return kWaitFailed;
    }
    if (n > 0) {
      std::lock_guard<std::mutex> lock(g_lock);
      std::uint32_t best = count;
      for (std::size_t k = 0; k < fds.size(); ++k) {
        if (fds[k].revents == 0) continue;
        const std::uint32_t i = owner[k];
        auto* ev = static_cast<EventObject*>(events[i]);
        // The selection is looked up again, since the lock was free during poll.
        SocketState* st = ev->selected == kInvalidSocket ? nullptr : Find(ev->selected);
        if (st != nullptr && (fds[k].revents & POLLNVAL) == 0 &&
            Evaluate(fds[k].fd, *st, fds[k].revents, nullptr, false) != 0) {
          // The lowest ready index wins, as in Winsock when several events are signalled.
          best = std::min(best, i);
        } else {
          // A typical case: FD_READ has been reported but the data not yet received, and FD_CLOSE
          // is still open. The unread data keeps POLLIN up, Evaluate records nothing, and without
          // muting poll would return at once again and again.
          muted[i] = true;
        }
      }
      // Nothing was committed, so a further wait signals the same event until
      // EmuWSAEnumNetworkEvents uses it up.
      if (best < count) return kWaitEvent0 + best;
    }
    if (!forever && Clock::now() >= deadline) return kWaitTimeout;
  }
}

// Sends or receives through msghdr; the flags on POSIX keep a closed peer
// from raising SIGPIPE.
int SendVector(Socket s, WsaBuf* buffers, std::uint32_t count, std::uint32_t* sent,
               const SockAddrIn* to, int toLength) {
  if (buffers == nullptr || count == 0 || count > 64) return Fail(kWsaEInval);
  // The buffers are gathered into a single sendmsg, so on a datagram socket they make up one
  // datagram.
  std::vector<iovec> iov(count);
  for (std::uint32_t i = 0; i < count; ++i) iov[i] = iovec{buffers[i].buf, buffers[i].len};
  sockaddr_in sa;
  msghdr msg{};
  if (to != nullptr) {
    if (!ToSockaddr(to, toLength, sa)) return Fail(kWsaEFault);
    msg.msg_name = &sa;
    msg.msg_namelen = sizeof sa;
  }
  msg.msg_iov = iov.data();
  msg.msg_iovlen = count;
  const ssize_t n = ::sendmsg(Fd(s), &msg, MSG_NOSIGNAL);
  if (n < 0) {
    const int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK) {
      std::lock_guard<std::mutex> lock(g_lock);
      // Setting this after the failed send loses nothing: poll reports the present state, so room
      // that has opened meanwhile still shows as POLLOUT.
      if (SocketState* st = Find(s)) st->writeEnabled = true;
    }
    return Fail(ToWsaError(err));
  }
  if (sent != nullptr) *sent = static_cast<std::uint32_t>(n);
  return 0;
}

void ReenableRead(Socket s) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (SocketState* st = Find(s)) st->readEnabled = true;
}

int PLATFORM_STDCALL EmuWSASend(Socket s, WsaBuf* buffers, std::uint32_t count,
                                std::uint32_t* sent, std::uint32_t, void* overlapped,
                                void* completion) {
  if (overlapped != nullptr || completion != nullptr) return Fail(kWsaEInval);
  return SendVector(s, buffers, count, sent, nullptr, 0);
}

int PLATFORM_STDCALL EmuWSASendTo(Socket s, WsaBuf* buffers, std::uint32_t count,
                                  std::uint32_t* sent, std::uint32_t, const SockAddrIn* to,
                                  int toLength, void* overlapped, void* completion) {
  if (overlapped != nullptr || completion != nullptr) return Fail(kWsaEInval);
  return SendVector(s, buffers, count, sent, to, toLength);
}

int PLATFORM_STDCALL EmuWSARecv(Socket s, WsaBuf* buffers, std::uint32_t count,
                                std::uint32_t* received, std::uint32_t* flags, void* overlapped,
                                void* completion) {
  if (overlapped != nullptr || completion != nullptr) return Fail(kWsaEInval);
  if (buffers == nullptr || count == 0 || count > 64) return Fail(kWsaEInval);
  // Enabled before the receive, so FD_READ comes back whether or not the receive succeeds.
  ReenableRead(s);
  std::vector<iovec> iov(count);
  for (std::uint32_t i = 0; i < count; ++i) iov[i] = iovec{buffers[i].buf, buffers[i].len};
  msghdr msg{};
  msg.msg_iov = iov.data();
  msg.msg_iovlen = count;
  const ssize_t n = ::recvmsg(Fd(s), &msg, 0);
  if (n < 0) return FailErrno();
  if (received != nullptr) *received = static_cast<std::uint32_t>(n);
  if (flags != nullptr) *flags = 0;
  // Winsock fills the buffers with the head of a datagram that does not fit
  // and reports it as an error.
  if ((msg.msg_flags & MSG_TRUNC) != 0) return Fail(kWsaEMsgSize);
  return 0;
}

int PLATFORM_STDCALL Emurecv(Socket s, char* buffer, int length, int flags) {
  if (buffer == nullptr || length < 0) return Fail(kWsaEFault);
  ReenableRead(s);
  const ssize_t n = ::recv(Fd(s), buffer, static_cast<std::size_t>(length), flags);
  if (n < 0) return FailErrno();
  return static_cast<int>(n);
}

int PLATFORM_STDCALL Emusend(Socket s, const char* buffer, int length, int flags) {
  if (buffer == nullptr || length < 0) return Fail(kWsaEFault);
  WsaBuf b{static_cast<std::uint32_t>(length), const_cast<char*>(buffer)};
  std::uint32_t sent = 0;
  (void)flags;
  if (SendVector(s, &b, 1, &sent, nullptr, 0) != 0) return kSocketError;
  return static_cast<int>(sent);
}

int PLATFORM_STDCALL Emurecvfrom(Socket s, char* buffer, int length, int flags, SockAddrIn* from,
                                 int* fromLength) {
  if (buffer == nullptr || length < 0) return Fail(kWsaEFault);
  bool datagram = false;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (SocketState* st = Find(s)) {
      st->readEnabled = true;
      datagram = st->type == SOCK_DGRAM;
    }
  }
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  // MSG_TRUNC tells a datagram's whole length (on a stream it would discard).
  const int extra = datagram ? MSG_TRUNC : 0;
  const ssize_t n = ::recvfrom(Fd(s), buffer, static_cast<std::size_t>(length), flags | extra,
                               reinterpret_cast<sockaddr*>(&sa), &len);
  if (n < 0) return FailErrno();
  if (from != nullptr && fromLength != nullptr && *fromLength >= static_cast<int>(sizeof *from)) {
    FromSockaddr(sa, *from);
    *fromLength = sizeof *from;
  }
  // A 1500-byte datagram read into 512 bytes gives n = 1500: the buffer holds the first 512 and
  // the call fails with kWsaEMsgSize, with the sender's address already stored if it was asked
  // for.
  if (n > length) return Fail(kWsaEMsgSize);
  return static_cast<int>(n);
}

int PLATFORM_STDCALL Emusendto(Socket s, const char* buffer, int length, int flags,
                               const SockAddrIn* to, int toLength) {
  if (buffer == nullptr || length < 0) return Fail(kWsaEFault);
  WsaBuf b{static_cast<std::uint32_t>(length), const_cast<char*>(buffer)};
  std::uint32_t sent = 0;
  (void)flags;
  if (SendVector(s, &b, 1, &sent, to, toLength) != 0) return kSocketError;
  return static_cast<int>(sent);
}

int PLATFORM_STDCALL Emushutdown(Socket s, int how) {
  // how goes through unchanged: SD_RECEIVE, SD_SEND and SD_BOTH have the values 0, 1 and 2, as
  // SHUT_RD, SHUT_WR and SHUT_RDWR do on Linux.
  if (::shutdown(Fd(s), how) != 0) return FailErrno();
  return 0;
}

int PLATFORM_STDCALL EmuWSAPoll(PollFd* fds, std::uint32_t count, int timeoutMs) {
  if (fds == nullptr || count == 0) return Fail(kWsaEInval);
  std::vector<pollfd> p(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    short ev = 0;
    if ((fds[i].events & kPollIn) != 0) ev |= POLLIN;
    if ((fds[i].events & kPollOut) != 0) ev |= POLLOUT;
    // The flags are translated by name in both directions; error, hang-up and invalid come back
    // from poll without being asked for.
    p[i] = pollfd{Fd(fds[i].fd), ev, 0};
  }
  int n;
  do {
    n = ::poll(p.data(), count, timeoutMs);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return FailErrno();
  for (std::uint32_t i = 0; i < count; ++i) {
    std::int16_t r = 0;
    if ((p[i].revents & POLLIN) != 0) r |= kPollIn;
    if ((p[i].revents & POLLOUT) != 0) r |= kPollOut;
    if ((p[i].revents & POLLERR) != 0) r |= kPollErr;
    if ((p[i].revents & POLLHUP) != 0) r |= kPollHup;
    if ((p[i].revents & POLLNVAL) != 0) r |= kPollNval;
    fds[i].revents = r;
  }
  {
    std::lock_guard<std::mutex> lock(g_lock);
    for (std::uint32_t i = 0; i < count; ++i)
      if ((p[i].revents & POLLIN) != 0)
        if (SocketState* st = Find(fds[i].fd)) st->readEnabled = true;
  }
  return n;
}

int PLATFORM_STDCALL Emugethostname(char* name, int length) {
  if (name == nullptr || length <= 0) return Fail(kWsaEFault);
  if (::gethostname(name, static_cast<std::size_t>(length)) != 0) return FailErrno();
  return 0;
}

void* PLATFORM_STDCALL Emugethostbyname(const char* name) {
  if (name == nullptr) return nullptr;
  return ::gethostbyname(name);
}

std::uint32_t PLATFORM_STDCALL Emuinet_addr(const char* text) {
  // A null text gives the same 0xFFFFFFFF that inet_addr returns for text it cannot read.
  return text == nullptr ? 0xFFFFFFFF : ::inet_addr(text);
}

std::uint16_t PLATFORM_STDCALL Emuhtons(std::uint16_t v) { return htons(v); }
std::uint32_t PLATFORM_STDCALL Emuhtonl(std::uint32_t v) { return htonl(v); }

std::uint32_t PLATFORM_STDCALL EmuGetIpAddrTable(IpAddrTable* table, std::uint32_t* size,
                                                 int sorted) {
  // Built for two calls: the first, with a null table or a short size, gets the needed bytes in
  // *size and kErrorInsufficientBuffer; the second fills the table.
  if (size == nullptr) return kErrorInvalidParameter;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return kErrorInvalidParameter;
  std::vector<IpAddrRow> rows;
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    // Interfaces without an address and other address families are passed over; an interface with
    // two IPv4 addresses gives two rows.
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    IpAddrRow row{};
    row.address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
    if (a->ifa_netmask != nullptr)
      row.mask = reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr;
    row.index = ::if_nametoindex(a->ifa_name);
    row.broadcast = 1;
    row.reassemblySize = 0xFFFF;
    row.type = 1;  // primary address
    rows.push_back(row);
  }
  ::freeifaddrs(list);
  if (sorted != 0)
    std::sort(rows.begin(), rows.end(), [](const IpAddrRow& a, const IpAddrRow& b) {
      // Compared in host order so that the first byte weighs most: an address starting with 10
      // comes before one starting with 192, whatever their last bytes.
      return ntohl(a.address) < ntohl(b.address);
    });
  const std::size_t needed = offsetof(IpAddrTable, rows) + rows.size() * sizeof(IpAddrRow);
  if (table == nullptr || *size < needed) {
    *size = static_cast<std::uint32_t>(needed);
    return kErrorInsufficientBuffer;
  }
  table->count = static_cast<std::uint32_t>(rows.size());
  if (!rows.empty()) std::memcpy(table->rows, rows.data(), rows.size() * sizeof(IpAddrRow));
  return kNoError;
}

struct NamedEntry {
  const char* name;
  // The signature is lost in the void pointer, so the caller must cast back to the exact function
  // type, PLATFORM_STDCALL included.
  void* entry;
};

template <typename F>
void* AsEntry(F f) {
  return reinterpret_cast<void*>(f);
}

// FindEntry can hand out just the Winsock calls listed here; a new one needs a row with the name
// callers ask for, spelled exactly.
const NamedEntry kWinsockEntries[] = {
    {"WSAStartup", AsEntry(&EmuWSAStartup)},
    {"WSACleanup", AsEntry(&EmuWSACleanup)},
    {"WSAConnect", AsEntry(&EmuWSAConnect)},
    {"WSACloseEvent", AsEntry(&EmuWSACloseEvent)},
    {"WSACreateEvent", AsEntry(&EmuWSACreateEvent)},
    {"WSAEnumNetworkEvents", AsEntry(&EmuWSAEnumNetworkEvents)},
    {"WSAEventSelect", AsEntry(&EmuWSAEventSelect)},
    {"WSARecv", AsEntry(&EmuWSARecv)},
    {"WSASend", AsEntry(&EmuWSASend)},
    {"WSASendTo", AsEntry(&EmuWSASendTo)},
    {"WSAWaitForMultipleEvents", AsEntry(&EmuWSAWaitForMultipleEvents)},
    {"WSAGetLastError", AsEntry(&EmuWSAGetLastError)},
    {"WSAPoll", AsEntry(&EmuWSAPoll)},
    {"setsockopt", AsEntry(&Emusetsockopt)},
    {"socket", AsEntry(&Emusocket)},
    {"bind", AsEntry(&Emubind)},
    {"gethostname", AsEntry(&Emugethostname)},
    {"gethostbyname", AsEntry(&Emugethostbyname)},
    {"inet_addr", AsEntry(&Emuinet_addr)},
    {"htons", AsEntry(&Emuhtons)},
    {"htonl", AsEntry(&Emuhtonl)},
    {"closesocket", AsEntry(&Emuclosesocket)},
    {"getsockname", AsEntry(&Emugetsockname)},
    {"listen", AsEntry(&Emulisten)},
    {"accept", AsEntry(&Emuaccept)},
    {"recv", AsEntry(&Emurecv)},
    {"send", AsEntry(&Emusend)},
    {"recvfrom", AsEntry(&Emurecvfrom)},
    {"sendto", AsEntry(&Emusendto)},
    {"shutdown", AsEntry(&Emushutdown)},
};

const NamedEntry kIpHelperEntries[] = {
    {"GetIpAddrTable", AsEntry(&EmuGetIpAddrTable)},
};

// The "library handles" of this implementation are its entry lists.
struct EntryList {
  const NamedEntry* begin;
  const NamedEntry* end;
};
const EntryList kWinsockLibrary{std::begin(kWinsockEntries), std::end(kWinsockEntries)};
const EntryList kIpHelperLibrary{std::begin(kIpHelperEntries), std::end(kIpHelperEntries)};

}  // namespace

LibHandle OpenLibrary(Library which) {
  const EntryList* list = which == Library::Winsock ? &kWinsockLibrary : &kIpHelperLibrary;
  return const_cast<EntryList*>(list);
}

void* FindEntry(LibHandle lib, const char* name) {
  if (lib == nullptr || name == nullptr) return nullptr;
  const auto* list = static_cast<const EntryList*>(lib);
  // The handle is compared before it is read, so a pointer to something else ends here as nullptr.
  if (list != &kWinsockLibrary && list != &kIpHelperLibrary) return nullptr;
  for (const NamedEntry* e = list->begin; e != list->end; ++e)
    if (std::strcmp(e->name, name) == 0) return e->entry;
  return nullptr;
}

// The lists are static, so nothing is released and a handle stays usable after this.
void CloseLibrary(LibHandle) {}

}  // namespace platform::sock
