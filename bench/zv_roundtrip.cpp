// zv_roundtrip: one small S7 read (8 flag bytes) through SCP_send and
// SCP_receive over a type-34 device (the first-generation adapter of kind 2,
// which has no send spacing: Z7Orozad, S7PG, ZV, TCPIP against the simulated
// classic adapter and an active station of its bus) and over a type-33
// device (ISO-on-TCP to the stand-in PLC), both answered by one S7 core.
// Both roads run under the same conditions: in rounds, read by read in turn
// with the order turning, each read after a short settle, every thread of
// the process (the library's workers, both simulators, the caller) at the
// raised priority the library's workers take anyway, so that other load on
// the machine delays both alike. Medians, 99th percentiles, the ratio of the
// medians and the spread of the rounds' ratios. Runs in process from a native
// build, on loopback; `taskset -c N` in front pins both roads to one CPU:
//   build/linux/bin/zv_roundtrip [reads per round] [rounds] [--once] [--only zv|iso]
// (--only: the reads of one road alone, for counting a read's system calls
// and context switches with perf stat).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "comm/devices/devices.h"
#include "comm/scp/scp_answers.h"
#include "comm/scp/scp_device.h"
#include "comm/scp/scp_requests.h"
#include "params/adapter_blocks.h"
#include "params/ethernet_blocks.h"
#include "params/param_store.h"
#include "params/store_startup.h"
#include "platform/known_folders.h"
#include "platform/module.h"
#include "platform/thread.h"
#include "standins/adapters/classic_adapter_sim.h"
#include "standins/plc/plc_standin.h"
#include "standins/plc/s7_responder.h"
#include "standins/plc/sim_bus.h"
#include "bench/scp_reads.h"
#include "tests/support/scp_exchange.h"
#include "platform/narrow_text.h"

using namespace comm;
using namespace scp;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kLoopback = 0x0100007F;
constexpr std::uint32_t kDevTcpip = 3;
constexpr std::uint32_t kDevZv = 4;
constexpr std::uint8_t kStation = 2;
constexpr std::uint8_t kRack = 0;
constexpr std::uint8_t kSlot = 2;
constexpr int kDefaultReads = 200;
constexpr int kDefaultRounds = 20;
constexpr int kWarmUp = 50;
constexpr double kGoal = 2.0;

using testkit::scpx::Req;
using testkit::scpx::S7;

const Bytes kSetup = testkit::scpx::SetupPdu();
const Bytes kRead = testkit::scpx::FlagReadPdu();

std::uint16_t Connect(std::uint32_t dev) { return bench::Connect(dev, kStation, kRack, kSlot); }
bool Read(std::uint32_t dev, std::uint16_t id) { return bench::Read(dev, id, kRead); }
using bench::Percentile;
using bench::ResponseTo;

double Median(const std::vector<double>& v) { return Percentile(v, 0.5); }

int Fail(const char* what) {
  std::fprintf(stderr, "zv_roundtrip: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int reads = kDefaultReads;
  int rounds = kDefaultRounds;
  bool once = false;
  std::string only;
  int numbers = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      only = argv[++i];
      if (only != "zv" && only != "iso") return Fail("--only takes zv or iso");
    } else if (std::strcmp(argv[i], "--once") == 0) {
      once = true;
    } else if (numbers++ == 0) {
      reads = std::max(1, std::atoi(argv[i]));
    } else {
      rounds = std::max(1, std::atoi(argv[i]));
    }
  }
  if (once) reads = rounds = 1;
  // Before any thread starts: the threads made from here on take the
  // caller's priority where the system passes it on (Linux).
  const bool raised = platform::SetCurrentThreadTimeCritical();

  // A folder of its own for the store's files, removed at the end.
  const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                     ("zv_roundtrip-" + std::to_string(platform::ProcessId()));
  std::filesystem::create_directories(root / "module");
  platform::SetKnownFolderRoot(platform::NarrowPath(root / "known"));
  if (!Paras_LibraryInit(platform::NarrowPath(root / "module" / "Tarlin40.dll").c_str()))
    return Fail("the parameter store does not start");

  // One S7 core behind both paths.
  auto responder = std::make_shared<plc::S7Responder>();
  Bytes flags(32);
  for (std::size_t i = 0; i < flags.size(); ++i) flags[i] = static_cast<std::uint8_t>(0x40 + i);
  responder->SetArea(plc::kAreaFlags, 0, flags);

  plc::PlcConfig config;
  config.address = kLoopback;
  config.port = 0;
  plc::PlcStandin isoPlc(config, responder);
  if (!isoPlc.Listen()) return Fail("the stand-in PLC cannot listen");

  plc::SimBus bus;
  plc::StationOptions active;
  active.kind = plc::StationKind::kActive;
  bus.AddS7Station(kStation, responder, active);
  sim::ClassicAdapterSim adapterSim;
  sim::ClassicSimAdapter adapter;
  adapter.ipAddress = kLoopback;
  adapter.tcpPort = 0;
  adapter.simBus = &bus;
  adapter.kindWord = "KV02";
  adapter.version = "V01.22";
  adapterSim.AddAdapter(adapter);
  if (!adapterSim.Start(false)) return Fail("the simulated adapter cannot listen");

  params::S7_TCPIP_PARAS tcpip{};
  for (auto& c : tcpip.Conn) {
    c.lTimeOut = 30000;
    c.PortNr = 102;
  }
  tcpip.Conn[0].lTimeOut = 5000;
  tcpip.Conn[0].wPlcNr = kStation;
  tcpip.Conn[0].bRemRackNr = kRack;
  tcpip.Conn[0].bRemSlotNr = kSlot;
  std::strcpy(tcpip.Conn[0].Address, "127.0.0.1");
  tcpip.Conn[0].Flags = params::kEthFlagUsePort;
  tcpip.Conn[0].PortNr = isoPlc.Port();
  if (TRL_SetParas(kDevTcpip, params::WithInMemoryBit(params::kS7Tcpip), &tcpip, sizeof tcpip) != 0 ||
      TRL_SetDevType(kDevTcpip, 33) != 0)
    return Fail("type 33 cannot be configured");

  params::S7_ZV_PARAS zv;
  params::DefaultParas_S7_ZV(zv);
  std::memset(zv.Address, 0, sizeof zv.Address);
  std::strcpy(zv.Address, "127.0.0.1");
  zv.Flags |= params::kAdapterFlagUsePort;
  zv.PortNr = adapterSim.TcpPort(0);
  zv.Bus.UseFlashParas = 1;
  if (TRL_SetParas(kDevZv, params::WithInMemoryBit(params::kS7Zv), &zv, sizeof zv) != 0 ||
      TRL_SetDevType(kDevZv, 34) != 0)
    return Fail("type 34 cannot be configured");

  if (TRL_SCP_open(kDevTcpip) != 0) return Fail("type 33 does not open");
  if (TRL_SCP_open(kDevZv) != 0) return Fail("type 34 does not open");
  const std::uint16_t idTcpip = Connect(kDevTcpip);
  const std::uint16_t idZv = Connect(kDevZv);
  if (idTcpip == 0 || idZv == 0) return Fail("a connection does not open");
  Bytes ignored;
  if (ResponseTo(kDevTcpip, S7(kL4DataReq, idTcpip).Data(kSetup)) != 1 ||
      ResponseTo(kDevTcpip, S7(kL4ReceiveReq, idTcpip).Room(kDataSize)) != 3 ||
      ResponseTo(kDevZv, S7(kL4DataReq, idZv).Data(kSetup)) != 1 ||
      ResponseTo(kDevZv, S7(kL4ReceiveReq, idZv).Room(kDataSize)) != 3)
    return Fail("the communication set-up fails");

  for (int i = 0; i < (once ? 0 : kWarmUp); ++i) {
    if (!Read(kDevTcpip, idTcpip) || !Read(kDevZv, idZv)) return Fail("a warm-up read fails");
  }
  if (!only.empty()) {
    const bool zvOnly = only == "zv";
    const bench::Road road = zvOnly ? bench::Road{kDevZv, idZv} : bench::Road{kDevTcpip, idTcpip};
    std::vector<bench::RoadTimes> one;
    if (!bench::InterleavedRounds({road}, kRead, reads, rounds, one))
      return Fail("a read fails");
    std::printf("%s only, %d rounds of %d reads: median %8.1f us, p99 %8.1f us\n",
                zvOnly ? "type 34 (ZV)" : "type 33 (ISO-on-TCP)", rounds, reads,
                Median(one[0].all), Percentile(one[0].all, 0.99));
  } else {
    std::vector<bench::RoadTimes> times;
    if (!bench::InterleavedRounds({{kDevZv, idZv}, {kDevTcpip, idTcpip}}, kRead, reads, rounds,
                                  times))
      return Fail("a read fails");
    const bench::RoadTimes& zvTimes = times[0];
    const bench::RoadTimes& isoTimes = times[1];
    const double medZv = Median(zvTimes.all), medTcpip = Median(isoTimes.all);
    const double p99Zv = Percentile(zvTimes.all, 0.99), p99Tcpip = Percentile(isoTimes.all, 0.99);
    const double ratio = medZv / medTcpip;
    std::vector<double> roundRatios;
    for (int r = 0; r < rounds; ++r)
      roundRatios.push_back(zvTimes.roundMedians[static_cast<std::size_t>(r)] /
                            isoTimes.roundMedians[static_cast<std::size_t>(r)]);
    std::printf("%d rounds of %d reads per device, %lld us settle, priority %s\n", rounds, reads,
                static_cast<long long>(bench::kSettle.count()), raised ? "raised" : "as started");
    std::printf("type 34 (ZV, adapter kind 2): median %8.1f us, p99 %8.1f us\n", medZv, p99Zv);
    std::printf("type 33 (ISO-on-TCP):         median %8.1f us, p99 %8.1f us\n", medTcpip, p99Tcpip);
    std::printf("median ratio type 34 / type 33: %.2f (goal <= %.1f): %s\n", ratio, kGoal,
                ratio <= kGoal ? "met" : "NOT met");
    std::printf("p99 ratio: %.2f\n", p99Zv / p99Tcpip);
    std::printf("ratio of the rounds' medians: lowest %.2f, median %.2f, highest %.2f\n",
                *std::min_element(roundRatios.begin(), roundRatios.end()), Median(roundRatios),
                *std::max_element(roundRatios.begin(), roundRatios.end()));
  }

  TRL_SCP_close(kDevZv);
  TRL_SCP_close(kDevTcpip);
  adapterSim.Stop();
  Paras_Cleanup();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
