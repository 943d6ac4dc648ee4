// The pictures' samples of the classic Ethernet adapter panels.
#include <cstdio>

#include "params/adapter_blocks.h"
#include "shots/config/panel_shots.h"

namespace {

void Zv(config::DeviceEntry& e) {
  params::DefaultParas_S7_ZV(e.block2);
  std::snprintf(e.block2.Address, sizeof e.block2.Address, "%s", "192.168.0.80");
}

// Remote maintenance on port 8080, automatic detection off: the bus group
// enabled, profile DP.
void Zv50RemoteMaintenance(config::DeviceEntry& e) {
  params::DefaultParas_S7_ZV(e.block17);
  std::snprintf(e.block17.Address, sizeof e.block17.Address, "%s", "192.168.0.81");
  e.block17.Bus.UseFlashParas = 0;
  e.block17.Bus.Profil = 1;
  e.block17.Bus.MPIBaud = 1500000;
  e.block17.Flags |= params::kAdapterFlagUsePort;
  e.block17.PortNr = 8080;
}

[[maybe_unused]] const bool kClassicSamples = configtest::AddPanelSamples({
    {"zv", 2, &Zv, ""},
    {"zv50", 17, &Zv50RemoteMaintenance, "<UseTSInet>1</UseTSInet>"},
});

}  // namespace
