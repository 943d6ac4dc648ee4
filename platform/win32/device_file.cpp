/*
 * Opens a device for overlapped I/O and starts control, read and write operations on it. Each
 * start prepares the caller's DeviceOp and returns kDeviceOk or the Windows error;
 * ERROR_IO_PENDING means that the operation is still running and DeviceFileResult will give its
 * outcome. Until it ends, the DeviceOp and the data buffer must stay in place.
 */
#include "platform/device_file.h"

#include <windows.h>

namespace platform {

namespace {

static_assert(sizeof(OVERLAPPED) <= sizeof(DeviceOp::record));

// Builds the OVERLAPPED inside the op's raw storage. Zeroing wipes the previous operation's state,
// so an op may be reused only once that operation has ended.
OVERLAPPED* Record(DeviceOp& op) {
  auto* o = reinterpret_cast<OVERLAPPED*>(op.record);
  ZeroMemory(o, sizeof *o);
  o->hEvent = op.event;
  return o;
}

}  // namespace

std::string DeviceFileEndpoint(const std::string&) { return {}; }

DeviceFileHandle OpenDeviceFile(const std::string& path, DeviceAccess access,
                                std::uint32_t* error) {
  // Any access other than kReadWrite opens for writing only; a read on such a handle fails.
  const DWORD rights =
      access == DeviceAccess::kReadWrite ? (GENERIC_READ | GENERIC_WRITE) : GENERIC_WRITE;
  HANDLE h = ::CreateFileA(path.c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (error != nullptr) *error = ::GetLastError();
    // Failure is turned from INVALID_HANDLE_VALUE into null, which CloseDeviceFile and
    // CancelDeviceFile take as no handle.
    return nullptr;
  }
  if (error != nullptr) *error = kDeviceOk;
  return h;
}

void CloseDeviceFile(DeviceFileHandle h) {
  if (h != nullptr) ::CloseHandle(h);
}

std::uint32_t DeviceFileControl(DeviceFileHandle h, std::uint32_t code, const void* in,
                                std::uint32_t inLength, DeviceOp& op) {
  DWORD returned = 0;
  if (::DeviceIoControl(h, code, const_cast<void*>(in), inLength, nullptr, 0, &returned,
                        Record(op)))
    return kDeviceOk;
  return ::GetLastError();
}

std::uint32_t DeviceFileRead(DeviceFileHandle h, void* buffer, std::uint32_t size,
                             std::uint32_t* transferred, DeviceOp& op) {
  DWORD n = 0;
  const BOOL ok = ::ReadFile(h, buffer, size, &n, Record(op));
  // For a read still pending this is not the final count; DeviceFileResult gives that.
  if (transferred != nullptr) *transferred = n;
  return ok ? kDeviceOk : ::GetLastError();
}

std::uint32_t DeviceFileWrite(DeviceFileHandle h, const void* data, std::uint32_t length,
                              std::uint32_t* transferred, DeviceOp& op) {
  DWORD n = 0;
  const BOOL ok = ::WriteFile(h, data, length, &n, Record(op));
  if (transferred != nullptr) *transferred = n;
  return ok ? kDeviceOk : ::GetLastError();
}

std::uint32_t DeviceFileResult(DeviceFileHandle h, DeviceOp& op, std::uint32_t* transferred) {
  DWORD n = 0;
  // FALSE means no waiting: an operation still running gives ERROR_IO_INCOMPLETE.
  const BOOL ok =
      ::GetOverlappedResult(h, reinterpret_cast<OVERLAPPED*>(op.record), &n, FALSE);
  if (transferred != nullptr) *transferred = n;
  return ok ? kDeviceOk : ::GetLastError();
}

// Every operation of the handle, whichever thread started it.
bool CancelDeviceFile(DeviceFileHandle h) { return h != nullptr && ::CancelIoEx(h, nullptr) != FALSE; }

}  // namespace platform
