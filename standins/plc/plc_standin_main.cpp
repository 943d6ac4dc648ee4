// plc_standin: one stand-in S7 PLC on ISO-on-TCP, for trying the TCP/IP
// device types without a PLC. Runs until its input ends or reads "quit";
// ends with 1 when it cannot listen on its address (a loopback one only),
// with 2 on a command line it cannot take (see kUsage).
#include <cstdio>
#include <iostream>
#include <string>

#include "standins/common/command_line.h"
#include "standins/plc/plc_standin.h"

namespace {

constexpr char kUsage[] =
    "usage: plc_standin [--address 127.0.0.1] [--port 102] [--rack 0] [--slot 2]\n"
    "                   [--order \"6ES7 315-2EH14-0AB0\"] [--pdu 240]\n"
    "                   [--read-bytes 1024 --read-pause 20] [--window 4096] [--help]\n"
    "  --port 0 takes a free port; rack 0 to 7, slot 0 to 31\n";
constexpr std::uint64_t kMaxRack = 7;
constexpr std::uint64_t kMaxSlot = 31;

}  // namespace

int main(int argc, char** argv) {
  plc::PlcConfig config;
  standin::CommandLine args("plc_standin", kUsage, argc, argv);
  while (args.Next()) {
    if (args.Is("--address")) {
      args.Address(&config.address);
    } else if (args.Is("--port")) {
      args.Number(&config.port);
    } else if (args.Is("--rack")) {
      args.Number(&config.rack, 0, kMaxRack);
    } else if (args.Is("--slot")) {
      args.Number(&config.slot, 0, kMaxSlot);
    } else if (args.Is("--order")) {
      args.Text(&config.orderNumber);
    } else if (args.Is("--pdu")) {
      args.Number(&config.maxPdu);
    } else if (args.Is("--read-bytes")) {
      args.Number(&config.readBytes);
    } else if (args.Is("--read-pause")) {
      args.Number(&config.readPauseMs);
    } else if (args.Is("--window")) {
      args.Number(&config.receiveWindow);
    } else {
      args.Unknown();
    }
  }
  if (args.Stopped()) return args.Status();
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
