// The device-type panels' rules without the toolkit: which program options
// bring the CPU family and remote-maintenance parts, the Flags bits a store
// derives, the remote-maintenance group's load and store, its port text and
// the port the adapters' properties dialogs read on, and the texts of the
// connection lists' number, port and address cells. The panels bind
// controls to them; tested natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "params/adapter_blocks.h"
#include "params/layer_para_record.h"

namespace config {

class ProgramOptions;

// The connection entries of the lists: 16, or 8 in the S5 TCP/IP list.
inline constexpr int kConnListEntries = 16;
// The port that needs no port cell and brings no remote-maintenance bit.
inline constexpr std::uint16_t kConnIsoTcpPort = 102;
// The bit of an entry's Flags word that asks for internet remote maintenance.
inline constexpr std::uint32_t kConnFlagRemoteMaintenance = 4;

// Bits of an adapter block's Flags word that the remote-maintenance group
// edits.
inline constexpr std::uint32_t kTsInetFlag = params::kAdapterFlagUsePort;      // remote maintenance on
inline constexpr std::uint32_t kOwnAddressFlag = params::kTcpipFlagOwnAddress;  // OwnAddress holds a local address
inline constexpr std::uint32_t kNoOwnAddress = 0;
inline constexpr std::uint32_t kAllOnesAddress = 0xFFFFFFFFu;

// The program's options the panels depend on: one of the S7-200 family
// options on (CPU family column and choice), and UseTSInet. No options
// (before the start has read them) offer neither.
bool ConnCpuFamilyOffered(const ProgramOptions* options);
bool ConnRemoteMaintenanceOffered(const ProgramOptions* options);

// What a store derives for the remote-maintenance bit: entry 0 follows the
// box when UseTSInet is on (else it keeps its bit); entries 1 and up carry
// the bit exactly when the box is ticked with UseTSInet on and their port
// is not 102.
template <typename Entry, std::size_t N>
void StoreRemoteMaintenanceBits(Entry (&entries)[N], bool useTsInet, bool ticked) {
  static_assert(N > 0);
  if (useTsInet) {
    if (ticked)
      entries[0].Flags |= kConnFlagRemoteMaintenance;
    else
      entries[0].Flags &= ~kConnFlagRemoteMaintenance;
  }
  const bool on = useTsInet && ticked;
  for (std::size_t i = 1; i < N; ++i) {
    if (on && entries[i].PortNr != kConnIsoTcpPort)
      entries[i].Flags |= kConnFlagRemoteMaintenance;
    else
      entries[i].Flags &= ~kConnFlagRemoteMaintenance;
  }
}

// A local address the group shows and stores: neither 0 nor all ones.
bool IsOwnAddress(std::uint32_t address);

// The TCP ports the adapters' parameter dialogs read on by default.
inline constexpr std::uint16_t kProParaPort = params::kZvProDefaultPort;
inline constexpr std::uint16_t kClassicParaPort = params::kZvDefaultPort;

// A port text: the whole text a decimal number from 0 to 65535. A larger
// number counts as a text that is not a number (never cut to 16 bits).
bool ParsePortNumber(const std::string& text, std::uint16_t* port);
// The port an adapter's properties dialog reads on: with the remote-
// maintenance box ticked (whatever UseTSInet says) the port text when it is
// a port number, else the default port.
std::uint16_t PropertiesPortOf(bool ticked, const std::string& portText,
                               std::uint16_t defaultPort);

// What the remote-maintenance group shows of a block: the box from bit
// value 4, the port text ("" for 0) and the local address text, shown only
// with bit value 8 and an own address.
struct TsInetView {
  bool ticked = false;
  std::string port;
  bool showOwnAddress = false;
};
TsInetView TsInetViewOf(std::uint32_t flags, std::uint16_t portNr, std::uint32_t ownAddress);

// The Flags word after a store: bit value 4 from the box; with a local
// address field (hasLocal), bit value 8 kept as loaded while the user left
// the field untouched, else set exactly for an own address.
std::uint32_t TsInetStoredFlags(std::uint32_t flags, bool ticked, bool hasLocal,
                                bool localUntouched, std::uint32_t loadedOwnFlag,
                                std::uint32_t ownAddress);

// The cell texts the connection lists share.
std::string ConnNumberText(long value);                 // "%ld"
std::string ConnPortText(std::uint16_t port);           // empty for 0 and 102
std::string ConnOwnAddressText(std::uint32_t address);  // empty for 0 and all ones
// Rack and slot as numbers, both only when one of them is not 0 (else the
// texts are left as they are).
void ConnRackSlotTexts(long rack, long slot, std::string* rackText, std::string* slotText);

}  // namespace config
