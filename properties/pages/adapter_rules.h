// The decisions of the adapter search and adapter properties dialogs that
// need no window: list columns from the records the adapters send, which
// records open, the PRO adapters' result texts, the address and port tests
// and the lite adapter's parameter changes. Portable, so that they are
// tested natively and fuzzed; the dialog procedures call them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "adapterclients/classic_adapter_protocol.h"
#include "adapterclients/pro_adapter_protocol.h"

namespace props {

// Search time-outs of the two families.
inline constexpr int kProSearchTimeoutMs = 10000;
inline constexpr int kLiteSearchTimeoutMs = 5000;

// The buffer the search dialogs fill on "Close + Get": a station entry, the
// address text at its start and the PRO adapter's name at kFoundNameOffset.
inline constexpr std::size_t kFoundStationSize = 136;
inline constexpr std::size_t kFoundNameOffset = 72;
inline constexpr std::size_t kFoundTextChars = 64;

// "%02X-...-%02X" of six bytes.
std::string MacText(const std::uint8_t* mac);
// The text of a field of `size` bytes from outside: up to its first zero,
// at most `maxChars` characters, whether or not the field is terminated.
std::string FieldText(const char* field, std::size_t size, std::size_t maxChars);

// ---- search lists ----

inline constexpr int kProColumns = 5;
inline constexpr int kLiteColumns = 4;

struct ProListRow {
  std::array<std::string, kProColumns> columns;  // MAC, name, serial, address, type
};
// The row of a PRO record; `typeText` gives the model name of a device
// type 0-9 (texts 600-609), the type column is empty for any other value.
ProListRow ProSearchRow(const adapterclients::pro::ProAdapterRecord& record,
                        std::string (*typeText)(std::uint32_t id));
// The text id of a PRO device type's model name, 0 for none.
std::uint32_t ProDeviceTypeTextId(std::uint8_t deviceType);

struct LiteListRow {
  std::array<std::string, kLiteColumns> columns;  // MAC, type, serial, address
};
LiteListRow LiteSearchRow(const adapterclients::classic::ClassicAdapterRecord& record);

// Column widths from the list's usable width r (client width + 1 - scroll
// bar width): PRO 20, 30, 15, 20, 15 per cent; lite four equal parts.
std::array<int, kProColumns> ProColumnWidths(int usable);
int LiteColumnWidth(int usable);

// "Properties..." on a PRO record: type 7 is listed but never opened; the
// types 0, 2, 3, 6 and 9 are configured here, any other one only through
// the adapter's web interface.
bool ProPropertiesEnabled(std::uint8_t deviceType);
bool ProTypeConfigurable(std::uint8_t deviceType);

// ---- PRO adapter properties ----

inline constexpr std::uint16_t kDefaultProPort = adapterclients::pro::kDefaultTcpPort;
// The port of a port text: its value when it is a whole decimal number
// below 65536, else 7777.
std::uint16_t ProPortFromText(const char* text);

// The text id of an adapter result code, 0 for a code without one (then
// "Error 0x%08X").
std::uint32_t ProAdapterErrorTextId(int code);
// The result's text into buffer (at most length characters with the
// terminator), `loadText` giving the library's texts.
void ProAdapterErrorText(int code, char* buffer, std::size_t length, std::string (*loadText)(std::uint32_t id));

// The DHCP time-out as the edit takes it: digits only, at most 65535.
bool DhcpTimeoutFromText(const char* text, std::uint16_t& seconds);
// The refusal of a time-out that is none: the range text (two "%u", text
// 395) with the bounds DhcpTimeoutFromText takes.
std::string DhcpTimeoutRangeText(const std::string& rangeText);

// ---- lite adapter properties ----

// The bus timing index of a lite adapter's baud code; -1 for a code this
// DLL does not know (the record then carries index 255).
std::int32_t ClassicAdapterBaudCodeToIndex(std::uint32_t code);
// The baud index a record holds after reading an unknown code: Save waits
// for a rate to be chosen.
inline constexpr std::uint8_t kUnknownBaudIndex = 0xFF;

// "<first 16 bytes><second 16 bytes>" of the information block or of a
// firmware file's 32-byte header, each half read within itself.
std::string TwoHalvesText(const std::uint8_t* block32);

// The own address after the edit changed to `text`: a whole number from 0
// to the highest address is taken; anything else keeps the old address, or
// 0 when the old one lies above the highest. `putBack` tells whether the
// edit must show the result (not for an empty edit, which is being typed).
std::uint8_t LiteOwnAddress(const char* text, std::uint8_t old, std::uint8_t highest, bool& putBack);

// Both copies of the own address and of the highest address.
void SetLiteOwnAddress(adapterclients::classic::ZVAdapterParas& p, std::uint8_t address);
// The highest address of list entry `index` (-1 none: 31, TTR untouched);
// with the MPI profile the TTR follows it. True when the own address lay
// above it and became 0.
bool LiteChooseHighest(adapterclients::classic::ZVAdapterParas& p, int index);
// A rate chosen: rate, baud index and the defaults' timing of the profile.
void LiteChooseRate(adapterclients::classic::ZVAdapterParas& p, std::uint32_t rate);
// A profile chosen: the rate stays when the profile offers it, else 1.5
// Mbit/s; then as for a rate. Answers the rate.
std::uint32_t LiteChooseProfile(adapterclients::classic::ZVAdapterParas& p, std::uint32_t profile);
// The CP type of the scratch records: MPI, PPI, else PROFIBUS.
std::uint32_t LiteCpType(std::uint32_t profile);
// Save sends the record only with a known baud index.
bool LiteSaveAllowed(const adapterclients::classic::ZVAdapterParas& p);

// The rates of the lite rate list for a profile (45450 never), with their
// text ids.
struct LiteRate {
  std::uint32_t rate;
  std::uint32_t textId;
};
std::size_t LiteRates(std::uint32_t profile, LiteRate* out, std::size_t capacity);
// The profile list: PPI (5) first, then MPI, DP, Standard, Universal, User
// defined (0-4).
inline constexpr int kLiteProfileEntries = 6;
std::uint32_t LiteProfileOfEntry(int index);
std::uint32_t LiteProfileTextId(int index);
int LiteProfileEntry(std::uint32_t profile);  // -1 for none

}  // namespace props
