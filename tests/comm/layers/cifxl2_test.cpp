// The cifX board layer against the stand-in driver library: the shared
// driver with a handle per object, the channel check, notification or the
// 1 ms fallback, the 16-packet ring, packets both ways, the drain of stale
// packets, fetch failures and the channel reset.
#include "comm/layers/cifxl2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

constexpr std::int32_t kDev = 41;
// A second device number for tests in which two CifxL2 objects exist at the same time, if only
// while one stack replaces another.
constexpr std::int32_t kDev2 = 42;
constexpr char kScenarioVar[] = "CIFX32DLL_SCENARIO";

// A request packet without data: the 40-byte head with ulDest 0x20, ulID, ulCmd.
Bytes Request(std::uint32_t cmd, std::uint32_t id) {
  // The other head fields stay zero. The tests expect an answer to echo ulID and carry ulCmd plus
  // one, so 304 comes back as 305.
  Bytes p(40, 0);
  bytes::StoreLE32(p.data(), 0x20);
  bytes::StoreLE32(p.data() + 20, id);
  bytes::StoreLE32(p.data() + 28, cmd);
  return p;
}

// Only the start of a line is compared, so a prefix such as "xChannelPutPacket refused" picks out
// one outcome of a call, and arguments can be matched by writing them out. Empty text gives 0.
std::size_t CountLines(const std::string& text, const std::string& prefix) {
  std::size_t n = 0;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l.rfind(prefix, 0) == 0) ++n;
  return n;
}

class CifxL2Test : public testing::Test {
 protected:
  // The variable and the file must be in place before the first CifxL2 is built, because its
  // constructor already opens the driver. m_Log is set before Scenario(), which writes that path
  // into the file.
  CifxL2Test() : m_Scratch("cifxl2") {
    m_Log = m_Scratch.path() / "board.log";
    platform::SetEnv(kScenarioVar, (m_Scratch.path() / "board.txt").string());
    SetBoardDriverFolder("");
    Scenario("");
  }
  // The stack goes first, so the layer gives up the driver while its scenario is still set.
  ~CifxL2Test() override {
    m_Top.reset();
    platform::SetEnv(kScenarioVar, std::nullopt);
    SetBoardDriverFolder("");
  }
  // Each call replaces the whole file, so settings of an earlier scenario do not linger; only the
  // log path and the active station 2 are always written. Tests also call it while an object
  // lives, to change how later driver calls behave.
  void Scenario(const std::string& lines) {
    std::ofstream out(m_Scratch.path() / "board.txt");
    out << "log = " << m_Log.string() << "\nactive = 2\n" << lines;
  }
  // Reads the file afresh each time. A log that was removed or not yet written gives an empty
  // string, hence a count of 0.
  std::string BoardLog() const {
    std::ifstream in(m_Log);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // m_Top owns both layers; m_Upper and m_Cifx only point into the stack. Assigning m_Top destroys
  // the previous stack after the new one is built, so a reference from an earlier Make() must not
  // be used again.
  CifxL2& Make(std::int32_t dev = kDev) {
    testkit::SignalDeviceOpen(static_cast<std::uint32_t>(dev));
    m_Upper = new testkit::FakeLayer(dev, "upper");
    m_Cifx = new CifxL2(dev);
    m_Top = testkit::LinkStack({m_Upper, m_Cifx});
    return *m_Cifx;
  }
  // Reads through m_Upper, so it must not be called after m_Top.reset().
  std::vector<testkit::Call> Ups(std::int32_t event) const {
    return m_Upper->Log().EventsAt("upper", event);
  }
  // Events can arrive from the worker, so this polls. It is satisfied by n or more; a test that
  // needs an exact number must check the count itself.
  bool WaitEvents(std::int32_t event, std::size_t n) {
    return testkit::Eventually([&] { return Ups(event).size() >= n; });
  }
  trl::Result SendPacket(CifxL2& l2, const Bytes& p) {
    const SendPiece piece{static_cast<std::int32_t>(p.size()), p.data()};
    return l2.Send(0, &piece, 1, 0);
  }

  // Members are destroyed in reverse order: the stack goes before the scratch folder with its log
  // and before the device table.
  testkit::DeviceTableScope m_Table;
  testkit::ScratchRoot m_Scratch;
  fs::path m_Log;
  testkit::FakeLayer* m_Upper = nullptr;
  CifxL2* m_Cifx = nullptr;
  std::unique_ptr<Layer> m_Top;
};

TEST_F(CifxL2Test, EveryObjectOpensAndClosesItsOwnDriverHandle) {
  auto first = std::make_unique<CifxL2>(kDev);
  auto second = std::make_unique<CifxL2>(kDev2);
  EXPECT_EQ(CifxL2::DriverUseCount(), 2);
  first.reset();
  EXPECT_EQ(CifxL2::DriverUseCount(), 1);
  second.reset();
  EXPECT_EQ(CifxL2::DriverUseCount(), 0);
  // A use count of 0 could also come from one shared handle; two opens and two closes in the log
  // show that each object had its own.
  const std::string log = BoardLog();
  EXPECT_EQ(CountLines(log, "xDriverOpen"), 2u);
  EXPECT_EQ(CountLines(log, "xDriverClose"), 2u);
}

TEST_F(CifxL2Test, WithoutAUsableDriverConnectAnswersDriverMissing) {
  fs::create_directories(m_Scratch.path() / "empty");
  struct Case {
    const char* name;
    std::string folder;
    const char* scenario;
  };
  const Case cases[] = {
      {"no library", (m_Scratch.path() / "empty").string(), ""},
      {"an entry missing", platform::JoinPath(platform::CurrentModuleFolder(), "cifx-nonotify"), ""},
      {"xDriverOpen fails", "", "open_driver = 5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Scenario and folder are set before the object is built, since the constructor is what loads
    // the library and opens the driver.
    Scenario(c.scenario);
    SetBoardDriverFolder(c.folder);
    CifxL2 l2(kDev);
    EXPECT_FALSE(l2.HoldsDriver());
    EXPECT_EQ(CifxL2::DriverUseCount(), 0);
    EXPECT_EQ(l2.Connect(0), trl::TRL_ERR_DRIVER_MISSING);
  }
  // A second object whose xDriverOpen fails leaves the first one's library loaded.
  SetBoardDriverFolder("");
  Scenario("");
  CifxL2& first = Make();
  // The first object already holds its handle, so only the second object's open fails.
  Scenario("open_driver = 5\n");
  {
    CifxL2 second(kDev2);
    EXPECT_FALSE(second.HoldsDriver());
    EXPECT_EQ(second.Connect(0), trl::TRL_ERR_DRIVER_MISSING);
    EXPECT_EQ(CifxL2::DriverUseCount(), 1);
  }
  EXPECT_EQ(CifxL2::DriverUseCount(), 1);
  // Connecting after the second object is gone proves that its failure did not unload the library
  // under the first.
  EXPECT_EQ(first.Connect(0), trl::TRL40_SUCCESS);
}

TEST_F(CifxL2Test, ChannelMustRunTheMasterFirmware) {
  struct Case {
    const char* scenario;
    trl::Result result;
    bool closed;  // the channel was opened and is closed again
  };
  // The name is compared without regard to case and must be complete: a length of 11 covers just
  // "PROFIBUS DP" of the 18 characters and is refused, as are 0 and 200. A failed channel_open
  // leaves nothing to close, while a failure after the open must close the channel again.
  const Case cases[] = {
      {"channel_firmware = PROFIBUS DP Master\n", trl::TRL40_SUCCESS, false},
      {"channel_firmware = profibus dp master\n", trl::TRL40_SUCCESS, false},
      {"channel_firmware = PROFIBUS DP Slave\n", trl::TRL40_ERROR_ADAPTER_NOT_FOUND, true},
      {"channel_firmware = PROFIBUS DP Master\nfirmware_length = 0\n",
       trl::TRL40_ERROR_ADAPTER_NOT_FOUND, true},
      {"channel_firmware = PROFIBUS DP Master\nfirmware_length = 11\n",
       trl::TRL40_ERROR_ADAPTER_NOT_FOUND, true},
      {"channel_firmware = PROFIBUS DP Master\nfirmware_length = 200\n",
       trl::TRL40_ERROR_ADAPTER_NOT_FOUND, true},
      {"channel_open = 7\n", trl::TRL_ERR_BOARD, false},
      {"channel_info = 7\n", trl::TRL_ERR_BOARD, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    // An old log would add its xChannelClose lines to this case's count.
    fs::remove(m_Log);
    Scenario(c.scenario);
    CifxL2& l2 = Make();
    EXPECT_EQ(l2.Connect(0), c.result);
    EXPECT_EQ(Ups(eConnectOK).size(), c.result == trl::TRL40_SUCCESS ? 1u : 0u);
    EXPECT_EQ(CountLines(BoardLog(), "xChannelClose"), c.closed ? 1u : 0u);
    // Destroyed here, after the counts are taken, so that whatever the object logs on its way out
    // falls before the next case removes the log.
    m_Top.reset();
  }
}

TEST_F(CifxL2Test, RefusedNotificationFallsBackToTheMillisecondTimer) {
  CifxL2& l2 = Make();
  ASSERT_EQ(l2.Connect(0), trl::TRL40_SUCCESS);
  EXPECT_TRUE(l2.NotificationOn());
  EXPECT_EQ(l2.TimerPeriod(), CifxL2::kTimerMs);
  ASSERT_EQ(l2.Disconnect(0), trl::TRL40_SUCCESS);
  EXPECT_EQ(l2.TimerPeriod(), 0u);
  EXPECT_EQ(CountLines(BoardLog(), "xChannelUnregisterNotification"), 1u);
  // Takes effect on the same object's next Connect, which must succeed although the registration
  // is refused.
  Scenario("no_notify = 1\n");
  ASSERT_EQ(l2.Connect(0), trl::TRL40_SUCCESS);
  EXPECT_FALSE(l2.NotificationOn());
  EXPECT_EQ(l2.TimerPeriod(), CifxL2::kFallbackMs);
  // Packets still go and come.
  ASSERT_EQ(SendPacket(l2, Request(304, 1)), 0);
  ASSERT_TRUE(WaitEvents(eReadOK, 1));
}

TEST_F(CifxL2Test, RingHoldsSixteenPacketsAndRefusesOversizedOnes) {
  CifxL2& l2 = Make();  // not connected: nothing leaves
  const Bytes p = Request(304, 1);
  for (int i = 0; i < CifxL2::kRingSlots; ++i) EXPECT_EQ(SendPacket(l2, p), 0);
  EXPECT_EQ(SendPacket(l2, p), trl::TRL40_ERROR_NO_RESOURCES);
  EXPECT_EQ(l2.Queued(), CifxL2::kRingSlots);
  // A fresh, empty ring, so the refusal below is due to the size, one byte over the limit, and not
  // to a full ring. The first stack is gone from here on.
  CifxL2& other = Make(kDev2);
  EXPECT_EQ(SendPacket(other, Bytes(CifxL2::kPacketSize + 1, 0)), trl::TRL_ERR_BAD_PARAM);
  EXPECT_EQ(other.Queued(), 0);
}

TEST_F(CifxL2Test, PacketsGoToTheChannelAndStalePacketsAreDroppedFirst) {
  Scenario("stale_packets = 3\nrefuse_puts = 2\n");
  CifxL2& l2 = Make();
  ASSERT_EQ(l2.Connect(0), trl::TRL40_SUCCESS);
  const Bytes rq = Request(304, 7);
  ASSERT_EQ(SendPacket(l2, rq), 0);
  ASSERT_TRUE(WaitEvents(eReadOK, 1));
  // Checked without waiting: eWriteOK has to be raised before the answer to the packet goes up.
  // The two refused puts must not add events of their own.
  ASSERT_EQ(Ups(eWriteOK).size(), 1u);
  EXPECT_EQ(Ups(eWriteOK)[0].data, rq);
  const Bytes got = Ups(eReadOK)[0].data;
  ASSERT_EQ(got.size(), 40u + 128u);
  EXPECT_EQ(bytes::LoadLE32(got.data() + 28), 305u);  // not a stale 272
  EXPECT_EQ(bytes::LoadLE32(got.data() + 20), 7u);
  EXPECT_EQ(got[40 + 2], 3);  // station 2 active in the ring
  // Both refusals happened and the packet still arrived, so a refused packet is kept and offered
  // again.
  EXPECT_EQ(CountLines(BoardLog(), "xChannelPutPacket refused"), 2u);
}

TEST_F(CifxL2Test, FetchFailuresAndImpossibleLengthsRaiseReadErrorAndCloseTheChannel) {
  for (const char* scenario : {"get_error = 0x800A0005\n", "oversize_length = 1\n"}) {
    SCOPED_TRACE(scenario);
    fs::remove(m_Log);
    Scenario(scenario);
    CifxL2& l2 = Make();
    ASSERT_EQ(l2.Connect(0), trl::TRL40_SUCCESS);
    ASSERT_EQ(SendPacket(l2, Request(304, 1)), 0);
    ASSERT_TRUE(WaitEvents(eReadError, 1));
    EXPECT_TRUE(Ups(eReadOK).empty());
    // Polled, because the event may be seen before the worker has closed the channel.
    EXPECT_TRUE(testkit::Eventually([&] { return CountLines(BoardLog(), "xChannelClose") == 1; }));
    // The channel is already closed by the failure, so there is nothing left to disconnect.
    EXPECT_EQ(l2.Disconnect(0), trl::TRL_ERR_BAD_PARAM);
    m_Top.reset();
  }
}

TEST_F(CifxL2Test, NoPacketAvailableRaisesNoEvent) {
  Scenario("get_error = 0x800C0019\n");
  CifxL2& l2 = Make();
  ASSERT_EQ(l2.Connect(0), trl::TRL40_SUCCESS);
  ASSERT_EQ(SendPacket(l2, Request(304, 1)), 0);
  // The worker has met the answer "no packet" twice at least.
  ASSERT_TRUE(testkit::Eventually([&] { return CountLines(BoardLog(), "xChannelGetPacket failed") >= 2; }));
  EXPECT_TRUE(Ups(eReadError).empty());
  EXPECT_TRUE(Ups(eReadOK).empty());
  EXPECT_EQ(l2.Disconnect(0), trl::TRL40_SUCCESS);  // still connected
}

// CifxL3 closes the channel while a packet is handed up (the stop
// confirmation): the worker must not touch the closed channel's handle.
TEST_F(CifxL2Test, AChannelClosedWhileAPacketGoesUpIsNotTouchedAgain) {
  // Run once with notification and once with the timer fallback, as either can lead the worker to
  // a packet.
  for (const char* notify : {"no_notify = 0\n", "no_notify = 1\n"}) {
    SCOPED_TRACE(notify);
    Scenario(notify);
    CifxL2& l2 = Make();
    ASSERT_EQ(l2.Connect(0), 0);
    // The hook runs inside the upward call, so Disconnect happens before the worker gets control
    // back. The argument count is checked before args[1], the event, is read.
    m_Upper->SetOnCall([&l2](const testkit::Call& c) {
      if (c.op == "CallBack" && c.args.size() >= 2 && c.args[1] == eReadOK) l2.Disconnect(0);
    });
    ASSERT_EQ(SendPacket(l2, Request(260, 7)), 0);
    ASSERT_TRUE(WaitEvents(eReadOK, 1));
    // Waiting here makes sure the close comes from the hook and not from destroying the stack.
    ASSERT_TRUE(testkit::Eventually([&] { return CountLines(BoardLog(), "xChannelClose") >= 1; }));
    // The worker ends before the log is read: what it did after is in it.
    m_Top.reset();
    EXPECT_EQ(CountLines(BoardLog(), "stale handle"), 0u) << BoardLog();
    // Otherwise the next round's wait for xChannelClose would be met at once by this round's line.
    std::filesystem::remove(m_Log);
  }
}

// A channel whose send mailbox takes two packets at a time: the rest wait
// in the ring until the driver says it emptied (2), or the timer comes.
TEST_F(CifxL2Test, PacketsWaitForRoomInTheSendMailbox) {
  for (const char* notify : {"no_notify = 0\n", "no_notify = 1\n"}) {
    SCOPED_TRACE(notify);
    Scenario(std::string("send_slots = 2\nbusy_every = 5\n") + notify);
    CifxL2& l2 = Make();
    ASSERT_EQ(l2.Connect(0), 0);
    // Twelve packets fit in the sixteen-slot ring, so every Send must succeed even if none has
    // left yet.
    for (std::uint32_t id = 0; id < 12; ++id) ASSERT_EQ(SendPacket(l2, Request(304, id)), 0);
    ASSERT_TRUE(WaitEvents(eWriteOK, 12));
    ASSERT_TRUE(WaitEvents(eReadOK, 12));
    std::vector<std::uint32_t> ids;
    for (const auto& c : Ups(eReadOK)) ids.push_back(bytes::LoadLE32(c.data.data() + 20));
    std::vector<std::uint32_t> want(12);
    for (std::uint32_t i = 0; i < 12; ++i) want[i] = i;
    // Comparing the whole sequence 0 to 11 catches lost, repeated and reordered packets alike.
    EXPECT_EQ(ids, want);
    m_Top.reset();
    std::filesystem::remove(m_Log);
  }
}

TEST_F(CifxL2Test, ResetChannelResetsInModeTwo) {
  CifxL2& l2 = Make();
  ASSERT_EQ(l2.Connect(0), trl::TRL40_SUCCESS);
  EXPECT_EQ(l2.ResetChannel(), trl::TRL40_SUCCESS);
  // The result alone would not show the mode; the log line carries the arguments the driver
  // received.
  EXPECT_EQ(CountLines(BoardLog(), "xChannelReset 2 10000"), 1u);
}

}  // namespace
