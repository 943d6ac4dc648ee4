/*
 * Gives access to USB devices through SetupAPI and WinUSB, both loaded at run time and called
 * through bound pointers. The usual path is to load the libraries, list the interfaces of a class,
 * take a device path from the list, open it and start transfers on it. A transfer started with a
 * Completion lives in a heap-allocated Pending until its event fires; a thread pool wait then
 * reports the byte count. The lock covers loading and freeing but not the calls, so a library must
 * stay loaded while calls into it run.
 */
#include "platform/usb_host.h"

#include <windows.h>
#include <setupapi.h>
#include <winusb.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/dynlib.h"

namespace platform::usb {

namespace {

using GetClassDevsFn = HDEVINFO(WINAPI*)(const GUID*, PCSTR, HWND, DWORD);
using GetDetailFn = BOOL(WINAPI*)(HDEVINFO, PSP_DEVICE_INTERFACE_DATA,
                                  PSP_DEVICE_INTERFACE_DETAIL_DATA_A, DWORD, PDWORD,
                                  PSP_DEVINFO_DATA);
using GetPropertyFn = BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, DWORD, PDWORD, PBYTE, DWORD,
                                    PDWORD);
using DestroyFn = BOOL(WINAPI*)(HDEVINFO);
using EnumFn = BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD,
                             PSP_DEVICE_INTERFACE_DATA);

using InitializeFn = BOOL(WINAPI*)(HANDLE, PWINUSB_INTERFACE_HANDLE);
using FreeFn = BOOL(WINAPI*)(WINUSB_INTERFACE_HANDLE);
using ReadPipeFn = BOOL(WINAPI*)(WINUSB_INTERFACE_HANDLE, UCHAR, PUCHAR, ULONG, PULONG,
                                 LPOVERLAPPED);
using WritePipeFn = BOOL(WINAPI*)(WINUSB_INTERFACE_HANDLE, UCHAR, PUCHAR, ULONG, PULONG,
                                  LPOVERLAPPED);
using PipeFn = BOOL(WINAPI*)(WINUSB_INTERFACE_HANDLE, UCHAR);
using QueryPipeFn = BOOL(WINAPI*)(WINUSB_INTERFACE_HANDLE, UCHAR, UCHAR, PWINUSB_PIPE_INFORMATION);
using GetDescriptorFn = BOOL(WINAPI*)(WINUSB_INTERFACE_HANDLE, UCHAR, UCHAR, USHORT, PUCHAR, ULONG,
                                      PULONG);
using QuerySettingsFn = BOOL(WINAPI*)(WINUSB_INTERFACE_HANDLE, UCHAR,
                                      PUSB_INTERFACE_DESCRIPTOR);

// 0 is success, so each cause has a negative value of its own: the library did not load, or it
// lacks an entry.
constexpr std::int32_t kSetupApiMissing = -11, kSetupApiEntryMissing = -12;
constexpr std::int32_t kWinUsbMissing = -31, kWinUsbEntryMissing = -32;

// Gives the full path in the system folder, so that the library is not looked for along the DLL
// search path; empty when the folder cannot be had.
std::string SystemFile(const char* name) {
  char folder[MAX_PATH];
  const UINT n = ::GetSystemDirectoryA(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  return std::string(folder, n) + "\\" + name;
}

GUID ToGuid(const Guid& g) {
  GUID r;
  r.Data1 = g.data1;
  r.Data2 = g.data2;
  r.Data3 = g.data3;
  for (int i = 0; i < 8; ++i) r.Data4[i] = g.data4[i];
  return r;
}

// One overlapped operation: its OVERLAPPED and event, and a wait of the
// thread pool that reports the end. Freed by that report.
struct Pending {
  // The system writes to this until the operation ends, so it must not move or be freed before;
  // that is why Pending is on the heap.
  OVERLAPPED ov{};
  HANDLE event = nullptr;
  HANDLE wait = nullptr;
  HANDLE device = nullptr;  // for GetOverlappedResult (DeviceIoControl)
  WINUSB_INTERFACE_HANDLE winusb = nullptr;
  // Not owned. It must outlive the operation, as it is called after this record may be gone.
  Completion* completion = nullptr;
  // The starter and the report each give up one share; the last frees it.
  std::atomic<int> shares{2};
};

// fetch_sub returns the count before the subtraction: the first caller gets 2 and leaves, the
// second gets 1 and frees. Whichever of the starter and the report is later does the freeing.
void Release(Pending* p) {
  if (p->shares.fetch_sub(1) != 1) return;
  // A registered wait must be unregistered even if it fires just once. This form does not wait for
  // a running callback, which matters because the last share may be given up inside that very
  // callback.
  if (p->wait != nullptr) ::UnregisterWait(p->wait);
  ::CloseHandle(p->event);
  delete p;
}

class SystemUsb final : public Host {
 public:
  // Loads are not counted: a second one returns 0 at once, and a single FreeSetupApi undoes them
  // all.
  std::int32_t LoadSetupApi() override {
    std::lock_guard<std::mutex> lk(lock_);
    if (setupapi_ != nullptr) return 0;
    LibHandle lib = LoadLibraryByPath(SystemFile("SETUPAPI.DLL"));
    if (lib == nullptr) return kSetupApiMissing;
    const Binding table[] = {Bind("SetupDiGetClassDevsA", getClassDevs_),
                             Bind("SetupDiGetDeviceInterfaceDetailA", getDetail_),
                             Bind("SetupDiGetDeviceRegistryPropertyA", getProperty_),
                             Bind("SetupDiDestroyDeviceInfoList", destroy_),
                             Bind("SetupDiEnumDeviceInterfaces", enum_)};
    // One missing entry gives up the whole library. As setupapi_ is still null then, a later call
    // tries again.
    if (!BindAll(lib, table)) {
      FreeLibraryHandle(lib);
      return kSetupApiEntryMissing;
    }
    setupapi_ = lib;
    return 0;
  }
  void FreeSetupApi() override {
    std::lock_guard<std::mutex> lk(lock_);
    if (setupapi_ != nullptr) FreeLibraryHandle(setupapi_);
    setupapi_ = nullptr;
  }
  // Works like LoadSetupApi, with its own handle, so either library can be loaded and freed
  // without the other.
  std::int32_t LoadWinUsb() override {
    std::lock_guard<std::mutex> lk(lock_);
    if (winusb_ != nullptr) return 0;
    LibHandle lib = LoadLibraryByPath(SystemFile("WINUSB.DLL"));
    if (lib == nullptr) return kWinUsbMissing;
    const Binding table[] = {Bind("WinUsb_Initialize", initialize_),
                             Bind("WinUsb_Free", free_),
                             Bind("WinUsb_ReadPipe", readPipe_),
                             Bind("WinUsb_WritePipe", writePipe_),
                             Bind("WinUsb_AbortPipe", abortPipe_),
                             Bind("WinUsb_ResetPipe", resetPipe_),
                             Bind("WinUsb_QueryPipe", queryPipe_),
                             Bind("WinUsb_GetDescriptor", getDescriptor_),
                             Bind("WinUsb_QueryInterfaceSettings", querySettings_)};
    if (!BindAll(lib, table)) {
      FreeLibraryHandle(lib);
      return kWinUsbEntryMissing;
    }
    winusb_ = lib;
    return 0;
  }
  void FreeWinUsb() override {
    std::lock_guard<std::mutex> lk(lock_);
    if (winusb_ != nullptr) FreeLibraryHandle(winusb_);
    winusb_ = nullptr;
  }

  // Lists the interfaces of the class that are present now. SetupAPI reports failure as
  // INVALID_HANDLE_VALUE, turned into null here to match DestroyDeviceInfoList, which the caller
  // must use to free the set.
  DevInfoSet GetClassDevs(const Guid& interfaceClass) override {
    if (getClassDevs_ == nullptr) return nullptr;
    const GUID g = ToGuid(interfaceClass);
    HDEVINFO set = getClassDevs_(&g, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    return set == INVALID_HANDLE_VALUE ? nullptr : set;
  }
  // Tells just whether the index exists. Counting up from 0, the end of the list shows as false
  // with ERROR_NO_MORE_ITEMS.
  bool EnumDeviceInterfaces(DevInfoSet set, const Guid& interfaceClass, std::uint32_t index,
                            std::uint32_t* error) override {
    SP_DEVICE_INTERFACE_DATA data{};
    return Enum(set, interfaceClass, index, &data, error);
  }
  bool GetDeviceInterfaceDetail(DevInfoSet set, const Guid& interfaceClass, std::uint32_t index,
                                std::string* devicePath, std::uint32_t* error) override {
    SP_DEVINFO_DATA info{};
    return Detail(set, interfaceClass, index, devicePath, &info, error);
  }
  bool GetDeviceRegistryProperty(DevInfoSet set, const Guid& interfaceClass, std::uint32_t index,
                                 std::uint32_t property, std::string* text,
                                 std::uint32_t* error) override {
    SP_DEVINFO_DATA info{};
    std::string path;
    // The path is not wanted here; Detail is called because it also fills info, the device record
    // that the property is read from.
    if (!Detail(set, interfaceClass, index, &path, &info, error)) return false;
    DWORD size = 0;
    // The first call has no buffer and is meant to fail with ERROR_INSUFFICIENT_BUFFER while
    // giving the size needed.
    if (!getProperty_(set, &info, property, nullptr, nullptr, 0, &size) &&
        ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      *error = ::GetLastError();
      return false;
    }
    // The extra zero byte ends the text even if the stored value has no terminator.
    std::vector<BYTE> buffer(size + 1, 0);
    if (!getProperty_(set, &info, property, nullptr, buffer.data(), size, &size)) {
      *error = ::GetLastError();
      return false;
    }
    // Copies up to the first zero byte, so of a property holding a list of strings the first is
    // returned.
    text->assign(reinterpret_cast<const char*>(buffer.data()));
    return true;
  }
  void DestroyDeviceInfoList(DevInfoSet set) override {
    if (set != nullptr && destroy_ != nullptr) destroy_(set);
  }

  // Opens for this process alone (share mode 0). The overlapped flag is required by
  // WinUsb_Initialize and by the OVERLAPPED passed with the requests.
  DeviceHandle OpenDevice(const std::string& devicePath) override {
    HANDLE h = ::CreateFileA(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
  }
  void CloseDevice(DeviceHandle device) override {
    if (device == nullptr) return;
    ::CancelIo(device);
    ::CloseHandle(device);
  }

  // Without a completion the request runs to its end before the call returns. With one, the call
  // may return kPending; the output buffer must then stay valid until Completed, which receives
  // the final count.
  Io IoControl(DeviceHandle device, std::uint32_t code, const void* input,
               std::uint32_t inputLength, void* output, std::uint32_t outputLength,
               std::uint32_t* returned, Completion* completion) override {
    if (completion == nullptr) {
      // A request of the open: run to its end on an event of its own.
      OVERLAPPED ov{};
      ov.hEvent = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
      if (ov.hEvent == nullptr) return Io::kFailed;
      DWORD n = 0;
      BOOL ok = ::DeviceIoControl(device, code, const_cast<void*>(input), inputLength, output,
                                  outputLength, &n, &ov);
      // Pending is no failure: waiting for the end replaces both the result and the count in n.
      if (!ok && ::GetLastError() == ERROR_IO_PENDING) ok = ::GetOverlappedResult(device, &ov, &n, TRUE);
      ::CloseHandle(ov.hEvent);
      if (returned != nullptr) *returned = n;
      return ok ? Io::kDone : Io::kFailed;
    }
    Pending* p = NewPending(completion);
    if (p == nullptr) return Io::kFailed;
    // A device set here makes Ended use GetOverlappedResult; the pipe transfers leave it null.
    p->device = device;
    DWORD n = 0;
    const BOOL ok = ::DeviceIoControl(device, code, const_cast<void*>(input), inputLength, output,
                                      outputLength, &n, &p->ov);
    if (returned != nullptr) *returned = n;
    return Started(p, ok);
  }

  bool WinUsbInitialize(DeviceHandle device, InterfaceHandle* handle) override {
    if (initialize_ == nullptr) return false;
    // A local receives the handle, so the caller's variable changes on success only.
    WINUSB_INTERFACE_HANDLE h = nullptr;
    if (!initialize_(device, &h)) return false;
    *handle = h;
    return true;
  }
  void WinUsbFree(InterfaceHandle handle) override {
    if (free_ != nullptr && handle != nullptr) free_(handle);
  }
  Io WinUsbReadPipe(InterfaceHandle handle, std::uint8_t pipeId, void* buffer,
                    std::uint32_t length, Completion* completion) override {
    Pending* p = NewPending(completion);
    // Drop also takes null, so a failed allocation and a library that is not loaded share this
    // exit.
    if (p == nullptr || readPipe_ == nullptr) return Drop(p);
    p->winusb = handle;
    // No count is asked for, as the read may still be running; it reaches the caller through
    // Completed.
    const BOOL ok = readPipe_(handle, pipeId, static_cast<PUCHAR>(buffer), length, nullptr, &p->ov);
    return Started(p, ok);
  }
  Io WinUsbWritePipe(InterfaceHandle handle, std::uint8_t pipeId, const void* buffer,
                     std::uint32_t length, std::uint32_t* written,
                     Completion* completion) override {
    Pending* p = NewPending(completion);
    if (p == nullptr || writePipe_ == nullptr) return Drop(p);
    p->winusb = handle;
    ULONG n = 0;
    const BOOL ok = writePipe_(handle, pipeId, static_cast<PUCHAR>(const_cast<void*>(buffer)),
                               length, &n, &p->ov);
    // While the write is pending this is not the final count; that one goes to Completed.
    if (written != nullptr) *written = n;
    // WinUSB may finish at once without setting the event: it is set here.
    if (ok) ::SetEvent(p->event);
    return Started(p, ok);
  }
  bool WinUsbAbortPipe(InterfaceHandle handle, std::uint8_t pipeId) override {
    return abortPipe_ != nullptr && abortPipe_(handle, pipeId);
  }
  bool WinUsbResetPipe(InterfaceHandle handle, std::uint8_t pipeId) override {
    return resetPipe_ != nullptr && resetPipe_(handle, pipeId);
  }
  bool WinUsbQueryPipe(InterfaceHandle handle, std::uint8_t alternate, std::uint8_t index,
                       PipeInformation* info) override {
    WINUSB_PIPE_INFORMATION p{};
    if (queryPipe_ == nullptr || !queryPipe_(handle, alternate, index, &p)) return false;
    info->pipeType = static_cast<std::uint8_t>(p.PipeType);
    info->pipeId = p.PipeId;
    info->maximumPacketSize = p.MaximumPacketSize;
    return true;
  }
  bool WinUsbGetDescriptor(InterfaceHandle handle, std::uint8_t type, std::uint8_t index,
                           std::uint16_t language, std::uint8_t* buffer, std::uint32_t length,
                           std::uint32_t* got) override {
    ULONG n = 0;
    if (getDescriptor_ == nullptr ||
        !getDescriptor_(handle, type, index, language, buffer, length, &n))
      return false;
    *got = n;
    return true;
  }
  // The caller's buffer must hold kInterfaceDescriptorSize bytes. The structure is copied as it
  // is, which the size check permits only while it has no padding.
  bool WinUsbQueryInterfaceSettings(InterfaceHandle handle, std::uint8_t alternate,
                                    std::uint8_t* descriptor) override {
    USB_INTERFACE_DESCRIPTOR d{};
    if (querySettings_ == nullptr || !querySettings_(handle, alternate, &d)) return false;
    static_assert(sizeof d == kInterfaceDescriptorSize);
    std::memcpy(descriptor, &d, sizeof d);
    return true;
  }

 private:
  bool Enum(DevInfoSet set, const Guid& interfaceClass, std::uint32_t index,
            SP_DEVICE_INTERFACE_DATA* data, std::uint32_t* error) {
    if (enum_ == nullptr) return false;
    const GUID g = ToGuid(interfaceClass);
    // SetupAPI uses cbSize to tell the version of the structure and refuses the call if it is not
    // set.
    data->cbSize = sizeof *data;
    if (enum_(set, nullptr, &g, index, data)) return true;
    *error = ::GetLastError();
    return false;
  }
  // Finds the interface by index, then fetches its path and its device record in two calls: one
  // for the size, one for the data.
  bool Detail(DevInfoSet set, const Guid& interfaceClass, std::uint32_t index, std::string* path,
              SP_DEVINFO_DATA* info, std::uint32_t* error) {
    SP_DEVICE_INTERFACE_DATA data{};
    if (!Enum(set, interfaceClass, index, &data, error) || getDetail_ == nullptr) return false;
    DWORD size = 0;
    if (!getDetail_(set, &data, nullptr, 0, &size, nullptr) &&
        ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      *error = ::GetLastError();
      return false;
    }
    // Keeps room for the fixed part that is written to below, even if a smaller size came back.
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) size = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    std::vector<std::uint8_t> buffer(size + 1, 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
    // This is the size of the fixed structure, not of the buffer; SetupAPI rejects the buffer's
    // size here.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    info->cbSize = sizeof *info;
    if (!getDetail_(set, &data, detail, size, nullptr, info)) {
      *error = ::GetLastError();
      return false;
    }
    path->assign(detail->DevicePath);
    return true;
  }

  // Makes the record with both shares taken. It must end up in Started or Drop, or it is leaked.
  static Pending* NewPending(Completion* completion) {
    auto* p = new (std::nothrow) Pending;
    if (p == nullptr) return nullptr;
    p->completion = completion;
    // Auto-reset and not set: the one wait that is registered or made on it consumes the signal.
    p->event = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (p->event == nullptr) {
      delete p;
      return nullptr;
    }
    p->ov.hEvent = p->event;
    return p;
  }
  // Frees without regard to the shares, which is right only while no wait is registered and no
  // operation is running.
  static Io Drop(Pending* p) {
    if (p != nullptr) {
      ::CloseHandle(p->event);
      delete p;
    }
    return Io::kFailed;
  }
  // After the call: a failure other than pending ends the operation here;
  // otherwise the thread pool reports its end once the event is set.
  Io Started(Pending* p, BOOL ok) {
    // Relies on the last error of the starting call, so callers make no system call between a
    // failure and this one. After kFailed, Completed is not called.
    if (!ok && ::GetLastError() != ERROR_IO_PENDING) return Drop(p);
    HANDLE wait = nullptr;
    // The callback may run on a pool thread before this call returns. The starter's share keeps p
    // alive until the wait handle is stored in it.
    if (!::RegisterWaitForSingleObject(&wait, p->event, &SystemUsb::Ended, p, INFINITE,
                                       WT_EXECUTEONLYONCE)) {
      // No report can come: wait for the end here.
      ::WaitForSingleObject(p->event, INFINITE);
      // Ended gives up the report's share and Release the starter's. Completed thus runs on the
      // caller's own thread, before the starting method returns.
      Ended(p, FALSE);
      Release(p);
      return Io::kDone;
    }
    p->wait = wait;
    Release(p);
    // Completed is called for kDone as well as for kPending, so the caller must not handle the end
    // a second time.
    return ok ? Io::kDone : Io::kPending;
  }
  static void CALLBACK Ended(void* context, BOOLEAN /*timedOut*/) {
    auto* p = static_cast<Pending*>(context);
    DWORD n = 0;
    BOOL got = FALSE;
    if (p->device != nullptr) {
      // The event has fired, so there is nothing to wait for.
      got = ::GetOverlappedResult(p->device, &p->ov, &n, FALSE);
    } else {
      // For pipe transfers the OVERLAPPED itself holds the outcome: InternalHigh is the number of
      // bytes, and Internal is the status, 0 for success.
      n = static_cast<DWORD>(p->ov.InternalHigh);
      got = p->ov.Internal == 0;
    }
    // Read out before Release, which may free p.
    Completion* c = p->completion;
    Release(p);
    // A failed operation is reported as 0 bytes, the same as an empty transfer.
    c->Completed(got ? n : 0);
  }

  std::mutex lock_;
  LibHandle setupapi_ = nullptr;
  LibHandle winusb_ = nullptr;
  GetClassDevsFn getClassDevs_ = nullptr;
  GetDetailFn getDetail_ = nullptr;
  GetPropertyFn getProperty_ = nullptr;
  DestroyFn destroy_ = nullptr;
  EnumFn enum_ = nullptr;
  InitializeFn initialize_ = nullptr;
  FreeFn free_ = nullptr;
  ReadPipeFn readPipe_ = nullptr;
  WritePipeFn writePipe_ = nullptr;
  PipeFn abortPipe_ = nullptr;
  PipeFn resetPipe_ = nullptr;
  QueryPipeFn queryPipe_ = nullptr;
  GetDescriptorFn getDescriptor_ = nullptr;
  QuerySettingsFn querySettings_ = nullptr;
};

}  // namespace

Host* SystemHost() {
  // Initialised once, even if several threads make the first call together.
  static SystemUsb* host = new SystemUsb;  // lives as long as the process
  return host;
}

}  // namespace platform::usb
