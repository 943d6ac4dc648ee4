/*
 * Turns the raw bytes of adapter records into list texts, and settles which adapters are listed or
 * parametrised and which address and port to use. The row functions build their columns from small
 * formatters for MAC and text fields, and the PRO row takes its type key from ProDeviceTypeKey.
 * Port 0 stands for "none" both in a record and in a typed address, and a default takes its place.
 * Nothing is kept between calls.
 */
#include "config/model/adapter_rows.h"

#include <cstdio>
#include <cstring>

#include "base/host_address.h"
#include "config/model/classic_adapter_info.h"
#include "config/model/text_parsers.h"

namespace config {
namespace {

constexpr std::uint16_t kNoPort = 0;

// A fixed-size record field up to its first NUL, never past its end.
std::string FieldText(const char* field, std::size_t size, std::size_t maximum = SIZE_MAX) {
  // The size test comes before the byte is read, so a field filled to its end without a NUL is not
  // overrun.
  std::size_t n = 0;
  while (n < size && n < maximum && field[n] != '\0') ++n;
  return std::string(field, n);
}

// Taking the array by reference keeps its size: 3 x 6 = 18 bytes hold 17 characters and the NUL.
std::string MacText(const std::uint8_t (&mac)[6]) {
  char text[3 * sizeof mac];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2],
                mac[3], mac[4], mac[5]);
  return text;
}

}  // namespace

std::array<std::string, kProColumnCount> ProRowTexts(const adapterclients::pro::ProAdapterRecord& record) {
  // The order is the column order; the address must stay at index 3, which kAddressColumn names
  // for both row functions.
  return {MacText(record.mac),
          FieldText(record.deviceName, sizeof record.deviceName),
          FieldText(record.serialNumber, sizeof record.serialNumber),
          base::DottedAddressText(record.ipAddress),
          ProDeviceTypeKey(record.deviceType)};
}

std::array<std::string, kClassicColumnCount> ClassicRowTexts(
    const adapterclients::classic::ClassicAdapterRecord& record) {
  // The serial number is stored high byte first: 00 01 E2 40 is 123456. The casts come before the
  // shifts because a byte of 0x80 or more, shifted by 24 as an int, would reach the sign bit.
  const std::uint32_t serial =
      (static_cast<std::uint32_t>(record.serialNumber[0]) << 24) |
      (static_cast<std::uint32_t>(record.serialNumber[1]) << 16) |
      (static_cast<std::uint32_t>(record.serialNumber[2]) << 8) | record.serialNumber[3];
  char serialText[16];
  // Printed as signed, so FF FF FF FF shows as -1; the longest text, "-2147483648", fits with its
  // NUL.
  std::snprintf(serialText, sizeof serialText, "%d", static_cast<std::int32_t>(serial));
  return {MacText(record.mac),
          FieldText(record.deviceType, sizeof record.deviceType, kTypeTextMax),
          serialText,
          base::DottedAddressText(record.ipAddress)};
}

const char* ProDeviceTypeKey(std::uint8_t deviceType) {
  switch (deviceType) {
    case adapterclients::pro::kDeviceUsb: return "zvpro_devtype_usb";
    case adapterclients::pro::kDeviceWlan: return "zvpro_devtype_wlan";
    case adapterclients::pro::kDevicePro2: return "zvpro_devtype_pro2";
    case adapterclients::pro::kDeviceUsb2: return "zvpro_devtype_usb2";
    case adapterclients::pro::kDeviceSlot: return "zvpro_devtype_slot";
    case adapterclients::pro::kDeviceSwitch: return "zvpro_devtype_switch";
    case adapterclients::pro::kDeviceRouter: return "zvpro_devtype_router";
    case adapterclients::pro::kDeviceUsbCompact: return "zvpro_devtype_usb_comp";
    case adapterclients::pro::kDeviceProCompact: return "zvpro_devtype_pro_comp";
    // Type 0 and unknown types share this label, but IsProParametrisable accepts just type 0 of
    // them.
    default: return "zvpro_devtype_pro";
  }
}

bool IsProParametrisable(std::uint8_t deviceType) {
  constexpr std::uint8_t kDevicePro = 0;
  return deviceType == kDevicePro || deviceType == adapterclients::pro::kDeviceWlan ||
         deviceType == adapterclients::pro::kDevicePro2 || deviceType == adapterclients::pro::kDeviceSwitch ||
         deviceType == adapterclients::pro::kDeviceProCompact;
}

std::uint16_t ProRecordPort(const adapterclients::pro::ProAdapterRecord& record) {
  // High byte first: 0x10 0x00 is port 4096.
  const auto port = static_cast<std::uint16_t>((record.tcpPort[0] << 8) | record.tcpPort[1]);
  return port != kNoPort ? port : adapterclients::pro::kDefaultTcpPort;
}

bool ClassicKindListed(const adapterclients::classic::ClassicAdapterRecord& record, bool allowZV,
                       bool allowZV50) {
  switch (ClassicKindOfType(record.deviceType, sizeof record.deviceType)) {
    case ClassicKind::FirstGeneration: return allowZV;
    case ClassicKind::Variant50: return allowZV50;
    default: return false;
  }
}

bool ParseTypedAddress(const std::string& text, std::uint16_t defaultPort,
                       std::uint32_t& address, std::uint16_t& port) {
  std::uint8_t bytes[4] = {0, 0, 0, 0};
  std::uint16_t typedPort = kNoPort;
  // On failure address and port keep what the caller had in them.
  if (!ParseIpAndPort(text, bytes, typedPort)) return false;
  std::memcpy(&address, bytes, sizeof address);
  port = typedPort != kNoPort ? typedPort : defaultPort;
  return true;
}

}  // namespace config
