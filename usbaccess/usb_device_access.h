// The USB layer's view of the adapter's device access: opening the adapter in
// one driver mode, one frame per bulk transfer each way, and completion
// reports to the layer. The USB layer owns one; its tests put a fake here.
#pragma once

#include <cstdint>
#include <memory>

namespace usbaccess {

// Driver modes of the device access.
enum UsbDriverMode : std::int32_t {
  eDV_None = 0,
  eDV_DriverX = 1,
  eDV_WinUSB = 2,
  eDV_Remote = 3,
};

// Results of the device access.
inline constexpr std::int32_t KV_USB_OK = 0;
inline constexpr std::int32_t KV_USB_PENDING = 1;

// The adapter family's USB ids.
inline constexpr std::uint16_t kUsbVendorId = 0x077E;
inline constexpr std::uint16_t kUsbProductIds[] = {0x008A, 0x008B, 0x008C, 0x0030};

// Where the device access reports that a started transfer has ended (the
// read and write events of the access). Called on any thread.
class UsbCompletionSink {
 public:
  virtual void ReadCompleted() = 0;
  virtual void WriteCompleted() = 0;

 protected:
  ~UsbCompletionSink() = default;
};

class UsbDeviceAccess {
 public:
  virtual ~UsbDeviceAccess() = default;

  // Set once by the owning layer before any transfer.
  virtual void SetSink(UsbCompletionSink* sink) = 0;
  // The buffers the owner's transfers read and write, kept alive until the
  // last transfer has ended, also when the access and its owner are gone
  // (a device may end a cancelled transfer late).
  virtual void KeepWhileTransfers(std::shared_ptr<void> buffers) = 0;

  // Prepares the access for one driver mode; KV_USB_OK when it is usable.
  virtual std::int32_t Usb_Init(std::int32_t mode) = 0;
  virtual std::int32_t Usb_Exit() = 0;
  // Opens the first adapter of the family with a free endpoint pair.
  virtual std::int32_t Usb_OpenDriver() = 0;
  virtual std::int32_t Usb_CloseDriver() = 0;
  // Starts one bulk read into buffer (size bytes). KV_USB_PENDING: the end
  // comes through ReadCompleted, its length from ReadTransferred.
  virtual std::int32_t Usb_BulkRead(std::uint8_t* buffer, std::int32_t size,
                                    std::int32_t* received) = 0;
  // Starts one bulk write of length bytes; the end comes through
  // WriteCompleted.
  virtual std::int32_t Usb_BulkWrite(const std::uint8_t* buffer, std::int32_t length) = 0;

  virtual std::int32_t Mode() const = 0;
  // The claimed endpoints' indexes; -1 while none is claimed.
  virtual std::int32_t InEndpointIndex() const = 0;
  virtual std::int32_t OutEndpointIndex() const = 0;
  // The completed read is taken: the pending-read count drops by one.
  virtual void ReadTaken() = 0;
  // Bytes of the last completed read.
  virtual std::int32_t ReadTransferred() const = 0;
};

}  // namespace usbaccess
