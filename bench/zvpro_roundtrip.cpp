// Round trip of one small S7 read (8 flag bytes) through the communication
// library's SCP_send/SCP_receive over a PRO adapter on Ethernet (device type
// 35, once with S7PGPlus, once with plain S7PG) and over S7 on TCP/IP (type
// 33), interleaved in one run, in rounds. The adapter is the simulated one on
// loopback; its active station and the PLC of type 33 are one stand-in PLC
// (one S7 answering core), so both paths read the same bytes. Medians, p99s
// and the ratios to type 33. Not a test: a release build on loopback.
//   zvpro_roundtrip [reads per round] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "params/adapter_blocks.h"
#include "params/device_file.h"
#include "params/ethernet_blocks.h"
#include "params/para_path.h"
#include "params/param_store.h"
#include "params/store_startup.h"
#include "platform/env.h"
#include "platform/module.h"
#include "standins/adapters/pro_adapter_sim.h"
#include "standins/engineering/scp_host.h"
#include "standins/pgpc/pgpc.h"
#include "standins/plc/plc_standin.h"
#include "standins/plc/sim_bus.h"
#include "platform/narrow_text.h"

namespace {

using Clock = std::chrono::steady_clock;
using eng::Bytes;

constexpr std::uint16_t kReadBytes = 8;
constexpr std::uint8_t kStation = 2;
constexpr std::int32_t kTcpDevice = 5;
constexpr char kAdapterAddress[] = "127.0.0.1";

std::string BinFile(const std::string& base) {
  return platform::JoinPath(platform::CurrentModuleFolder(), platform::SharedLibraryFileName(base));
}

std::string Library(const std::string& letter) {
  const std::string family = BinFile("QZPlexon02_x64" + letter);
  return std::filesystem::exists(family) ? family : BinFile("OrvixPlexon" + letter);
}

std::uint32_t Loopback() {
  const std::uint8_t octets[4] = {127, 0, 0, 1};
  std::uint32_t a;
  std::memcpy(&a, octets, 4);
  return a;
}

struct Stats {
  double p25 = 0, median = 0, p75 = 0, p99 = 0;
};
Stats Summary(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  Stats s;
  if (us.empty()) return s;
  s.p25 = us[us.size() / 4];
  s.median = us[us.size() / 2];
  s.p75 = us[us.size() * 3 / 4];
  s.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  return s;
}

// A library device of type 33 reaching the PLC on its port, as the
// configuration program writes one, and the logical device naming it.
bool SetUpTcpDevice(std::uint16_t port) {
  if (!Paras_LibraryInit()) return false;
  const std::string folder = Path_CommonDocumentsFolder("KORVALINDE", "ORVIX-Tarlin");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (TRL_SetParaPath(folder.c_str()) != 0) return false;
  params::S7_TCPIP_PARAS block{};
  params::S7TcpipConnEntry& c = block.Conn[0];
  c.lTimeOut = 5000;
  c.wPlcNr = kStation;
  c.bRemSlotNr = 2;
  std::strcpy(c.Address, "127.0.0.1");
  c.Flags = params::kEthFlagUsePort;
  c.PortNr = port;
  const bool written = TRL_SetDevType(kTcpDevice, params::kS7Tcpip) == 0 &&
                       TRL_SetParas(kTcpDevice, params::kS7Tcpip, &block, sizeof block) == 0 &&
                       WriteDevice(kTcpDevice) == 0;
  Paras_Cleanup();
  pgpc::LogDevice d;
  d.name = "BenchTcp";
  d.type = 8;
  d.cpType = "MPI";
  d.tsAdr = kTcpDevice;
  return written && pgpc::CreateLogDevice(d);
}

// A logical device of the PRO family naming the simulated adapter; plain
// asks for S7PG in place of S7PGPlus with the device's UseNoAdvProt
// parameter (written into its file: the data calls do not store it).
bool SetUpProDevice(const std::string& name, std::uint16_t port, bool plain) {
  pgpc::LogDevice d;
  d.name = name;
  d.type = 2;
  d.cpType = "MPI";
  d.stations = {pgpc::Station{"ZVP000099", kAdapterAddress, port, true}};
  if (!pgpc::CreateLogDevice(d)) return false;
  if (!plain) return true;
  const std::string path = pgpc::LogDeviceFilePath(name);
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const std::string anchor = "<NetworkSettings>";
  const std::size_t at = text.find(anchor);
  if (at == std::string::npos) return false;
  text.insert(at + anchor.size(),
              "\n<ParameterInt><Name>UseNoAdvProt</Name><Value>1</Value></ParameterInt>");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

struct ScpReader {
  std::string name;
  std::int32_t handle = -1;
  std::unique_ptr<eng::Session> session;
  std::uint16_t ref = 10;
  std::vector<double> us;
  bool Open(const eng::ScpLibrary& scp) {
    handle = scp.Open(name);
    if (handle == -1) return false;
    session = std::make_unique<eng::Session>(scp, handle, 5);
    return session->OpenConnection().ok && session->Connect(kStation, 0, 2).ok &&
           session->Pdu(eng::SetupCommunicationPdu(0)).ok;
  }
  // One read, timed; false when it failed.
  bool Read(bool counted) {
    const auto t0 = Clock::now();
    const auto r = session->Pdu(eng::ReadAreaPdu(ref++, 0x83, 0, 0, kReadBytes));
    const auto t1 = Clock::now();
    if (counted) us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    return r.ok && eng::Response(r.block) == 3;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int reads = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  if (reads < 10 || rounds < 1) {
    std::fprintf(stderr, "usage: zvpro_roundtrip [reads per round] [rounds]\n");
    return 2;
  }
  const auto root = std::filesystem::path(platform::CurrentModuleFolder()).parent_path() /
                    "bench-root-zvpro";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  platform::SetEnv("ZUVALON_ROOT", platform::NarrowPath(root));
  platform::SetEnv(pgpc::kDataFolderVariable, std::nullopt);
  pgpc::EnsureDataFolderVariable();
  for (const char* v : {"KVTRC_OUTPUT", "KVTRC_DEVICES", "KVTRC_MODULES", "KVTRC_LEVELS"})
    platform::SetEnv(v, std::nullopt);

  // One PLC: on ISO-on-TCP for type 33 and as the active station of the bus.
  plc::PlcConfig config;
  config.port = 0;
  plc::PlcStandin plc(config);
  plc.SetArea(plc::kAreaFlags, 0, Bytes(256, 0x5A));
  if (!plc.Listen()) {
    std::fprintf(stderr, "zvpro_roundtrip: the PLC cannot listen\n");
    return 1;
  }
  auto bus = std::make_shared<plc::SimBus>();
  bus->AddS7Station(kStation, plc.Responder(), plc::StationOptions{});
  sim::ProSimAdapter adapter;
  adapter.serial = "ZVP000099";
  adapter.ipAddress = Loopback();
  adapter.tcpPort = 0;
  adapter.bus = bus;
  sim::ProAdapterSim simulator;
  simulator.AddAdapter(adapter);
  if (!simulator.Start(false)) {
    std::fprintf(stderr, "zvpro_roundtrip: the adapter cannot listen\n");
    return 1;
  }

  if (!SetUpTcpDevice(plc.Port()) || !SetUpProDevice("BenchPro", simulator.TcpPort(0), false) ||
      !SetUpProDevice("BenchProPlain", simulator.TcpPort(0), true)) {
    std::fprintf(stderr, "zvpro_roundtrip: device set-up failed\n");
    return 1;
  }
  eng::ScpLibrary scp;
  std::string error;
  if (!scp.Load(Library("L4"), &error)) {
    std::fprintf(stderr, "zvpro_roundtrip: %s\n", error.c_str());
    return 1;
  }
  std::vector<ScpReader> readers(3);
  readers[0].name = "BenchTcp";
  readers[1].name = "BenchPro";
  readers[2].name = "BenchProPlain";
  for (ScpReader& r : readers) {
    if (!r.Open(scp)) {
      std::fprintf(stderr, "zvpro_roundtrip: %s does not connect (SCP error %d)\n",
                   r.name.c_str(), scp.Errno());
      return 1;
    }
  }

  // One read at a time, the three devices in turn, the one to start
  // turning with each read (so that none always follows the same one);
  // each round warms up with a tenth more reads that are not counted.
  for (int round = 0; round < rounds; ++round) {
    const int warm = reads / 10;
    for (int i = 0; i < warm + reads; ++i)
      for (std::size_t k = 0; k < readers.size(); ++k) {
        ScpReader& r = readers[(static_cast<std::size_t>(i) + k) % readers.size()];
        if (!r.Read(i >= warm)) {
          std::fprintf(stderr, "zvpro_roundtrip: a read of %s failed\n", r.name.c_str());
          return 1;
        }
      }
  }
  const Stats tcp = Summary(readers[0].us);
  const char* labels[] = {"type 33 (RFC1006)", "type 35 (S7PGPlus)", "type 35 (S7PG)"};
  for (std::size_t k = 0; k < readers.size(); ++k) {
    const Stats s = Summary(readers[k].us);
    std::printf(
        "%-20s %d x %d reads: median %.1f us (quartiles %.1f, %.1f), p99 %.1f us; ratio to "
        "type 33: median %.2f, p99 %.2f\n",
        labels[k], rounds, reads, s.median, s.p25, s.p75, s.p99, s.median / tcp.median,
        s.p99 / tcp.p99);
  }
  // What reached the adapter: whole messages (S7PGPlus) and transport
  // telegrams (S7PG's fragments and confirmations, connects).
  std::printf("adapter frames: %d telegrams (0x04), %d whole messages (0x14)\n",
              simulator.BusFrames(0x04), simulator.BusFrames(0x14));
  std::fflush(stdout);
  for (ScpReader& r : readers) scp.Close(r.handle);
  return 0;
}
