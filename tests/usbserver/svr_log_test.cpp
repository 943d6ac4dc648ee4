// The server's log texts: the hex dump's lines and padding, the
// frame-error record with a fixed time stamp; the log client against the
// collector stand-in (records from many threads, a collector that comes
// late or is missing, long texts); the trace functions' two outlets.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/debug_log.h"
#include "platform/known_folders.h"
#include "standins/syslog/sys_log_collector.h"
#include "tests/support/eventually.h"
#include "tests/support/trace_capture.h"
#include "usbserver/server_trace.h"
#include "usbserver/svr_log.h"
#include "usbserver/sys_log_client.h"

#ifndef _WIN32
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#endif

namespace {

TEST(SvrLogTest, HexDumpOf40BytesIsTwoLines) {
  std::vector<std::uint8_t> data(40);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0x1C + i);
  const std::string dump = usbsvr::HexDump("> ", data.data(), data.size());
  const std::size_t lf = dump.find('\n');
  ASSERT_NE(lf, std::string::npos);
  EXPECT_EQ(dump.find('\n', lf + 1), std::string::npos);
  const std::string first = dump.substr(0, lf), second = dump.substr(lf + 1);
  // Prefix, 103 characters of offset and hex, then the characters.
  EXPECT_EQ(first.substr(0, 9), "> 0000:  ");
  EXPECT_EQ(first.size(), 2u + 103u + 32u);
  EXPECT_EQ(first.substr(2 + 103, 6), ".... !") << first;
  EXPECT_EQ(second.substr(0, 9 + 24), "> 0020:  3C 3D 3E 3F 40 41 42 43 ");
  EXPECT_EQ(second.size(), 2u + 103u + 8u);
  EXPECT_EQ(second.substr(2 + 103), "<=>?@ABC");
  constexpr std::size_t kOffsetAndHex = 7 + 8 * 3;
  EXPECT_EQ(second.substr(2 + kOffsetAndHex, 103 - kOffsetAndHex),
            std::string(103 - kOffsetAndHex, ' '));
  EXPECT_TRUE(usbsvr::HexDump("x", data.data(), 0).empty());
}

TEST(SvrLogTest, FrameErrorRecordWithFixedClock) {
  const std::uint8_t frame[] = {0x00, 0x63, 0x01};
  const std::string record = debuglog::FormatRecord(
      "05.03.2026 07:08:09.010",
      usbsvr::FrameErrorText("ZVUsbSvr: eCMD_Data from pipe", 100, 99), frame, sizeof frame);
  EXPECT_EQ(record,
            "05.03.2026 07:08:09.010  ZVUsbSvr: eCMD_Data from pipe BuffLen = 100 and L3Len = 99"
            "\r\n00 63 01 \r\n\r\n");  // the file is written as text mode writes it
}

constexpr auto kWait = std::chrono::seconds(5);

// Natively the pipes lie under the platform root: one of the test's own,
// and a pipe name of its own.
class SysLogTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("svrlog-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             std::to_string(reinterpret_cast<std::uintptr_t>(this) % 100000));
    std::filesystem::create_directories(root_);
    platform::SetKnownFolderRoot(root_.string());
  }
  void TearDown() override {
    platform::SetKnownFolderRoot("");
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  static std::string Pipe() {
    return std::string("ZVSYSLOG_TEST_") +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  std::filesystem::path root_;
};

// Records written by many threads at once arrive whole, each once, with the
// identifier, facility, severity and the writer's thread.
TEST_F(SysLogTest, RecordsFromManyThreadsArriveWhole) {
  sim::SysLogCollector collector(Pipe());
  ASSERT_TRUE(collector.Start());
  // A collector starved of the CPU for over 200 ms would end the link and
  // lose records by design; this test is about whole records, not that.
  usbsvr::SysLogClient client(Pipe(), 5000);
  client.Open("ZVUSBSvr.EXE", 0x50);
  constexpr int kThreads = 6;
  constexpr int kEach = 50;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&client, t] {
      for (int i = 0; i < kEach; ++i)
        client.Write(0x60, "thread " + std::to_string(t) + " record " + std::to_string(i) +
                               std::string(static_cast<std::size_t>(i * 7), 'x'));
    });
  }
  for (std::thread& w : writers) w.join();
  client.Flush();
  ASSERT_TRUE(collector.WaitFor([](const auto& r) { return r.size() >= kThreads * kEach; }, kWait));
  const auto records = collector.Records();
  EXPECT_EQ(records.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(collector.Malformed(), 0);
  std::set<std::string> texts;
  std::set<std::uint32_t> threads;
  for (const sim::LogRecord& r : records) {
    EXPECT_EQ(r.identifier, "ZVUSBSvr.EXE");
    EXPECT_EQ(r.facility, 0x50u);
    EXPECT_EQ(r.severity, 0x60u);
    texts.insert(r.text);
    threads.insert(r.threadId);
  }
  EXPECT_EQ(texts.size(), records.size());
  EXPECT_EQ(threads.size(), static_cast<std::size_t>(kThreads));
  client.Close();
  EXPECT_FALSE(client.Write(0x60, "after close"));
}

// No collector: writes fail quietly; one that starts later is found again
// after the retry time; a text longer than a record is cut to fit.
TEST_F(SysLogTest, MissingCollectorLateCollectorAndLongText) {
  usbsvr::SysLogClient client(Pipe());
  client.Open("ZVUSBSvr.EXE", 0x50);
  EXPECT_TRUE(client.IsOpen());
  EXPECT_FALSE(client.Write(0x60, "nobody listens"));
  sim::SysLogCollector collector(Pipe());
  ASSERT_TRUE(collector.Start());
  ASSERT_TRUE(testkit::Eventually([&] { return client.Write(0x60, "found"); },
                                  std::chrono::milliseconds(3 * usbsvr::SysLogClient::kRetryMs)));
  EXPECT_TRUE(client.Write(0x60, std::string(2 * usbsvr::kSysLogRecordMax, 'L')));
  ASSERT_TRUE(collector.WaitFor([](const auto& r) { return r.size() >= 2; }, kWait));
  const auto records = collector.Records();
  EXPECT_EQ(records[0].text, "found");
  const std::size_t room = usbsvr::kSysLogRecordMax - usbsvr::kSysLogHeadSize -
                           std::string("ZVUSBSvr.EXE").size() - 2;
  EXPECT_EQ(records[1].text, std::string(room, 'L'));
  EXPECT_EQ(collector.Malformed(), 0);
}

#ifndef _WIN32
// A collector that another user serves under the name (made first, before
// ours) gets no record: the client looks at who serves the pipe. Needs root
// to run the collector as another user.
TEST_F(SysLogTest, CollectorOfAnotherUserGetsNothing) {
  if (::getuid() != 0) GTEST_SKIP() << "a collector of another user needs root";
  constexpr uid_t kNobody = 65534;
  const std::string path = platform::PipePath(Pipe());
  const std::filesystem::path dir = std::filesystem::path(path).parent_path();
  std::filesystem::create_directories(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::all);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof a.sun_path);
  std::memcpy(a.sun_path, path.c_str(), path.size());
  // The other user's collector: it takes one client and exits with 1 when
  // any byte came from it within half a second, else 0.
  // It writes one byte to `ready` once it listens: the name exists from the
  // bind on, and a client that comes between bind and listen is refused.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd, 4) != 0)
      ::_exit(3);
    const char one = 1;
    if (::write(ready[1], &one, 1) != 1) ::_exit(6);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) ::_exit(4);
    const int c = ::accept(fd, nullptr, nullptr);
    if (c < 0) ::_exit(5);
    char b[64];
    pollfd q{c, POLLIN, 0};
    ::_exit(::poll(&q, 1, 500) == 1 && ::recv(c, b, sizeof b, 0) > 0 ? 1 : 0);
  }
  ::close(ready[1]);
  pollfd r{ready[0], POLLIN, 0};
  char one = 0;
  const bool listening = ::poll(&r, 1, 10000) == 1 && ::read(ready[0], &one, 1) == 1;
  ::close(ready[0]);
  ASSERT_TRUE(listening) << "the other user's collector did not start";
  usbsvr::SysLogClient client(Pipe());
  client.Open("ZVUSBSvr.EXE", 0x50);
  EXPECT_FALSE(client.Write(0x60, "PLC traffic"));
  client.Close();
  int status = -1;
  ASSERT_TRUE(testkit::Eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; },
                                  std::chrono::milliseconds(10000)));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the other user's collector got bytes; 4: no client came";
}
#endif

// The collector takes apart only whole records.
TEST(SysLogCollectorTest, ParsesOnlyWholeRecords) {
  const auto record = [](std::string body) {
    std::vector<std::uint8_t> r(16, 0);
    r[0] = 0x50;
    r[4] = 0x60;
    r.insert(r.end(), body.begin(), body.end());
    return r;
  };
  sim::LogRecord r;
  const auto good = record(std::string("id\0text\0", 8));
  ASSERT_TRUE(sim::SysLogCollector::Parse(good.data(), good.size(), &r));
  EXPECT_EQ(r.identifier, "id");
  EXPECT_EQ(r.text, "text");
  EXPECT_EQ(r.facility, 0x50u);
  for (const std::string& bad : {std::string("idtext", 6), std::string("id\0text", 7),
                                 std::string("id\0te\0xt\0", 10), std::string()}) {
    const auto b = record(bad);
    EXPECT_FALSE(sim::SysLogCollector::Parse(b.data(), b.size(), &r)) << bad.size();
  }
  EXPECT_FALSE(sim::SysLogCollector::Parse(good.data(), 10, &r));
}

class ServerTraceTest : public SysLogTest {};

// Neither the trace library nor a log user: nothing goes anywhere.
TEST_F(ServerTraceTest, NothingWithoutOutlets) {
  sim::SysLogCollector collector(Pipe());
  ASSERT_TRUE(collector.Start());
  usbsvr::ServerTrace t(Pipe());
  t.SvrTrace("Starting new PipeThread");
  const std::uint8_t frame[] = {0x00, 0x03, 0x01, 0x04, 0x20};
  t.SvrTraceData(usbsvr::DataDirection::kUp, frame, sizeof frame, "Got %d bytes", 5);
  // A user added and dropped again leaves the client closed.
  t.AddLogUser();
  t.DropLogUser();
  t.SvrTrace("after the last user");
  t.AddLogUser();
  t.SvrTrace("marker");
  ASSERT_TRUE(collector.WaitFor([](const auto& r) { return !r.empty(); }, kWait));
  const auto records = collector.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, "marker");
  t.DropLogUser();
}

// With a log user: the line, then the clock line and the dump of at most
// 128 bytes as records of their own; the second data trace counts from the
// first. Lines from several threads all arrive.
TEST_F(ServerTraceTest, DataTracesAtTheCollector) {
  sim::SysLogCollector collector(Pipe());
  ASSERT_TRUE(collector.Start());
  usbsvr::ServerTrace t(Pipe());
  t.AddLogUser();
  t.AddLogUser();
  EXPECT_EQ(t.LogUsers(), 2);
  std::vector<std::uint8_t> data(200);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  t.SvrTraceData(usbsvr::DataDirection::kUp, data.data(), data.size(),
                 "Got %d bytes for pipe from EPIn %d", 200, 1);
  t.SvrTraceData(usbsvr::DataDirection::kDown, data.data(), 5,
                 "Got %d bytes from pipe for EPOut %d", 5, 2);
  ASSERT_TRUE(collector.WaitFor([](const auto& r) { return r.size() >= 6; }, kWait));
  auto records = collector.Records();
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[0].text, "Got 200 bytes for pipe from EPIn 1");
  const std::regex timing(R"( *-?\d+  +(\d+)  (Up  |Down))");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(records[1].text, m, timing)) << records[1].text;
  EXPECT_EQ(m[1], "0");
  EXPECT_EQ(m[2], "Up  ");
  EXPECT_EQ(records[2].text, usbsvr::HexDump("", data.data(), usbsvr::ServerTrace::kDataTraceMax));
  EXPECT_EQ(records[3].text, "Got 5 bytes from pipe for EPOut 2");
  ASSERT_TRUE(std::regex_match(records[4].text, m, timing)) << records[4].text;
  EXPECT_EQ(m[2], "Down");
  EXPECT_EQ(records[5].text, usbsvr::HexDump("", data.data(), 5));

  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&t, i] { t.SvrTrace("Ending PipeThread %d", i); });
  for (std::thread& th : threads) th.join();
  ASSERT_TRUE(collector.WaitFor([](const auto& r) { return r.size() >= 6 + kThreads; }, kWait));
  std::set<std::uint32_t> writers;
  for (const auto& r : collector.Records()) writers.insert(r.threadId);
  EXPECT_GE(writers.size(), static_cast<std::size_t>(kThreads));
  t.DropLogUser();
  t.DropLogUser();
  EXPECT_EQ(t.LogUsers(), 0);
}

// Through the trace library: the line with module and level 1 and every
// device bit, the dump with level 4 under its direction's title.
TEST_F(ServerTraceTest, TraceLibraryLinesAndDumps) {
  testkit::TraceCapture capture;
  ASSERT_TRUE(capture.On());
  usbsvr::ServerTrace t(Pipe());
  t.SvrTrace("before the settings");
  t.SetTraceOn(true, 0xFFFFFFFF, 0xFFFFFFFF);
  const std::uint8_t frame[] = {0x00, 0x03, 0x01, 0x04, 0x20};
  t.SvrTraceData(usbsvr::DataDirection::kUp, frame, sizeof frame, "Got %d bytes up", 5);
  t.SvrTraceData(usbsvr::DataDirection::kDown, frame, 2, "Got %d bytes down", 2);
  // Module bit 0 clear: the server's lines are not wanted.
  t.SetTraceOn(true, 0xFFFFFFFE, 0xFFFFFFFF);
  t.SvrTrace("module bit clear");
  std::vector<std::string> ours;
  for (const std::string& l : capture.RawLines())
    if (l.find("| Got") != std::string::npos || l.find("| U") != std::string::npos ||
        l.find("before") != std::string::npos || l.find("clear") != std::string::npos)
      ours.push_back(l.substr(l.find(" dev=")));
  const std::vector<std::string> expected = {
      " dev=FFFFFFFF mod=00000001 lvl=00000001 | Got 5 bytes up",
      " dev=FFFFFFFF mod=00000001 lvl=00000004 | USB In : 00 03 01 04 20",
      " dev=FFFFFFFF mod=00000001 lvl=00000001 | Got 2 bytes down",
      " dev=FFFFFFFF mod=00000001 lvl=00000004 | Usb Out: 00 03",
  };
  EXPECT_EQ(ours, expected);
  t.SetTraceOn(false);
}

}  // namespace
