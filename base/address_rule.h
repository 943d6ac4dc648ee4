// The one rule for an address a user types, in every window of the package
// that takes one: the configuration program's address fields and panels and
// the properties DLL's station, soft PLC and adapter dialogs. It says which
// texts are taken, what is stored for them, and what is wrong with a text
// that is refused, so that every window refuses with the same words.
#pragma once

#include <cstdint>
#include <string>

namespace base {

// What is wrong with a refused address text.
enum class AddressFault {
  kNone,
  // Neither four numbers from 0 to 255 joined by dots nor a host name:
  // digits and dots that are no such address ("10.0.0.300", "10.1",
  // "167772161"), characters no name holds ("::1", "plc 1").
  kNotAnAddress,
  // A form the communication library would read as another address
  // ("0x0A000001" is 10.0.0.1 there).
  kOtherAddressForm,
  // A host name with an empty part between its dots ("a..b", ".plc").
  kEmptyLabel,
  // A host name whose last part is digits only ("plc.123"): a mistyped
  // dotted address, never looked up as a name.
  kDigitsOnlyLastLabel,
  // A part of a host name beginning or ending with a hyphen ("-plc").
  kHyphenAtLabelEdge,
  // A host name of more than 253 characters or with a part of more than 63.
  kNameTooLong,
  // A field for a numeric address (an adapter's own address, mask or
  // gateway) holding a host name, an empty text or anything but four
  // numbers from 0 to 255 joined by dots.
  kNotAnIpAddress,
  // The faults of an adapter's own IP settings (CheckAdapterAddress,
  // CheckAdapterIpSettings), each of a well-formed address:
  // 0.0.0.0, which stands for no address.
  kUnspecifiedAddress,
  // 255.255.255.255, the broadcast address of every network.
  kAllOnesAddress,
  // The host part (the bits outside the subnet mask) is 0: the subnet's
  // own address.
  kNetworkAddress,
  // Every bit of the host part is 1: the subnet's broadcast address.
  kSubnetBroadcast,
  // A subnet mask whose ones do not all come first ("255.255.0.255").
  kMaskNotContiguous,
  // A subnet mask of 31 or 32 ones, which leaves no host part that is
  // neither all zeros nor all ones.
  kMaskLeavesNoHost,
};

// A typed host address as it is to be stored for the communication library:
// without the blanks around it (a text of blanks only is empty, which the
// library takes as this computer). Four decimal numbers from 0 to 255 joined
// by dots are stored without leading zeros (the library would read "010" as
// octal 8); a host name (labels of letters, digits, hyphens and underscores,
// 1 to 63 characters, no hyphen first or last, joined by dots, at most 253
// characters, one closing dot allowed, the last label not all digits) is
// kept as typed. Any other text is refused with its fault and leaves stored
// untouched.
AddressFault CheckHostAddress(const std::string& text, std::string& stored);
// Whether CheckHostAddress takes the text; stored as it stores it.
bool NormalizeHostAddress(const std::string& text, std::string& stored);

// A typed address for a field that holds the four bytes of an address (an
// adapter's IP address, mask or gateway): the dotted form of
// CheckHostAddress, four decimal numbers from 0 to 255 with blanks around
// them; an empty text and a host name are refused (kNotAnIpAddress). The
// address in network byte order; untouched on a refusal.
AddressFault CheckIpAddress(const std::string& text, std::uint32_t& networkOrder);

// ---- an adapter's own IP settings ----
//
// An adapter given these settings must answer at its address and reach
// its gateway; the rule refuses what makes that impossible, and every
// window that writes an adapter's own address, mask or gateway applies it
// before anything is sent.

// An adapter's own address where no mask is given ("Change IP address"):
// neither 0.0.0.0 nor 255.255.255.255. Network order.
AddressFault CheckAdapterAddress(std::uint32_t networkOrder);

// The IP settings written into an adapter, in network order.
struct AdapterIpSettings {
  std::uint32_t address = 0;
  std::uint32_t mask = 0;
  std::uint32_t gateway = 0;
};
enum class AdapterIpField { kAddress, kMask, kGateway };
struct AdapterIpFault {
  AdapterIpField field = AdapterIpField::kAddress;
  AddressFault fault = AddressFault::kNone;
};

// The first fault of the settings, in this order:
// - the address is neither 0.0.0.0 nor 255.255.255.255;
// - the mask's ones come first without a gap: the adapter finds its subnet
//   as address AND mask and sends to a gateway whatever lies outside it, a
//   gap would put far hosts into its subnet and near ones behind the
//   gateway (and its address and broadcast are no longer where the host
//   part's edges are), so such a mask is refused;
// - the mask leaves a host part (at most 30 ones): with 31 or 32 every
//   address is the network's or the broadcast one (mask 0.0.0.0 is taken:
//   one subnet of every address);
// - the address's host part is neither all zeros nor all ones;
// - the gateway is 0.0.0.0 (none) or an address whose host part under the
//   adapter's mask is neither all zeros nor all ones (255.255.255.255
//   included), as a station of a subnet must be. Whether it lies in the
//   adapter's subnet is not judged: the adapter's firmware decides that.
AdapterIpFault CheckAdapterIpSettings(const AdapterIpSettings& settings);

}  // namespace base
