// Simulated adapters of both generations on loopback addresses of their
// own (random 127.x.y.z), on the fixed ports the adapter dialogs use, for
// the dialogs' tests and the screenshot program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "standins/adapters/classic_adapter_sim.h"
#include "standins/adapters/pro_adapter_sim.h"

namespace props_test {

inline constexpr int kLoopbackAttempts = 20;
inline constexpr std::uint16_t kLiteAdapterPort = 1099;

inline std::uint32_t LoopbackAddress(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  const std::uint8_t bytes[4] = {a, b, c, d};
  std::uint32_t v;
  std::memcpy(&v, bytes, 4);
  return v;
}

inline std::string DottedText(std::uint32_t address) {
  std::uint8_t b[4];
  std::memcpy(b, &address, 4);
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  return text;
}

inline std::uint32_t RandomLoopback() {
  static std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> part(1, 254);
  return LoopbackAddress(127, static_cast<std::uint8_t>(part(rng)), static_cast<std::uint8_t>(part(rng)),
                         static_cast<std::uint8_t>(part(rng)));
}

// A PRO adapter listening on `port`; null when none could start.
inline std::unique_ptr<sim::ProAdapterSim> StartProOnLoopback(sim::ProSimAdapter adapter, std::uint16_t port) {
  for (int i = 0; i < kLoopbackAttempts; ++i) {
    adapter.ipAddress = RandomLoopback();
    adapter.tcpPort = port;
    auto s = std::make_unique<sim::ProAdapterSim>();
    s->AddAdapter(adapter);
    if (s->Start(false)) return s;
  }
  return nullptr;
}

// Lite adapters on port 1099, each on an address of its own.
inline std::unique_ptr<sim::ClassicAdapterSim> StartLiteOnLoopback(std::vector<sim::ClassicSimAdapter> adapters) {
  for (int i = 0; i < kLoopbackAttempts; ++i) {
    auto s = std::make_unique<sim::ClassicAdapterSim>();
    for (sim::ClassicSimAdapter& a : adapters) {
      a.ipAddress = RandomLoopback();
      a.tcpPort = kLiteAdapterPort;
      s->AddAdapter(a);
    }
    if (s->Start(false)) return s;
  }
  return nullptr;
}

// The PRO adapter's address as its record holds it.
inline std::uint32_t ProAddress(sim::ProAdapterSim& simulator) {
  std::uint32_t ip = 0;
  std::memcpy(&ip, simulator.Record(0).data() + 4, 4);
  return ip;
}

}  // namespace props_test
