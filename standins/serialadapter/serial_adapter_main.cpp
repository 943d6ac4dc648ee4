// The stand-in serial PC adapter as a program: a bus with an active station
// (2), a passive one (3) and a PPI station (4), all the stand-in PLC; prints
// the pty side the PC opens, or links it where --link says, and runs until
// its input ends, or with --while as long as that file exists (for callers
// that cannot hand it an input, such as a program under wine). Flags MB0 to
// MB255 read as zero.
//   serial_adapter_sim [--rate N] [--version 1.20|0.75] [--pace] [--link PATH] [--while FILE]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "standins/serialadapter/serial_adapter_sim.h"

namespace {
constexpr std::size_t kFlagBytes = 256;
constexpr std::chrono::milliseconds kWhilePoll{100};
}  // namespace

int main(int argc, char** argv) {
  serialsim::Options options;
  std::string link;
  std::string whileFile;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rate" && i + 1 < argc) options.rate = static_cast<std::uint32_t>(std::atoi(argv[++i]));
    else if (a == "--version" && i + 1 < argc) options.version = argv[++i];
    else if (a == "--pace") options.pace = true;
    else if (a == "--link" && i + 1 < argc) link = argv[++i];
    else if (a == "--while" && i + 1 < argc) whileFile = argv[++i];
    else {
      std::fprintf(stderr, "usage: %s [--rate N] [--version T] [--pace] [--link PATH] [--while FILE]\n",
                   argv[0]);
      return 2;
    }
  }
  auto plc = std::make_shared<plc::S7Responder>();
  plc->SetArea(plc::kAreaFlags, 0, std::vector<std::uint8_t>(kFlagBytes, 0));
  auto bus = std::make_shared<plc::SimBus>();
  plc::StationOptions active;
  bus->AddS7Station(2, plc, active);
  plc::StationOptions passive;
  passive.kind = plc::StationKind::kPassive;
  bus->AddS7Station(3, plc, passive);
  plc::StationOptions ppi;
  ppi.kind = plc::StationKind::kPpi;
  bus->AddS7Station(4, plc, ppi);
  serialsim::SerialAdapterSim sim(bus, options);
  if (!sim.Ok()) {
    std::fprintf(stderr, "serial_adapter_sim: cannot open a pty: %s\n", sim.Error().c_str());
    return 1;
  }
  if (!link.empty()) {
    unlink(link.c_str());
    if (symlink(sim.SlavePath().c_str(), link.c_str()) != 0) {
      std::perror("symlink");
      return 1;
    }
  }
  std::printf("%s\n", sim.SlavePath().c_str());
  std::fflush(stdout);
  if (!whileFile.empty()) {
    while (access(whileFile.c_str(), F_OK) == 0) std::this_thread::sleep_for(kWhilePoll);
    return 0;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
