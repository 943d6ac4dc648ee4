// The pictures' samples of the S7 TCP/IP, TIA and PG/PC access point panels.
#include <cstring>

#include "params/ethernet_blocks.h"
#include "params/plc_connection_blocks.h"
#include "shots/config/panel_shots.h"

namespace {

// The field is cleared first and at most 63 characters are copied, so the text ends in a zero and
// nothing of the default shows behind it.
void Text(char (&field)[64], const char* text) {
  std::memset(field, 0, sizeof field);
  std::strncpy(field, text, sizeof field - 1);
}

void Tcpip(config::DeviceEntry& e) {
  params::DefaultParas_S7_TCPIP(e.block1);
  auto& c = e.block1.Conn;
  // Or-ed in, so the flags set by the defaults stay; connection 0 gets no address here.
  c[0].Flags |= 4;  // remote maintenance
  c[1].wPlcNr = 1;
  Text(c[1].Address, "192.168.0.10");
  c[1].bRemSlotNr = 2;
  c[2].wPlcNr = 2;
  Text(c[2].Address, "192.168.0.20");
  c[2].bIs200 = 1;
  c[2].PortNr = 1102;
  const unsigned char own[4] = {192, 168, 0, 1};
  // Copied byte by byte in reading order, so 192 lies at the lowest address whatever the machine's
  // byte order.
  std::memcpy(&c[2].OwnAddress, own, sizeof own);
}

// Connection type 3: the project-connections page in place of the list.
void TcpipProjected(config::DeviceEntry& e) {
  Tcpip(e);
  // Must follow Tcpip, which loads the block's defaults first.
  e.block1.Conn[0].bConnType = 3;
}

void Tia(config::DeviceEntry& e) {
  params::DefaultParas_S7_TCPIP_TIA(e.block21);
  auto& c = e.block21.Conn;
  c[1].wPlcNr = 1;
  Text(c[1].Address, "10.0.0.15");
  c[1].bPLCClassEx = 30;
  c[2].wPlcNr = 2;
  Text(c[2].Address, "10.0.0.16");
  c[2].bPLCClassEx = 20;
}

void Pccp(config::DeviceEntry& e) {
  params::DefaultParas_S7_PCCP(e.block11);
  e.block11.PlcTCPIP[0].wPlcNr = 1;
  Text(e.block11.PlcTCPIP[0].Address, "192.168.1.5");
  e.block11.PlcTCPIP[0].bRemSlotNr = 2;
}

constexpr const char* kTcpipOptions = "<UseTSInet>1</UseTSInet><UseS7200>1</UseS7200>";

// Registered during static initialisation, before main runs the test that looks a sample up by
// name. A trailing 1 picks the second notebook page, counted from 0.
[[maybe_unused]] const bool kConnSamples = configtest::AddPanelSamples({
    {"s7-tcpip", 1, &Tcpip, kTcpipOptions},
    {"s7-tcpip-projconn", 1, &TcpipProjected,
     "<UseProjConn>1</UseProjConn><UseRouting>1</UseRouting>", 1},
    {"s7-tcpip-tia", 21, &Tia, ""},
    {"s7-tcpip-tia-list", 21, &Tia, kTcpipOptions, 1},
    {"pccp", 11, &Pccp, ""},
});

}  // namespace
