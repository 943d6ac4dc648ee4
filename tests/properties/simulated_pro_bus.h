// A simulated PRO adapter on 127.0.0.1 (a free port) with an active (2) and
// a passive (3) S7 station on its bus: what the diagnosis sheet's test and
// the screenshot program read the PRO family's diagnosis from.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "standins/adapters/pro_adapter_sim.h"
#include "standins/plc/s7_responder.h"
#include "standins/plc/sim_bus.h"

namespace props_test {

inline constexpr std::uint8_t kSimActiveStation = 2;
inline constexpr std::uint8_t kSimPassiveStation = 3;
inline constexpr char kSimAdapterSerial[] = "ZVP000042";

// The started adapter (TcpPort(0) is its port); null when it cannot start.
inline std::unique_ptr<sim::ProAdapterSim> StartSimulatedProBus() {
  auto bus = std::make_shared<plc::SimBus>();
  auto cpu = std::make_shared<plc::S7Responder>();
  plc::StationOptions options;
  options.kind = plc::StationKind::kActive;
  bus->AddS7Station(kSimActiveStation, cpu, options);
  options.kind = plc::StationKind::kPassive;
  bus->AddS7Station(kSimPassiveStation, cpu, options);
  sim::ProSimAdapter a;
  a.serial = kSimAdapterSerial;
  const std::uint8_t loopback[4] = {127, 0, 0, 1};
  std::memcpy(&a.ipAddress, loopback, sizeof loopback);
  a.tcpPort = 0;
  a.bus = bus;
  auto adapter = std::make_unique<sim::ProAdapterSim>();
  adapter->AddAdapter(a);
  if (!adapter->Start(false)) return nullptr;
  return adapter;
}

}  // namespace props_test
