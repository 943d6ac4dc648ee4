// zvpro_sim: simulated PRO adapters on this machine's network, for trying
// the configuration program and the communication library without hardware,
// and for tests that need the adapters in another network namespace:
// parametrisation and, on the same port, each adapter's bus with the
// stations named. Runs until its input ends or reads "quit".
//   zvpro_sim --address 10.0.0.5 [--serial ZVP001] [--password pw]
//             [--name NAME] [--type N] [--port 7777] [--version 3]
//             [--accepted 3] [--no-search] [--no-listen]
//             [--active N] [--passive N] [--ppi N] [--dp N] [--ready N]
//             [--refuse-login XXXX] [--next --address ... ]
//             [--report FILE]
// Station options may repeat: --active an S7 station in the token ring,
// --passive a passive S7 station, --ppi a PPI station, --dp a DP slave,
// --ready a master not yet in the ring (the S7 stations share one CPU whose
// flag bytes and data block 1 hold byte n = n); --refuse-login refuses every login
// with those four hex digits. --next ends one adapter's options and starts
// the next one's. --report appends a line to FILE for each datagram
// received ("search", "write").
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include <vector>

#include "standins/adapters/pro_adapter_sim.h"
#include "standins/adapters/sim_report.h"
#include "standins/adapters/station_memory.h"
#include "standins/plc/sim_bus.h"

namespace {

constexpr std::size_t kRequestLetterAt = 3;

// The simulator, with a report line for each datagram before it is answered.
class ReportingProSim : public sim::ProAdapterSim {
 public:
  explicit ReportingProSim(sim::SimReport& report) : report_(report) {}
  // The loop ends before this class's handler goes.
  ~ReportingProSim() override { Stop(); }

 protected:
  void OnDatagram(bytes::ConstBytes data, std::uint32_t fromAddress, std::uint16_t fromPort) override {
    if (data.size() > kRequestLetterAt) {
      if (data[kRequestLetterAt] == 'A') report_.Line("search");
      if (data[kRequestLetterAt] == 'B') report_.Line("write");
    }
    ProAdapterSim::OnDatagram(data, fromAddress, fromPort);
  }

 private:
  sim::SimReport& report_;
};

sim::ProSimAdapter NewAdapter() {
  sim::ProSimAdapter adapter;
  adapter.serial = "ZVP000001";
  adapter.bus = std::make_shared<plc::SimBus>();
  return adapter;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<sim::ProSimAdapter> adapters{NewAdapter()};
  sim::ProSimAdapter* adapterNow = &adapters.back();
  std::string reportPath;
  const auto responder = std::make_shared<plc::S7Responder>();
  sim::GiveStationMemory(*responder);
  const auto station = [&](const char* value, plc::StationKind kind) {
    plc::StationOptions options;
    options.kind = kind;
    adapterNow->bus->AddS7Station(static_cast<std::uint8_t>(std::atoi(value)), responder, options);
  };
  bool udp = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    sim::ProSimAdapter& adapter = *adapterNow;
    if (arg == "--no-search") {
      udp = false;
      continue;
    }
    if (arg == "--no-listen") {
      adapter.listen = false;
      continue;
    }
    if (arg == "--next") {
      adapters.push_back(NewAdapter());
      adapterNow = &adapters.back();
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
    } else if (arg == "--name") {
      adapter.name = value;
    } else if (arg == "--type") {
      adapter.deviceType = static_cast<std::uint8_t>(std::atoi(value));
    } else if (arg == "--report") {
      reportPath = value;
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
  for (const auto& adapter : adapters) {
    if (adapter.ipAddress == 0) {
      std::fprintf(stderr, "zvpro_sim: --address is required for every adapter\n");
      return 2;
    }
  }
  sim::SimReport report(reportPath);
  if (!report.ok(reportPath)) {
    std::fprintf(stderr, "zvpro_sim: cannot write %s\n", reportPath.c_str());
    return 1;
  }
  ReportingProSim simulator(report);
  for (const auto& adapter : adapters) simulator.AddAdapter(adapter);
  if (!simulator.Start(udp)) {
    std::fprintf(stderr, "zvpro_sim: cannot listen on %s\n", simulator.ListenError().c_str());
    return 1;
  }
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    std::printf("zvpro_sim: adapter %s at %s, TCP port %u\n", adapters[i].serial.c_str(),
                sim::FormatAddress(adapters[i].ipAddress).c_str(), simulator.TcpPort(static_cast<int>(i)));
  }
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line) && line != "quit") {
  }
  return 0;
}
