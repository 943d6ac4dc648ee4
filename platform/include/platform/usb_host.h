// The host's USB access as the USB device access uses it: SetupAPI's search
// for device interfaces, the device open, device I/O control requests (the
// DriverX driver) and WinUSB's calls, with overlapped transfers whose end is
// reported to a completion object. On Windows the system's SETUPAPI.DLL and
// WINUSB.DLL, loaded by full path from the system folder; on POSIX there is
// none, and tests put a simulated adapter in its place.
#pragma once

#include <cstdint>
#include <string>

namespace platform::usb {

struct Guid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
};

using DevInfoSet = void*;       // null: none
using DeviceHandle = void*;     // null: none
using InterfaceHandle = void*;  // null: none

// The system errors the device access tells apart.
inline constexpr std::uint32_t kErrorInvalidData = 13;
inline constexpr std::uint32_t kErrorInsufficientBuffer = 122;
inline constexpr std::uint32_t kErrorNoMoreItems = 259;
inline constexpr std::uint32_t kErrorNotFound = 1168;

// The registry property of a device that names its driver service.
inline constexpr std::uint32_t kPropertyService = 4;

// How a call that may run overlapped ended.
enum class Io { kDone, kPending, kFailed };

// The end of one overlapped operation. Called once, on any thread, for every
// call that answered kDone or kPending; never for kFailed.
class Completion {
 public:
  virtual void Completed(std::uint32_t transferred) = 0;

 protected:
  ~Completion() = default;
};

struct PipeInformation {
  std::uint8_t pipeType = 0;  // 2: bulk
  std::uint8_t pipeId = 0;    // bEndpointAddress
  std::uint16_t maximumPacketSize = 0;
};

// 9 bytes of a standard interface descriptor (bNumEndpoints at 4).
inline constexpr std::size_t kInterfaceDescriptorSize = 9;

class Host {
 public:
  virtual ~Host() = default;

  // Loads the library when it is not (0; -11 / -31 cannot be loaded; -12 /
  // -32 an entry is missing) and frees it; the caller counts its users.
  virtual std::int32_t LoadSetupApi() = 0;
  virtual void FreeSetupApi() = 0;
  virtual std::int32_t LoadWinUsb() = 0;
  virtual void FreeWinUsb() = 0;

  // SetupAPI: the present interfaces of a class; the interface at an index
  // (false with the system error); its detail (the device path); a registry
  // property of its device as text; the set's end.
  virtual DevInfoSet GetClassDevs(const Guid& interfaceClass) = 0;
  virtual bool EnumDeviceInterfaces(DevInfoSet set, const Guid& interfaceClass,
                                    std::uint32_t index, std::uint32_t* error) = 0;
  virtual bool GetDeviceInterfaceDetail(DevInfoSet set, const Guid& interfaceClass,
                                        std::uint32_t index, std::string* devicePath,
                                        std::uint32_t* error) = 0;
  virtual bool GetDeviceRegistryProperty(DevInfoSet set, const Guid& interfaceClass,
                                         std::uint32_t index, std::uint32_t property,
                                         std::string* text, std::uint32_t* error) = 0;
  virtual void DestroyDeviceInfoList(DevInfoSet set) = 0;

  // The device, opened for overlapped use; CloseDevice cancels what is
  // under way (each cancelled transfer completes) and closes it.
  virtual DeviceHandle OpenDevice(const std::string& devicePath) = 0;
  virtual void CloseDevice(DeviceHandle device) = 0;

  // One device I/O control request. Without a completion it runs to its end
  // (kDone or kFailed) and *returned holds the bytes returned.
  virtual Io IoControl(DeviceHandle device, std::uint32_t code, const void* input,
                       std::uint32_t inputLength, void* output, std::uint32_t outputLength,
                       std::uint32_t* returned, Completion* completion) = 0;

  // WinUSB's nine entries.
  virtual bool WinUsbInitialize(DeviceHandle device, InterfaceHandle* handle) = 0;
  virtual void WinUsbFree(InterfaceHandle handle) = 0;
  virtual Io WinUsbReadPipe(InterfaceHandle handle, std::uint8_t pipeId, void* buffer,
                            std::uint32_t length, Completion* completion) = 0;
  virtual Io WinUsbWritePipe(InterfaceHandle handle, std::uint8_t pipeId, const void* buffer,
                             std::uint32_t length, std::uint32_t* written,
                             Completion* completion) = 0;
  virtual bool WinUsbAbortPipe(InterfaceHandle handle, std::uint8_t pipeId) = 0;
  virtual bool WinUsbResetPipe(InterfaceHandle handle, std::uint8_t pipeId) = 0;
  virtual bool WinUsbQueryPipe(InterfaceHandle handle, std::uint8_t alternate,
                               std::uint8_t index, PipeInformation* info) = 0;
  virtual bool WinUsbGetDescriptor(InterfaceHandle handle, std::uint8_t type, std::uint8_t index,
                                   std::uint16_t language, std::uint8_t* buffer,
                                   std::uint32_t length, std::uint32_t* got) = 0;
  virtual bool WinUsbQueryInterfaceSettings(InterfaceHandle handle, std::uint8_t alternate,
                                            std::uint8_t* descriptor) = 0;
};

// The system's USB access: Windows' libraries; null on POSIX.
Host* SystemHost();

}  // namespace platform::usb
