#include "tests/support/plc_on_loopback.h"

#include <cstring>
#include <random>

namespace testkit {

LoopbackPlc StartPlcOnRandomLoopback(plc::PlcConfig config) {
  std::random_device seed;
  std::mt19937 rng(seed());
  std::uniform_int_distribution<int> byte(1, 254);
  std::uniform_int_distribution<int> port(20000, 59999);
  LoopbackPlc out;
  for (int attempt = 0; attempt < 20 && out.plc == nullptr; ++attempt) {
    std::uint8_t octets[4] = {127, 0, 0, 0};
    for (int i = 1; i < 4; ++i) octets[i] = static_cast<std::uint8_t>(byte(rng));
    std::memcpy(&config.address, octets, 4);  // network order
    config.port = static_cast<std::uint16_t>(port(rng));
    auto candidate = std::make_unique<plc::PlcStandin>(config);
    if (candidate->Listen()) {
      out.plc = std::move(candidate);
      out.port = config.port;
      out.address = std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." +
                    std::to_string(octets[2]) + "." + std::to_string(octets[3]);
    }
  }
  return out;
}

}  // namespace testkit
