// The communication DLL with a serial PC adapter (device type 39: S7
// connection layer, S7PG, PCA, Seriell, V24): a logical device of the serial
// interface type, whose BoardNo is the COM port's index, opened with
// SCP_open, reaching the stations behind the stand-in serial adapter on the
// other side of the port. Natively the adapter runs in this process and the
// port is the link to its pty. Under wine the adapter is the native program
// and COM1 is what HKLM\Software\Wine\Ports maps it to: a link of the build
// tree that the test points at the adapter's pty, so that the port layer
// goes through the Win32 serial calls.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/serial_port.h"
#include "tests/comm/scp/scp_dll_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/test_paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/known_folders.h"
#include "standins/plc/s7_responder.h"
#include "standins/plc/sim_bus.h"
#include "standins/serialadapter/serial_adapter_sim.h"
#endif

namespace {

using eng::Bytes;
using namespace scpdll;
using namespace std::chrono_literals;

constexpr std::uint8_t kActive = 2;
constexpr std::uint8_t kPassive = 3;
constexpr std::uint32_t kAdapterRate = 115200;

#ifdef _WIN32

// Wine's COM1 is mapped to this link below the build folder; the prefix's
// HKLM\Software\Wine\Ports "COM1" names it before wine starts (the wine
// prefix's preparation in scripts/test), since wine rewrites its dosdevices
// links from that key at start.
constexpr std::uint32_t kComIndex = 0;
constexpr char kWinePortsKey[] = "Software\\Wine\\Ports";
constexpr char kReadInterval[] = "20";

// The Unix form of a path on wine's drive Z: (the Unix root); empty when it
// lies elsewhere.
std::string UnixPath(const std::filesystem::path& p) {
  std::string text = p.string();
  if (text.size() < 3 || (text[0] != 'Z' && text[0] != 'z') || text[1] != ':') return {};
  text.erase(0, 2);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

std::string RegText(HKEY root, const char* key, const char* name) {
  char value[MAX_PATH] = {};
  DWORD size = sizeof value;
  if (RegGetValueA(root, key, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) return {};
  return value;
}

// The native stand-in program on the pty that COM1 reaches, running while
// its marker file exists (wine hands a Unix program no input of ours).
class SerialAdapter {
 public:
  ~SerialAdapter() {
    std::error_code ec;
    if (!marker_.empty()) std::filesystem::remove(marker_, ec);
  }
  void Start(std::uint32_t rate) {
    const std::filesystem::path link = std::filesystem::path(platform::CurrentModuleFolder()).parent_path() /
                                       "ports" / "com1";
    const std::string unixLink = UnixPath(link);
    ASSERT_FALSE(unixLink.empty()) << link;
    const std::string mapped = RegText(HKEY_LOCAL_MACHINE, kWinePortsKey, "COM1");
    if (mapped != unixLink) {
      HKEY key = nullptr;
      if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kWinePortsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                          nullptr) == ERROR_SUCCESS) {
        RegSetValueExA(key, "COM1", 0, REG_SZ, reinterpret_cast<const BYTE*>(unixLink.c_str()),
                       static_cast<DWORD>(unixLink.size() + 1));
        RegCloseKey(key);
      }
      FAIL() << "HKLM\\" << kWinePortsKey << " \"COM1\" was '" << mapped << "'; now set to '" << unixLink
             << "', which wine takes at its next start (wineserver -k, then run again)";
    }
    std::filesystem::create_directories(link.parent_path());
    std::error_code ec;
    std::filesystem::remove(link, ec);
    ASSERT_FALSE(std::filesystem::exists(link)) << "an earlier link stays";

    marker_ = link.parent_path() / ("running-" + std::to_string(GetCurrentProcessId()));
    { std::ofstream(marker_) << "\n"; }
    ASSERT_TRUE(std::filesystem::exists(marker_));
    std::string program = std::string("Z:") + testpaths::kNativeSerialAdapter;
    for (char& c : program) {
      if (c == '/') c = '\\';
    }
    std::string line = "\"" + program + "\" --rate " + std::to_string(rate) + " --link \"" + unixLink +
                       "\" --while \"" + UnixPath(marker_) + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL started =
        CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    ASSERT_TRUE(started) << program << ": " << GetLastError();
    if (pi.hThread != nullptr) CloseHandle(pi.hThread);
    if (pi.hProcess != nullptr) CloseHandle(pi.hProcess);
    // COM1 opens once the link points at the program's pty.
    ASSERT_TRUE(testkit::Eventually(
        [] {
          const HANDLE port = CreateFileA("\\\\.\\COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
          if (port == INVALID_HANDLE_VALUE) return false;
          CloseHandle(port);
          return true;
        },
        10s))
        << "COM1 does not reach the adapter program's pty";
  }

 private:
  std::filesystem::path marker_;
};

// Wine completes the port layer's overlapped reads only under an
// interval-only time-out.
void PreparePortLayer() { platform::SetEnv(platform::kSerialReadIntervalVariable, std::string(kReadInterval)); }

#else

constexpr std::uint32_t kComIndex = 2;  // COM3
constexpr std::size_t kFlagBytes = 256;

// The stand-in in process, with COM<index + 1> linked to its pty.
class SerialAdapter {
 public:
  void Start(std::uint32_t rate) {
    bus_ = std::make_shared<plc::SimBus>();
    auto cpu = std::make_shared<plc::S7Responder>();
    cpu->SetArea(plc::kAreaFlags, 0, std::vector<std::uint8_t>(kFlagBytes, 0));  // as the program's
    plc::StationOptions options;
    options.kind = plc::StationKind::kActive;
    bus_->AddS7Station(kActive, cpu, options);
    options.kind = plc::StationKind::kPassive;
    bus_->AddS7Station(kPassive, cpu, options);
    serialsim::Options o;
    o.rate = rate;
    sim_ = std::make_unique<serialsim::SerialAdapterSim>(bus_, o);
    ASSERT_TRUE(sim_->Ok());
    // The library reads the folder root from the environment the fixture set.
    const std::optional<std::string> root = platform::GetEnv("ZUVALON_ROOT");
    ASSERT_TRUE(root.has_value());
    const std::filesystem::path links = std::filesystem::path(*root) / "dosdevices";
    std::filesystem::create_directories(links);
    const std::filesystem::path link = links / ("com" + std::to_string(kComIndex + 1));
    std::filesystem::remove(link);
    std::filesystem::create_symlink(sim_->SlavePath(), link);
  }
  std::uint32_t PcRate() const { return sim_->PcRate(); }
  void SetReplyDelayMs(int ms) { sim_->SetReplyDelayMs(ms); }

 private:
  std::shared_ptr<plc::SimBus> bus_;
  std::unique_ptr<serialsim::SerialAdapterSim> sim_;
};

void PreparePortLayer() {}

#endif

using ScpSerialTest = ScpDllTest;

// A logical device of the serial interface type on the adapter's port.
void CreateSerialDevice(const std::string& name) {
  pgpc::LogDevice d;
  d.name = name;
  d.type = 9;
  d.cpType = "MPI";
  d.boardNo = kComIndex;
  std::string error;
  ASSERT_TRUE(pgpc::CreateLogDevice(d, pgpc::Store::Auto, &error)) << error;
}

TEST_F(ScpSerialTest, SerialInterfaceDeviceReachesTheStationsBehindTheAdapter) {
  SerialAdapter adapter;
  ASSERT_NO_FATAL_FAILURE(adapter.Start(kAdapterRate));
  PreparePortLayer();
  ASSERT_NO_FATAL_FAILURE(CreateSerialDevice("ZuvSerial"));

  const std::int32_t h = scp_->Open("ZuvSerial");
  ASSERT_NE(h, -1) << scp_->Errno();
  // The adapter's flags read as zero.
  S7Exchange(h, kActive, Bytes(4, 0));
  S7Exchange(h, kPassive, Bytes(4, 0));
  EXPECT_EQ(scp_->Close(h), 0);
#ifndef _WIN32
  // The stack searched from the highest rate down to the adapter's.
  EXPECT_EQ(adapter.PcRate(), kAdapterRate);
#endif
}

}  // namespace

#ifndef _WIN32
// The adapter answers a connect after the host stopped waiting for it: the
// host takes that answer as a late one, not as the answer of the request
// that follows.
TEST_F(ScpSerialTest, ALateConnectAnswerIsNotTakenForTheNextRequests) {
  SerialAdapter adapter;
  ASSERT_NO_FATAL_FAILURE(adapter.Start(kAdapterRate));
  ASSERT_NO_FATAL_FAILURE(CreateSerialDevice("ZuvSerialLate"));
  const std::int32_t h = scp_->Open("ZuvSerialLate");
  ASSERT_NE(h, -1) << scp_->Errno();
  constexpr std::uint16_t kShortWait = 1;  // s
  eng::Session s(*scp_, h, kShortWait);
  ASSERT_TRUE(s.OpenConnection().ok);
  adapter.SetReplyDelayMs(1500);
  EXPECT_FALSE(s.Connect(kActive, 0, 2).ok);
  adapter.SetReplyDelayMs(0);
  const auto r = s.Pdu(eng::SetupCommunicationPdu(1));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(eng::Response(r.block), 3);
  const Bytes setup = eng::AnswerData(r.block);
  ASSERT_GE(setup.size(), 2u);
  EXPECT_EQ(setup[0], 0x32);
  ASSERT_EQ(r.late.size(), 1u);
  s.CloseConnection();
  EXPECT_EQ(scp_->Close(h), 0);
}
#endif
