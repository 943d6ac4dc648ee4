/*
 * Translates between stored flags, ports and addresses and the texts and ticks the panels show. No
 * function keeps state: a load goes through TsInetViewOf, and a store through TsInetStoredFlags,
 * which is handed the bit as loaded. Both, like the address cells, use IsOwnAddress, so they agree
 * on what counts as an address.
 */
#include "config/model/panel_rules.h"

#include <cstdio>
#include <limits>

#include "base/host_address.h"
#include "config/model/program_options.h"
#include "config/model/text_parsers.h"

namespace config {

bool ConnCpuFamilyOffered(const ProgramOptions* o) {
  return o != nullptr && (o->IsUseS7200() || o->IsUseS71200() || o->IsUseS7LOGO());
}

bool ConnRemoteMaintenanceOffered(const ProgramOptions* o) {
  return o != nullptr && o->IsUseTSInet();
}

bool IsOwnAddress(std::uint32_t address) {
  return address != kNoOwnAddress && address != kAllOnesAddress;
}

bool ParsePortNumber(const std::string& text, std::uint16_t* port) {
  std::int32_t value = 0;
  if (port == nullptr || !ParseWholeDecimal(text, value)) return false;
  // Checked while still 32 bits wide, as the cast would turn 70000 into 4464.
  if (value < 0 || value > std::numeric_limits<std::uint16_t>::max()) return false;
  *port = static_cast<std::uint16_t>(value);
  return true;
}

std::uint16_t PropertiesPortOf(bool ticked, const std::string& portText,
                               std::uint16_t defaultPort) {
  std::uint16_t port = defaultPort;
  // The result can be ignored: a failed parse leaves port at the default.
  if (ticked) ParsePortNumber(portText, &port);
  return port;
}

TsInetView TsInetViewOf(std::uint32_t flags, std::uint16_t portNr, std::uint32_t ownAddress) {
  TsInetView view;
  view.ticked = (flags & kTsInetFlag) != 0;
  if (portNr != 0) view.port = ConnNumberText(portNr);
  view.showOwnAddress = (flags & kOwnAddressFlag) != 0 && IsOwnAddress(ownAddress);
  return view;
}

std::uint32_t TsInetStoredFlags(std::uint32_t flags, bool ticked, bool hasLocal,
                                bool localUntouched, std::uint32_t loadedOwnFlag,
                                std::uint32_t ownAddress) {
  if (ticked)
    flags |= kTsInetFlag;
  else
    flags &= ~kTsInetFlag;
  if (!hasLocal) return flags;
  // An untouched field restores the loaded bit whatever the address is: loaded 8 with address 0
  // stays 8.
  if (localUntouched) return (flags & ~kOwnAddressFlag) | (loadedOwnFlag & kOwnAddressFlag);
  if (IsOwnAddress(ownAddress))
    flags |= kOwnAddressFlag;
  else
    flags &= ~kOwnAddressFlag;
  return flags;
}

std::string ConnNumberText(long value) {
  // Room for the longest 64-bit value, 20 characters with its sign, and the terminator.
  char text[24];
  std::snprintf(text, sizeof text, "%ld", value);
  return text;
}

std::string ConnPortText(std::uint16_t port) {
  return port == 0 || port == kConnIsoTcpPort ? std::string() : ConnNumberText(port);
}

std::string ConnOwnAddressText(std::uint32_t address) {
  return IsOwnAddress(address) ? base::DottedAddressText(address) : std::string();
}

void ConnRackSlotTexts(long rack, long slot, std::string* rackText, std::string* slotText) {
  // Rack 0 with slot 2 still writes both, as "0" and "2".
  if (rack == 0 && slot == 0) return;
  *rackText = ConnNumberText(rack);
  *slotText = ConnNumberText(slot);
}

}  // namespace config
