// Device files on POSIX: "\\.\NAME\A\B" is the AF_UNIX SOCK_SEQPACKET
// endpoint "<root>/Devices/NAME/A/B", one connection per open handle. Each
// packet is one message, its first byte the kind:
//   to the endpoint:   'O' {u8 access: 1 read and write, 2 write}  (first)
//                      'C' {u32 code, input bytes}   a control request
//                      'W' {data}                    a write
//                      'X'                           the handle's operations cancelled
//   from the endpoint: 'c' {u32 status}              a control request's first answer
//                      'C' {u32 status}              its end, after 997
//                      'w' {u32 status}              a write's first answer
//                      'W' {u32 status}              its end, after 997
//                      'r' {u32 status, data}        one read's data (status 0)
// Numbers are little-endian. Data for reads is kept until a read takes it, so
// a read finds data that is already there at once. A closed connection ends
// the reads with ERROR_BROKEN_PIPE.
#include "platform/device_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/known_folders.h"

namespace platform {

namespace {

constexpr std::uint8_t kAccessReadWrite = 1;
constexpr std::uint8_t kAccessWrite = 2;
constexpr std::size_t kStatusSize = 4;
constexpr std::size_t kMaxPacket = 65536;
// The endpoint's first answer to a control request or write comes at once;
// this only bounds a simulation that went away without closing.
constexpr auto kFirstAnswerWait = std::chrono::seconds(10);

void StoreLE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t LoadLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

struct State {
  int fd = -1;
  std::mutex lock;
  std::condition_variable answered;
  bool closed = false;
  bool broken = false;
  std::deque<std::vector<std::uint8_t>> data;
  DeviceOp* readOp = nullptr;
  std::uint8_t* readBuffer = nullptr;
  std::uint32_t readSize = 0;
  DeviceOp* writeOp = nullptr;
  DeviceOp* controlOp = nullptr;
  std::uint32_t writeLength = 0;
  std::optional<std::uint32_t> writeFirst;
  std::optional<std::uint32_t> controlFirst;
};

struct Handle {
  std::shared_ptr<State> state;
};

State* Get(DeviceFileHandle h) {
  return h != nullptr ? static_cast<Handle*>(h)->state.get() : nullptr;
}

// Ends a pending operation (lock held): its record and then its event.
void End(DeviceOp*& op, std::uint32_t status, std::uint32_t transferred) {
  if (op == nullptr) return;
  op->status = status;
  op->transferred = transferred;
  SignalEvent(op->event);
  op = nullptr;
}

// Copies one read's data into the read's buffer; ERROR_MORE_DATA when it
// does not fit (the buffer then holds its first bytes).
std::uint32_t TakeData(const std::vector<std::uint8_t>& d, std::uint8_t* buffer,
                       std::uint32_t size, std::uint32_t* transferred) {
  const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(d.size(), size));
  if (n > 0) std::memcpy(buffer, d.data(), n);
  *transferred = n;
  return d.size() > size ? kDeviceMoreData : kDeviceOk;
}

void OnPacket(State& s, const std::uint8_t* p, std::size_t n) {
  if (n < 1 + kStatusSize) return;
  const std::uint32_t status = LoadLE32(p + 1);
  switch (p[0]) {
    case 'c':
      s.controlFirst = status;
      s.answered.notify_all();
      break;
    case 'C':
      End(s.controlOp, status, 0);
      break;
    case 'w':
      s.writeFirst = status;
      s.answered.notify_all();
      break;
    case 'W':
      End(s.writeOp, status, status == kDeviceOk ? s.writeLength : 0);
      break;
    case 'r': {
      std::vector<std::uint8_t> d(p + 1 + kStatusSize, p + n);
      if (s.readOp != nullptr) {
        std::uint32_t got = 0;
        const std::uint32_t r = TakeData(d, s.readBuffer, s.readSize, &got);
        End(s.readOp, r, got);
      } else {
        s.data.push_back(std::move(d));
      }
      break;
    }
    default:
      break;
  }
}

// The handle's receiver: it owns the socket from the open on and closes it
// when the connection ends; it is never joined.
void Receive(std::shared_ptr<State> s) {
  std::vector<std::uint8_t> buffer(kMaxPacket);
  for (;;) {
    const ssize_t n = ::recv(s->fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    std::lock_guard<std::mutex> guard(s->lock);
    if (!s->closed) OnPacket(*s, buffer.data(), static_cast<std::size_t>(n));
  }
  std::lock_guard<std::mutex> guard(s->lock);
  s->broken = true;
  End(s->readOp, kDeviceBrokenPipe, 0);
  End(s->writeOp, kDeviceBrokenPipe, 0);
  End(s->controlOp, kDeviceBrokenPipe, 0);
  s->answered.notify_all();
  ::close(s->fd);
}

bool SendPacket(State& s, std::uint8_t kind, const void* head, std::size_t headLength,
                const void* data, std::size_t length) {
  std::vector<std::uint8_t> p(1 + headLength + length);
  p[0] = kind;
  if (headLength > 0) std::memcpy(p.data() + 1, head, headLength);
  if (length > 0) std::memcpy(p.data() + 1 + headLength, data, length);
  return ::send(s.fd, p.data(), p.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(p.size());
}

// Sends a request and waits for its first answer (lock held in guard).
std::uint32_t Request(State& s, std::unique_lock<std::mutex>& guard, std::uint8_t kind,
                      const void* head, std::size_t headLength, const void* data,
                      std::size_t length, std::optional<std::uint32_t>& first) {
  first.reset();
  if (!SendPacket(s, kind, head, headLength, data, length)) return kDeviceBrokenPipe;
  if (!s.answered.wait_for(guard, kFirstAnswerWait, [&] { return first || s.broken; }))
    return kDeviceTimeout;
  return first ? *first : kDeviceBrokenPipe;
}

// Connects to the endpoint; a path too long for an AF_UNIX address is
// reached through its folder's descriptor ("/proc/self/fd/N/name").
bool ConnectEndpoint(int fd, const std::string& endpoint) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = endpoint;
  int dirFd = -1;
  if (path.size() >= sizeof addr.sun_path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    dirFd = ::open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return false;
    path = "/proc/self/fd/" + std::to_string(dirFd) + path.substr(slash);
  }
  bool ok = false;
  if (path.size() < sizeof addr.sun_path) {
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  }
  if (dirFd >= 0) ::close(dirFd);
  return ok;
}

}  // namespace

std::string DeviceFileEndpoint(const std::string& path) {
  static constexpr char kPrefix[] = "\\\\.\\";
  if (path.rfind(kPrefix, 0) != 0) return {};
  std::string rest = path.substr(sizeof kPrefix - 1);
  if (rest.empty() || rest.find('/') != std::string::npos) return {};
  std::replace(rest.begin(), rest.end(), '\\', '/');
  // No empty, "." or ".." parts: the endpoint stays below its folder.
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = rest.find('/', start);
    const std::string part = rest.substr(start, end == std::string::npos ? end : end - start);
    if (part.empty() || part == "." || part == "..") return {};
    if (end == std::string::npos) break;
    start = end + 1;
  }
  const std::string folder = GetKnownFolder(KnownFolder::DeviceFiles);
  if (folder.empty()) return {};
  return folder + "/" + rest;
}

DeviceFileHandle OpenDeviceFile(const std::string& path, DeviceAccess access,
                                std::uint32_t* error) {
  auto fail = [&](std::uint32_t e) -> DeviceFileHandle {
    if (error != nullptr) *error = e;
    return nullptr;
  };
  const std::string endpoint = DeviceFileEndpoint(path);
  if (endpoint.empty()) return fail(kDeviceNotFound);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(kDeviceNotFound);
  const std::uint8_t hello[2] = {'O', access == DeviceAccess::kReadWrite ? kAccessReadWrite
                                                                         : kAccessWrite};
  if (!ConnectEndpoint(fd, endpoint) ||
      ::send(fd, hello, sizeof hello, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof hello)) {
    ::close(fd);
    return fail(kDeviceNotFound);
  }
  auto h = std::make_unique<Handle>();
  h->state = std::make_shared<State>();
  h->state->fd = fd;
  std::thread(Receive, h->state).detach();
  if (error != nullptr) *error = kDeviceOk;
  return h.release();
}

void CloseDeviceFile(DeviceFileHandle h) {
  if (h == nullptr) return;
  std::unique_ptr<Handle> handle(static_cast<Handle*>(h));
  State& s = *handle->state;
  std::lock_guard<std::mutex> guard(s.lock);
  // The caller's operations and events are no longer reached.
  s.closed = true;
  s.readOp = nullptr;
  s.writeOp = nullptr;
  s.controlOp = nullptr;
  // A receiver that has ended has closed the socket already.
  if (!s.broken) ::shutdown(s.fd, SHUT_RDWR);
}

std::uint32_t DeviceFileControl(DeviceFileHandle h, std::uint32_t code, const void* in,
                                std::uint32_t inLength, DeviceOp& op) {
  State* s = Get(h);
  if (s == nullptr || (in == nullptr && inLength > 0)) return kDeviceBadParameter;
  std::unique_lock<std::mutex> guard(s->lock);
  if (s->broken) return kDeviceBrokenPipe;
  if (s->controlOp != nullptr) return kDeviceBadParameter;
  std::uint8_t head[4];
  StoreLE32(head, code);
  // Its end may come right behind the first answer.
  s->controlOp = &op;
  op.status = kDeviceIncomplete;
  const std::uint32_t r = Request(*s, guard, 'C', head, sizeof head, in, inLength, s->controlFirst);
  // Only an operation that ended well at once sets its event, as on Windows.
  if (r == kDeviceOk && s->controlOp != nullptr) End(s->controlOp, r, 0);
  if (r != kDevicePending) s->controlOp = nullptr;
  return r;
}

std::uint32_t DeviceFileWrite(DeviceFileHandle h, const void* data, std::uint32_t length,
                              std::uint32_t* transferred, DeviceOp& op) {
  State* s = Get(h);
  if (s == nullptr || (data == nullptr && length > 0) || length > kMaxPacket - 1)
    return kDeviceBadParameter;
  std::unique_lock<std::mutex> guard(s->lock);
  if (s->broken) return kDeviceBrokenPipe;
  if (s->writeOp != nullptr) return kDeviceBadParameter;
  s->writeOp = &op;
  s->writeLength = length;
  op.status = kDeviceIncomplete;
  const std::uint32_t r = Request(*s, guard, 'W', nullptr, 0, data, length, s->writeFirst);
  if (r == kDeviceOk && s->writeOp != nullptr) End(s->writeOp, r, length);
  if (r != kDevicePending) s->writeOp = nullptr;
  if (r == kDeviceOk && transferred != nullptr) *transferred = length;
  return r;
}

std::uint32_t DeviceFileRead(DeviceFileHandle h, void* buffer, std::uint32_t size,
                             std::uint32_t* transferred, DeviceOp& op) {
  State* s = Get(h);
  if (s == nullptr || buffer == nullptr || transferred == nullptr) return kDeviceBadParameter;
  std::lock_guard<std::mutex> guard(s->lock);
  *transferred = 0;
  if (!s->data.empty()) {
    const std::uint32_t r =
        TakeData(s->data.front(), static_cast<std::uint8_t*>(buffer), size, transferred);
    s->data.pop_front();
    DeviceOp* done = &op;
    if (r == kDeviceOk) End(done, r, *transferred);
    return r;
  }
  if (s->broken) return kDeviceBrokenPipe;
  if (s->readOp != nullptr) return kDeviceBadParameter;
  op.status = kDeviceIncomplete;
  op.transferred = 0;
  s->readOp = &op;
  s->readBuffer = static_cast<std::uint8_t*>(buffer);
  s->readSize = size;
  return kDevicePending;
}

std::uint32_t DeviceFileResult(DeviceFileHandle h, DeviceOp& op, std::uint32_t* transferred) {
  State* s = Get(h);
  if (s == nullptr) return kDeviceBadParameter;
  std::lock_guard<std::mutex> guard(s->lock);
  if (transferred != nullptr) *transferred = op.transferred;
  return op.status;
}

bool CancelDeviceFile(DeviceFileHandle h) {
  State* s = Get(h);
  if (s == nullptr) return false;
  std::lock_guard<std::mutex> guard(s->lock);
  End(s->readOp, kDeviceAborted, 0);
  End(s->writeOp, kDeviceAborted, 0);
  End(s->controlOp, kDeviceAborted, 0);
  if (!s->broken) SendPacket(*s, 'X', nullptr, 0, nullptr, 0);
  return true;
}

}  // namespace platform
