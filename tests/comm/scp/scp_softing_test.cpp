// A PROFIBUS-board logical device (interface type 5) made with the PG/PC
// stand-in and opened by name through the communication library's SCP
// exports, as the engineering software does: its type-37 stack reaches an
// active station on the bus of the simulated Softing board, which this
// process serves behind the board's device file. Two devices share the
// board, each with its own answers; a program that ends with a board handle
// open ends.
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/module.h"
#include "platform/spawn.h"
#include "standins/boards/softing_board_sim.h"
#include "tests/comm/scp/scp_dll_fixture.h"
#include "tests/support/reconnect_rounds.h"

namespace scpdll {
namespace {

constexpr std::uint32_t kBoardType = 5;
constexpr std::uint8_t kStation = 2;

// A bus with the active S7 station, its flags from MB 0 on (the rest 0).
std::unique_ptr<plc::SimBus> StationBus(Bytes flags) {
  auto bus = std::make_unique<plc::SimBus>();
  auto cpu = std::make_shared<plc::S7Responder>();
  flags.resize(256, 0);
  cpu->SetArea(plc::kAreaFlags, 0, flags);
  plc::StationOptions active;
  active.kind = plc::StationKind::kActive;
  bus->AddS7Station(kStation, cpu, active);
  return bus;
}

// A logical device of the Softing board's own type on board 0.
void CreateBoardDevice(const char* name) {
  pgpc::LogDevice d;
  d.name = name;
  d.type = kBoardType;
  d.cpType = "MPI";
  d.tsAdr = 0;
  ASSERT_TRUE(pgpc::CreateLogDevice(d));
}

TEST_F(ScpDllTest, ProfibusBoardDeviceExchangesThroughTheSimulatedSoftingBoard) {
  boardsim::SoftingBoardSim board(StationBus({0x11, 0x22, 0x33, 0x44}), 0,
                                  boardsim::SoftingOptions{});
  ASSERT_TRUE(board.Start());
  CreateBoardDevice("SoftingBoard");

  const std::int32_t h = scp_->Open("SoftingBoard");
  ASSERT_GE(h, 0) << scp_->Errno();
  S7Exchange(h);
  EXPECT_EQ(scp_->Close(h), 0);
  EXPECT_GE(board.Writes(), 1);
  board.Stop();
}

// Two engineering programs on one board, each with a device of its own:
// each reads its own flags and never the other's answer. The second takes
// another SAP of the board, the first one's being in use.
TEST_F(ScpDllTest, TwoDevicesOnOneSoftingBoardEachGetTheirOwnAnswers) {
  constexpr int kReads = 60;
  const Bytes flags = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  boardsim::SoftingBoardSim board(StationBus(flags), 0, boardsim::SoftingOptions{});
  ASSERT_TRUE(board.Start());
  const std::array<const char*, 2> names = {"SoftingFirst", "SoftingSecond"};
  std::array<std::int32_t, 2> handles{};
  for (std::size_t i = 0; i < names.size(); ++i) {
    CreateBoardDevice(names[i]);
    handles[i] = scp_->Open(names[i]);
    ASSERT_GE(handles[i], 0) << scp_->Errno();
  }
  ASSERT_NE(handles[0], handles[1]);
  // Program p reads MB 4p to 4p+3 over and over, both at once.
  std::array<int, 2> good{};
  std::array<int, 2> foreign{};
  std::array<std::string, 2> failures;
  const auto program = [&](std::size_t p) {
    eng::Session s(*scp_, handles[p], kTimeout);
    auto r = s.OpenConnection();
    if (!r.ok || eng::Response(r.block) != 1) return void(failures[p] = "open: " + r.error);
    r = s.Connect(kStation, 0, 2);
    if (!r.ok || eng::Response(r.block) != 1)
      return void(failures[p] = "connect: " + std::to_string(eng::Response(r.block)));
    r = s.Pdu(eng::SetupCommunicationPdu(0));
    if (!r.ok || eng::Response(r.block) != 3) return void(failures[p] = "setup");
    const auto start = static_cast<std::uint32_t>(4 * p);
    const Bytes mine(flags.begin() + start, flags.begin() + start + 4);
    for (int i = 0; i < kReads; ++i) {
      r = s.Pdu(eng::ReadAreaPdu(static_cast<std::uint16_t>(i + 2), 0x83, 0, start, 4));
      if (!r.ok || eng::Response(r.block) != 3) continue;
      const Bytes read = eng::AnswerData(r.block);
      if (read.size() >= 4 && Bytes(read.end() - 4, read.end()) == mine) {
        ++good[p];
      } else {
        ++foreign[p];
      }
    }
    s.CloseConnection();
  };
  std::thread second(program, 1);
  program(0);
  second.join();
  for (std::size_t p = 0; p < names.size(); ++p) {
    SCOPED_TRACE(names[p]);
    EXPECT_EQ(failures[p], "");
    EXPECT_EQ(foreign[p], 0) << "good reads with the other program's data";
    EXPECT_EQ(good[p], kReads);
    EXPECT_EQ(scp_->Close(handles[p]), 0);
  }
  board.Stop();
}

// A program that ends with a board handle open, its connection up, ends:
// the board layers' reader threads may wait for ever, the process does
// not wait for them. Each board: the Softing board, and the CIF and cifX
// boards (library devices on the driver stand-ins beside the library). The
// child is the engineering stand-in, given a bounded time.
TEST_F(ScpDllTest, AProgramEndingWithABoardHandleOpenEnds) {
  boardsim::SoftingBoardSim board(StationBus({}), 0, boardsim::SoftingOptions{});
  ASSERT_TRUE(board.Start());
  const std::filesystem::path settings = *root_ / "Documents" / "KORVALINDE" / "ORVIX-Tarlin";
  std::filesystem::create_directories(settings);
  struct Case {
    const char* name;
    std::uint32_t type;
    std::int32_t tsAdr;
    const char* devType;  // the library device's device file, or none
  };
  for (const Case c : {Case{"SoftingLeftOpen", kBoardType, 0, nullptr},
                       Case{"CifLeftOpen", 8, 13, "S7_CIF"},
                       Case{"CifxLeftOpen", 8, 14, "S7_CIFX"}}) {
    SCOPED_TRACE(c.name);
    if (c.devType != nullptr) {
      char file[32];
      std::snprintf(file, sizeof file, "Tarlin40CfgDev%04d.xml", c.tsAdr);
      std::ofstream(settings / file) << "<Tarlin><Device><DevType>" << c.devType
                                     << "</DevType></Device></Tarlin>";
    }
    pgpc::LogDevice d;
    d.name = c.name;
    d.type = c.type;
    d.cpType = "MPI";
    d.tsAdr = c.tsAdr;
    ASSERT_TRUE(pgpc::CreateLogDevice(d));
    platform::ProgramEnd end;
    platform::StartOptions options;
    options.wait = true;
    options.timeLimit = std::chrono::seconds(20);
    options.end = &end;
    const std::string host =
        platform::JoinPath(platform::CurrentModuleFolder(), "engineering_host");
    ASSERT_TRUE(platform::StartProgram(host, {"--dll", Library("L4"), "open", c.name}, options));
    EXPECT_FALSE(end.timedOut) << "the program never ended";
    EXPECT_EQ(end.exitCode, 0) << "the open failed, or the program's end";
  }
  EXPECT_GE(board.Opens(), 2) << "the program opened the Softing board";
  board.Stop();
}

// A station that loses packet 1 of each connection and never answers our
// DR: the layer's own end reaches the caller at once with an error, once
// the board has released the connection's SAP, and a connect made at once,
// the old connection not yet closed, is answered and reads.
// ZUV_RECONNECT_ROUNDS=100 for the full run.
TEST_F(ScpDllTest, AConnectOnHearingOfAnEndAgainstASilentStationIsNeverRefused) {
  constexpr std::uint16_t kDbBytes = 300;  // the answer leaves in two packets
  auto bus = std::make_unique<plc::SimBus>();
  auto cpu = std::make_shared<plc::S7Responder>();
  cpu->SetArea(plc::kAreaFlags, 0, Bytes(256, 0x11));
  cpu->SetArea(plc::kAreaDataBlock, 1, Bytes(kDbBytes, 0x5A));
  plc::StationOptions silent;
  silent.kind = plc::StationKind::kActive;
  silent.loseDataPacket = 1;
  silent.answerDr = false;
  bus->AddS7Station(kStation, cpu, silent);
  boardsim::SoftingBoardSim board(std::move(bus), 0, boardsim::SoftingOptions{});
  ASSERT_TRUE(board.Start());
  pgpc::LogDevice d;
  d.name = "SoftingSilent";
  d.type = kBoardType;
  d.cpType = "MPI";
  d.tsAdr = 0;
  ASSERT_TRUE(pgpc::CreateLogDevice(d));
  const std::int32_t h = scp_->Open("SoftingSilent");
  ASSERT_GE(h, 0) << scp_->Errno();

  const auto connect = [&] {
    auto s = std::make_unique<eng::Session>(*scp_, h, kTimeout);
    auto r = s->OpenConnection();
    EXPECT_TRUE(r.ok && eng::Response(r.block) == 1) << r.error;
    r = s->Connect(kStation, 0, 2);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(eng::Response(r.block), 1) << "the connect was refused";
    return s;
  };
  const int rounds = testkit::ReconnectRounds(3);
  auto session = connect();
  std::uint16_t ref = 1;
  for (int round = 0; round < rounds && !HasFailure(); ++round) {
    SCOPED_TRACE(round);
    auto r = session->Pdu(eng::ReadAreaPdu(ref++, 0x83, 0, 0, 4));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(eng::Response(r.block), 3) << "the connection reads";
    const auto start = std::chrono::steady_clock::now();
    r = session->Pdu(eng::ReadAreaPdu(ref++, 0x84, 1, 0, kDbBytes));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(kTimeout));
    EXPECT_TRUE(eng::Response(r.block) == 6 || eng::Response(r.block) == 7)
        << eng::Response(r.block);
    auto next = round + 1 < rounds ? connect() : nullptr;
    session->CloseConnection();
    session = std::move(next);
  }
  EXPECT_EQ(scp_->Close(h), 0);
  board.Stop();
}

}  // namespace
}  // namespace scpdll
