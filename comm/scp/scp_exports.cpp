// The communication DLL's exports and its load and unload: each export
// traces, turns its work over to the slot table or the SCP front end and
// catches everything, so that no exception reaches the caller.
#include "comm/scp/scp_exports.h"

#include <cstdint>
#include <string>

#include "base/trace.h"
#include "comm/scp/scp_configure.h"
#include "comm/scp/scp_answers.h"
#include "comm/scp/scp_device.h"
#include "comm/scp/scp_diagnose.h"
#include "comm/scp/scp_requests.h"
#include "comm/scp/scp_slots.h"
#include "params/store_startup.h"
#include "platform/dynlib.h"
#include "platform/library_entry.h"
#include "platform/module.h"

using namespace comm;

namespace {

// Keeps the low 32 bits of an address, because the trace formats print pointers with %08X. In a
// 64-bit process the upper half is lost, so the value serves to recognise a pointer in the trace
// and cannot be turned back into one.
unsigned Hex(const void* p) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p));
}

std::int32_t ScpOpen(const char* name) { return SCP_open(name); }
// The cast is needed because the export takes a plain void*. The send path below it takes the
// block as const and copies out of it, so the caller's block is not written.
std::int32_t ScpSend(std::int32_t h, std::uint16_t n, const void* b) {
  return SCP_send(h, n, const_cast<void*>(b));
}
std::int32_t ScpReceive(std::int32_t h, std::uint16_t t, std::uint16_t* n, std::uint16_t s,
                        void* b) {
  return SCP_receive(h, t, n, s, b);
}
std::int32_t ScpClose(std::int32_t h) { return SCP_close(h); }
// Reads the error number directly instead of through SCP_get_errno, so the collection's own look
// at an error leaves no export line in the trace.
std::int32_t ScpErrno() { return scp::GetErrno(); }

// The entries are positional and must stay in the order of the fields of ScpCalls. The wrappers
// give the stdcall exports the plain function type that the fields have.
const scp::ScpCalls kOwnExports = {ScpOpen, ScpSend,  ScpReceive, ScpClose,
                                   ScpErrno,         scp::GetInfoTimeout, nullptr};

trl::Result KernelOpen(std::uint32_t handle) { return TRL_SCP_open(handle); }
trl::Result KernelClose(std::uint32_t handle) { return TRL_SCP_close(handle); }

// Collects the kernel and platform functions that the slot code calls through pointers. It is
// handed over once, in ZuvLibraryAttach, before the parameter store is started.
scp::Services KernelServices() {
  scp::Services s;
  s.scpOpen = KernelOpen;
  s.scpClose = KernelClose;
  s.setHWndMsg = TRL_SCP_SetHWndMsg;
  s.configureDevice = scp::ConfigureScpDevice;
  s.loadLibrary = platform::LoadLibraryByPath;
  s.findSymbol = platform::FindSymbol;
  s.freeLibrary = platform::FreeLibraryHandle;
  return s;
}

}  // namespace

// The slot code is started before the parameter store. Both share one try block, so an exception
// from the first step skips the second. An empty module path reaches the store as null, not as an
// empty string.
extern "C" void ZuvLibraryAttach() {
  try {
    const std::string path = platform::CurrentModulePath();
    scp::StartUp(path, KernelServices());
    Paras_LibraryInit(path.empty() ? nullptr : path.c_str());
  } catch (...) {
    // The loader is told success; an open then fails on its own.
  }
}

extern "C" void ZuvLibraryDetach(bool processExit) {
  // At process exit the other threads may still run (POSIX) or be gone
  // (Windows) and the libraries we loaded may have ended already: the
  // clean-up would wait for nothing useful and could call into them, so it
  // is left to the end of the process.
  if (processExit) return;
  try {
    // The store's clean-up deletes no open stack and joins no thread.
    Paras_Cleanup();
    // Comes last, the reverse of the attach, where the slot code was started first.
    scp::CleanUp();
  } catch (...) {
  }
}

extern "C" {

// Gives the handle that the other exports take, or kBadHandle. The reason for a failure is then
// read with SCP_get_errno; an exception counts as a failed open, 784.
std::int32_t PLATFORM_STDCALL SCP_open(const char* deviceName) {
  try {
    platform::EnsureLibraryAttached();
    return scp::Open(deviceName);
  } catch (...) {
    scp::SetErrno(scp::kScpErrOpenFailed);
    return scp::kBadHandle;
  }
}

// Opens by a wide-character name, which is first narrowed to single bytes. The two values are
// traced and have no influence on the open.
std::int32_t PLATFORM_STDCALL SCP_openW(const char16_t* logName, std::uint64_t value1,
                                        std::uint64_t value2) {
  try {
    platform::EnsureLibraryAttached();
    // "%S" into 512 bytes: characters outside Latin-1 have no ANSI form here.
    char ansi[512] = {};
    // A null name leaves the array zeroed, so an empty name is passed on. The bound keeps the last
    // byte zero: at most 511 characters are copied and a longer name is cut. For example U+00FC
    // becomes the byte 0xFC, while U+20AC is not below 0x100 and becomes '?'.
    if (logName != nullptr)
      for (std::size_t i = 0; i + 1 < sizeof ansi && logName[i] != 0; ++i)
        ansi[i] = logName[i] < 0x100 ? static_cast<char>(logName[i]) : '?';
    trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelScpExport,
                   "SCP_openW(lpszDevName=%s (%s), %llx, %llx)", ansi, ansi,
                   static_cast<unsigned long long>(value1),
                   static_cast<unsigned long long>(value2));
    const std::int32_t result = scp::OpenByLogName(ansi);
    trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelScpExport,
                   "SCP_openW(lpszDevName=%s (%s), %llx, %llx) => 0x%08X", ansi, ansi,
                   static_cast<unsigned long long>(value1), static_cast<unsigned long long>(value2),
                   static_cast<unsigned>(result));
    return result;
  } catch (...) {
    scp::SetErrno(scp::kScpErrRefused);
    return scp::kBadHandle;
  }
}

// Ends the use of a handle. An exception is reported by the return value alone; no error number is
// stored on that path.
std::int32_t PLATFORM_STDCALL SCP_close(std::int32_t handle) {
  try {
    platform::EnsureLibraryAttached();
    return scp::Close(handle);
  } catch (...) {
    return scp::kBadHandle;
  }
}

// Splits the result in two: the caller gets 0 or -1, and the number behind it is kept for
// SCP_get_errno. With all buffers in use TRL_SCP_Send gives 823, so the caller sees -1 and then
// reads 823.
std::int32_t PLATFORM_STDCALL SCP_send(std::int32_t handle, std::uint16_t length, void* block) {
  try {
    platform::EnsureLibraryAttached();
    trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelScpExport,
                   "SCP_send(Handle=0x%04X, Length=%d, Data=0x%08X)", static_cast<unsigned>(handle),
                   length, Hex(block));
    const std::int32_t error = TRL_SCP_Send(static_cast<std::uint32_t>(handle), length, block);
    // Stored on success too, so that a 0 replaces the number of an earlier failure.
    scp::SetErrno(error);
    const std::int32_t result = error == 0 ? 0 : -1;
    trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelScpExport,
                   "SCP_send(Handle=0x%04X, Length=%d, Data=0x%08X) => 0x%08X",
                   static_cast<unsigned>(handle), length, Hex(block),
                   static_cast<unsigned>(result));
    return result;
  } catch (...) {
    scp::SetErrno(scp::kScpErrRefused);
    return -1;
  }
}

// Follows the same pattern as SCP_send: 0 or -1 for the caller, the number for SCP_get_errno. The
// Length in both trace lines is the size of the caller's buffer, not the value behind the length
// pointer.
std::int32_t PLATFORM_STDCALL SCP_receive(std::int32_t handle, std::uint16_t timeout,
                                          std::uint16_t* length, std::uint16_t bufferSize,
                                          void* buffer) {
  try {
    platform::EnsureLibraryAttached();
    trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelScpExport,
                   "SCP_receive(Handle=0x%04X, Timeout=%d, Length=%d, Data=0x%08X)",
                   static_cast<unsigned>(handle), timeout, bufferSize, Hex(buffer));
    const std::int32_t error =
        TRL_SCP_Receive(static_cast<std::uint32_t>(handle), timeout, length, bufferSize, buffer);
    scp::SetErrno(error);
    const std::int32_t result = error == 0 ? 0 : -1;
    trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelScpExport,
                   "SCP_receive(Handle=0x%04X, Timeout=%d, Length=%d, Data=0x%08X) => 0x%08X",
                   static_cast<unsigned>(handle), timeout, bufferSize, Hex(buffer),
                   static_cast<unsigned>(result));
    return result;
  } catch (...) {
    // An exception is reported as 896, the number for an answer that was signalled but not ready.
    scp::SetErrno(scp::kScpErrNoAnswerReady);
    return -1;
  }
}

std::int32_t PLATFORM_STDCALL SetSinecHWndMsg(std::int32_t handle, void* window,
                                              std::uint32_t message) {
  try {
    platform::EnsureLibraryAttached();
    trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelScpExport,
                   "SetSinecHWndMsg(Handle=0x%04X, HWND=0x%08X, Message=0x%08X), "
                   "ProcessID=0x%08X",
                   static_cast<unsigned>(handle), Hex(window), message,
                   static_cast<unsigned>(platform::ProcessId()));
    // The result goes back unchanged, unlike in SCP_send and SCP_receive, where an error number is
    // first turned into -1.
    const std::int32_t result = scp::SetWindowMessage(handle, window, message);
    trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelScpExport,
                   "SetSinecHWndMsg(Handle=0x%04X, HWND=0x%08X, Message=0x%08X) => 0x%08X",
                   static_cast<unsigned>(handle), Hex(window), message,
                   static_cast<unsigned>(result));
    return result;
  } catch (...) {
    return -1;
  }
}

std::int32_t PLATFORM_STDCALL SetSinecHWnd(std::int32_t handle, void* window) {
  try {
    platform::EnsureLibraryAttached();
    trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelScpExport,
                   "SetSinecHWnd(Handle=0x%04X, HWND=0x%08X), ProcessID=0x%08X",
                   static_cast<unsigned>(handle), Hex(window),
                   static_cast<unsigned>(platform::ProcessId()));
    // The same registration as SetSinecHWndMsg, with the fixed default message in place of one the
    // caller chooses.
    const std::int32_t result =
        scp::SetWindowMessage(handle, window, scp::kDefaultWindowMessage);
    trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelScpExport,
                   "SetSinecHWnd(Handle=0x%04X, HWND=0x%08X) => 0x%08X",
                   static_cast<unsigned>(handle), Hex(window), static_cast<unsigned>(result));
    return result;
  } catch (...) {
    return -1;
  }
}

// SCP_send and SCP_receive store a number on every call, so a caller should ask right after the
// call that failed and before its next one.
std::int32_t SCP_get_errno() {
  platform::EnsureLibraryAttached();
  const std::int32_t error = scp::GetErrno();
  trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelScpExport,
                 "SCP_get_errno() => 0x%08X", static_cast<unsigned>(error));
  return error;
}

std::int32_t PLATFORM_STDCALL SCP_GetInfo(const char* deviceName, const char* ownText,
                                          std::int32_t level, void* info) {
  try {
    platform::EnsureLibraryAttached();
    // The block's size is not passed, so it cannot be checked: the caller must provide all
    // kInfoBlockSize (4255) bytes. A null pointer is refused before the device is opened.
    if (info == nullptr) return scp::kScpErrRefused;
    // Unlike the send and receive exports this returns the error number itself. The collection
    // runs through kOwnExports, so its calls are traced and set the stored error number just as a
    // client's calls do.
    return scp::GetInfo(kOwnExports, deviceName, ownText, level,
                        static_cast<std::uint8_t*>(info));
  } catch (...) {
    return scp::kScpErrRefused;
  }
}

// The own text comes before the device name here, the reverse of SCP_GetInfo. Both are char
// pointers, so the compiler does not notice when they are swapped.
std::int32_t SCP_Diagnose(std::int32_t /*ignored*/, const char* ownText,
                                    const char* deviceName) {
  try {
    platform::EnsureLibraryAttached();
    return scp::Diagnose(kOwnExports, ownText, deviceName);
  } catch (...) {
    return scp::kScpErrRefused;
  }
}

}  // extern "C"
