// PCA with the 3964R layer and the COM port layer below it, against the
// stand-in serial adapter on a pty pair over the table's bus: the table of
// what S7PG relies on from a layer 3.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "comm/layers/pca.h"
#include "comm/layers/seriell.h"
#include "comm/layers/v24.h"
#include "params/layer_para_record.h"
#include "platform/known_folders.h"
#include "standins/serialadapter/serial_adapter_sim.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_layer.h"
#include "tests/support/layer3_contract.h"
#include "tests/support/scratch_root.h"

using namespace comm;

namespace {

constexpr std::uint32_t kRate = 115200;
constexpr std::uint32_t kPpiProfile = 5;

class PcaRig : public testkit::Layer3Rig {
 public:
  PcaRig(plc::SimBus& bus, const testkit::Layer3Profile& profile, std::int32_t devNr)
      : sim_(std::shared_ptr<plc::SimBus>(&bus, [](plc::SimBus*) {}), Options()) {
    root_.PointKnownFolders();
    const std::filesystem::path links = platform::GetKnownFolder(platform::KnownFolder::PortLinks);
    std::filesystem::create_directories(links);
    std::filesystem::create_symlink(sim_.SlavePath(), links / "com1");
    // The port layer's thread serves once the device's open event is set.
    testkit::SignalDeviceOpen(static_cast<std::uint32_t>(devNr));
    pca_ = std::make_unique<PCA>(devNr);
    auto* seriell = new Seriell(devNr);
    auto* v24 = new V24(devNr);
    pca_->pDown = seriell;
    seriell->pUp = pca_.get();
    seriell->pDown = v24;
    v24->pUp = seriell;
    seriell_ = seriell;

    params::LayerParaList list;
    const V24ParaEntry port{0, kRate, 1, 8, 0, 4, 0};
    std::memcpy(list.AddRecord(params::kParaIdV24, sizeof port, 1).data(), &port, sizeof port);
    SeriellParaEntry line{};
    line.startRate = line.lowestRate = line.currentRate = static_cast<std::int32_t>(kRate);
    std::memcpy(list.AddRecord(params::kParaIdSeriell, Seriell::kEntrySize, 1).data(), &line,
                sizeof line);
    PcaParaEntry paras{};
    paras.hsa = 31;
    paras.busRate = 187500;
    paras.profile = profile.ppi ? kPpiProfile : 0;
    std::memcpy(list.AddRecord(params::kParaIdPca, sizeof paras, 1).data(), &paras, sizeof paras);
    pca_->SetParas(list.data(), list.length());
  }
  ~PcaRig() override { pca_.reset(); }

  Layer& Layer3() override { return *pca_; }
  bool Start() override {
    if (pca_->Open() != 0 || pca_->InitAdapter() != kPending) return false;
    return testkit::Eventually([&] { return pca_->Read().loggedIn > 0; });
  }
  // The adapter is lost: the layer below reports the link closed.
  void BreakLink() override { seriell_->CallBack(0, eClosedError, nullptr, 0); }

 private:
  static serialsim::Options Options() {
    serialsim::Options o;
    o.rate = kRate;
    return o;
  }
  testkit::ScratchRoot root_{"pcarig"};
  serialsim::SerialAdapterSim sim_;
  std::unique_ptr<PCA> pca_;
  Seriell* seriell_ = nullptr;
};

std::unique_ptr<testkit::Layer3Rig> MakePcaRig(plc::SimBus& bus,
                                               const testkit::Layer3Profile& profile,
                                               std::int32_t devNr) {
  return std::make_unique<PcaRig>(bus, profile, devNr);
}

// The cases that hold for this layer 3. PCA drops an empty send (S7PG's
// poll): the adapter polls a passive or PPI station itself and passes its
// answers on unasked, so the cases that wait for an answer to the PC's poll
// do not apply; nor does advanced PPI, which PCA does not announce.
std::vector<testkit::Layer3Case> PcaCases() {
  static const std::set<std::string> kNotForPca = {
      "AdvancedPpiStationIsASlaveWithTwoBytePolls",
      "SlaveConnectWithVGivesTheIdleTimeThenW",
      "SlaveMessageIsConfirmedAndItsAnswerPolled",
      "SlaveStationThatClosesSaysSoAtThePoll",
      "PpiMessageIsConfirmedAndItsAnswerPolled",
  };
  std::vector<testkit::Layer3Case> cases;
  for (const testkit::Layer3Case& c : testkit::Layer3Cases())
    if (kNotForPca.count(c.name) == 0) cases.push_back(c);
  return cases;
}

class PcaContract : public testing::TestWithParam<testkit::Layer3Case> {};

TEST_P(PcaContract, Holds) { testkit::RunLayer3Case(GetParam(), MakePcaRig); }

INSTANTIATE_TEST_SUITE_P(Layer3, PcaContract, testing::ValuesIn(PcaCases()),
                         testkit::Layer3CaseName);

}  // namespace
