// zvclassic_sim: one simulated first-generation adapter on this machine's
// network, for trying the configuration program without hardware. Runs until
// its input ends or reads "quit".
//   zvclassic_sim --address 10.0.0.6 [--serial 4711] [--port 1099]
//                 [--restart-port 20000] [--no-search] [--kind KV02]
//                 [--firmware 01.22] [--active 2] [--passive 3] [--ppi 4]
// The bus stations (--active, --passive, --ppi, each as often as wanted) share
// one stand-in S7 CPU.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "standins/adapters/classic_adapter_sim.h"
#include "standins/plc/s7_responder.h"
#include "standins/plc/sim_bus.h"

int main(int argc, char** argv) {
  sim::ClassicSimAdapter adapter;
  adapter.serial = 4711;
  adapter.firmware = "01.22";
  plc::SimBus bus;
  adapter.simBus = &bus;
  auto cpu = std::make_shared<plc::S7Responder>();
  const auto station = [&](const char* value, plc::StationKind kind) {
    plc::StationOptions options;
    options.kind = kind;
    bus.AddS7Station(static_cast<std::uint8_t>(std::atoi(value)), cpu, options);
  };
  adapter.subnetMask = sim::ParseAddress("255.255.255.0");
  bool udp = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--no-search") {
      udp = false;
      continue;
    }
    if (value == nullptr) {
      std::fprintf(stderr, "zvclassic_sim: %s needs a value\n", arg.c_str());
      return 2;
    }
    ++i;
    if (arg == "--address") {
      adapter.ipAddress = sim::ParseAddress(value);
    } else if (arg == "--serial") {
      adapter.serial = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10));
    } else if (arg == "--port") {
      adapter.tcpPort = static_cast<std::uint16_t>(std::atoi(value));
    } else if (arg == "--restart-port") {
      adapter.restartPort = static_cast<std::uint16_t>(std::atoi(value));
    } else if (arg == "--kind") {
      adapter.kindWord = value;
    } else if (arg == "--firmware") {
      adapter.firmware = value;
    } else if (arg == "--active") {
      station(value, plc::StationKind::kActive);
    } else if (arg == "--passive") {
      station(value, plc::StationKind::kPassive);
    } else if (arg == "--ppi") {
      station(value, plc::StationKind::kPpi);
    } else {
      std::fprintf(stderr, "zvclassic_sim: unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  if (adapter.ipAddress == 0) {
    std::fprintf(stderr, "zvclassic_sim: --address is required\n");
    return 2;
  }
  sim::ClassicAdapterSim simulator;
  simulator.AddAdapter(adapter);
  if (!simulator.Start(udp)) {
    std::fprintf(stderr, "zvclassic_sim: cannot open the adapter's ports\n");
    return 1;
  }
  std::printf("zvclassic_sim: adapter %u at %s, TCP port %u\n", adapter.serial,
              sim::FormatAddress(adapter.ipAddress).c_str(), simulator.TcpPort(0));
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line) && line != "quit") {
  }
  return 0;
}
