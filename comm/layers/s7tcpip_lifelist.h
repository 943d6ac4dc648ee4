// The stations of the local lifelist of a direct TCP/IP device (type 1),
// from its connection entries. Called by Z7Orozad's GetLifeList; the
// parameter store supplies the entries.
#pragma once

#include <cstdint>

namespace comm {

inline constexpr std::int32_t kLifeListStations = 128;
inline constexpr std::uint8_t kLifeListNoStation = 0x10;

// Marks in stations (128 bytes, every one 0x10 on entry) the stations that
// the device's first indexCount connection entries name: 0x00 for an S7-200,
// else 0x30.
void MarkS7TcpipLifeListStations(std::int32_t devNr, std::int32_t indexCount,
                                 std::uint8_t* stations);

}  // namespace comm
