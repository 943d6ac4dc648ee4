// zvpro_sim: simulated PRO adapters on this machine's network, for trying
// the configuration program and the communication library without hardware,
// and for tests that need the adapters in another network namespace:
// parametrisation and, on the same port, each adapter's bus with the
// stations named. Runs until its input ends or reads "quit".
// The options are in kUsage.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include <vector>

#include "standins/adapters/pro_adapter_sim.h"
#include "standins/adapters/sim_report.h"
#include "standins/adapters/station_memory.h"
#include "standins/common/command_line.h"
#include "standins/plc/sim_bus.h"

namespace {

// Counted from 0, so a datagram needs at least four bytes to have a request letter.
constexpr std::size_t kRequestLetterAt = 3;

constexpr char kUsage[] =
    "usage: zvpro_sim --address 10.0.0.5 [--serial ZVP001] [--password pw]\n"
    "                 [--name NAME] [--type N] [--port 7777] [--version 3]\n"
    "                 [--accepted 3] [--no-search] [--no-listen]\n"
    "                 [--active N] [--passive N] [--ppi N] [--dp N] [--ready N]\n"
    "                 [--refuse-login XXXX] [--next --address ... ]\n"
    "                 [--report FILE] [--help]\n"
    "  station options (0 to 126) may repeat: --active an S7 station in the token ring,\n"
    "  --passive a passive S7 station, --ppi a PPI station, --dp a DP slave, --ready a\n"
    "  master not yet in the ring (the S7 stations share one CPU whose flag bytes and\n"
    "  data block 1 hold byte n = n); --refuse-login refuses every login with those four\n"
    "  hex digits; --next ends one adapter's options and starts the next one's;\n"
    "  --port 0 takes a free port; --report appends a line to FILE for each datagram\n"
    "  received (\"search\", \"write\")\n";
// The bus addresses a station can have.
constexpr std::uint64_t kMaxStation = 126;

// The simulator, with a report line for each datagram before it is answered.
class ReportingProSim : public sim::ProAdapterSim {
 public:
  explicit ReportingProSim(sim::SimReport& report) : report_(report) {}
  // The loop ends before this class's handler goes.
  ~ReportingProSim() override { Stop(); }

 protected:
  // Only the letter decides which line is written: 'A' gives "search" and 'B' gives "write". The
  // bytes before it are not checked here, and a datagram with another letter, or too short for
  // one, goes to the base class without a line.
  void OnDatagram(bytes::ConstBytes data, std::uint32_t fromAddress, std::uint16_t fromPort) override {
    if (data.size() > kRequestLetterAt) {
      if (data[kRequestLetterAt] == 'A') report_.Line("search");
      if (data[kRequestLetterAt] == 'B') report_.Line("write");
    }
    ProAdapterSim::OnDatagram(data, fromAddress, fromPort);
  }

 private:
  // The report is not owned here and must stay open until Stop has returned in the destructor.
  sim::SimReport& report_;
};

// Takes both cases of letters but no prefix or blank: "80a1" passes, while "0x1F" fails on its 'x'
// and an empty text on its length.
bool FourHexDigits(const std::string& text) {
  return text.size() == 4 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// Gives each adapter a bus of its own, so two adapters can have different stations at the same
// address. Copies of the adapter share that bus through the shared_ptr, so a station added to it
// is seen by each copy.
sim::ProSimAdapter NewAdapter() {
  sim::ProSimAdapter adapter;
  adapter.serial = "ZVP000001";
  adapter.bus = std::make_shared<plc::SimBus>();
  return adapter;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<sim::ProSimAdapter> adapters{NewAdapter()};
  // Points at the adapter whose options are being read. The station lambda captures this variable
  // by reference and so follows it from one adapter to the next.
  sim::ProSimAdapter* adapterNow = &adapters.back();
  std::string reportPath;
  // One responder serves the S7 stations of all the buses, so the memory is the same behind each
  // adapter although the buses are separate.
  const auto responder = std::make_shared<plc::S7Responder>();
  sim::GiveStationMemory(*responder);
  standin::CommandLine args("zvpro_sim", kUsage, argc, argv);
  std::uint8_t number = 0;
  // Adds to the current adapter's bus, so a station option belongs after the --next that starts
  // its adapter. A number that is not accepted adds nothing.
  const auto station = [&](plc::StationKind kind) {
    if (!args.Number(&number, 0, kMaxStation)) return;
    plc::StationOptions options;
    options.kind = kind;
    adapterNow->bus->AddS7Station(number, responder, options);
  };
  bool udp = true;
  while (args.Next()) {
    sim::ProSimAdapter& adapter = *adapterNow;
    if (args.Is("--no-search")) {
      udp = false;
    } else if (args.Is("--no-listen")) {
      adapter.listen = false;
    } else if (args.Is("--next")) {
      adapters.push_back(NewAdapter());
      // Has to follow the push_back directly: the vector may have moved its elements, and the old
      // pointer would then lead to freed memory.
      adapterNow = &adapters.back();
    } else if (args.Is("--address")) {
      args.Address(&adapter.ipAddress);
    } else if (args.Is("--serial")) {
      args.Text(&adapter.serial);
    } else if (args.Is("--password")) {
      args.Text(&adapter.password);
    } else if (args.Is("--name")) {
      args.Text(&adapter.name);
    } else if (args.Is("--type")) {
      args.Number(&adapter.deviceType);
    } else if (args.Is("--report")) {
      args.Text(&reportPath);
    } else if (args.Is("--port")) {
      args.Number(&adapter.tcpPort);
    } else if (args.Is("--version")) {
      args.Number(&adapter.version);
    } else if (args.Is("--accepted")) {
      args.Number(&adapter.acceptedVersion);
    } else if (args.Is("--active")) {
      station(plc::StationKind::kActive);
    } else if (args.Is("--passive")) {
      station(plc::StationKind::kPassive);
    } else if (args.Is("--ppi")) {
      station(plc::StationKind::kPpi);
    } else if (args.Is("--dp")) {
      // A DP slave gets these three bytes and no responder, so it has none of the S7 memory.
      if (args.Number(&number, 0, kMaxStation)) adapter.bus->AddDpSlave(number, {0x00, 0x0C, 0x00});
    } else if (args.Is("--ready")) {
      if (args.Number(&number, 0, kMaxStation)) adapter.bus->AddSilentStation(number, plc::kLifeReady);
    } else if (args.Is("--refuse-login")) {
      // The digits are checked only when a text was read, so leaving the option out is no error,
      // but giving it an empty text is.
      if (args.Text(&adapter.loginRefusal) && !FourHexDigits(adapter.loginRefusal))
        args.Refuse("--refuse-login \"" + adapter.loginRefusal + "\" is not four hex digits");
    } else {
      args.Unknown();
    }
  }
  // Waits for the end of the options because their order is free. Once the command line has
  // stopped, no further refusal is added.
  for (const auto& adapter : adapters) {
    if (!args.Stopped() && adapter.ipAddress == 0) args.Refuse("--address is required for every adapter");
  }
  if (args.Stopped()) return args.Status();
  // Opening for append creates the file, so this comes after the exit for refused options.
  sim::SimReport report(reportPath);
  if (!report.ok(reportPath)) {
    std::fprintf(stderr, "zvpro_sim: cannot write %s\n", reportPath.c_str());
    return 1;
  }
  ReportingProSim simulator(report);
  // The order of adding has to match the vector, whose index is used for TcpPort below.
  for (const auto& adapter : adapters) simulator.AddAdapter(adapter);
  if (!simulator.Start(udp)) {
    std::fprintf(stderr, "zvpro_sim: cannot listen on %s\n", simulator.ListenError().c_str());
    return 1;
  }
  // Printed only after Start has succeeded, so a program that reads these lines can connect to the
  // ports they name, including one chosen for --port 0.
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    std::printf("zvpro_sim: adapter %s at %s, TCP port %u\n", adapters[i].serial.c_str(),
                sim::FormatAddress(adapters[i].ipAddress).c_str(), simulator.TcpPort(static_cast<int>(i)));
  }
  // Needed when stdout is a pipe: the lines would otherwise stay in the buffer while the program
  // waits for input.
  std::fflush(stdout);
  std::string line;
  // Holds main here while the simulator answers; the loop needs no body because lines other than
  // "quit" have no effect. Returning destroys the simulator before the report it writes to.
  while (std::getline(std::cin, line) && line != "quit") {
  }
  return 0;
}
