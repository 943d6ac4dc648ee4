// zvpro_sim: one simulated PRO adapter on this machine's network, for trying
// the configuration program without hardware. Runs until its input ends or
// reads "quit".
//   zvpro_sim --address 10.0.0.5 [--serial ZVP001] [--password pw]
//             [--port 7777] [--version 3] [--accepted 3] [--no-search]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "standins/adapters/pro_adapter_sim.h"

int main(int argc, char** argv) {
  sim::ProSimAdapter adapter;
  adapter.serial = "ZVP000001";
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
