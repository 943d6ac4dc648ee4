// plc_standin: one stand-in S7 PLC on ISO-on-TCP, for trying the TCP/IP
// device types without a PLC. Runs until its input ends or reads "quit";
// ends with 1 when it cannot listen on its address (a loopback one only),
// with 2 on a wrong command line.
//   plc_standin [--address 127.0.0.1] [--port 102] [--rack 0] [--slot 2]
//               [--order "6ES7 315-2EH14-0AB0"] [--pdu 240]
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "standins/plc/plc_standin.h"

int main(int argc, char** argv) {
  plc::PlcConfig config;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "plc_standin: %s needs a value\n", arg.c_str());
      return 2;
    }
    const char* value = argv[++i];
    if (arg == "--address") {
      config.address = sim::ParseAddress(value);
    } else if (arg == "--port") {
      config.port = static_cast<std::uint16_t>(std::atoi(value));
    } else if (arg == "--rack") {
      config.rack = static_cast<std::uint8_t>(std::atoi(value));
    } else if (arg == "--slot") {
      config.slot = static_cast<std::uint8_t>(std::atoi(value));
    } else if (arg == "--order") {
      config.orderNumber = value;
    } else if (arg == "--pdu") {
      config.maxPdu = static_cast<std::uint16_t>(std::atoi(value));
    } else {
      std::fprintf(stderr, "plc_standin: unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  if (config.address == 0) {
    std::fprintf(stderr, "plc_standin: --address needs an address such as 127.0.0.2\n");
    return 2;
  }
  // Loopback only: 127.0.0.0/8 (the first byte of the network-order value).
  // Another address is one it cannot use, as one that another stand-in
  // cannot listen on: 1.
  if (reinterpret_cast<const unsigned char*>(&config.address)[0] != 127) {
    std::fprintf(stderr,
                 "plc_standin: cannot listen on %s TCP port %u: not a loopback address "
                 "(127.0.0.0/8)\n",
                 sim::FormatAddress(config.address).c_str(), static_cast<unsigned>(config.port));
    return 1;
  }
  plc::PlcStandin standin(config);
  standin.SetArea(plc::kAreaFlags, 0, std::vector<std::uint8_t>(256, 0));
  if (!standin.Listen()) {
    std::fprintf(stderr, "plc_standin: cannot listen on %s\n", standin.ListenError().c_str());
    return 1;
  }
  // Said only once it listens: a caller waits for this line.
  std::printf("plc_standin: rack %u slot %u at %s, port %u\n", config.rack, config.slot,
              sim::FormatAddress(config.address).c_str(), standin.Port());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line) && line != "quit") {
  }
  return 0;
}
