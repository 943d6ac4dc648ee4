// zvclassic_sim: simulated first-generation adapters on this machine's
// network, for trying the configuration program without hardware and for
// tests that need the adapters in another network namespace. Runs until its
// input ends or reads "quit".
//   zvclassic_sim --address 10.0.0.6 [--serial 4711] [--port 1099]
//                 [--restart-port 20000] [--no-search] [--no-listen]
//                 [--kind KV02] [--version V01.22] [--active 2] [--passive 3]
//                 [--ppi 4] [--next --address ... ] [--report FILE]
// The bus stations (--active, --passive, --ppi, each as often as wanted) share
// one stand-in S7 CPU, behind every adapter, whose flag bytes and data block 1
// hold byte n = n. --next ends one adapter's
// options and starts the next one's; --no-listen leaves an adapter without
// its TCP side (it answers searches only). --report appends a line to FILE
// for each datagram received ("search SEQUENCE", "set-address SERIAL
// ADDRESS").
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include <vector>

#include "base/byte_order.h"
#include "standins/adapters/classic_adapter_sim.h"
#include "standins/adapters/sim_report.h"
#include "standins/adapters/station_memory.h"
#include "standins/plc/s7_responder.h"
#include "standins/plc/sim_bus.h"

namespace {

// Fields of a request datagram: its head, then the record.
constexpr std::size_t kCommandAt = 8;
constexpr std::size_t kSequenceAt = 12;
constexpr std::size_t kRecordAt = 32;
constexpr std::size_t kSerialAt = kRecordAt + 10;
constexpr std::size_t kReportedBytes = kSerialAt + 4;
constexpr std::uint32_t kSearch = 1;
constexpr std::uint32_t kSetAddress = 3;

// The simulator, with a report line for each datagram before it is answered.
class ReportingClassicSim : public sim::ClassicAdapterSim {
 public:
  explicit ReportingClassicSim(sim::SimReport& report) : report_(report) {}
  // The loop ends before this class's handler goes.
  ~ReportingClassicSim() override { Stop(); }

 protected:
  void OnDatagram(bytes::ConstBytes data, std::uint32_t fromAddress, std::uint16_t fromPort) override {
    if (data.size() >= kReportedBytes) {
      const std::uint32_t command = bytes::LoadBE32(data.data() + kCommandAt);
      if (command == kSearch) {
        report_.Line("search " + std::to_string(bytes::LoadBE32(data.data() + kSequenceAt)));
      } else if (command == kSetAddress) {
        std::uint32_t address;
        std::memcpy(&address, data.data() + kRecordAt, sizeof address);
        report_.Line("set-address " + std::to_string(bytes::LoadBE32(data.data() + kSerialAt)) + " " +
                     sim::FormatAddress(address));
      }
    }
    ClassicAdapterSim::OnDatagram(data, fromAddress, fromPort);
  }

 private:
  sim::SimReport& report_;
};

}  // namespace

int main(int argc, char** argv) {
  plc::SimBus bus;
  const auto newAdapter = [&bus] {
    sim::ClassicSimAdapter adapter;
    adapter.serial = 4711;
    adapter.version = "V01.22";
    adapter.simBus = &bus;
    adapter.subnetMask = sim::ParseAddress("255.255.255.0");
    return adapter;
  };
  std::vector<sim::ClassicSimAdapter> adapters{newAdapter()};
  std::string reportPath;
  auto cpu = std::make_shared<plc::S7Responder>();
  sim::GiveStationMemory(*cpu);
  const auto station = [&](const char* value, plc::StationKind kind) {
    plc::StationOptions options;
    options.kind = kind;
    bus.AddS7Station(static_cast<std::uint8_t>(std::atoi(value)), cpu, options);
  };
  bool udp = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    sim::ClassicSimAdapter& adapter = adapters.back();
    if (arg == "--no-search") {
      udp = false;
      continue;
    }
    if (arg == "--no-listen") {
      adapter.listen = false;
      continue;
    }
    if (arg == "--next") {
      adapters.push_back(newAdapter());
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
    } else if (arg == "--report") {
      reportPath = value;
    } else if (arg == "--port") {
      adapter.tcpPort = static_cast<std::uint16_t>(std::atoi(value));
    } else if (arg == "--restart-port") {
      adapter.restartPort = static_cast<std::uint16_t>(std::atoi(value));
    } else if (arg == "--kind") {
      adapter.kindWord = value;
    } else if (arg == "--version") {
      adapter.version = value;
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
  for (const auto& adapter : adapters) {
    if (adapter.ipAddress == 0) {
      std::fprintf(stderr, "zvclassic_sim: --address is required for every adapter\n");
      return 2;
    }
  }
  sim::SimReport report(reportPath);
  if (!report.ok(reportPath)) {
    std::fprintf(stderr, "zvclassic_sim: cannot write %s\n", reportPath.c_str());
    return 1;
  }
  ReportingClassicSim simulator(report);
  for (const auto& adapter : adapters) simulator.AddAdapter(adapter);
  if (!simulator.Start(udp)) {
    std::fprintf(stderr, "zvclassic_sim: cannot listen on %s\n", simulator.ListenError().c_str());
    return 1;
  }
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    std::printf("zvclassic_sim: adapter %u at %s, TCP port %u\n", adapters[i].serial,
                sim::FormatAddress(adapters[i].ipAddress).c_str(), simulator.TcpPort(static_cast<int>(i)));
  }
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line) && line != "quit") {
  }
  return 0;
}
