// Device files of board drivers ("\\.\NAME\..."), opened by path and used
// with overlapped control requests, reads and writes whose ends are reported
// through the caller's events; the Softing board layer calls it. Win32:
// CreateFileA, DeviceIoControl, ReadFile, WriteFile, GetOverlappedResult,
// CancelIo. POSIX: the path maps below the known-folder root to an AF_UNIX
// SOCK_SEQPACKET endpoint that a simulation serves (protocol in
// posix/device_file.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "platform/event.h"

namespace platform {

using DeviceFileHandle = void*;

// Win32 error codes the callers tell apart.
inline constexpr std::uint32_t kDeviceOk = 0;
inline constexpr std::uint32_t kDeviceNotFound = 2;          // ERROR_FILE_NOT_FOUND
inline constexpr std::uint32_t kDeviceBadParameter = 87;     // ERROR_INVALID_PARAMETER
inline constexpr std::uint32_t kDeviceBrokenPipe = 109;      // ERROR_BROKEN_PIPE
inline constexpr std::uint32_t kDeviceTimeout = 121;         // ERROR_SEM_TIMEOUT
inline constexpr std::uint32_t kDeviceMoreData = 234;        // ERROR_MORE_DATA
inline constexpr std::uint32_t kDeviceAborted = 995;         // ERROR_OPERATION_ABORTED
inline constexpr std::uint32_t kDeviceIncomplete = 996;      // ERROR_IO_INCOMPLETE
inline constexpr std::uint32_t kDevicePending = 997;         // ERROR_IO_PENDING

enum class DeviceAccess { kReadWrite, kWrite };

// One overlapped operation. The caller owns it (and its event) for as long
// as the operation may be under way: until its event was set, or until
// CancelDeviceFile or CloseDeviceFile returned.
struct DeviceOp {
  EventHandle event = nullptr;  // set when a pending operation ends
  // The platform's record of the operation (an OVERLAPPED on Windows).
  alignas(8) unsigned char record[32] = {};
  // POSIX: how the operation ended.
  std::uint32_t status = 0;
  std::uint32_t transferred = 0;
};

// Opens the device file for overlapped use, shared for reading and writing.
// Null on failure, with the error in *error when given.
DeviceFileHandle OpenDeviceFile(const std::string& path, DeviceAccess access,
                                std::uint32_t* error);
// Closes the handle; operations under way end without their events.
void CloseDeviceFile(DeviceFileHandle h);

// Each call answers kDeviceOk when the operation ended at once (*transferred
// set), kDevicePending when it ends later, or the error. As on Windows,
// op.event is set whenever the operation ends, also at once; DeviceFileResult
// tells how it ended, kDeviceIncomplete while it is under way.
std::uint32_t DeviceFileControl(DeviceFileHandle h, std::uint32_t code, const void* in,
                                std::uint32_t inLength, DeviceOp& op);
std::uint32_t DeviceFileRead(DeviceFileHandle h, void* buffer, std::uint32_t size,
                             std::uint32_t* transferred, DeviceOp& op);
std::uint32_t DeviceFileWrite(DeviceFileHandle h, const void* data, std::uint32_t length,
                              std::uint32_t* transferred, DeviceOp& op);
// How an operation that was pending ended: kDeviceOk and the bytes, or its error.
std::uint32_t DeviceFileResult(DeviceFileHandle h, DeviceOp& op, std::uint32_t* transferred);
// Ends the handle's operations under way with kDeviceAborted (their events set).
bool CancelDeviceFile(DeviceFileHandle h);

// POSIX: the endpoint a device path maps to ("<root>/Devices/NAME/..."); empty
// for a path that is not "\\.\NAME\..." or holds "..". Windows: empty.
std::string DeviceFileEndpoint(const std::string& path);

}  // namespace platform
