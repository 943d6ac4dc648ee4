// The communication DLL with a PROFIBUS board (device types 38 and 50: the
// S7 connection layer over S7PG over CifL3/CifL2 or CifxL3/CifxL2) against
// the stand-in board drivers beside it, whose bus carries an active S7
// station: a library device whose device file holds the board's block, a
// logical device of the PG/PC stand-in naming it, SCP_open, an S7 exchange
// and close.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "params/board_blocks.h"
#include "params/device_file.h"
#include "params/para_types.h"
#include "params/param_store.h"
#include "params/store_startup.h"
#include "platform/env.h"
#include "tests/comm/scp/scp_dll_fixture.h"

namespace {

using eng::Bytes;
using namespace scpdll;

constexpr std::uint8_t kActive = 2;
constexpr std::int32_t kCifLibraryDevice = 11;
constexpr std::int32_t kCifxLibraryDevice = 12;
constexpr std::uint32_t kHsa = 31;
constexpr std::uint32_t kBitRate = 187500;
constexpr char kCifScenarioVar[] = "CIF32DLL_SCENARIO";
constexpr char kCifxScenarioVar[] = "CIFX32DLL_SCENARIO";
// The stand-in's flag byte n holds n: MB0..3.
const Bytes kFlags = {0x00, 0x01, 0x02, 0x03};

// The device file names the block kind as the device's type.
struct BoardCase {
  const char* name;
  std::int32_t blockType;
  std::int32_t devNr;
};

class ScpBoardDllTest : public ScpDllTest, public ::testing::WithParamInterface<BoardCase> {
 protected:
  void SetUp() override {
    const std::string scenario = (*root_ / "board.txt").string();
    {
      std::ofstream out(scenario);
      out << "active = " << static_cast<int>(kActive) << "\n";
    }
    for (const char* v : {kCifScenarioVar, kCifxScenarioVar}) platform::SetEnv(v, scenario);
  }
  void TearDown() override {
    for (const char* v : {kCifScenarioVar, kCifxScenarioVar}) platform::SetEnv(v, std::nullopt);
  }

  template <typename Block>
  static void SetBus(Block& block) {
    block.BoardNr = 0;
    block.Bus.UseFlashParas = 0;
    block.Bus.HSA = kHsa;
    block.Bus.PGAdr = 0;
    block.Bus.MPIBaud = kBitRate;
    block.Bus.Profil = 0;
  }

  // A library device of the board's type, written as the configuration
  // program does, and a logical device naming it.
  static void CreateBoardLibraryDevice(const BoardCase& c, NewFilesGuard& written) {
    ASSERT_TRUE(UseLibraryDeviceFolder(written));
    ASSERT_EQ(TRL_SetDevType(c.devNr, c.blockType), 0u);
    if (c.blockType == params::kS7Cif) {
      params::S7_CIF_PARAS block{};
      params::DefaultParas_S7_CIF(block);
      SetBus(block);
      ASSERT_EQ(TRL_SetParas(c.devNr, params::kS7Cif, &block, sizeof block), 0u);
    } else {
      params::S7_CIFX_PARAS block{};
      params::DefaultParas_S7_CIFX(block);
      SetBus(block);
      block.ChannelNr = 0;
      ASSERT_EQ(TRL_SetParas(c.devNr, params::kS7Cifx, &block, sizeof block), 0u);
    }
    ASSERT_EQ(WriteDevice(c.devNr), 0u);
    Paras_Cleanup();
    pgpc::LogDevice d;
    d.name = c.name;
    d.type = 8;
    d.cpType = "MPI";
    d.tsAdr = static_cast<std::uint32_t>(c.devNr);
    std::string error;
    ASSERT_TRUE(pgpc::CreateLogDevice(d, pgpc::Store::Auto, &error)) << error;
  }
};

TEST_P(ScpBoardDllTest, LibraryDeviceReachesTheStationThroughTheBoard) {
  const BoardCase& c = GetParam();
  NewFilesGuard written;
  CreateBoardLibraryDevice(c, written);
  if (HasFatalFailure()) return;
  const std::int32_t h = scp_->Open(c.name);
  ASSERT_EQ(h, c.devNr) << scp_->Errno();
  S7Exchange(h, kActive, kFlags);
  EXPECT_EQ(scp_->Close(h), 0);
}

INSTANTIATE_TEST_SUITE_P(Boards, ScpBoardDllTest,
                         ::testing::Values(BoardCase{"CifBoardLib", params::kS7Cif, kCifLibraryDevice},
                                           BoardCase{"CifxBoardLib", params::kS7Cifx,
                                                     kCifxLibraryDevice}),
                         [](const ::testing::TestParamInfo<BoardCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
