#include "platform/message_pipe.h"

#include <windows.h>
// windows.h first: the security headers build on it.
#include <sddl.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <new>

#include "platform/server_program.h"

namespace platform {

namespace {

constexpr DWORD kInstances = 255;
constexpr DWORD kBufferSize = 4104;

struct Pipe {
  Pipe() : stopped(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~Pipe() {
    if (stopped != nullptr) ::CloseHandle(stopped);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  HANDLE h = INVALID_HANDLE_VALUE;
  // Set by ShutdownPipe and waited for beside every operation: a shutdown
  // that comes between the check of `shut` and the start of an operation
  // still ends it (a cancel alone would find nothing to cancel yet).
  HANDLE stopped;
  std::string name;  // a listener's pipe name, for the next instance
  PipeGuard guard = PipeGuard::kNone;  // the next instance's
  std::atomic<bool> shut{false};
};

Pipe* P(PipeHandle h) { return static_cast<Pipe*>(h); }

// A new pipe object for the handle; null when it or its event cannot be
// made (the handle is then the caller's to close).
Pipe* NewPipe(HANDLE h) {
  auto* p = new (std::nothrow) Pipe;
  if (p == nullptr) return nullptr;
  if (p->stopped == nullptr) {
    delete p;
    return nullptr;
  }
  p->h = h;
  return p;
}

// Waits for the operation's event or the pipe's shutdown, at most the
// time-out; true when the operation's event came.
bool WaitDone(const Pipe* p, HANDLE done, std::uint32_t timeoutMs) {
  const HANDLE waits[2] = {done, p->stopped};
  return ::WaitForMultipleObjects(2, waits, FALSE, timeoutMs) == WAIT_OBJECT_0;
}

// One overlapped operation, waited for at most the time-out; a late one is
// cancelled and its end awaited, so that the buffer is never touched later.
// The bytes moved, or -1 on time-out, -2 on failure.
std::int32_t Overlapped(const Pipe* p, bool write, void* buffer, DWORD length,
                        std::uint32_t timeoutMs) {
  const HANDLE h = p->h;
  OVERLAPPED ov{};
  ov.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (ov.hEvent == nullptr) return kPipeFailed;
  DWORD n = 0;
  BOOL ok = write ? ::WriteFile(h, buffer, length, &n, &ov) : ::ReadFile(h, buffer, length, &n, &ov);
  std::int32_t result = kPipeFailed;
  if (!ok && ::GetLastError() == ERROR_IO_PENDING) {
    if (!WaitDone(p, ov.hEvent, timeoutMs)) {
      ::CancelIoEx(h, &ov);
      // An operation that ended just before the cancel has moved its bytes:
      // they count, or a write would go twice and a read be lost.
      const BOOL ended = ::GetOverlappedResult(h, &ov, &n, TRUE);
      ::CloseHandle(ov.hEvent);
      return ended ? static_cast<std::int32_t>(n) : kPipeTimeout;
    }
    ok = ::GetOverlappedResult(h, &ov, &n, FALSE);
  }
  if (ok || (!write && ::GetLastError() == ERROR_MORE_DATA)) {
    result = static_cast<std::int32_t>(n);
  } else if (!write && (::GetLastError() == ERROR_BROKEN_PIPE ||
                        ::GetLastError() == ERROR_OPERATION_ABORTED)) {
    result = 0;
  }
  ::CloseHandle(ov.hEvent);
  return result;
}

}  // namespace

std::string PipePath(const std::string& name) { return "\\\\.\\pipe\\" + name; }

PipeHandle OpenPipeClient(const std::string& name, PipeOpen* how) {
  HANDLE h = ::CreateFileA(PipePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    *how = e == ERROR_FILE_NOT_FOUND ? PipeOpen::kNotFound
           : e == ERROR_PIPE_BUSY    ? PipeOpen::kBusy
                                     : PipeOpen::kFailed;
    return nullptr;
  }
  Pipe* p = NewPipe(h);
  if (p == nullptr) {
    ::CloseHandle(h);
    *how = PipeOpen::kFailed;
    return nullptr;
  }
  *how = PipeOpen::kOpened;
  return p;
}

// Clients read in byte mode here already.
void SetClientByteModeReads(std::uint32_t /*seed*/) {}

bool WaitForPipe(const std::string& name, std::uint32_t timeoutMs) {
  return ::WaitNamedPipeA(PipePath(name).c_str(), timeoutMs) != FALSE;
}

bool PipeServerIs(PipeHandle h, const std::string& expectedImage) {
  if (h == nullptr) return false;
  ULONG pid = 0;
  if (!::GetNamedPipeServerProcessId(P(h)->h, &pid)) return false;
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return false;
  char image[MAX_PATH * 2];
  DWORD size = sizeof image;
  const BOOL got = ::QueryFullProcessImageNameA(process, 0, image, &size);
  ::CloseHandle(process);
  return got && SameImage(std::string(image, size), expectedImage);
}

namespace {

// Read and write without the right to make instances: that right is the
// bit of FILE_APPEND_DATA, which generic write includes.
constexpr DWORD kUseOnly = (FILE_GENERIC_READ | FILE_GENERIC_WRITE) & ~FILE_CREATE_PIPE_INSTANCE;

// This process's user as an SID string; empty when it cannot be read.
std::string OwnUserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  std::string text;
  if (::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
    char* sid = nullptr;
    if (::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
      text = sid;
      ::LocalFree(sid);
    }
  }
  ::CloseHandle(token);
  return text;
}

// The protected access list of a guarded pipe; null when it cannot be made.
PSECURITY_DESCRIPTOR GuardDescriptor() {
  const std::string user = OwnUserSid();
  if (user.empty()) return nullptr;
  char use[16];
  std::snprintf(use, sizeof use, "0x%lx", static_cast<unsigned long>(kUseOnly));
  const std::string sddl = std::string("D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;") + user +
                           ")(A;;" + use + ";;;AU)";
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                              nullptr))
    return nullptr;
  return sd;
}

}  // namespace

PipeHandle CreatePipeServer(const std::string& name, PipeGuard guard) {
  DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
  DWORD pipeMode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT;
  SECURITY_ATTRIBUTES sa{};
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (guard != PipeGuard::kNone) {
    sd = GuardDescriptor();
    if (sd == nullptr) return nullptr;
    sa.nLength = sizeof sa;
    sa.lpSecurityDescriptor = sd;
    pipeMode |= PIPE_REJECT_REMOTE_CLIENTS;
    if (guard == PipeGuard::kOwnFirst) openMode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
  }
  HANDLE h = ::CreateNamedPipeA(PipePath(name).c_str(), openMode, pipeMode, kInstances,
                                kBufferSize, kBufferSize, 0, sd != nullptr ? &sa : nullptr);
  if (sd != nullptr) ::LocalFree(sd);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  Pipe* p = NewPipe(h);
  if (p == nullptr) {
    ::CloseHandle(h);
    return nullptr;
  }
  p->name = name;
  p->guard = guard == PipeGuard::kNone ? PipeGuard::kNone : PipeGuard::kOwn;
  return p;
}

PipeHandle AcceptPipeClient(PipeHandle server, std::uint32_t timeoutMs) {
  if (server == nullptr || P(server)->shut) return nullptr;
  Pipe* s = P(server);
  OVERLAPPED ov{};
  ov.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (ov.hEvent == nullptr) return nullptr;
  BOOL connected = ::ConnectNamedPipe(s->h, &ov);
  if (!connected) {
    const DWORD e = ::GetLastError();
    if (e == ERROR_PIPE_CONNECTED) {
      connected = TRUE;
    } else if (e == ERROR_NO_DATA) {
      // A client came and left before the listen: the instance stays
      // refused to everyone until it is disconnected, and the next call
      // listens again.
      ::DisconnectNamedPipe(s->h);
    } else if (e == ERROR_IO_PENDING) {
      DWORD n = 0;
      if (WaitDone(s, ov.hEvent, timeoutMs)) {
        connected = ::GetOverlappedResult(s->h, &ov, &n, FALSE);
      } else {
        // A client that connected just before the cancel is taken now.
        ::CancelIoEx(s->h, &ov);
        connected = ::GetOverlappedResult(s->h, &ov, &n, TRUE);
      }
    }
  }
  ::CloseHandle(ov.hEvent);
  if (!connected) return nullptr;
  // The connected instance goes to the caller; the listener takes a new one.
  Pipe* client = NewPipe(INVALID_HANDLE_VALUE);
  PipeHandle fresh = CreatePipeServer(s->name, s->guard);
  if (client == nullptr || fresh == nullptr) {
    delete client;
    ClosePipe(fresh);
    ::DisconnectNamedPipe(s->h);
    return nullptr;
  }
  client->h = s->h;
  s->h = P(fresh)->h;
  P(fresh)->h = INVALID_HANDLE_VALUE;
  delete P(fresh);
  return client;
}

bool PipeWrite(PipeHandle h, const std::uint8_t* data, std::size_t length,
               std::uint32_t timeoutMs) {
  if (h == nullptr || P(h)->shut) return false;
  const std::int32_t n = Overlapped(P(h), true, const_cast<std::uint8_t*>(data),
                                    static_cast<DWORD>(length), timeoutMs);
  return n >= 0 && static_cast<std::size_t>(n) == length;
}

std::int32_t PipeRead(PipeHandle h, std::uint8_t* buffer, std::size_t room,
                      std::uint32_t timeoutMs) {
  if (h == nullptr || room == 0) return kPipeFailed;
  if (P(h)->shut) return 0;
  const std::int32_t n = Overlapped(P(h), false, buffer, static_cast<DWORD>(room), timeoutMs);
  return P(h)->shut && n < 0 ? 0 : n;
}

namespace {

// The user of a process's token, copied into the buffer; null when it
// cannot be read.
PSID TokenUserSid(HANDLE process, unsigned char* buffer, DWORD size) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return nullptr;
  DWORD got = 0;
  const BOOL ok = ::GetTokenInformation(token, TokenUser, buffer, size, &got);
  ::CloseHandle(token);
  return ok ? reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid : nullptr;
}

}  // namespace

bool PipeServerIsOwnUserOrSystem(PipeHandle h) {
  if (h == nullptr) return false;
  ULONG pid = 0;
  if (!::GetNamedPipeServerProcessId(P(h)->h, &pid)) return false;
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return false;
  alignas(TOKEN_USER) unsigned char serverBuffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  alignas(TOKEN_USER) unsigned char ownBuffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  const PSID server = TokenUserSid(process, serverBuffer, sizeof serverBuffer);
  ::CloseHandle(process);
  const PSID own = TokenUserSid(::GetCurrentProcess(), ownBuffer, sizeof ownBuffer);
  if (server == nullptr || own == nullptr) return false;
  return ::EqualSid(server, own) || ::IsWellKnownSid(server, WinLocalSystemSid);
}

bool PipePeerClosed(PipeHandle h) {
  if (h == nullptr) return false;
  if (P(h)->shut) return true;
  DWORD available = 0;
  return !::PeekNamedPipe(P(h)->h, nullptr, 0, nullptr, &available, nullptr) &&
         ::GetLastError() == ERROR_BROKEN_PIPE;
}

void ShutdownPipe(PipeHandle h) {
  if (h == nullptr) return;
  P(h)->shut = true;
  // Each operation under way sees the event and cancels itself; the
  // handle is not touched here, as a listener may be swapping it.
  ::SetEvent(P(h)->stopped);
}

void ClosePipe(PipeHandle h) {
  if (h == nullptr) return;
  if (P(h)->h != INVALID_HANDLE_VALUE) ::CloseHandle(P(h)->h);
  delete P(h);
}

}  // namespace platform
