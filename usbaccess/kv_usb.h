// The communication library's access to the USB adapter: finds the adapter
// through the host's USB access, opens it, claims a free bulk endpoint pair
// under names every process of the logon sees, and runs one bulk transfer
// per frame, reporting each end to the owning USB layer. One object per USB
// layer; the USB server builds its own variant for the direct modes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "usbaccess/usb_device_access.h"
#include "platform/message_pipe.h"
#include "platform/named_object.h"
#include "platform/usb_host.h"
#include "wire/usb_pipe_message.h"

namespace usbaccess {

// Results of the access besides KV_USB_OK and KV_USB_PENDING.
inline constexpr std::int32_t KV_USB_ERR_ARGUMENT = -1;
inline constexpr std::int32_t KV_USB_ERR_MEMORY = -2;
inline constexpr std::int32_t KV_USB_ERR_REQUEST = -3;
inline constexpr std::int32_t KV_USB_ERR_TRANSFER = -4;
inline constexpr std::int32_t KV_USB_ERR_NO_MODE = -5;
inline constexpr std::int32_t KV_USB_ERR_SETUPAPI = -11;
inline constexpr std::int32_t KV_USB_ERR_SETUPAPI_ENTRY = -12;
inline constexpr std::int32_t KV_USB_ERR_WINUSB = -31;
inline constexpr std::int32_t KV_USB_ERR_WINUSB_ENTRY = -32;
inline constexpr std::int32_t KV_USB_ERR_NOT_AVAILABLE = -41;
inline constexpr std::int32_t KV_USB_ERR_WINUSB_INIT = -42;
inline constexpr std::int32_t KV_USB_ERR_SERIAL = -43;

// Interface classes of the two drivers.
inline constexpr platform::usb::Guid kDriverXInterfaceClass = {
    0xE2C6B9E2, 0xD696, 0x11D4, {0x8C, 0xE2, 0x00, 0x40, 0xD0, 0x0E, 0x76, 0xD9}};
inline constexpr platform::usb::Guid kWinUsbInterfaceClass = {
    0xDD9AF65C, 0x0840, 0x4DD8, {0x8D, 0xDE, 0x66, 0x5E, 0x6E, 0x60, 0xA5, 0x25}};

// Requests of the DriverX driver.
namespace driverx {
inline constexpr std::uint32_t kReadBuffered = 0x222000;
inline constexpr std::uint32_t kReadDirect = 0x22200A;
inline constexpr std::uint32_t kWrite = 0x22200D;
inline constexpr std::uint32_t kAbort = 0x222018;
inline constexpr std::uint32_t kLastUserClosed = 0x22201C;
inline constexpr std::uint32_t kDeviceDescriptor = 0x222020;
inline constexpr std::uint32_t kConfigurationDescriptor = 0x222024;
inline constexpr std::uint32_t kStringDescriptor = 0x222028;
inline constexpr std::uint32_t kSettingsBegin = 0x22205C;
inline constexpr std::uint32_t kSettingsRead = 0x222064;
inline constexpr std::uint32_t kSettingsWrite = 0x222068;
inline constexpr std::uint32_t kSettingsApply = 0x222048;
inline constexpr std::uint32_t kSettingsEnd = 0x222060;
// Reads of this many bytes or more use the direct request.
inline constexpr std::uint32_t kDirectReadFrom = 4096;
// The last word of a transfer's 12-byte head.
inline constexpr std::uint32_t kTransferHeadWord = 2;
}  // namespace driverx

// The client's side of the USB server's pipe (the messages: wire/).
namespace usbpipe {
inline constexpr char kServerProgram[] = "ZVUSBSvr.EXE";
inline constexpr std::uint32_t kWriteTimeoutMs = 1000;
inline constexpr std::uint32_t kAnswerTimeoutMs = 5000;
// Frames kept for the read chain while a request reads its answer and no
// chain read is under way; frames beyond these are dropped.
inline constexpr std::size_t kFramesKeptMax = 256;
// How long an object being destroyed waits for the ends of its cancelled
// transfers; later ends find the object gone and touch only what the
// transfers keep alive.
inline constexpr std::uint32_t kTransferEndWaitMs = 1000;
// A busy pipe is waited for this long before one more open.
inline constexpr std::uint32_t kBusyWaitMs = 1000;
// A started server gets this long to offer its pipe, in steps.
inline constexpr std::uint32_t kStartStepMs = 200;
inline constexpr int kStartSteps = 10;

// What the client does after its first open of the pipe.
enum class StartDecision { kUse, kWaitBusy, kRefuse, kStart };
// opened: the open's outcome; serverRuns: a process of the server's name
// runs. A server is started only when none runs.
StartDecision Decide(platform::PipeOpen opened, bool serverRuns);
}  // namespace usbpipe

// Which build of the access: the communication library's, or the USB
// server's (no remote mode, no serial filter, 4096-byte reads, endpoint
// indexes -1 until an open).
enum class KvUsbBuild { kLibrary, kServer };

class KV_USB final : public UsbDeviceAccess {
 public:
  static constexpr std::size_t kDeviceDescriptorSize = 18;
  static constexpr std::size_t kStringBufferSize = 512;
  static constexpr std::int32_t kDefaultPacketSize = 4096;
  static constexpr std::int32_t kServerReadSize = 4096;
  static constexpr std::int32_t kUserUnits = 1024;

  explicit KV_USB(KvUsbBuild build = KvUsbBuild::kLibrary);
  ~KV_USB() override;
  KV_USB(const KV_USB&) = delete;
  KV_USB& operator=(const KV_USB&) = delete;

  // The host access every object of the process uses: the system's unless
  // a test, the benchmark or the server's test build put a simulated
  // adapter there (null: the system's again).
  static void UseHost(platform::usb::Host* host);
  static platform::usb::Host* HostInUse();

  // The Part's operations with their arguments.
  std::int32_t Usb_Init(std::int32_t mode, const platform::usb::Guid& interfaceClass,
                        std::uint16_t vendor, std::span<const std::uint16_t> products);
  std::int32_t Usb_OpenDriver(const platform::usb::Guid& interfaceClass, std::uint16_t vendor,
                              std::span<const std::uint16_t> products,
                              const char* serialFilter);
  std::int32_t Usb_OpenDevice(std::uint16_t vendor, std::uint16_t product, const char* serial);
  std::int32_t Usb_CloseDevice();
  std::int32_t Usb_DetectDriver(const platform::usb::Guid& interfaceClass, std::uint16_t vendor,
                                std::span<const std::uint16_t> products);
  std::int32_t Usb_GetSerialNumber(std::string* serial);
  std::int32_t Usb_CheckDriverSettings(std::uint32_t configuration, std::uint32_t interface,
                                       std::uint32_t alternate);
  std::int32_t Usb_IoControl(std::uint32_t code, const void* input, std::uint32_t inputLength,
                             void* output, std::uint32_t outputLength, std::uint32_t* returned,
                             platform::usb::Completion* completion);
  std::int32_t Usb_AbortPipes();
  std::int32_t Usb_LoadSetupApi();
  std::int32_t Usb_LoadWinUsb();
  std::int32_t Usb_GetDeviceProperty(platform::usb::DevInfoSet set, std::uint32_t index,
                                     const platform::usb::Guid& interfaceClass,
                                     std::uint32_t property, std::string* text);

  // Remote mode: writes one request message (buffer of at least
  // wire::kPipeMessageMax bytes)
  // and reads the answer into the same buffer; 0, -1 or -41.
  std::int32_t Usb_SendAndReceiveRemote(std::uint8_t* message);
  std::int32_t ServerDriverType() const { return serverDriverType_; }

  // The server's bulk write (direct modes only): waits at most
  // kServerWriteWaitMs for this object's previous write to end; a write
  // still under way then keeps its buffer and its transfer, and this one
  // fails (-4) rather than reuse them. 0 written, 1 pending, -1 length 0,
  // -4 failed, -5 no mode.
  static constexpr std::uint32_t kServerWriteWaitMs = 1000;
  std::int32_t Usb_BulkWriteServer(const std::uint8_t* data, std::int32_t length);
  // Waits at most the time-out until no write of this object is in flight;
  // false on time-out.
  bool WaitWriteIdle(std::uint32_t timeoutMs);

  // UsbDeviceAccess, as the USB layer calls it (the family's ids, the
  // interface class of each mode, no serial filter).
  void SetSink(UsbCompletionSink* sink) override { sink_ = sink; }
  std::int32_t Usb_Init(std::int32_t mode) override;
  std::int32_t Usb_Exit() override;
  std::int32_t Usb_OpenDriver() override;
  std::int32_t Usb_CloseDriver() override;
  std::int32_t Usb_BulkRead(std::uint8_t* buffer, std::int32_t size,
                            std::int32_t* received) override;
  // Remote mode: the pipe write is done before the return, within
  // wire::kDataWriteWaitMs, its end reported as in the other modes; a write
  // not done by then fails (-4), and the layer takes its link as lost.
  std::int32_t Usb_BulkWrite(const std::uint8_t* buffer, std::int32_t length) override;
  std::int32_t Mode() const override { return mode_; }
  std::int32_t InEndpointIndex() const override { return inIndex_.load(); }
  std::int32_t OutEndpointIndex() const override { return outIndex_.load(); }
  void ReadTaken() override;
  std::int32_t ReadTransferred() const override { return static_cast<std::int32_t>(readDone_.transferred.load()); }

  void KeepWhileTransfers(std::shared_ptr<void> buffers) override;

  // What tests look at.
  const std::string& SerialNumber() const { return serial_; }
  std::int32_t PendingReads() const { return pendingReads_.load(); }
  std::int32_t InPacketSize() const { return inPacket_; }
  std::int32_t OutPacketSize() const { return outPacket_; }

 private:
  struct Transfers;
  // Reports the end of a transfer to the layer, unless the transfer belongs
  // to an open that has been closed since (an aborted transfer) or the
  // object is gone.
  struct Done final : platform::usb::Completion {
    Transfers* state = nullptr;
    bool read = false;
    std::atomic<std::uint32_t> transferred{0};
    std::atomic<std::uint32_t> generation{0};  // of the open that started it
    void Completed(std::uint32_t n) override;
  };
  // What a transfer's end touches. It lives as long as the object or a
  // transfer under way, whichever is longer, so that a late end never
  // reaches freed memory.
  struct Transfers : std::enable_shared_from_this<Transfers> {
    std::mutex lock;
    std::condition_variable ended;
    int count = 0;
    std::shared_ptr<Transfers> self;  // held while count > 0
    std::shared_ptr<void> buffers;
    std::shared_mutex ownerLock;  // shared while an end reports to the owner
    KV_USB* owner = nullptr;
    Done readDone;
    Done writeDone;
    // The heads of the DriverX transfers: the driver reads them while the
    // transfer runs.
    std::uint32_t readHead[3] = {};
    std::uint32_t writeHead[3] = {};
    void Started();
    void Ended();
  };
  void Report(Done& done, std::uint32_t n);

  void TransferStarted();
  void TransferEnded();
  void WriteEnded();
  void WaitTransfersEnded();

  bool DirectMode() const { return mode_ == eDV_DriverX || mode_ == eDV_WinUSB; }
  // Gives back this object's use of a system library (taken: it holds
  // one); the last use of the process frees the library.
  void Usb_ReleaseLibrary(std::int32_t& uses, bool& taken, void (platform::usb::Host::*freeModule)());
  // After a serial-number read: gives back the uses of the WinUSB interface
  // and the device that the read took, keeping those the object held.
  void Usb_ReleaseDevice(bool keepInterface, bool keepDevice);
  // Takes a use of the process's device handle (opening it first); false
  // when it cannot be opened.
  bool TakeDevice();
  void GiveDevice();
  bool TakeInterface();
  void GiveInterface();
  // Claims one endpoint under its name; false when it is taken or the
  // object cannot be made.
  bool Claim(bool in, std::uint16_t vendor, std::uint16_t product, const char* serial,
             std::int32_t n);
  void ReleaseClaims();
  std::int32_t OpenDriverX(std::uint16_t vendor, std::uint16_t product, const char* serial);
  std::int32_t OpenWinUsb(std::uint16_t vendor, std::uint16_t product, const char* serial);

  // Remote mode.
  std::int32_t InitRemote();
  std::int32_t OpenPipe(platform::PipeOpen* how);
  // One request and its answer; the answer's i32 status when its command
  // is the one expected, else -41.
  std::int32_t Request(std::uint32_t command, std::uint32_t answerCommand, std::int32_t* value);
  void ClosePipeNow();
  // The pipe's one reader: reads while a read of the chain or a request
  // waits, joins the bytes into messages, gives each answer to the waiting
  // request and keeps the frames for the chain.
  void ReaderLoop();
  void StopReader();
  // Routes the whole messages at the start of the bytes (readerLock_
  // held); false on a length no message can have.
  bool Route(std::span<const std::uint8_t> bytes, std::size_t* consumed);
  // Fills the chain's read with the frames kept (readerLock_ held).
  std::uint32_t FillChainRead();

  const KvUsbBuild build_;
  platform::usb::Host* host_ = nullptr;
  std::atomic<UsbCompletionSink*> sink_{nullptr};
  platform::PipeHandle pipe_ = nullptr;
  std::atomic<bool> pipeOpen_{false};
  // The pipe's reader and what it shares (under readerLock_). The byte
  // stream belongs to the pipe, not to a read chain or a connect: a message
  // cut by one read is completed by the next for as long as the pipe lives.
  std::thread reader_;
  std::mutex readerLock_;
  std::condition_variable readerWake_;
  bool readerStop_ = false;
  bool streamEnded_ = false;  // the pipe broke or carried a bad length
  std::uint8_t* chainBuffer_ = nullptr;  // the chain's read waiting; null none
  std::uint32_t chainRoom_ = 0;
  // Whole eCMD_Data messages read and not yet given to the chain.
  std::deque<std::vector<std::uint8_t>> frames_;
  // The request waiting for its answer; it never depends on the owner's
  // thread, which may itself be the requester or wait for a lock the
  // requester holds.
  std::condition_variable answered_;
  std::uint8_t* answerBuffer_ = nullptr;
  bool waiting_ = false;
  bool answerIn_ = false;
  std::mutex requestLock_;  // one request and answer at a time
  std::int32_t mode_ = eDV_None;
  std::int32_t serverDriverType_ = 0;
  std::atomic<std::int32_t> pendingReads_{0};
  std::atomic<std::int32_t> outIndex_{0};
  std::atomic<std::int32_t> inIndex_{0};
  std::int32_t outPacket_ = 0;
  std::int32_t inPacket_ = 0;
  platform::NamedHandle outClaim_ = nullptr;
  platform::NamedHandle inClaim_ = nullptr;
  platform::NamedHandle users_ = nullptr;
  bool holdsUserUnit_ = false;  // a unit of the users semaphore is ours
  bool holdsDevice_ = false;    // a use of the process's device handle is ours
  bool holdsInterface_ = false;  // a use of the WinUSB interface handle is ours
  std::uint8_t inPipe_ = 0;
  std::uint8_t outPipe_ = 0;
  platform::usb::DevInfoSet deviceInfo_ = nullptr;
  platform::usb::Guid deviceClass_{};
  std::string devicePath_;
  std::uint8_t deviceDescriptor_[kDeviceDescriptorSize] = {};
  std::string serial_;
  bool setupApiTaken_ = false;
  bool winUsbTaken_ = false;
  std::atomic<std::uint32_t> generation_{1};
  const std::shared_ptr<Transfers> transfers_;
  Done& readDone_;
  Done& writeDone_;
  // The server's writes under way, for its write and its waits: one at a
  // time, so that each end belongs to the one write in flight.
  std::mutex writeLock_;
  std::condition_variable writeIdle_;
  int writesInFlight_ = 0;
};

}  // namespace usbaccess
