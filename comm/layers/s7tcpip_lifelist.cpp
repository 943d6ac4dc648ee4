/*
 * Turns a device's stored TCP/IP connection entries into station marks in the caller's table.
 * Slots that no entry names keep what the caller put there.
 */
#include "comm/layers/s7tcpip_lifelist.h"

#include "params/param_store.h"

namespace comm {

namespace {

constexpr std::uint8_t kPassiveStation = 0x00;  // an S7-200 answers as a passive station
constexpr std::uint8_t kActiveInRing = 0x30;
constexpr std::uint8_t kIs200 = 1;

}  // namespace

void MarkS7TcpipLifeListStations(std::int32_t devNr, std::int32_t indexCount,
                                 std::uint8_t* stations) {
  if (stations == nullptr) return;
  S7TcpipStation entries[kS7TcpipStationCount] = {};
  const std::int32_t count = Paras_S7TcpipStations(devNr, entries);
  for (std::int32_t i = 0; i < indexCount && i < count; ++i) {
    const S7TcpipStation& e = entries[i];
    // The table is indexed by station number: 127 is the last slot, and 128 would write past it.
    if (!e.hasAddress || e.wPlcNr >= kLifeListStations) continue;
    stations[e.wPlcNr] = e.bIs200 == kIs200 ? kPassiveStation : kActiveInRing;
  }
}

}  // namespace comm
