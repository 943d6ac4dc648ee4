// The pictures' samples of the Industrial Ethernet, S5 TCP/IP, redundant and
// RFC 1006 panels: a few used connections each, the lists on their own
// pages, and RFC 1006 in passive set-up with remote maintenance.
#include <algorithm>
#include <cstring>

#include "params/ethernet_blocks.h"
#include "params/plc_connection_blocks.h"
#include "shots/config/panel_shots.h"

namespace {

// Two bits, 0x40 and 0x01; together with kRfcUsePort they add up to 0x45 on connection 0 of the
// passive sample.
constexpr std::uint32_t kRfcPassiveSingle = 0x41;
constexpr std::uint32_t kRfcUsePort = 0x04;
constexpr std::uint32_t kOwnIp = 0x0A00A8C0;  // 192.168.0.10

// N comes from the array itself, so fields of different sizes share this. Longer text is cut to N
// - 1 characters, and strncpy fills the rest of a shorter one with zeros.
template <std::size_t N>
void Put(char (&field)[N], const char* text) {
  std::strncpy(field, text, N - 1);
  field[N - 1] = '\0';
}

// The bytes get no terminating zero; the length alone tells where they end. "SEND" stores 4 bytes
// and length 4, text longer than the field is cut to N, and bytes past the length keep their
// earlier values.
template <std::size_t N>
void PutTsap(std::uint8_t (&bytes)[N], std::int32_t& length, const char* text) {
  length = static_cast<std::int32_t>(std::min(std::strlen(text), N));
  std::memcpy(bytes, text, static_cast<std::size_t>(length));
}

void ConnIe(config::DeviceEntry& e) {
  params::DefaultParas_S7CONN_IE(e.block0);
  auto& c = e.block0.Conn;
  Put(c[0].Address, "192.168.0.20");
  c[0].bLocResource = 0x10;
  c[0].bLocSlotNr = 2;
  c[0].bRemResource = 0x03;
  c[0].bRemSlotNr = 2;
  Put(c[1].Address, "192.168.0.21");
  c[1].bLocResource = 0x11;
  c[1].bRemResource = 0x03;
  c[1].bRemRackNr = 1;
  c[1].bRemSlotNr = 3;
}

void S5Tcpip(config::DeviceEntry& e) {
  params::DefaultParas_S5_TCPIP(e.block13);
  auto& c = e.block13.Conn;
  Put(c[0].Address, "192.168.0.30");
  PutTsap(c[0].Send.Local, c[0].Send.LenLoc, "SEND");
  PutTsap(c[0].Send.Rem, c[0].Send.LenRem, "PLC1");
  PutTsap(c[0].Recv.Local, c[0].Recv.LenLoc, "RECV");
  Put(c[1].Address, "192.168.0.31");
  // This connection is described by two port numbers, where the one above uses TSAP texts.
  c[1].boNoRFC1006 = 1;
  c[1].Send.PortNr = 2000;
  c[1].Recv.PortNr = 2001;
}

// Both paths name PLC 2 and slot 3, but go through devices 1 and 2 and differ in the rack.
void RedConn(config::DeviceEntry& e) {
  params::DefaultParas_S7_RED_CONN(e.block19);
  auto& c = e.block19.Conn[0];
  c.Primary.DevNr = 1;
  c.Primary.PlcNr = 2;
  c.Primary.SlotNr = 3;
  c.Secondary.DevNr = 2;
  c.Secondary.PlcNr = 2;
  c.Secondary.RackNr = 1;
  c.Secondary.SlotNr = 3;
}

void Rfc1006(config::DeviceEntry& e) {
  params::DefaultParas_RFC_1006(e.block20);
  auto& c = e.block20.Conn;
  Put(c[0].Address, "192.168.0.40");
  PutTsap(c[0].Local, c[0].LenLoc, "TCP-1");
  PutTsap(c[0].Rem, c[0].LenRem, "TCP-1");
  Put(c[1].Address, "192.168.0.41");
  c[1].PortNr = 2102;
  c[1].OwnAddress = kOwnIp;
}

void Rfc1006Passive(config::DeviceEntry& e) {
  Rfc1006(e);
  // Goes over the whole array, so connections without an address get the bits too; or-ing keeps
  // the flags from the defaults.
  for (auto& c : e.block20.Conn) c.Flags |= kRfcPassiveSingle;
  e.block20.Conn[0].Flags |= kRfcUsePort;
  e.block20.Conn[1].OwnPortNr = 4000;
}

constexpr const char* kTsInet = "<UseTSInet>1</UseTSInet>";

// The number in each row must match the block its function fills, as 20 goes with block20. The
// list rows reuse a sample and differ in the page.
[[maybe_unused]] const bool kConnPartnerSamples = configtest::AddPanelSamples({
    {"s7conn-ie", 0, &ConnIe, ""},
    {"s7conn-ie-list", 0, &ConnIe, "", 1},
    {"s5-tcpip", 13, &S5Tcpip, ""},
    {"red-conn", 19, &RedConn, ""},
    {"rfc1006", 20, &Rfc1006, ""},
    {"rfc1006-list", 20, &Rfc1006, "", 1},
    {"rfc1006-passive", 20, &Rfc1006Passive, kTsInet},
    {"rfc1006-passive-list", 20, &Rfc1006Passive, kTsInet, 1},
});

}  // namespace
