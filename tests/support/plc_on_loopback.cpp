#include "tests/support/plc_on_loopback.h"

#include <cstring>
#include <random>

#if defined(__linux__)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace testkit {

namespace {

constexpr int kAttempts = 20;
constexpr int kFirstRandomPort = 20000;
constexpr int kLastRandomPort = 59999;

// port 0: a random one for each attempt.
LoopbackPlc Start(plc::PlcConfig config, std::uint16_t fixedPort) {
  std::random_device seed;
  std::mt19937 rng(seed());
  std::uniform_int_distribution<int> byte(1, 254);
  std::uniform_int_distribution<int> port(kFirstRandomPort, kLastRandomPort);
  LoopbackPlc out;
  for (int attempt = 0; attempt < kAttempts && out.plc == nullptr; ++attempt) {
    std::uint8_t octets[4] = {127, 0, 0, 0};
    for (int i = 1; i < 4; ++i) octets[i] = static_cast<std::uint8_t>(byte(rng));
    std::memcpy(&config.address, octets, 4);  // network order
    config.port = fixedPort != 0 ? fixedPort : static_cast<std::uint16_t>(port(rng));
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

}  // namespace

LoopbackPlc StartPlcOnRandomLoopback(plc::PlcConfig config) { return Start(config, 0); }

LoopbackPlc StartPlcOnRandomLoopback(plc::PlcConfig config, std::uint16_t port) {
  return Start(config, port);
}

LoopbackPlc StartSlowlyReadingPlc(int rack, int slot, int pauseMs) {
  plc::PlcConfig config;
  config.rack = static_cast<std::uint8_t>(rack);
  config.slot = static_cast<std::uint8_t>(slot);
  config.readBytes = 1024;
  config.readPauseMs = pauseMs;
  config.receiveWindow = 4096;
  return Start(config, 0);
}

int ShrinkSendBuffers(const std::string& address, std::uint16_t port) {
#if defined(__linux__)
  in_addr want{};
  if (::inet_pton(AF_INET, address.c_str(), &want) != 1) return 0;
  int changed = 0;
  // Descriptors 0 to 2 are the standard streams; higher numbers are simply probed, and getpeername
  // fails for those closed, unconnected or not sockets.
  for (int fd = 3; fd < 4096; ++fd) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
    // The peer's port must match too, so a connection to another port at this address keeps its
    // buffer.
    if (peer.sin_family != AF_INET || peer.sin_addr.s_addr != want.s_addr ||
        ntohs(peer.sin_port) != port) {
      continue;
    }
    const int size = 4096;
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) == 0) ++changed;
  }
  return changed;
#else
  (void)address;
  (void)port;
  return -1;
#endif
}

}  // namespace testkit
