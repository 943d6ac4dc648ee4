// What the adapter search dialogs show of the records the adapter clients
// found: the list rows of both adapter generations, the classic kind filter
// and the address typed for an adapter in another subnet. Toolkit-free, so
// that tests and the fuzz target read adapter bytes without windows.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "adapterclients/classic_adapter_protocol.h"
#include "adapterclients/pro_adapter_protocol.h"

namespace config {

inline constexpr int kProColumnCount = 5;
inline constexpr int kClassicColumnCount = 4;
// The list column that holds the IP address in both dialogs.
inline constexpr int kAddressColumn = 3;
// The longest text a type column shows.
inline constexpr std::size_t kTypeTextMax = 31;

// Column texts of a PRO record: MAC, name, serial, address and the
// untranslated key of the device type (the dialog translates it).
std::array<std::string, kProColumnCount> ProRowTexts(const adapterclients::pro::ProAdapterRecord& record);
// Column texts of a classic record: MAC, type text, serial, address.
std::array<std::string, kClassicColumnCount> ClassicRowTexts(
    const adapterclients::classic::ClassicAdapterRecord& record);

// The translation key of a PRO device type byte.
const char* ProDeviceTypeKey(std::uint8_t deviceType);
// The device types the program parametrises; the others only through their
// own web interface.
bool IsProParametrisable(std::uint8_t deviceType);
// The record's TCP port in host order, the default port when the record
// carries none (0).
std::uint16_t ProRecordPort(const adapterclients::pro::ProAdapterRecord& record);

// Whether a classic adapter of this type text is listed: "ZV-" with
// allowZV, "ZV5" with allowZV50, never any other beginning.
bool ClassicKindListed(const adapterclients::classic::ClassicAdapterRecord& record, bool allowZV, bool allowZV50);

// A typed address "a.b.c.d" with an optional ":port"; a missing port or
// port 0 becomes defaultPort. The address in network order. An empty text
// is 0.0.0.0. False for anything else.
bool ParseTypedAddress(const std::string& text, std::uint16_t defaultPort,
                       std::uint32_t& address, std::uint16_t& port);

}  // namespace config
