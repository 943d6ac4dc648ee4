// The CIF board layer against the stand-in driver library: the process-wide
// driver and its use count, the board check, connect and disconnect counts,
// the 4-message ring, messages both ways through the worker thread, refused
// puts, the board reset by mailbox message, and where the library is looked for.
#include "comm/layers/cifl2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "comm/layers/board_driver.h"
#include "platform/env.h"
#include "platform/module.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_layer.h"
#include "tests/support/scratch_root.h"

using namespace comm;

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

constexpr std::int32_t kDev = 31;
// A second device number, for the cases where two layer objects exist at the same time.
constexpr std::int32_t kDev2 = 32;
constexpr char kScenarioVar[] = "CIF32DLL_SCENARIO";

// A CIF board message: receiver, transmitter, length, number, 0, 0, command, 0, data.
Bytes Message(std::uint8_t command, std::uint8_t receiver, const Bytes& data,
              std::uint8_t number = 1) {
  // The zero fill supplies bytes 4, 5 and 7, which are never set below. Eight data bytes give a
  // 16-byte message with 8 in byte 2; that byte holds the data length alone, so data beyond 255
  // bytes would not fit it.
  Bytes m(8 + data.size(), 0);
  m[0] = receiver;
  m[1] = 0x10;
  m[2] = static_cast<std::uint8_t>(data.size());
  m[3] = number;
  m[6] = command;
  std::copy(data.begin(), data.end(), m.begin() + 8);
  return m;
}

// A file that does not exist reads as an empty string, so a board that has logged nothing yet
// counts zero lines instead of failing the test.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Counts whole lines only: a line that merely starts with the wanted text does not match, so the
// arguments of a logged call have to be given too.
std::size_t CountLines(const std::string& text, const std::string& line) {
  std::size_t n = 0;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l == line) ++n;
  return n;
}

// One CIF layer with a recorder above it, on a board whose scenario the
// test writes before the layer is made.
class CifL2Test : public testing::Test {
 protected:
  // Only the path of the scenario is set here; the file itself appears when the test calls
  // Scenario.
  CifL2Test() : m_Scratch("cifl2") {
    m_Log = m_Scratch.path() / "board.log";
    platform::SetEnv(kScenarioVar, (m_Scratch.path() / "board.txt").string());
    SetBoardDriverFolder("");
  }
  ~CifL2Test() override {
    // The stack goes first, while the scenario variable and the scratch folder are still there for
    // its teardown.
    m_Top.reset();
    platform::SetEnv(kScenarioVar, std::nullopt);
    SetBoardDriverFolder("");
  }

  // Each call replaces the whole scenario, and the log line is written every time so that BoardLog
  // keeps finding the calls. The stream closes on return, so the text is on disk before a layer is
  // made.
  void Scenario(const std::string& lines) {
    std::ofstream out(m_Scratch.path() / "board.txt");
    out << "log = " << m_Log.string() << "\n" << lines;
  }

  // A second call builds the new stack before the assignment to m_Top drops the old one, so both
  // exist for a moment. References and pointers from the earlier call are dead afterwards.
  CifL2& Make(std::int32_t dev = kDev) {
    testkit::SignalDeviceOpen(static_cast<std::uint32_t>(dev));
    m_Upper = new testkit::FakeLayer(dev, "upper");
    m_Cif = new CifL2(dev);
    m_Top = testkit::LinkStack({m_Upper, m_Cif});
    return *m_Cif;
  }

  std::string BoardLog() const { return ReadAll(m_Log); }

  // Waits for a total of at least n since the recorder was made, not for n further events: after a
  // first event, the next one is awaited with 2.
  bool WaitEvents(std::int32_t event, std::size_t n) {
    return testkit::Eventually(
        [&] { return m_Upper->Log().EventsAt("upper", event).size() >= n; });
  }

  testkit::DeviceTableScope m_Table;
  testkit::ScratchRoot m_Scratch;
  fs::path m_Log;
  // This pointer and m_Cif only look into the stack held by m_Top and are valid until it is reset
  // or replaced.
  testkit::FakeLayer* m_Upper = nullptr;
  CifL2* m_Cif = nullptr;
  std::unique_ptr<Layer> m_Top;
};

TEST_F(CifL2Test, TwoObjectsShareOneDriverThatTheLastOneCloses) {
  Scenario("");
  auto first = std::make_unique<CifL2>(kDev);
  auto second = std::make_unique<CifL2>(kDev2);
  EXPECT_TRUE(first->HoldsDriver());
  EXPECT_TRUE(second->HoldsDriver());
  EXPECT_EQ(CifL2::DriverUseCount(), 2);
  first.reset();
  EXPECT_EQ(CifL2::DriverUseCount(), 1);
  // Checked between the two releases: a count of one at the end alone would not show which object
  // closed the driver.
  EXPECT_EQ(CountLines(BoardLog(), "DevCloseDriver 0"), 0u);
  second.reset();
  EXPECT_EQ(CifL2::DriverUseCount(), 0);
  const std::string log = BoardLog();
  EXPECT_EQ(CountLines(log, "DevOpenDriver 0"), 1u);
  EXPECT_EQ(CountLines(log, "DevCloseDriver 0"), 1u);
}

TEST_F(CifL2Test, WithoutAUsableDriverEveryConnectAnswersDriverMissing) {
  struct Case {
    const char* name;
    std::string folder;  // "" the default place
    const char* scenario;
  };
  const std::string bin = platform::CurrentModuleFolder();
  const Case cases[] = {
      {"no library", (m_Scratch.path() / "empty").string(), ""},
      {"an entry missing", platform::JoinPath(bin, "cif-noreset"), ""},
      {"DevOpenDriver fails", "", "open_driver = 7\n"},
  };
  // The folder has to exist and hold no library, so that the first case fails on the missing file
  // and not on a missing folder.
  fs::create_directories(m_Scratch.path() / "empty");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario(c.scenario);
    SetBoardDriverFolder(c.folder);
    // The object lives for one pass only, so each case starts again from a use count of zero.
    CifL2 cif(kDev);
    EXPECT_FALSE(cif.HoldsDriver());
    EXPECT_EQ(CifL2::DriverUseCount(), 0);
    EXPECT_EQ(cif.Connect(0), trl::TRL_ERR_DRIVER_MISSING);
  }
  // A later object loads the driver again, and the failed one releases nothing.
  SetBoardDriverFolder((m_Scratch.path() / "empty").string());
  auto failed = std::make_unique<CifL2>(kDev);
  SetBoardDriverFolder("");
  // Replaces the scenario left by the last case, whose open_driver line would make this load fail
  // as well.
  Scenario("");
  auto loaded = std::make_unique<CifL2>(kDev2);
  EXPECT_TRUE(loaded->HoldsDriver());
  // The failed object goes while the loaded one is alive: if it released a use it never took, the
  // count would fall to 0 and the driver would close under the other.
  failed.reset();
  EXPECT_EQ(CifL2::DriverUseCount(), 1);
  EXPECT_EQ(loaded->Connect(0), trl::TRL40_SUCCESS);
}

TEST_F(CifL2Test, BoardCheckAcceptsKnownBoardsWithFirmwareFrom1060) {
  struct Case {
    const char* scenario;
    trl::Result result;
    bool exited;  // the board was initialised and is exited again
  };
  // The firmware limit is tested on both sides, 01.060 accepted and 01.059 refused; 02.000 passes
  // although its last part is below 060, so the parts cannot be judged separately. When init_board
  // fails there is nothing to exit, while every later failure must exit the board once.
  const Case cases[] = {
      {"device = 3G\nfirmware = V01.060\n", trl::TRL40_SUCCESS, false},
      {"device = 3G\nfirmware = V02.000\n", trl::TRL40_SUCCESS, false},
      {"device = 72\nfirmware = V01.070\n", trl::TRL40_ERROR_ADAPTER_NOT_FOUND, true},
      {"device = 2A\nfirmware = V01.060\n", trl::TRL40_ERROR_ADAPTER_NOT_FOUND, true},
      {"device = 3G\nfirmware = V01.059\n", trl::TRL40_ERROR_ADAPTER_NOT_FOUND, true},
      {"device = 3G\nfirmware = Vxx\n", trl::TRL40_ERROR_ADAPTER_NOT_FOUND, true},
      {"init_board = 3\n", trl::TRL_ERR_BOARD, false},
      {"info_device = 2\n", trl::TRL_ERR_BOARD, true},
      {"info_firmware = 2\n", trl::TRL40_ERROR_ADAPTER_NOT_FOUND, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    // The exit lines are counted per row, so lines from earlier rows, including those of their
    // teardown, must not remain.
    std::filesystem::remove(m_Log);
    Scenario(c.scenario);
    CifL2& cif = Make();
    EXPECT_EQ(cif.Connect(0), c.result);
    const bool ok = c.result == trl::TRL40_SUCCESS;
    EXPECT_EQ(m_Upper->Log().EventsAt("upper", eConnectOK).size(), ok ? 1u : 0u);
    EXPECT_EQ(cif.TimerRunning(), ok);
    EXPECT_EQ(CountLines(BoardLog(), "DevExitBoard 0"), c.exited ? 1u : 0u);
    // Ends this row's stack before the next row clears the log; left to the next Make, its
    // teardown would write into the log that row counts.
    m_Top.reset();
  }
}

TEST_F(CifL2Test, SecondConnectLeavesTheBoardAloneAndNeedsASecondDisconnect) {
  Scenario("");
  CifL2& cif = Make();
  ASSERT_EQ(cif.Connect(0), trl::TRL40_SUCCESS);
  ASSERT_EQ(cif.Connect(0), trl::TRL40_SUCCESS);
  // Each connect is answered to the layer above, though the board is initialised just once.
  EXPECT_EQ(m_Upper->Log().EventsAt("upper", eConnectOK).size(), 2u);
  EXPECT_EQ(CountLines(BoardLog(), "DevInitBoard 0"), 1u);
  EXPECT_EQ(cif.Disconnect(0), trl::TRL40_SUCCESS);
  EXPECT_EQ(CountLines(BoardLog(), "DevExitBoard 0"), 0u);
  EXPECT_TRUE(cif.TimerRunning());
  EXPECT_EQ(cif.Disconnect(0), trl::TRL40_SUCCESS);
  EXPECT_EQ(CountLines(BoardLog(), "DevExitBoard 0"), 1u);
  EXPECT_FALSE(cif.TimerRunning());
  // The count is back at zero here, so a further disconnect is refused rather than taken below it.
  EXPECT_EQ(cif.Disconnect(0), trl::TRL_ERR_BAD_PARAM);
}

TEST_F(CifL2Test, RingHoldsFourMessagesAndRefusesOversizedOnesBeforeCopying) {
  Scenario("");
  CifL2& cif = Make();  // not connected: nothing reaches a board
  const Bytes m = Message(0x96, 0x07, {0, 0, 0, 0, 0, 0, 0x0A, 0x01});
  const SendPiece piece{static_cast<std::int32_t>(m.size()), m.data()};
  for (int i = 0; i < CifL2::kRingSlots; ++i) EXPECT_EQ(cif.Send(0, &piece, 1, 0), 0);
  EXPECT_EQ(cif.Send(0, &piece, 1, 0), trl::TRL40_ERROR_NO_RESOURCES);
  EXPECT_EQ(cif.Queued(), CifL2::kRingSlots);

  // This replaces the first stack, so cif must not be used from here on.
  CifL2& other = Make(kDev2);
  const Bytes big(CifL2::kMessageSize + 1, 0);
  // Each piece fits by itself and only the sum is one byte too long, so the limit has to be
  // applied to the total. The pair below adds up to exactly kMessageSize and is taken.
  const SendPiece two[] = {{CifL2::kMessageSize, big.data()}, {1, big.data()}};
  EXPECT_EQ(other.Send(0, two, 2, 0), trl::TRL_ERR_BAD_PARAM);
  const SendPiece fits[] = {{CifL2::kMessageSize - 8, big.data()}, {8, big.data()}};
  EXPECT_EQ(other.Send(0, fits, 2, 0), 0);
  // One queued message shows that the refused one took no slot.
  EXPECT_EQ(other.Queued(), 1);
}

TEST_F(CifL2Test, MessagesGoToTheBoardAndItsAnswersComeUp) {
  Scenario("active = 2\nrefuse_puts = 3\n");
  CifL2& cif = Make();
  ASSERT_EQ(cif.Connect(0), trl::TRL40_SUCCESS);
  // Two pieces make one message.
  const Bytes m = Message(0x96, 0x07, {0, 0, 0, 0, 0, 0, 0x0A, 0x01}, 0x42);
  // The cut after byte 3 lies inside the 8-byte header, so the layer cannot rely on a piece
  // holding a whole header.
  const SendPiece pieces[] = {{3, m.data()}, {static_cast<std::int32_t>(m.size() - 3), m.data() + 3}};
  ASSERT_EQ(cif.Send(0, pieces, 2, 0), 0);
  ASSERT_TRUE(WaitEvents(eReadOK, 1));
  // Read without a wait of its own: the answer has already come up, and the write confirmation is
  // expected to precede it.
  const auto written = m_Upper->Log().EventsAt("upper", eWriteOK);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].data, m);
  const Bytes answer = m_Upper->Log().EventsAt("upper", eReadOK)[0].data;
  ASSERT_EQ(answer.size(), 8u + 8u + 128u);  // the length byte + 8
  EXPECT_EQ(answer[3], 0x42);
  EXPECT_EQ(answer[4], 0x96);
  // The first 16 bytes are the 8-byte header and 8 bytes ahead of the station table, so station 2
  // is found at index 18.
  EXPECT_EQ(answer[16 + 2], 0x30);  // station 2 is active
  // The refused puts kept the message at the head of the ring.
  EXPECT_EQ(CountLines(BoardLog(), "DevPutMessage refused"), 3u);
  EXPECT_EQ(cif.Queued(), 0);
}

TEST_F(CifL2Test, AFetchThatFailsStillLetsTheQueuedMessagesGoToTheBoard) {
  Scenario("active = 2\nget_error = 5\n");
  CifL2& cif = Make();
  ASSERT_EQ(cif.Connect(0), trl::TRL40_SUCCESS);
  const Bytes m = Message(0x96, 0x07, {0, 0, 0, 0, 0, 0, 0x0A, 0x01});
  const SendPiece piece{static_cast<std::int32_t>(m.size()), m.data()};
  ASSERT_EQ(cif.Send(0, &piece, 1, 0), 0);
  ASSERT_TRUE(WaitEvents(eWriteOK, 1));
  // The answer waits in the host mailbox and every fetch of it fails: the
  // board can still take the next message.
  ASSERT_TRUE(testkit::Eventually(
      [&] { return CountLines(BoardLog(), "DevGetMessage failed") >= 1; }));
  // Sent while the first answer is still stuck, so a worker that gave up its pass after a failed
  // fetch would never confirm this one.
  ASSERT_EQ(cif.Send(0, &piece, 1, 0), 0);
  EXPECT_TRUE(WaitEvents(eWriteOK, 2));
  EXPECT_TRUE(m_Upper->Log().EventsAt("upper", eReadOK).empty());
}

TEST_F(CifL2Test, ResetMessageResetsTheBoardAndComesUpAsEMsg) {
  Scenario("");
  CifL2& cif = Make();
  ASSERT_EQ(cif.Connect(0), trl::TRL40_SUCCESS);
  ASSERT_GE(cif.Put(TRLMESSAGE{CifL2::kMsgResetBoard, 2, 7, 9}, 0), 0);
  ASSERT_TRUE(WaitEvents(eMsg, 1));
  const Bytes got = m_Upper->Log().EventsAt("upper", eMsg)[0].data;
  // Four 32-bit fields in little-endian order; the distinct values 2, 7 and 9 would reveal a
  // swapped or dropped field.
  ASSERT_EQ(got.size(), 16u);
  EXPECT_EQ(bytes::LoadLE32(got.data()), CifL2::kMsgResetBoard);
  EXPECT_EQ(bytes::LoadLE32(got.data() + 4), 2u);
  EXPECT_EQ(bytes::LoadLE32(got.data() + 8), 7u);
  EXPECT_EQ(bytes::LoadLE32(got.data() + 12), 9u);
  EXPECT_EQ(CountLines(BoardLog(), "DevReset 0 2 10000"), 1u);
}

TEST(BoardDriverPaths, AreFullPathsFromOurModuleFolderFirst) {
  SetBoardDriverFolder("");
  const auto paths = BoardDriverPaths("CIF32DLL");
  ASSERT_FALSE(paths.empty());
  // A relative path would be resolved against the current folder or the loader's search order,
  // which the decoy test below rules out.
  for (const std::string& p : paths) EXPECT_TRUE(fs::path(p).is_absolute()) << p;
  EXPECT_EQ(fs::path(paths[0]).parent_path(), fs::path(platform::CurrentModuleFolder()));
}

TEST_F(CifL2Test, DecoyInTheCurrentFolderIsNeverLoaded) {
  // The real library copied into the current folder, none where the layer looks.
  const fs::path decoyDir = m_Scratch.path() / "cwd";
  fs::create_directories(decoyDir);
  const std::string file = platform::SharedLibraryFileName("CIF32DLL");
  // A copy of the working library, so if it were picked up it would load and the layer would hold
  // a driver.
  fs::copy_file(fs::path(platform::CurrentModuleFolder()) / file, decoyDir / file);
  fs::create_directories(m_Scratch.path() / "empty");
  SetBoardDriverFolder((m_Scratch.path() / "empty").string());
  const fs::path before = fs::current_path();
  fs::current_path(decoyDir);
  Scenario("");
  {
    CifL2 cif(kDev);
    EXPECT_FALSE(cif.HoldsDriver());
  }
  // The current folder belongs to the whole process and must be restored for later tests and
  // before the scratch folder goes. The check above is an EXPECT, which does not return early, so
  // a failure still gets here.
  fs::current_path(before);
  EXPECT_EQ(CountLines(BoardLog(), "DevOpenDriver 0"), 0u);
}

}  // namespace
