// The simulators' listeners when their port cannot be had: the start fails
// and says why, with the address and the port, in the system's own terms,
// and never takes a port another listener holds.
#include <gtest/gtest.h>

#include <string>

#include "standins/adapters/pro_adapter_sim.h"
#include "standins/plc/plc_standin.h"
#include "tests/support/plc_on_loopback.h"

namespace {

#ifdef _WIN32
constexpr char kErrors[] = "WSA";
#else
constexpr char kErrors[] = "";
#endif

std::string Where(const std::string& address, std::uint16_t port) {
  return address + " TCP port " + std::to_string(port) + ": ";
}

TEST(ListenErrorTest, APortInUseIsNamedAndNeverShared) {
  const testkit::LoopbackPlc holder = testkit::StartPlcOnRandomLoopback({});
  ASSERT_NE(holder.plc, nullptr);
  const std::string inUse =
      Where(holder.address, holder.port) + "in use by another program (" + kErrors + "EADDRINUSE)";

  plc::PlcConfig config;
  config.address = sim::ParseAddress(holder.address);
  config.port = holder.port;
  plc::PlcStandin second(config);
  EXPECT_FALSE(second.Listen());
  EXPECT_EQ(second.ListenError(), inUse);

  // Two adapters on one address and port: the second one's listener.
  sim::ProAdapterSim adapters;
  sim::ProSimAdapter adapter;
  adapter.ipAddress = config.address;
  adapter.tcpPort = static_cast<std::uint16_t>(holder.port + 1);
  adapters.AddAdapter(adapter);
  adapters.AddAdapter(adapter);
  EXPECT_FALSE(adapters.Start(false));
  EXPECT_EQ(adapters.ListenError(),
            Where(holder.address, adapter.tcpPort) + "in use by another program (" + kErrors +
                "EADDRINUSE)");

  // The holder keeps its port.
  EXPECT_EQ(holder.plc->Port(), holder.port);
}

TEST(ListenErrorTest, AnAddressOfNoInterfaceIsNamed) {
  plc::PlcConfig config;
  // TEST-NET-1: no interface here has it; binding sends nothing.
  config.address = sim::ParseAddress("192.0.2.1");
  config.port = 0;
  plc::PlcStandin plc(config);
  EXPECT_FALSE(plc.Listen());
  EXPECT_EQ(plc.ListenError(), Where("192.0.2.1", 0) + "not an address of this machine (" +
                                   kErrors + "EADDRNOTAVAIL)");
}

TEST(ListenErrorTest, NothingIsSaidWhileTheListenersOpen) {
  const testkit::LoopbackPlc plc = testkit::StartPlcOnRandomLoopback({});
  ASSERT_NE(plc.plc, nullptr);
  EXPECT_EQ(plc.plc->ListenError(), "");
}

}  // namespace
