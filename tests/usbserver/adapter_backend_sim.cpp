// The test build's backend: the simulated USB adapter in the program's own
// process, carrying the bus side of a simulated PRO adapter with an active
// S7 station at address 2 whose flags MB0..3 read 11 22 33 44. The
// environment variable ZVUSBSVR_SIM_DRIVER picks the adapter's service:
// "winusb" (the default), "drvxusb" or "none" (no adapter at all).
#include <memory>
#include <string>

#include "usbaccess/kv_usb.h"
#include "platform/env.h"
#include "standins/adapters/pro_adapter_sim.h"
#include "standins/plc/s7_responder.h"
#include "standins/plc/sim_bus.h"
#include "standins/usbadapter/usb_adapter_sim.h"
#include "usbserver/program/adapter_backend.h"

namespace usbsvr {

namespace {

constexpr std::uint8_t kActiveStation = 2;
constexpr std::uint32_t kLoopback = 0x0100007F;
constexpr std::size_t kFlagBytes = 256;

struct Simulation {
  std::shared_ptr<plc::SimBus> bus = std::make_shared<plc::SimBus>();
  std::shared_ptr<plc::S7Responder> plc = std::make_shared<plc::S7Responder>();
  sim::ProAdapterSim pro;
  std::unique_ptr<sim::UsbAdapterSim> usb;
};

Simulation* g_sim = nullptr;

}  // namespace

bool UseAdapterBackend() {
  auto s = std::make_unique<Simulation>();
  std::vector<std::uint8_t> flags = {0x11, 0x22, 0x33, 0x44};
  flags.resize(kFlagBytes, 0);
  s->plc->SetArea(plc::kAreaFlags, 0, flags);
  plc::StationOptions options;
  options.kind = plc::StationKind::kActive;
  s->bus->AddS7Station(kActiveStation, s->plc, options);
  sim::ProSimAdapter a;
  a.serial = "ZVU000001";
  a.ipAddress = kLoopback;
  a.tcpPort = 0;
  a.bus = s->bus;
  s->pro.AddAdapter(a);
  if (!s->pro.Start(false)) return false;
  s->usb = std::make_unique<sim::UsbAdapterSim>(s->pro);
  const std::string driver = platform::GetEnv("ZVUSBSVR_SIM_DRIVER").value_or("winusb");
  if (driver != "none") {
    sim::UsbSimDevice d;
    d.service = driver;
    d.pairs = 2;
    s->usb->AddDevice(d);
  }
  usbaccess::KV_USB::UseHost(s->usb.get());
  g_sim = s.release();
  return true;
}

void DropAdapterBackend() {
  if (g_sim == nullptr) return;
  usbaccess::KV_USB::UseHost(nullptr);
  g_sim->usb.reset();
  g_sim->pro.Stop();
  delete g_sim;
  g_sim = nullptr;
}

}  // namespace usbsvr
