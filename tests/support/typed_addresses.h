// The typed address texts that every window taking an address must treat
// alike, with what each field takes of them: a host address field (the
// configuration program's entry dialogs and panels, the properties DLL's
// station and soft PLC addresses) and a field holding the four bytes of an
// adapter's address (the adapter dialogs of both programs). The rule's own
// tests, the configuration program's dialog tests and the property dialogs'
// tests under wine share it.
#pragma once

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

}  // namespace testkit
