// A PROFIBUS-board logical device (interface type 5) made with the PG/PC
// stand-in and opened by name through the communication library's SCP
// exports, as the engineering software does: its type-37 stack reaches an
// active station on the bus of the simulated Softing board, which this
// process serves behind the board's device file.
#include "standins/boards/softing_board_sim.h"
#include "tests/comm/scp/scp_dll_fixture.h"

namespace scpdll {
namespace {

constexpr std::uint32_t kBoardType = 5;
constexpr std::uint8_t kStation = 2;

TEST_F(ScpDllTest, ProfibusBoardDeviceExchangesThroughTheSimulatedSoftingBoard) {
  auto bus = std::make_unique<plc::SimBus>();
  auto cpu = std::make_shared<plc::S7Responder>();
  Bytes flags = {0x11, 0x22, 0x33, 0x44};
  flags.resize(256, 0);
  cpu->SetArea(plc::kAreaFlags, 0, flags);
  plc::StationOptions active;
  active.kind = plc::StationKind::kActive;
  bus->AddS7Station(kStation, cpu, active);
  boardsim::SoftingBoardSim board(std::move(bus), 0, boardsim::SoftingOptions{});
  ASSERT_TRUE(board.Start());

  pgpc::LogDevice d;
  d.name = "SoftingBoard";
  d.type = kBoardType;
  d.cpType = "MPI";
  d.tsAdr = 0;
  ASSERT_TRUE(pgpc::CreateLogDevice(d));

  const std::int32_t h = scp_->Open("SoftingBoard");
  ASSERT_GE(h, 0) << scp_->Errno();
  S7Exchange(h);
  EXPECT_EQ(scp_->Close(h), 0);
  EXPECT_GE(board.Writes(), 1);
  board.Stop();
}

}  // namespace
}  // namespace scpdll
