// What the USB device access reads from the adapter and its device path:
// vendor and product id of an interface path, the serial number from its
// string descriptor, the bulk endpoints of the configuration descriptor, and
// the names under which endpoints are claimed across processes. Pure
// functions over bytes from outside: every length is checked.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace usbaccess::usb {

struct UsbIds {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
};

// The hexadecimal numbers after the first "vid_" and "pid_" of the path
// (case ignored); 0 where there is none.
UsbIds IdsFromPath(std::string_view path);

// The serial text of a string descriptor: bLength bytes (never more than the
// bytes given) hold a 2-byte head and UTF-16 characters; characters outside
// ASCII become '?'.
std::string SerialFromStringDescriptor(std::span<const std::uint8_t> descriptor);

struct Endpoint {
  std::int32_t index = 0;  // position among the first interface's endpoints
  std::uint8_t address = 0;  // bEndpointAddress; bit 7 set for IN
  std::uint16_t maxPacket = 0;
  bool bulk = false;
  bool in() const { return (address & 0x80) != 0; }
};

// The endpoints of the first interface of a configuration descriptor. The
// descriptors are walked by their bLength within wTotalLength (and the bytes
// given); a descriptor that would run past that end, or has a bLength below
// 2, ends the walk.
std::vector<Endpoint> FirstInterfaceEndpoints(std::span<const std::uint8_t> configuration);

enum class ClaimKind { kIn, kOut, kUsers };

// The claim name of an endpoint (or of the adapter's users, DriverX only;
// none in WinUSB mode). mode: 1 DriverX, 2 WinUSB. A serial given, also an
// empty one, is part of the name.
std::optional<std::string> ClaimName(std::int32_t mode, ClaimKind kind, std::uint16_t vendor,
                                     std::uint16_t product,
                                     std::optional<std::string_view> serial, std::int32_t n);

}  // namespace usbaccess::usb
