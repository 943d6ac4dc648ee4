#include "standins/boards/softing_board_sim.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "platform/known_folders.h"
#include "platform/narrow_text.h"
#ifdef _WIN32
#include "standins/boards/softing_relay.h"
#endif

namespace boardsim {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Statuses of the driver's answers.
constexpr std::uint32_t kOk = 0;
constexpr std::uint32_t kPending = 997;
constexpr std::uint32_t kNoParallel = 0xE0000016;
constexpr std::uint32_t kBadRequest = 87;
constexpr std::uint32_t kControlCode = 0x80006020;
constexpr std::size_t kControlInput = 8;
constexpr std::size_t kMaxPacket = 65536;

// The FDL interface: requests carry class 5 (management) or 13 (FDL) at byte
// 2, the service at byte 3; the driver answers class 8 or 14.
constexpr std::uint8_t kReqManagement = 0x05;
constexpr std::uint8_t kReqFdl = 0x0D;
constexpr std::uint8_t kConManagement = 8;
constexpr std::uint8_t kConFdl = 14;
constexpr std::uint8_t kSvcData = 0x02;
constexpr std::uint8_t kSvcActivate = 0x07;
constexpr std::uint8_t kSvcDeactivate = 0x0A;
constexpr std::uint8_t kSvcStop = 0x15;
constexpr std::uint8_t kSvcWriteBus = 0x16;
constexpr std::uint8_t kSvcLifeList = 0x1A;
constexpr std::uint8_t kSvcStartUp = 0x1B;
constexpr std::uint8_t kConfirm = 1;
constexpr std::uint8_t kIndicate = 2;
constexpr std::size_t kDataHead = 14;
constexpr std::size_t kBusBlockAt = 8;
constexpr std::size_t kBusBlockSize = 20;
constexpr std::uint8_t kFdlNoData = 9;
// A SAP that another program of the board has activated.
constexpr std::uint8_t kFdlSapInUse = 19;
constexpr std::uint16_t kFailed = 1;

void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

Bytes Packet(char kind, std::uint32_t status, const Bytes& data = {}) {
  Bytes p = {static_cast<std::uint8_t>(kind)};
  Put32(p, status);
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

Bytes Confirmation(std::uint8_t cls, std::uint8_t service, std::uint8_t kind, std::uint8_t sap,
                   std::uint16_t result, std::uint8_t status, const Bytes& data) {
  Bytes m = {0,   0, cls, service, kind, sap, static_cast<std::uint8_t>(result & 0xFF),
             static_cast<std::uint8_t>(result >> 8), status,
             static_cast<std::uint8_t>(std::min<std::size_t>(data.size(), 255))};
  m.insert(m.end(), data.begin(), data.end());
  return m;
}

#ifndef _WIN32
// The process at the other end of an accepted connection; 0 when not known.
std::int64_t PeerProcess(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 ? cred.pid : 0;
}
#endif

}  // namespace

struct SoftingBoardSim::Impl {
  // One open handle. A program opens the board twice: a handle that reads
  // (and takes the control request) and one that writes; what a write
  // asks is answered to the reading handle of the same program.
  struct Conn {
    int fd = -1;
    bool reader = false;  // opened for reading and writing
    std::uint64_t opened = 0;  // the order of the opens
    std::int64_t process = 0;  // the opener's process, 0 when not known
    int writer = -1;           // a reader: the writing handle of its program
  };
  // A message for the program of a writing handle whose reader is not known yet.
  struct Unread {
    int from;  // the writing handle; -1: for any reader
    Bytes message;
  };
  struct Later {
    Clock::time_point due;
    int fd;
    Bytes packet;
    Bytes request;  // a write to serve then, else empty
  };

  Scenario scenario;
  SoftingOptions options;
  std::unique_ptr<plc::SimBus> ownedBus;
  plc::SimBus* bus = nullptr;
#ifdef _WIN32
  // The relay's control device and the loop's events.
  HANDLE relay = INVALID_HANDLE_VALUE;
  HANDLE stopEvent = nullptr;
  HANDLE nextEvent = nullptr;
  HANDLE answerEvent = nullptr;
#else
  std::string endpoint;
  int listenFd = -1;
#endif
  int wake[2] = {-1, -1};  // POSIX: the loop's wake-up pipe
  // The bus calls its listener from any thread, possibly after it was
  // replaced: the wake-up goes through this, which Stop disarms.
  struct Waker {
    std::mutex lock;
    int fd = -1;
#ifdef _WIN32
    HANDLE event = nullptr;
#endif
  };
  std::shared_ptr<Waker> waker = std::make_shared<Waker>();
  std::thread thread;
  std::atomic<bool> stop{false};
  mutable std::mutex lock;
  std::vector<Conn> conns;
  std::uint64_t openCount = 0;
  std::vector<Later> later;
  std::vector<Unread> unread;
  // The activated SAPs and the reading handle of the program that holds each.
  std::map<std::uint8_t, int> sapOwners;
  std::int32_t opens = 0;
  std::int32_t writes = 0;
  std::int32_t busyLeft = 0;
  std::int32_t cancels = 0;
  std::vector<std::uint32_t> writeLengths;
  std::uint8_t own = 0;
  std::int32_t releases = 0;
  std::vector<Unread> heldReleases;  // holdSapReleases: confirmations not yet given

#ifdef _WIN32
  // Through the relay to the connection: {u32 connection, packet}.
  void SendTo(int conn, const Bytes& p) {
    Bytes m;
    Put32(m, static_cast<std::uint32_t>(conn));
    m.insert(m.end(), p.begin(), p.end());
    OVERLAPPED o{};
    o.hEvent = answerEvent;
    DWORD n = 0;
    if (!::DeviceIoControl(relay, softingrelay::kAnswer, m.data(), static_cast<DWORD>(m.size()),
                           nullptr, 0, &n, &o) &&
        ::GetLastError() == ERROR_IO_PENDING)
      ::GetOverlappedResult(relay, &o, &n, TRUE);
  }
#else
  void SendTo(int fd, const Bytes& p) { ::send(fd, p.data(), p.size(), MSG_NOSIGNAL); }
#endif

  Conn* Find(int fd) {
    const auto it =
        std::find_if(conns.begin(), conns.end(), [&](const Conn& c) { return c.fd == fd; });
    return it == conns.end() ? nullptr : &*it;
  }

  // The reading handle of the writing handle's program: the one it was
  // paired with, else the reader of the same process opened last before it
  // and not yet paired (a program opens its reader, then its writer). -1
  // while none is known: through the relay the reading handle shows at its
  // first read.
  int ReaderOf(int writerFd) {
    const Conn* w = Find(writerFd);
    if (w == nullptr) return -1;
    if (w->reader) return w->fd;
    Conn* best = nullptr;
    for (Conn& c : conns) {
      if (!c.reader) continue;
      if (c.writer == writerFd) return c.fd;
      if (c.writer >= 0 || c.opened > w->opened || c.process != w->process) continue;
      if (best == nullptr || c.opened > best->opened) best = &c;
    }
    if (best == nullptr) return -1;
    best->writer = writerFd;
    return best->fd;
  }

  // A read's data for the program that wrote the request (from: its
  // writing handle; -1: every reading handle).
  void ToProgram(int from, const Bytes& message) {
    if (from < 0) {
      bool given = false;
      for (const Conn& c : conns) {
        if (!c.reader) continue;
        SendTo(c.fd, Packet('r', kOk, message));
        given = true;
      }
      if (!given && !conns.empty()) unread.push_back({from, message});
      return;
    }
    const int reader = ReaderOf(from);
    if (reader >= 0) {
      SendTo(reader, Packet('r', kOk, message));
    } else if (Find(from) != nullptr) {
      unread.push_back({from, message});
    }
  }
  void ReaderFound() {
    std::vector<Unread> waiting;
    waiting.swap(unread);
    for (const Unread& u : waiting) ToProgram(u.from, u.message);
  }

  // What the stations sent to the board goes to the program that holds the
  // SAP it was sent to; to a SAP nobody holds it is lost, as on a bus.
  void Indications() {
    for (const plc::Telegram& t : bus->TakeIndications(own)) {
      const auto owner = sapOwners.find(t.dsap);
      if (owner == sapOwners.end()) continue;
      const std::size_t n = std::min<std::size_t>(t.data.size(), 255);
      Bytes m = {0, 0, kConFdl, kSvcData, kIndicate, t.dsap, 0, 0, t.dsap, t.ssap, t.source, 0, 0,
                 static_cast<std::uint8_t>(n)};
      m.insert(m.end(), t.data.begin(), t.data.begin() + static_cast<std::ptrdiff_t>(n));
      SendTo(owner->second, Packet('r', kOk, m));
    }
  }

  // An FDL confirmation, as the options' lies have it.
  void Confirm(int from, const Bytes& message) {
    ToProgram(from, message);
    if (options.lieRepeat) ToProgram(from, message);
    if (options.lieUnasked)
      ToProgram(from, Confirmation(kConFdl, kSvcActivate, kConfirm, 0x3F, 0, 0, {}));
  }

  // The program's own handle for the SAP table: its reader, else its writer.
  int ProgramOf(int from) {
    const int reader = ReaderOf(from);
    return reader >= 0 ? reader : from;
  }

  // A SAP is the program's that activates it first, until it lets it go
  // or its reading handle closes; an activation of an active SAP (another
  // program's, or the same program's again) fails with "SAP in use".
  void Activate(int from, std::uint8_t sap) {
    if (sapOwners.count(sap) != 0) {
      LogCall(scenario, "SAP in use " + std::to_string(sap));
      Confirm(from, Confirmation(kConFdl, kSvcActivate, kConfirm, sap, kFailed, kFdlSapInUse, {}));
      return;
    }
    sapOwners[sap] = ProgramOf(from);
    Confirm(from, Confirmation(kConFdl, kSvcActivate, kConfirm, sap, 0, 0, {}));
  }

  // Only the program that holds a SAP lets it go.
  Bytes Deactivate(int from, std::uint8_t sap) {
    const auto it = sapOwners.find(sap);
    if (it != sapOwners.end() && it->second != ProgramOf(from))
      return Confirmation(kConFdl, kSvcDeactivate, kConfirm, sap, kFailed, 0, {});
    if (it != sapOwners.end()) sapOwners.erase(it);
    return Confirmation(kConFdl, kSvcDeactivate, kConfirm, sap, 0, 0, {});
  }

  // One FDL interface request taken by a write on the handle from.
  void Serve(int from, const Bytes& rq) {
    if (rq.size() < 8) return;
    const std::uint8_t cls = rq[2];
    const std::uint8_t service = rq[3];
    if (cls == kReqManagement) {
      std::uint16_t result = 0;
      Bytes data;
      switch (service) {
        case kSvcStartUp:
          result = options.startUpResult;
          break;
        case kSvcWriteBus:
          result = options.writeBusResult;
          if (rq.size() < kBusBlockAt + kBusBlockSize) result = 1;
          if (result == 0) own = rq[kBusBlockAt];
          break;
        case kSvcLifeList: {
          const auto ll = bus->LifeList();
          for (std::size_t a = 0; a < ll.size(); ++a) {
            if (ll[a] == plc::kLifeAbsent) continue;
            data.push_back(static_cast<std::uint8_t>(a));
            data.push_back(static_cast<std::uint8_t>(ll[a] / 16));
          }
          Bytes m = Confirmation(kConManagement, service, kConfirm, 0, 0, 0, data);
          m[9] = static_cast<std::uint8_t>(data.size() / 2);
          ToProgram(from, m);
          return;
        }
        case kSvcStop:
          break;
        default:
          result = 1;
          break;
      }
      ToProgram(from, Confirmation(kConManagement, service, kConfirm, 0, result, 0, data));
      return;
    }
    if (cls != kReqFdl) {
      ToProgram(from, Confirmation(kConFdl, service, kConfirm, 0, 1, 0, {}));
      return;
    }
    const std::uint8_t sap = rq[5];
    switch (service) {
      case kSvcDeactivate:
        LogCall(scenario, "SAP deactivated " + std::to_string(sap));
        ++releases;
        if (options.holdSapReleases) {
          heldReleases.push_back({from, Deactivate(from, sap)});
          return;
        }
        Confirm(from, Deactivate(from, sap));
        return;
      case kSvcActivate:
        Activate(from, sap);
        return;
      case kSvcData: {
        if (rq.size() < kDataHead || rq.size() < kDataHead + rq[13]) {
          ToProgram(from, Confirmation(kConFdl, service, kConfirm, sap, 1, 0, {}));
          return;
        }
        plc::Telegram t;
        t.ssap = rq[8];
        t.dsap = rq[9];
        t.destination = rq[10];
        t.source = own;
        t.data.assign(rq.begin() + kDataHead, rq.begin() + kDataHead + rq[13]);
        const plc::Reply r = bus->Request(t);
        // An acknowledgement without data is "no data" at this interface.
        const std::uint8_t status = r.status == plc::fdl::kOk ? kFdlNoData : r.status;
        const std::uint16_t result = status >= plc::fdl::kDataLow && status <= plc::fdl::kDataHigh
                                         ? 0
                                         : 1;
        Confirm(from, Confirmation(kConFdl, service, kConfirm, t.ssap, result, status, r.data));
        Indications();
        return;
      }
      default:
        ToProgram(from, Confirmation(kConFdl, service, kConfirm, sap, 1, 0, {}));
        return;
    }
  }

  void OnPacket(Conn& c, const std::uint8_t* p, std::size_t n) {
    if (n < 1) return;
    switch (p[0]) {
      case 'O':
        c.reader = n >= 2 && p[1] == 1;
        ++opens;
        if (c.reader) ReaderFound();
        return;
      case 'C': {
        const bool good = n >= 5 + kControlInput && Get32(p + 1) == kControlCode;
        if (!good) {
          SendTo(c.fd, Packet('c', kBadRequest));
        } else if (options.controlDelayMs == 0) {
          SendTo(c.fd, Packet('c', kOk));
        } else {
          SendTo(c.fd, Packet('c', kPending));
          later.push_back({Clock::now() + std::chrono::milliseconds(options.controlDelayMs), c.fd,
                           Packet('C', kOk), {}});
        }
        return;
      }
      case 'W': {
        if (busyLeft != 0) {
          if (busyLeft > 0) --busyLeft;
          SendTo(c.fd, Packet('w', kNoParallel));
          return;
        }
        ++writes;
        writeLengths.push_back(static_cast<std::uint32_t>(n - 1));
        Bytes rq(p + 1, p + n);
        if (options.pendingWriteMs == 0) {
          SendTo(c.fd, Packet('w', kOk));
          Serve(c.fd, rq);
        } else {
          SendTo(c.fd, Packet('w', kPending));
          later.push_back({Clock::now() + std::chrono::milliseconds(options.pendingWriteMs), c.fd,
                           Packet('W', kOk), std::move(rq)});
        }
        return;
      }
      case 'X':
        ++cancels;
        later.erase(std::remove_if(later.begin(), later.end(),
                                   [&](const Later& l) { return l.fd == c.fd; }),
                    later.end());
        return;
      default:
        return;
    }
  }

  void RunDue() {
    const auto now = Clock::now();
    std::vector<Later> due;
    for (auto it = later.begin(); it != later.end();) {
      if (it->due <= now) {
        due.push_back(std::move(*it));
        it = later.erase(it);
      } else {
        ++it;
      }
    }
    for (Later& l : due) {
      SendTo(l.fd, l.packet);
      if (!l.request.empty()) Serve(l.fd, l.request);
    }
  }

  // Drops a connection and what waits for it.
  void DropConn(int fd) {
    later.erase(std::remove_if(later.begin(), later.end(),
                               [&](const Later& l) { return l.fd == fd; }),
                later.end());
    conns.erase(std::remove_if(conns.begin(), conns.end(),
                               [&](const Conn& c) { return c.fd == fd; }),
                conns.end());
    // Its program's SAPs go with its reader; a reader paired with it waits
    // for its program's next writer.
    for (auto it = sapOwners.begin(); it != sapOwners.end();)
      it = it->second == fd ? sapOwners.erase(it) : std::next(it);
    for (Conn& c : conns)
      if (c.writer == fd) c.writer = -1;
    unread.erase(std::remove_if(unread.begin(), unread.end(),
                                [&](const Unread& u) { return u.from == fd; }),
                 unread.end());
    if (conns.empty()) unread.clear();
  }

  // Milliseconds until the next delayed answer is due; -1: none.
  int NextDue() const {
    int timeout = -1;
    const auto now = Clock::now();
    for (const Later& l : later) {
      const auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(l.due - now).count() + 1;
      const int wait = static_cast<int>(std::max<std::int64_t>(ms, 0));
      timeout = timeout < 0 ? wait : std::min(timeout, wait);
    }
    return timeout;
  }

#ifdef _WIN32
  // One message of the relay: {u32 board, u32 connection, packet}.
  void OnRelay(const std::uint8_t* p, std::size_t n) {
    if (n < softingrelay::kHead + 1) return;
    if (Get32(p) != static_cast<std::uint32_t>(options.board)) return;
    const int conn = static_cast<int>(Get32(p + 4));
    p += softingrelay::kHead;
    n -= softingrelay::kHead;
    if (p[0] == softingrelay::kClosed) {
      DropConn(conn);
      return;
    }
    if (p[0] == softingrelay::kReader) {
      for (Conn& c : conns)
        if (c.fd == conn) c.reader = true;
      ReaderFound();
      return;
    }
    if (p[0] == 'O') conns.push_back({conn, false, ++openCount, 0, -1});
    auto it = std::find_if(conns.begin(), conns.end(), [&](const Conn& c) { return c.fd == conn; });
    if (it != conns.end()) OnPacket(*it, p, n);
  }

  void Loop() {
    std::vector<std::uint8_t> buffer(softingrelay::kHead + 1 + kMaxPacket);
    OVERLAPPED o{};
    bool posted = false;
    DWORD n = 0;
    while (!stop) {
      if (!posted) {
        o = OVERLAPPED{};
        o.hEvent = nextEvent;
        if (!::DeviceIoControl(relay, softingrelay::kNext, nullptr, 0, buffer.data(),
                               static_cast<DWORD>(buffer.size()), &n, &o) &&
            ::GetLastError() != ERROR_IO_PENDING)
          break;
        posted = true;
      }
      int timeout;
      {
        std::lock_guard<std::mutex> guard(lock);
        timeout = NextDue();
      }
      const HANDLE events[3] = {nextEvent, stopEvent, waker->event};
      const DWORD wait = timeout < 0 ? INFINITE : static_cast<DWORD>(timeout);
      const DWORD w = ::WaitForMultipleObjects(3, events, FALSE, wait);
      std::lock_guard<std::mutex> guard(lock);
      if (w == WAIT_OBJECT_0) {
        posted = false;
        if (!::GetOverlappedResult(relay, &o, &n, FALSE)) break;
        OnRelay(buffer.data(), n);
      } else if (w == WAIT_OBJECT_0 + 2) {
        // Stations may have sent on their own (a station closing).
        Indications();
      }
      RunDue();
    }
    if (posted) {
      ::CancelIoEx(relay, &o);
      ::GetOverlappedResult(relay, &o, &n, TRUE);
    }
  }
#else
  void Loop() {
    std::vector<std::uint8_t> buffer(kMaxPacket);
    while (!stop) {
      std::vector<pollfd> fds;
      int timeout = -1;
      {
        std::lock_guard<std::mutex> guard(lock);
        fds.push_back({wake[0], POLLIN, 0});
        fds.push_back({listenFd, POLLIN, 0});
        for (const Conn& c : conns) fds.push_back({c.fd, POLLIN, 0});
        timeout = NextDue();
      }
      ::poll(fds.data(), fds.size(), timeout);
      std::lock_guard<std::mutex> guard(lock);
      if ((fds[0].revents & POLLIN) != 0) {
        char drain[64];
        while (::read(wake[0], drain, sizeof drain) > 0) {
        }
        // Stations may have sent on their own (a station closing).
        Indications();
      }
      if ((fds[1].revents & POLLIN) != 0) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) conns.push_back({fd, false, ++openCount, PeerProcess(fd), -1});
      }
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        auto it = std::find_if(conns.begin(), conns.end(),
                               [&](const Conn& c) { return c.fd == fds[i].fd; });
        if (it == conns.end()) continue;
        const ssize_t n = ::recv(it->fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n <= 0) {
          const int fd = it->fd;
          ::close(fd);
          DropConn(fd);
          continue;
        }
        OnPacket(*it, buffer.data(), static_cast<std::size_t>(n));
      }
      RunDue();
    }
  }
#endif
};

SoftingBoardSim::SoftingBoardSim(const Scenario& scenario, const SoftingOptions& options)
    : impl_(std::make_unique<Impl>()) {
  impl_->scenario = scenario;
  impl_->options = options;
  impl_->busyLeft = options.busyWrites;
  impl_->own = scenario.own;
  impl_->ownedBus = MakeBus(scenario);
  impl_->bus = impl_->ownedBus.get();
}

SoftingBoardSim::SoftingBoardSim(std::unique_ptr<plc::SimBus> bus, std::uint8_t own,
                                 const SoftingOptions& options)
    : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  impl_->busyLeft = options.busyWrites;
  impl_->own = own;
  impl_->ownedBus = std::move(bus);
  impl_->bus = impl_->ownedBus.get();
}

SoftingBoardSim::SoftingBoardSim(plc::SimBus& bus, std::uint8_t own,
                                 const SoftingOptions& options)
    : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  impl_->busyLeft = options.busyWrites;
  impl_->own = own;
  impl_->bus = &bus;
}

SoftingBoardSim::~SoftingBoardSim() { Stop(); }

std::string SoftingBoardSim::DevicePath(std::int32_t board) {
  return "\\\\.\\PROFIBUS\\Board" + std::to_string(board) + "\\Pb0\\Service";
}

#ifdef _WIN32
namespace {

constexpr DWORD kRelayStartMs = 5000;
constexpr DWORD kRelayPollMs = 20;

// The relay driver beside this program, installed as a demand-start kernel
// service and started (it stays loaded for the later programs).
bool StartRelay() {
  wchar_t exe[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  std::wstring path(exe, n);
  path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"zuv_softing_relay.sys";
  SC_HANDLE scm = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (scm == nullptr) return false;
  SC_HANDLE svc = ::OpenServiceW(scm, ZUV_RELAY_SERVICE_NAME, SERVICE_ALL_ACCESS);
  if (svc == nullptr) {
    svc = ::CreateServiceW(scm, ZUV_RELAY_SERVICE_NAME, ZUV_RELAY_SERVICE_NAME, SERVICE_ALL_ACCESS,
                           SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                           path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  const bool started = svc != nullptr && (::StartServiceW(svc, 0, nullptr) != FALSE ||
                                          ::GetLastError() == ERROR_SERVICE_ALREADY_RUNNING);
  if (svc != nullptr) ::CloseServiceHandle(svc);
  ::CloseServiceHandle(scm);
  return started;
}

// The relay's control device, once the driver has made it.
HANDLE OpenRelay() {
  for (DWORD waited = 0;; waited += kRelayPollMs) {
    HANDLE h = ::CreateFileA(ZUV_RELAY_CONTROL_PATH, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h != INVALID_HANDLE_VALUE || waited >= kRelayStartMs) return h;
    ::Sleep(kRelayPollMs);
  }
}

}  // namespace

bool SoftingBoardSim::Start() {
  Impl& m = *impl_;
  if (!StartRelay()) return false;
  m.relay = OpenRelay();
  m.stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m.nextEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m.answerEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m.waker->event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // The relay gives the first answers of writes and control requests.
  ZuvRelayServe serve{};
  serve.board = static_cast<std::uint32_t>(m.options.board);
  serve.pendingControl = m.options.controlDelayMs != 0 ? 1 : 0;
  serve.busyWrites = m.options.busyWrites;
  serve.pendingWrites = m.options.pendingWriteMs != 0 ? 1 : 0;
  m.busyLeft = 0;
  OVERLAPPED o{};
  o.hEvent = m.answerEvent;
  DWORD n = 0;
  const bool served =
      m.relay != INVALID_HANDLE_VALUE && m.stopEvent != nullptr && m.nextEvent != nullptr &&
      m.answerEvent != nullptr && m.waker->event != nullptr &&
      (::DeviceIoControl(m.relay, softingrelay::kServe, &serve, sizeof serve, nullptr, 0, &n, &o) ||
       (::GetLastError() == ERROR_IO_PENDING && ::GetOverlappedResult(m.relay, &o, &n, TRUE)));
  if (!served) {
    Stop();
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(m.waker->lock);
    m.waker->fd = 0;
  }
  m.bus->SetIndicationListener([waker = m.waker] {
    std::lock_guard<std::mutex> guard(waker->lock);
    if (waker->fd >= 0) ::SetEvent(waker->event);
  });
  m.thread = std::thread([this] { impl_->Loop(); });
  return true;
}

void SoftingBoardSim::Stop() {
  Impl& m = *impl_;
  if (m.bus != nullptr) m.bus->SetIndicationListener(nullptr);
  {
    std::lock_guard<std::mutex> guard(m.waker->lock);
    m.waker->fd = -1;
  }
  if (m.thread.joinable()) {
    m.stop = true;
    ::SetEvent(m.stopEvent);
    m.thread.join();
  }
  m.conns.clear();
  m.later.clear();
  // Closing the control device ends the board's connections at the relay.
  if (m.relay != INVALID_HANDLE_VALUE) ::CloseHandle(m.relay);
  m.relay = INVALID_HANDLE_VALUE;
  for (HANDLE* h : {&m.stopEvent, &m.nextEvent, &m.answerEvent}) {
    if (*h != nullptr) ::CloseHandle(*h);
    *h = nullptr;
  }
  std::lock_guard<std::mutex> guard(m.waker->lock);
  if (m.waker->event != nullptr) ::CloseHandle(m.waker->event);
  m.waker->event = nullptr;
}
#else
namespace {

// Why the endpoint (name in the folder dirFd) cannot be served: what is
// there when it is anything but a socket that nobody serves any more. Empty
// when nothing is there or such a socket, which is removed then.
std::string ClearStaleEndpoint(int dirFd, const char* name, const sockaddr_un& addr) {
  const auto kept = [](const char* what) {
    return std::string("it exists, ") + what + " (not a socket that nobody serves)";
  };
  struct stat st {};
  if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? std::string() : std::string(std::strerror(errno));
  }
  if (S_ISREG(st.st_mode)) return kept("a file");
  if (S_ISDIR(st.st_mode)) return kept("a folder");
  if (S_ISLNK(st.st_mode)) return kept("a symbolic link");
  if (!S_ISSOCK(st.st_mode)) return kept("neither a file nor a socket");
  const int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) return std::string(std::strerror(errno));
  const bool served =
      ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 ||
      errno == EAGAIN;
  ::close(probe);
  if (served) return kept("a socket that another program serves");
  if (::unlinkat(dirFd, name, 0) != 0 && errno != ENOENT) return std::string(std::strerror(errno));
  return {};
}

// Removes the endpoint at the end when it is still a socket.
void RemoveEndpoint(const std::string& endpoint) {
  struct stat st {};
  if (::lstat(endpoint.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(endpoint.c_str());
}

}  // namespace

bool SoftingBoardSim::Start() {
  const std::string folder = platform::GetKnownFolder(platform::KnownFolder::DeviceFiles);
  if (folder.empty()) return false;
  const std::filesystem::path dir =
      platform::PathFromNarrow(folder) / "PROFIBUS" / ("Board" + std::to_string(impl_->options.board)) /
      "Pb0";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::string endpoint = platform::NarrowPath(dir / "Service");
  // A path too long for an address is bound through its folder's descriptor.
  const int dirFd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const std::string bindPath = "/proc/self/fd/" + std::to_string(dirFd) + "/Service";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, bindPath.c_str(), bindPath.size() + 1);
  // Only a socket left by a run that ended goes; whatever else is there stays,
  // and the board is not served.
  const std::string there =
      dirFd >= 0 ? ClearStaleEndpoint(dirFd, "Service", addr) : std::string();
  if (!there.empty()) {
    std::fprintf(stderr, "softing_board_sim: cannot serve %s: %s\n", endpoint.c_str(),
                 there.c_str());
    ::close(dirFd);
    return false;
  }
  impl_->listenFd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  const bool bound =
      dirFd >= 0 && impl_->listenFd >= 0 &&
      ::bind(impl_->listenFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  if (dirFd >= 0) ::close(dirFd);
  // From the bind on the socket at the path is this board's, to go at its end.
  if (bound) impl_->endpoint = endpoint;
  if (!bound || ::listen(impl_->listenFd, 8) != 0 ||
      ::pipe2(impl_->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    Stop();
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(impl_->waker->lock);
    impl_->waker->fd = impl_->wake[1];
  }
  impl_->bus->SetIndicationListener([waker = impl_->waker] {
    std::lock_guard<std::mutex> guard(waker->lock);
    if (waker->fd >= 0) {
      [[maybe_unused]] const ssize_t r = ::write(waker->fd, "i", 1);
    }
  });
  impl_->thread = std::thread([this] { impl_->Loop(); });
  return true;
}

void SoftingBoardSim::Stop() {
  if (impl_->bus != nullptr) impl_->bus->SetIndicationListener(nullptr);
  {
    std::lock_guard<std::mutex> guard(impl_->waker->lock);
    impl_->waker->fd = -1;
  }
  if (impl_->thread.joinable()) {
    impl_->stop = true;
    [[maybe_unused]] const ssize_t r = ::write(impl_->wake[1], "x", 1);
    impl_->thread.join();
  }
  for (const Impl::Conn& c : impl_->conns) ::close(c.fd);
  impl_->conns.clear();
  for (int* fd : {&impl_->listenFd, &impl_->wake[0], &impl_->wake[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  if (!impl_->endpoint.empty()) RemoveEndpoint(impl_->endpoint);
  impl_->endpoint.clear();
}
#endif

void SoftingBoardSim::Deliver(const std::vector<std::uint8_t>& message) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->ToProgram(-1, message);
}

std::int32_t SoftingBoardSim::Opens() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->opens;
}

std::int32_t SoftingBoardSim::Writes() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->writes;
}

std::vector<std::uint32_t> SoftingBoardSim::WriteLengths() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->writeLengths;
}

std::int32_t SoftingBoardSim::Cancels() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->cancels;
}

std::int32_t SoftingBoardSim::Releases() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->releases;
}

void SoftingBoardSim::ConfirmSapReleases() {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->options.holdSapReleases = false;
  std::vector<Impl::Unread> held;
  held.swap(impl_->heldReleases);
  for (const Impl::Unread& u : held) impl_->Confirm(u.from, u.message);
}

std::int32_t SoftingBoardSim::OpenConnections() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return static_cast<std::int32_t>(impl_->conns.size());
}

}  // namespace boardsim
