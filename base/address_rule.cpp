#include "base/address_rule.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/byte_order.h"
#include "base/host_address.h"
#include "base/text_chars.h"

namespace base {
namespace {

constexpr std::uint32_t kIpPartMax = 255;
// A text of only these is a dotted address, never a name.
constexpr const char* kDottedChars = "0123456789.";
constexpr std::size_t kLabelMax = 63;
constexpr std::size_t kNameMax = 253;

std::string Trimmed(const std::string& text) {
  std::size_t first = 0, end = text.size();
  while (first < end && IsBlank(text[first])) ++first;
  while (end > first && IsBlank(text[end - 1])) --end;
  return text.substr(first, end - first);
}

// Four decimal numbers from 0 to 255 joined by dots, nothing else; the
// address with part k in byte k.
bool ReadFourParts(const std::string& text, std::uint8_t (&bytes)[4]) {
  std::size_t pos = 0;
  for (int k = 0; k < 4; ++k) {
    if (k > 0 && (pos >= text.size() || text[pos++] != '.')) return false;
    const std::size_t start = pos;
    std::uint32_t value = 0;
    while (pos < text.size() && IsDigit(text[pos])) {
      value = value * 10 + static_cast<std::uint32_t>(text[pos] - '0');
      if (value > kIpPartMax) return false;
      ++pos;
    }
    if (pos == start) return false;
    bytes[k] = static_cast<std::uint8_t>(value);
  }
  return pos == text.size();
}

// Labels of letters, digits, hyphens and underscores (1 to 63 characters,
// no hyphen first or last) joined by dots, at most 253 characters, one
// closing dot allowed (a fully qualified name); the last label is not all
// digits, so that a mistyped dotted address is no name. The first fault
// found, a character no name holds before any other.
AddressFault HostNameFault(const std::string& text) {
  std::string name = text;
  if (!name.empty() && name.back() == '.') name.pop_back();
  for (char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!IsDigit(c) && !letter && c != '-' && c != '_' && c != '.') return AddressFault::kNotAnAddress;
  }
  if (name.empty()) return AddressFault::kNotAnAddress;
  std::size_t start = 0;
  bool lastAllDigits = true;
  for (;;) {
    const std::size_t end = std::min(name.find('.', start), name.size());
    const std::size_t length = end - start;
    if (length == 0) return AddressFault::kEmptyLabel;
    if (length > kLabelMax) return AddressFault::kNameTooLong;
    if (name[start] == '-' || name[end - 1] == '-') return AddressFault::kHyphenAtLabelEdge;
    lastAllDigits = std::all_of(name.begin() + static_cast<std::ptrdiff_t>(start),
                                name.begin() + static_cast<std::ptrdiff_t>(end), IsDigit);
    if (end == name.size()) break;
    start = end + 1;
  }
  if (name.size() > kNameMax) return AddressFault::kNameTooLong;
  return lastAllDigits ? AddressFault::kDigitsOnlyLastLabel : AddressFault::kNone;
}

// An address in network order as one number, its first byte highest.
std::uint32_t HostOrder(std::uint32_t networkOrder) {
  std::uint8_t bytes[4];
  std::memcpy(bytes, &networkOrder, sizeof bytes);
  return bytes::LoadBE32(bytes);
}

constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;
// The widest mask that leaves a usable host part: two host bits.
constexpr std::uint32_t kWidestMask = 0xFFFFFFFCu;

// The fault of an address as a station of the subnet `mask` (host order).
AddressFault StationFault(std::uint32_t address, std::uint32_t mask) {
  if (address == 0) return AddressFault::kUnspecifiedAddress;
  if (address == kAllOnes) return AddressFault::kAllOnesAddress;
  const std::uint32_t hostBits = ~mask;
  const std::uint32_t host = address & hostBits;
  if (host == 0) return AddressFault::kNetworkAddress;
  if (host == hostBits) return AddressFault::kSubnetBroadcast;
  return AddressFault::kNone;
}

}  // namespace

AddressFault CheckHostAddress(const std::string& text, std::string& stored) {
  std::string trimmed = Trimmed(text);
  if (trimmed.empty()) {
    stored.clear();
    return AddressFault::kNone;
  }
  if (trimmed.find_first_not_of(kDottedChars) == std::string::npos) {
    // Stored without leading zeros: the library would read "010" as octal 8.
    std::uint8_t bytes[4] = {};
    if (!ReadFourParts(trimmed, bytes)) return AddressFault::kNotAnAddress;
    std::uint32_t networkOrder = 0;
    std::memcpy(&networkOrder, bytes, sizeof networkOrder);
    stored = DottedAddressText(networkOrder);
    return AddressFault::kNone;
  }
  const AddressFault fault = HostNameFault(trimmed);
  // A name the library reads as an address is never looked up.
  std::uint32_t dotted = 0;
  if (ReadDottedAddress(trimmed.c_str(), &dotted)) return AddressFault::kOtherAddressForm;
  if (fault != AddressFault::kNone) return fault;
  stored = std::move(trimmed);
  return AddressFault::kNone;
}

bool NormalizeHostAddress(const std::string& text, std::string& stored) {
  return CheckHostAddress(text, stored) == AddressFault::kNone;
}

AddressFault CheckIpAddress(const std::string& text, std::uint32_t& networkOrder) {
  std::uint8_t bytes[4] = {};
  if (!ReadFourParts(Trimmed(text), bytes)) return AddressFault::kNotAnIpAddress;
  std::memcpy(&networkOrder, bytes, sizeof networkOrder);
  return AddressFault::kNone;
}

AddressFault CheckAdapterAddress(std::uint32_t networkOrder) {
  if (networkOrder == 0) return AddressFault::kUnspecifiedAddress;
  if (networkOrder == kAllOnes) return AddressFault::kAllOnesAddress;
  return AddressFault::kNone;
}

AdapterIpFault CheckAdapterIpSettings(const AdapterIpSettings& settings) {
  const std::uint32_t address = HostOrder(settings.address);
  const std::uint32_t mask = HostOrder(settings.mask);
  const std::uint32_t gateway = HostOrder(settings.gateway);
  AdapterIpFault fault;
  fault.fault = CheckAdapterAddress(settings.address);
  if (fault.fault != AddressFault::kNone) return fault;
  // Contiguous: the host bits are ones from the lowest bit up, so one more
  // carries into a single power of two.
  const std::uint32_t hostBits = ~mask;
  if ((hostBits & (hostBits + 1)) != 0) return {AdapterIpField::kMask, AddressFault::kMaskNotContiguous};
  if (mask > kWidestMask) return {AdapterIpField::kMask, AddressFault::kMaskLeavesNoHost};
  fault.fault = StationFault(address, mask);
  if (fault.fault != AddressFault::kNone) return fault;
  if (gateway == 0) return fault;
  return {AdapterIpField::kGateway, StationFault(gateway, mask)};
}

}  // namespace base
