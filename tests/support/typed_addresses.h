// The typed address texts that every window taking an address must treat
// alike, with what each field takes of them: a host address field (the
// configuration program's entry dialogs and panels, the properties DLL's
// station and soft PLC addresses) and a field holding the four bytes of an
// adapter's address (the adapter dialogs of both programs). The rule's own
// tests, the configuration program's dialog tests and the property dialogs'
// tests under wine share it.
#pragma once

#include "base/address_rule.h"

namespace testkit {

struct TypedAddress {
  const char* text;
  // A host address field: taken (hostStored is what the record gets) or
  // refused; what the refusal says, in a word.
  bool hostTaken;
  const char* hostStored;
  const char* hostFault;
  // An adapter address field: taken (ipStored is the address written) or
  // refused.
  bool ipTaken;
  const char* ipStored;
};

inline constexpr TypedAddress kTypedAddresses[] = {
    {"10.1", false, "", "not an address", false, ""},
    {"167772161", false, "", "not an address", false, ""},
    {"0x0A000001", false, "", "another form", false, ""},
    {"192.168.001.010", true, "192.168.1.10", "", true, "192.168.1.10"},
    {" 10.0.0.1 ", true, "10.0.0.1", "", true, "10.0.0.1"},
    {"10.0.0.300", false, "", "not an address", false, ""},
    {"::1", false, "", "not an address", false, ""},
    {"a..b", false, "", "empty label", false, ""},
    {"plc.123", false, "", "digits-only last label", false, ""},
    {"plc_1", true, "plc_1", "", false, ""},
    {"10.0.0.1", true, "10.0.0.1", "", true, "10.0.0.1"},
    // A host field left empty is this computer; an adapter needs an address.
    {"", true, "", "", false, ""},
};

// The IP settings typed into an adapter's own address, mask and gateway
// fields (the lite and PRO properties dialogs, the configuration program's
// classic and PRO parameter dialogs), each text well formed: taken, or
// refused over one field for a fault of the adapter rule
// (base::CheckAdapterIpSettings). The address alone goes into the address
// dialogs ("Change IP address", the program's classic address dialog),
// which know no mask and refuse only 0.0.0.0 and 255.255.255.255.
struct TypedAdapterSettings {
  const char* address;
  const char* mask;
  const char* gateway;
  // The field refused: "address", "mask" or "gateway"; "" when taken.
  const char* refusedField;
  base::AddressFault fault;
};

inline constexpr TypedAdapterSettings kTypedAdapterSettings[] = {
    // The subnet's own and broadcast addresses (the lite dialog sent them).
    {"192.168.7.0", "255.255.255.0", "0.0.0.0", "address", base::AddressFault::kNetworkAddress},
    {"192.168.7.255", "255.255.255.0", "0.0.0.0", "address", base::AddressFault::kSubnetBroadcast},
    {"10.255.255.255", "255.0.0.0", "0.0.0.0", "address", base::AddressFault::kSubnetBroadcast},
    {"10.0.0.0", "255.0.0.0", "10.0.0.1", "address", base::AddressFault::kNetworkAddress},
    {"192.168.7.7", "255.255.255.252", "0.0.0.0", "address", base::AddressFault::kSubnetBroadcast},
    // Well formed, no address of one device.
    {"0.0.0.0", "255.255.255.0", "0.0.0.0", "address", base::AddressFault::kUnspecifiedAddress},
    {"255.255.255.255", "255.255.255.0", "0.0.0.0", "address", base::AddressFault::kAllOnesAddress},
    {"0.0.0.0", "0.0.0.0", "0.0.0.0", "address", base::AddressFault::kUnspecifiedAddress},
    // Masks an adapter cannot work with.
    {"192.168.7.9", "255.255.0.255", "0.0.0.0", "mask", base::AddressFault::kMaskNotContiguous},
    {"192.168.7.9", "0.255.255.255", "0.0.0.0", "mask", base::AddressFault::kMaskNotContiguous},
    {"192.168.7.9", "255.255.255.253", "0.0.0.0", "mask", base::AddressFault::kMaskNotContiguous},
    {"192.168.7.9", "255.255.255.254", "0.0.0.0", "mask", base::AddressFault::kMaskLeavesNoHost},
    {"192.168.7.9", "255.255.255.255", "0.0.0.0", "mask", base::AddressFault::kMaskLeavesNoHost},
    // A gateway that is no station of the adapter's subnet.
    {"192.168.7.9", "255.255.255.0", "192.168.7.255", "gateway", base::AddressFault::kSubnetBroadcast},
    {"192.168.7.9", "255.255.255.0", "192.168.7.0", "gateway", base::AddressFault::kNetworkAddress},
    {"192.168.7.9", "255.255.255.0", "255.255.255.255", "gateway", base::AddressFault::kAllOnesAddress},
    // Taken: ordinary settings, no gateway, the edges of the rule.
    {"192.168.7.9", "255.255.255.0", "192.168.7.1", "", base::AddressFault::kNone},
    {"192.168.7.9", "255.255.255.0", "0.0.0.0", "", base::AddressFault::kNone},
    {"10.255.255.254", "255.0.0.0", "10.0.0.1", "", base::AddressFault::kNone},
    {"0.0.0.1", "255.0.0.0", "0.0.0.0", "", base::AddressFault::kNone},
    {"0.0.0.1", "0.0.0.0", "0.0.0.0", "", base::AddressFault::kNone},
    {"255.255.255.254", "0.0.0.0", "0.0.0.0", "", base::AddressFault::kNone},
    {"192.168.7.5", "255.255.255.252", "192.168.7.6", "", base::AddressFault::kNone},
    {"172.16.0.1", "255.240.0.0", "172.31.255.254", "", base::AddressFault::kNone},
};

}  // namespace testkit
