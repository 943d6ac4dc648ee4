// The socket helpers over POSIX sockets. The handles are the descriptors that
// the socket library table's POSIX calls hand out; errors are reported in
// Winsock's numbers, as that table does.
#include "platform/socket.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace platform::sock {

namespace {

// The socket calls' own error numbers in Winsock's terms (the ones these
// helpers and a finished connect can give).
int WsaError(int e) {
  switch (e) {
    case 0: return 0;
    case EINTR: return kWsaEIntr;
    case EBADF:
    case ENOTSOCK: return kWsaENotSock;
    case EACCES:
    case EPERM: return kWsaEAcces;
    case EFAULT: return kWsaEFault;
    case EAGAIN: return kWsaEWouldBlock;
    case EINPROGRESS: return kWsaEInProgress;
    case EALREADY: return kWsaEAlready;
    case EADDRINUSE: return kWsaEAddrInUse;
    case EADDRNOTAVAIL: return kWsaEAddrNotAvail;
    case ENETDOWN: return kWsaENetDown;
    case ENETUNREACH: return kWsaENetUnreach;
    case ECONNABORTED: return kWsaEConnAborted;
    case ECONNRESET:
    case EPIPE: return kWsaEConnReset;
    case ENOBUFS:
    case ENOMEM: return kWsaENoBufs;
    case ETIMEDOUT: return kWsaETimedOut;
    case ECONNREFUSED: return kWsaEConnRefused;
    case EHOSTUNREACH: return kWsaEHostUnreach;
    default: return kWsaEInval;
  }
}

int Fd(Socket s) { return s > 0x7FFFFFFF ? -1 : static_cast<int>(s); }

int SetFlag(int fd, int level, int name) {
  const int on = 1;
  return ::setsockopt(fd, level, name, &on, sizeof on) == 0 ? 0 : WsaError(errno);
}

}  // namespace

int SetNonBlocking(Socket s) {
  const int fd = Fd(s);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return WsaError(errno);
  return 0;
}

int BytesWaiting(Socket s, std::uint32_t* count) {
  if (count == nullptr) return kWsaEFault;
  *count = 0;
  int n = 0;
  if (::ioctl(Fd(s), FIONREAD, &n) != 0) return WsaError(errno);
  *count = n > 0 ? static_cast<std::uint32_t>(n) : 0;
  return 0;
}

int SetStreamOptions(Socket s) {
  const int fd = Fd(s);
  int first = SetFlag(fd, IPPROTO_TCP, TCP_NODELAY);
  const int keepAlive = SetFlag(fd, SOL_SOCKET, SO_KEEPALIVE);
  if (first == 0) first = keepAlive;
  const linger reset{1, 0};
  if (::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset) != 0 && first == 0)
    first = WsaError(errno);
  return first;
}

int PrepareListener(Socket s) { return SetFlag(Fd(s), SOL_SOCKET, SO_REUSEADDR); }

int WaitSockets(std::span<WaitEntry> entries, std::uint32_t timeoutMs, int* error) {
  int dummy = 0;
  int& err = error != nullptr ? *error : dummy;
  err = 0;
  std::vector<pollfd> fds(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    WaitEntry& e = entries[i];
    e.readable = e.writable = e.connectFailed = false;
    e.error = 0;
    short events = 0;
    if (e.wantRead) events |= POLLIN;
    if (e.wantWrite || e.wantConnect) events |= POLLOUT;
    fds[i] = pollfd{Fd(e.socket), events, 0};
  }

  // A signal must not shorten the wait: poll again for the time left.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int n;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    n = ::poll(fds.data(), fds.size(), static_cast<int>(left.count() > 0 ? left.count() : 0));
    if (n >= 0 || errno != EINTR) break;
  }
  if (n < 0) {
    err = WsaError(errno);
    return -1;
  }
  if (n == 0) return 0;

  int ready = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    WaitEntry& e = entries[i];
    const short r = fds[i].revents;
    if (r == 0) continue;
    const bool trouble = (r & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    if (e.wantConnect && ((r & POLLOUT) != 0 || trouble)) {
      // A finished connect is writable whether it succeeded or not; its
      // outcome is the pending socket error.
      int soError = 0;
      socklen_t length = sizeof soError;
      if ((r & POLLNVAL) != 0) {
        soError = EBADF;
      } else if (::getsockopt(fds[i].fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0) {
        soError = errno;
      }
      if (soError == 0) {
        e.writable = true;
      } else {
        e.connectFailed = true;
        e.error = WsaError(soError);
      }
    } else if (e.wantWrite && (r & POLLOUT) != 0) {
      e.writable = true;
    }
    // A listening socket with a waiting connection shows POLLIN; a connected
    // one also reports its end (POLLHUP, POLLERR), which a receive then reads.
    if (e.wantRead && ((r & POLLIN) != 0 || (!e.wantConnect && trouble))) e.readable = true;
    if (e.wantWrite && !e.wantConnect && trouble) e.writable = true;
    if (e.readable || e.writable || e.connectFailed) ++ready;
  }
  return ready;
}

}  // namespace platform::sock
