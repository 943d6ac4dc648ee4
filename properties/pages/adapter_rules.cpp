/*
 * Holds the decisions behind the adapter pages apart from any window code: adapter records become
 * list texts, typed text becomes checked numbers, and choices of rate, profile or address change a
 * lite parameter block. The functions keep no state; the lite ones edit the block the caller
 * passes in. Rate and profile choices take a detour: the block is copied into a scratch bus
 * record, the bus page rules work on that, and the resulting timing is copied back. Whether the
 * block may be saved then hangs on the baud index derived in that last step.
 */
#include "properties/pages/adapter_rules.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "adapterclients/classic_adapter_api.h"
#include "base/bus_timing.h"
#include "base/byte_order.h"
#include "base/host_address.h"
#include "properties/pages/bus_page_rules.h"
#include "properties/records/set_init_data.h"
#include "properties/resources/resource_ids.h"

namespace props {

namespace ac = adapterclients;

namespace {

constexpr std::size_t kAddressTextChars = 16;
constexpr std::size_t kMacTextChars = 18;
constexpr std::size_t kNameChars = 19;
constexpr std::size_t kSerialChars = 10;
constexpr std::uint8_t kLastModel = 9;
constexpr std::uint32_t kTtrShift = 8;
constexpr std::uint32_t kTtrAddressOffset = 8;
// Bounds both the port and the DHCP timeout, since each ends up in 16 bits.
constexpr std::uint32_t kMaxPortValue = 65535;
constexpr std::size_t kHalfBlock = 16;
constexpr std::uint32_t kOmittedLiteRate = 45450;
constexpr std::uint8_t kFallbackHighest = 31;

// Percentages of the PRO list's columns.
constexpr int kProColumnPercent[kProColumns] = {20, 30, 15, 20, 15};
constexpr int kPercent = 100;

struct ErrorText {
  int code;
  std::uint32_t id;
};
constexpr ErrorText kErrorTexts[] = {
    {ac::pro::kErrFlashing, 384},     {ac::pro::kErrBusy, 383},         {ac::pro::kErrTimeOver, 382},
    {ac::pro::kErrWrongPassword, 381}, {ac::pro::kErrWrongLength, 380}, {ac::pro::kErrWrongSerial, 379},
    {248, 378},                       {249, 377},                       {250, 376},
    {ac::pro::kErrUnknownAnswer, 373}, {ac::pro::kErrTimeout, 374},      {ac::pro::kErrNotInitialised, 375},
};

// The lite adapter's baud codes that this DLL knows, by code.
constexpr std::int32_t kLiteBaudIndexes[] = {0, 1, 2, 3, 4, -1, -1, 6, 7, 8, 9};

// The position in this table is the list entry's index, so reordering it changes which profile an
// entry selects and which text id belongs to it.
constexpr std::uint32_t kLiteProfiles[kLiteProfileEntries] = {bus::kProfilePpi, bus::kProfileMpi,
                                                               bus::kProfileDp, bus::kProfileStandard,
                                                               bus::kProfileUniversal, bus::kProfileUserDefined};

// A scratch bus record that carries the lite parameters through the bus
// page rules, which own the defaults and the MPI token rotation rule.
std::vector<std::uint8_t> ScratchOf(const ac::classic::ZVAdapterParas& p) {
  // The vector starts zeroed and only profile, rate and the two addresses are taken from the
  // block. Its old timing is not carried over, so the timing copied back comes from the scratch
  // record alone.
  std::vector<std::uint8_t> bytes(wire::kBusSize);
  auto& r = *reinterpret_cast<wire::SetInitData*>(bytes.data());
  r.bus.head.size = wire::kBusSize;
  r.bus.MultiMasterNetwork = 1;
  r.bus.L4_Force_Dpt = 1;
  r.bus.head.ORPLEX_TYPE = wire::kTypeZV;
  r.bus.head.cpType = LiteCpType(p.busProfile);
  r.bus.Busparam = p.busProfile;
  r.bus.bitRate = p.bitRate;
  r.bus.HIGHEST_ADR = p.hsa;
  r.bus.TS_ADR = p.fdlAddress;
  return bytes;
}

// Copies rate, profile and timing back but leaves the highest and own address of the block as they
// were. The baud index is not a field of the scratch record; it is worked out again from the new
// rate and profile, so it can't lag behind them.
void TakeTiming(ac::classic::ZVAdapterParas& p, const wire::BusLayout& s) {
  p.bitRate = s.bitRate;
  p.busProfile = static_cast<std::uint8_t>(s.Busparam);
  p.busBlock.baudIndex =
      static_cast<std::uint8_t>(bus::RateToBaudIndex(static_cast<std::int32_t>(s.bitRate), static_cast<std::int32_t>(s.Busparam)));
  p.busBlock.tslot = s.Tslot;
  p.busBlock.maxTsdr = s.MaxTsdr;
  p.busBlock.minTsdr = s.MinTsdr;
  p.busBlock.tset = s.Tset;
  p.busBlock.tqui = s.Tqui;
  p.busBlock.gapFactor = s.tgap;
  p.busBlock.retryLimit = s.Retries;
  p.busBlock.ttr = s.TTR;
}

}  // namespace

std::string MacText(const std::uint8_t* mac) {
  // Six pairs of hex digits and five dashes make 17 characters, plus the terminator.
  char text[kMacTextChars];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

// Stops at the first zero byte or at the smaller of the two limits, so a field filled to its last
// byte needs no terminator.
std::string FieldText(const char* field, std::size_t size, std::size_t maxChars) {
  const std::size_t limit = size < maxChars ? size : maxChars;
  std::size_t n = 0;
  while (n < limit && field[n] != '\0') ++n;
  return std::string(field, n);
}

// Types 0 to 9 map to consecutive text ids; 0 stands for "no text", and the search row then leaves
// its last column empty.
std::uint32_t ProDeviceTypeTextId(std::uint8_t deviceType) {
  return deviceType <= kLastModel ? IDS_DEVICE_TYPE_FIRST + deviceType : 0;
}

ProListRow ProSearchRow(const ac::pro::ProAdapterRecord& record, std::string (*typeText)(std::uint32_t id)) {
  ProListRow row;
  row.columns[0] = MacText(record.mac);
  row.columns[1] = FieldText(record.deviceName, sizeof record.deviceName, kNameChars);
  row.columns[2] = FieldText(record.serialNumber, sizeof record.serialNumber, kSerialChars);
  row.columns[3] = base::DottedAddressText(record.ipAddress);
  const std::uint32_t id = ProDeviceTypeTextId(record.deviceType);
  if (id != 0 && typeText != nullptr) row.columns[4] = typeText(id);
  return row;
}

LiteListRow LiteSearchRow(const ac::classic::ClassicAdapterRecord& record) {
  LiteListRow row;
  row.columns[0] = MacText(record.mac);
  row.columns[1] = FieldText(record.deviceType, sizeof record.deviceType, sizeof record.deviceType);
  std::uint32_t wire = 0;
  // Copied bytewise, so the serial number needs no particular alignment inside the record.
  std::memcpy(&wire, record.serialNumber, sizeof wire);
  char serial[kAddressTextChars];
  // Printed as signed: a converted value of 0x80000000 or above shows with a minus sign.
  std::snprintf(serial, sizeof serial, "%d", static_cast<int>(ac::ClassicAdapter_htonl(wire)));
  row.columns[2] = serial;
  row.columns[3] = base::DottedAddressText(record.ipAddress);
  return row;
}

std::array<int, kProColumns> ProColumnWidths(int usable) {
  std::array<int, kProColumns> widths{};
  // Multiplying before dividing keeps the precision, but each width still rounds down. A usable
  // width of 333 gives 66, 99, 49, 66 and 49, together 329, so 4 units stay unused.
  for (int i = 0; i < kProColumns; ++i) widths[i] = usable * kProColumnPercent[i] / kPercent;
  return widths;
}

int LiteColumnWidth(int usable) { return usable / kLiteColumns; }

bool ProPropertiesEnabled(std::uint8_t deviceType) { return deviceType != ac::pro::kDeviceRouter; }

bool ProTypeConfigurable(std::uint8_t deviceType) {
  return deviceType == 0 || deviceType == ac::pro::kDeviceWlan || deviceType == ac::pro::kDevicePro2 ||
         deviceType == ac::pro::kDeviceSwitch || deviceType == ac::pro::kDeviceProCompact;
}

// Anything but a plain decimal number up to 65535 yields the default port: empty text, a sign, a
// blank or "70000". "0" passes and gives port 0.
std::uint16_t ProPortFromText(const char* text) {
  if (text == nullptr || *text == '\0') return kDefaultProPort;
  std::uint32_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return kDefaultProPort;
    value = value * 10 + static_cast<std::uint32_t>(*c - '0');
    // Checked after every digit, so the value is at most 65535 before the next multiplication and
    // can't overflow however long the text is.
    if (value > kMaxPortValue) return kDefaultProPort;
  }
  return static_cast<std::uint16_t>(value);
}

std::uint32_t ProAdapterErrorTextId(int code) {
  for (const ErrorText& e : kErrorTexts) {
    if (e.code == code) return e.id;
  }
  return 0;
}

// Falls back to the code in hex when the table has no entry or no loader is given: 248 without a
// loader reads "Error 0x000000F8". Text too long for the buffer is cut and still terminated.
void ProAdapterErrorText(int code, char* buffer, std::size_t length, std::string (*loadText)(std::uint32_t id)) {
  if (buffer == nullptr || length == 0) return;
  const std::uint32_t id = ProAdapterErrorTextId(code);
  if (id != 0 && loadText != nullptr) {
    const std::string text = loadText(id);
    std::snprintf(buffer, length, "%s", text.c_str());
  } else {
    std::snprintf(buffer, length, "Error 0x%08X", static_cast<unsigned>(code));
  }
}

// Writes the result only on success; on false the caller's value is untouched. Zero is accepted.
bool DhcpTimeoutFromText(const char* text, std::uint16_t& seconds) {
  if (text == nullptr || *text == '\0') return false;
  std::uint32_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(*c - '0');
    if (value > kMaxPortValue) return false;
  }
  seconds = static_cast<std::uint16_t>(value);
  return true;
}

// Fills the first two "%u" in order, so "%u - %u" becomes "0 - 65535". The text is searched rather
// than used as a format string, so other percent signs pass through and a missing placeholder
// merely ends the filling.
std::string DhcpTimeoutRangeText(const std::string& rangeText) {
  const std::string bounds[] = {"0", std::to_string(kMaxPortValue)};
  constexpr char kPlaceholder[] = "%u";
  std::string out;
  std::size_t from = 0;
  for (const std::string& bound : bounds) {
    const std::size_t at = rangeText.find(kPlaceholder, from);
    if (at == std::string::npos) break;
    out += rangeText.substr(from, at - from) + bound;
    from = at + sizeof kPlaceholder - 1;
  }
  return out + rangeText.substr(from);
}

// Codes 5 and 6 and those from 11 up have no index and give -1; after the gap the index is one
// less than the code, so 7 gives 6.
std::int32_t ClassicAdapterBaudCodeToIndex(std::uint32_t code) {
  constexpr std::size_t kCodes = sizeof kLiteBaudIndexes / sizeof kLiteBaudIndexes[0];
  return code < kCodes ? kLiteBaudIndexes[code] : -1;
}

// Each 16-byte half ends at its own zero byte, so padding in the first half doesn't hide the
// second.
std::string TwoHalvesText(const std::uint8_t* block32) {
  const char* text = reinterpret_cast<const char*>(block32);
  return FieldText(text, kHalfBlock, kHalfBlock) + FieldText(text + kHalfBlock, kHalfBlock, kHalfBlock);
}

std::uint8_t LiteOwnAddress(const char* text, std::uint8_t old, std::uint8_t highest, bool& putBack) {
  // The fallback must itself fit: an old address above the current highest is replaced by 0. Empty
  // text returns it without setting putBack; bad text returns it with putBack set.
  const std::uint8_t kept = old <= highest ? old : static_cast<std::uint8_t>(0);
  putBack = false;
  if (text == nullptr || *text == '\0') return kept;
  std::uint32_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    // Testing the value before adding a digit stops long input early and rules out overflow. With
    // highest 31, "126" only fails after the loop, while "1260" fails here at its last digit.
    if (*c < '0' || *c > '9' || value > highest) {
      putBack = true;
      return kept;
    }
    value = value * 10 + static_cast<std::uint32_t>(*c - '0');
  }
  if (value > highest) {
    putBack = true;
    return kept;
  }
  return static_cast<std::uint8_t>(value);
}

// The address is stored twice, in the block and in its bus part; changing it here keeps both
// equal.
void SetLiteOwnAddress(ac::classic::ZVAdapterParas& p, std::uint8_t address) {
  p.fdlAddress = address;
  p.busBlock.ownAddress = address;
}

bool LiteChooseHighest(ac::classic::ZVAdapterParas& p, int index) {
  const bool chosen = index >= 0 && index < kHighestAddressEntries;
  const std::uint8_t highest = chosen ? HighestAddressOfSelection(index) : kFallbackHighest;
  p.hsa = highest;
  p.busBlock.hsa = highest;
  if (chosen && p.busProfile == bus::kProfileMpi) {
    // For MPI the token rotation time follows the highest address: 31 gives (31 + 8) * 256 = 9984.
    // An index outside the list sets 31 as highest but leaves this time alone.
    p.busBlock.ttr = (static_cast<std::uint32_t>(highest) + kTtrAddressOffset) << kTtrShift;
  }
  if (p.fdlAddress <= highest) return false;
  // An own address above the new highest is reset to 0, and true tells the caller that it changed.
  SetLiteOwnAddress(p, 0);
  return true;
}

void LiteChooseRate(ac::classic::ZVAdapterParas& p, std::uint32_t rate) {
  std::vector<std::uint8_t> bytes = ScratchOf(p);
  auto& scratch = *reinterpret_cast<wire::SetInitData*>(bytes.data());
  ChooseRate(scratch, rate);
  TakeTiming(p, scratch.bus);
}

std::uint32_t LiteChooseProfile(ac::classic::ZVAdapterParas& p, std::uint32_t profile) {
  std::vector<std::uint8_t> bytes = ScratchOf(p);
  auto& scratch = *reinterpret_cast<wire::SetInitData*>(bytes.data());
  // The scratch record was typed for the old profile, so the type is set for the new one before
  // the bus rules run.
  scratch.bus.head.cpType = LiteCpType(profile);
  const std::uint32_t rate = ChooseProfile(scratch, profile);
  TakeTiming(p, scratch.bus);
  return rate;
}

std::uint32_t LiteCpType(std::uint32_t profile) {
  if (profile == bus::kProfileMpi) return wire::kCpMPI;
  if (profile == bus::kProfilePpi) return wire::kCpPPI;
  return wire::kCpL2;
}

bool LiteSaveAllowed(const ac::classic::ZVAdapterParas& p) { return p.busBlock.baudIndex != kUnknownBaudIndex; }

std::size_t LiteRates(std::uint32_t profile, LiteRate* out, std::size_t capacity) {
  std::size_t n = 0;
  for (const RateEntry& e : RateList(profile)) {
    // Returns how many entries were written, not how many exist; those beyond the capacity are
    // dropped silently.
    if (e.rate == kOmittedLiteRate || n >= capacity) continue;
    out[n++] = LiteRate{e.rate, e.textId};
  }
  return n;
}

std::uint32_t LiteProfileOfEntry(int index) {
  // An index outside the list counts as user-defined, so the -1 that LiteProfileEntry gives for an
  // unknown profile leads back to that profile.
  return index >= 0 && index < kLiteProfileEntries ? kLiteProfiles[index] : bus::kProfileUserDefined;
}

std::uint32_t LiteProfileTextId(int index) { return IDS_PROFILE_FIRST + static_cast<std::uint32_t>(index); }

int LiteProfileEntry(std::uint32_t profile) {
  for (int i = 0; i < kLiteProfileEntries; ++i) {
    if (kLiteProfiles[i] == profile) return i;
  }
  return -1;
}

}  // namespace props
