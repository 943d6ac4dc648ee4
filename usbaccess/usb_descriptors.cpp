/*
 * Parses the adapter's device path and descriptors into plain values and builds claim names.
 * IdsFromPath and SerialFromStringDescriptor yield ids and serial text in the form ClaimName
 * takes, while FirstInterfaceEndpoints lists endpoints on its own. The functions share no state
 * and need no order of calls. Malformed input raises no error: it gives zero ids, empty or
 * shortened text, or a shorter list.
 */
#include "usbaccess/usb_descriptors.h"

#include <cctype>
#include <cstdio>

#include "base/byte_order.h"
#include "usbaccess/usb_device_access.h"

namespace usbaccess::usb {

namespace {

constexpr std::size_t kStringHead = 2;
constexpr std::size_t kConfigHead = 9;
constexpr std::size_t kMinDescriptor = 2;
constexpr std::uint8_t kTypeInterface = 4;
constexpr std::uint8_t kTypeEndpoint = 5;
constexpr std::size_t kEndpointSize = 7;
constexpr std::uint8_t kTransferMask = 3;
constexpr std::uint8_t kTransferBulk = 2;
constexpr int kHexDigitsMax = 4;

// The key must be lower case, as the text is. At most four digits are read, so the value fits 16
// bits: "vid_077e&pid_008a" gives 0x077E for "vid_", ending at the '&'.
std::uint16_t HexAfter(std::string_view lower, std::string_view key) {
  const std::size_t at = lower.find(key);
  if (at == std::string_view::npos) return 0;
  std::uint32_t v = 0;
  int digits = 0;
  for (std::size_t i = at + key.size(); i < lower.size() && digits < kHexDigitsMax; ++i, ++digits) {
    const char c = lower[i];
    if (c >= '0' && c <= '9') {
      v = v * 16 + static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v = v * 16 + static_cast<std::uint32_t>(c - 'a' + 10);
    } else {
      break;
    }
  }
  return static_cast<std::uint16_t>(v);
}

}  // namespace

UsbIds IdsFromPath(std::string_view path) {
  std::string lower(path);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return {HexAfter(lower, "vid_"), HexAfter(lower, "pid_")};
}

std::string SerialFromStringDescriptor(std::span<const std::uint8_t> descriptor) {
  if (descriptor.size() < kStringHead) return {};
  std::size_t end = descriptor[0];
  if (end > descriptor.size()) end = descriptor.size();
  std::string text;
  // A trailing odd byte is dropped: with bLength 5 only the character at offset 2 is read.
  for (std::size_t at = kStringHead; at + 2 <= end; at += 2) {
    const std::uint16_t ch = bytes::LoadLE16(descriptor.data() + at);
    if (ch == 0) break;
    text.push_back(ch < 0x80 ? static_cast<char>(ch) : '?');
  }
  return text;
}

std::vector<Endpoint> FirstInterfaceEndpoints(std::span<const std::uint8_t> configuration) {
  std::vector<Endpoint> out;
  if (configuration.size() < kConfigHead) return out;
  std::size_t end = bytes::LoadLE16(configuration.data() + 2);
  if (end > configuration.size()) end = configuration.size();
  bool inFirst = false;
  std::int32_t n = 0;
  for (std::size_t at = 0; at + kMinDescriptor <= end;) {
    const std::size_t length = configuration[at];
    // A zero length would leave the position unchanged and loop forever. The loop condition keeps
    // it below the end, so the subtraction can't wrap.
    if (length < kMinDescriptor || length > end - at) break;
    const std::uint8_t type = configuration[at + 1];
    // An alternate setting starts with an interface descriptor too, so it also ends the walk.
    if (type == kTypeInterface) {
      if (inFirst) break;  // the next interface: the first one's endpoints are all seen
      inFirst = true;
    } else if (type == kTypeEndpoint && inFirst && length >= kEndpointSize) {
      Endpoint e;
      // Non-bulk endpoints are counted too, so this isn't a position among the bulk ones.
      e.index = n++;
      e.address = configuration[at + 2];
      e.bulk = (configuration[at + 3] & kTransferMask) == kTransferBulk;
      e.maxPacket = bytes::LoadLE16(configuration.data() + at + 4);
      out.push_back(e);
    }
    at += length;
  }
  return out;
}

std::optional<std::string> ClaimName(std::int32_t mode, ClaimKind kind, std::uint16_t vendor,
                                     std::uint16_t product,
                                     std::optional<std::string_view> serial, std::int32_t n) {
  if (mode != eDV_DriverX && mode != eDV_WinUSB) return std::nullopt;
  if (mode == eDV_WinUSB && kind == ClaimKind::kUsers) return std::nullopt;
  char ids[16];
  std::snprintf(ids, sizeof ids, "%04X_%04X", static_cast<unsigned>(vendor),
                static_cast<unsigned>(product));
  std::string name;
  if (mode == eDV_DriverX) {
    name = ids;
    if (serial) name.append("_").append(*serial);
  } else if (serial) {
    name.assign(*serial);
  }
  if (kind == ClaimKind::kUsers) return name;
  const std::string ep = (kind == ClaimKind::kIn ? "EPIn" : "EPOut") + std::to_string(n);
  // An empty serial in WinUSB mode still leaves its separator: "_EPIn0", against "EPIn0" with no
  // serial. DriverX with serial 123 gives "077E_008A_123_EPIn0".
  if (!name.empty() || (mode == eDV_WinUSB && serial)) name.append("_");
  name.append(ep);
  return name;
}

}  // namespace usbaccess::usb
