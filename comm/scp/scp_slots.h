// The SCP interface's slot table and the open, close and window-message
// operations behind the communication DLL's exports: 16 slots (one per
// library device 0..15), up to four handles per slot, the SCP error number
// and the binding of the sibling properties library. Called by scp_exports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/result_codes.h"
#include "comm/scp/scp_errors.h"
#include "platform/dynlib.h"
#include "platform/export.h"
#include "platform/messages.h"

namespace scp {

inline constexpr std::uint32_t kSlotCount = 16;
inline constexpr std::uint32_t kSubHandleCount = 4;
inline constexpr std::size_t kDeviceNameSize = 64;
inline constexpr std::int32_t kBadHandle = -1;

inline constexpr std::uint32_t kDefaultWindowMessage = 1524;
inline constexpr std::uint16_t kInitialGetInfoTimeout = 11;  // seconds

// A handle is slot | sub-handle << 8.
constexpr std::int32_t MakeHandle(std::uint32_t slot, std::uint32_t sub) {
  return static_cast<std::int32_t>(slot | (sub << 8));
}
constexpr std::uint32_t SlotOf(std::int32_t handle) {
  return static_cast<std::uint32_t>(handle) & 0xFF;
}
constexpr std::uint32_t SubHandleOf(std::int32_t handle) {
  return (static_cast<std::uint32_t>(handle) >> 8) & 0xFF;
}

// The process-wide SCP error number (the last writer's value).
void SetErrno(std::int32_t error);
std::int32_t GetErrno();

// Seconds that the diagnosis waits for each station answer.
std::uint16_t GetInfoTimeout();
// (ms + 999) / 1000 + 1 of a new slot's layer-4 time-out.
void SetGetInfoTimeoutFromMs(std::uint32_t ms);

// What the slot operations call below them; the DLL installs the kernel's
// functions and the platform's library loader, tests their own.
struct Services {
  trl::Result (*scpOpen)(std::uint32_t handle) = nullptr;
  trl::Result (*scpClose)(std::uint32_t handle) = nullptr;
  std::int32_t (*setHWndMsg)(std::uint32_t handle, platform::WindowHandle window,
                             std::uint32_t message) = nullptr;
  // Configures library device devNr from the record; 784 when the record
  // cannot be turned into a device, else 0.
  std::int32_t (*configureDevice)(std::uint32_t devNr, const void* record) = nullptr;
  platform::LibHandle (*loadLibrary)(const std::string& fullPath) = nullptr;
  void* (*findSymbol)(platform::LibHandle lib, const char* name) = nullptr;
  bool (*freeLibrary)(platform::LibHandle lib) = nullptr;
};

// Load-time start-up and unload of the table: the own module's path gives
// the properties library's path. Start-up zeroes the table.
void StartUp(const std::string& ownModulePath, const Services& services);
void CleanUp();

// The own base name: the module file name without folder and extension,
// a trailing "L4"/"l4" removed when the name is longer than one character.
std::string OwnBaseName(const std::string& modulePath);
// Full path of the properties library: the own folder, the own base name
// followed by "X" and the own module's extension ("OrvixPlexonX.dll").
std::string PropertiesLibraryPath(const std::string& modulePath);

// Entry points of the properties library.
using ReadDataFn = std::int32_t(PLATFORM_STDCALL*)(const char* name, void* record);
using GetDevFromLognameFn = std::int32_t(PLATFORM_STDCALL*)(const char* logName, char* out,
                                                            std::int32_t capacity);

// The operations behind the exports, each setting the error number.
std::int32_t Open(const char* deviceName);
std::int32_t OpenByLogName(const char* logName);
std::int32_t Close(std::int32_t handle);
std::int32_t SetWindowMessage(std::int32_t handle, platform::WindowHandle window,
                              std::uint32_t message);

// Under the slot lock: a handle whose slot and sub-handle are open.
bool CheckScpHandle(std::int32_t handle);

// For tests: a snapshot of one slot.
struct SlotView {
  std::int32_t useCount = 0;
  std::int32_t inUse[kSubHandleCount] = {};
  std::string deviceName;
};
SlotView ViewSlot(std::uint32_t slot);
// References of the properties library taken and not yet given back.
int PropertiesLibraryReferences();

}  // namespace scp
