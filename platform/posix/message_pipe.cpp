#include "platform/message_pipe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#include "platform/event.h"
#include "platform/known_folders.h"
#include "platform/narrow_text.h"

namespace platform {

namespace {

struct Pipe {
  int fd = -1;
  bool listening = false;
  std::string path;  // a listener's socket file, removed with it
  std::atomic<bool> shut{false};
  // Byte-mode reads (a test mode of client ends): the messages received and
  // not yet read, and the state of the cuts.
  bool byteMode = false;
  std::uint32_t cuts = 0;
  std::vector<std::uint8_t> stash;
  std::size_t stashAt = 0;
};

std::atomic<std::uint32_t> byteModeSeed{0};

Pipe* P(PipeHandle h) { return static_cast<Pipe*>(h); }

bool Address(const std::string& name, sockaddr_un* a) {
  const std::string path = PipePath(name);
  std::memset(a, 0, sizeof *a);
  a->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof a->sun_path) return false;
  std::memcpy(a->sun_path, path.c_str(), path.size());
  return true;
}

// poll's wait for one event; false on time-out or failure.
bool Ready(int fd, short events, std::uint32_t timeoutMs) {
  pollfd p{fd, events, 0};
  const int t = timeoutMs == kWaitForever ? -1 : static_cast<int>(timeoutMs);
  for (;;) {
    const int r = ::poll(&p, 1, t);
    if (r > 0) return true;
    if (r == 0 || errno != EINTR) return false;
  }
}

// The handle of a socket; the socket is closed when none can be made.
Pipe* Wrap(int fd) {
  auto* p = new (std::nothrow) Pipe;
  if (p == nullptr) {
    ::close(fd);
    return nullptr;
  }
  p->fd = fd;
  return p;
}

}  // namespace

std::string PipePath(const std::string& name) {
  const std::string data = GetKnownFolder(KnownFolder::CommonAppData);
  if (data.empty() || name.empty() || name.find('/') != std::string::npos) return {};
  return NarrowPath(PathFromNarrow(data).parent_path() / "pipes" / name);
}

PipeHandle OpenPipeClient(const std::string& name, PipeOpen* how) {
  *how = PipeOpen::kFailed;
  sockaddr_un a;
  if (!Address(name, &a)) return nullptr;
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    const int e = errno;
    ::close(fd);
    *how = e == ENOENT || e == ECONNREFUSED ? PipeOpen::kNotFound
           : e == EAGAIN                    ? PipeOpen::kBusy
                                            : PipeOpen::kFailed;
    return nullptr;
  }
  Pipe* p = Wrap(fd);
  if (p != nullptr) {
    *how = PipeOpen::kOpened;
    p->cuts = byteModeSeed.load();
    p->byteMode = p->cuts != 0;
  }
  return p;
}

void SetClientByteModeReads(std::uint32_t seed) { byteModeSeed.store(seed); }

bool WaitForPipe(const std::string& name, std::uint32_t timeoutMs) {
  // A listening socket queues connects: an existing one is free at once.
  sockaddr_un a;
  (void)timeoutMs;
  return Address(name, &a) && std::filesystem::exists(a.sun_path);
}

bool PipeServerIs(PipeHandle h, const std::string& /*expectedImage*/) {
  if (h == nullptr) return false;
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(P(h)->fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return false;
  return cred.uid == ::getuid();
}

bool PipeServerIsOwnUserOrSystem(PipeHandle h) {
  if (h == nullptr) return false;
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(P(h)->fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return false;
  return cred.uid == ::getuid() || cred.uid == 0;
}

namespace {

// True when a server answers on the socket file.
bool Served(const sockaddr_un& a) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool served = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return served;
}

}  // namespace

PipeHandle CreatePipeServer(const std::string& name, PipeGuard guard) {
  sockaddr_un a;
  if (!Address(name, &a)) return nullptr;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(a.sun_path).parent_path(), ec);
  if (guard == PipeGuard::kOwnFirst && Served(a)) return nullptr;
  ::unlink(a.sun_path);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  constexpr int kBacklog = 255;
  // The file's mode decides who may connect: this user alone when guarded.
  constexpr mode_t kOwnerOnly = 0600;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      (guard != PipeGuard::kNone && ::chmod(a.sun_path, kOwnerOnly) != 0) ||
      ::listen(fd, kBacklog) != 0) {
    ::close(fd);
    return nullptr;
  }
  Pipe* p = Wrap(fd);
  if (p == nullptr) return nullptr;
  p->listening = true;
  p->path = a.sun_path;
  return p;
}

PipeHandle AcceptPipeClient(PipeHandle server, std::uint32_t timeoutMs) {
  if (server == nullptr || P(server)->shut || !Ready(P(server)->fd, POLLIN, timeoutMs))
    return nullptr;
  const int fd = ::accept4(P(server)->fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return nullptr;
  return Wrap(fd);
}

bool PipeWrite(PipeHandle h, const std::uint8_t* data, std::size_t length,
               std::uint32_t timeoutMs) {
  if (h == nullptr || P(h)->shut || !Ready(P(h)->fd, POLLOUT, timeoutMs)) return false;
  const ssize_t n = ::send(P(h)->fd, data, length, MSG_NOSIGNAL);
  return n >= 0 && static_cast<std::size_t>(n) == length;
}

namespace {

// Moves the messages waiting on the socket behind the stash; with wait, the
// first one is awaited at most the time-out. 0 the peer closed, -1 nothing
// came in time, -2 failure, 1 something was taken.
std::int32_t Stash(Pipe* p, bool wait, std::uint32_t timeoutMs) {
  constexpr std::size_t kMessageRoom = 65536;
  constexpr int kJoinMax = 8;  // messages joined into the stash at a time
  std::uint8_t m[kMessageRoom];
  for (int i = 0; i < kJoinMax; ++i) {
    if (i == 0 && wait && !Ready(p->fd, POLLIN, timeoutMs)) return kPipeTimeout;
    const ssize_t n = ::recv(p->fd, m, sizeof m, i == 0 && wait ? 0 : MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) {
      --i;
      continue;
    }
    if (n <= 0) {
      if (i > 0) return 1;
      return n == 0 ? 0 : errno == EAGAIN || errno == EWOULDBLOCK ? kPipeTimeout : kPipeFailed;
    }
    p->stash.insert(p->stash.end(), m, m + n);
  }
  return 1;
}

// A read of a client in byte read mode: what the stash holds, cut at a
// byte of the seed's choice: a few bytes (into a head), all that fits (the
// messages joined), or anything between.
std::int32_t ByteModeRead(Pipe* p, std::uint8_t* buffer, std::size_t room,
                          std::uint32_t timeoutMs) {
  if (p->stashAt == p->stash.size()) {
    p->stash.clear();
    p->stashAt = 0;
    const std::int32_t r = Stash(p, true, timeoutMs);
    if (r <= 0) return p->shut ? 0 : r;
  }
  Stash(p, false, 0);
  p->cuts = p->cuts * 1103515245u + 12345u;
  const std::uint32_t pick = p->cuts >> 8;
  const std::size_t have = p->stash.size() - p->stashAt;
  std::size_t n = room;
  switch (pick % 3) {
    case 0: n = 1 + pick / 3 % 12; break;
    case 1: n = room; break;
    default: n = 1 + pick / 3 % room; break;
  }
  n = std::min({n, have, room});
  std::memcpy(buffer, p->stash.data() + p->stashAt, n);
  p->stashAt += n;
  return static_cast<std::int32_t>(n);
}

}  // namespace

std::int32_t PipeRead(PipeHandle h, std::uint8_t* buffer, std::size_t room,
                      std::uint32_t timeoutMs) {
  if (h == nullptr || room == 0) return kPipeFailed;
  if (P(h)->shut) return 0;
  if (P(h)->byteMode) return ByteModeRead(P(h), buffer, room, timeoutMs);
  if (!Ready(P(h)->fd, POLLIN, timeoutMs)) return P(h)->shut ? 0 : kPipeTimeout;
  for (;;) {
    const ssize_t n = ::recv(P(h)->fd, buffer, room, 0);
    if (n >= 0) return static_cast<std::int32_t>(n);
    if (errno != EINTR) return P(h)->shut ? 0 : kPipeFailed;
  }
}

bool PipePeerClosed(PipeHandle h) {
  if (h == nullptr) return false;
  if (P(h)->shut) return true;
  pollfd p{P(h)->fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void ShutdownPipe(PipeHandle h) {
  if (h == nullptr) return;
  P(h)->shut = true;
  ::shutdown(P(h)->fd, SHUT_RDWR);
}

void ClosePipe(PipeHandle h) {
  if (h == nullptr) return;
  ::close(P(h)->fd);
  if (P(h)->listening) ::unlink(P(h)->path.c_str());
  delete P(h);
}

}  // namespace platform
