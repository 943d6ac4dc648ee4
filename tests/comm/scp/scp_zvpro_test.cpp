// The communication DLL with a PRO adapter on Ethernet (device type 35: S7
// connection layer, S7PGPlus or S7PG, ZVPro, TCPIP) against the simulated
// adapter on loopback and the simulated bus behind it: a logical device of
// the PG/PC stand-in and a library device opened with SCP_open; S7
// exchanges with an active, a passive and a PPI station; the information
// levels; SAP activation, SRD and deactivation; the DP services; a refused
// login; a link dropped in the middle of a request; and open/close rounds
// that leave no thread or socket behind; an adapter that does not listen,
// which fails every open and information call without hanging the next.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/bus_timing.h"
#include "comm/scp/scp_device_block.h"
#include "params/adapter_blocks.h"
#include "params/device_file.h"
#include "params/bus_head.h"
#include "params/para_path.h"
#include "params/param_store.h"
#include "params/store_startup.h"
#include "standins/adapters/pro_adapter_sim.h"
#include "standins/plc/sim_bus.h"
#include "tests/comm/scp/scp_dll_fixture.h"
#include "tests/support/bounded_call.h"
#include "tests/support/eventually.h"
#include "tests/support/process_counts.h"

namespace {

using eng::Bytes;
using namespace scpdll;
using namespace std::chrono_literals;
using testkit::ProcEntries;
using testkit::Within;

constexpr std::uint8_t kActive = 2;
constexpr std::uint8_t kPassive = 3;
constexpr std::uint8_t kPpi = 4;
constexpr std::uint8_t kDpSlave = 5;
constexpr std::uint8_t kReady = 6;
// An SAP of our own for SRD: outside 20 to 35, which are the S7 connections'.
constexpr std::uint8_t kSrdSap = 0x12;
constexpr std::int32_t kProLibraryDevice = 9;
constexpr std::int32_t kPpiLibraryDevice = 10;
const Bytes kDiagnosis = {0x00, 0x0C, 0x00, 0x02, 0x80, 0x1E};

Bytes Header(std::uint8_t subsystem, std::uint8_t opcode, std::size_t dataSize = 0) {
  Bytes b(eng::kHeaderSize + dataSize, 0);
  b[scp::off::kHeaderLength] = eng::kHeaderSize;
  b[scp::off::kSubsystem] = subsystem;
  b[scp::off::kOpcode] = opcode;
  scp::Set16(b.data(), scp::off::kOffset1, eng::kHeaderSize);
  return b;
}
Bytes FdlRequest(std::uint16_t service, std::size_t dataSize = 0) {
  Bytes b = Header(scp::kSubsystemFdl, 0, dataSize);
  scp::Set16(b.data(), scp::off::kServiceCode, service);
  return b;
}


class ScpZVProTest : public ScpDllTest {
 protected:
  void SetUp() override {
    bus_ = std::make_shared<plc::SimBus>();
    responder_ = std::make_shared<plc::S7Responder>();
    Bytes flags = {0x11, 0x22, 0x33, 0x44};
    flags.resize(256, 0);
    responder_->SetArea(plc::kAreaFlags, 0, flags);
    plc::StationOptions options;
    options.kind = plc::StationKind::kActive;
    bus_->AddS7Station(kActive, responder_, options);
    options.kind = plc::StationKind::kPassive;
    bus_->AddS7Station(kPassive, responder_, options);
    bus_->AddSilentStation(kReady, plc::kLifeReady);
  }
  // Stations that take no S7 slave connection join only where a test needs
  // them: the information of level 2 tries to connect to every station and
  // waits a connect time-out for each of these.
  void AddPpiStation() {
    plc::StationOptions options;
    options.kind = plc::StationKind::kPpi;
    bus_->AddS7Station(kPpi, responder_, options);
  }
  void TearDown() override {
    if (sim_ != nullptr) sim_->Stop();
  }

  // port 0: any free port.
  void StartAdapter(const std::string& loginRefusal = "", sim::ProSimOptions options = {},
                    std::uint16_t port = 0) {
    sim::ProSimAdapter a;
    a.serial = "ZVP000042";
    a.ipAddress = Loopback(1);
    a.tcpPort = port;
    a.bus = bus_;
    a.loginRefusal = loginRefusal;
    sim_ = std::make_unique<sim::ProAdapterSim>(options);
    sim_->AddAdapter(a);
    ASSERT_TRUE(sim_->Start(false));
    port_ = sim_->TcpPort(0);
  }

  // A logical device of the PRO family naming the simulated adapter.
  void CreateProDevice(const std::string& name, const std::string& cpType = "MPI") {
    pgpc::LogDevice d;
    d.name = name;
    d.type = 2;
    d.cpType = cpType;
    d.tsAdr = 0;
    d.stations = {pgpc::Station{"ZVP000042", "127.0.0.1", port_, true}};
    std::string error;
    ASSERT_TRUE(pgpc::CreateLogDevice(d, pgpc::Store::Auto, &error)) << error;
  }

  // Connection, setup, the order number and a read of MB0..3 from a station.
  static void S7ExchangeWith(std::int32_t handle, std::uint8_t station) {
    SCOPED_TRACE(static_cast<int>(station));
    eng::Session s(*scp_, handle, kTimeout);
    auto r = s.OpenConnection();
    ASSERT_TRUE(r.ok) << r.error;
    r = s.Connect(station, 0, 2);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(eng::Response(r.block), 1);
    r = s.Pdu(eng::SetupCommunicationPdu(0));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(eng::Response(r.block), 3);
    r = s.Pdu(eng::ReadSzlPdu(1, 0x0111, 1));
    ASSERT_TRUE(r.ok) << r.error;
    const Bytes szl = eng::AnswerData(r.block);
    EXPECT_NE(std::string(szl.begin(), szl.end()).find("6ES7 315-2EH14-0AB0"), std::string::npos);
    r = s.Pdu(eng::ReadAreaPdu(2, 0x83, 0, 0, 4));
    ASSERT_TRUE(r.ok) << r.error;
    const Bytes read = eng::AnswerData(r.block);
    ASSERT_GE(read.size(), 4u);
    EXPECT_EQ(Bytes(read.end() - 4, read.end()), (Bytes{0x11, 0x22, 0x33, 0x44}));
    r = s.CloseConnection();
    EXPECT_TRUE(r.ok) << r.error;
  }

  // A library device of type 35 naming the simulated adapter, written as
  // the configuration program does, and a logical device naming it.
  void CreateProLibraryDevice(std::int32_t devNr, const std::string& name, std::int32_t profile,
                              NewFilesGuard& written) {
    ASSERT_TRUE(UseLibraryDeviceFolder(written));
    params::S7_ZVPRO_PARAS block{};
    params::DefaultParas_S7_ZVPRO(block);
    std::strcpy(block.Address, "127.0.0.1");
    block.Flags = params::kAdapterFlagUsePort;
    block.PortNr = port_;
    block.Bus.Profil = profile;
    block.Bus.AutoDetect = 0;  // a detecting PPI device reads back as MPI
    block.Bus.BusFlags = params::kBusFlagFromFile;  // plain PPI on a PPI bus
    ASSERT_EQ(TRL_SetDevType(devNr, params::kS7ZvPro), 0u);
    ASSERT_EQ(TRL_SetParas(devNr, params::kS7ZvPro, &block, sizeof block), 0u);
    ASSERT_EQ(WriteDevice(devNr), 0u);
    Paras_Cleanup();
    pgpc::LogDevice d;
    d.name = name;
    d.type = 8;
    d.cpType = profile == bus::kProfilePpi ? "PPI" : "MPI";
    d.tsAdr = static_cast<std::uint32_t>(devNr);
    ASSERT_TRUE(pgpc::CreateLogDevice(d));
  }

  std::shared_ptr<plc::SimBus> bus_;
  std::shared_ptr<plc::S7Responder> responder_;
  std::unique_ptr<sim::ProAdapterSim> sim_;
  std::uint16_t port_ = 0;
};

TEST_F(ScpZVProTest, ProDeviceReachesActiveAndPassiveStationsAndItsBus) {
  StartAdapter();
  CreateProDevice("ZvPro");
  const std::int32_t h = scp_->Open("ZvPro");
  ASSERT_NE(h, -1) << scp_->Errno();
  EXPECT_EQ(sim_->LoggedIn(), 1);
  S7ExchangeWith(h, kActive);
  S7ExchangeWith(h, kPassive);
  EXPECT_GE(bus_->Messages(kActive), 3);
  EXPECT_GE(bus_->Messages(kPassive), 3);

  for (std::int32_t level = 0; level <= 2; ++level) {
    SCOPED_TRACE(level);
    Bytes info;
    EXPECT_EQ(scp_->GetInfo("ZvPro", "engineering host", level, info), 0);
    if (level >= 1) {
      EXPECT_EQ(info[kActive], 0x30);
      EXPECT_EQ(info[kPassive], 0x00);
      EXPECT_EQ(info[kReady], 0x20);
      EXPECT_EQ(info[100], 0x10);
    }
  }

  eng::Session s(*scp_, h, kTimeout);
  // An SAP of our own, one SRD to the passive station, and the SAP again.
  Bytes activate = FdlRequest(scp::kFdlSapActivate);
  activate[scp::off::kRemoteSap] = kSrdSap;
  auto r = s.Exchange(activate);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(scp::Get16(r.block.data(), scp::off::kResponse), 0);
  // The send area lies behind the fields that the request puts in front of
  // the data part; its first byte places the data one byte into it.
  constexpr std::size_t kSendArea = eng::kHeaderSize + 16;
  Bytes srd = FdlRequest(scp::kFdlSrd, 32);
  scp::Set16(srd.data(), scp::off::kOffset1, kSendArea);
  srd[scp::off::kLocalSap] = kSrdSap;
  srd[scp::off::kRemoteSap] = 0x10;
  srd[scp::off::kRemoteStation] = kPassive;
  srd[scp::off::kSendLength] = 2;
  srd[kSendArea] = 1;
  srd[kSendArea + 1] = 0x5A;
  srd[kSendArea + 2] = 0xA5;
  scp::Set16(srd.data(), scp::off::kOffset2, 200);
  scp::Set16(srd.data(), scp::off::kRoom2, 40);
  r = s.Exchange(srd);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(scp::Get16(r.block.data(), scp::off::kResponse), 8)
      << eng::Hex(Bytes(r.block.begin(), r.block.begin() + 80));
  Bytes deactivate = FdlRequest(scp::kFdlSapDeactivate);
  deactivate[scp::off::kLocalSap] = kSrdSap;
  deactivate[scp::off::kRemoteSap] = kSrdSap;
  r = s.Exchange(deactivate);
  ASSERT_TRUE(r.ok) << r.error;

  // The DP slave's diagnosis, its move to another address, and its diagnosis there.
  bus_->AddDpSlave(kDpSlave, kDiagnosis);
  Bytes diagnosis = Header(scp::kSubsystemDp, scp::kDpSlaveDiagnosis);
  diagnosis[scp::off::kSlaveAddress] = kDpSlave;
  scp::Set16(diagnosis.data(), scp::off::kRoom1, 64);
  r = s.Exchange(diagnosis);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(scp::Get16(r.block.data(), scp::off::kResponse), 0);
  EXPECT_EQ(eng::AnswerData(r.block), kDiagnosis);
  Bytes move = Header(scp::kSubsystemDp, scp::kDpSetSlaveAddress);
  move[scp::off::kSlaveAddress] = kDpSlave;
  move[scp::off::kSetAddressData + 5] = 9;
  r = s.Exchange(move);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(scp::Get16(r.block.data(), scp::off::kResponse), 0);
  EXPECT_EQ(bus_->Status(9), plc::kLifePassive);
  diagnosis[scp::off::kSlaveAddress] = 9;
  r = s.Exchange(diagnosis);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(eng::AnswerData(r.block), kDiagnosis);
  diagnosis[scp::off::kSlaveAddress] = kDpSlave;  // gone from there
  r = s.Exchange(diagnosis);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_NE(scp::Get16(r.block.data(), scp::off::kResponse), 0);

  EXPECT_EQ(scp_->Close(h), 0);
  EXPECT_TRUE(testkit::Eventually([&] { return sim_->LoggedIn() == 0; }, 5s));
}

// A PPI bus: the logical device takes advanced PPI (the slave protocol with
// two-byte polls, to an S7-200 that speaks it); a library device set to
// plain PPI reaches a PPI station with raw messages.
TEST_F(ScpZVProTest, PpiDevicesReachTheirStations) {
  constexpr std::uint8_t kAdvancedPpiStation = 8;
  plc::StationOptions options;
  options.kind = plc::StationKind::kPassive;
  bus_->AddS7Station(kAdvancedPpiStation, responder_, options);
  AddPpiStation();
  StartAdapter();
  CreateProDevice("ZvProPpi", "PPI");
  std::int32_t h = scp_->Open("ZvProPpi");
  ASSERT_NE(h, -1) << scp_->Errno();
  S7ExchangeWith(h, kAdvancedPpiStation);
  EXPECT_EQ(scp_->Close(h), 0);

  NewFilesGuard written;
  CreateProLibraryDevice(kPpiLibraryDevice, "ZvProPpiLib", bus::kProfilePpi, written);
  h = scp_->Open("ZvProPpiLib");
  ASSERT_EQ(h, kPpiLibraryDevice) << scp_->Errno();
  S7ExchangeWith(h, kPpi);
  EXPECT_EQ(scp_->Close(h), 0);
}

TEST_F(ScpZVProTest, ARefusedLoginRefusesTheOpen) {
  StartAdapter("0013");
  CreateProDevice("ZvProRefused");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(scp_->Open("ZvProRefused"), -1);
  EXPECT_NE(scp_->Errno(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(sim_->BusFrames(0x01), 1);  // the login, refused, and nothing after it
}

// A device whose adapter does not listen (its port closed on loopback):
// the refused link fails every open and information call at once, well
// before the device's time-out of about 30 s, none waits on what an
// earlier failed one left, and once the adapter listens on that port the
// next call reaches it.
TEST_F(ScpZVProTest, AnAdapterThatDoesNotListenFailsEveryCallUntilItListens) {
  constexpr auto kCallLimit = std::chrono::seconds(kTimeout * 2);
  constexpr int kRounds = 4;
  StartAdapter();
  CreateProDevice("ZvProDeaf");
  const std::uint16_t port = port_;
  sim_->Stop();
  sim_.reset();

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const auto info = Within<std::int32_t>(kCallLimit, [] {
      Bytes block;
      return scp_->GetInfo("ZvProDeaf", "engineering host", 0, block);
    });
    ASSERT_TRUE(info.has_value()) << "SCP_GetInfo did not return";
    EXPECT_EQ(*info, scp::kScpErrOpenFailed);
  }
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const auto handle = Within<std::int32_t>(kCallLimit, [] { return scp_->Open("ZvProDeaf"); });
    ASSERT_TRUE(handle.has_value()) << "SCP_open did not return";
    EXPECT_EQ(*handle, -1);
    EXPECT_EQ(scp_->Errno(), scp::kScpErrOpenFailed);
    const auto closed = Within<std::int32_t>(kCallLimit, [h = *handle] { return scp_->Close(h); });
    ASSERT_TRUE(closed.has_value()) << "SCP_close did not return";
  }

  StartAdapter("", {}, port);
  ASSERT_EQ(port_, port);
  const auto info = Within<std::int32_t>(kCallLimit, [] {
    Bytes block;
    return scp_->GetInfo("ZvProDeaf", "engineering host", 1, block);
  });
  ASSERT_TRUE(info.has_value()) << "SCP_GetInfo did not return";
  EXPECT_EQ(*info, 0);
  const auto handle = Within<std::int32_t>(kCallLimit, [] { return scp_->Open("ZvProDeaf"); });
  ASSERT_TRUE(handle.has_value()) << "SCP_open did not return";
  ASSERT_NE(*handle, -1) << scp_->Errno();
  S7ExchangeWith(*handle, kActive);
  EXPECT_EQ(scp_->Close(*handle), 0);
}

TEST_F(ScpZVProTest, ALinkDroppedMidRequestEndsThePendingJobsAndTheDeviceReopens) {
  StartAdapter();
  CreateProDevice("ZvProDrop");
  std::int32_t h = scp_->Open("ZvProDrop");
  ASSERT_NE(h, -1) << scp_->Errno();
  {
    eng::Session s(*scp_, h, kTimeout);
    ASSERT_TRUE(s.OpenConnection().ok);
    auto r = s.Connect(kActive, 0, 2);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(eng::Response(r.block), 1);
    sim_->DropLinksAfter(1);
    const auto start = std::chrono::steady_clock::now();
    r = s.Pdu(eng::SetupCommunicationPdu(0));
    EXPECT_FALSE(r.ok && eng::Response(r.block) == 3);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(kTimeout + 2));
  }
  EXPECT_EQ(scp_->Close(h), 0);
  h = scp_->Open("ZvProDrop");
  ASSERT_NE(h, -1) << scp_->Errno();
  S7ExchangeWith(h, kActive);
  EXPECT_EQ(scp_->Close(h), 0);
}

TEST_F(ScpZVProTest, LibraryDeviceWithTheAdapterExchangesAndLeavesNothingBehind) {
  StartAdapter();
  NewFilesGuard written;
  CreateProLibraryDevice(kProLibraryDevice, "ZvProLib", bus::kProfileMpi, written);
  std::int32_t h = scp_->Open("ZvProLib");
  ASSERT_EQ(h, kProLibraryDevice) << scp_->Errno();
  S7ExchangeWith(h, kActive);
  EXPECT_EQ(scp_->Close(h), 0);

  // What a process keeps once is there now; further rounds add nothing.
  const int threadsBefore = ProcEntries("/proc/self/task");
  const int filesBefore = ProcEntries("/proc/self/fd");
  for (int round = 0; round < 5; ++round) {
    h = scp_->Open("ZvProLib");
    ASSERT_EQ(h, kProLibraryDevice) << scp_->Errno();
    eng::Session s(*scp_, h, kTimeout);
    ASSERT_TRUE(s.OpenConnection().ok);
    const auto r = s.Connect(kActive, 0, 2);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(eng::Response(r.block), 1);
    s.CloseConnection();
    EXPECT_EQ(scp_->Close(h), 0);
  }
  if (threadsBefore >= 0) {
    EXPECT_TRUE(testkit::SettlesAtOrBelow("/proc/self/task", threadsBefore))
        << ProcEntries("/proc/self/task") << " threads, " << threadsBefore << " before";
  }
  if (filesBefore >= 0) {
    EXPECT_TRUE(testkit::SettlesAtOrBelow("/proc/self/fd", filesBefore))
        << ProcEntries("/proc/self/fd") << " descriptors, " << filesBefore << " before";
  }
}

}  // namespace
