// The communication DLL as the engineering software uses it: loaded by full
// path beside the properties DLL, logical devices set up through the PG/PC
// stand-in and the data exports, opened with SCP_open and driven against
// the stand-in PLC on a loopback address of its own (a type-4 device always
// connects to port 102). Also the handle limits and the SCP error number of
// the failures the exports reach.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <set>
#include <string>
#include <vector>

#include "params/device_file.h"
#include "params/adapter_blocks.h"
#include "params/ethernet_blocks.h"
#include "params/para_path.h"
#include "params/param_store.h"
#include "params/store_startup.h"
#include "standins/adapters/classic_adapter_sim.h"
#include "standins/plc/s7_responder.h"
#include "standins/plc/sim_bus.h"
#include "tests/comm/scp/scp_dll_fixture.h"
#include "tests/support/eventually.h"

namespace {

using eng::Bytes;
using namespace scpdll;

TEST_F(ScpDllTest, SoftPlcDeviceExchangesWithThePlcAndGivesItsInformation) {
  const testkit::LoopbackPlc plc = StartPlcOnIsoPort();
  ASSERT_NE(plc.plc, nullptr) << "port 102 on a loopback address (needs root)";
  CreateSoftPlc("SoftPLC", plc.address.c_str());

  const std::int32_t h = scp_->Open("SoftPLC");
  ASSERT_NE(h, -1) << scp_->Errno();
  EXPECT_EQ(scp_->Errno(), 0);
  S7Exchange(h);

  for (std::int32_t level = 0; level <= 2; ++level) {
    SCOPED_TRACE(level);
    Bytes info;
    EXPECT_EQ(scp_->GetInfo("SoftPLC", "engineering host", level, info), 0);
    EXPECT_EQ(info[127], 0x10);
    if (level == 2) {
      const std::size_t own = info[129];
      ASSERT_LT(own, 127u);
      EXPECT_EQ(info[own], 0x30);
      EXPECT_STREQ(reinterpret_cast<const char*>(&info[159 + own * 32]), "engineering host");
    }
  }
  // The diagnosis shared the slot as one more handle and closed it again.
  EXPECT_EQ(scp_->Open("SoftPLC"), h | 0x100);
  EXPECT_EQ(scp_->Close(h | 0x100), 0);
  EXPECT_EQ(scp_->Close(h), 0);
  EXPECT_EQ(scp_->Errno(), 0);
}

// One PLC of a library device's S7 TCP/IP block (direct mode).
struct Station {
  std::uint16_t plcNr;
  const char* address;
  std::uint16_t port;
};

// Writes the device file of a library device with these stations, as the
// configuration program does.
void WriteLibraryDeviceFile(std::int32_t devNr, const std::vector<Station>& stations) {
  ASSERT_TRUE(Paras_LibraryInit());
  ASSERT_EQ(TRL_SetParaPath(Path_CommonDocumentsFolder("KORVALINDE", "ORVIX-Tarlin").c_str()), 0u);
  params::S7_TCPIP_PARAS block{};
  for (std::size_t i = 0; i < stations.size(); ++i) {
    params::S7TcpipConnEntry& c = block.Conn[i];
    c.lTimeOut = 5000;
    c.wPlcNr = stations[i].plcNr;
    c.bRemSlotNr = 2;
    std::strcpy(c.Address, stations[i].address);
    c.Flags = 0x04;  // own port
    c.PortNr = stations[i].port;
  }
  ASSERT_EQ(TRL_SetDevType(devNr, params::kS7Tcpip), 0u);
  ASSERT_EQ(TRL_SetParas(devNr, params::kS7Tcpip, &block, sizeof block), 0u);
  ASSERT_EQ(WriteDevice(devNr), 0u);
  Paras_Cleanup();
}

// The device file of a library device with these stations and a logical
// device that names it.
void CreateLibraryDevice(std::int32_t devNr, const std::string& name,
                         const std::vector<Station>& stations, NewFilesGuard& written) {
  ASSERT_TRUE(UseLibraryDeviceFolder(written));
  Paras_Cleanup();
  WriteLibraryDeviceFile(devNr, stations);
  pgpc::LogDevice d;
  d.name = name;
  d.type = 8;
  d.cpType = "MPI";
  d.tsAdr = devNr;
  ASSERT_TRUE(pgpc::CreateLogDevice(d));
}

// The simulated classic adapter (kind 2) carrying a bus of its own, run by
// this process on a loopback port of its own.
struct ClassicAdapterOnBus {
  plc::SimBus bus;
  std::shared_ptr<plc::S7Responder> cpu = std::make_shared<plc::S7Responder>();
  sim::ClassicAdapterSim adapters;

  void AddStation(std::uint8_t station, plc::StationKind kind) {
    plc::StationOptions options;
    options.kind = kind;
    bus.AddS7Station(station, cpu, options);
  }
  bool Start() {
    Bytes flags = {0x11, 0x22, 0x33, 0x44};
    flags.resize(256, 0);
    cpu->SetArea(plc::kAreaFlags, 0, flags);
    sim::ClassicSimAdapter a;
    a.ipAddress = Loopback(1);
    a.tcpPort = 0;
    a.simBus = &bus;
    a.version = "V01.22";
    adapters.AddAdapter(a);
    return adapters.Start(false);
  }
  ~ClassicAdapterOnBus() { adapters.Stop(); }
};

// Writes the device file of a library device of a first-generation (type
// 34) or PRO (type 35) adapter naming the adapter, as the configuration
// program does, and a logical device that names it.
void CreateZvLibraryDevice(std::int32_t devNr, const std::string& name, std::uint16_t port,
                           NewFilesGuard& written, std::int32_t type = params::kS7Zv) {
  ASSERT_TRUE(UseLibraryDeviceFolder(written));
  params::S7_ZV_PARAS block;
  if (type == params::kS7ZvPro)
    params::DefaultParas_S7_ZVPRO(block);
  else
    params::DefaultParas_S7_ZV(block);
  std::memset(block.Address, 0, sizeof block.Address);
  std::strcpy(block.Address, "127.0.0.1");
  block.Flags |= params::kAdapterFlagUsePort;
  block.PortNr = port;
  block.Bus.UseFlashParas = 1;
  ASSERT_EQ(TRL_SetDevType(devNr, type), 0u);
  ASSERT_EQ(TRL_SetParas(devNr, type, &block, sizeof block), 0u);
  ASSERT_EQ(WriteDevice(devNr), 0u);
  Paras_Cleanup();
  pgpc::LogDevice d;
  d.name = name;
  d.type = 8;
  d.cpType = "MPI";
  d.tsAdr = static_cast<std::uint32_t>(devNr);
  ASSERT_TRUE(pgpc::CreateLogDevice(d));
}

// A first-generation adapter device (type 34) opened by name through the
// communication library: its stack reaches an active station on the bus of
// the simulated classic adapter, which this process runs.
TEST_F(ScpDllTest, FirstGenerationAdapterDeviceExchangesThroughTheSimulatedAdapter) {
  constexpr std::int32_t kZvDevice = 9;
  ClassicAdapterOnBus adapter;
  adapter.AddStation(2, plc::StationKind::kActive);
  ASSERT_TRUE(adapter.Start());
  NewFilesGuard written;
  CreateZvLibraryDevice(kZvDevice, "ZvDev", adapter.adapters.TcpPort(0), written);

  const std::int32_t h = scp_->Open("ZvDev");
  ASSERT_EQ(h, kZvDevice) << scp_->Errno();
  S7Exchange(h);
  EXPECT_EQ(scp_->Close(h), 0);
}

// The information of a type-34 device at each level: the bus parameters,
// then the life list, then one text per station, read over S7 connections
// that the collection opens to an active and a passive station of the
// adapter's bus and closes again.
TEST_F(ScpDllTest, FirstGenerationAdapterDeviceGivesItsInformationAtEachLevel) {
  constexpr std::int32_t kZvDevice = 10;
  constexpr std::uint8_t kActive = 2;
  constexpr std::uint8_t kPassive = 3;
  constexpr std::uint8_t kAbsent = 9;
  constexpr char kOrderNumber[] = "6ES7 315-2EH14-0AB0 ";
  ClassicAdapterOnBus adapter;
  adapter.AddStation(kActive, plc::StationKind::kActive);
  adapter.AddStation(kPassive, plc::StationKind::kPassive);
  ASSERT_TRUE(adapter.Start());
  NewFilesGuard written;
  CreateZvLibraryDevice(kZvDevice, "ZvInfo", adapter.adapters.TcpPort(0), written);

  auto text = [](const Bytes& info, std::size_t station) {
    return std::string(reinterpret_cast<const char*>(&info[159 + station * 32]));
  };
  for (std::int32_t level = 0; level <= 2; ++level) {
    SCOPED_TRACE(level);
    Bytes info;
    ASSERT_EQ(scp_->GetInfo("ZvInfo", "engineering host", level, info), 0);
    ASSERT_EQ(info.size(), 4255u);
    // The bus parameters come at every level; their second byte is our address.
    const std::size_t own = info[129];
    ASSERT_LT(own, 127u);
    EXPECT_NE(own, kActive);
    EXPECT_NE(own, kPassive);
    EXPECT_EQ(info[127], 0x10);
    if (level == 0) {
      EXPECT_EQ(info[kActive], 0x10);
      EXPECT_EQ(info[kPassive], 0x10);
    } else {
      EXPECT_EQ(info[kActive], 0x30);
      EXPECT_EQ(info[kPassive], 0x00);
      EXPECT_EQ(info[kAbsent], 0x10);
    }
    if (level < 2) {
      EXPECT_EQ(text(info, kActive), "");
      EXPECT_EQ(text(info, kPassive), "");
      EXPECT_EQ(text(info, own), "");
    } else {
      EXPECT_EQ(info[own], 0x30);
      EXPECT_EQ(text(info, own), "engineering host");
      EXPECT_EQ(text(info, kActive), kOrderNumber);
      EXPECT_EQ(text(info, kPassive), kOrderNumber);
      EXPECT_EQ(text(info, kAbsent), "");
    }
  }
  // Each collection closed its handle again: the next open is the slot's first.
  const std::int32_t h = scp_->Open("ZvInfo");
  ASSERT_EQ(h, kZvDevice) << scp_->Errno();
  EXPECT_EQ(scp_->Close(h), 0);
}

#ifndef _WIN32
// An adapter program run by hand as docs/standins.md shows it, with an
// active station 2 on its bus, until the object goes.
class AdapterProgram {
 public:
  AdapterProgram(const std::string& program, const std::filesystem::path& output)
      : output_(output) {
    const std::string command = "exec '" + platform::JoinPath(platform::CurrentModuleFolder(), program) +
                                "' --address 127.0.0.1 --port 0 --no-search --active 2 >'" +
                                output.string() + "' 2>&1";
    input_ = popen(command.c_str(), "w");
  }
  ~AdapterProgram() {
    if (input_ != nullptr) pclose(input_);  // its input ends: it ends
  }
  AdapterProgram(const AdapterProgram&) = delete;
  AdapterProgram& operator=(const AdapterProgram&) = delete;

  // The TCP port it says it listens on; 0 when it says nothing of the kind.
  std::uint16_t Port() const {
    std::uint16_t port = 0;
    testkit::Eventually([&] {
      std::ifstream in(output_);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const auto at = text.find("TCP port ");
      if (at != std::string::npos) port = static_cast<std::uint16_t>(std::atoi(text.c_str() + at + 9));
      return text.find('\n') != std::string::npos || input_ == nullptr;
    });
    return port;
  }

 private:
  std::filesystem::path output_;
  FILE* input_ = nullptr;
};

// A flag and a data block read through either adapter program answer data:
// its stations hold flag bytes and data block 1, byte n holding n.
TEST_F(ScpDllTest, AdapterProgramsStationsAnswerFlagAndDataBlockReads) {
  struct Case {
    const char* program;
    std::int32_t type;
    std::int32_t devNr;
  };
  for (const Case& c : {Case{"zvpro_sim", params::kS7ZvPro, 12}, Case{"zvclassic_sim", params::kS7Zv, 13}}) {
    SCOPED_TRACE(c.program);
    AdapterProgram adapter(c.program, *root_ / (std::string(c.program) + ".txt"));
    const std::uint16_t port = adapter.Port();
    ASSERT_NE(port, 0);
    NewFilesGuard written;
    const std::string device = std::string("ByHand-") + c.program;
    CreateZvLibraryDevice(c.devNr, device, port, written, c.type);
    const std::int32_t h = scp_->Open(device.c_str());
    ASSERT_EQ(h, c.devNr) << scp_->Errno();
    {
      eng::Session s(*scp_, h, kTimeout);
      ASSERT_TRUE(s.OpenConnection().ok);
      ASSERT_EQ(eng::Response(s.Connect(2, 0, 2).block), 1);
      ASSERT_EQ(eng::Response(s.Pdu(eng::SetupCommunicationPdu(1)).block), 3);
      for (const auto& [area, db] : {std::pair<std::uint8_t, std::uint16_t>{0x83, 0}, {0x84, 1}}) {
        SCOPED_TRACE(static_cast<int>(area));
        const auto r = s.Pdu(eng::ReadAreaPdu(2, area, db, 4, 4));
        ASSERT_TRUE(r.ok) << r.error;
        const Bytes read = eng::AnswerData(r.block);
        ASSERT_GE(read.size(), 4u);
        EXPECT_EQ(Bytes(read.end() - 4, read.end()), (Bytes{4, 5, 6, 7})) << eng::Hex(read);
      }
      s.CloseConnection();
    }
    EXPECT_EQ(scp_->Close(h), 0);
  }
}
#endif

TEST_F(ScpDllTest, LibraryDeviceOpensTheSlotNamedByItsStationAddress) {
  auto plc = StartPlc(kLibraryPlcOctet, 0);
  ASSERT_NE(plc, nullptr);
  NewFilesGuard written;
  CreateLibraryDevice(kLibraryDevice, "LibDev", {{2, kLibraryPlcAddress, plc->Port()}}, written);
  const std::int32_t h = scp_->Open("LibDev");
  ASSERT_EQ(h, kLibraryDevice) << scp_->Errno();
  S7Exchange(h);
  EXPECT_EQ(scp_->Close(h), 0);
}

// A library device opens only the device that its file configures: the
// number of a device that a soft PLC's logical device holds open is
// refused (784), not handed the soft PLC's connection; two logical devices
// of one library device share it.
TEST_F(ScpDllTest, LibraryDeviceNeverSharesTheDeviceOfAnotherType) {
  auto plc = StartPlc(kLibraryPlcOctet, 0);
  ASSERT_NE(plc, nullptr);
  CreateSoftPlc("HeldBySoftPlc", kSoftPlcAddress);
  const std::int32_t soft = scp_->Open("HeldBySoftPlc");
  ASSERT_NE(soft, -1) << scp_->Errno();
  pgpc::LogDevice onIt;
  onIt.name = "LibOnSoftPlc";
  onIt.type = 8;
  onIt.cpType = "MPI";
  onIt.tsAdr = static_cast<std::uint32_t>(soft & 0xFF);
  ASSERT_TRUE(pgpc::CreateLogDevice(onIt));
  EXPECT_EQ(scp_->Open("LibOnSoftPlc"), -1);
  EXPECT_EQ(scp_->Errno(), 784);

  NewFilesGuard written;
  CreateLibraryDevice(kLibraryDevice, "LibFirst", {{2, kLibraryPlcAddress, plc->Port()}}, written);
  pgpc::LogDevice second = onIt;
  second.name = "LibSecond";
  second.tsAdr = kLibraryDevice;
  ASSERT_TRUE(pgpc::CreateLogDevice(second));
  const std::int32_t first = scp_->Open("LibFirst");
  ASSERT_EQ(first, kLibraryDevice) << scp_->Errno();
  const std::int32_t shared = scp_->Open("LibSecond");
  EXPECT_EQ(shared, kLibraryDevice | 0x100) << scp_->Errno();
  S7Exchange(shared);
  EXPECT_EQ(scp_->Close(shared), 0);
  EXPECT_EQ(scp_->Close(first), 0);
  EXPECT_EQ(scp_->Close(soft), 0);
}

// A user who fixes a library device's address in the configuration program
// while the engineering software runs: the next open after the close takes
// the device file as it is now, in the same process.
TEST_F(ScpDllTest, LibraryDeviceOpenedAgainTakesItsRewrittenFile) {
  auto before = StartPlc(kLibraryPlcOctet, 0);
  auto after = StartPlc(kSecondLibraryPlcOctet, 0);
  ASSERT_NE(before, nullptr);
  ASSERT_NE(after, nullptr);
  const Bytes moved = {0x55, 0x66, 0x77, 0x88};
  Bytes flags = moved;
  flags.resize(256, 0);
  after->SetArea(plc::kAreaFlags, 0, flags);
  NewFilesGuard written;
  CreateLibraryDevice(kRewrittenDevice, "Rewritten", {{2, kLibraryPlcAddress, before->Port()}},
                      written);
  std::int32_t h = scp_->Open("Rewritten");
  ASSERT_EQ(h, kRewrittenDevice) << scp_->Errno();
  S7Exchange(h);
  ASSERT_EQ(scp_->Close(h), 0);

  WriteLibraryDeviceFile(kRewrittenDevice, {{2, kSecondLibraryPlcAddress, after->Port()}});
  h = scp_->Open("Rewritten");
  ASSERT_EQ(h, kRewrittenDevice) << scp_->Errno();
  S7Exchange(h, 2, moved);
  EXPECT_EQ(scp_->Close(h), 0);
}

// The flags MB0..3 of a connection to station, rack 0, slot 2; empty when
// the connect or a read failed (response of the connect in *connectResponse).
Bytes ReadFlagsOf(const eng::ScpLibrary& scp, std::int32_t handle, std::uint8_t station,
                  std::uint16_t* connectResponse) {
  eng::Session s(scp, handle, kTimeout);
  if (!s.OpenConnection().ok) return {};
  Bytes flags;
  auto r = s.Connect(station, 0, 2);
  *connectResponse = r.ok ? eng::Response(r.block) : 0;
  if (r.ok && eng::Response(r.block) == 1) {
    r = s.Pdu(eng::SetupCommunicationPdu(0));
    if (r.ok && eng::Response(r.block) == 3) {
      r = s.Pdu(eng::ReadAreaPdu(1, 0x83, 0, 0, 4));
      const Bytes read = eng::AnswerData(r.block);
      if (r.ok && read.size() >= 4) flags.assign(read.end() - 4, read.end());
    }
  }
  s.CloseConnection();
  return flags;
}

// Each connect reaches the PLC whose station number it names, whichever
// connection index its S7 open took; a station that no entry names, or
// whose PLC refuses the connection, is refused at once.
TEST_F(ScpDllTest, LibraryDeviceConnectReachesTheStationItNames) {
  auto plc2 = StartPlc(kLibraryPlcOctet, 0);
  auto plc3 = StartPlc(kSecondLibraryPlcOctet, 0);
  ASSERT_NE(plc2, nullptr);
  ASSERT_NE(plc3, nullptr);
  Bytes other = {0x55, 0x66, 0x77, 0x88};
  other.resize(256, 0);
  plc3->SetArea(plc::kAreaFlags, 0, other);
  // Station 5's address takes no connections.
  NewFilesGuard written;
  CreateLibraryDevice(kTwoStationDevice, "TwoPlcs",
                      {{2, kLibraryPlcAddress, plc2->Port()},
                       {3, kSecondLibraryPlcAddress, plc3->Port()},
                       {5, kSecondLibraryPlcAddress, 1}},
                      written);
  const std::int32_t h = scp_->Open("TwoPlcs");
  ASSERT_EQ(h, kTwoStationDevice) << scp_->Errno();

  std::uint16_t response = 0;
  EXPECT_EQ(ReadFlagsOf(*scp_, h, 3, &response), (Bytes{0x55, 0x66, 0x77, 0x88}));
  EXPECT_EQ(ReadFlagsOf(*scp_, h, 2, &response), (Bytes{0x11, 0x22, 0x33, 0x44}));
  // Two connections to one station at once: the second index dials it too.
  eng::Session first(*scp_, h, kTimeout);
  ASSERT_TRUE(first.OpenConnection().ok);
  ASSERT_EQ(eng::Response(first.Connect(2, 0, 2).block), 1);
  EXPECT_EQ(ReadFlagsOf(*scp_, h, 2, &response), (Bytes{0x11, 0x22, 0x33, 0x44}));
  first.CloseConnection();
  for (const std::uint8_t refused : {4, 5}) {
    SCOPED_TRACE(static_cast<int>(refused));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ReadFlagsOf(*scp_, h, refused, &response).empty());
    EXPECT_EQ(response, 22);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  }
  EXPECT_EQ(scp_->Close(h), 0);
}

// A PLC that answers a request late: its answer reaches the host while the
// next request waits, and the host pairs each answer with its request by
// the PDU reference.
TEST_F(ScpDllTest, TheEngineeringHostPairsALateAnswerWithItsOwnRequest) {
  auto plc = StartPlc(kLibraryPlcOctet, 0);
  ASSERT_NE(plc, nullptr);
  NewFilesGuard written;
  CreateLibraryDevice(kLateAnswerDevice, "SlowPlc", {{2, kLibraryPlcAddress, plc->Port()}},
                      written);
  const std::int32_t h = scp_->Open("SlowPlc");
  ASSERT_EQ(h, kLateAnswerDevice) << scp_->Errno();
  constexpr std::uint16_t kShortWait = 1;  // s
  eng::Session s(*scp_, h, kShortWait);
  ASSERT_TRUE(s.OpenConnection().ok);
  ASSERT_EQ(eng::Response(s.Connect(2, 0, 2).block), 1);
  ASSERT_EQ(eng::Response(s.Pdu(eng::SetupCommunicationPdu(1)).block), 3);
  plc->AnswerLate(2);
  // The order number list comes too late for its receive.
  EXPECT_FALSE(s.Pdu(eng::ReadSzlPdu(2, 0x0111, 1)).ok);
  const auto r = s.Pdu(eng::ReadAreaPdu(3, 0x83, 0, 0, 4));
  ASSERT_TRUE(r.ok) << r.error;
  const Bytes read = eng::AnswerData(r.block);
  ASSERT_GE(read.size(), 6u);
  EXPECT_EQ(read[4], 3);  // its own reference
  EXPECT_EQ(Bytes(read.end() - 4, read.end()), (Bytes{0x11, 0x22, 0x33, 0x44}));
  ASSERT_EQ(r.late.size(), 1u);
  ASSERT_GE(r.late[0].size(), 6u);
  EXPECT_EQ(r.late[0][4], 2);
  s.CloseConnection();
  EXPECT_EQ(scp_->Close(h), 0);
}

TEST_F(ScpDllTest, FourHandlesShareASlotAndSixteenSlotsRefuseTheSeventeenth) {
  for (int i = 0; i < 17; ++i) CreateSoftPlc("Dev" + std::to_string(i), kSoftPlcAddress);
  std::vector<std::int32_t> handles;
  for (int i = 0; i < 4; ++i) handles.push_back(scp_->Open("Dev0"));
  const std::int32_t slot = handles[0];
  ASSERT_NE(slot, -1) << scp_->Errno();
  EXPECT_EQ(handles, (std::vector<std::int32_t>{slot, slot | 0x100, slot | 0x200, slot | 0x300}));
  // A fifth handle of the same name takes a new slot.
  handles.push_back(scp_->Open("Dev0"));
  EXPECT_NE(handles.back() & 0xFF, slot);
  EXPECT_EQ(handles.back() & 0xFF00, 0);
  for (int i = 1; i < 17; ++i) handles.push_back(scp_->Open(("Dev" + std::to_string(i)).c_str()));
  // 16 slots: two for Dev0, Dev1 to Dev14 in the rest, Dev15 and Dev16 refused.
  EXPECT_EQ(handles[handles.size() - 1], -1);
  EXPECT_EQ(scp_->Errno(), 784);
  EXPECT_EQ(handles[handles.size() - 2], -1);
  EXPECT_NE(handles[handles.size() - 3], -1);
  for (std::int32_t h : handles) {
    if (h != -1) {
      EXPECT_EQ(scp_->Close(h), 0) << h;
    }
  }
}

TEST_F(ScpDllTest, EveryReachableFailureSetsItsErrorNumber) {
  CreateSoftPlc("Errors", kSoftPlcAddress);

  EXPECT_EQ(scp_->Open("no such device"), -1);
  EXPECT_EQ(scp_->Errno(), 786);

  EXPECT_EQ(scp_->Close(0x0F), -1);
  EXPECT_EQ(scp_->Errno(), 516);
  int window = 0;
  EXPECT_EQ(scp_->SetHWnd(0x0F, &window), -1);
  EXPECT_EQ(scp_->Errno(), 516);
  EXPECT_EQ(scp_->SetHWndMsg(0x20F, &window, 1000), -1);
  EXPECT_EQ(scp_->Errno(), 516);

  Bytes request = eng::S7Request(0, 0, {});
  EXPECT_EQ(scp_->Send(0x0F, request), -1);  // the slot has no device block
  EXPECT_EQ(scp_->Errno(), 257);
  EXPECT_EQ(scp_->Receive(0x0F, 0, request), -1);
  EXPECT_EQ(scp_->Errno(), 257);

  const std::int32_t h = scp_->Open("Errors");
  ASSERT_NE(h, -1);
  Bytes unknown = eng::S7Request(99, 0, {});
  EXPECT_EQ(scp_->Send(h, unknown), -1);  // an opcode the front end refuses
  EXPECT_EQ(scp_->Errno(), 898);
  Bytes answer;
  EXPECT_EQ(scp_->Receive(h, 0, answer), 0);  // nothing queued: out length 0
  EXPECT_TRUE(answer.empty());
  EXPECT_EQ(scp_->Errno(), 0);
  // Receive requests wait for data (each a little different, so that none
  // counts as a repeat of the one before): the 65th finds no buffer.
  eng::Session s(*scp_, h, kTimeout);
  ASSERT_TRUE(s.OpenConnection().ok);
  int accepted = 0;
  std::int32_t refused = 0;
  for (int i = 0; i <= 64 && refused == 0; ++i) {
    Bytes rec = eng::S7Request(7, s.connId(), {}, static_cast<std::uint16_t>(1024 - i));
    if (scp_->Send(h, rec) == 0)
      ++accepted;
    else
      refused = scp_->Errno();
  }
  EXPECT_EQ(accepted, 64);
  EXPECT_EQ(refused, 823);
  EXPECT_EQ(scp_->Close(h), 0);
}

TEST_F(ScpDllTest, MissingPropertiesLibraryRefusesTheOpen) {
  // A copy of the communication DLL alone in a folder: no sibling to load.
  const auto folder = *root_ / "alone";
  std::filesystem::create_directories(folder);
  const auto copy = folder / platform::SharedLibraryFileName("QZPlexon02L4");
  std::filesystem::copy_file(Library("L4"), copy,
                             std::filesystem::copy_options::overwrite_existing);
  eng::ScpLibrary alone;
  std::string error;
  ASSERT_TRUE(alone.Load(copy.string(), &error)) << error;
  EXPECT_EQ(alone.Open("SoftPLC"), -1);
  EXPECT_EQ(alone.Errno(), 898);
  EXPECT_EQ(alone.OpenW(u"SoftPLC"), -1);
  EXPECT_EQ(alone.Errno(), 898);
}

}  // namespace
