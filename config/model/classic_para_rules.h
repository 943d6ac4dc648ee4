// The rules of the classic adapter parameter dialog that need no window:
// the bus settings put into a parameter record before a download, the
// firmware file of an adapter kind and the progress percentage. wDlgZVPara
// and its tests use them; its IP settings follow base::CheckAdapterIpSettings.
#pragma once

#include <cstdint>
#include <string>

#include "adapterclients/classic_adapter_protocol.h"
#include "config/model/classic_adapter_info.h"

namespace config {

// The baud byte that asks the adapter to detect the bus parameters itself;
// bit 7 of the baud byte read back says that detection is on.
inline constexpr std::uint8_t kAutodetectBaudByte = 15;
inline constexpr std::uint8_t kAutodetectBit = 0x80;

// The bus settings of the controls put into the record: own address, HSA,
// profile (each one byte), the bus block filled from the timing table for
// the bit rate (profile 4 keeps its timing, with the chosen own and highest
// address, unless its TTR is 0, then it takes profile 1's values) and the
// baud byte (15 with autodetect, the rate's index for profile 4).
struct ClassicBusChoice {
  std::int32_t ownAddress = 0;
  std::int32_t hsa = 0;
  std::int32_t profile = 0;
  std::int32_t bitRate = 0;
  bool autodetect = false;
};
void StoreClassicBusSettings(adapterclients::classic::ZVAdapterParas& record,
                             const ClassicBusChoice& choice);

// The firmware file suffix of an adapter kind (".E11", ".E50"; empty for
// another kind), and whether a file name carries it, in any case.
const char* ClassicFirmwareSuffix(ClassicKind kind);
bool IsClassicFirmwareName(const std::string& fileName, ClassicKind kind);
// The first file of the kind in the folder (sorted by name) whose 32-byte
// header can be read; empty when none.
std::string FindClassicFirmwareFile(const std::string& folder, ClassicKind kind,
                                    std::uint8_t (&header)[32]);

// The percentage of a transfer, rounded; -1 when the total is 0 or below.
std::int32_t ClassicProgressPercent(std::int32_t done, std::int32_t total);

}  // namespace config
