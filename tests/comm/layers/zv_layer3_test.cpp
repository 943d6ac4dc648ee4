// The table of what S7PG relies on from a layer 3, run over ZV and its TCP
// layer against the simulated classic adapter on loopback, whose bus holds
// the table's stations.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "base/byte_order.h"
#include "base/device_table.h"
#include "comm/layers/tcpip.h"
#include "comm/layers/zv.h"
#include "params/layer_para_record.h"
#include "standins/adapters/classic_adapter_sim.h"
#include "tests/comm/layers/fdl_rig.h"
#include "tests/support/eventually.h"
#include "tests/support/layer3_contract.h"

using namespace comm;

namespace {

constexpr std::uint32_t kLoopback = 0x0100007F;
constexpr std::uint32_t kAdvancedPpi = 0x2;
constexpr std::uint32_t kProfileMpi = 0;
constexpr std::uint32_t kProfilePpi = 5;

// Holds both ends of the link: the constructor starts the simulator and stacks ZV on TCPIP, and
// Start then hands over the parameters and waits for the adapter to come up.
class ZvRig : public testkit::Layer3Rig {
 public:
  // The simulator gets only the address of bus, so bus must outlive the rig.
  ZvRig(plc::SimBus& bus, const testkit::Layer3Profile& profile, std::int32_t devNr)
      : profile_(profile), devNr_(devNr) {
    sim::ClassicSimAdapter a;
    a.ipAddress = kLoopback;
    // Port 0 lets the system pick a free port; Start reads the real one back with TcpPort(0).
    a.tcpPort = 0;
    a.simBus = &bus;
    a.version = "V01.22";
    a.bus.fdlAddress = 0;
    sim_.AddAdapter(a);
    started_ = sim_.Start(false);
    zv_ = new ZV(devNr);
    zv_->SetWaits({10, 0, 0});
    zv_->pDown = new TCPIP(devNr);
    zv_->pDown->pUp = zv_;
    stack_.reset(zv_);
  }
  ~ZvRig() override {
    // The layers go while the simulator still runs, so its stop does not reach them as a lost
    // link.
    stack_.reset();
    sim_.Stop();
  }

  Layer& Layer3() override { return *zv_; }

  bool Start() override {
    if (!started_) return false;
    params::LayerParaList list;
    const auto tcp = list.AddRecord(params::kParaIdTcpip, 80, 1);
    // Nine characters and the terminating zero.
    std::memcpy(tcp.data(), "127.0.0.1", 10);
    bytes::StoreLE32(tcp.data() + 64, sim_.TcpPort(0));
    // The leading 1 selects the adapter's flash parameters, so the start-up writes no bus
    // parameters.
    const testkit::Bytes zv =
        fdltest::ZVRecord(1, 31, 0, 187500, profile_.ppi ? kProfilePpi : kProfileMpi,
                          profile_.advanced ? kAdvancedPpi : 0);
    testkit::Bytes all = zv;
    all.insert(all.end(), list.bytes().begin(), list.bytes().end());
    zv_->SetParas(all.data(), static_cast<std::int32_t>(all.size()));
    // Only an immediate failure ends here; a pending start-up goes on to the wait below.
    if (trl::Failed(zv_->InitAdapter())) return false;
    return testkit::Eventually([&] {
      // Taken anew for each poll, so the start-up can take the device lock in between.
      base::DeviceLockGuard lock(static_cast<std::uint32_t>(devNr_));
      return zv_->m_InitAdapter > 0;
    });
  }

  void BreakLink() override { sim_.DropLinks(0); }

 private:
  const testkit::Layer3Profile profile_;
  const std::int32_t devNr_;
  sim::ClassicAdapterSim sim_;
  bool started_ = false;
  // Not owning: stack_ deletes the layer.
  ZV* zv_ = nullptr;
  std::unique_ptr<Layer> stack_;
};

std::unique_ptr<testkit::Layer3Rig> MakeZvRig(plc::SimBus& bus,
                                              const testkit::Layer3Profile& profile,
                                              std::int32_t devNr) {
  return std::make_unique<ZvRig>(bus, profile, devNr);
}

class ZvLayer3 : public testing::TestWithParam<testkit::Layer3Case> {};

TEST_P(ZvLayer3, Holds) { testkit::RunLayer3Case(GetParam(), MakeZvRig); }

INSTANTIATE_TEST_SUITE_P(Layer3, ZvLayer3, testing::ValuesIn(testkit::Layer3Cases()),
                         testkit::Layer3CaseName);

}  // namespace
