// zvpro_sim: one simulated PRO adapter on this machine's network, for trying
// the configuration program and the communication library without hardware:
// parametrisation and, on the same port, its bus with the stations named.
// Runs until its input ends or reads "quit".
//   zvpro_sim --address 10.0.0.5 [--serial ZVP001] [--password pw]
//             [--port 7777] [--version 3] [--accepted 3] [--no-search]
//             [--active N] [--passive N] [--ppi N] [--dp N] [--ready N]
//             [--refuse-login XXXX]
// Station options may repeat: --active an S7 station in the token ring,
// --passive a passive S7 station, --ppi a PPI station, --dp a DP slave,
// --ready a master not yet in the ring; --refuse-login refuses every login
// with those four hex digits.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "standins/adapters/pro_adapter_sim.h"
#include "standins/plc/sim_bus.h"

int main(int argc, char** argv) {
  sim::ProSimAdapter adapter;
  adapter.serial = "ZVP000001";
  adapter.bus = std::make_shared<plc::SimBus>();
  const auto responder = std::make_shared<plc::S7Responder>();
  const auto station = [&](const char* value, plc::StationKind kind) {
    plc::StationOptions options;
    options.kind = kind;
    adapter.bus->AddS7Station(static_cast<std::uint8_t>(std::atoi(value)), responder, options);
  };
  bool udp = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--no-search") {
      udp = false;
      continue;
    }
    if (value == nullptr) {
      std::fprintf(stderr, "zvpro_sim: %s needs a value\n", arg.c_str());
      return 2;
    }
    ++i;
    if (arg == "--address") {
      adapter.ipAddress = sim::ParseAddress(value);
    } else if (arg == "--serial") {
      adapter.serial = value;
    } else if (arg == "--password") {
      adapter.password = value;
    } else if (arg == "--port") {
      adapter.tcpPort = static_cast<std::uint16_t>(std::atoi(value));
    } else if (arg == "--version") {
      adapter.version = static_cast<std::uint16_t>(std::atoi(value));
    } else if (arg == "--accepted") {
      adapter.acceptedVersion = static_cast<std::uint16_t>(std::atoi(value));
    } else if (arg == "--active") {
      station(value, plc::StationKind::kActive);
    } else if (arg == "--passive") {
      station(value, plc::StationKind::kPassive);
    } else if (arg == "--ppi") {
      station(value, plc::StationKind::kPpi);
    } else if (arg == "--dp") {
      adapter.bus->AddDpSlave(static_cast<std::uint8_t>(std::atoi(value)), {0x00, 0x0C, 0x00});
    } else if (arg == "--ready") {
      adapter.bus->AddSilentStation(static_cast<std::uint8_t>(std::atoi(value)), plc::kLifeReady);
    } else if (arg == "--refuse-login") {
      adapter.loginRefusal = value;
    } else {
      std::fprintf(stderr, "zvpro_sim: unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  if (adapter.ipAddress == 0) {
    std::fprintf(stderr, "zvpro_sim: --address is required\n");
    return 2;
  }
  sim::ProAdapterSim simulator;
  simulator.AddAdapter(adapter);
  if (!simulator.Start(udp)) {
    std::fprintf(stderr, "zvpro_sim: cannot open the adapter's ports\n");
    return 1;
  }
  std::printf("zvpro_sim: adapter %s at %s, TCP port %u\n", adapter.serial.c_str(),
              sim::FormatAddress(adapter.ipAddress).c_str(), simulator.TcpPort(0));
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line) && line != "quit") {
  }
  return 0;
}
