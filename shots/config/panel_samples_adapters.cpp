// The pictures' samples of the PRO and USB adapter panels.
#include <cstring>

#include "params/adapter_blocks.h"
#include "shots/config/panel_shots.h"

namespace {

// 192.168.0.9, first octet lowest.
constexpr std::uint32_t kLocalAddress = 0x0900A8C0u;
constexpr std::uint32_t kRemoteMaintenance = 0x04 | 0x08;  // port and local address in use

void Text(char (&field)[params::kAdapterTextSize], const char* text) {
  std::strncpy(field, text, sizeof field - 1);
}

// Automatic detection on: the network group disabled.
void Pro(config::DeviceEntry& e) {
  params::DefaultParas_S7_ZVPRO(e.block3);
  Text(e.block3.Address, "192.168.0.50");
}

// Remote maintenance with a port and a local address, bus values by hand.
void ProRemote(config::DeviceEntry& e) {
  Pro(e);
  e.block3.Flags = kRemoteMaintenance;
  e.block3.PortNr = 8080;
  e.block3.OwnAddress = kLocalAddress;
  e.block3.Bus.AutoDetect = 0;
  e.block3.Bus.Profil = 5;
  e.block3.Bus.MPIBaud = 187500;
}

void Usb(config::DeviceEntry& e) {
  params::DefaultParas_S7_ZVUSB(e.block4);
  Text(e.block4.USBName, "ZV-USB 1");
  e.block4.Bus.AutoDetect = 0;
  e.block4.Bus.Profil = 1;
  e.block4.Bus.MPIBaud = 1500000;
}

[[maybe_unused]] const bool kAdapterSamples = configtest::AddPanelSamples({
    {"zvpro", 3, &Pro, ""},
    {"zvpro-remote", 3, &ProRemote, "<UseTSInet>1</UseTSInet>"},
    {"zvusb", 4, &Usb, "<UseProjConn>1</UseProjConn><UseRouting>1</UseRouting>"},
});

}  // namespace
