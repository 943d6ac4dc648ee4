// zvclassic_sim: simulated first-generation adapters on this machine's
// network, for trying the configuration program without hardware and for
// tests that need the adapters in another network namespace. Runs until its
// input ends or reads "quit".
// The options are in kUsage.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include <vector>

#include "base/byte_order.h"
#include "standins/adapters/classic_adapter_sim.h"
#include "standins/adapters/sim_report.h"
#include "standins/adapters/station_memory.h"
#include "standins/common/command_line.h"
#include "standins/plc/s7_responder.h"
#include "standins/plc/sim_bus.h"

namespace {

// Fields of a request datagram: its head, then the record.
constexpr std::size_t kCommandAt = 8;
constexpr std::size_t kSequenceAt = 12;
constexpr std::size_t kRecordAt = 32;
constexpr std::size_t kSerialAt = kRecordAt + 10;
// The serial number starts at 32 + 10 = 42 and takes four bytes, so 46 bytes is the shortest
// datagram that holds it whole. One check against this size covers each field that OnDatagram
// reads.
constexpr std::size_t kReportedBytes = kSerialAt + 4;
constexpr std::uint32_t kSearch = 1;
constexpr std::uint32_t kSetAddress = 3;

constexpr char kUsage[] =
    "usage: zvclassic_sim --address 10.0.0.6 [--serial 4711] [--port 1099]\n"
    "                     [--restart-port 20000] [--no-search] [--no-listen]\n"
    "                     [--kind KV02] [--version V01.22] [--active 2] [--passive 3]\n"
    "                     [--ppi 4] [--next --address ... ] [--report FILE]\n"
    "                     [--help]\n"
    "  the bus stations (--active, --passive, --ppi, 0 to 126, each as often as wanted)\n"
    "  share one stand-in S7 CPU, behind every adapter, whose flag bytes and data block 1\n"
    "  hold byte n = n; --next ends one adapter's options and starts the next one's;\n"
    "  --no-listen leaves an adapter without its TCP side (it answers searches only);\n"
    "  --port 0 takes a free port; --report appends a line to FILE for each datagram\n"
    "  received (\"search SEQUENCE\", \"set-address SERIAL ADDRESS\")\n";
// The bus addresses a station can have.
constexpr std::uint64_t kMaxStation = 126;

// The simulator, with a report line for each datagram before it is answered.
class ReportingClassicSim : public sim::ClassicAdapterSim {
 public:
  explicit ReportingClassicSim(sim::SimReport& report) : report_(report) {}
  // The loop ends before this class's handler goes.
  ~ReportingClassicSim() override { Stop(); }

 protected:
  // Looks at the datagram first and then passes it on unchanged. One that is shorter than 46 bytes
  // or carries another command gets no line but still reaches the base class.
  void OnDatagram(bytes::ConstBytes data, std::uint32_t fromAddress, std::uint16_t fromPort) override {
    if (data.size() >= kReportedBytes) {
      const std::uint32_t command = bytes::LoadBE32(data.data() + kCommandAt);
      if (command == kSearch) {
        report_.Line("search " + std::to_string(bytes::LoadBE32(data.data() + kSequenceAt)));
      } else if (command == kSetAddress) {
        // These four bytes are copied as they lie in the datagram, without the big-endian load
        // used for the other fields, and FormatAddress gets them in that order. The memcpy needs
        // no alignment.
        std::uint32_t address;
        std::memcpy(&address, data.data() + kRecordAt, sizeof address);
        report_.Line("set-address " + std::to_string(bytes::LoadBE32(data.data() + kSerialAt)) + " " +
                     sim::FormatAddress(address));
      }
    }
    ClassicAdapterSim::OnDatagram(data, fromAddress, fromPort);
  }

 private:
  // Only a reference, so the report has to outlive the simulator; main declares it first for that
  // reason.
  sim::SimReport& report_;
};

}  // namespace

int main(int argc, char** argv) {
  // Each adapter keeps a plain pointer to this one bus. It is declared before the adapters and the
  // simulator so that it is destroyed after them.
  plc::SimBus bus;
  // Each adapter starts from these defaults, not from the options of the one before it. Two
  // adapters without --serial therefore both carry 4711.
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
  standin::CommandLine args("zvclassic_sim", kUsage, argc, argv);
  // Puts a station on the shared bus, whichever adapter's options are being read. If Number
  // returns false, nothing is added.
  const auto station = [&](plc::StationKind kind) {
    std::uint8_t number = 0;
    if (!args.Number(&number, 0, kMaxStation)) return;
    plc::StationOptions options;
    options.kind = kind;
    bus.AddS7Station(number, cpu, options);
  };
  // One switch for the whole program, wherever --no-search stands, while --no-listen counts for
  // the current adapter only.
  bool udp = true;
  while (args.Next()) {
    // Fetched again on each pass, because the push_back for --next may move the vector's elements
    // and leave an older reference dangling.
    sim::ClassicSimAdapter& adapter = adapters.back();
    if (args.Is("--no-search")) {
      udp = false;
    } else if (args.Is("--no-listen")) {
      adapter.listen = false;
    } else if (args.Is("--next")) {
      adapters.push_back(newAdapter());
    } else if (args.Is("--address")) {
      args.Address(&adapter.ipAddress);
    } else if (args.Is("--serial")) {
      args.Number(&adapter.serial);
    } else if (args.Is("--report")) {
      args.Text(&reportPath);
    } else if (args.Is("--port")) {
      args.Number(&adapter.tcpPort);
    } else if (args.Is("--restart-port")) {
      args.Number(&adapter.restartPort);
    } else if (args.Is("--kind")) {
      args.Text(&adapter.kindWord);
    } else if (args.Is("--version")) {
      args.Text(&adapter.version);
    } else if (args.Is("--active")) {
      station(plc::StationKind::kActive);
    } else if (args.Is("--passive")) {
      station(plc::StationKind::kPassive);
    } else if (args.Is("--ppi")) {
      station(plc::StationKind::kPpi);
    } else {
      args.Unknown();
    }
  }
  // Checked only after the last option, since --address may stand anywhere among its adapter's
  // options. An address of 0 counts as not given.
  for (const auto& adapter : adapters) {
    if (!args.Stopped() && adapter.ipAddress == 0) args.Refuse("--address is required for every adapter");
  }
  if (args.Stopped()) return args.Status();
  // Opened once the options have been accepted, so that a refused command line does not create the
  // file.
  sim::SimReport report(reportPath);
  if (!report.ok(reportPath)) {
    std::fprintf(stderr, "zvclassic_sim: cannot write %s\n", reportPath.c_str());
    return 1;
  }
  ReportingClassicSim simulator(report);
  // Added in the vector's order, because the loop below asks TcpPort for each adapter by its
  // index.
  for (const auto& adapter : adapters) simulator.AddAdapter(adapter);
  if (!simulator.Start(udp)) {
    std::fprintf(stderr, "zvclassic_sim: cannot listen on %s\n", simulator.ListenError().c_str());
    return 1;
  }
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    // The port comes from the running simulator and not from the option, which may be 0 for a free
    // port.
    std::printf("zvclassic_sim: adapter %u at %s, TCP port %u\n", adapters[i].serial,
                sim::FormatAddress(adapters[i].ipAddress).c_str(), simulator.TcpPort(static_cast<int>(i)));
  }
  // A piped stdout is buffered, so without this flush a waiting test would not see the adapter
  // lines while the program runs.
  std::fflush(stdout);
  std::string line;
  // Other lines are read and dropped. On return the simulator is destroyed first, then the report,
  // and the bus after both.
  while (std::getline(std::cin, line) && line != "quit") {
  }
  return 0;
}
