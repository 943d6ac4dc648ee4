// Descriptors and device paths as the adapter or the system hands them over:
// whatever the bytes, the readings stay inside them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "usbaccess/usb_descriptors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)usbaccess::usb::FirstInterfaceEndpoints(bytes);
  (void)usbaccess::usb::SerialFromStringDescriptor(bytes);
  (void)usbaccess::usb::IdsFromPath(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
