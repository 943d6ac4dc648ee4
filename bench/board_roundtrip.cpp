// board_roundtrip: one small S7 read (8 flag bytes) through SCP_send and
// SCP_receive over a type-38 device (the CIF board: Z7Orozad, S7PG, CifL3,
// CifL2 on the stand-in CIF32DLL), a type-50 device (the cifX board: CifxL3,
// CifxL2 on the stand-in CIFX32DLL) and a type-33 device (ISO-on-TCP to the
// stand-in PLC), natively also a type-37 device (the Softing board: SoftingL3,
// SoftingL2 on the simulated board behind its device file). The reads go
// round the devices in turn, so all see the
// same machine load; medians, 99th percentiles and their ratios to type 33
// are printed. No gate. Runs in process from a native build, with the
// stand-in drivers beside it:
//   build/linux/bin/board_roundtrip [reads per device]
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
#include "params/board_blocks.h"
#include "params/ethernet_blocks.h"
#include "params/param_store.h"
#include "params/store_startup.h"
#include "platform/known_folders.h"
#include "platform/module.h"
#include "platform/env.h"
#include "standins/plc/plc_standin.h"
#include "standins/plc/s7_responder.h"
#ifdef ZUV_SOFTING_BOARD_SIM
#include "standins/boards/softing_board_sim.h"
#endif
#include "tests/support/scp_exchange.h"
#include "platform/narrow_text.h"

using namespace comm;
using namespace scp;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kLoopback = 0x0100007F;
constexpr std::uint32_t kDevTcpip = 3;
constexpr std::uint32_t kDevCif = 5;
constexpr std::uint32_t kDevCifx = 6;
constexpr std::uint32_t kDevSofting = 7;
constexpr std::uint8_t kStation = 2;
constexpr std::uint8_t kRack = 0;
constexpr std::uint8_t kSlot = 2;
constexpr int kDefaultReads = 2000;
constexpr int kWarmUp = 50;

using testkit::scpx::Req;
using testkit::scpx::S7;

const Bytes kSetup = testkit::scpx::SetupPdu();
const Bytes kRead = testkit::scpx::FlagReadPdu();

// One request and its answer; the answer's response word, or -1.
int ResponseTo(std::uint32_t dev, const Req& r, Bytes* answer = nullptr) {
  const testkit::scpx::Answer a = testkit::scpx::Ask(dev, r);
  if (a.result != kScpOk) return -1;
  if (answer != nullptr) *answer = a.b;
  return a.Response();
}

// Opens an S7 connection to the PLC; its id, 0 on failure.
std::uint16_t Connect(std::uint32_t dev) {
  Bytes a;
  if (ResponseTo(dev, S7(kL4OpenReq, 0), &a) != 1) return 0;
  const std::uint16_t id = Get16(a.data(), off::kConnId);
  if (ResponseTo(dev, S7(kL4ConnectReq, id).Data(testkit::scpx::ConnectData(kStation, kRack, kSlot))) != 1)
    return 0;
  return id;
}

// One read: the data request and the receive of its answer.
bool Read(std::uint32_t dev, std::uint16_t id) {
  return ResponseTo(dev, S7(kL4DataReq, id).Data(kRead)) == 1 &&
         ResponseTo(dev, S7(kL4ReceiveReq, id).Room(kDataSize)) == 3;
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const std::size_t at = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
  return v[at];
}

int Fail(const char* what) {
  std::fprintf(stderr, "board_roundtrip: %s\n", what);
  return 1;
}

}  // namespace

void BoardBus(params::BusHead& bus) {
  bus.UseFlashParas = 0;
  bus.HSA = 31;
  bus.PGAdr = 0;
  bus.MPIBaud = 187500;
  bus.Profil = 0;
  bus.lTimeOut = 5000;
}

int main(int argc, char** argv) {
  const int reads = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultReads;

  const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                     ("board_roundtrip-" + std::to_string(platform::ProcessId()));
  std::filesystem::create_directories(root / "module");
  platform::SetKnownFolderRoot(platform::NarrowPath(root / "known"));
  if (!Paras_LibraryInit(platform::NarrowPath(root / "module" / "Tarlin40.dll").c_str()))
    return Fail("the parameter store does not start");

  // The boards' buses: one active S7 station each (their own S7 core).
  const std::filesystem::path scenario = root / "board.txt";
  {
    std::FILE* f = std::fopen(platform::NarrowPath(scenario).c_str(), "w");
    if (f == nullptr) return Fail("no scenario file");
    std::fprintf(f, "active = %d\n", kStation);
    std::fclose(f);
  }
  platform::SetEnv("CIF32DLL_SCENARIO", platform::NarrowPath(scenario));
  platform::SetEnv("CIFX32DLL_SCENARIO", platform::NarrowPath(scenario));

  auto responder = std::make_shared<plc::S7Responder>();
  Bytes flags(32);
  for (std::size_t i = 0; i < flags.size(); ++i) flags[i] = static_cast<std::uint8_t>(0x40 + i);
  responder->SetArea(plc::kAreaFlags, 0, flags);
  plc::PlcConfig config;
  config.address = kLoopback;
  config.port = 0;
  plc::PlcStandin isoPlc(config, responder);
  if (!isoPlc.Listen()) return Fail("the stand-in PLC cannot listen");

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

  params::S7_CIF_PARAS cif{};
  params::DefaultParas_S7_CIF(cif);
  BoardBus(cif.Bus);
  if (TRL_SetParas(kDevCif, params::WithInMemoryBit(params::kS7Cif), &cif, sizeof cif) != 0 ||
      TRL_SetDevType(kDevCif, 38) != 0)
    return Fail("type 38 cannot be configured");
  params::S7_CIFX_PARAS cifx{};
  params::DefaultParas_S7_CIFX(cifx);
  BoardBus(cifx.Bus);
  if (TRL_SetParas(kDevCifx, params::WithInMemoryBit(params::kS7Cifx), &cifx, sizeof cifx) != 0 ||
      TRL_SetDevType(kDevCifx, 50) != 0)
    return Fail("type 50 cannot be configured");

  std::vector<std::uint32_t> devs = {kDevCif, kDevCifx};
  std::vector<const char*> names = {"type 38 (CIF board)    ", "type 50 (cifX board)   "};
#ifdef ZUV_SOFTING_BOARD_SIM
  boardsim::Scenario softingBus;
  softingBus.active = {kStation};
  boardsim::SoftingBoardSim softing(softingBus, boardsim::SoftingOptions{});
  if (!softing.Start()) return Fail("the Softing board does not start");
  params::S7_SOFTING_PARAS sof{};
  params::DefaultParas_S7_SOFTING(sof);
  BoardBus(sof.Bus);
  if (TRL_SetParas(kDevSofting, params::WithInMemoryBit(params::kS7Softing), &sof, sizeof sof) != 0 ||
      TRL_SetDevType(kDevSofting, 37) != 0)
    return Fail("type 37 cannot be configured");
  devs.push_back(kDevSofting);
  names.push_back("type 37 (Softing board)");
#endif
  // Type 33 last: the ratios are to it.
  devs.push_back(kDevTcpip);
  names.push_back("type 33 (ISO-on-TCP)   ");
  const int n = static_cast<int>(devs.size());
  std::vector<std::uint16_t> ids(devs.size());
  for (int d = 0; d < n; ++d) {
    if (TRL_SCP_open(devs[d]) != 0) return Fail("a device does not open");
    ids[d] = Connect(devs[d]);
    if (ids[d] == 0) return Fail("a connection does not open");
    if (ResponseTo(devs[d], S7(kL4DataReq, ids[d]).Data(kSetup)) != 1 ||
        ResponseTo(devs[d], S7(kL4ReceiveReq, ids[d]).Room(kDataSize)) != 3)
      return Fail("the communication set-up fails");
  }
  for (int i = 0; i < kWarmUp; ++i)
    for (int d = 0; d < n; ++d)
      if (!Read(devs[d], ids[d])) return Fail("a warm-up read fails");

  std::vector<std::vector<double>> us(devs.size());
  for (auto& v : us) v.reserve(static_cast<std::size_t>(reads));
  for (int i = 0; i < reads; ++i) {
    // Each round starts with another device.
    for (int k = 0; k < n; ++k) {
      const int d = (i + k) % n;
      const auto start = Clock::now();
      if (!Read(devs[d], ids[d])) return Fail("a read fails");
      us[d].push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
  }
  std::printf("reads per device: %d\n", reads);
  const double med33 = Percentile(us[n - 1], 0.5), p9933 = Percentile(us[n - 1], 0.99);
  for (int d = 0; d < n; ++d) {
    const double med = Percentile(us[d], 0.5), p99 = Percentile(us[d], 0.99);
    std::printf("%s: median %8.1f us, p99 %8.1f us, ratio to type 33: median %.2f, p99 %.2f\n",
                names[d], med, p99, med / med33, p99 / p9933);
  }
  for (int d = 0; d < n; ++d) TRL_SCP_close(devs[d]);
  Paras_Cleanup();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
