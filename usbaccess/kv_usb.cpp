/*
 * Claims one bulk-in and one bulk-out endpoint of a USB adapter and transfers data on them,
 * through the DriverX driver, through WinUSB, or over a pipe to a server. Usb_Init fixes the mode;
 * then come Usb_OpenDriver, reads and writes, Usb_CloseDriver and Usb_Exit. Objects of one process
 * share the device and WinUSB handles by use counts, while named system objects keep two users off
 * the same endpoint. A transfer's end arrives through Done::Completed, which reports to the
 * owner's sink unless the owner is gone or a close has made the transfer stale.
 */
#include "usbaccess/kv_usb.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/byte_order.h"
#include "usbaccess/kv_usb_trace.h"
#include "usbaccess/driverx_settings.h"
#include "usbaccess/usb_descriptors.h"

namespace usbaccess {

namespace {

using platform::usb::Io;

// State of the process that every object shares: the library uses, the one
// device handle and the WinUSB interface handle with their use counts.
struct Shared {
  // Guards the use counts and handles. TakeDevice, GiveDevice, TakeInterface and GiveInterface do
  // not lock it themselves: their callers must hold it, so that a count and its handle change
  // together.
  std::recursive_mutex lock;  // KvUsbLock
  std::atomic<platform::usb::Host*> host{nullptr};
  std::int32_t setupApiUses = 0;
  std::int32_t winUsbUses = 0;
  platform::usb::DeviceHandle device = nullptr;
  std::int32_t deviceUses = 0;
  // Made from device, so the last interface use has to be given back before the last device use.
  platform::usb::InterfaceHandle interface = nullptr;
  std::int32_t interfaceUses = 0;
};

Shared& Process() {
  static Shared* s = new Shared;  // outlives the objects of a detaching library
  return *s;
}


constexpr std::uint8_t kDescriptorDevice = 1;
constexpr std::uint8_t kDescriptorString = 3;
constexpr std::size_t kSerialIndexAt = 16;
constexpr std::size_t kConfigurationHead = 9;
constexpr std::size_t kTotalLengthAt = 2;
constexpr std::size_t kNumEndpointsAt = 4;
constexpr std::uint8_t kPipeBulk = 2;
constexpr std::uint8_t kPipeIn = 0x80;
constexpr std::uint8_t kNoPipe = 0xFF;
constexpr std::int32_t kNoEndpoint = -1;
// The count the users semaphore shows just before its last unit comes back. With two users open it
// stands at kUserUnits - 2; the first close sees that and stays quiet, the second sees kUserUnits
// - 1 and knows that nobody else is left.
constexpr std::uint32_t kLastUserBefore = KV_USB::kUserUnits - 1;
// Sets the top bit, so that a system error becomes a negative signed result: error 5 is returned
// as 0x80000005.
constexpr std::uint32_t kPropertyError = 0x80000000u;
constexpr char kServiceDriverX[] = "drvxusb";
constexpr char kServiceWinUsb[] = "winusb";
constexpr char kUnknownProperty[] = "Unknown";

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool SameText(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

}  // namespace

// An object picks the host up at its next Usb_Init in a direct mode, not before. Null brings back
// the system host.
void KV_USB::UseHost(platform::usb::Host* host) { Process().host.store(host); }

platform::usb::Host* KV_USB::HostInUse() {
  platform::usb::Host* h = Process().host.load();
  return h != nullptr ? h : platform::usb::SystemHost();
}

// readDone_ and writeDone_ refer to objects inside the shared state, because a completion may
// still come in after this object is destroyed. transfers_ has to be initialised before them.
KV_USB::KV_USB(KvUsbBuild build)
    : build_(build),
      transfers_(std::make_shared<Transfers>()),
      readDone_(transfers_->readDone),
      writeDone_(transfers_->writeDone) {
  KV_USB_LINE("Entry KV_USB::KV_USB()");
  if (build_ == KvUsbBuild::kServer) {
    // The server opens only with indexes that say "none claimed".
    inIndex_ = kNoEndpoint;
    outIndex_ = kNoEndpoint;
  }
  transfers_->owner = this;
  // A plain pointer, since a shared one here would keep the state alive for ever.
  // Transfers::Started takes the reference that covers a running transfer.
  readDone_.state = transfers_.get();
  readDone_.read = true;
  writeDone_.state = transfers_.get();
  KV_USB_LINE("Exit KV_USB::KV_USB()");
}

KV_USB::~KV_USB() {
  KV_USB_LINE("Entry KV_USB::~KV_USB()");
  // Cancelled transfers end soon; one that ends later still finds its
  // state, which it keeps alive, but no longer this object. Buffers that
  // are not kept with the state are the owner's: they are given time.
  bool kept = false;
  {
    std::lock_guard<std::mutex> lk(transfers_->lock);
    kept = transfers_->buffers != nullptr;
  }
  if (!kept) WaitTransfersEnded();
  {
    // Waits until a Completed on another thread has left Report. After this, late ends find a null
    // owner and only count themselves down.
    std::unique_lock<std::shared_mutex> lk(transfers_->ownerLock);
    transfers_->owner = nullptr;
  }
  devicePath_.clear();
  KV_USB_LINE("Exit KV_USB::~KV_USB()");
}

// Gives the state shared ownership of the transfer buffers, so they last as long as a late
// transfer may use them. With buffers kept here the destructor no longer waits for transfers to
// end.
void KV_USB::KeepWhileTransfers(std::shared_ptr<void> buffers) {
  std::lock_guard<std::mutex> lk(transfers_->lock);
  transfers_->buffers = std::move(buffers);
}

void KV_USB::Done::Completed(std::uint32_t n) {
  Transfers* t = state;
  {
    // Held through the whole report: a read and a write may report at once, but the destructor has
    // to wait. A sink must not destroy this object from its callback, since the destructor asks
    // for the same lock exclusively.
    std::shared_lock<std::shared_mutex> lk(t->ownerLock);
    if (t->owner != nullptr) t->owner->Report(*this, n);
  }
  t->Ended();  // may free the state, this object with it: the last touch
}

// A write leaves the in-flight count even when it is stale; only then is the generation compared.
// A read started in generation 4 that ends after a close has moved on to 5 is dropped here, and
// the close has already set the pending count to 0.
void KV_USB::Report(Done& done, std::uint32_t n) {
  if (!done.read) WriteEnded();  // also an aborted write is no longer in flight
  if (done.generation.load() != generation_.load()) return;  // aborted by a close
  done.transferred.store(n);
  UsbCompletionSink* sink = sink_.load();
  if (sink == nullptr) {
    // Without a sink nobody is told to take the read, so it is taken here; otherwise the next
    // Usb_BulkRead would still find it pending.
    if (done.read) ReadTaken();
  } else if (done.read) {
    sink->ReadCompleted();
  } else {
    sink->WriteCompleted();
  }
}

void KV_USB::Transfers::Started() {
  std::lock_guard<std::mutex> lk(lock);
  // The first transfer makes the state own itself, which keeps it alive without a KV_USB. Ended
  // breaks this cycle when the count returns to 0.
  if (count++ == 0) self = shared_from_this();
}

void KV_USB::Transfers::Ended() {
  std::shared_ptr<Transfers> last;  // released after the lock
  std::lock_guard<std::mutex> lk(lock);
  // With a read and a write running, the first end takes the count from 2 to 1 and the second to
  // 0, which moves self out. last is declared before the lock guard, so the mutex is unlocked
  // before the state that holds it can be freed.
  if (count > 0 && --count == 0) last = std::move(self);
  ended.notify_all();
}

void KV_USB::WriteEnded() {
  std::lock_guard<std::mutex> lk(writeLock_);
  // Only Usb_BulkWriteServer counts its writes, but the ends of direct Usb_BulkWrite calls come
  // here too, so the count may already be 0.
  if (writesInFlight_ > 0) --writesInFlight_;
  writeIdle_.notify_all();
}

bool KV_USB::WaitWriteIdle(std::uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lk(writeLock_);
  return writeIdle_.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                             [this] { return writesInFlight_ == 0; });
}

void KV_USB::TransferStarted() { transfers_->Started(); }

void KV_USB::TransferEnded() { transfers_->Ended(); }

void KV_USB::WaitTransfersEnded() {
  Transfers& t = *transfers_;
  std::unique_lock<std::mutex> lk(t.lock);
  t.ended.wait_for(lk, std::chrono::milliseconds(usbpipe::kTransferEndWaitMs),
                   [&t] { return t.count == 0; });
}

// Counts down but never below 0, retrying with the fresh value when another thread got in between.
// A call that comes after a close has reset the count must leave it at 0, because Usb_BulkRead
// starts only from exactly 0.
void KV_USB::ReadTaken() {
  std::int32_t n = pendingReads_.load();
  while (n > 0 && !pendingReads_.compare_exchange_weak(n, n - 1)) {
  }
}

// --- libraries -----------------------------------------------------------------

std::int32_t KV_USB::Usb_LoadSetupApi() {
  Shared& p = Process();
  std::lock_guard<std::recursive_mutex> lk(p.lock);
  if (host_ == nullptr) return KV_USB_ERR_SETUPAPI;
  // Only the first use in the process loads the library. A failed load returns before the count
  // and setupApiTaken_ change, so Usb_Exit does not give back a use that was never taken.
  if (p.setupApiUses == 0) {
    const std::int32_t r = host_->LoadSetupApi();
    if (r != 0) return r;
  }
  ++p.setupApiUses;
  setupApiTaken_ = true;
  return KV_USB_OK;
}

std::int32_t KV_USB::Usb_LoadWinUsb() {
  Shared& p = Process();
  std::lock_guard<std::recursive_mutex> lk(p.lock);
  if (host_ == nullptr) return KV_USB_ERR_WINUSB;
  if (p.winUsbUses == 0) {
    const std::int32_t r = host_->LoadWinUsb();
    if (r != 0) return r;
  }
  ++p.winUsbUses;
  winUsbTaken_ = true;
  return KV_USB_OK;
}

// uses is one of the shared counts, while taken is this object's own flag and keeps a second
// Usb_Exit from giving back another object's use. From 2 to 1 the library stays loaded; the step
// from 1 to 0 calls freeModule.
void KV_USB::Usb_ReleaseLibrary(std::int32_t& uses, bool& taken,
                                void (platform::usb::Host::*freeModule)()) {
  std::lock_guard<std::recursive_mutex> lk(Process().lock);
  if (!taken) return;
  taken = false;
  if (uses > 0 && --uses == 0 && host_ != nullptr) (host_->*freeModule)();
}

// --- preparation ---------------------------------------------------------------

std::int32_t KV_USB::Usb_Init(std::int32_t mode) {
  const platform::usb::Guid& cls =
      mode == eDV_DriverX ? kDriverXInterfaceClass : kWinUsbInterfaceClass;
  return Usb_Init(mode, cls, kUsbVendorId, kUsbProductIds);
}

std::int32_t KV_USB::Usb_Init(std::int32_t mode, const platform::usb::Guid& interfaceClass,
                              std::uint16_t vendor, std::span<const std::uint16_t> products) {
  KV_USB_LINE("Entry KV_USB::Usb_Init()");
  if (mode < eDV_DriverX || mode > eDV_Remote) return KV_USB_ERR_ARGUMENT;
  if (mode == eDV_Remote) {
    // The server's build reaches the adapter only directly.
    if (build_ == KvUsbBuild::kServer) return KV_USB_ERR_NOT_AVAILABLE;
    KV_USB_LINE("KV_USB::Usb_Init() with eDV_Remote");
    return InitRemote();
  }
  host_ = HostInUse();
  const std::int32_t loaded = Usb_LoadSetupApi();
  if (loaded != KV_USB_OK) return loaded;
  // The driver found must be the one asked for: an adapter bound to WinUSB is not accepted in
  // DriverX mode. Failing here leaves the SetupAPI use taken, so Usb_Exit is due even after this
  // failed Usb_Init.
  if (Usb_DetectDriver(interfaceClass, vendor, products) != mode) {
    mode_ = eDV_None;
    return KV_USB_ERR_NOT_AVAILABLE;
  }
  mode_ = mode;
  if (mode == eDV_WinUSB) {
    const std::int32_t r = Usb_LoadWinUsb();
    if (r != KV_USB_OK) return r;
  }
  return KV_USB_OK;
}

// Comes after Usb_CloseDriver, which still needs users_ to give back this object's unit and to
// detect the last user.
std::int32_t KV_USB::Usb_Exit() {
  KV_USB_LINE("Entry KV_USB::Usb_Exit()");
  if (mode_ == eDV_Remote || reader_.joinable()) {
    // The reader's last end goes nowhere: the owner is going.
    sink_ = nullptr;
    StopReader();
  }
  if (users_ != nullptr) {
    platform::CloseNamed(users_);
    users_ = nullptr;
  }
  Usb_ReleaseLibrary(Process().setupApiUses, setupApiTaken_, &platform::usb::Host::FreeSetupApi);
  Usb_ReleaseLibrary(Process().winUsbUses, winUsbTaken_, &platform::usb::Host::FreeWinUsb);
  pendingReads_ = 0;
  return KV_USB_OK;
}

std::int32_t KV_USB::Usb_GetDeviceProperty(platform::usb::DevInfoSet set, std::uint32_t index,
                                           const platform::usb::Guid& interfaceClass,
                                           std::uint32_t property, std::string* text) {
  std::uint32_t error = 0;
  if (host_->GetDeviceRegistryProperty(set, interfaceClass, index, property, text, &error))
    return KV_USB_OK;
  if (error == platform::usb::kErrorInvalidData) {
    *text = kUnknownProperty;  // the property is absent
    return KV_USB_OK;
  }
  return static_cast<std::int32_t>(error | kPropertyError);
}

// Returns the mode of the first matching interface whose service is known, or 0 if there is none.
// Letter case in paths and service names does not matter.
std::int32_t KV_USB::Usb_DetectDriver(const platform::usb::Guid& interfaceClass,
                                      std::uint16_t vendor,
                                      std::span<const std::uint16_t> products) {
  platform::usb::DevInfoSet set = host_->GetClassDevs(interfaceClass);
  if (set == nullptr) return 0;
  std::uint32_t count = 0;
  std::uint32_t error = 0;
  while (host_->EnumDeviceInterfaces(set, interfaceClass, count, &error)) ++count;
  std::int32_t found = 0;
  // The counting loop stops at any failure, and only this error means that the list really ended.
  // With two interfaces, indexes 0 and 1 succeed, 2 fails with it, and count is 2.
  if (error == platform::usb::kErrorNoMoreItems) {
    for (std::uint32_t i = 0; i < count && found == 0; ++i) {
      std::string path;
      if (!host_->GetDeviceInterfaceDetail(set, interfaceClass, i, &path, &error)) break;
      const usb::UsbIds ids = usb::IdsFromPath(Lower(path));
      for (const std::uint16_t product : products) {
        if (ids.vendor != vendor || ids.product != product) continue;
        std::string service;
        if (Usb_GetDeviceProperty(set, i, interfaceClass, platform::usb::kPropertyService,
                                  &service) != KV_USB_OK)
          continue;
        if (SameText(service, kServiceDriverX)) found = eDV_DriverX;
        if (SameText(service, kServiceWinUsb)) found = eDV_WinUSB;
        if (found != 0) break;
      }
    }
  }
  host_->DestroyDeviceInfoList(set);
  return found;
}

// --- open and close ------------------------------------------------------------

std::int32_t KV_USB::Usb_OpenDriver() {
  const platform::usb::Guid& cls =
      mode_ == eDV_DriverX ? kDriverXInterfaceClass : kWinUsbInterfaceClass;
  return Usb_OpenDriver(cls, kUsbVendorId, kUsbProductIds, nullptr);
}

std::int32_t KV_USB::Usb_OpenDriver(const platform::usb::Guid& interfaceClass,
                                    std::uint16_t vendor, std::span<const std::uint16_t> products,
                                    const char* serialFilter) {
  KV_USB_LINE("Entry KV_USB::Usb_OpenDriver()");
  if (mode_ == eDV_Remote) {
    if (!pipeOpen_) return KV_USB_ERR_NOT_AVAILABLE;
    // The server does the opening: r tells whether the exchange over the pipe worked, and status,
    // its answer, counts only if it did.
    std::int32_t status = 0;
    const std::int32_t r =
        Request(wire::eCMD_Connect, wire::eCMD_ConnectResp, &status);
    return r == KV_USB_OK ? status : r;
  }
  if (!DirectMode() || host_ == nullptr) return KV_USB_ERR_NOT_AVAILABLE;
  if (build_ == KvUsbBuild::kServer) serialFilter = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lk(Process().lock);
    if (Process().setupApiUses == 0) return KV_USB_ERR_NOT_AVAILABLE;
  }
  if (deviceInfo_ != nullptr) host_->DestroyDeviceInfoList(deviceInfo_);
  deviceInfo_ = host_->GetClassDevs(interfaceClass);
  deviceClass_ = interfaceClass;
  if (deviceInfo_ == nullptr) return KV_USB_ERR_NOT_AVAILABLE;
  std::uint32_t count = 0;
  std::uint32_t error = 0;
  while (host_->EnumDeviceInterfaces(deviceInfo_, interfaceClass, count, &error)) ++count;
  std::int32_t result = KV_USB_ERR_NOT_AVAILABLE;
  if (error == platform::usb::kErrorNoMoreItems) {
    for (std::uint32_t i = 0; i < count && result != KV_USB_OK; ++i) {
      std::string path;
      if (!host_->GetDeviceInterfaceDetail(deviceInfo_, interfaceClass, i, &path, &error)) break;
      // Set before the ids are checked, because Usb_GetSerialNumber and Usb_OpenDevice both open
      // the device through devicePath_.
      devicePath_ = path;
      const usb::UsbIds ids = usb::IdsFromPath(Lower(path));
      for (const std::uint16_t product : products) {
        if (ids.vendor != vendor || ids.product != product) continue;
        if (Usb_GetSerialNumber(&serial_) != KV_USB_OK) continue;
        if (serialFilter != nullptr && !SameText(serial_, serialFilter)) continue;
        // An adapter whose endpoints are all claimed by others fails here, and the search goes on
        // with the next interface in the list.
        if (Usb_OpenDevice(vendor, product, serial_.c_str()) == KV_USB_OK) {
          result = KV_USB_OK;
          break;
        }
      }
    }
  }
  KV_USB_LINE("Exit KV_USB::Usb_OpenDriver() with %X", static_cast<unsigned>(result));
  return result;
}

std::int32_t KV_USB::Usb_CloseDriver() {
  KV_USB_LINE("Entry KV_USB::Usb_CloseDriver()");
  std::int32_t result = KV_USB_OK;
  if (DirectMode()) {
    Usb_CloseDevice();
    if (deviceInfo_ != nullptr && host_ != nullptr) host_->DestroyDeviceInfoList(deviceInfo_);
    deviceInfo_ = nullptr;
    devicePath_.clear();
  } else if (mode_ == eDV_Remote) {
    if (!pipeOpen_) return KV_USB_ERR_NOT_AVAILABLE;
    std::int32_t status = 0;
    result = Request(wire::eCMD_Disconnect, wire::eCMD_DisconnectResp, &status);
    if (result == KV_USB_OK) result = status;
  }
  KV_USB_LINE("Exit KV_USB::Usb_CloseDriver() with %X", static_cast<unsigned>(result));
  return result;
}

// Needs the process lock held. An object counts once however often it asks: with two objects
// holding the device deviceUses is 2, the first GiveDevice leaves the handle open and the second
// closes it.
bool KV_USB::TakeDevice() {
  Shared& p = Process();
  if (holdsDevice_) return true;
  if (p.deviceUses == 0) {
    p.device = host_->OpenDevice(devicePath_);
    if (p.device == nullptr) return false;
  }
  ++p.deviceUses;
  holdsDevice_ = true;
  return true;
}

void KV_USB::GiveDevice() {
  Shared& p = Process();
  if (!holdsDevice_) return;
  holdsDevice_ = false;
  if (p.deviceUses > 0) --p.deviceUses;
  if (p.deviceUses == 0 && p.device != nullptr) {
    host_->CloseDevice(p.device);
    p.device = nullptr;
  }
}

bool KV_USB::TakeInterface() {
  Shared& p = Process();
  if (holdsInterface_) return true;
  // The device must already be taken, as the interface handle is made from it. A failed initialise
  // leaves the count at 0, so the next caller tries again.
  if (p.interfaceUses == 0 && !host_->WinUsbInitialize(p.device, &p.interface)) return false;
  ++p.interfaceUses;
  holdsInterface_ = true;
  return true;
}

void KV_USB::GiveInterface() {
  Shared& p = Process();
  if (!holdsInterface_) return;
  holdsInterface_ = false;
  if (p.interfaceUses > 0) --p.interfaceUses;
  if (p.interfaceUses == 0 && p.interface != nullptr) {
    host_->WinUsbFree(p.interface);
    p.interface = nullptr;
  }
}

// Works with the device open or closed: it notes what this object already holds, takes what is
// missing and gives back only that, so a call during an open session does not end it.
// deviceDescriptor_ is read anew as well.
std::int32_t KV_USB::Usb_GetSerialNumber(std::string* serial) {
  Shared& p = Process();
  std::lock_guard<std::recursive_mutex> lk(p.lock);
  // Succeeds without writing *serial, which keeps whatever the caller had in it.
  if (mode_ == eDV_Remote) return KV_USB_OK;
  if (!DirectMode()) return KV_USB_ERR_NOT_AVAILABLE;
  if (devicePath_.empty()) return KV_USB_ERR_ARGUMENT;
  const bool hadDevice = holdsDevice_;
  const bool hadInterface = holdsInterface_;
  if (!TakeDevice()) return KV_USB_ERR_NOT_AVAILABLE;
  std::uint8_t text[kStringBufferSize] = {};
  std::uint32_t got = 0;
  std::int32_t result = KV_USB_OK;
  if (mode_ == eDV_DriverX) {
    if (Usb_IoControl(driverx::kDeviceDescriptor, nullptr, 0, deviceDescriptor_,
                      kDeviceDescriptorSize, &got, nullptr) != KV_USB_OK ||
        got != kDeviceDescriptorSize) {
      result = KV_USB_ERR_NOT_AVAILABLE;
    } else {
      const std::uint32_t request[2] = {deviceDescriptor_[kSerialIndexAt], 0};
      if (Usb_IoControl(driverx::kStringDescriptor, request, sizeof request, text, sizeof text,
                        &got, nullptr) != KV_USB_OK)
        result = KV_USB_ERR_SERIAL;
    }
  } else if (!TakeInterface()) {
    result = KV_USB_ERR_WINUSB_INIT;
  } else if (!host_->WinUsbGetDescriptor(p.interface, kDescriptorDevice, 0, 0, deviceDescriptor_,
                                         kDeviceDescriptorSize, &got) ||
             got != kDeviceDescriptorSize) {
    result = KV_USB_ERR_WINUSB_INIT;
  } else if (!host_->WinUsbGetDescriptor(p.interface, kDescriptorString,
                                         deviceDescriptor_[kSerialIndexAt], 0, text, sizeof text,
                                         &got)) {
    result = KV_USB_ERR_SERIAL;
  }
  if (result == KV_USB_OK) {
    // The descriptor's own length, never more than the bytes returned.
    const std::size_t n = std::min<std::size_t>(got, sizeof text);
    *serial = usb::SerialFromStringDescriptor(std::span<const std::uint8_t>(text, n));
  }
  Usb_ReleaseDevice(hadInterface, hadDevice);
  return result;
}

void KV_USB::Usb_ReleaseDevice(bool keepInterface, bool keepDevice) {
  if (!keepInterface) GiveInterface();
  if (!keepDevice) GiveDevice();
}

// Without a completion the result is KV_USB_OK or KV_USB_ERR_REQUEST. With one the call is a
// transfer, which may also be KV_USB_PENDING and fails with KV_USB_ERR_TRANSFER.
std::int32_t KV_USB::Usb_IoControl(std::uint32_t code, const void* input,
                                   std::uint32_t inputLength, void* output,
                                   std::uint32_t outputLength, std::uint32_t* returned,
                                   platform::usb::Completion* completion) {
  platform::usb::DeviceHandle device = Process().device;
  if (device == nullptr || host_ == nullptr) return completion != nullptr ? KV_USB_ERR_TRANSFER : KV_USB_ERR_REQUEST;
  std::uint32_t n = 0;
  // Counted before the request goes out, because its end may arrive on another thread before
  // IoControl returns. Only a failed start has no end to come, so its count is taken back here.
  if (completion != nullptr) TransferStarted();
  const Io r = host_->IoControl(device, code, input, inputLength, output, outputLength, &n,
                                completion);
  if (completion != nullptr && r == Io::kFailed) TransferEnded();
  if (returned != nullptr) *returned = n;
  if (completion != nullptr) {
    return r == Io::kDone ? KV_USB_OK : r == Io::kPending ? KV_USB_PENDING : KV_USB_ERR_TRANSFER;
  }
  return r == Io::kDone ? KV_USB_OK : KV_USB_ERR_REQUEST;
}

// Writes only if the driver's settings differ from the wanted ones or none are made yet. The block
// goes back as it was read apart from the words Set changes, and kSettingsApply follows only a
// write that succeeded.
std::int32_t KV_USB::Usb_CheckDriverSettings(std::uint32_t configuration,
                                             std::uint32_t interface, std::uint32_t alternate) {
  using driverx::DriverXSettingsBlock;
  Usb_IoControl(driverx::kSettingsBegin, nullptr, 0, nullptr, 0, nullptr, nullptr);
  std::vector<std::uint8_t> block(DriverXSettingsBlock::kSize, 0);
  std::uint32_t got = 0;
  std::int32_t result = KV_USB_OK;
  if (Usb_IoControl(driverx::kSettingsRead, nullptr, 0, block.data(),
                    static_cast<std::uint32_t>(block.size()), &got, nullptr) != KV_USB_OK ||
      got != DriverXSettingsBlock::kSize) {
    result = KV_USB_ERR_REQUEST;
  } else if (!DriverXSettingsBlock::Matches(block, configuration, interface, alternate)) {
    DriverXSettingsBlock::Set(block, configuration, interface, alternate);
    if (Usb_IoControl(driverx::kSettingsWrite, block.data(),
                      static_cast<std::uint32_t>(block.size()), nullptr, 0, nullptr,
                      nullptr) != KV_USB_OK ||
        Usb_IoControl(driverx::kSettingsApply, nullptr, 0, nullptr, 0, nullptr, nullptr) !=
            KV_USB_OK)
      result = KV_USB_ERR_REQUEST;
  }
  // Sent after a failure too, so that each kSettingsBegin is followed by its end.
  Usb_IoControl(driverx::kSettingsEnd, nullptr, 0, nullptr, 0, nullptr, nullptr);
  return result;
}

// The claim is the existence of the named object, not its count or state: whoever creates the name
// has the endpoint, and whoever finds it existing is refused. A null serial is passed on as
// absent, not as empty text.
bool KV_USB::Claim(bool in, std::uint16_t vendor, std::uint16_t product, const char* serial,
                   std::int32_t n) {
  const std::optional<std::string_view> s =
      serial != nullptr ? std::optional<std::string_view>(serial) : std::nullopt;
  const auto name =
      usb::ClaimName(mode_, in ? usb::ClaimKind::kIn : usb::ClaimKind::kOut, vendor, product, s, n);
  if (!name) return false;
  bool existed = false;
  platform::NamedHandle h = in ? platform::CreateNamedSemaphore(*name, 1, 1, &existed)
                               : platform::CreateNamedEvent(*name, true, true, &existed);
  if (h == nullptr) return false;
  if (existed) {  // another user holds this endpoint
    // This handle has to go at once, or it would keep the name alive after the real holder has
    // closed.
    platform::CloseNamed(h);
    return false;
  }
  (in ? inClaim_ : outClaim_) = h;
  return true;
}

// The indexes return to none together with the handles, so Usb_AbortPipes has to run earlier or it
// finds no DriverX endpoint to abort.
void KV_USB::ReleaseClaims() {
  platform::CloseNamed(inClaim_);
  platform::CloseNamed(outClaim_);
  inClaim_ = nullptr;
  outClaim_ = nullptr;
  inIndex_ = kNoEndpoint;
  outIndex_ = kNoEndpoint;
}

std::int32_t KV_USB::OpenDriverX(std::uint16_t vendor, std::uint16_t product,
                                 const char* serial) {
  std::uint32_t got = 0;
  if (Usb_IoControl(driverx::kDeviceDescriptor, nullptr, 0, deviceDescriptor_,
                    kDeviceDescriptorSize, &got, nullptr) != KV_USB_OK ||
      got != kDeviceDescriptorSize)
    return KV_USB_ERR_NOT_AVAILABLE;
  if (Usb_CheckDriverSettings(0, 0, 0) != KV_USB_OK) return KV_USB_ERR_NOT_AVAILABLE;
  const std::uint32_t configurationIndex = 0;
  std::uint8_t head[kConfigurationHead] = {};
  if (Usb_IoControl(driverx::kConfigurationDescriptor, &configurationIndex,
                    sizeof configurationIndex, head, sizeof head, &got, nullptr) != KV_USB_OK ||
      got < kConfigurationHead)
    return KV_USB_ERR_NOT_AVAILABLE;
  // The 9-byte head is read only to learn the full length. One interface with two endpoints makes
  // 9 + 9 + 7 + 7 = 32 bytes, so bytes 2 and 3 hold 20 00 in hex and the second request asks for
  // 32.
  const std::uint16_t total = bytes::LoadLE16(head + kTotalLengthAt);
  if (total < kConfigurationHead) return KV_USB_ERR_NOT_AVAILABLE;
  std::vector<std::uint8_t> configuration(total, 0);
  bytes::StoreLE16(configuration.data() + kTotalLengthAt, total);
  if (Usb_IoControl(driverx::kConfigurationDescriptor, &configurationIndex,
                    sizeof configurationIndex, configuration.data(), total, &got,
                    nullptr) != KV_USB_OK)
    return KV_USB_ERR_NOT_AVAILABLE;
  // Only the bytes the driver returned are walked, by each descriptor's length.
  configuration.resize(std::min<std::size_t>(got, total));
  // Takes the first bulk endpoint of each direction that nobody has claimed. If another user holds
  // the first two, their Claim calls fail and later endpoints are tried, so one adapter can serve
  // several users.
  for (const usb::Endpoint& e : usb::FirstInterfaceEndpoints(configuration)) {
    if (inClaim_ != nullptr && outClaim_ != nullptr) break;
    if (!e.bulk) continue;
    if (e.in() && inClaim_ == nullptr && Claim(true, vendor, product, serial, e.index)) {
      inPipe_ = e.address;
      inIndex_ = e.index;
      inPacket_ = e.maxPacket;
    } else if (!e.in() && outClaim_ == nullptr && Claim(false, vendor, product, serial, e.index)) {
      outPipe_ = e.address;
      outIndex_ = e.index;
      outPacket_ = e.maxPacket;
    }
  }
  if (inClaim_ == nullptr || outClaim_ == nullptr) return KV_USB_ERR_NOT_AVAILABLE;
  const std::optional<std::string_view> s =
      serial != nullptr ? std::optional<std::string_view>(serial) : std::nullopt;
  const auto name = usb::ClaimName(mode_, usb::ClaimKind::kUsers, vendor, product, s, 0);
  if (users_ == nullptr && name)
    users_ = platform::CreateNamedSemaphore(*name, kUserUnits, kUserUnits, nullptr);
  // Takes one unit without waiting. The open succeeds even if no unit is to be had;
  // Usb_CloseDevice then skips its check for the last user.
  if (users_ != nullptr && !holdsUserUnit_)
    holdsUserUnit_ = platform::WaitNamed(users_, 0) == platform::WaitResult::kSignalled;
  return KV_USB_OK;
}

std::int32_t KV_USB::OpenWinUsb(std::uint16_t vendor, std::uint16_t product,
                                const char* serial) {
  Shared& p = Process();
  if (!TakeInterface()) return KV_USB_ERR_NOT_AVAILABLE;
  std::uint32_t got = 0;
  if (!host_->WinUsbGetDescriptor(p.interface, kDescriptorDevice, 0, 0, deviceDescriptor_,
                                  kDeviceDescriptorSize, &got) ||
      got != kDeviceDescriptorSize)
    return KV_USB_ERR_NOT_AVAILABLE;
  std::uint8_t settings[platform::usb::kInterfaceDescriptorSize] = {};
  if (!host_->WinUsbQueryInterfaceSettings(p.interface, 0, settings))
    return KV_USB_ERR_NOT_AVAILABLE;
  for (std::uint8_t n = 0; n < settings[kNumEndpointsAt]; ++n) {
    if (inClaim_ != nullptr && outClaim_ != nullptr) break;
    platform::usb::PipeInformation info;
    if (!host_->WinUsbQueryPipe(p.interface, 0, n, &info)) return KV_USB_ERR_NOT_AVAILABLE;
    if (info.pipeType != kPipeBulk) continue;
    // The top bit of the pipe address gives the direction: 0x81 is an in pipe, 0x02 an out pipe.
    const bool in = (info.pipeId & kPipeIn) != 0;
    if (in && inClaim_ == nullptr && Claim(true, vendor, product, serial, n)) {
      inPipe_ = info.pipeId;
      inIndex_ = n;
      inPacket_ = info.maximumPacketSize;
    } else if (!in && outClaim_ == nullptr && Claim(false, vendor, product, serial, n)) {
      outPipe_ = info.pipeId;
      outIndex_ = n;
      outPacket_ = info.maximumPacketSize;
    }
  }
  return inClaim_ != nullptr && outClaim_ != nullptr ? KV_USB_OK : KV_USB_ERR_NOT_AVAILABLE;
}

std::int32_t KV_USB::Usb_OpenDevice(std::uint16_t vendor, std::uint16_t product,
                                    const char* serial) {
  inPacket_ = kDefaultPacketSize;
  outPacket_ = kDefaultPacketSize;
  inIndex_ = kNoEndpoint;
  outIndex_ = kNoEndpoint;
  inPipe_ = kNoPipe;
  outPipe_ = kNoPipe;
  KV_USB_LINE("KV_USB::Usb_OpenDevice( %04X, %04X, %s )", static_cast<unsigned>(vendor),
       static_cast<unsigned>(product), serial != nullptr ? serial : "NULL");
  if (devicePath_.empty()) return KV_USB_ERR_ARGUMENT;
  std::lock_guard<std::recursive_mutex> lk(Process().lock);
  if (mode_ == eDV_Remote) return KV_USB_OK;
  if (!DirectMode() || host_ == nullptr) return KV_USB_ERR_NOT_AVAILABLE;
  if (!TakeDevice()) return KV_USB_ERR_NOT_AVAILABLE;
  generation_.fetch_add(1);
  const std::int32_t result = mode_ == eDV_DriverX ? OpenDriverX(vendor, product, serial)
                                                   : OpenWinUsb(vendor, product, serial);
  if (result != KV_USB_OK) {
    // A failed open gives back what it took, so that the next candidate or
    // the close counts only what this object holds.
    ReleaseClaims();
    GiveInterface();
    GiveDevice();
  }
  return result;
}

// DriverX is given the endpoint index, WinUSB the pipe address. The aborted transfers are not
// waited for; their ends come through Completed.
std::int32_t KV_USB::Usb_AbortPipes() {
  Shared& p = Process();
  if (mode_ == eDV_DriverX && p.deviceUses > 0) {
    for (const std::int32_t index : {inIndex_.load(), outIndex_.load()}) {
      if (index == kNoEndpoint) continue;
      const std::uint32_t request[2] = {0, static_cast<std::uint32_t>(index)};
      Usb_IoControl(driverx::kAbort, request, sizeof request, nullptr, 0, nullptr, nullptr);
    }
  } else if (mode_ == eDV_WinUSB && p.interfaceUses > 0 && holdsInterface_) {
    if (inPipe_ != kNoPipe) host_->WinUsbAbortPipe(p.interface, inPipe_);
    if (outPipe_ != kNoPipe) host_->WinUsbAbortPipe(p.interface, outPipe_);
  }
  return KV_USB_OK;
}

// The order matters: abort while indexes and handles are still valid, give back the user unit
// while the device can still take a request, then release the interface before the device it was
// made from.
std::int32_t KV_USB::Usb_CloseDevice() {
  KV_USB_LINE("KV_USB::Usb_CloseDevice()");
  std::lock_guard<std::recursive_mutex> lk(Process().lock);
  // What is under way belongs to this open: its late ends are not reported,
  // and the next open starts its read afresh.
  generation_.fetch_add(1);
  pendingReads_ = 0;
  if (!holdsDevice_) return KV_USB_OK;
  Usb_AbortPipes();
  if (mode_ == eDV_DriverX && holdsUserUnit_) {
    holdsUserUnit_ = false;
    std::int32_t before = 0;
    // The count before the release tells whether others are left. Users closing at the same time
    // each see a different count, so just one of them finds itself last.
    if (platform::ReleaseNamedSemaphore(users_, &before) &&
        static_cast<std::uint32_t>(before) >= kLastUserBefore)
      Usb_IoControl(driverx::kLastUserClosed, nullptr, 0, nullptr, 0, nullptr, nullptr);
  }
  GiveInterface();
  ReleaseClaims();
  GiveDevice();
  return KV_USB_OK;
}

// --- transfers -----------------------------------------------------------------

std::int32_t KV_USB::Usb_BulkWrite(const std::uint8_t* buffer, std::int32_t length) {
  if (buffer == nullptr || length <= 0) return KV_USB_ERR_ARGUMENT;
  // Stamped before the start, as the end may come before this method returns and Report compares
  // the stamp. There is one writeDone_ and one writeHead, so a write has to end before the next
  // one starts.
  writeDone_.generation.store(generation_.load());
  writeDone_.transferred.store(0);
  const auto n = static_cast<std::uint32_t>(length);
  if (mode_ == eDV_DriverX) {
    // The head lives in the shared state and not on the stack, because the request may still be
    // running after this method has returned.
    transfers_->writeHead[0] = 0;
    transfers_->writeHead[1] = static_cast<std::uint32_t>(outIndex_.load());
    transfers_->writeHead[2] = driverx::kTransferHeadWord;
    // The data travels as the request's output buffer.
    return Usb_IoControl(driverx::kWrite, transfers_->writeHead, sizeof transfers_->writeHead,
                         const_cast<std::uint8_t*>(buffer), n, nullptr, &writeDone_);
  }
  if (mode_ == eDV_WinUSB) {
    std::uint32_t written = 0;
    TransferStarted();
    const Io r = host_->WinUsbWritePipe(Process().interface, outPipe_, buffer, n, &written,
                                        &writeDone_);
    if (r == Io::kFailed) TransferEnded();
    return r == Io::kDone ? KV_USB_OK : r == Io::kPending ? KV_USB_PENDING : KV_USB_ERR_TRANSFER;
  }
  if (mode_ == eDV_Remote && pipeOpen_) {
    // The caller built one whole pipe message.
    if (!platform::PipeWrite(pipe_, buffer, n, wire::kDataWriteWaitMs))
      return KV_USB_ERR_TRANSFER;
    // The pipe write is already finished, so its end is raised here on the caller's thread, and a
    // sink's WriteCompleted runs before this method returns. TransferStarted balances the Ended
    // inside Completed.
    TransferStarted();
    writeDone_.Completed(n);
    return KV_USB_OK;
  }
  return KV_USB_ERR_NO_MODE;
}

std::int32_t KV_USB::Usb_BulkRead(std::uint8_t* buffer, std::int32_t size,
                                  std::int32_t* received) {
  if (buffer == nullptr || size <= 0) return KV_USB_ERR_ARGUMENT;
  if (received != nullptr) *received = 0;
  std::int32_t idle = 0;
  // Lets one read through at a time: a second caller gets KV_USB_PENDING although its buffer is
  // not used. The count returns to 0 through ReadTaken, a close, Usb_Exit or a failed start.
  if (!pendingReads_.compare_exchange_strong(idle, 1)) {
    KV_USB_LINE("Calling Usb_BulkRead with already PendingBulkRead %d", static_cast<int>(idle));
    return KV_USB_PENDING;
  }
  if (build_ == KvUsbBuild::kServer) size = std::min(size, kServerReadSize);
  readDone_.generation.store(generation_.load());
  readDone_.transferred.store(0);
  const auto n = static_cast<std::uint32_t>(size);
  std::int32_t result = KV_USB_ERR_NO_MODE;
  if (mode_ == eDV_DriverX) {
    transfers_->readHead[0] = 0;
    transfers_->readHead[1] = static_cast<std::uint32_t>(inIndex_.load());
    transfers_->readHead[2] = driverx::kTransferHeadWord;
    // A read of exactly kDirectReadFrom bytes is already direct; one byte less is still buffered.
    const std::uint32_t code =
        n < driverx::kDirectReadFrom ? driverx::kReadBuffered : driverx::kReadDirect;
    result = Usb_IoControl(code, transfers_->readHead, sizeof transfers_->readHead, buffer, n, nullptr, &readDone_);
  } else if (mode_ == eDV_WinUSB) {
    TransferStarted();
    const Io r = host_->WinUsbReadPipe(Process().interface, inPipe_, buffer, n, &readDone_);
    if (r == Io::kFailed) TransferEnded();
    result = r == Io::kDone ? KV_USB_OK : r == Io::kPending ? KV_USB_PENDING : KV_USB_ERR_TRANSFER;
  } else if (mode_ == eDV_Remote && pipeOpen_) {
    TransferStarted();
    {
      std::lock_guard<std::mutex> lk(readerLock_);
      // Buffer and room change under one lock, so a reader holding it cannot pair a new buffer
      // with an old size.
      chainBuffer_ = buffer;
      chainRoom_ = n;
    }
    readerWake_.notify_all();
    result = KV_USB_PENDING;
  }
  // A failed start has no end that could clear the mark, and every later read would be answered as
  // pending.
  if (result != KV_USB_OK && result != KV_USB_PENDING) pendingReads_ = 0;
  return result;
}

std::int32_t KV_USB::Usb_BulkWriteServer(const std::uint8_t* data, std::int32_t length) {
  if (length <= 0) return KV_USB_ERR_ARGUMENT;
  if (!DirectMode()) return KV_USB_ERR_NO_MODE;
  {
    std::unique_lock<std::mutex> lk(writeLock_);
    // The final test and the increment below happen under one hold of writeLock_, so two threads
    // cannot both find it idle. On a timeout nothing has been counted yet.
    if (!writeIdle_.wait_for(lk, std::chrono::milliseconds(kServerWriteWaitMs),
                             [this] { return writesInFlight_ == 0; })) {
      KV_USB_LINE("KV_USB::Usb_BulkWrite() with Timeout in WaitFor with osWrite.hEvent");
      return KV_USB_ERR_TRANSFER;
    }
    ++writesInFlight_;
  }
  // Null data is counted first too: Usb_BulkWrite refuses it, and the count is taken back below.
  const std::int32_t r = Usb_BulkWrite(data, length);
  // A write that started, also one done at once, reports its end; one
  // that failed to start never does.
  if (r != KV_USB_OK && r != KV_USB_PENDING) WriteEnded();
  return r;
}

}  // namespace usbaccess
