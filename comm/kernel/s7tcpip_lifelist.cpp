#include "comm/kernel/s7tcpip_lifelist.h"

// The store's S7_TCPIP block is not readable from here yet: every station
// stays "no station" until the connection entries are wired in.
void MarkS7TcpipLifeListStations(std::int32_t, std::int32_t, std::uint8_t*) {}
