// The USB server program itself (its test build over the simulated USB
// adapter) under wine: several clients on its pipe and the pipe's access
// list read back, the version answer, traces through the trace stand-in
// and records at the collector from several threads, the communication
// DLL starting it from its absolute path (once) and reaching a station
// through it with a type-3 logical device, a server of the right name in
// the wrong place refused, and the end of the session ending it like Exit.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "platform/env.h"
#include "platform/message_pipe.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/server_program.h"
#include "standins/syslog/sys_log_collector.h"
#include "tests/comm/scp/scp_dll_fixture.h"
#include "tests/support/eventually.h"
#include "tests/usbserver/server_pipe_kit.h"
#include "usbserver/program/zvusbsvr_ids.h"

namespace {

using usbsvrtest::Bytes;
using namespace std::chrono_literals;

constexpr char kPipe[] = "ZVUSB_PIPE";
constexpr char kServerName[] = "ZVUSBSvr.EXE";
constexpr char kWindowClass[] = "KV_ZV_USB_Svr";
constexpr char kVersion[] = "1.3.3.2";
constexpr std::uint32_t kIoMs = 5000;
// Starting a program under wine, and its end.
constexpr auto kStartWait = 30s;
constexpr DWORD kEndWaitMs = 30000;
constexpr std::uint8_t kStation = 2;
constexpr std::int32_t kNoFreePair = -41;
const Bytes kExitFrame = {0x00, 0x03, 0x01, 0x04, 0x20};

using usbsvrtest::Message;
using usbsvrtest::Status;

// A raw client of the program's pipe.
class Client {
 public:
  Client() {
    platform::PipeOpen how = platform::PipeOpen::kFailed;
    pipe_ = platform::OpenPipeClient(kPipe, &how);
    if (pipe_ == nullptr && how == platform::PipeOpen::kBusy && platform::WaitForPipe(kPipe, kIoMs))
      pipe_ = platform::OpenPipeClient(kPipe, &how);
  }
  ~Client() { platform::ClosePipe(pipe_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  bool Open() const { return pipe_ != nullptr; }
  platform::PipeHandle Handle() const { return pipe_; }
  Bytes Read() {
    Bytes b(8 + 4096);
    const std::int32_t n = platform::PipeRead(pipe_, b.data(), b.size(), kIoMs);
    b.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return b;
  }
  Bytes Ask(const Bytes& m) {
    if (!platform::PipeWrite(pipe_, m.data(), m.size(), kIoMs)) return {};
    return Read();
  }
  bool Send(const Bytes& m) { return platform::PipeWrite(pipe_, m.data(), m.size(), kIoMs); }
  bool Ended() {
    std::uint8_t b[64];
    const std::int32_t n = platform::PipeRead(pipe_, b, sizeof b, kIoMs);
    return n == 0 || n == platform::kPipeFailed;
  }

 private:
  platform::PipeHandle pipe_ = nullptr;
};

int ServersRunning() {
  const auto all = platform::ListProcesses();
  return static_cast<int>(std::count_if(all.begin(), all.end(), [](const platform::ProcessEntry& p) {
    return _stricmp(p.exeName.c_str(), kServerName) == 0;
  }));
}

std::optional<std::uint32_t> ServerProcess() {
  for (const platform::ProcessEntry& p : platform::ListProcesses())
    if (_stricmp(p.exeName.c_str(), kServerName) == 0) return p.processId;
  return std::nullopt;
}

// The server's hidden window in the caller's desktop.
HWND ServerWindow(DWORD processId) {
  struct Find {
    DWORD pid;
    HWND found;
  } find{processId, nullptr};
  ::EnumWindows(
      [](HWND w, LPARAM lp) -> BOOL {
        auto* f = reinterpret_cast<Find*>(lp);
        DWORD pid = 0;
        ::GetWindowThreadProcessId(w, &pid);
        char cls[64] = {};
        ::GetClassNameA(w, cls, sizeof cls);
        if (pid == f->pid && std::string(cls) == kWindowClass) {
          f->found = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&find));
  return find.found;
}

// A running server program with its process handle.
class Program {
 public:
  // desktop: empty for the caller's.
  bool Start(const std::string& path, const std::string& desktop = {}) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    std::string d = desktop;
    if (!d.empty()) si.lpDesktop = d.data();
    std::string line = "\"" + path + "\"";
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &si, &pi))
      return false;
    ::CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    id_ = pi.dwProcessId;
    return true;
  }
  // Takes a program that someone else started.
  bool Attach(std::uint32_t id) {
    process_ = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE,
                             FALSE, id);
    id_ = id;
    return process_ != nullptr;
  }
  ~Program() {
    if (process_ == nullptr) return;
    if (!Ended(0)) {
      Exit();
      if (!Ended(kEndWaitMs)) ::TerminateProcess(process_, 1);
    }
    ::CloseHandle(process_);
  }
  Program() = default;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The pipe answers (the listener is up).
  bool Serving() {
    return testkit::Eventually(
        [&] {
          if (Ended(0)) return false;
          Client c;
          return c.Open() && c.Ask(Message(1)).size() == 12;
        },
        kStartWait, 20ms);
  }
  HWND Window() {
    HWND w = nullptr;
    testkit::Eventually([&] { return (w = ServerWindow(id_)) != nullptr; }, kStartWait, 20ms);
    return w;
  }
  // The menu's Exit, as the tray icon sends it. The window comes after the
  // pipe: it may still be on its way.
  bool Exit() {
    HWND w = Window();
    return w != nullptr && ::PostMessageA(w, WM_COMMAND, IDM_ZVUSBSVR_EXIT, 0);
  }
  bool Ended(DWORD waitMs) { return ::WaitForSingleObject(process_, waitMs) == WAIT_OBJECT_0; }
  DWORD ExitCode() {
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(process_, &code);
    return code;
  }

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
};

std::string TestBuild() {
  return platform::JoinPath(platform::JoinPath(platform::CurrentModuleFolder(), "usbsvr-sim"),
                            "ZVUSBSvr.exe");
}

class ZvUsbSvrProgramTest : public scpdll::ScpDllTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(TestBuild())) << TestBuild();
    // No server of an earlier run may serve the pipe.
    ASSERT_EQ(ServersRunning(), 0);
    folder_ = std::filesystem::temp_directory_path() /
              ("zvusbsvr-" + std::to_string(platform::ProcessId()));
    std::filesystem::create_directories(folder_);
    trace_ = folder_ / "trace.txt";
    platform::SetEnv("KVTRC_OUTPUT", trace_.string());
    platform::SetEnv("KVTRC_DEVICES", "4294967295");
    platform::SetEnv("KVTRC_MODULES", "4294967295");
    platform::SetEnv("KVTRC_LEVELS", "4294967295");
    platform::SetEnv("ZVUSBSVR_SIM_DRIVER", std::nullopt);
  }
  void TearDown() override {
    // A server left by a failed test would serve the next test's pipe.
    for (const platform::ProcessEntry& p : platform::ListProcesses()) {
      if (_stricmp(p.exeName.c_str(), kServerName) != 0) continue;
      Program stray;
      if (stray.Attach(p.processId)) ADD_FAILURE() << "a server was left running";
    }
    std::error_code ec;
    const std::string installed = platform::NativeSystemProgram(kServerName);
    if (!installed.empty()) std::filesystem::remove(installed, ec);
    for (const char* v : {"KVTRC_OUTPUT", "KVTRC_DEVICES", "KVTRC_MODULES", "KVTRC_LEVELS"})
      platform::SetEnv(v, std::nullopt);
    std::filesystem::remove_all(folder_, ec);
  }
  std::vector<std::string> TraceLines() const {
    std::ifstream in(trace_, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      lines.push_back(l);
    }
    return lines;
  }
  // The last lines of the program's trace, for a failure's message.
  std::string TraceTail() const {
    constexpr std::size_t kTail = 30;
    const auto lines = TraceLines();
    std::string text;
    for (std::size_t i = lines.size() > kTail ? lines.size() - kTail : 0; i < lines.size(); ++i)
      text += lines[i] + "\n";
    return text;
  }
  bool Traced(const std::string& text) const {
    const auto lines = TraceLines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }

  std::filesystem::path folder_;
  std::filesystem::path trace_;
};

bool HasRecord(const std::vector<sim::LogRecord>& records, const std::string& start) {
  return std::any_of(records.begin(), records.end(),
                     [&](const sim::LogRecord& r) { return r.text.rfind(start, 0) == 0; });
}

// Several clients at once, each with its own connection; the user count;
// the version of the program's resources; the access list read back from
// a client's handle; Exit ends the program with 0.
TEST_F(ZvUsbSvrProgramTest, SeveralClientsVersionAndGuardedPipe) {
  Program program;
  ASSERT_TRUE(program.Start(TestBuild()));
  ASSERT_TRUE(program.Serving());
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<Client>());
    ASSERT_TRUE(clients.back()->Open()) << i;
    EXPECT_EQ(clients.back()->Ask(Message(1)), Status(2, 2)) << i;  // WinUSB
  }
  // The adapter has two endpoint pairs: the third connect finds none free
  // and gets the open's code.
  for (std::size_t i = 0; i < clients.size(); ++i) {
    Client& c = *clients[i];
    if (i == 2) {
      EXPECT_EQ(c.Ask(Message(5)), Status(6, kNoFreePair));
      continue;
    }
    EXPECT_EQ(c.Ask(Message(5)), Status(6, 0));
    ASSERT_TRUE(c.Send(Message(11, kExitFrame)));
    EXPECT_EQ(c.Read(), Message(11, kExitFrame));
  }
  Bytes users(4);
  bytes::StoreLE32(users.data(), 3);
  ASSERT_TRUE(testkit::Eventually([&] { return clients[0]->Ask(Message(15)) == Status(16, 0, users); }));
  // {14, 4 + n, 0, text}: the FileVersion text of the version resource
  // with its zero, as scripts/check-resources reads it from the file.
  const std::string version(kVersion, sizeof kVersion);
  EXPECT_EQ(clients[1]->Ask(Message(13)), Status(14, 0, Bytes(version.begin(), version.end())));

  // The descriptor as a client reads it back.
  usbsvrtest::ExpectGuardedDacl(usbsvrtest::PipeDacl(kPipe));

  ASSERT_TRUE(program.Exit());
  ASSERT_TRUE(program.Ended(kEndWaitMs));
  EXPECT_EQ(program.ExitCode(), 0u);
  for (auto& c : clients) EXPECT_TRUE(c->Ended());
}

// Lines through the trace stand-in (the server's module and level bits,
// the data dumps under their titles) and records at the collector from
// several pipe threads, the data traces with their clock line and dump.
TEST_F(ZvUsbSvrProgramTest, TracesAndCollectorRecords) {
  sim::SysLogCollector collector;
  ASSERT_TRUE(collector.Start());
  Program program;
  ASSERT_TRUE(program.Start(TestBuild()));
  ASSERT_TRUE(program.Serving());
  {
    Client a;
    Client b;
    ASSERT_TRUE(a.Open());
    ASSERT_TRUE(b.Open());
    for (Client* c : {&a, &b}) {
      EXPECT_EQ(c->Ask(Message(5)), Status(6, 0));
      ASSERT_TRUE(c->Send(Message(11, kExitFrame)));
      EXPECT_EQ(c->Read(), Message(11, kExitFrame));
    }
  }
  ASSERT_TRUE(program.Exit());
  ASSERT_TRUE(program.Ended(kEndWaitMs));
  EXPECT_EQ(program.ExitCode(), 0u);

  // The program's last records may still be in the pipe.
  const char* const starts[] = {"Starting new PipeThread", "Got a connection", "Found WinUSB-driver",
                                "Got 5 bytes from pipe for EPOut", "Got 5 bytes for pipe from EPIn",
                                "Sending eCMD_ConnectResp with 12 bytes to pipe",
                                "0000:  00 03 01 04 20 ", "Got exit command", "Ending PipeThread"};
  collector.WaitFor(
      [&](const auto& r) {
        return std::all_of(std::begin(starts), std::end(starts),
                           [&](const char* s) { return HasRecord(r, s); });
      },
      std::chrono::milliseconds(kIoMs));
  const auto records = collector.Records();
  EXPECT_EQ(collector.Malformed(), 0);
  ASSERT_FALSE(records.empty());
  std::set<std::uint32_t> threads;
  for (const sim::LogRecord& r : records) {
    EXPECT_EQ(r.identifier, "ZVUSBSvr.EXE");
    EXPECT_EQ(r.facility, 0x50u);
    EXPECT_EQ(r.severity, 0x60u);
    if (r.text.rfind("Got eCMD_Connect with ConnectCount 0", 0) == 0) threads.insert(r.threadId);
  }
  EXPECT_EQ(threads.size(), 2u);  // one connection thread per client
  for (const char* start : starts) EXPECT_TRUE(HasRecord(records, start)) << start;
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const sim::LogRecord& r) {
    return r.text.size() > 4 && r.text.compare(r.text.size() - 4, 4, "Down") == 0;
  }));

  EXPECT_TRUE(Traced("ZVUSBSvr dev=FFFFFFFF mod=FFFFFFFF lvl=FFFFFFFF | ZVUSBSrvInit started (PID="));
  EXPECT_TRUE(Traced("ZVUSBSvr dev=FFFFFFFF mod=00000001 lvl=00000001 | Got 5 bytes from pipe for EPOut"));
  EXPECT_TRUE(Traced("ZVUSBSvr dev=FFFFFFFF mod=00000001 lvl=00000004 | Usb Out: 00 03 01 04 20"));
  EXPECT_TRUE(Traced("ZVUSBSvr dev=FFFFFFFF mod=00000001 lvl=00000004 | USB In : 00 03 01 04 20"));
  EXPECT_FALSE(Traced("Deinit server with error"));
  collector.Stop();
}

// The communication DLL finds no server, starts the one in the system
// folder by its absolute path, once, and reaches the station behind the
// simulated adapter through it: a type-3 logical device of the PG/PC
// stand-in opened with SCP_open, set-up, order number, a read, close; a
// second open uses the running server.
TEST_F(ZvUsbSvrProgramTest, DllStartsTheServerByItsPathOnce) {
  const std::string installed = platform::NativeSystemProgram(kServerName);
  ASSERT_FALSE(installed.empty());
  std::error_code ec;
  ASSERT_TRUE(std::filesystem::copy_file(TestBuild(), installed,
                                         std::filesystem::copy_options::overwrite_existing, ec))
      << ec.message();
  pgpc::LogDevice d;
  d.name = "ZvUsbServer";
  d.type = 3;
  d.cpType = "MPI";
  std::string error;
  ASSERT_TRUE(pgpc::CreateLogDevice(d, pgpc::Store::Auto, &error)) << error;

  Program program;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::int32_t h = scp_->Open(d.name);
    ASSERT_NE(h, -1) << scp_->Errno();
    EXPECT_EQ(ServersRunning(), 1);
    if (round == 0) {
      const auto id = ServerProcess();
      ASSERT_TRUE(id.has_value());
      ASSERT_TRUE(program.Attach(*id));
    }
    S7Exchange(h, kStation);
    EXPECT_EQ(scp_->Close(h), 0);
  }
  EXPECT_EQ(ServersRunning(), 1);
  ASSERT_TRUE(program.Exit());
  ASSERT_TRUE(program.Ended(kEndWaitMs));
  EXPECT_EQ(program.ExitCode(), 0u);
  EXPECT_TRUE(testkit::Eventually([] { return ServersRunning() == 0; }));
  pgpc::DeleteLogDevice(d.name);
  std::filesystem::remove(installed, ec);
}

// A server of the right name that is not the one in the system folder is
// refused: the DLL sends it no request and starts no second server.
TEST_F(ZvUsbSvrProgramTest, ServerInTheWrongPlaceIsRefused) {
  const std::string installed = platform::NativeSystemProgram(kServerName);
  std::error_code ec;
  std::filesystem::remove(installed, ec);
  sim::SysLogCollector collector;
  ASSERT_TRUE(collector.Start());
  Program decoy;
  ASSERT_TRUE(decoy.Start(TestBuild()));
  ASSERT_TRUE(decoy.Serving());
  const auto count = [&](const std::string& start) {
    const auto r = collector.Records();
    return std::count_if(r.begin(), r.end(),
                         [&](const sim::LogRecord& x) { return x.text.rfind(start, 0) == 0; });
  };
  // The look at whether it serves asked one request and left.
  constexpr char kLeft[] = "Exiting because of PipeBytesRead == 0";
  ASSERT_TRUE(testkit::Eventually([&] { return count(kLeft) >= 1; }));
  const auto asked = count("Got eCMD_");
  pgpc::LogDevice d;
  d.name = "ZvUsbDecoy";
  d.type = 3;
  d.cpType = "MPI";
  std::string error;
  ASSERT_TRUE(pgpc::CreateLogDevice(d, pgpc::Store::Auto, &error)) << error;
  EXPECT_EQ(scp_->Open(d.name), -1);
  EXPECT_EQ(ServersRunning(), 1);
  // The library opened the pipe, found the wrong program at its end and
  // closed it without a request.
  EXPECT_TRUE(testkit::Eventually([&] { return count(kLeft) >= 2; }));
  EXPECT_EQ(count("Got eCMD_"), asked);
  ASSERT_TRUE(decoy.Exit());
  ASSERT_TRUE(decoy.Ended(kEndWaitMs));
  pgpc::DeleteLogDevice(d.name);
  collector.Stop();
}

// The end of the Windows session reaches the hidden window and ends the
// program like Exit: every pipe thread ends, the exit code is 0. The
// program runs in a desktop of its own (wine's virtual desktop, made by
// its explorer), whose windows alone the session's end is sent to.
TEST_F(ZvUsbSvrProgramTest, EndOfSessionEndsTheProgramLikeExit) {
  const std::string desktop = "/desktop=zvusbsvr-session-" + std::to_string(platform::ProcessId());
  char system[MAX_PATH];
  const UINT n = ::GetSystemDirectoryA(system, sizeof system);
  ASSERT_TRUE(n > 0 && n < sizeof system);
  const std::string explorer = std::string(system) + "\\..\\explorer.exe";
  const auto inDesktop = [&](const std::string& command) {
    std::string line = "\"" + explorer + "\" " + desktop + " " + command;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessA(explorer.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &si, &pi))
      return HANDLE{nullptr};
    ::CloseHandle(pi.hThread);
    return pi.hProcess;
  };
  HANDLE starter = inDesktop("\"" + TestBuild() + "\"");
  ASSERT_NE(starter, nullptr);
  ::CloseHandle(starter);
  std::optional<std::uint32_t> id;
  ASSERT_TRUE(testkit::Eventually([&] { return (id = ServerProcess()).has_value(); },
                                  std::chrono::duration_cast<std::chrono::milliseconds>(kStartWait),
                                  20ms));
  Program program;
  ASSERT_TRUE(program.Attach(*id));
  ASSERT_TRUE(program.Serving());
  Client c;
  ASSERT_TRUE(c.Open());
  EXPECT_EQ(c.Ask(Message(5)), Status(6, 0));

  // The end of the session alone, without the start-up steps that follow
  // it otherwise.
  HANDLE wineboot = inDesktop("wineboot.exe --end-session --shutdown");
  ASSERT_NE(wineboot, nullptr);
  EXPECT_EQ(::WaitForSingleObject(wineboot, kEndWaitMs), WAIT_OBJECT_0);
  ::CloseHandle(wineboot);

  ASSERT_TRUE(program.Ended(kEndWaitMs)) << TraceTail();
  EXPECT_EQ(program.ExitCode(), 0u);
  EXPECT_TRUE(c.Ended());
  EXPECT_TRUE(Traced("| Got exit command")) << TraceTail();
  EXPECT_TRUE(Traced("| Ending PipeThread"));
  EXPECT_FALSE(Traced("Deinit server with error"));
}

}  // namespace
