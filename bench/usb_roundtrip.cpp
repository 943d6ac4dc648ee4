// usb_roundtrip: one small S7 read (8 flag bytes) through SCP_send and
// SCP_receive over a type-36 device (the PRO adapter on USB: Z7Orozad,
// S7PGPlus, ZVPro, USB, directly on the simulated USB adapter in process)
// and over a type-35 device (the same adapter on Ethernet over loopback
// TCP), one simulated adapter, one bus and one station behind both. The
// reads alternate between the two devices, so both see the same machine
// load; medians, 99th percentiles and their ratio are printed. An
// in-process transfer stands in for a TCP exchange, so type 36 should be
// no slower than type 35 by more than the goal.
// A third device of type 36 goes through the USB server (its core in this
// process, over the message pipe) in the same rounds. The server spaces its
// bulk writes 10 ms apart, so reads back to back cannot be faster than 10 ms
// per bulk write (counted at the simulated adapter): that floor is the
// reference for the remote median. The opens and closes of both type-36
// devices are timed as well (goal: a close within 200 ms).
//   build/linux/bin/usb_roundtrip [reads per device] [--once]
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
#include "usbaccess/kv_usb.h"
#include "comm/scp/scp_answers.h"
#include "comm/scp/scp_device.h"
#include "comm/scp/scp_requests.h"
#include "params/adapter_blocks.h"
#include "params/param_store.h"
#include "params/store_startup.h"
#include "platform/known_folders.h"
#include "platform/module.h"
#include "standins/adapters/pro_adapter_sim.h"
#include "standins/plc/s7_responder.h"
#include "standins/plc/sim_bus.h"
#include "standins/usbadapter/usb_adapter_sim.h"
#include "bench/scp_reads.h"
#include "tests/support/scp_exchange.h"
#include "usbserver/usb_server.h"
#include "platform/narrow_text.h"

using namespace comm;
using namespace usbaccess;
using namespace scp;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kLoopback = 0x0100007F;
constexpr std::uint32_t kDevTcp = 3;
constexpr std::uint32_t kDevUsb = 4;
constexpr std::uint32_t kDevRemote = 5;
constexpr std::uint8_t kStation = 2;
constexpr std::uint8_t kRack = 0;
constexpr std::uint8_t kSlot = 2;
constexpr int kDefaultReads = 2000;
constexpr int kWarmUp = 50;
constexpr double kGoal = 1.25;
constexpr double kFloorGoal = 1.1;
constexpr double kCloseGoalMs = 200.0;
// Fewer remote rounds by default: each costs the spacing twice.
constexpr int kRemoteShare = 2;

using testkit::scpx::Req;
using testkit::scpx::S7;

const Bytes kSetup = testkit::scpx::SetupPdu();
const Bytes kRead = testkit::scpx::FlagReadPdu();

std::uint16_t Connect(std::uint32_t dev) { return bench::Connect(dev, kStation, kRack, kSlot); }
bool Read(std::uint32_t dev, std::uint16_t id) { return bench::Read(dev, id, kRead); }
using bench::Percentile;
using bench::ResponseTo;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int Fail(const char* what) {
  std::fprintf(stderr, "usb_roundtrip: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int reads = kDefaultReads;
  bool once = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--once") == 0) {
      once = true;
    } else {
      reads = std::max(1, std::atoi(argv[i]));
    }
  }
  if (once) reads = 1;

  const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                     ("usb_roundtrip-" + std::to_string(platform::ProcessId()));
  std::filesystem::create_directories(root / "module");
  platform::SetKnownFolderRoot(platform::NarrowPath(root / "known"));
  if (!Paras_LibraryInit(platform::NarrowPath(root / "module" / "Tarlin40.dll").c_str()))
    return Fail("the parameter store does not start");

  auto responder = std::make_shared<plc::S7Responder>();
  Bytes flags(32);
  for (std::size_t i = 0; i < flags.size(); ++i) flags[i] = static_cast<std::uint8_t>(0x40 + i);
  responder->SetArea(plc::kAreaFlags, 0, flags);
  auto bus = std::make_shared<plc::SimBus>();
  plc::StationOptions active;
  active.kind = plc::StationKind::kActive;
  bus->AddS7Station(kStation, responder, active);

  // One adapter: its TCP front end for type 35, its USB front end for 36.
  sim::ProAdapterSim pro;
  sim::ProSimAdapter adapter;
  adapter.serial = "ZVU000001";
  adapter.ipAddress = kLoopback;
  adapter.tcpPort = 0;
  adapter.bus = bus;
  pro.AddAdapter(adapter);
  if (!pro.Start(false)) return Fail("the simulated adapter cannot listen");
  auto usb = std::make_unique<sim::UsbAdapterSim>(pro);
  sim::UsbSimDevice twoPairs;
  twoPairs.pairs = 2;  // one for the direct device, one for the server's
  usb->AddDevice(twoPairs);
  KV_USB::UseHost(usb.get());

  params::S7_ZVPRO_PARAS tcp;
  params::DefaultParas_S7_ZVPRO(tcp);
  std::memset(tcp.Address, 0, sizeof tcp.Address);
  std::strcpy(tcp.Address, "127.0.0.1");
  tcp.Flags |= params::kAdapterFlagUsePort;
  tcp.PortNr = pro.TcpPort(0);
  if (TRL_SetParas(kDevTcp, params::WithInMemoryBit(params::kS7ZvPro), &tcp, sizeof tcp) != 0 ||
      TRL_SetDevType(kDevTcp, 35) != 0)
    return Fail("type 35 cannot be configured");
  params::S7_ZVUSB_PARAS usbBlock;
  params::DefaultParas_S7_ZVUSB(usbBlock);
  if (TRL_SetParas(kDevUsb, params::WithInMemoryBit(params::kS7ZvUsb), &usbBlock,
                   sizeof usbBlock) != 0 ||
      TRL_SetDevType(kDevUsb, 36) != 0)
    return Fail("type 36 cannot be configured");

  if (TRL_SCP_open(kDevTcp) != 0) return Fail("type 35 does not open");
  // Opened before the server runs, so that it takes the adapter directly.
  auto timer = Clock::now();
  if (TRL_SCP_open(kDevUsb) != 0) return Fail("type 36 does not open");
  const double openUsbMs = MsSince(timer);
  usbsvr::ZVUsbSvr server;
  if (!server.Start()) return Fail("the USB server does not start");
  if (TRL_SetParas(kDevRemote, params::WithInMemoryBit(params::kS7ZvUsb), &usbBlock,
                   sizeof usbBlock) != 0 ||
      TRL_SetDevType(kDevRemote, 36) != 0)
    return Fail("type 36 through the server cannot be configured");
  timer = Clock::now();
  if (TRL_SCP_open(kDevRemote) != 0) return Fail("type 36 through the server does not open");
  const double openRemoteMs = MsSince(timer);
  const std::uint16_t idTcp = Connect(kDevTcp);
  const std::uint16_t idUsb = Connect(kDevUsb);
  const std::uint16_t idRemote = Connect(kDevRemote);
  if (idTcp == 0 || idUsb == 0 || idRemote == 0) return Fail("a connection does not open");
  for (const auto& [dev, id] : {std::pair{kDevTcp, idTcp}, std::pair{kDevUsb, idUsb},
                                std::pair{kDevRemote, idRemote}}) {
    if (ResponseTo(dev, S7(kL4DataReq, id).Data(kSetup)) != 1 ||
        ResponseTo(dev, S7(kL4ReceiveReq, id).Room(kDataSize)) != 3)
      return Fail("the communication set-up fails");
  }

  for (int i = 0; i < (once ? 0 : kWarmUp); ++i) {
    if (!Read(kDevTcp, idTcp) || !Read(kDevUsb, idUsb)) return Fail("a warm-up read fails");
  }
  for (int i = 0; i < (once ? 0 : kWarmUp / kRemoteShare); ++i) {
    if (!Read(kDevRemote, idRemote)) return Fail("a warm-up read through the server fails");
  }
  std::vector<double> usTcp, usUsb, usRemote;
  usTcp.reserve(static_cast<std::size_t>(reads));
  usUsb.reserve(static_cast<std::size_t>(reads));
  const int remoteEvery = once ? 1 : kRemoteShare;
  int remoteWrites = 0;
  for (int i = 0; i < reads; ++i) {
    for (int k = 0; k < 2; ++k) {
      const bool usbNow = (i + k) % 2 == 0;
      const auto start = Clock::now();
      if (!Read(usbNow ? kDevUsb : kDevTcp, usbNow ? idUsb : idTcp)) return Fail("a read fails");
      const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      (usbNow ? usUsb : usTcp).push_back(us);
    }
    if (i % remoteEvery != 0) continue;
    // The timed read follows another one at once: back to back, as the
    // floor assumes (after the other devices' reads the spacing has partly
    // passed already).
    if (!Read(kDevRemote, idRemote)) return Fail("a read through the server fails");
    const int writesBefore = usb->BulkOut();
    const auto start = Clock::now();
    if (!Read(kDevRemote, idRemote)) return Fail("a read through the server fails");
    usRemote.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    remoteWrites += usb->BulkOut() - writesBefore;
  }
  const double medUsb = Percentile(usUsb, 0.5), medTcp = Percentile(usTcp, 0.5);
  const double p99Usb = Percentile(usUsb, 0.99), p99Tcp = Percentile(usTcp, 0.99);
  const double ratio = medUsb / medTcp;
  std::printf("reads per device: %d\n", reads);
  std::printf("type 36 (PRO adapter on USB, in process): median %8.1f us, p99 %8.1f us\n", medUsb,
              p99Usb);
  std::printf("type 35 (PRO adapter on loopback TCP):    median %8.1f us, p99 %8.1f us\n", medTcp,
              p99Tcp);
  std::printf("median ratio type 36 / type 35: %.2f (goal <= %.2f): %s\n", ratio, kGoal,
              ratio <= kGoal ? "met" : "NOT met");
  std::printf("p99 ratio: %.2f\n", p99Usb / p99Tcp);
  const double medRemote = Percentile(usRemote, 0.5), p99Remote = Percentile(usRemote, 0.99);
  const double writesPerRead =
      static_cast<double>(remoteWrites) / static_cast<double>(usRemote.size());
  const double floorUs = writesPerRead * usbsvr::ZVUsbSvr::kBulkWriteSpacingMs * 1000.0;
  const double floorRatio = medRemote / floorUs;
  std::printf("reads through the server: %zu, %.2f bulk writes each\n", usRemote.size(),
              writesPerRead);
  std::printf("type 36 through the USB server:             median %8.1f us, p99 %8.1f us\n",
              medRemote, p99Remote);
  std::printf("floor of the bulk write spacing:          %8.1f us\n", floorUs);
  std::printf("median ratio server / floor: %.3f (goal <= %.2f): %s\n", floorRatio, kFloorGoal,
              floorRatio <= kFloorGoal ? "met" : "NOT met");
  std::printf("median ratio server / type 35: %.1f\n", medRemote / medTcp);
  const auto within = std::count_if(usRemote.begin(), usRemote.end(),
                                    [&](double us) { return us <= kFloorGoal * floorUs; });
  std::printf("reads through the server within %.2f x the floor: %lld of %zu\n", kFloorGoal,
              static_cast<long long>(within), usRemote.size());

  timer = Clock::now();
  TRL_SCP_close(kDevRemote);
  const double closeRemoteMs = MsSince(timer);
  server.Stop();
  timer = Clock::now();
  TRL_SCP_close(kDevUsb);
  const double closeUsbMs = MsSince(timer);
  std::printf("open  type 36 direct %8.1f ms, through the server %8.1f ms\n", openUsbMs,
              openRemoteMs);
  std::printf("close type 36 direct %8.1f ms, through the server %8.1f ms (goal <= %.0f ms): %s\n",
              closeUsbMs, closeRemoteMs, kCloseGoalMs,
              closeRemoteMs <= kCloseGoalMs && closeUsbMs <= kCloseGoalMs ? "met" : "NOT met");
  TRL_SCP_close(kDevTcp);
  KV_USB::UseHost(nullptr);
  usb.reset();
  pro.Stop();
  Paras_Cleanup();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
