// The simulated adapter, written from what the USB device access expects of
// the host: standard USB descriptors, the DriverX requests (12-byte transfer
// heads {0, endpoint index, 2}; abort with {0, endpoint index}; a 2060-byte
// settings block), WinUSB's pipe calls by endpoint address.
#include "standins/usbadapter/usb_adapter_sim.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

using platform::usb::Io;

// Answers the host's USB calls from devices held in memory and passes their bulk OUT transfers to
// a PRO adapter simulation as frames. DriverX requests and WinUSB pipe calls both resolve an
// endpoint to a pair number, then share StartRead and Write. Frames coming back queue on the pair
// until a read takes them. Report queues the end of a transfer, and one reporter thread runs the
// completions with lock_ released. lock_ guards the shared state, and calls into pro_ are made
// without it, because the frame callback given to pro_ takes lock_ itself.
constexpr std::uint32_t kDriverXClass = 0xE2C6B9E2;
constexpr std::uint32_t kWinUsbClass = 0xDD9AF65C;
constexpr char kDriverX[] = "drvxusb";
constexpr char kWinUsb[] = "winusb";

// DriverX requests.
constexpr std::uint32_t kReadBuffered = 0x222000, kReadDirect = 0x22200A, kWrite = 0x22200D,
                        kAbort = 0x222018, kLastUser = 0x22201C, kGetDevice = 0x222020,
                        kGetConfiguration = 0x222024, kGetString = 0x222028,
                        kSettingsBegin = 0x22205C, kSettingsRead = 0x222064,
                        kSettingsWrite = 0x222068, kSettingsApply = 0x222048,
                        kSettingsEnd = 0x222060;
constexpr std::size_t kSettingsSize = 2060;

constexpr std::uint8_t kTypeDevice = 1, kTypeConfiguration = 2, kTypeString = 3,
                       kTypeInterface = 4, kTypeEndpoint = 5;
constexpr std::uint8_t kBulk = 2, kInterrupt = 3;
constexpr std::uint8_t kInBit = 0x80;
// Bit 7 marks IN, so this is IN endpoint 5.
constexpr std::uint8_t kInterruptAddress = 0x85;
constexpr std::uint16_t kBulkPacket = 512, kInterruptPacket = 64;
// The device descriptor names the serial by this string index, and it is the one string index that
// reads answer.
constexpr std::uint8_t kSerialIndex = 3;

// USB descriptors hold 16-bit fields low byte first: 0x077E goes out as 7E 07.
void Put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
  v.push_back(static_cast<std::uint8_t>(x & 0xFF));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
}

// Reads the n-th little-endian 32-bit word of a request head; n = 1 needs at least 8 bytes. A
// missing or short input gives 0xFFFFFFFF, which matches no endpoint, string or configuration
// index, so the callers fail the request without a check of their own.
std::uint32_t Word(const void* input, std::uint32_t length, std::size_t n) {
  if (input == nullptr || length < (n + 1) * 4) return 0xFFFFFFFF;
  std::uint8_t b[4];
  std::memcpy(b, static_cast<const std::uint8_t*>(input) + n * 4, 4);
  return static_cast<std::uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24);
}

// Cuts to the room given and answers the bytes that fit. A caller can thus read a 9-byte
// configuration header first and learn the total length from it. With a null target nothing is
// copied, yet the count is still answered.
std::uint32_t CopyOut(const std::vector<std::uint8_t>& from, void* to, std::uint32_t room) {
  const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(from.size(), room));
  if (n > 0 && to != nullptr) std::memcpy(to, from.data(), n);
  return n;
}

}  // namespace

// reporter_ is declared last in the class, so the members Run uses are built before the thread
// starts.
UsbAdapterSim::UsbAdapterSim(ProAdapterSim& pro) : pro_(pro), reporter_([this] { Run(); }) {}

UsbAdapterSim::~UsbAdapterSim() {
  {
    std::lock_guard<std::mutex> lk(lock_);
    // Writes still held end empty, so that no caller waits for them.
    for (const HeldWrite& w : held_) Report(w.completion, 0);
    held_.clear();
    // Set under the lock, so the reporter cannot miss it between testing its condition and going
    // to sleep.
    stop_ = true;
  }
  changed_.notify_all();
  // Run leaves only when ended_ is empty, so the ends queued above are still reported before the
  // join returns.
  reporter_.join();
  // The link callbacks hold a pointer to this object, so the links are detached while its members
  // still exist. lock_ is not held here.
  for (Device& d : devices_)
    for (Pair& p : d.pairs)
      if (p.link >= 0) pro_.DetachLink(p.link);
}

// The number answered is the index in devices_, and it stays good because devices are never
// removed. Adding one may move the others in memory, so a Device reference must not outlive the
// lock it was taken under.
int UsbAdapterSim::AddDevice(const UsbSimDevice& device) {
  std::lock_guard<std::mutex> lk(lock_);
  Device d;
  d.config = device;
  d.pairs.resize(static_cast<std::size_t>(std::max(0, device.pairs)));
  // Must stay this long: settings writes copy kSettingsSize bytes into it, and the apply request
  // sets its first byte.
  d.settings.assign(kSettingsSize, 0);
  devices_.push_back(std::move(d));
  return static_cast<int>(devices_.size()) - 1;
}

// Covers device, configuration and settings reads through DriverX and the device descriptor
// through WinUSB. WinUsbQueryPipe and WinUsbQueryInterfaceSettings go on answering.
void UsbAdapterSim::FailDescriptorReads(bool fail) {
  std::lock_guard<std::mutex> lk(lock_);
  failDescriptors_ = fail;
}
void UsbAdapterSim::FailSerialReads(bool fail) {
  std::lock_guard<std::mutex> lk(lock_);
  failSerial_ = fail;
}
// Tested when a write is taken, so writes already held still end normally.
void UsbAdapterSim::FailWrites(bool fail) {
  std::lock_guard<std::mutex> lk(lock_);
  failWrites_ = fail;
}

// Tested when a read starts; a read already under way keeps waiting for its frame.
void UsbAdapterSim::FailReads(bool fail) {
  std::lock_guard<std::mutex> lk(lock_);
  failReads_ = fail;
}

void UsbAdapterSim::HoldWrites(bool hold) {
  {
    std::lock_guard<std::mutex> lk(lock_);
    holdWrites_ = hold;
  }
  // Runs after the flag is cleared and the lock released: new writes then go straight through, and
  // CompleteWrites can take the lock itself.
  if (!hold) CompleteWrites();
}

int UsbAdapterSim::CompleteWrites() {
  std::deque<HeldWrite> held;
  {
    std::lock_guard<std::mutex> lk(lock_);
    // Taking the whole queue lets FinishWrite run without the lock. A write held meanwhile lands
    // in the emptied queue and waits for the next call.
    held.swap(held_);
  }
  // No count pointer is kept for a held write, as its caller already got kPending; the length
  // reaches it through the completion.
  for (const HeldWrite& w : held) FinishWrite(w.device, w.pair, w.data, w.length, nullptr, w.completion);
  return static_cast<int>(held.size());
}

int UsbAdapterSim::HeldWrites() {
  std::lock_guard<std::mutex> lk(lock_);
  return static_cast<int>(held_.size());
}

// Queues the frame without needing a link, unlike Deliver, so a test can send before the first
// write. An unknown device or pair, or an unplugged device, drops the frame.
void UsbAdapterSim::SendIn(int device, int pair, std::vector<std::uint8_t> frame) {
  std::lock_guard<std::mutex> lk(lock_);
  if (device < 0 || device >= static_cast<int>(devices_.size())) return;
  Device& d = devices_[static_cast<std::size_t>(device)];
  if (pair < 0 || pair >= static_cast<int>(d.pairs.size()) || !d.plugged) return;
  Pair& p = d.pairs[static_cast<std::size_t>(pair)];
  p.in.push_back(std::move(frame));
  ServeRead(p);
}

std::vector<std::vector<std::uint8_t>> UsbAdapterSim::OutFrames() {
  std::lock_guard<std::mutex> lk(lock_);
  return outFrames_;
}

int UsbAdapterSim::RefusedIn() {
  std::lock_guard<std::mutex> lk(lock_);
  return refusedIn_;
}

// Open handles stay in the table but fail in DeviceOf while the device is out. The links are
// gathered under the lock and detached after it is released.
void UsbAdapterSim::Unplug(int device) {
  std::vector<int> links;
  {
    std::lock_guard<std::mutex> lk(lock_);
    if (device < 0 || device >= static_cast<int>(devices_.size())) return;
    Device& d = devices_[static_cast<std::size_t>(device)];
    d.plugged = false;
    for (Pair& p : d.pairs) {
      if (p.link >= 0) links.push_back(p.link);
      // From here on Deliver drops what the old link still sends, even before DetachLink has run.
      p.link = -1;
      p.in.clear();
      if (p.reading) {
        p.reading = false;
        Report(p.read.completion, 0);  // a read under way ends empty
      }
    }
  }
  for (int l : links) pro_.DetachLink(l);
}

// Only the flag comes back. Handles not closed meanwhile work again, and each pair gets a new link
// with its next write.
void UsbAdapterSim::Plug(int device) {
  std::lock_guard<std::mutex> lk(lock_);
  if (device >= 0 && device < static_cast<int>(devices_.size()))
    devices_[static_cast<std::size_t>(device)].plugged = true;
}

int UsbAdapterSim::Requests(std::uint32_t code) {
  std::lock_guard<std::mutex> lk(lock_);
  // Counts failed requests too, since IoControl counts before it checks anything. Asking for a
  // code not yet seen adds it with 0.
  return requests_[code];
}
int UsbAdapterSim::OpenHandles() {
  std::lock_guard<std::mutex> lk(lock_);
  int n = 0;
  // Counts what OpenDevice gave out; interface handles from WinUsbInitialize are counted apart, in
  // interfaces.
  for (const Device& d : devices_) n += d.handles;
  return n;
}
int UsbAdapterSim::BulkOut() {
  std::lock_guard<std::mutex> lk(lock_);
  // A held write is not counted until FinishWrite carries it.
  return bulkOut_;
}
int UsbAdapterSim::BulkIn() {
  std::lock_guard<std::mutex> lk(lock_);
  return bulkIn_;
}

// --- descriptors ----------------------------------------------------------------

int UsbAdapterSim::Endpoints(const Device& d) const {
  // With the interrupt endpoint and one pair this is 1 + 2 * 1 = 3.
  return (d.config.interruptEndpoint ? 1 : 0) + 2 * static_cast<int>(d.pairs.size());
}

// Maps an endpoint's position to its address. With the interrupt endpoint, positions 0 to 4 give
// 0x85, 0x81, 0x02, 0x83 and 0x04. The position must be below Endpoints(d), which is not checked
// here.
void UsbAdapterSim::EndpointAt(const Device& d, int n, std::uint8_t* address,
                               std::uint8_t* attributes) const {
  if (d.config.interruptEndpoint) {
    if (n == 0) {
      *address = kInterruptAddress;
      *attributes = kInterrupt;
      return;
    }
    --n;
  }
  const int pair = n / 2;
  *attributes = kBulk;
  *address = n % 2 == 0 ? static_cast<std::uint8_t>(kInBit | (1 + 2 * pair))
                        : static_cast<std::uint8_t>(2 + 2 * pair);
}

// Turns a DriverX endpoint index into a pair. With an interrupt endpoint, index 1 is pair 0 IN and
// index 2 is pair 0 OUT; index 0 gives -1, as does asking for the wrong direction.
int UsbAdapterSim::PairOfIndex(const Device& d, std::uint32_t index, bool in) const {
  const int base = d.config.interruptEndpoint ? 1 : 0;
  const int n = static_cast<int>(index) - base;
  // The unsigned comparison also rejects huge values such as the 0xFFFFFFFF that Word gives for a
  // short input.
  if (index >= static_cast<std::uint32_t>(Endpoints(d)) || n < 0 || (n % 2 == 0) != in) return -1;
  return n / 2;
}

int UsbAdapterSim::PairOfPipe(const Device& d, std::uint8_t pipeId, bool in) const {
  for (int n = 0; n < Endpoints(d); ++n) {
    std::uint8_t address = 0, attributes = 0;
    EndpointAt(d, n, &address, &attributes);
    // The transfer type is compared as well, because the third pair's IN address, 0x80 | 5, equals
    // the interrupt endpoint's 0x85.
    if (address == pipeId && attributes == kBulk)
      return PairOfIndex(d, static_cast<std::uint32_t>(n), in);
  }
  return -1;
}

std::vector<std::uint8_t> UsbAdapterSim::DeviceDescriptor(const Device& d) const {
  std::vector<std::uint8_t> v = {18, kTypeDevice};
  Put16(v, 0x0200);
  v.insert(v.end(), {0xFF, 0x00, 0x00, 64});
  Put16(v, d.config.vendor);
  Put16(v, d.config.product);
  Put16(v, 0x0100);
  // Manufacturer, product and serial string indexes, then the number of configurations. This
  // completes the 18 bytes announced in the first one.
  v.insert(v.end(), {1, 2, kSerialIndex, 1});
  return v;
}

std::vector<std::uint8_t> UsbAdapterSim::ConfigurationDescriptor(const Device& d) const {
  const int endpoints = Endpoints(d);
  std::vector<std::uint8_t> v = {9, kTypeConfiguration};
  // The total covers the configuration, the interface and 7 bytes per endpoint: three endpoints
  // make 9 + 9 + 21 = 39.
  Put16(v, static_cast<std::uint16_t>(9 + 9 + 7 * endpoints));
  v.insert(v.end(), {1, 1, 0, 0x80, 50});
  // Must follow the 9-byte configuration part directly, since WinUsbQueryInterfaceSettings copies
  // it from offset 9.
  v.insert(v.end(), {9, kTypeInterface, 0, 0, static_cast<std::uint8_t>(endpoints), 0xFF, 0, 0, 0});
  // Same order as EndpointAt, so an endpoint's place in the descriptor is also its DriverX index.
  for (int n = 0; n < endpoints; ++n) {
    std::uint8_t address = 0, attributes = 0;
    EndpointAt(d, n, &address, &attributes);
    v.insert(v.end(), {7, kTypeEndpoint, address, attributes});
    Put16(v, attributes == kBulk ? kBulkPacket : kInterruptPacket);
    v.push_back(attributes == kBulk ? 0 : 10);
  }
  return v;
}

// A two-byte head, then each character as a 16-bit unit: a 9-character serial gives 20 bytes. The
// length is a single byte, so it holds for serials of up to 126 characters.
std::vector<std::uint8_t> UsbAdapterSim::SerialDescriptor(const Device& d) const {
  std::vector<std::uint8_t> v = {static_cast<std::uint8_t>(2 + 2 * d.config.serial.size()),
                                 kTypeString};
  // The cast stops a negative char from spreading its sign into the high byte.
  for (char c : d.config.serial) Put16(v, static_cast<std::uint8_t>(c));
  return v;
}

// OpenDevice finds a device by comparing this text, so devices that are to be told apart need a
// different vendor, product or serial. A device without a service gets the DriverX class in its
// path.
std::string UsbAdapterSim::PathOf(int device) const {
  const Device& d = devices_[static_cast<std::size_t>(device)];
  const bool winusb = d.config.service == kWinUsb;
  char path[160];
  std::snprintf(path, sizeof path, "\\\\?\\USB#VID_%04X&PID_%04X#%s#%s", d.config.vendor,
                d.config.product, d.config.serial.c_str(),
                winusb ? "{dd9af65c-0840-4dd8-8dde-665e6e60a525}"
                       : "{e2c6b9e2-d696-11d4-8ce2-0040d00e76d9}");
  return path;
}

// --- SetupAPI ---------------------------------------------------------------------

platform::usb::DevInfoSet UsbAdapterSim::GetClassDevs(const platform::usb::Guid& cls) {
  // The set is a snapshot of device numbers: plugging or unplugging later does not change it.
  std::lock_guard<std::mutex> lk(lock_);
  auto list = std::make_unique<std::vector<int>>();
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    const Device& d = devices_[i];
    if (!d.plugged) continue;
    const std::string& s = d.config.service;
    // A device without a service is listed under whichever class is asked for, so a search meets
    // it and then fails to read its service.
    if (s.empty() || (cls.data1 == kDriverXClass && s == kDriverX) ||
        (cls.data1 == kWinUsbClass && s == kWinUsb))
      list->push_back(static_cast<int>(i));
  }
  // The list's heap address serves as the handle; it does not change when ownership moves into the
  // map.
  void* key = list.get();
  sets_[key] = std::move(list);
  return key;
}

bool UsbAdapterSim::EnumDeviceInterfaces(platform::usb::DevInfoSet set,
                                         const platform::usb::Guid&, std::uint32_t index,
                                         std::uint32_t* error) {
  std::lock_guard<std::mutex> lk(lock_);
  const auto it = sets_.find(set);
  // An unknown set is answered like the end of the list, so an enumeration loop stops on either.
  if (it != sets_.end() && index < it->second->size()) return true;
  *error = platform::usb::kErrorNoMoreItems;
  return false;
}

bool UsbAdapterSim::GetDeviceInterfaceDetail(platform::usb::DevInfoSet set,
                                             const platform::usb::Guid&, std::uint32_t index,
                                             std::string* devicePath, std::uint32_t* error) {
  std::lock_guard<std::mutex> lk(lock_);
  const auto it = sets_.find(set);
  if (it == sets_.end() || index >= it->second->size()) {
    *error = platform::usb::kErrorNoMoreItems;
    return false;
  }
  *devicePath = PathOf((*it->second)[index]);
  return true;
}

bool UsbAdapterSim::GetDeviceRegistryProperty(platform::usb::DevInfoSet set,
                                              const platform::usb::Guid&, std::uint32_t index,
                                              std::uint32_t property, std::string* text,
                                              std::uint32_t* error) {
  std::lock_guard<std::mutex> lk(lock_);
  const auto it = sets_.find(set);
  if (it == sets_.end() || index >= it->second->size()) {
    *error = platform::usb::kErrorNoMoreItems;
    return false;
  }
  const Device& d = devices_[static_cast<std::size_t>((*it->second)[index])];
  // The service name is the one property known here.
  if (property != platform::usb::kPropertyService || d.config.service.empty()) {
    *error = platform::usb::kErrorInvalidData;
    return false;
  }
  *text = d.config.service;
  return true;
}

void UsbAdapterSim::DestroyDeviceInfoList(platform::usb::DevInfoSet set) {
  std::lock_guard<std::mutex> lk(lock_);
  sets_.erase(set);
}

// --- the device -------------------------------------------------------------------

int UsbAdapterSim::DeviceOf(void* handle) const {
  // Device handles and WinUSB interface handles share this map, so both kinds are resolved here.
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return -1;
  const int d = it->second->device;
  // An unplugged device answers like an unknown handle, which is what makes calls fail after
  // Unplug. The caller must hold the lock.
  return devices_[static_cast<std::size_t>(d)].plugged ? d : -1;
}

platform::usb::DeviceHandle UsbAdapterSim::OpenDevice(const std::string& devicePath) {
  std::lock_guard<std::mutex> lk(lock_);
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    if (!devices_[i].plugged || PathOf(static_cast<int>(i)) != devicePath) continue;
    // The device is opened without sharing: one handle at a time.
    if (devices_[i].handles > 0) return nullptr;
    auto h = std::make_unique<Handle>();
    h->device = static_cast<int>(i);
    void* key = h.get();
    handles_[key] = std::move(h);
    ++devices_[i].handles;
    return key;
  }
  return nullptr;
}

void UsbAdapterSim::CloseDevice(platform::usb::DeviceHandle device) {
  std::vector<int> links;
  {
    std::lock_guard<std::mutex> lk(lock_);
    // Looked up directly and not through DeviceOf, so that a handle can still be closed while its
    // device is unplugged.
    const auto it = handles_.find(device);
    if (it == handles_.end()) return;
    Device& d = devices_[static_cast<std::size_t>(it->second->device)];
    handles_.erase(it);
    if (d.handles > 0) --d.handles;
    for (std::size_t p = 0; p < d.pairs.size(); ++p) {
      // The link must be read before AbortPair resets it, or it could no longer be detached.
      if (d.pairs[p].link >= 0) links.push_back(d.pairs[p].link);
      AbortPair(d, static_cast<int>(p));
    }
  }
  for (int l : links) pro_.DetachLink(l);
}

// Ends the pair's read with 0 bytes and drops its waiting frames, but only forgets the link. The
// caller saves the link number first and detaches it after releasing the lock. Held writes are
// left alone.
void UsbAdapterSim::AbortPair(Device& d, int pair) {
  Pair& p = d.pairs[static_cast<std::size_t>(pair)];
  p.link = -1;
  p.in.clear();
  if (p.reading) {
    p.reading = false;
    Report(p.read.completion, 0);  // cancelled
  }
}

// Control requests finish at once, with the count in returned and, if given, in the completion.
// Bulk reads and writes leave from inside the switch and end later through their completion. After
// kFailed no completion is reported.
Io UsbAdapterSim::IoControl(platform::usb::DeviceHandle device, std::uint32_t code,
                            const void* input, std::uint32_t inputLength, void* output,
                            std::uint32_t outputLength, std::uint32_t* returned,
                            platform::usb::Completion* completion) {
  if (returned != nullptr) *returned = 0;
  std::unique_lock<std::mutex> lk(lock_);
  ++requests_[code];
  const int di = DeviceOf(device);
  if (di < 0) return Io::kFailed;
  Device& d = devices_[static_cast<std::size_t>(di)];
  std::uint32_t n = 0;
  switch (code) {
    case kGetDevice:
      if (failDescriptors_) return Io::kFailed;
      n = CopyOut(DeviceDescriptor(d), output, outputLength);
      break;
    case kGetConfiguration:
      if (failDescriptors_ || Word(input, inputLength, 0) != 0) return Io::kFailed;
      n = CopyOut(ConfigurationDescriptor(d), output, outputLength);
      break;
    case kGetString:
      if (failSerial_ || Word(input, inputLength, 0) != kSerialIndex) return Io::kFailed;
      n = CopyOut(SerialDescriptor(d), output, outputLength);
      break;
    case kSettingsBegin:
    case kSettingsEnd:
    case kLastUser:
      break;
    case kSettingsApply:
      d.settings[0] = 1;  // the driver now holds settings
      break;
    case kSettingsRead:
      if (failDescriptors_) return Io::kFailed;
      n = CopyOut(d.settings, output, outputLength);
      break;
    case kSettingsWrite:
      // The exact size is required because the copy below moves kSettingsSize bytes whatever
      // length was given.
      if (input == nullptr || inputLength != kSettingsSize) return Io::kFailed;
      std::memcpy(d.settings.data(), input, kSettingsSize);
      break;
    case kAbort: {
      const std::uint32_t index = Word(input, inputLength, 1);
      int pair = PairOfIndex(d, index, true);
      // Either endpoint of a pair may be named; the abort takes in the whole pair.
      if (pair < 0) pair = PairOfIndex(d, index, false);
      if (pair < 0) return Io::kFailed;
      const int link = d.pairs[static_cast<std::size_t>(pair)].link;
      AbortPair(d, pair);
      lk.unlock();
      if (link >= 0) pro_.DetachLink(link);
      return Io::kDone;
    }
    case kReadBuffered:
    case kReadDirect: {
      const int pair = PairOfIndex(d, Word(input, inputLength, 1), true);
      if (pair < 0 || completion == nullptr) return Io::kFailed;
      return StartRead(d, pair, output, outputLength, completion);
    }
    case kWrite: {
      const int pair = PairOfIndex(d, Word(input, inputLength, 1), false);
      if (pair < 0 || completion == nullptr) return Io::kFailed;
      // Write takes lock_ itself and the mutex is not recursive. From here d must not be used,
      // which is why the device number is passed on.
      lk.unlock();
      // The bytes to send come in the output buffer; the input holds just the transfer head.
      return Write(di, pair, output, outputLength, nullptr, completion);
    }
    default:
      return Io::kFailed;
  }
  if (returned != nullptr) *returned = n;
  if (completion != nullptr) Report(completion, n);
  return Io::kDone;
}

Io UsbAdapterSim::StartRead(Device& d, int pair, void* buffer, std::uint32_t length,
                            platform::usb::Completion* completion) {
  Pair& p = d.pairs[static_cast<std::size_t>(pair)];
  // A pair has one read at a time; a second fails instead of queueing.
  if (p.reading || buffer == nullptr || length == 0 || failReads_) return Io::kFailed;
  p.reading = true;
  p.read = Read{static_cast<std::uint8_t*>(buffer), length, completion};
  // A frame may be waiting already. The read's end is then queued before kPending is returned, so
  // the completion may run before the caller has looked at the result.
  ServeRead(p);
  return Io::kPending;
}

// Called whenever a frame arrives or a read starts, and does its work once both are there. One
// frame ends one read, however much of the buffer is left.
void UsbAdapterSim::ServeRead(Pair& p) {
  if (!p.reading || p.in.empty()) return;
  const std::vector<std::uint8_t> frame = std::move(p.in.front());
  p.in.pop_front();
  // Cleared before the end is reported, so the completion can start the next read.
  p.reading = false;
  if (frame.size() > p.read.length) {
    // The device sent more than the read can take: the transfer fails and
    // the frame is lost, nothing is cut.
    ++refusedIn_;
    Report(p.read.completion, 0);
    return;
  }
  ++bulkIn_;
  Report(p.read.completion, CopyOut(frame, p.read.buffer, p.read.length));
}

Io UsbAdapterSim::Write(int device, int pair, const void* data, std::uint32_t length,
                        std::uint32_t* written, platform::usb::Completion* completion) {
  {
    std::lock_guard<std::mutex> lk(lock_);
    Device& d = devices_[static_cast<std::size_t>(device)];
    // Plugged is tested again because the callers released the lock after resolving the handle.
    if (failWrites_ || !d.plugged || data == nullptr || length == 0) return Io::kFailed;
    if (holdWrites_) {
      // The buffer stays the device's until the write ends.
      held_.push_back(HeldWrite{device, pair, data, length, completion});
      return Io::kPending;
    }
  }
  FinishWrite(device, pair, data, length, written, completion);
  return Io::kPending;
}

// Runs without the lock and takes it in short steps: copy the bytes, find or open the link, report
// the end, then pass the frame on.
void UsbAdapterSim::FinishWrite(int device, int pair, const void* data, std::uint32_t length,
                                std::uint32_t* written, platform::usb::Completion* completion) {
  // Read before the end is reported: from then on the buffer is the
  // caller's again.
  const auto* from = static_cast<const std::uint8_t*>(data);
  std::vector<std::uint8_t> frame(from, from + length);
  int link = -1;
  {
    std::lock_guard<std::mutex> lk(lock_);
    link = devices_[static_cast<std::size_t>(device)].pairs[static_cast<std::size_t>(pair)].link;
  }
  if (link < 0) {
    // The first frame of a pair opens its link into the bus side.
    auto id = std::make_shared<std::atomic<int>>(-1);
    int adapter = 0;
    {
      std::lock_guard<std::mutex> lk(lock_);
      adapter = devices_[static_cast<std::size_t>(device)].config.proAdapter;
    }
    // The callback needs its own link number, which is known only once AttachLink returns, so it
    // reads it from a shared atomic that starts at -1. Deliver drops a frame that comes before the
    // number and the pair's link are both set.
    const int fresh = pro_.AttachLink(adapter, [this, device, pair, id](std::vector<std::uint8_t> f) {
      Deliver(device, pair, id->load(), std::move(f));
    });
    id->store(fresh);
    std::lock_guard<std::mutex> lk(lock_);
    devices_[static_cast<std::size_t>(device)].pairs[static_cast<std::size_t>(pair)].link = fresh;
    link = fresh;
  }
  {
    std::lock_guard<std::mutex> lk(lock_);
    ++bulkOut_;
    outFrames_.push_back(frame);
    if (written != nullptr) *written = length;
    // The write's end is reported before anything the frame brings forth.
    Report(completion, length);
  }
  // Sends the local copy, since the caller may reuse its buffer after the report. The lock is free
  // here because a reply comes back through Deliver, which takes it.
  pro_.LinkFrame(link, bytes::ConstBytes(frame.data(), frame.size()));
}

void UsbAdapterSim::Deliver(int device, int pair, int link, std::vector<std::uint8_t> frame) {
  std::lock_guard<std::mutex> lk(lock_);
  Device& d = devices_[static_cast<std::size_t>(device)];
  Pair& p = d.pairs[static_cast<std::size_t>(pair)];
  // If an abort ended link 4 and the next write opened link 7, a late frame from link 4 is dropped
  // here and does not reach the new session.
  if (!d.plugged || p.link < 0 || p.link != link) return;  // a link that ended
  p.in.push_back(std::move(frame));
  ServeRead(p);
}

// Only queues the end. The lock is held here, and a completion called directly could not call back
// into this object without blocking on it.
void UsbAdapterSim::Report(platform::usb::Completion* completion, std::uint32_t transferred) {
  ended_.push_back(Ended{completion, transferred});
  changed_.notify_all();
}

void UsbAdapterSim::Run() {
  std::unique_lock<std::mutex> lk(lock_);
  for (;;) {
    changed_.wait(lk, [this] { return stop_ || !ended_.empty(); });
    // An empty queue after the wait means stop_ is set. Testing the queue and not stop_ gets the
    // remaining ends reported first, in order.
    if (ended_.empty()) return;
    const Ended e = ended_.front();
    ended_.pop_front();
    // Released so that a completion can start its next transfer or query the simulation.
    lk.unlock();
    e.completion->Completed(e.transferred);
    lk.lock();
  }
}

// --- WinUSB -----------------------------------------------------------------------

bool UsbAdapterSim::WinUsbInitialize(platform::usb::DeviceHandle device,
                                     platform::usb::InterfaceHandle* handle) {
  std::lock_guard<std::mutex> lk(lock_);
  const int d = DeviceOf(device);
  // Only a device whose service is winusb can be opened this way; DriverX devices are refused.
  if (d < 0 || devices_[static_cast<std::size_t>(d)].config.service != kWinUsb) return false;
  auto h = std::make_unique<Handle>();
  h->device = d;
  void* key = h.get();
  handles_[key] = std::move(h);
  ++devices_[static_cast<std::size_t>(d)].interfaces;
  *handle = key;
  return true;
}

void UsbAdapterSim::WinUsbFree(platform::usb::InterfaceHandle handle) {
  std::lock_guard<std::mutex> lk(lock_);
  // Bypasses DeviceOf, so an interface can be freed while its device is unplugged.
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return;
  --devices_[static_cast<std::size_t>(it->second->device)].interfaces;
  handles_.erase(it);
}

Io UsbAdapterSim::WinUsbReadPipe(platform::usb::InterfaceHandle handle, std::uint8_t pipeId,
                                 void* buffer, std::uint32_t length,
                                 platform::usb::Completion* completion) {
  std::lock_guard<std::mutex> lk(lock_);
  const int di = DeviceOf(handle);
  if (di < 0 || completion == nullptr) return Io::kFailed;
  Device& d = devices_[static_cast<std::size_t>(di)];
  const int pair = PairOfPipe(d, pipeId, true);
  if (pair < 0) return Io::kFailed;
  return StartRead(d, pair, buffer, length, completion);
}

Io UsbAdapterSim::WinUsbWritePipe(platform::usb::InterfaceHandle handle, std::uint8_t pipeId,
                                  const void* buffer, std::uint32_t length,
                                  std::uint32_t* written, platform::usb::Completion* completion) {
  int di = -1, pair = -1;
  {
    std::lock_guard<std::mutex> lk(lock_);
    di = DeviceOf(handle);
    if (di < 0 || completion == nullptr) return Io::kFailed;
    pair = PairOfPipe(devices_[static_cast<std::size_t>(di)], pipeId, false);
    if (pair < 0) return Io::kFailed;
  }
  // Called after the block has released the lock, since Write takes it again.
  return Write(di, pair, buffer, length, written, completion);
}

bool UsbAdapterSim::WinUsbAbortPipe(platform::usb::InterfaceHandle handle, std::uint8_t pipeId) {
  int link = -1;
  {
    std::lock_guard<std::mutex> lk(lock_);
    const int di = DeviceOf(handle);
    if (di < 0) return false;
    Device& d = devices_[static_cast<std::size_t>(di)];
    int pair = PairOfPipe(d, pipeId, true);
    if (pair < 0) pair = PairOfPipe(d, pipeId, false);
    if (pair < 0) return false;
    link = d.pairs[static_cast<std::size_t>(pair)].link;
    // Aborts both directions of the pair, whichever pipe was named: waiting IN frames go and the
    // next write opens a new link.
    AbortPair(d, pair);
  }
  if (link >= 0) pro_.DetachLink(link);
  return true;
}

bool UsbAdapterSim::WinUsbResetPipe(platform::usb::InterfaceHandle handle, std::uint8_t) {
  std::lock_guard<std::mutex> lk(lock_);
  // There is no stall state to clear, so a reset only checks the handle; the pipe id is ignored.
  return DeviceOf(handle) >= 0;
}

bool UsbAdapterSim::WinUsbQueryPipe(platform::usb::InterfaceHandle handle, std::uint8_t alternate,
                                    std::uint8_t index, platform::usb::PipeInformation* info) {
  std::lock_guard<std::mutex> lk(lock_);
  const int di = DeviceOf(handle);
  if (di < 0 || alternate != 0) return false;
  const Device& d = devices_[static_cast<std::size_t>(di)];
  // Lets a caller count index up from 0 until the call answers false.
  if (index >= Endpoints(d)) return false;
  std::uint8_t address = 0, attributes = 0;
  EndpointAt(d, index, &address, &attributes);
  info->pipeType = attributes;
  info->pipeId = address;
  info->maximumPacketSize = attributes == kBulk ? kBulkPacket : kInterruptPacket;
  return true;
}

bool UsbAdapterSim::WinUsbGetDescriptor(platform::usb::InterfaceHandle handle, std::uint8_t type,
                                        std::uint8_t index, std::uint16_t,
                                        std::uint8_t* buffer, std::uint32_t length,
                                        std::uint32_t* got) {
  std::lock_guard<std::mutex> lk(lock_);
  const int di = DeviceOf(handle);
  if (di < 0) return false;
  const Device& d = devices_[static_cast<std::size_t>(di)];
  if (type == kTypeDevice && !failDescriptors_) {
    *got = CopyOut(DeviceDescriptor(d), buffer, length);
    return true;
  }
  if (type == kTypeString && index == kSerialIndex && !failSerial_) {
    *got = CopyOut(SerialDescriptor(d), buffer, length);
    return true;
  }
  // Other descriptor types, the configuration among them, and other string indexes are refused.
  return false;
}

bool UsbAdapterSim::WinUsbQueryInterfaceSettings(platform::usb::InterfaceHandle handle,
                                                 std::uint8_t alternate,
                                                 std::uint8_t* descriptor) {
  std::lock_guard<std::mutex> lk(lock_);
  const int di = DeviceOf(handle);
  if (di < 0 || alternate != 0) return false;
  const std::vector<std::uint8_t> c = ConfigurationDescriptor(devices_[static_cast<std::size_t>(di)]);
  // Skips the 9-byte configuration part. The caller's buffer must hold kInterfaceDescriptorSize
  // bytes, as no length is passed.
  std::memcpy(descriptor, c.data() + 9, platform::usb::kInterfaceDescriptorSize);
  return true;
}

}  // namespace sim
