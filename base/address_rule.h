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

}  // namespace base
