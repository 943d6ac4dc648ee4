// A type-37 device (the S7 connection layer over S7PG over SoftingL3 over
// SoftingL2) against the simulated Softing board behind its device file, with
// an S7 station on the board's bus: open, board start-up, lifelist, connect,
// S7 set-up, SZL 0x0111, a read of flags, exit with the stop confirmed, and
// close; a board that is missing.
#include <memory>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#endif

#include "params/board_blocks.h"
#include "platform/device_file.h"
#include "platform/known_folders.h"
#include "standins/boards/softing_board_sim.h"
#include "tests/comm/devices/board_device_fixture.h"

using namespace comm;
using namespace boardtest;

namespace {

constexpr std::int32_t kSoftingBoard = 0;

class SoftingDeviceTest : public BoardDeviceTest {
 protected:
  void TearDown() override {
    BoardDeviceTest::TearDown();
    if (m_Sim) m_Sim->Stop();
  }

  void StartBoard() {
    boardsim::Scenario scenario;
    scenario.own = 0;
    scenario.active = {kStation};
    boardsim::SoftingOptions options;
    options.board = kSoftingBoard;
    m_Sim = std::make_unique<boardsim::SoftingBoardSim>(scenario, options);
    ASSERT_TRUE(m_Sim->Start());
  }

  void ConfigureSofting() {
    params::S7_SOFTING_PARAS block{};
    params::DefaultParas_S7_SOFTING(block);
    block.BoardNr = kSoftingBoard;
    block.Bus.HSA = 31;
    block.Bus.PGAdr = 0;
    block.Bus.MPIBaud = 187500;
    block.Bus.Profil = 0;
    block.Bus.lTimeOut = kJobTimeout;
    ASSERT_EQ(TRL_SetParas(static_cast<std::int32_t>(kDev),
                           params::kS7Softing | params::kInMemoryBit, &block, sizeof block),
              0u);
    ASSERT_EQ(TRL_SetDevType(static_cast<std::int32_t>(kDev), 37), 0u);
  }

  std::unique_ptr<boardsim::SoftingBoardSim> m_Sim;
};

TEST_F(SoftingDeviceTest, SoftingBoardTalksToAnS7StationOnItsBus) {
  StartBoard();
  ConfigureSofting();
  ASSERT_EQ(TRL_OpenDevice(kDev), 0u);
  EXPECT_EQ(Kinds(),
            (std::vector<std::int32_t>{eKindZ7Orozad, eKindS7PG, eKindSoftingL3, eKindSoftingL2}));
  ASSERT_EQ(TRL_InitAdapter(kDev, kJobTimeout, 0), 0u);
  Bytes lifeList(8 + 128, 0);
  const JobRecord ll = testkit::RunJob(MakeConnNr(kDev, 0, 0, 0, 0), kFuncLifeList, 0,
                                       lifeList.data(), static_cast<std::int32_t>(lifeList.size()),
                                       kJobTimeout, nullptr);
  EXPECT_EQ(ll.ErrCode, 0u) << std::hex << ll.ErrCode;
  EXPECT_EQ(lifeList[0], 5);
  EXPECT_EQ(lifeList[7], 31);  // the HSA written to the board
  EXPECT_EQ(lifeList[8 + 0], 0x30);
  EXPECT_EQ(lifeList[8 + 1], 0x10);
  EXPECT_EQ(lifeList[8 + kStation], 0x30);
  TalkToTheStation();
  EXPECT_EQ(TRL_ExitAdapter(kDev, kJobTimeout, 0), 0u);
  EXPECT_EQ(TRL_CloseDevice(kDev), 0u);
  EXPECT_EQ(base::DeviceStack(kDev), nullptr);
  EXPECT_TRUE(testkit::Eventually([&] { return m_Sim->OpenConnections() == 0; }));
}

TEST_F(SoftingDeviceTest, AMissingBoardFailsTheStartUpAndTheDeviceStillCloses) {
  ConfigureSofting();
  ASSERT_EQ(TRL_OpenDevice(kDev), 0u);
  EXPECT_EQ(TRL_InitAdapter(kDev, kJobTimeout, 0), trl::TRL_ERR_BOARD);
  EXPECT_EQ(TRL_CloseDevice(kDev), 0u);
}

// Opened, started and closed round after round with a burst of indications
// nobody asked for still on its way up: every close ends the stack's threads
// and leaves nothing of the board open.
TEST_F(SoftingDeviceTest, OpenedAndClosedUnderLoadRoundAfterRound) {
  constexpr int kRounds = 8;
  constexpr int kBurst = 100;
  const Bytes indication = {0, 0, 14, 0x02, 2, 20, 0, 0, 20, 2, 3, 0, 0, 1, 0xF1};
  StartBoard();
  ConfigureSofting();
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(TRL_OpenDevice(kDev), 0u);
    EXPECT_EQ(TRL_InitAdapter(kDev, kJobTimeout, 0), 0u);
    if (round % 2 == 1) TalkToTheStation();
    for (int i = 0; i < kBurst; ++i) m_Sim->Deliver(indication);
    EXPECT_EQ(TRL_CloseDevice(kDev), 0u);
    EXPECT_EQ(base::DeviceStack(kDev), nullptr);
    EXPECT_TRUE(testkit::Eventually([&] { return m_Sim->OpenConnections() == 0; }));
  }
}

#ifndef _WIN32
// What lies at the board's endpoint before the simulation starts: a socket
// that nobody serves any more (a run that ended without its clean-up) is
// replaced; anything else stays as it is and the start is refused, naming
// the path and what is there.
namespace fs = std::filesystem;

// A socket bound at the endpoint and, unless `serve`, closed again: what a
// run that ended leaves behind. The folder's descriptor reaches a path too
// long for an address.
int BindSocketAt(const fs::path& endpoint, bool serve) {
  const int dirFd = ::open(endpoint.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const std::string bindPath =
      "/proc/self/fd/" + std::to_string(dirFd) + "/" + endpoint.filename().string();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, bindPath.c_str(), bindPath.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  const bool bound = dirFd >= 0 && fd >= 0 &&
                     ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
                     (!serve || ::listen(fd, 1) == 0);
  if (dirFd >= 0) ::close(dirFd);
  if (!bound || !serve) {
    if (fd >= 0) ::close(fd);
    return bound ? 0 : -1;
  }
  return fd;
}

std::string FileText(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct EndpointCase {
  const char* name;
  const char* there;   // stale socket, live socket, file, folder, link
  const char* reason;  // what the refusal says; empty: the start succeeds
};

TEST_F(SoftingDeviceTest, OnlyAStaleSocketAtTheEndpointIsReplaced) {
  const fs::path endpoint =
      platform::DeviceFileEndpoint(boardsim::SoftingBoardSim::DevicePath(kSoftingBoard));
  ASSERT_FALSE(endpoint.empty());
  for (const EndpointCase& c : {
           EndpointCase{"StaleSocket", "stale socket", ""},
           EndpointCase{"Nothing", "nothing", ""},
           EndpointCase{"LiveSocket", "live socket", "a socket that another program serves"},
           EndpointCase{"File", "file", "a file"},
           EndpointCase{"Folder", "folder", "a folder"},
           EndpointCase{"LinkToAFile", "link", "a symbolic link"},
       }) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(endpoint, ec);
    fs::create_directories(endpoint.parent_path());
    const std::string there = c.there;
    int server = -1;
    if (there == "stale socket") {
      ASSERT_EQ(BindSocketAt(endpoint, false), 0);
    } else if (there == "live socket") {
      server = BindSocketAt(endpoint, true);
      ASSERT_GT(server, 0);
    } else if (there == "file") {
      std::ofstream(endpoint) << "keep me";
    } else if (there == "folder") {
      fs::create_directory(endpoint);
    } else if (there == "link") {
      std::ofstream(Root() / "other") << "keep me";
      fs::create_symlink(Root() / "other", endpoint);
    }
    const fs::file_type before = fs::symlink_status(endpoint).type();

    boardsim::Scenario scenario;
    scenario.active = {kStation};
    boardsim::SoftingOptions options;
    options.board = kSoftingBoard;
    auto sim = std::make_unique<boardsim::SoftingBoardSim>(scenario, options);
    testing::internal::CaptureStderr();
    const bool started = sim->Start();
    const std::string said = testing::internal::GetCapturedStderr();

    if (c.reason[0] == '\0') {
      ASSERT_TRUE(started) << said;
      EXPECT_EQ(said, "");
      // The board answers at the endpoint.
      std::uint32_t error = 0;
      platform::DeviceFileHandle h = platform::OpenDeviceFile(
          boardsim::SoftingBoardSim::DevicePath(kSoftingBoard), platform::DeviceAccess::kReadWrite,
          &error);
      ASSERT_NE(h, nullptr) << error;
      EXPECT_TRUE(testkit::Eventually([&] { return sim->Opens() == 1; }));
      platform::CloseDeviceFile(h);
      sim.reset();
      EXPECT_FALSE(fs::exists(fs::symlink_status(endpoint))) << "the endpoint stays after the end";
      continue;
    }
    EXPECT_FALSE(started);
    EXPECT_EQ(said, "softing_board_sim: cannot serve " + endpoint.string() + ": it exists, " +
                        c.reason + " (not a socket that nobody serves)\n");
    sim.reset();  // its end must leave the path alone too
    EXPECT_EQ(fs::symlink_status(endpoint).type(), before);
    if (there == "file") {
      EXPECT_EQ(FileText(endpoint), "keep me");
    }
    if (there == "link") {
      EXPECT_EQ(fs::read_symlink(endpoint), Root() / "other");
      EXPECT_EQ(FileText(Root() / "other"), "keep me");
    }
    if (server >= 0) {
      // The other program still serves its socket.
      const int client = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
      const int dirFd = ::open(endpoint.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      const std::string path = "/proc/self/fd/" + std::to_string(dirFd) + "/Service";
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
      EXPECT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
      ::close(dirFd);
      ::close(client);
      ::close(server);
    }
  }
  std::error_code ec;
  fs::remove_all(endpoint, ec);
}
#endif

}  // namespace
