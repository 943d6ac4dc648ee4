// A type-39 device (S7 connection layer over S7PG over PCA over the 3964R
// layer over a COM port) against the stand-in serial adapter on a pty pair
// that COM1 is linked to, with an active, a passive and a PPI station of the
// stand-in PLC on its bus: open, login, lifelist, connects, S7 PDUs as jobs,
// close; the rate search; an adapter that falls silent; open/close loops.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/device_table.h"
#include "comm/devices/devices.h"
#include "comm/layers/z7orozad.h"
#include "params/board_blocks.h"
#include "params/para_types.h"
#include "params/param_store.h"
#include "platform/known_folders.h"
#include "standins/plc/s7_responder.h"
#include "standins/plc/sim_bus.h"
#include "standins/serialadapter/serial_adapter_sim.h"
#include "tests/support/eventually.h"
#include "tests/support/job_kit.h"
#include "tests/support/store_fixture.h"

using namespace comm;

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kDev = 30;
constexpr std::int32_t kDevType = 39;
constexpr std::int32_t kJobTimeout = 5000;
constexpr std::uint8_t kActive = 2, kPassive = 3, kPpi = 4;
constexpr std::uint8_t kSecondPassive = 5, kSecondPpi = 7;
constexpr std::int32_t kRack = 0, kSlot = 2;
// Flag byte i holds 0x40 + i, so the bytes a read returns show which address it really reached.
constexpr std::uint8_t kFirstFlag = 0x40;

using testkit::Pdu;

const Bytes kSetupParam = {0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xF0};
const Bytes kSzlParam = {0x00, 0x01, 0x12, 0x04, 0x11, 0x44, 0x01, 0x00};
const Bytes kSzlData = {0xFF, 0x09, 0x00, 0x04, 0x01, 0x11, 0x00, 0x01};
// The address at the end counts bits: 0x20 is bit 32, thus flag byte 4. With the count of 8 the
// answer must be 0x44 to 0x4B, as ReadThrough expects.
const Bytes kReadFlagsParam = {0x04, 0x01, 0x12, 0x0A, 0x10, 0x02, 0x00, 0x08,
                               0x00, 0x00, 0x83, 0x00, 0x00, 0x20};

// Tests call StartAdapter, then Configure, then open, dial up and start the adapter. The port link
// and the parameters must both be in place before the open, and the simulated bus is ready from
// SetUp on.
class SerialDeviceTest : public storetest::StoreTest {
 protected:
  void SetUp() override {
    storetest::StoreTest::SetUp();
    // A fatal failure in the base set-up only returns from that function, so it has to be asked
    // for here.
    if (HasFatalFailure()) return;
    plc_ = std::make_shared<plc::S7Responder>();
    Bytes flags(32);
    for (std::size_t i = 0; i < flags.size(); ++i) flags[i] = static_cast<std::uint8_t>(kFirstFlag + i);
    plc_->SetArea(plc::kAreaFlags, 0, flags);
    bus_ = std::make_shared<plc::SimBus>();
    // All five stations share one responder, so ReadThrough can expect the same contents from
    // each; they differ only in address and kind.
    bus_->AddS7Station(kActive, plc_, plc::StationOptions{});
    plc::StationOptions passive;
    passive.kind = plc::StationKind::kPassive;
    bus_->AddS7Station(kPassive, plc_, passive);
    bus_->AddS7Station(kSecondPassive, plc_, passive);
    plc::StationOptions ppi;
    ppi.kind = plc::StationKind::kPpi;
    bus_->AddS7Station(kPpi, plc_, ppi);
    bus_->AddS7Station(kSecondPpi, plc_, ppi);
  }
  void TearDown() override {
    // One close per user still on the stack; a close that fails ends the loop instead of repeating
    // forever. The adapter goes after the device, so the closing jobs can still be answered.
    while (base::DeviceStack(kDev) != nullptr) {
      if (TRL_CloseDevice(kDev) != 0u) break;
    }
    sim_.reset();
    storetest::StoreTest::TearDown();
  }

  // The adapter, with COM1 linked to its pty.
  void StartAdapter(serialsim::Options options) {
    sim_ = std::make_unique<serialsim::SerialAdapterSim>(bus_, options);
    ASSERT_TRUE(sim_->Ok());
    const std::filesystem::path links = platform::GetKnownFolder(platform::KnownFolder::PortLinks);
    ASSERT_FALSE(links.empty());
    std::filesystem::create_directories(links);
    // A link left by an earlier run would make create_symlink throw. Removing a missing one is no
    // error, and remove takes the link itself, not the pty it points to.
    std::filesystem::remove(links / "com1");
    std::filesystem::create_symlink(sim_->SlavePath(), links / "com1");
  }

  // A type-39 device on COM1 between the two rates.
  void Configure(std::int32_t maxBaud, std::int32_t minBaud, std::int32_t profile = 0,
                 std::int32_t timeout = kJobTimeout) {
    // Starts from the defaults and overrides only what the tests depend on. Equal rates leave one
    // rate to try, different ones make the device search between them. The tests pass profile 5
    // for PPI stations and keep 0 for the others.
    params::S7_MPI_SER_PARAS block{};
    params::DefaultParas_S7_MPI_SER(block);
    // The port number counts from 0, so this is COM1, the name StartAdapter links.
    block.PortNr = 0;
    block.MaxBaud = maxBaud;
    block.MinBaud = minBaud;
    block.Bus.lTimeOut = timeout;
    block.Bus.HSA = 31;
    block.Bus.PGAdr = 0;
    block.Bus.MPIBaud = 187500;
    block.Bus.Profil = profile;
    ASSERT_EQ(TRL_SetParas(static_cast<std::int32_t>(kDev), params::kS7MpiSer | params::kInMemoryBit,
                           &block, sizeof block),
              0u);
    ASSERT_EQ(TRL_SetDevType(static_cast<std::int32_t>(kDev), kDevType), 0u);
  }

  static Z7Orozad* Top() { return dynamic_cast<Z7Orozad*>(base::DeviceStack(kDev)); }

  // Reserves an index on the open stack and gives it the addressing that the connect job will use,
  // without connecting yet. Returns -1 when the device is not open or no index could be had, so
  // callers check for that before building a connection number.
  static std::int32_t Prepare(std::int32_t plcNr) {
    Z7Orozad* top = Top();
    if (top == nullptr) return -1;
    const trl::Result index = top->AllocConn(plcNr, kRack, kSlot);
    if (trl::Failed(index)) return -1;
    const std::uint8_t local[2] = {0x01, 0x00};
    // Rack in the upper three bits, slot in the lower five: 0 * 32 + 2 = 2.
    const std::uint8_t remote[2] = {0x01, static_cast<std::uint8_t>(kRack * 32 + kSlot)};
    top->SetConnParas4Index(static_cast<std::int32_t>(index), plcNr, kRack, kSlot, 2, local, 2,
                            remote, nullptr, 0, 0);
    return static_cast<std::int32_t>(index);
  }

  // The number names station, rack, slot and index together; the index must be the one Prepare
  // returned for that same station.
  static ConnNr Conn(std::int32_t plcNr, std::int32_t index) {
    return MakeConnNr(kDev, static_cast<std::uint32_t>(plcNr), static_cast<std::uint32_t>(kRack),
                      static_cast<std::uint32_t>(kSlot), static_cast<std::uint32_t>(index));
  }

  static JobRecord RunJob(ConnNr connNr, std::int32_t func, std::int32_t subFunc, void* data,
                          std::int32_t length, std::int32_t* resultWord = nullptr,
                          std::int32_t timeout = kJobTimeout) {
    return testkit::RunJob(connNr, func, subFunc, data, length, timeout, resultWord);
  }

  static Bytes Exchange(ConnNr connNr, Bytes pdu) {
    return testkit::Exchange(connNr, std::move(pdu), kJobTimeout);
  }

  // Connects to the station on the next free index; its connection, or
  // none (index -1) when that failed.
  static ConnNr ConnectTo(std::int32_t station, std::int32_t& index) {
    index = Prepare(station);
    EXPECT_GE(index, 0);
    // A failed Prepare yields connection 0, while a failed connect below still returns the real
    // number. Callers therefore judge success by the index and not by the returned value.
    if (index < 0) return 0;
    const ConnNr conn = Conn(station, index);
    std::int32_t resultWord = 0;
    const JobRecord connected = RunJob(conn, kFuncConnect, 0, nullptr, 0, &resultWord);
    EXPECT_EQ(connected.ErrCode, 0u) << std::hex << connected.ErrCode;
    if (connected.ErrCode != 0) index = -1;
    return conn;
  }

  // Connect to the station and run set-up, SZL 0x0111 and a read of 8 flags.
  void TalkTo(std::int32_t station) {
    SCOPED_TRACE("station " + std::to_string(station));
    std::int32_t index = -1;
    const ConnNr conn = ConnectTo(station, index);
    // Stops here when there is no connection. A fatal failure inside ReadThrough returns only from
    // ReadThrough, so the disconnect below still runs and frees the station.
    ASSERT_GE(index, 0);
    ReadThrough(conn);
    EXPECT_EQ(TRL_PLCDisconnectIntern(conn, kJobTimeout, 0), 0u);
  }

  // Set-up, SZL 0x0111 and a read of 8 flags through a connection.
  static void ReadThrough(ConnNr conn) {
    // Each answer's size is asserted before its bytes are read, so a short or empty answer fails
    // the test instead of reading past the end.
    const Bytes setup = Exchange(conn, Pdu(1, 0x0100, kSetupParam, {}));
    // An acknowledging answer has a 12-byte header, and the set-up parameters add 8, which makes
    // 20.
    ASSERT_GE(setup.size(), 20u);
    EXPECT_EQ(setup[1], 0x03);

    const Bytes szl = Exchange(conn, Pdu(7, 0x0200, kSzlParam, kSzlData));
    ASSERT_GE(szl.size(), 10u);
    EXPECT_EQ(szl[1], 0x07);
    // The parameter length stands big-endian at offset 6, and the data starts after the 10-byte
    // header plus those p bytes. The text begins 14 bytes into the data: 4 for the data header, 8
    // for the SZL header and 2 for the record's index. With p = 12 it covers bytes 36 to 55, so at
    // least 56 are needed.
    const std::size_t p = bytes::LoadBE16(szl.data() + 6);
    ASSERT_GE(szl.size(), 10 + p + 34);
    // The field is 20 characters wide, hence the trailing space in the expected text.
    EXPECT_EQ(std::string(szl.begin() + static_cast<std::ptrdiff_t>(10 + p + 14),
                          szl.begin() + static_cast<std::ptrdiff_t>(10 + p + 34)),
              "6ES7 315-2EH14-0AB0 ");

    const Bytes read = Exchange(conn, Pdu(1, 0x0300, kReadFlagsParam, {}));
    ASSERT_GE(read.size(), 8u);
    // The values are the last thing in the answer, so they are taken from its end without working
    // out the lengths before them.
    EXPECT_EQ(Bytes(read.end() - 8, read.end()),
              (Bytes{0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B}));
  }

  // Connections to the stations held at once (indexes 0, 1, ... in order),
  // then reads through them from the last to the first, twice.
  void TalkToAtOnce(const std::vector<std::int32_t>& stations) {
    std::vector<ConnNr> conns;
    for (std::int32_t station : stations) {
      std::int32_t index = -1;
      conns.push_back(ConnectTo(station, index));
      // Indexes must come out as 0, 1, 2 in the order of the stations. This relies on a freshly
      // opened device with no index in use.
      ASSERT_EQ(index, static_cast<std::int32_t>(conns.size() - 1)) << "station " << station;
    }
    for (int pass = 0; pass < 2; ++pass) {
      // The test-then-decrement form counts an unsigned index down safely: three stations give 2,
      // 1, 0 and the loop ends. Going backwards makes the first exchange after the connects use
      // the highest index, not 0.
      for (std::size_t i = conns.size(); i-- > 0;) {
        SCOPED_TRACE("station " + std::to_string(stations[i]));
        ReadThrough(conns[i]);
      }
    }
    // Disconnects only after both passes, so all connections stay up together during the reads.
    for (ConnNr conn : conns) EXPECT_EQ(TRL_PLCDisconnectIntern(conn, kJobTimeout, 0), 0u);
  }

  // An ASSERT in here leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // keep a test from going on with a device that never logged in.
  void OpenAndLogIn(std::int32_t profile = 0) {
    serialsim::Options options;
    options.rate = 19200;
    StartAdapter(options);
    Configure(19200, 19200, profile);
    ASSERT_EQ(TRL_OpenDevice(kDev), 0u);
    ASSERT_EQ(TRL_DialUp(kDev, kJobTimeout, 0), 0u);
    ASSERT_EQ(TRL_InitAdapter(kDev, kJobTimeout, 0), 0u);
  }

  std::shared_ptr<plc::S7Responder> plc_;
  std::shared_ptr<plc::SimBus> bus_;
  std::unique_ptr<serialsim::SerialAdapterSim> sim_;
};

TEST_F(SerialDeviceTest, TalksToActiveAndPassiveStationsThroughTheAdapter) {
  serialsim::Options options;
  options.rate = 19200;
  StartAdapter(options);
  Configure(19200, 19200);
  ASSERT_EQ(TRL_OpenDevice(kDev), 0u);
  ASSERT_EQ(TRL_DialUp(kDev, kJobTimeout, 0), 0u);
  ASSERT_EQ(TRL_InitAdapter(kDev, kJobTimeout, 0), 0u);
  // Guards the access to the first frame, which would be out of bounds if nothing had reached the
  // adapter.
  ASSERT_FALSE(sim_->Frames().empty());
  EXPECT_EQ(sim_->Frames()[0][1], 0x03);  // the bus-parameter login
  EXPECT_EQ(sim_->PcRate(), 19200u);

  TalkTo(kActive);
  TalkTo(kPassive);
  // Takes the steps back by hand in reverse order, adapter before line, so each one's own result
  // is checked. Most other tests here leave this to the close.
  EXPECT_EQ(TRL_ExitAdapter(kDev, kJobTimeout, 0), 0u);
  EXPECT_EQ(TRL_HangUp(kDev, kJobTimeout, 0), 0u);
  EXPECT_EQ(TRL_CloseDevice(kDev), 0u);
  EXPECT_EQ(base::DeviceStack(kDev), nullptr);
}

TEST_F(SerialDeviceTest, TalksToAPpiStationOnThePpiProfile) {
  serialsim::Options options;
  options.rate = 19200;
  StartAdapter(options);
  // Profile 5 selects PPI; the rest of the set-up is the same as for the other stations.
  Configure(19200, 19200, 5);
  ASSERT_EQ(TRL_OpenDevice(kDev), 0u);
  ASSERT_EQ(TRL_DialUp(kDev, kJobTimeout, 0), 0u);
  ASSERT_EQ(TRL_InitAdapter(kDev, kJobTimeout, 0), 0u);
  ASSERT_FALSE(sim_->Frames().empty());
  EXPECT_EQ(sim_->Frames()[0].size(), 35u);  // the login of the other profiles
  TalkTo(kPpi);
  EXPECT_EQ(TRL_CloseDevice(kDev), 0u);
}

// Passive stations' answers all come to one SAP, PPI stations' to none:
// each finds its own index by its station, on indexes other than 0 too.
TEST_F(SerialDeviceTest, TwoPassiveStationsAndAnActiveOneAtOnce) {
  ASSERT_NO_FATAL_FAILURE(OpenAndLogIn());
  // Two of the three are passive, so their answers arrive at the same SAP and can be told apart
  // only by station.
  TalkToAtOnce({kActive, kPassive, kSecondPassive});
  EXPECT_EQ(TRL_CloseDevice(kDev), 0u);
}

TEST_F(SerialDeviceTest, TwoPpiStationsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(OpenAndLogIn(5));
  TalkToAtOnce({kPpi, kSecondPpi});
  EXPECT_EQ(TRL_CloseDevice(kDev), 0u);
}

TEST_F(SerialDeviceTest, LoginError0330TakesTheShortLogin) {
  serialsim::Options options;
  options.loginError0330 = true;
  StartAdapter(options);
  Configure(19200, 19200);
  ASSERT_EQ(TRL_OpenDevice(kDev), 0u);
  ASSERT_EQ(TRL_DialUp(kDev, kJobTimeout, 0), 0u);
  ASSERT_EQ(TRL_InitAdapter(kDev, kJobTimeout, 0), 0u);
  const auto frames = sim_->Frames();
  // The three frames are the full login, which the adapter refuses, and then the two short blocks
  // sent in its place. The size is asserted first because all three are indexed below.
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[0][1], 0x03);
  EXPECT_EQ(frames[1], (Bytes{0x01, 0x0C, 0x02}));
  EXPECT_EQ(frames[2], (Bytes{0x01, 0x0B, 0x02}));
  // A complete exchange shows that the short login leaves the adapter fully usable, not merely
  // accepted.
  TalkTo(kActive);
  EXPECT_EQ(TRL_CloseDevice(kDev), 0u);
}

TEST_F(SerialDeviceTest, SearchFindsA19200AdapterFrom115200) {
  serialsim::Options options;
  options.rate = 19200;
  StartAdapter(options);
  // The upper limit is a rate the adapter does not use and the lower one is the rate it does, so
  // the login can only succeed once the search has come down to 19200.
  Configure(115200, 19200);
  ASSERT_EQ(TRL_OpenDevice(kDev), 0u);
  ASSERT_EQ(TRL_DialUp(kDev, kJobTimeout, 0), 0u);
  ASSERT_EQ(TRL_InitAdapter(kDev, kJobTimeout, 0), 0u);
  EXPECT_EQ(sim_->PcRate(), 19200u);
  TalkTo(kActive);
  EXPECT_EQ(TRL_CloseDevice(kDev), 0u);
}

TEST_F(SerialDeviceTest, AnAdapterFallingSilentEndsTheJobsInTime) {
  constexpr std::int32_t kShortTimeout = 1000;
  StartAdapter(serialsim::Options{});
  // The short value becomes the device's own time-out, which bounds the jobs that the close
  // creates; the jobs run by the test get it passed directly.
  Configure(19200, 19200, 0, kShortTimeout);
  ASSERT_EQ(TRL_OpenDevice(kDev), 0u);
  ASSERT_EQ(TRL_DialUp(kDev, kJobTimeout, 0), 0u);
  ASSERT_EQ(TRL_InitAdapter(kDev, kJobTimeout, 0), 0u);
  const std::int32_t index = Prepare(kActive);
  ASSERT_GE(index, 0);
  const ConnNr conn = Conn(kActive, index);
  ASSERT_EQ(RunJob(conn, kFuncConnect, 0, nullptr, 0).ErrCode, 0u);
  // Goes silent only after a successful connect, so the failures below belong to the data jobs and
  // not to the set-up.
  sim_->SetSilent(true);
  Bytes pdu = Pdu(1, 0x0100, kSetupParam, {});
  const auto start = std::chrono::steady_clock::now();
  const JobRecord sent = RunJob(conn, kFuncData, kSubFuncDataSend, pdu.data(),
                                static_cast<std::int32_t>(pdu.size()), nullptr, kShortTimeout);
  EXPECT_NE(sent.ErrCode, 0u);
  Bytes answer(1024);
  const JobRecord got = RunJob(conn, kFuncData, kSubFuncDataReceive, answer.data(),
                               static_cast<std::int32_t>(answer.size()), nullptr, kShortTimeout);
  EXPECT_NE(got.ErrCode, 0u);
  // Two jobs of 1000 ms each should take about 2000 ms; the limit of 4000 leaves room for a slow
  // machine yet still catches a job that hangs.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4 * std::chrono::milliseconds(kShortTimeout));
  // The close's disconnect and exit jobs run out unanswered, each in its time.
  const auto closing = std::chrono::steady_clock::now();
  // The close must report success although its jobs get no answer, and it must finish within 8000
  // ms.
  EXPECT_EQ(TRL_CloseDevice(kDev), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - closing, 8 * std::chrono::milliseconds(kShortTimeout));
}

// The directory iterator itself holds a descriptor while it counts. That one is in every result
// alike, so comparing two counts is still right. The error_code forms keep a failing step from
// throwing; the count just ends there.
int OpenDescriptors() {
  std::error_code ec;
  int n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

// Linux lists one entry per thread of the process here, the calling thread included.
int Threads() {
  std::error_code ec;
  int n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

TEST_F(SerialDeviceTest, OpenCloseLoopsLeaveNothingBehind) {
  StartAdapter(serialsim::Options{});
  Configure(19200, 19200);
  // One round first, so that what stays for the process's life is there.
  ASSERT_EQ(TRL_OpenDevice(kDev), 0u);
  ASSERT_EQ(TRL_CloseDevice(kDev), 0u);
  // The baseline is taken with the device closed and the adapter running, the same state as after
  // the loop, so the adapter's own descriptors and threads cancel out.
  const int fds = OpenDescriptors();
  const int threads = Threads();
  for (int round = 0; round < 5; ++round) {
    ASSERT_EQ(TRL_OpenDevice(kDev), 0u);
    ASSERT_EQ(TRL_DialUp(kDev, kJobTimeout, 0), 0u);
    ASSERT_EQ(TRL_InitAdapter(kDev, kJobTimeout, 0), 0u);
    // Closes without a prior exit or hang-up, so the close has to undo the dial-up and the adapter
    // start itself in every round.
    ASSERT_EQ(TRL_CloseDevice(kDev), 0u);
  }
  // Polls, because a thread or descriptor may vanish slightly after the close returns. Fewer than
  // the baseline is accepted too, as something counted then may have ended since.
  EXPECT_TRUE(testkit::Eventually([&] { return OpenDescriptors() <= fds && Threads() <= threads; }));
}

TEST_F(SerialDeviceTest, NaksSplitAndLateRepliesAreRiddenOut) {
  StartAdapter(serialsim::Options{});
  Configure(19200, 19200);
  ASSERT_EQ(TRL_OpenDevice(kDev), 0u);
  ASSERT_EQ(TRL_DialUp(kDev, kJobTimeout, 0), 0u);
  // The login block is refused twice and sent again.
  sim_->NakNext(2);
  // Must succeed in a single call: the repeats happen below the job and do not show in its result.
  ASSERT_EQ(TRL_InitAdapter(kDev, kJobTimeout, 0), 0u);
  sim_->SetSplitReplies(true);
  // 200 ms for each reply stays far below the 5000 ms job time-out, so the delay must be waited
  // out and not end in an error.
  sim_->SetReplyDelayMs(200);
  TalkTo(kActive);
  EXPECT_EQ(TRL_CloseDevice(kDev), 0u);
}

}  // namespace
